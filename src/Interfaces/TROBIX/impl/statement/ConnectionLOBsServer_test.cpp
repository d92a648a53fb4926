// Kept-alive LOBs read, measured, searched and closed through the
// connection against the loopback server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/KeepAliveLOB.hpp"
#include "testsupport/LOBTexts.hpp"
#include "testsupport/LOBWriteDriver.hpp"
#include "testsupport/TraceCapture.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOBCopy.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using Bytes = std::vector<unsigned char>;
using testsupport::ConnectionOnServer;

// The most bytes a row brings of a LOB value.
constexpr std::size_t kInline = 64;

class KeptLOBsTest : public ::testing::Test, public ConnectionOnServer {
 protected:
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.lobInlineSize = kInline;
    o.lobBankMinimum = std::size_t{1} << 20;
    return o;
  }
  KeptLOBsTest() : server(options()) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Values of megabytes go in through SQL text: a slow sanitizer build
    // on a loaded machine must not be taken for a silent server.
    admin = TestServer::logOn(server, 0, 120000);
    admin->executeDirect("CREATE TABLE L (ID INT, B BLOB, C CLOB, N NCLOB)", true);
    ASSERT_EQ(TROBIX_OK, connect(server, {})) << errorText();
  }

  void insert_(int id, const std::string& blob) { insert(id, blob, "NULL", "NULL"); }
  void insert(int id, const std::string& blob, const std::string& clob, const std::string& nclob) {
    const std::string sql = "INSERT INTO L VALUES (" + std::to_string(id) + ", " + blob + ", " + clob + ", " +
                            nclob + ")";
    const TestServer::Summary stored = TestServer::summarize(admin->executeDirect(sql, true));
    ASSERT_TRUE(stored.valid) << "no reply to the insert of row " << id;
    ASSERT_EQ(0, stored.errorCode) << "row " << id;
  }

  // The LOB values of the first row of `sql`, which selects LOB columns
  // only, with its cursor and session.
  struct Fetched {
    std::vector<Bytes> values;
    ResultSetID cursor;
    ClientConnectionID session = 0;
  };
  Fetched select(const std::string& sql, std::size_t columns) { return select(*this, sql, columns); }
  static Fetched select(ConnectionOnServer& on, const std::string& sql, std::size_t columns) {
    Connection* connection = on.connection;
    Fetched fetched;
    RequestPacket request(*connection);
    connection->getRequestPacket(request, connection->error(), 0);
    on.addExecuteDirect(request, sql.c_str(), connection->getAutoCommit());
    ReplyPacket reply;
    Connection::ExecutionFlags flags;
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_OK, connection->sqlaexecute(0, request, reply, flags, connection->error(), receiveFailed))
        << on.errorText();
    const P::ReplySegment segment = reply.GetFirstSegment();
    const P::Part rows = segment.FindPart(P::PartKind_ResultSet);
    const P::Part id = segment.FindPart(P::PartKind_ResultSetID);
    if (!rows.isValid() || !id.isValid() || id.getLength() != 8 || P::ResultSetPart(rows).getNumberOfRows() < 1) {
      ADD_FAILURE() << "no rows in the reply";
      return fetched;
    }
    fetched.session = reply.getClientConnectionID();
    fetched.cursor = ResultSetID(*reinterpret_cast<const ResultSetIDType*>(id.getReadData()), fetched.session);
    const unsigned char* at = rows.getReadData();
    for (std::size_t c = 0; c < columns; ++c) {
      std::uint32_t chunk = 0;
      if ((at[1] & 2) != 0) std::memcpy(&chunk, at + 28, 4);
      const std::size_t size = (at[1] & 1) != 0 ? 2 : 32 + chunk;
      fetched.values.emplace_back(at, at + size);
      at += size;
    }
    return fetched;
  }
  LOB* keep(const Fetched& fetched, std::size_t column, P::DataTypeCodeEnum type, TROBIX_HostType hosttype,
           Connection* on = nullptr) {
    if (column >= fetched.values.size()) return nullptr;  // select reported why
    return testsupport::keepAliveLOB(on != nullptr ? *on : *connection, fetched.values[column].data(), type,
                                     fetched.session, fetched.cursor, hosttype);
  }
  LOB* keepOne(const std::string& sql, P::DataTypeCodeEnum type, TROBIX_HostType hosttype) {
    return keep(select(sql, 1), 0, type, hosttype);
  }

  TestServer::Server server;
  std::unique_ptr<TestServer::ScriptedClient> admin;
};

// Reads the whole value from `from` on in pieces of `piece` bytes. A text
// read (`wide`: UCS-2) is terminated: a truncated piece ends where its
// terminator stands, since a pair that does not fit whole stays out.
std::string readAll(LOB& lob, TROBIX_Length from, TROBIX_Length piece, TROBIX_Retcode& last, bool text = false,
                    bool wide = false) {
  std::string out;
  std::vector<char> buffer(static_cast<std::size_t>(piece));
  TROBIX_Length position = from;
  TROBIX_Length* pos = &position;
  last = TROBIX_DATA_TRUNC;
  for (int reads = 0; reads < 100000 && last == TROBIX_DATA_TRUNC; ++reads) {
    TROBIX_Length length = 0;
    last = lob.getData(buffer.data(), &length, piece, pos, text);
    pos = nullptr;  // on from where the handle stands
    std::size_t delivered = last == TROBIX_OK ? static_cast<std::size_t>(length) : 0;
    if (last == TROBIX_DATA_TRUNC) {
      delivered = static_cast<std::size_t>(piece);
      if (text) {
        const std::size_t step = wide ? 2 : 1;
        for (delivered = 0; delivered + step <= buffer.size(); delivered += step) {
          if (buffer[delivered] == 0 && (!wide || buffer[delivered + 1] == 0)) break;
        }
      }
    }
    out.append(buffer.data(), delivered);
  }
  return out;
}

struct Value {
  const char* name;
  std::string sql;        // the column value in SQL
  std::u16string text;    // a character value; empty for a BLOB
  std::string bytes;      // a BLOB's bytes
};

