/*
 * Checks the requests a statement builds, byte by byte, without a server. The fixture's send()
 * wraps a text and passes it to sendSQL(); the overridden round trip of CapturingStatement stores
 * the finished packet in `sent`, where the tests read it back. Refused settings, invalid texts and
 * packets that run out of room must leave `sent` empty and put a code in the statement's error.
 * The last test stands apart: it calls the static isQuery() on raw bytes and needs neither
 * connection nor statement.
 */
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using statementtest::Bytes;
using statementtest::CapturingStatement;
using statementtest::putLE;

class StatementRequest : public testsupport::ConnectionFixture {
 protected:
  // Sends `sql` (UTF-8) through the statement's request building.
  TROBIX_Retcode send(CapturingStatement& statement, const std::string& sql) {
    EncodedString text(sql.data(), static_cast<TROBIX_Length>(sql.size()), TROBIX_StringEncodingType::UTF8,
                       allocator);
    // No test here queues a reply, so the round trip leaves this packet untouched and returns
    // TROBIX_OK. Success from send() therefore means that the request was built and handed over,
    // nothing more.
    ReplyPacket reply;
    bool receiveFailed = false;
    Connection::ExecutionFlags flags;
    flags.m_flags = Connection::EXECUTE_DIRECT | Connection::EXECUTE_CONNECTIONBOUND;
    return statement.sendSQL(text, reply, flags, receiveFailed);
  }
  // The kinds of the parts of the request's first segment, in order.
  static std::vector<int> partKinds(const Bytes& request) {
    std::vector<int> kinds;
    // The segment header follows the 32-byte packet header and has its 16-bit little-endian part
    // count at offset 8. The first part starts at 32 + 24 = 56.
    const std::size_t parts = request[32 + 8] | request[32 + 9] << 8;
    std::size_t at = 56;
    // The second condition ends the walk when no whole 16-byte part header is left. A count that
    // is too high then gives a shorter list and a failed comparison, not a read past the end.
    for (std::size_t i = 0; i < parts && at + 16 <= request.size(); ++i) {
      kinds.push_back(request[at]);
      const std::size_t length = request[at + 8] | request[at + 9] << 8 | request[at + 10] << 16 |
                                 static_cast<std::size_t>(request[at + 11]) << 24;
      // The length field leaves out the padding, so it is rounded up to 8 here. A text of 6 bytes
      // moves `at` by 16 + 8, from 56 to 80.
      at += 16 + (length + 7) / 8 * 8;
    }
    return kinds;
  }
};

TEST_F(StatementRequest, ExecuteDirectBytes) {
  connection->setAutoCommit(true);
  CapturingStatement statement(*connection);
  ASSERT_EQ(TROBIX_OK, send(statement, "DROP T"));
  ASSERT_EQ(1u, statement.sent.size());
  // Without a session the packet has the connection's default size, 1 MiB.
  const Bytes expected = {
      // packet header
      0, 0, 0, 0, 0, 0, 0, 0,  // session id
      0, 0, 0, 0,              // packet count
      0x30, 0, 0, 0,           // var part length 48
      0xE0, 0xFF, 0x0F, 0,     // var part size 1048576 - 32
      1, 0,                    // one segment
      0, 0,                    // options, filler
      0, 0, 0, 0, 0, 0, 0, 0,  // filler
      // segment header
      0x30, 0, 0, 0,  // segment length 24 + 16 + 8
      0, 0, 0, 0,     // offset
      1, 0,           // one part
      1, 0,           // segment number 1
      1,              // request segment
      2,              // ExecuteDirect
      1,              // commit immediately: autocommit
      8,              // hold cursors over commit
      0, 0, 0, 0, 0, 0, 0, 0,
      // command part
      3, 0,                   // kind Command, no attributes
      1, 0,                   // one argument
      0, 0, 0, 0,             // big count
      6, 0, 0, 0,             // 6 bytes
      0xB8, 0xFF, 0x0F, 0,    // room: 1048576 - 32 - 24 - 16
      'D', 'R', 'O', 'P', ' ', 'T', 0, 0,
  };
  // The recorded bytes end with the var part in use, 32 + 48 = 80 bytes, so comparing the vectors
  // checks the request's length as well as its content.
  EXPECT_EQ(expected, statement.sent[0].bytes);
}

