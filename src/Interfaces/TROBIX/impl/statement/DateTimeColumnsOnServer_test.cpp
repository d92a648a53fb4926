// DATE, TIME, TIMESTAMP and SECONDDATE columns read from the loopback test
// server at the data format levels that change their wire types: legacy
// fields at level 0 (and DATE and TIME up to level 2), the integer types
// above. Every column is read through bound columns and single reads into
// integers, the three structures and text in the six host encodings.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/EncodedText.hpp"

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

// hosttype is what the read asks the driver for, and n picks the encoding that testsupport::encode
// builds the expected bytes in. The two must describe the same byte layout, or correct reads would
// compare unequal.
struct Encoding {
  TROBIX_HostType hosttype;
  int n;  // as testsupport::encode numbers them
};
// UTF-8 shares number 1 with ASCII because date and time texts hold only digits, blanks and
// punctuation, whose bytes are the same in both.
const Encoding kEncodings[] = {{TROBIX_HOSTTYPE_ASCII, 1},       {TROBIX_HOSTTYPE_UTF8, 1},
                               {TROBIX_HOSTTYPE_UCS2, 2},        {TROBIX_HOSTTYPE_UCS2_SWAPPED, 3},
                               {TROBIX_HOSTTYPE_UCS4_BE, 8},     {TROBIX_HOSTTYPE_UCS4_LE, 9}};

// Widens char by char, which is right only for ASCII input, where each char is one code point.
std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }

// Each test gets its own server and table at the data format level given as parameter. The tests
// compare what the driver reads with the table expected() builds for that level, so a new level
// needs its thresholds checked there.
class DateTimeColumnsOnServer : public ::testing::TestWithParam<int> {
 protected:
  // The order matters: the server must listen before the client connects, and the statement needs
  // the connection. A fatal failure on the way leaves statement null, which TearDown relies on,
  // since it runs even then.
  void SetUp() override {
    TestServer::Server::Options options;
    options.dataFormatLevel = GetParam();
    server.reset(new TestServer::Server(options));
    ASSERT_TRUE(server->start());
    ASSERT_EQ(TROBIX_OK, client.connect(*server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
    statement = createStatement(*client.connection);
    ASSERT_NE(nullptr, statement);
    run("CREATE TABLE DT (K INT, D DATE, T TIME, S TIMESTAMP, SD SECONDDATE)");
    // Row 1 holds early values: the last Julian day before the calendar switch, midnight, the
    // smallest timestamp and the Unix epoch. Row 2 holds a leap day, the end of day written as
    // 24:00:00 and the largest values. Row 3 is NULL throughout.
    run("INSERT INTO DT VALUES (1, '1582-10-04', '00:00:00', '0001-01-01 00:00:00', '1970-01-01 00:00:00')");
    run("INSERT INTO DT VALUES (2, '2024-02-29', '24:00:00', '9999-12-31 23:59:59.9999999', "
        "'9999-12-31 23:59:59')");
    run("INSERT INTO DT VALUES (3, NULL, NULL, NULL, NULL)");
  }
  void TearDown() override {
    if (statement != nullptr) releaseStatement(*client.connection, statement);
    server->stop();
  }
  // A failed assertion returns from run() alone, not from its caller. The failure stays recorded,
  // and in SetUp it keeps the test body from running.
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str(), static_cast<TROBIX_Length>(sql.size()),
                                            TROBIX_StringEncodingType::UTF8, true))
        << sql << ": " << client.errorText(statement->error());
  }
  // ORDER BY K makes the row position match the index into Expected's arrays. The result is null
  // when the statement has no result set of this type, so callers check it before use.
  ResultSet* query() {
    run("SELECT D, T, S, SD FROM DT ORDER BY K");
    return dynamic_cast<ResultSet*>(statement->getResultSet());
  }

  // Members are destroyed in reverse order, so the client connection goes before the server object
  // it talks to.
  std::unique_ptr<TestServer::Server> server;
  testsupport::ConnectionOnServer client;
  Statement* statement = nullptr;
};

struct Expected {
  const char* text[2];          // rows 1 and 2 as ASCII text
  // The integer types count from 1 for their smallest value, so 0 is no valid value and is free to
  // mark a column without an integer form.
  std::int64_t integer[2];      // as INT8; 0: the level's legacy field has no integer
  SQL_TIMESTAMP_STRUCT ts[2];   // the fields the column has (others 0)
  bool date, time;              // which fields of `ts` to compare
};