std::vector<Value> values() {
  using testsupport::cesu8Hex;
  const std::u16string ascii = u"plain ascii text";
  const std::u16string accented = u"d\u00e9j\u00e0 vu \u00e7a";
  const std::u16string pairs = u"a\U0001F600b\U0001F600\U0001F600c";
  std::u16string inlineSized(kInline, u'x');
  std::u16string oneMore(kInline + 1, u'y');
  std::u16string big;
  for (int i = 0; i < 349526; ++i) big += u"a\u00e9\U0001F600";
  std::string bigBlob;
  for (int i = 0; i < 196608; ++i) bigBlob += "0123456789abcdef";
  return {
      {"empty BLOB", "X''", u"", ""},
      {"one byte", "X'00'", u"", std::string(1, '\0')},
      {"inline BLOB", "X'" + std::string(kInline * 2, 'A') + "'", u"",
       std::string(kInline, '\xAA')},
      {"one more byte", "X'" + std::string(kInline * 2 + 2, 'B') + "'", u"",
       std::string(kInline + 1, '\xBB')},
      {"3 MiB BLOB", "CAST(replace(hex(zeroblob(196608)), '00', '0123456789abcdef') AS BLOB)", u"", bigBlob},
      {"empty CLOB", "X''", u"", ""},
      {"ascii", cesu8Hex(ascii), ascii, ""},
      {"accented", cesu8Hex(accented), accented, ""},
      {"pairs", cesu8Hex(pairs), pairs, ""},
      {"inline CLOB", cesu8Hex(inlineSized), inlineSized, ""},
      {"one more character", cesu8Hex(oneMore), oneMore, ""},
      {"3 MiB mixed text", "replace(hex(zeroblob(349526)), '00', 'a' || char(233, 128512))", big, ""},
  };
}

TEST_F(KeptLOBsTest, EveryValueReadsBackWholeAndInPiecesInEveryHostType) {
  const std::vector<Value> all = values();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Value& v = all[i];
    const bool binary = i < 5;
    insert(static_cast<int>(i), binary ? v.sql : "NULL", binary ? "NULL" : v.sql, binary ? "NULL" : v.sql);
  }
  struct Target {
    TROBIX_HostType hosttype;
    int encoding;  // testsupport::encodeUnits
  };
  const Target texts[] = {{TROBIX_HOSTTYPE_UTF8_LOB, 4},
                          {TROBIX_HOSTTYPE_UCS2_LOB, 2},
                          {TROBIX_HOSTTYPE_UCS2_SWAPPED_LOB, 3},
                          {TROBIX_HOSTTYPE_ASCII_LOB, 1}};
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Value& v = all[i];
    SCOPED_TRACE(v.name);
    const std::string id = std::to_string(i);
    if (i < 5) {
      for (TROBIX_Length piece : {TROBIX_Length(7), TROBIX_Length(4 << 20)}) {
        LOB* lob = keepOne("SELECT B FROM L WHERE ID = " + id, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
        ASSERT_NE(nullptr, lob) << errorText();
        if (piece == 7 && v.bytes.size() > 100000) piece = 100003;
        EXPECT_EQ(static_cast<TROBIX_Length>(v.bytes.size()), lob->getLength());
        TROBIX_Retcode rc;
        EXPECT_EQ(v.bytes, readAll(*lob, 1, piece, rc)) << piece;
        EXPECT_EQ(TROBIX_OK, rc) << errorText();
        if (v.bytes.size() > 2) {
          EXPECT_EQ(v.bytes.substr(2), readAll(*lob, 3, piece, rc));
        }
      }
      continue;
    }
    for (const char* column : {"C", "N"}) {
      for (const Target& t : texts) {
        if (t.encoding == 1 && !testsupport::isAscii(v.text)) continue;
        SCOPED_TRACE(std::string(column) + " as " + std::to_string(t.hosttype));
        const P::DataTypeCodeEnum type = column[0] == 'C' ? P::TypeCode_CLOB : P::TypeCode_NCLOB;
        LOB* lob = keepOne(std::string("SELECT ") + column + " FROM L WHERE ID = " + id, type, t.hosttype);
        ASSERT_NE(nullptr, lob) << errorText();
        EXPECT_EQ(static_cast<TROBIX_Length>(v.text.size()), lob->getLength());
        const std::string whole = testsupport::encodeUnits(t.encoding, v.text);
        TROBIX_Retcode rc;
        const bool wide = t.encoding == 2 || t.encoding == 3;
        EXPECT_EQ(whole, readAll(*lob, 1, 8 << 20, rc, true, wide));
        EXPECT_EQ(TROBIX_OK, rc) << errorText();
        // In pieces from the second character on (a character boundary in
        // every value): the pieces never split a pair.
        if (v.text.size() > 1) {
          const TROBIX_Length piece = v.text.size() > 100000 ? 65537 : 7;
          EXPECT_EQ(testsupport::encodeUnits(t.encoding, v.text.substr(1)), readAll(*lob, 2, piece, rc, true, wide));
          EXPECT_EQ(TROBIX_OK, rc) << errorText();
        }
      }
    }
  }
}

// Reads a character LOB as bytes from character `from` on in pieces of
// `piece` bytes: its CESU-8, whole characters only. A truncated piece ends
// where the first unwritten byte of the buffer stands (0xFF never occurs in
// CESU-8).
std::string readCesu8(LOB& lob, TROBIX_Length from, TROBIX_Length piece, TROBIX_Retcode& last) {
  std::string out;
  std::vector<char> buffer(static_cast<std::size_t>(piece));
  TROBIX_Length position = from;
  TROBIX_Length* pos = &position;
  last = TROBIX_DATA_TRUNC;
  for (int reads = 0; reads < 100000 && last == TROBIX_DATA_TRUNC; ++reads) {
    std::fill(buffer.begin(), buffer.end(), '\xFF');
    TROBIX_Length length = 0;
    last = lob.getData(buffer.data(), &length, piece, pos, false);
    pos = nullptr;
    if (last == TROBIX_OK) out.append(buffer.data(), static_cast<std::size_t>(length));
    if (last == TROBIX_DATA_TRUNC) {
      const auto end = std::find(buffer.begin(), buffer.end(), '\xFF');
      if (end == buffer.begin()) break;  // no progress
      out.append(buffer.begin(), end);
    }
  }
  return out;
}