// The segment header's message type, commit flag and command options, and
// the parts, by the statement's settings.
TEST_F(StatementRequest, SettingsTable) {
  // A refusedCode of 0 means the request must go out. In the refused rows commit, options and
  // parts are fillers that the loop never compares.
  struct Case {
    const char* name;
    bool autocommit;
    bool scrollableAllowed;
    TROBIX_Statement::ResultSetType type;
    TROBIX_Statement::ConcurrencyType concurrency;
    TROBIX_Statement::HoldabilityType holdability;
    bool commandInfo;
    // Expected: -10808 when refused (nothing sent), else the three bytes.
    int refusedCode;
    std::uint8_t commit;
    std::uint8_t options;
    std::vector<int> parts;
  };
  using S = TROBIX_Statement;
  // The options byte combines 8 for holding cursors over commit with 0x20 for scroll insensitive,
  // so both together give 0x28. Scroll insensitive depends on the connection property, while
  // scroll sensitive and updatable are refused even in rows that allow scrolling.
  const Case cases[] = {
      {"defaults", false, false, S::FORWARD_ONLY, S::CONCUR_READ_ONLY, CURSOR_HOLD_OVER_COMMIT, false, 0, 0, 8, {3}},
      {"autocommit", true, false, S::FORWARD_ONLY, S::CONCUR_READ_ONLY, CURSOR_HOLD_OVER_COMMIT, false, 0, 1, 8, {3}},
      {"close on commit", false, false, S::FORWARD_ONLY, S::CONCUR_READ_ONLY, CURSOR_CLOSE_ON_COMMIT, false, 0, 0, 0,
       {3}},
      {"scroll insensitive", false, true, S::SCROLL_INSENSITIVE, S::CONCUR_READ_ONLY, CURSOR_HOLD_OVER_COMMIT, false, 0,
       0, 0x28, {3}},
      {"scroll insensitive, close", true, true, S::SCROLL_INSENSITIVE, S::CONCUR_READ_ONLY, CURSOR_CLOSE_ON_COMMIT,
       false, 0, 1, 0x20, {3}},
      {"scroll insensitive refused", false, false, S::SCROLL_INSENSITIVE, S::CONCUR_READ_ONLY,
       CURSOR_HOLD_OVER_COMMIT, false, -10808, 0, 0, {}},
      {"scroll sensitive", false, true, S::SCROLL_SENSITIVE, S::CONCUR_READ_ONLY, CURSOR_HOLD_OVER_COMMIT, false,
       -10808, 0, 0, {}},
      {"updatable", false, true, S::FORWARD_ONLY, S::CONCUR_UPDATABLE, CURSOR_HOLD_OVER_COMMIT, false, -10808, 0, 0,
       {}},
      {"command info", false, false, S::FORWARD_ONLY, S::CONCUR_READ_ONLY, CURSOR_HOLD_OVER_COMMIT, true, 0, 0, 8,
       {3, 27}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one connection, so each writes both the scroll property and autocommit;
    // otherwise a row would inherit the values of the one before it.
    connection->getProperties().put("SCROLLABLERESULT", c.scrollableAllowed ? "1" : "0");
    connection->setFlagsFromConnectionProperties(true);
    connection->setAutoCommit(c.autocommit);
    // A new statement per row starts with nothing sent, which the check for exactly one request
    // and the one for none rely on.
    CapturingStatement statement(*connection);
    statement.setResultSetType(c.type);
    statement.setResultSetConcurrencyType(c.concurrency);
    statement.setResultSetHoldability(c.holdability);
    if (c.commandInfo) {
      ASSERT_EQ(TROBIX_OK, statement.setCommandInfo("JOB", 3, 12));
    }
    const TROBIX_Retcode rc = send(statement, "UPDATE T SET A = 1");
    if (c.refusedCode != 0) {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ(c.refusedCode, statement.error().getErrorCode());
      EXPECT_TRUE(statement.sent.empty());
      // Nothing was recorded for a refused row, so reading sent[0] below would be out of bounds.
      continue;
    }
    ASSERT_EQ(TROBIX_OK, rc);
    ASSERT_EQ(1u, statement.sent.size());
    const Bytes& request = statement.sent[0].bytes;
    // Offset 13 of the segment header is the message type, 2 for ExecuteDirect; the commit flag
    // and the command options are the two bytes after it.
    EXPECT_EQ(2, request[32 + 13]);
    EXPECT_EQ(c.commit, request[32 + 14]);
    EXPECT_EQ(c.options, request[32 + 15]);
    EXPECT_EQ(c.parts, partKinds(request));
  }
}

// Command info belongs to the statement, not to one request: it goes out with both sends that
// follow it, until a null source removes it. The third request then has the command part alone.
TEST_F(StatementRequest, CommandInfoUntilCleared) {
  CapturingStatement statement(*connection);
  ASSERT_EQ(TROBIX_OK, statement.setCommandInfo("ZPROG", 5, 258));
  ASSERT_EQ(TROBIX_OK, send(statement, "DROP T"));
  ASSERT_EQ(TROBIX_OK, send(statement, "DROP T"));
  ASSERT_EQ(TROBIX_OK, statement.setCommandInfo(nullptr, -1, 0));
  ASSERT_EQ(TROBIX_OK, send(statement, "DROP T"));
  ASSERT_EQ(3u, statement.sent.size());
  const Bytes info = {
      27, 0,          // kind CommandInfo
      2, 0,           // two options
      0, 0, 0, 0,     //
      15, 0, 0, 0,    // 6 + 9 bytes
      0, 0, 0, 0,     // (room, not compared)
      1, 3,           // line number, INT
      2, 1, 0, 0,     // 258
      2, 29,          // source, STRING
      5, 0,           // 5 bytes
      'Z', 'P', 'R', 'O', 'G', 0,
  };
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const Bytes& request = statement.sent[i].bytes;
    // Packet and segment headers take 56 bytes and the command part 16 + 8, so the info part
    // starts at 80. It adds a 16-byte header and 15 data bytes padded to 16, 112 bytes in total.
    ASSERT_EQ(56u + 24 + 16 + 16, request.size());
    Bytes got(request.begin() + 80, request.end());
    // Bytes 12 to 15 of the part header hold the room left in the packet, which varies with the
    // packet size, so they are cleared to match the zeros in `info`.
    for (int b = 12; b < 16; ++b) got[b] = 0;
    EXPECT_EQ(info, got);
  }
  EXPECT_EQ(std::vector<int>{3}, partKinds(statement.sent[2].bytes));
}

