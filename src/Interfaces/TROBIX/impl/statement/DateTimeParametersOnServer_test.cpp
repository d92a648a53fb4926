// Dates and times bound as structures and as text to DATE, TIME, TIMESTAMP
// and SECONDDATE parameters of a prepared INSERT against the loopback test
// server, at the data format levels that change the parameters' wire types;
// what arrived is read back as text.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/EncodedText.hpp"

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

// Each value makes a full round trip: insert() binds it to a prepared INSERT, executes that, and
// reads the stored value back through a second, direct statement. Errors come back as text too, so
// one string comparison covers both outcomes.
class DateTimeParametersOnServer : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    TestServer::Server::Options options;
    options.dataFormatLevel = GetParam();
    server.reset(new TestServer::Server(options));
    ASSERT_TRUE(server->start());
    ASSERT_EQ(TROBIX_OK, client.connect(*server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
    direct = createStatement(*client.connection);
    ASSERT_NE(nullptr, direct);
  }
  // direct is still null when SetUp failed before creating it, and this runs even then.
  void TearDown() override {
    if (direct != nullptr) releaseStatement(*client.connection, direct);
    server->stop();
  }
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, direct->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                         TROBIX_StringEncodingType::UTF8, true))
        << sql << ": " << client.errorText(direct->error());
  }
  // Inserts one value bound as `hosttype` into a new table of one column
  // `declared`; the text stored, or "error" and the error's text.
  std::string insert(const std::string& declared, TROBIX_HostType hosttype, void* data, TROBIX_Length length) {
    // A table per value means the SELECT below needs no WHERE and finds one row at most. The
    // counter may start at 0 in each test because each has a server of its own.
    const std::string table = "P" + std::to_string(m_tables++);
    run("CREATE TABLE " + table + " (V " + declared + ")");
    // The statement is built by hand in memory from the connection's allocator, so it must be
    // destroyed explicitly and its memory handed back to that same allocator, on the failing path
    // as well.
    void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
    PreparedStatement* prepared = new (memory) PreparedStatement(*client.connection);
    std::string result;
    const std::string sql = "INSERT INTO " + table + " VALUES (?)";
    // bindParameter gets this variable's address, so it has to stay in scope until execute() has
    // run.
    TROBIX_Length indicator = length;
    // The chain stops at the first step that fails, so the error read below belongs to that step.
    // A negative length marks a structure, whose size follows from its host type: it is bound
    // without an indicator and with length 0. For text, the byte count serves as both.
    if (prepared->prepare(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii) != TROBIX_OK ||
        prepared->bindParameter(1, hosttype, data, length < 0 ? nullptr : &indicator, length < 0 ? 0 : length, 0, 0,
                                false) != TROBIX_OK ||
        prepared->execute() != TROBIX_OK) {
      // Read before the statement is destroyed, since the error lives in it.
      result = "error " + client.errorText(prepared->error());
    }
    prepared->~PreparedStatement();
    client.connection->allocator.deallocate(prepared);
    // Returns only after the cleanup above, so a refused value leaks nothing.
    if (!result.empty()) return result;
    // The concatenation turns the value into text on the server. The client's own date formatting
    // takes no part, so a mistake there cannot hide one made while binding.
    run("SELECT V || '' FROM " + table);
    ResultSet* rs = dynamic_cast<ResultSet*>(direct->getResultSet());
    if (rs == nullptr || rs->next() != TROBIX_OK) return "no row";
    char text[64] = {};
    TROBIX_Length ind = 0;
    if (rs->getObject(1, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &ind, true) != TROBIX_OK) return "unreadable";
    // Each way the read can go wrong has a text of its own, none of which looks like a date or
    // time, so a failed comparison shows what happened.
    return ind < 0 ? "NULL" : std::string(text);
  }
  // n runs from 1 to 4 and picks both the encoding and the host type, so kHostTypes must keep the
  // order of encode's numbers. The byte count excludes any terminator.
  std::string insertText(const std::string& declared, int n, const std::string& ascii) {
    static const TROBIX_HostType kHostTypes[] = {TROBIX_HOSTTYPE_ASCII, TROBIX_HOSTTYPE_UCS2,
                                                 TROBIX_HOSTTYPE_UCS2_SWAPPED, TROBIX_HOSTTYPE_UTF8};
    Bytes text = testsupport::encode(n, std::u32string(ascii.begin(), ascii.end()));
    return insert(declared, kHostTypes[n - 1], text.data(), static_cast<TROBIX_Length>(text.size()));
  }

  // Declared before the client so that it is destroyed after it.
  std::unique_ptr<TestServer::Server> server;
  testsupport::ConnectionOnServer client;
  Statement* direct = nullptr;

 private:
  int m_tables = 0;
};