// By column D, T, S, SD at this level.
std::vector<Expected> expected(int level) {
  // DATE and TIME change to integers at level 3, TIMESTAMP and SECONDDATE already at level 1. At
  // level 1 the two kinds are therefore mixed.
  const bool legacyDate = level < 3, legacyTimestamp = level < 1;
  // DATE counts days from 0001-01-01 as 1, Julian up to 1582-10-04: 1581 * 365 + 395 leap days +
  // day 277 of the year = 577737. TIME is seconds plus one, so 24:00:00 gives 86401. SECONDDATE is
  // seconds plus one: 719164 days * 86400 + 1 = 62135769601 for 1970. TIMESTAMP counts 100 ns
  // steps plus one. The legacy timestamp field keeps milliseconds, hence .999 in place of
  // .9999999, and there SECONDDATE's text carries nine fraction digits like a TIMESTAMP's.
  return {
      {{"1582-10-04", "2024-02-29"},
       {legacyDate ? 0 : 577737, legacyDate ? 0 : 738947},
       {{1582, 10, 4, 0, 0, 0, 0}, {2024, 2, 29, 0, 0, 0, 0}},
       true,
       false},
      {{"00:00:00", "24:00:00"},
       {legacyDate ? 0 : 1, legacyDate ? 0 : 86401},
       {{0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 24, 0, 0, 0}},
       false,
       true},
      {{"0001-01-01 00:00:00.000000000",
        legacyTimestamp ? "9999-12-31 23:59:59.999000000" : "9999-12-31 23:59:59.999999900"},
       {legacyTimestamp ? 0 : 1, legacyTimestamp ? 0 : 3155380704000000000LL},
       {{1, 1, 1, 0, 0, 0, 0}, {9999, 12, 31, 23, 59, 59, legacyTimestamp ? 999000000u : 999999900u}},
       true,
       true},
      {{legacyTimestamp ? "1970-01-01 00:00:00.000000000" : "1970-01-01 00:00:00",
        legacyTimestamp ? "9999-12-31 23:59:59.000000000" : "9999-12-31 23:59:59"},
       {legacyTimestamp ? 0 : 62135769601LL, legacyTimestamp ? 0 : 315538070400LL},
       {{1970, 1, 1, 0, 0, 0, 0}, {9999, 12, 31, 23, 59, 59, 0}},
       true,
       true},
  };
}

// Reads the same column of the current row again and again with different host types, so it also
// shows that one getObject does not spoil the next.
TEST_P(DateTimeColumnsOnServer, SingleReadsIntoEveryHostType) {
  const std::vector<Expected> columns = expected(GetParam());
  ResultSet* rs = query();
  ASSERT_NE(nullptr, rs);
  for (int row = 0; row < 3; ++row) {
    ASSERT_EQ(TROBIX_OK, rs->next()) << client.errorText(rs->error());
    for (int c = 0; c < 4; ++c) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " + std::to_string(c + 1));
      const Expected& e = columns[static_cast<std::size_t>(c)];
      SQL_TIMESTAMP_STRUCT ts{};
      TROBIX_Length ind = 0;
      const TROBIX_Retcode tsrc = rs->getObject(c + 1, &ts, sizeof ts, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &ind, false);
      // A NULL still returns TROBIX_OK, and only the indicator of -1 tells. The other host types
      // are not tried for this row.
      if (row == 2) {
        EXPECT_EQ(TROBIX_OK, tsrc);
        EXPECT_EQ(-1, ind);
        continue;
      }
      ASSERT_EQ(TROBIX_OK, tsrc) << client.errorText(rs->error());
      const SQL_TIMESTAMP_STRUCT& want = e.ts[row];
      // A DATE column has no time and a TIME column no date; the fields the column lacks are left
      // unchecked.
      if (e.date) {
        EXPECT_EQ(want.year, ts.year);
        EXPECT_EQ(want.month, ts.month);
        EXPECT_EQ(want.day, ts.day);
      }
      if (e.time) {
        EXPECT_EQ(want.hour, ts.hour);
        EXPECT_EQ(want.minute, ts.minute);
        EXPECT_EQ(want.second, ts.second);
        EXPECT_EQ(want.fraction, ts.fraction);
      }
      if (e.date) {
        SQL_DATE_STRUCT date{};
        ASSERT_EQ(TROBIX_OK, rs->getObject(c + 1, &date, sizeof date, TROBIX_HOSTTYPE_ODBCDATE, &ind, false))
            << client.errorText(rs->error());
        EXPECT_EQ(want.year, date.year);
        EXPECT_EQ(want.day, date.day);
        // Three 2-byte fields: the indicator gives the size of the structure written.
        EXPECT_EQ(6, ind);
      }
      if (e.time) {
        SQL_TIME_STRUCT time{};
        ASSERT_EQ(TROBIX_OK, rs->getObject(c + 1, &time, sizeof time, TROBIX_HOSTTYPE_ODBCTIME, &ind, false))
            << client.errorText(rs->error());
        EXPECT_EQ(want.hour, time.hour);
        EXPECT_EQ(want.second, time.second);
        EXPECT_EQ(6, ind);
      }
      // Each text is a read of its own from the first character: the read
      // before it delivered the whole text, which leaves no more of it.
      for (const Encoding& enc : kEncodings) {
        SCOPED_TRACE("host type " + std::to_string(enc.hosttype));
        // Large enough for the longest text in the widest encoding: 29 characters of 4 bytes are
        // 116 bytes, with room for a terminator.
        char buffer[160];
        TROBIX_Length start = 1;
        ASSERT_EQ(TROBIX_OK, rs->getObject(c + 1, buffer, sizeof buffer, enc.hosttype, &ind, true, &start))
            << client.errorText(rs->error());
        const Bytes text = testsupport::encode(enc.n, wide(e.text[row]));
        // The indicator counts bytes, not characters, and leaves out a terminator. It is asserted
        // first because the next line uses it as the length to compare.
        ASSERT_EQ(static_cast<TROBIX_Length>(text.size()), ind);
        EXPECT_EQ(text, Bytes(buffer, buffer + ind));
      }
      // -7 is none of the expected integers, so finding it unchanged after a refused read proves
      // that nothing was written.
      std::int64_t integer = -7;
      const TROBIX_Retcode irc = rs->getObject(c + 1, &integer, sizeof integer, TROBIX_HOSTTYPE_INT8, &ind, false);
      if (e.integer[row] == 0) {
        EXPECT_NE(TROBIX_OK, irc);
        EXPECT_EQ(-7, integer);
      } else {
        EXPECT_EQ(TROBIX_OK, irc) << client.errorText(rs->error());
        EXPECT_EQ(e.integer[row], integer);
      }
    }
  }
}