// Checks both sides of the limit at which a text gets a packet of its own size. With a packet size
// of 1048576 the limit is 1047552 bytes; a text of 1047553 gets a packet of 1048577, whose var
// part size is 32 less.
TEST_F(StatementRequest, LongTextGetsALargerPacket) {
  CapturingStatement statement(*connection);
  const std::uint64_t packetSize = connection->getPacketSize();
  // One byte above the room a packet of the session size keeps for a text.
  const std::string longText = "SELECT '" + std::string(packetSize - 1024 - 8, 'x') + "'";
  ASSERT_EQ(packetSize - 1023, longText.size());
  ASSERT_EQ(TROBIX_OK, send(statement, longText));
  ASSERT_EQ(1u, statement.sent.size());
  EXPECT_EQ(longText.size() + 1024 - 32, statement.sent[0].varPartSize);
  const Bytes& request = statement.sent[0].bytes;
  // The text starts after the packet, segment and part headers, 32 + 24 + 16 = 72. Comparing its
  // full length shows that nothing was cut off.
  EXPECT_EQ(0, std::memcmp(longText.data(), request.data() + 72, longText.size()));

  // A text that just fits uses the session size.
  const std::string fits(packetSize - 1024, 'y');
  // Sent through the same statement after the long text, so this also shows that the larger size
  // is not kept for later requests.
  ASSERT_EQ(TROBIX_OK, send(statement, fits));
  EXPECT_EQ(packetSize - 32, statement.sent[1].varPartSize);
}

// The packet is sized by the text alone. This text leaves 1024 - 72 = 952 bytes behind it, too few
// for an info part with a 2000-byte source, so building fails before the round trip.
TEST_F(StatementRequest, WhatDoesNotFitIsSentNowhere) {
  CapturingStatement statement(*connection);
  const std::uint64_t packetSize = connection->getPacketSize();
  // The text fits the session packet, its command info no longer does.
  ASSERT_EQ(TROBIX_OK, statement.setCommandInfo(std::string(2000, 'j').c_str(), 2000, 1));
  EXPECT_EQ(TROBIX_NOT_OK, send(statement, std::string(packetSize - 1024, 'z')));
  EXPECT_EQ(-10901, statement.error().getErrorCode());
  EXPECT_STREQ("No space left in request packet", statement.error().getErrorText(0));
  EXPECT_TRUE(statement.sent.empty());
}

// (An empty text needs an open connection to be told apart: see the tests
// against the loopback server.)
TEST_F(StatementRequest, InvalidTextsAreSentNowhere) {
  // These rows go through execute() with a raw pointer, length and encoding, because send() builds
  // its text from a std::string and could pass neither null nor a negative length. In the cut row,
  // E2 opens a three-byte sequence but the text ends after its second byte.
  struct Case {
    const char* name;
    const char* text;
    TROBIX_Length length;
    TROBIX_StringEncoding encoding;
    int code;
  };
  const Case cases[] = {
      {"null", nullptr, 0, TROBIX_StringEncodingType::UTF8, -10601},
      {"invalid UTF-8", "SELECT \xC3\x28", 8, TROBIX_StringEncodingType::UTF8, -10408},
      {"cut UTF-8", "SELECT \xE2\x82", 9, TROBIX_StringEncodingType::UTF8, -10408},
      {"negative length", "SELECT 1", -7, TROBIX_StringEncodingType::UTF8, -10408},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CapturingStatement statement(*connection);
    EXPECT_EQ(TROBIX_NOT_OK, statement.execute(c.text, c.length, c.encoding, true));
    EXPECT_EQ(c.code, statement.error().getErrorCode());
    EXPECT_TRUE(statement.sent.empty());
  }
}