TEST_P(DateTimeParametersOnServer, StructuresArriveAsTheirValue) {
  // Level 0 sends a TIMESTAMP with milliseconds, the higher levels with 100 ns steps.
  const bool legacyTimestamp = GetParam() < 1;
  SQL_DATE_STRUCT date{2024, 2, 29};
  SQL_TIME_STRUCT time{13, 45, 30};
  SQL_TIME_STRUCT endOfDay{24, 0, 0};
  SQL_TIMESTAMP_STRUCT ts{2024, 2, 29, 13, 45, 30, 123456789};
  SQL_TIMESTAMP_STRUCT wholeSecond{1582, 10, 15, 0, 0, 1, 500000000};
  EXPECT_EQ("2024-02-29", insert("DATE", TROBIX_HOSTTYPE_ODBCDATE, &date, -1));
  EXPECT_EQ("13:45:30", insert("TIME", TROBIX_HOSTTYPE_ODBCTIME, &time, -1));
  EXPECT_EQ("24:00:00", insert("TIME", TROBIX_HOSTTYPE_ODBCTIME, &endOfDay, -1));
  // The surplus digits are cut, not rounded: 123456789 ns become .123 at level 0 and .1234567
  // above, where rounding would give .1234568.
  EXPECT_EQ(legacyTimestamp ? "2024-02-29 13:45:30.1230000" : "2024-02-29 13:45:30.1234567",
            insert("TIMESTAMP", TROBIX_HOSTTYPE_ODBCTIMESTAMP, &ts, -1));
  // SECONDDATE has no fraction, so the half second is dropped and the value stays at :01. The date
  // is the first Gregorian day after the calendar switch.
  EXPECT_EQ("1582-10-15 00:00:01", insert("SECONDDATE", TROBIX_HOSTTYPE_ODBCTIMESTAMP, &wholeSecond, -1));
  // A date into a timestamp is its midnight; a timestamp into a date its day.
  EXPECT_EQ("2024-02-29 00:00:00.0000000", insert("TIMESTAMP", TROBIX_HOSTTYPE_ODBCDATE, &date, -1));
  EXPECT_EQ("2024-02-29", insert("DATE", TROBIX_HOSTTYPE_ODBCTIMESTAMP, &ts, -1));
  // Values that name no date or time never leave the client.
  SQL_DATE_STRUCT february30{2024, 2, 30};
  // The limit lies just above the 24:00:00 accepted earlier.
  SQL_TIME_STRUCT hour25{25, 0, 0};
  // Position 0 means the result starts with "error". A stored value would give npos and fail the
  // comparison.
  EXPECT_EQ(0u, insert("DATE", TROBIX_HOSTTYPE_ODBCDATE, &february30, -1).find("error"));
  EXPECT_EQ(0u, insert("TIME", TROBIX_HOSTTYPE_ODBCTIME, &hour25, -1).find("error"));
}

// Covers quoted, ODBC escape and digits-only forms, with and without trailing blanks. A timestamp
// given as a bare date is its midnight.
TEST_P(DateTimeParametersOnServer, TextInEveryFormArrivesAsTheSameValue) {
  const struct {
    const char* declared;
    const char* text;
    const char* stored;
  } cases[] = {
      {"DATE", "2024-02-29", "2024-02-29"},
      {"DATE", "{d '2024-02-29'}  ", "2024-02-29"},
      {"DATE", "20240229", "2024-02-29"},
      {"TIME", "13:45:30", "13:45:30"},
      {"TIME", "'13:45:30'", "13:45:30"},
      {"TIME", "134530 ", "13:45:30"},
      {"TIMESTAMP", "2024-02-29 13:45:30", "2024-02-29 13:45:30.0000000"},
      {"TIMESTAMP", "{ts '2024-02-29 13:45:30'}", "2024-02-29 13:45:30.0000000"},
      {"TIMESTAMP", "20240229134530", "2024-02-29 13:45:30.0000000"},
      {"TIMESTAMP", "20240229", "2024-02-29 00:00:00.0000000"},
      {"SECONDDATE", "2024-02-29 13:45:30", "2024-02-29 13:45:30"},
      {"SECONDDATE", "20240229134530   ", "2024-02-29 13:45:30"},
  };
  for (const auto& c : cases) {
    // Every form goes through all four encodings, each with a table of its own.
    for (int n : {1, 2, 3, 4}) {
      SCOPED_TRACE(std::string(c.declared) + " '" + c.text + "' in encoding " + std::to_string(n));
      EXPECT_EQ(c.stored, insertText(c.declared, n, c.text));
    }
  }
  // A well-formed text with an impossible value is refused just like one that is no date at all.
  EXPECT_EQ(0u, insertText("DATE", 1, "2024-02-30").find("error"));
  EXPECT_EQ(0u, insertText("TIME", 2, "25:00:00").find("error"));
  EXPECT_EQ(0u, insertText("TIMESTAMP", 3, "yesterday").find("error"));
}