// One row set of the three rows into bound columns: a timestamp structure
// for every column and UCS-2 text for each.
TEST_P(DateTimeColumnsOnServer, BoundColumns) {
  const std::vector<Expected> columns = expected(GetParam());
  ResultSet* rs = query();
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(3));
  // Indexed by column, then row: each column's values lie next to each other, and the fetch writes
  // row r of column c to ts[c][r].
  SQL_TIMESTAMP_STRUCT ts[4][3] = {};
  TROBIX_Length tsind[4][3] = {};
  char text[4][3][80] = {};
  TROBIX_Length textind[4][3] = {};
  for (std::uint32_t c = 0; c < 4; ++c) {
    // Column numbers start at 1. The size passed is that of one element, which is also the
    // distance from one row's value to the next.
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(c + 1, TROBIX_HOSTTYPE_ODBCTIMESTAMP, ts[c], tsind[c], sizeof ts[c][0],
                                        false));
  }
  // next() puts the cursor on row 1, and fetch() then fills the bound buffers with the row set
  // starting there.
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->fetch()) << client.errorText(rs->error());
  for (int c = 0; c < 4; ++c) {
    const Expected& e = columns[static_cast<std::size_t>(c)];
    for (int row = 0; row < 2; ++row) {
      SCOPED_TRACE("row " + std::to_string(row + 1) + ", column " + std::to_string(c + 1));
      // Six 2-byte fields and a 4-byte fraction make 16 bytes.
      EXPECT_EQ(16, tsind[c][row]);
      if (e.date) {
        EXPECT_EQ(e.ts[row].year, ts[c][row].year);
      }
      if (e.time) {
        EXPECT_EQ(e.ts[row].hour, ts[c][row].hour);
        EXPECT_EQ(e.ts[row].fraction, ts[c][row].fraction);
      }
    }
    EXPECT_EQ(-1, tsind[c][2]);
  }
  // Drops the bindings to ts before the same columns are bound to text.
  ASSERT_EQ(TROBIX_OK, rs->clearColumns());
  for (std::uint32_t c = 0; c < 4; ++c) {
    // 80 bytes a row hold the longest text, 29 characters of 2 bytes each.
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(c + 1, TROBIX_HOSTTYPE_UCS2_SWAPPED, text[c], textind[c], 80, true));
  }
  // No next() in between: the cursor has not moved, so this fetch delivers the same three rows
  // again, now as text.
  ASSERT_EQ(TROBIX_OK, rs->fetch()) << client.errorText(rs->error());
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 2; ++row) {
      // Encoding 3 is the one kEncodings pairs with the swapped UCS-2 host type bound above.
      const Bytes want = testsupport::encode(3, wide(columns[static_cast<std::size_t>(c)].text[row]));
      ASSERT_EQ(static_cast<TROBIX_Length>(want.size()), textind[c][row]) << c << "/" << row;
      EXPECT_EQ(want, Bytes(text[c][row], text[c][row] + want.size()));
    }
    EXPECT_EQ(-1, textind[c][2]);
  }
}

// One level for each combination of wire types: 0 all legacy, 1 legacy DATE and TIME with integer
// timestamps, 3 all integers. Level 7 checks that a higher level keeps the integers.
INSTANTIATE_TEST_SUITE_P(Levels, DateTimeColumnsOnServer, ::testing::Values(0, 1, 3, 7),
                         [](const ::testing::TestParamInfo<int>& info) { return "Level" + std::to_string(info.param); });

}  // namespace
}  // namespace TROBIX