// A CLOB or NCLOB read through a byte handle delivers its CESU-8 as the
// server keeps it, positions counting characters (a pair counts two); the
// CESU-8 host type itself is no type a kept-alive LOB is read as: it
// reports the length in characters and refuses the read.
TEST_F(KeptLOBsTest, ACharacterLOBReadsAsItsCesu8BytesWholeAndInPieces) {
  const std::vector<Value> all = values();
  for (std::size_t i = 5; i < all.size(); ++i) insert(static_cast<int>(i), "NULL", all[i].sql, all[i].sql);
  for (std::size_t i = 5; i < all.size(); ++i) {
    const Value& v = all[i];
    SCOPED_TRACE(v.name);
    const std::string cesu8 = testsupport::cesu8(v.text);
    const std::string id = std::to_string(i);
    for (const char* column : {"C", "N"}) {
      SCOPED_TRACE(column);
      const P::DataTypeCodeEnum type = column[0] == 'C' ? P::TypeCode_CLOB : P::TypeCode_NCLOB;
      const std::string sql = std::string("SELECT ") + column + " FROM L WHERE ID = " + id;
      LOB* lob = keepOne(sql, type, TROBIX_HOSTTYPE_BLOB);
      ASSERT_NE(nullptr, lob) << errorText();
      EXPECT_EQ(static_cast<TROBIX_Length>(cesu8.size()), lob->getLength());
      TROBIX_Retcode rc;
      EXPECT_EQ(cesu8, readCesu8(*lob, 1, 8 << 20, rc));
      EXPECT_EQ(TROBIX_OK, rc) << errorText();
      // From the second character on, in pieces smaller and larger than a
      // pair (6 bytes).
      if (v.text.size() > 1) {
        const std::string rest = testsupport::cesu8(v.text.substr(1));
        for (TROBIX_Length piece : {TROBIX_Length(7), TROBIX_Length(65537)}) {
          SCOPED_TRACE(piece);
          if (piece == 7 && rest.size() > 100000) continue;
          EXPECT_EQ(rest, readCesu8(*lob, 2, piece, rc));
          EXPECT_EQ(TROBIX_OK, rc) << errorText();
        }
      }
      LOB* asCesu8 = keepOne(sql, type, TROBIX_HOSTTYPE_CESU8_CLOB);
      ASSERT_NE(nullptr, asCesu8) << errorText();
      EXPECT_EQ(static_cast<TROBIX_Length>(v.text.size()), asCesu8->getLength());
      char buffer[16];
      TROBIX_Length length = 0;
      TROBIX_Length position = 1;
      EXPECT_EQ(TROBIX_NOT_OK, asCesu8->getData(buffer, &length, sizeof buffer, &position, false));
      EXPECT_EQ(-10318, connection->error().getErrorCode());
    }
  }
}