// UTF-8 that spells a digit in more bytes than it needs (C0 B5 for "5"),
// or holds a surrogate, is no text: refused, not read as the date it seems.
TEST_P(DateTimeParametersOnServer, TextThatIsNoUtf8IsRefused) {
  // The whole message is compared, not just the prefix: a text refused as an invalid date would
  // also start with "error", but would not show that the conversion noticed the bad bytes.
  const std::string refused = "error -10408 Character conversion failed";
  std::string overlong = "2024-01-1\xC0\xB5";
  EXPECT_EQ(refused, insert("DATE", TROBIX_HOSTTYPE_UTF8, &overlong[0], static_cast<TROBIX_Length>(overlong.size())));
  // ED A0 80 spells U+D800. It follows a complete date, so reading the first ten characters and
  // ignoring the rest would wrongly accept it.
  std::string surrogate = "2024-01-15\xED\xA0\x80";
  EXPECT_EQ(refused,
            insert("DATE", TROBIX_HOSTTYPE_UTF8, &surrogate[0], static_cast<TROBIX_Length>(surrogate.size())));
  std::string stamp = "2024-01-15 10:00:0\xC0\xB5";
  EXPECT_EQ(refused, insert("TIMESTAMP", TROBIX_HOSTTYPE_UTF8, &stamp[0], static_cast<TROBIX_Length>(stamp.size())));
  // The digits-only form is checked as well, with its last digit overlong.
  std::string digits = "2024011\xC0\xB5";
  EXPECT_EQ(refused, insert("DATE", TROBIX_HOSTTYPE_UTF8, &digits[0], static_cast<TROBIX_Length>(digits.size())));
}

// A UTF-16 surrogate half without its partner, or a UCS-4 surrogate, is no
// character either: refused as malformed UTF-8 is, whatever a parse would say.
TEST_P(DateTimeParametersOnServer, UnitsThatAreNoCharacterAreRefused) {
  const std::string refused = "error -10408 Character conversion failed";
  struct Case {
    const char* declared;
    TROBIX_HostType hosttype;
    Bytes text;
  };
  // The tail is appended as raw bytes after the encoded text, because encode takes characters and
  // these units are none. Here the low byte of each unit comes first.
  const auto ucs2le = [](const char* ascii, std::initializer_list<unsigned char> tail) {
    Bytes b = testsupport::encode(3, std::u32string(ascii, ascii + std::strlen(ascii)));
    b.insert(b.end(), tail);
    return b;
  };
  // As above with the high byte first, so the tails are written the other way round.
  const auto ucs2be = [](const char* ascii, std::initializer_list<unsigned char> tail) {
    Bytes b = testsupport::encode(2, std::u32string(ascii, ascii + std::strlen(ascii)));
    b.insert(b.end(), tail);
    return b;
  };
  // 0xDC00 is a low half with nothing before it, and 0xD800 followed by a blank (0x0020) is a high
  // half whose partner is missing. The blank matters: trailing blanks are accepted after a date,
  // so the half alone must cause the refusal. In UCS-4 a single unit in the surrogate range is
  // enough.
  const Case cases[] = {
      {"DATE", TROBIX_HOSTTYPE_UCS2_SWAPPED, ucs2le("2024-01-15", {0x00, 0xDC})},
      {"DATE", TROBIX_HOSTTYPE_UCS2_SWAPPED, ucs2le("2024-01-15", {0x00, 0xD8, 0x20, 0x00})},
      {"TIME", TROBIX_HOSTTYPE_UCS2, ucs2be("10:00:00", {0xDC, 0x00})},
      {"TIMESTAMP", TROBIX_HOSTTYPE_UCS2, ucs2be("2024-01-15 10:00:00", {0xD8, 0x00, 0x00, 0x20})},
      {"DATE", TROBIX_HOSTTYPE_UCS4_LE, Bytes{'2', 0, 0, 0, 0x00, 0xDC, 0x00, 0x00}},
      {"DATE", TROBIX_HOSTTYPE_UCS4_BE, Bytes{0, 0, 0, '2', 0x00, 0x00, 0xD8, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.declared) + " as host type " + std::to_string(c.hosttype));
    // A copy, because the case is const and insert() takes a pointer to data that is not.
    Bytes text = c.text;
    EXPECT_EQ(refused, insert(c.declared, c.hosttype, text.data(), static_cast<TROBIX_Length>(text.size())));
  }
}

// The levels around both changes of the wire types, 0 to 1 for timestamps and below 3 to 3 for
// DATE and TIME, and a higher one. The generated name makes a failing level visible in the test's
// name.
INSTANTIATE_TEST_SUITE_P(Levels, DateTimeParametersOnServer, ::testing::Values(0, 1, 3, 7),
                         [](const ::testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

}  // namespace
}  // namespace TROBIX