// Leading blanks and opening parentheses are skipped, then the letters of SELECT must follow in
// either case. What comes after them is not looked at, so SELECTED counts as a query, while a text
// starting with a comment or WITH does not.
TEST(StatementQueryText, Table) {
  struct Case {
    const char* name;
    Bytes text;
    TROBIX_StringEncoding encoding;
    bool query;
  };
  auto ascii = [](const char* s) { return Bytes(s, s + std::strlen(s)); };
  // Widens ASCII to two bytes per character, with the zero byte first for big endian and last for
  // little endian.
  auto ucs2 = [](const char* s, bool big) {
    Bytes b;
    for (; *s != '\0'; ++s) {
      if (big) b.push_back(0);
      b.push_back(static_cast<std::uint8_t>(*s));
      if (!big) b.push_back(0);
    }
    return b;
  };
  using E = TROBIX_StringEncodingType;
  // Overlong UTF-8 is decoded, not rejected: C0 A0 gives 0x20, a blank, and C1 85 gives 0x45, the
  // letter E. The near misses guard against comparing too few bits: 0xCC is L with the top bit
  // set, and 0x03 differs from C by 0x40 alone.
  const Case cases[] = {
      {"plain", ascii("SELECT * FROM T"), E::Ascii, true},
      {"blanks, parentheses, lower case", ascii(" \t\n ((select 1))"), E::Ascii, true},
      {"mixed case", ascii("SeLeCt 1"), E::UTF8, true},
      {"longer word", ascii("SELECTED"), E::Ascii, true},
      {"keyword only", ascii("select"), E::Ascii, true},
      {"cut keyword", ascii("SELEC"), E::Ascii, false},
      {"empty", ascii(""), E::Ascii, false},
      {"common table expression", ascii("WITH X AS (SELECT 1) SELECT * FROM X"), E::Ascii, false},
      {"comment", ascii("/* q */ SELECT 1"), E::Ascii, false},
      {"line comment", ascii("-- q\nSELECT 1"), E::UTF8, false},
      {"update", ascii("UPDATE T SET A = 1"), E::Ascii, false},
      {"UCS-2 big endian", ucs2(" (select 1", true), E::UCS2BE, true},
      {"UCS-2 little endian", ucs2(" (select 1", false), E::UCS2LE, true},
      {"UCS-2 cut in the keyword", Bytes{0, 'S', 0, 'E', 0, 'L', 0, 'E', 0, 'C', 0}, E::UCS2BE, false},
      {"UTF-8 no-break space first", Bytes{0xC2, 0xA0, 'S', 'E', 'L', 'E', 'C', 'T'}, E::UTF8, false},
      {"UTF-8 letter first", Bytes{0xC3, 0xA9, 'S', 'E', 'L', 'E', 'C', 'T'}, E::UTF8, false},
      {"UTF-8 overlong space first", Bytes{0xC0, 0xA0, 'S', 'E', 'L', 'E', 'C', 'T'}, E::UTF8, true},
      {"top bit set on a keyword letter", Bytes{'S', 'E', 0xCC, 'E', 'C', 'T'}, E::Ascii, false},
      {"UTF-8 letter in the keyword", Bytes{'S', 'E', 'L', 0xC3, 0x89, 'C', 'T'}, E::UTF8, false},
      {"UTF-8 overlong letter in the keyword", Bytes{0x73, 0xC1, 0x85, 0x6C, 0x45, 0x63, 0x54}, E::UTF8, true},
      {"lower-case last letter", ascii("SELECt"), E::UTF8, true},
      {"control byte one bit from a letter", Bytes{'S', 'E', 'L', 'E', 0x03, 'T'}, E::Ascii, false},
      {"blanks up to the end", ascii(" \t(( "), E::UTF8, false},
      {"CESU-8 never", ascii("SELECT 1"), E::CESU8, false},
      {"UTF-16 never", ucs2("SELECT 1", true), E::UTF16BE, false},
      {"UCS-4 never", ascii("SELECT 1"), E::UCS4LE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The size counts bytes, not characters, so SELECT in UCS-2 needs 12; the cut row has 11 and
    // must fail. For the empty row data() may be null, so the answer must come without reading.
    EXPECT_EQ(c.query, Statement::isQuery(reinterpret_cast<const char*>(c.text.data()), c.text.size(), c.encoding));
  }
}

}  // namespace
}  // namespace TROBIX