// The server shares a value selected again; a value of the same size that
// changed in between (here in the reading session, whose open cursors keep
// its snapshot), or the same bytes in a column of another kind, must still
// read as it now stands.
TEST_F(KeptLOBsTest, AValueSelectedAgainAfterAChangeReadsAsItNowStands) {
  insert(1, "X'616263'", "'abc'", "NULL");
  struct Step {
    const char* change;  // before the selects
    std::string blob;
    std::u16string clob;
  };
  const Step steps[] = {
      {"", "abc", u"abc"},
      {"UPDATE L SET B = X'616264'", "abd", u"abc"},
      {"UPDATE L SET C = 'abe'", "abd", u"abe"},
      {"UPDATE L SET C = X'616264'", "abd", u"abd"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.change);
    bool receiveFailed = false;
    if (*step.change != '\0') {
      ASSERT_EQ(TROBIX_OK, execute(step.change, connection->error(), receiveFailed)) << errorText();
    }
    TROBIX_Retcode rc;
    LOB* blob = keepOne("SELECT B FROM L WHERE ID = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
    ASSERT_NE(nullptr, blob) << errorText();
    EXPECT_EQ(step.blob, readAll(*blob, 1, 2, rc));
    LOB* clob = keepOne("SELECT C FROM L WHERE ID = 1", P::TypeCode_CLOB, TROBIX_HOSTTYPE_UCS2_LOB);
    ASSERT_NE(nullptr, clob) << errorText();
    EXPECT_EQ(testsupport::encodeUnits(2, step.clob), readAll(*clob, 1, 8, rc, true, true));
  }
}

TEST_F(KeptLOBsTest, FindLOBAnswersUnitPositions) {
  const std::u16string text = u"a\U0001F600b\U0001F600cd";
  insert(1, "X'00010203'", testsupport::cesu8Hex(text), "NULL");
  LOB* clob = keepOne("SELECT C FROM L WHERE ID = 1", P::TypeCode_CLOB, TROBIX_HOSTTYPE_UCS2_LOB);
  LOB* blob = keepOne("SELECT B FROM L WHERE ID = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, clob);
  ASSERT_NE(nullptr, blob);
  struct Case {
    LOB* lob;
    std::string pattern;
    TROBIX_Length from;
    TROBIX_Retcode rc;
    TROBIX_Length found;  // 77: untouched
  };
  const std::string cd("\0c\0d", 4);
  const Case cases[] = {
      {clob, std::string("\0a", 2), 1, TROBIX_OK, 1},
      {clob, cd, 1, TROBIX_OK, 7},  // after two pairs: code units
      {clob, std::string("\0z", 2), 1, TROBIX_NO_DATA_FOUND, 77},
      {clob, std::string("\0a", 2), 2, TROBIX_NO_DATA_FOUND, 77},
      {blob, std::string("\x02\x03", 2), 1, TROBIX_OK, 3},
      {blob, std::string(257, 'x'), 1, TROBIX_NOT_OK, 77},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern.size());
    TROBIX_Length found = 77;
    TROBIX_Length from = c.from;
    std::string pattern = c.pattern;
    EXPECT_EQ(c.rc, c.lob->getData(nullptr, nullptr, 0, &from, &pattern[0], static_cast<TROBIX_Length>(pattern.size()),
                                   &found, false))
        << errorText();
    EXPECT_EQ(c.found, found);
  }
  EXPECT_EQ(-10342, connection->error().getErrorCode());
  // A search with a buffer reads from the match.
  TROBIX_Length found = 0;
  TROBIX_Length from = 1;
  char buffer[16];
  TROBIX_Length length = 0;
  std::string pattern = cd;
  ASSERT_EQ(TROBIX_OK, clob->getData(buffer, &length, sizeof buffer, &from, &pattern[0], 4, &found, false));
  EXPECT_EQ(cd, std::string(buffer, static_cast<std::size_t>(length)));
}

// A FindLOB reply written by hand: one reply segment, and, when `part`,
// a FindLOBReply part of `offsets` 8-byte offsets (`offset` each).
Bytes findLOBReply(const Bytes& request, bool part, int offsets, std::int64_t offset) {
  const std::size_t partBytes = part ? 16 + 8 * static_cast<std::size_t>(offsets) : 0;
  const std::size_t varpart = 24 + partBytes;
  Bytes reply(32 + varpart, 0);
  for (std::size_t i = 0; i < 12; ++i) reply[i] = request[i];  // session id, packet count
  reply[12] = static_cast<unsigned char>(varpart);             // var-part length
  reply[16] = static_cast<unsigned char>(varpart);             // var-part size
  reply[20] = 1;                                               // one segment
  reply[32] = static_cast<unsigned char>(varpart);             // segment length
  reply[40] = part ? 1 : 0;                                    // parts
  reply[42] = 1;                                               // segment number
  reply[44] = 2;                                               // segment kind: reply
  if (part) {
    reply[56] = P::PartKind_FindLOBReply;
    reply[58] = static_cast<unsigned char>(offsets);   // argument count
    reply[64] = static_cast<unsigned char>(8 * offsets);  // length
    reply[68] = static_cast<unsigned char>(8 * offsets);  // buffer size
    for (int k = 0; k < offsets; ++k)
      for (int b = 0; b < 8; ++b)
        reply[72 + 8 * static_cast<std::size_t>(k) + static_cast<std::size_t>(b)] =
            static_cast<unsigned char>(static_cast<std::uint64_t>(offset) >> (8 * b));
  }
  return reply;
}

// Only an offset of -1 says "not found": a reply without an offset, or
// with another negative one, answers nothing and is an invalid reply.
TEST_F(KeptLOBsTest, FindLOBReplyWithoutAnOffsetIsInvalidNeverNotFound) {
  insert(1, "X'00010203'", "NULL", "NULL");
  LOB* blob = keepOne("SELECT B FROM L WHERE ID = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, blob) << errorText();
  struct Case {
    const char* name;
    bool part;
    int offsets;
    std::int64_t offset;
    TROBIX_Retcode rc;
    int code;  // 0: none
    TROBIX_Length found;
  };
  const Case cases[] = {
      {"no FindLOBReply part", false, 0, 0, TROBIX_NOT_OK, -10905, 77},
      {"a part without an offset", true, 0, 0, TROBIX_NOT_OK, -10905, 77},
      {"offset -7", true, 1, -7, TROBIX_NOT_OK, -10905, 77},
      {"offset -1: not found", true, 1, -1, TROBIX_NO_DATA_FOUND, 0, 77},
      {"offset 2", true, 1, 2, TROBIX_OK, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.setReplyBuilder(P::MessageType_FindLOB, [&c](const Bytes& request) {
      return findLOBReply(request, c.part, c.offsets, c.offset);
    });
    connection->clearError();
    TROBIX_Length found = 77;
    TROBIX_Length from = 1;
    std::string pattern("\x02\x03", 2);
    EXPECT_EQ(c.rc, blob->getData(nullptr, nullptr, 0, &from, &pattern[0], 2, &found, false)) << errorText();
    EXPECT_EQ(c.found, found);
    if (c.code != 0) {
      EXPECT_EQ(c.code, connection->error().getErrorCode()) << errorText();
    }
  }
  server.setReplyBuilder(P::MessageType_FindLOB, nullptr);
}

// The SQL trace of a kept-alive LOB's length, read, search and close.
TEST_F(KeptLOBsTest, SqlTraceOfLengthReadSearchAndClose) {
  insert(1, "X'00010203'", "NULL", "NULL");
  LOB* lob = keepOne("SELECT B FROM L WHERE ID = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, lob);
  {
    testsupport::TraceCapture capture("a");
    EXPECT_EQ(4, lob->getLength());
    char buffer[8];
    TROBIX_Length length = 0;
    TROBIX_Length from = 2;
    EXPECT_EQ(TROBIX_OK, lob->getData(buffer, &length, sizeof buffer, &from, false)) << errorText();
    TROBIX_Length found = 0;
    from = 1;
    char pattern[] = {'\x02', '\x03'};
    EXPECT_EQ(TROBIX_OK, lob->getData(nullptr, nullptr, 0, &from, pattern, 2, &found, false)) << errorText();
    EXPECT_EQ(3, found);
    EXPECT_EQ(TROBIX_OK, lob->close());
  }
  const std::string& trace = testsupport::TraceCapture::text();
  const std::string index = "INDEX: " + std::to_string(lob->getRow()) + "\n";
  const std::string expected[] = {
      "\n::LOB GETLENGTH (KEEPALIVE)\n" + index + "LOCATOR: ",
      "LENGTH: 4\n",
      "\n::LOB GETDATA (KEEPALIVE)\n" + index + "LOCATOR: ",
      "INDEX TYPE       AT LENGTH     INDICATOR          DATA               POSITION\n",
      "POSITION: 2\n",
      "DATA\nINDEX TYPE       AT LENGTH        INDICATOR     DATA\n",
      "\n::LOB SEARCH(KEEPALIVE) \nINDEX:  " + std::to_string(lob->getRow()) + "\nPATTERN: 0203\nSTART POSITION: 1\n",
      "FOUND POSITION: 3\n",
      "\n::LOB CLOSE (KEEPALIVE)\n" + index + "LOCATOR: ",
      "RESULT ID: ",
  };
  for (const std::string& line : expected) EXPECT_NE(std::string::npos, trace.find(line)) << line << "\n" << trace;
}

TEST_F(KeptLOBsTest, TheCursorClosesWithTheLastKeptLOBOfItsResult) {
  insert(1, "X'01'", "X'41'", "NULL");
  const Fetched fetched = select("SELECT B, C FROM L", 2);
  LOB* first = keep(fetched, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  LOB* second = keep(fetched, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8_LOB);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  const auto closes = [this] { return server.requestCount(P::MessageType_CloseResultSet); };
  EXPECT_EQ(TROBIX_OK, connection->closeCursor(fetched.cursor, connection->error()));
  EXPECT_EQ(0u, closes());
  EXPECT_EQ(TROBIX_OK, first->close());
  EXPECT_EQ(0u, closes());
  // The second still reads on the cursor the result closed.
  char buffer[4];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, second->getData(buffer, &length, sizeof buffer, nullptr, false)) << errorText();
  EXPECT_EQ(TROBIX_OK, second->close());
  EXPECT_EQ(1u, closes());
  EXPECT_EQ(TROBIX_OK, second->close());  // twice: nothing more
  EXPECT_EQ(1u, closes());

  // A LOB closed before its result: the result's close drops at once.
  const Fetched again = select("SELECT B FROM L", 1);
  LOB* early = keep(again, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, early);
  EXPECT_EQ(TROBIX_OK, early->close());
  EXPECT_EQ(1u, closes());
  EXPECT_EQ(TROBIX_OK, connection->closeCursor(again.cursor, connection->error()));
  EXPECT_EQ(2u, closes());
}

// A read through the connection without a position goes on where the last
// one of the same LOB ended, but only when no other LOB was read in
// between: then it starts at the first byte again. A given position counts
// either way. (The LOB handle always passes its own position.)
TEST_F(KeptLOBsTest, AnotherLOBReadInBetweenStartsTheNextReadOver) {
  insert(1, "X'0102030405'", "X'41'", "NULL");
  const Fetched fetched = select("SELECT B, C FROM L", 2);
  LOB* a = keep(fetched, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  LOB* b = keep(fetched, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8_LOB);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  struct Step {
    const char* what;
    LOB* lob;
    TROBIX_Length position;  // 0: none given
    Bytes expected;
  };
  const Step steps[] = {
      {"A from its start", a, 0, {1, 2}},
      {"A goes on", a, 0, {3, 4}},
      {"B in between", b, 0, {'A'}},
      {"A over again", a, 0, {1, 2}},
      {"A goes on again", a, 0, {3, 4}},
      {"B again", b, 0, {'A'}},
      {"A at a position", a, 4, {4, 5}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    unsigned char buffer[2] = {};
    TROBIX_Length length = 0;
    TROBIX_Length position = step.position;
    const TROBIX_Retcode rc =
        connection->keepAliveLOBs().getData(step.lob, buffer, &length, sizeof buffer,
                                            step.position == 0 ? nullptr : &position, false, false);
    ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc << " " << errorText();
    const std::size_t got = rc == TROBIX_DATA_TRUNC ? sizeof buffer : static_cast<std::size_t>(length);
    EXPECT_EQ(step.expected, Bytes(buffer, buffer + got));
  }
}

// The close of the last kept-alive LOB of a closed result drops its cursor;
// when that runs out of memory at any step, the result stays counted as
// held, so a close of the result afterwards sends nothing.
TEST_F(KeptLOBsTest, ALastCloseOutOfMemoryLeavesTheResultsCloseNothingToSend) {
  insert(1, "X'01'", "NULL", "NULL");
  viz::testing::BlockCountingAllocator counting;
  Connection* const plain = connection;
  connection = environment.getConnection(counting);
  ASSERT_NE(nullptr, connection);
  const auto closes = [this] { return server.requestCount(P::MessageType_CloseResultSet); };
  if (connectTo(server.location(), {}) == TROBIX_OK) {
    int raised = 0;
    for (std::uint32_t step = 1; step <= 40; ++step) {
      SCOPED_TRACE(step);
      const Fetched fetched = select("SELECT B FROM L", 1);
      LOB* lob = keep(fetched, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
      ASSERT_NE(nullptr, lob);
      ASSERT_EQ(TROBIX_OK, connection->closeCursor(fetched.cursor, connection->error())) << errorText();
      const auto before = closes();
      counting.setMalfunctionStartCounter(step);
      bool failed = false;
      try {
        // Only the number of drops sent is looked at.
        (void)connection->keepAliveLOBs().closeLOB(lob);
      } catch (const viz::bad_alloc&) {
        failed = true;
      }
      counting.setMalfunctionStartCounter(0);
      // A close that went through forgot the result: the result's close
      // drops as for any unknown cursor.
      if (!failed) continue;
      ++raised;
      EXPECT_LE(closes() - before, 1u);
      const auto atResultClose = closes();
      // Whatever the result's close answers, it leaves the cursor to the
      // LOB's close: it sends nothing.
      (void)connection->closeCursor(fetched.cursor, connection->error());
      EXPECT_EQ(atResultClose, closes());
    }
    EXPECT_LT(0, raised);
  } else {
    ADD_FAILURE() << errorText();
  }
  environment.releaseConnection(connection);
  connection = plain;
}

// A kept-alive handle is freed once the application closed it and its
// result is closed, not when the connection goes: with the result's close
// when the handle was closed first, with the next close on the connection
// when the result went first. One still open outlives its result and stays
// readable; one closed while its result is open stays until the result
// closes.
TEST_F(KeptLOBsTest, AKeptLOBIsFreedOnceItAndItsResultAreClosed) {
  insert(1, "X'0102'", "X'41'", "NULL");
  // Closed first, then its result.
  const Fetched first = select("SELECT B FROM L", 1);
  LOB* early = keep(first, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, early);
  EXPECT_EQ(TROBIX_OK, early->close());
  EXPECT_TRUE(connection->keepAliveLOBs().checkLOB(early));
  EXPECT_EQ(TROBIX_OK, connection->closeCursor(first.cursor, connection->error()));
  EXPECT_FALSE(connection->keepAliveLOBs().checkLOB(early));

  // Its result closed first: the handle stays readable, and goes with the
  // next close on the connection after its own.
  const Fetched second = select("SELECT B, C FROM L", 2);
  LOB* late = keep(second, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  LOB* other = keep(second, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8_LOB);
  ASSERT_NE(nullptr, late);
  ASSERT_NE(nullptr, other);
  EXPECT_EQ(TROBIX_OK, connection->closeCursor(second.cursor, connection->error()));
  EXPECT_TRUE(connection->keepAliveLOBs().checkLOB(late));
  char buffer[4];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, late->getData(buffer, &length, sizeof buffer, nullptr, false)) << errorText();
  EXPECT_EQ(2, length);
  EXPECT_EQ(TROBIX_OK, late->close());
  EXPECT_TRUE(connection->keepAliveLOBs().checkLOB(late));
  EXPECT_TRUE(connection->keepAliveLOBs().checkLOB(other));
  EXPECT_EQ(TROBIX_OK, other->close());
  EXPECT_FALSE(connection->keepAliveLOBs().checkLOB(late));
  EXPECT_TRUE(connection->keepAliveLOBs().checkLOB(other));
  // Any result's close sweeps it.
  const Fetched third = select("SELECT B FROM L", 1);
  EXPECT_EQ(TROBIX_OK, connection->closeCursor(third.cursor, connection->error()));
  EXPECT_FALSE(connection->keepAliveLOBs().checkLOB(other));
}

TEST_F(KeptLOBsTest, AfterACommitEveryReadFailsAsInvalid) {
  insert(1, "X'0102'", "NULL", "NULL");
  connection->setAutoCommit(false);
  LOB* lob = keepOne("SELECT B FROM L", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, lob);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  char buffer[4];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_NOT_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false));
  EXPECT_EQ(-10321, connection->error().getErrorCode());
  EXPECT_EQ(-1, lob->getLength());
  EXPECT_EQ(LOB::STATUS_INVALID, lob->getStatus());
}

TEST_F(KeptLOBsTest, TwoThreadsReadTwoKeptLOBsOfOneConnection) {
  std::string hex = "X'";
  for (int i = 0; i < 20000; ++i) hex += "0A0B";
  insert(1, hex + "'", "NULL", "NULL");
  insert(2, "CAST(replace(hex(zeroblob(40000)), '00', 'q') AS BLOB)", "NULL", "NULL");
  LOB* first = keepOne("SELECT B FROM L WHERE ID = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  LOB* second = keepOne("SELECT B FROM L WHERE ID = 2", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_TRUE(first != nullptr && second != nullptr) << errorText();
  std::string a, b;
  TROBIX_Retcode ra = TROBIX_NOT_OK, rb = TROBIX_NOT_OK;
  // Small pieces: many round trips of both interleave.
  std::thread other([&] { a = readAll(*first, 1, 997, ra); });
  b = readAll(*second, 1, 1009, rb);
  other.join();
  EXPECT_EQ(TROBIX_OK, ra);
  EXPECT_EQ(TROBIX_OK, rb);
  std::string expected;
  for (int i = 0; i < 20000; ++i) expected += "\x0A\x0B";
  EXPECT_TRUE(expected == a);
  EXPECT_TRUE(std::string(40000, 'q') == b);
}

// A text of n UTF-16 units mixing ASCII, an accented letter and pairs; it
// never ends inside a pair.
std::u16string mixed(std::size_t n) {
  const std::u16string step = u"a\u00e9\U0001F600";
  std::u16string out;
  while (out.size() + step.size() <= n) out += step;
  while (out.size() < n) out += u'z';
  return out;
}

class WrittenLOBsTest : public KeptLOBsTest {
 protected:
  void SetUp() override {
    KeptLOBsTest::SetUp();
    admin->executeDirect("CREATE TABLE W (B BLOB, C CLOB, N NCLOB)", true);
    // A statement with unfinished LOBs commits with its last piece.
    connection->setAutoCommit(true);
  }
  std::size_t rows() {
    const TestServer::Bytes reply = admin->executeDirect("SELECT 1 FROM W", true, 100);
    return static_cast<std::size_t>(TestServer::summarize(reply).rows);
  }
  testsupport::FakeTranslatorItem item{connection->getAllocator()};
};

TEST_F(WrittenLOBsTest, ValuesOfEverySizeWrittenThroughWriteLOBReadBackEqual) {
  testsupport::LOBWriteDriver driver(*connection, item);
  StatementID insert;
  ASSERT_TRUE(driver.prepare("INSERT INTO W VALUES (?, ?, ?)", insert)) << errorText();
  for (std::size_t size : {std::size_t(0), std::size_t(1), kInline, kInline + 1, std::size_t(3) << 20}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("DELETE FROM W", true)).errorCode);
    ASSERT_EQ(0u, rows());
    std::string blob(size, '\0');
    for (std::size_t i = 0; i < size; ++i) blob[i] = static_cast<char>(i * 7 + i / 251);
    const std::u16string text = mixed(size);
    const std::string utf8 = testsupport::encodeUnits(4, text);
    const std::string ucs2 = testsupport::encodeUnits(2, text);
    TROBIX_Length lengths[3] = {static_cast<TROBIX_Length>(size), static_cast<TROBIX_Length>(utf8.size()),
                                static_cast<TROBIX_Length>(ucs2.size())};
    const auto bytes = [](const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); };
    WriteLOB b(1, 1, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY, bytes(blob), lengths[0], &lengths[0],
                           false, 0);
    WriteLOB c(2, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8, bytes(utf8), lengths[1], &lengths[1],
                           false, 0);
    WriteLOB n(3, 1, P::TypeCode_NCLOB, TROBIX_HOSTTYPE_UCS2, bytes(ucs2), lengths[2], &lengths[2],
                           false, 0);
    ASSERT_TRUE(driver.execute(insert, {&b, &c, &n})) << errorText() << item.firstMessage();
    EXPECT_EQ(size > 1000 ? 1 : 0, driver.writeRequests > 0 ? 1 : 0);
    const Fetched fetched = select("SELECT B, C, N FROM W", 3);
    ASSERT_EQ(3u, fetched.values.size());
    LOB* rb = keep(fetched, 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
    LOB* rc8 = keep(fetched, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8_LOB);
    LOB* rn = keep(fetched, 2, P::TypeCode_NCLOB, TROBIX_HOSTTYPE_UCS2_LOB);
    ASSERT_TRUE(rb != nullptr && rc8 != nullptr && rn != nullptr) << errorText();
    EXPECT_EQ(static_cast<TROBIX_Length>(text.size()), rn->getLength());
    TROBIX_Retcode rc;
    EXPECT_TRUE(blob == readAll(*rb, 1, 8 << 20, rc));
    EXPECT_TRUE(utf8 == readAll(*rc8, 1, 8 << 20, rc, true));
    EXPECT_TRUE(ucs2 == readAll(*rn, 1, 8 << 20, rc, true, true));
    // The cursor (and with it the table's read lock) goes with the last LOB.
    EXPECT_EQ(TROBIX_OK, connection->closeCursor(fetched.cursor, connection->error()));
    for (LOB* lob : {rb, rc8, rn}) EXPECT_EQ(TROBIX_OK, lob->close());
  }
}

TEST_F(WrittenLOBsTest, AKeptAliveLOBIsCopiedThroughWriteLOBCopy) {
  testsupport::LOBWriteDriver driver(*connection, item);
  StatementID insert;
  ASSERT_TRUE(driver.prepare("INSERT INTO W VALUES (?, ?, ?)", insert)) << errorText();
  insert_(1, "CAST(replace(hex(zeroblob(100000)), '00', 'xyz') AS BLOB)");
  LOB* source = keepOne("SELECT B FROM L WHERE ID = 1", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, source);
  LOBData pair = {source->getKey(), connection};
  WriteLOBCopy copy(1, 1, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB, &pair, 0, item);
  TROBIX_Length none = -1;
  WriteLOB c(2, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8, nullptr, 0, &none, false, 0);
  WriteLOB n(3, 1, P::TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF8, nullptr, 0, &none, false, 0);
  ASSERT_TRUE(driver.execute(insert, {&copy, &c, &n})) << errorText() << item.firstMessage();
  LOB* written = keepOne("SELECT B FROM W", P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, written);
  std::string expected;
  for (int i = 0; i < 100000; ++i) expected += "xyz";
  TROBIX_Retcode rc;
  EXPECT_TRUE(expected == readAll(*written, 1, 1 << 20, rc));
}

// The server keeps a large value of a LOB column apart from its row; one
// written piece by piece into a character column stays what SQL sees.
TEST_F(WrittenLOBsTest, ALargeValueWrittenIntoACharacterColumnIsItsText) {
  admin->executeDirect("CREATE TABLE V (T NVARCHAR(5000000))", true);
  testsupport::LOBWriteDriver driver(*connection, item);
  StatementID insert;
  ASSERT_TRUE(driver.prepare("INSERT INTO V VALUES (?)", insert)) << errorText();
  const std::string text(3 << 20, 't');
  TROBIX_Length length = static_cast<TROBIX_Length>(text.size());
  WriteLOB c(1, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8,
                         reinterpret_cast<const unsigned char*>(text.data()), length, &length, false, 0);
  ASSERT_TRUE(driver.execute(insert, {&c})) << errorText() << item.firstMessage();
  EXPECT_LT(0u, driver.writeRequests);
  const TestServer::Bytes reply =
      admin->executeDirect("SELECT 1 FROM V WHERE LENGTH(T) = " + std::to_string(text.size()), true, 10);
  EXPECT_EQ(1, TestServer::summarize(reply).rows);
}

// What the server can be made to do wrong in a LOB exchange, in one place:
// each fault ends the transfer with its error (never OK or DATA_TRUNC with
// part of the value, never an endless run of requests) and leaves the
// connection usable; a chunk cut inside a character or between the halves
// of a pair is no fault, the rest comes with the next chunk.
class LOBFaultsTest : public WrittenLOBsTest {
 protected:
  struct Outcome {
    TROBIX_Retcode rc;
    int error;
  };

  void SetUp() override {
    WrittenLOBsTest::SetUp();
    std::string blob = "X'";
    for (int i = 0; i < 1000; ++i) blob += "0102";
    insert(1, blob + "'", "NULL", "NULL");
    for (int i = 0; i < 100; ++i) text += u"a\u00e9\U0001F600";
    insert(2, "NULL", testsupport::cesu8Hex(text), "NULL");
  }

  // The session closes before the reply (`cut` 0) or after `cut` bytes of
  // it; every later read fails with an error entry too.
  Outcome readLost(std::size_t cut) {
    ConnectionOnServer other;
    EXPECT_EQ(TROBIX_OK, other.connect(server, {})) << other.errorText();
    LOB* lob = keep(select(other, "SELECT B FROM L WHERE ID = 1", 1), 0, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BLOB,
                    other.connection);
    if (lob == nullptr) return {TROBIX_OK, 0};
    TestServer::FaultSpec fault;
    fault.fault = cut == 0 ? TestServer::Fault::CloseBeforeReply : TestServer::Fault::CloseAfterBytes;
    fault.bytes = cut;
    server.setFaultFor(P::MessageType_ReadLOB, fault, 1);
    std::vector<char> buffer(4000);
    TROBIX_Length length = 0;
    TROBIX_Length from = 1;
    const Outcome outcome = {lob->getData(buffer.data(), &length, 4000, &from, false),
                             other.connection->error().getErrorCode()};
    other.connection->clearError();
    from = 1;
    EXPECT_EQ(TROBIX_NOT_OK, lob->getData(buffer.data(), &length, 4000, &from, false));
    EXPECT_NE(0u, other.connection->error().getTotalErrorCount());
    return outcome;
  }

  // The session closes before the reply to the first WriteLOB request: no
  // second one is sent, no row stays under autocommit, and the next
  // statement works.
  Outcome writeLost() {
    testsupport::LOBWriteDriver driver(*connection, item);
    StatementID id;
    EXPECT_TRUE(driver.prepare("INSERT INTO W VALUES (?, ?, ?)", id)) << errorText();
    std::string blob(3 << 20, 'q');
    TROBIX_Length length = static_cast<TROBIX_Length>(blob.size());
    TROBIX_Length none = -1;
    WriteLOB b(1, 1, P::TypeCode_BLOB, TROBIX_HOSTTYPE_BINARY,
                           reinterpret_cast<const unsigned char*>(blob.data()), length, &length, false, 0);
    WriteLOB c(2, 1, P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8, nullptr, 0, &none, false, 0);
    WriteLOB n(3, 1, P::TypeCode_NCLOB, TROBIX_HOSTTYPE_UTF8, nullptr, 0, &none, false, 0);
    TestServer::FaultSpec fault;
    fault.fault = TestServer::Fault::CloseBeforeReply;
    server.setFaultFor(P::MessageType_WriteLOB, fault, 1);
    const std::size_t before = server.requestCount(P::MessageType_WriteLOB);
    const Outcome outcome = {driver.execute(id, {&b, &c, &n}) ? TROBIX_OK : TROBIX_NOT_OK,
                             connection->error().getErrorCode()};
    EXPECT_EQ(1u, server.requestCount(P::MessageType_WriteLOB) - before);
    EXPECT_EQ(0u, rows());
    connection->clearError();
    Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_OK, execute("INSERT INTO W VALUES (X'01', NULL, NULL)", error, receiveFailed))
        << ConnectionOnServer::errorText(error);
    EXPECT_EQ(1u, rows());
    return outcome;
  }

  // Every ReadLOB reply entry comes with `fault` (the lobReplyFault hook);
  // what is read, when the read succeeds, is the whole value.
  Outcome replyEntry(int fault) {
    LOB* lob = keepOne("SELECT C FROM L WHERE ID = 2", P::TypeCode_CLOB, TROBIX_HOSTTYPE_UTF8_LOB);
    if (lob == nullptr) return {TROBIX_OK, 0};
    TestServer::Hooks hooks;
    hooks.lobReplyFault = fault;
    server.setHooks(hooks);
    connection->clearError();
    const std::size_t before = server.requestCount(P::MessageType_ReadLOB);
    TROBIX_Retcode rc;
    const std::string read = readAll(*lob, 1, 1 << 16, rc, true);
    server.setHooks(TestServer::Hooks());
    const std::size_t requests = server.requestCount(P::MessageType_ReadLOB) - before;
    if (rc == TROBIX_OK) {
      EXPECT_TRUE(testsupport::encodeUnits(4, text) == read);
      // Split pairs: a reply per pair of the 100 beyond the row's chunk.
      if (fault == 5) {
        EXPECT_LE(90u, requests);
      }
    } else {
      EXPECT_GE(2u, requests);
    }
    return {rc, connection->error().getErrorCode()};
  }

  // Every row's LOB descriptor ends before its 32 bytes: the first step
  // that meets it (the execute, the move or the read of the value) fails.
  Outcome cutDescriptor() {
    TestServer::Hooks hooks;
    hooks.cutLobDescriptor = true;
    server.setHooks(hooks);
    Statement* statement = createStatement(*connection);
    if (statement == nullptr) return {TROBIX_OK, 0};
    const std::string sql = "SELECT B FROM L WHERE ID = 1";
    TROBIX_Retcode rc = statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                           TROBIX_StringEncodingType::UTF8, true);
    int code = statement->error().getErrorCode();
    if (rc == TROBIX_OK) {
      ResultSet* rs = dynamic_cast<ResultSet*>(statement->getResultSet());
      if (rs == nullptr) return {TROBIX_OK, 0};
      rc = rs->next();
      if (rc == TROBIX_OK) {
        char buffer[8];
        TROBIX_Length indicator = 0;
        rc = rs->getObject(1, buffer, sizeof buffer, TROBIX_HOSTTYPE_BINARY, &indicator, false);
      }
      code = rs->error().getErrorCode();
    }
    releaseStatement(*connection, statement);
    server.setHooks(TestServer::Hooks());
    return {rc, code};
  }

  std::u16string text;
};

TEST_F(LOBFaultsTest, EachFaultEndsWithItsErrorAndTheConnectionGoesOn) {
  enum Kind { ReadLost, WriteLost, ReplyEntry, CutDescriptor };
  struct Case {
    const char* name;
    Kind kind;
    int detail;  // ReadLost: bytes of the reply sent; ReplyEntry: the fault
    TROBIX_Retcode rc;
    int error;
  };
  const Case cases[] = {
      {"session closed before a ReadLOB reply", ReadLost, 0, TROBIX_NOT_OK, -10807},
      {"session closed in a ReadLOB reply's header", ReadLost, 30, TROBIX_NOT_OK, -10807},
      {"session closed in a ReadLOB reply's data", ReadLost, 200, TROBIX_NOT_OK, -10807},
      {"session closed before a WriteLOB reply", WriteLost, 0, TROBIX_NOT_OK, -10807},
      {"entry of another locator", ReplyEntry, 1, TROBIX_NOT_OK, -10905},
      {"chunk past the value", ReplyEntry, 2, TROBIX_NOT_OK, -10905},
      {"zero-byte chunk without last data", ReplyEntry, 3, TROBIX_NOT_OK, -10905},
      {"chunk ending inside a character", ReplyEntry, 4, TROBIX_OK, 0},
      {"chunk ending between the halves of a pair", ReplyEntry, 5, TROBIX_OK, 0},
      // Row data that do not hold up end the session the reply came on.
      {"row with a cut descriptor", CutDescriptor, 0, TROBIX_NOT_OK, -10807},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection->clearError();
    Outcome outcome = {TROBIX_OK, 0};
    switch (c.kind) {
      case ReadLost:
        outcome = readLost(static_cast<std::size_t>(c.detail));
        break;
      case WriteLost:
        outcome = writeLost();
        break;
      case ReplyEntry:
        outcome = replyEntry(c.detail);
        break;
      case CutDescriptor:
        outcome = cutDescriptor();
        break;
    }
    EXPECT_EQ(c.rc, outcome.rc);
    EXPECT_EQ(c.error, outcome.error) << errorText();
  }
}

}  // namespace
}  // namespace TROBIX
