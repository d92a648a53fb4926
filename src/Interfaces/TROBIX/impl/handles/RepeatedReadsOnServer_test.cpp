// Character and binary columns read piece by piece through the exported
// handles against the loopback server: repeated reads of one column with a
// small buffer, joined as an application joins them, by the fall of the
// length indicator from one piece to the next.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

std::string hexLiteral(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}

// a b U+0000 U+20AC U+0000 U+1F600 z, in CESU-8 as the server keeps it.
const std::string kText("ab\0\xE2\x82\xAC\0\xED\xA0\xBD\xED\xB8\x80z", 15);
// The same in UTF-8.
const std::string kTextUtf8("ab\0\xE2\x82\xAC\0\xF0\x9F\x98\x80z", 13);
const std::string kBytes("\x00\xAB\xFF\x01\x20\x7F", 6);

class RepeatedReadsOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    run("CREATE TABLE P (N NVARCHAR(40), B VARBINARY(16))");
    run("INSERT INTO P VALUES (" + hexLiteral(kText) + ", " + hexLiteral(kBytes) + ")");
  }

  // Reads every column of the one row `select` gives as text piece by piece
  // in every character host type the translators and converters share, with
  // buffers of 1, 2, 3 and 7 bytes: every piece goes on where the last one
  // stopped, the pieces join to `texts` (one ASCII text per column) and the
  // read after the last piece has no data. Counts the reads that ended.
  void expectRepeatedTextReads(const char* select, const std::vector<std::string>& texts, int& reads) {
    const struct Kind {
      TROBIX_HostType type;
      int unit;  // bytes a character takes
      bool bigEndian;
    } kinds[] = {
        {TROBIX_HOSTTYPE_ASCII, 1, false},   {TROBIX_HOSTTYPE_UTF8, 1, false},
        {TROBIX_HOSTTYPE_UCS2_BE, 2, true},  {TROBIX_HOSTTYPE_UCS2_LE, 2, false},
        {TROBIX_HOSTTYPE_UCS4_BE, 4, true},  {TROBIX_HOSTTYPE_UCS4_LE, 4, false},
    };
    ASSERT_EQ(TROBIX_OK, statement->execute(select)) << errorOf(statement);
    TROBIX_ResultSet* rows = statement->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    for (std::size_t column = 1; column <= texts.size(); ++column) {
      for (const Kind& kind : kinds) {
        std::string whole;  // the text in the host type
        for (char c : texts[column - 1]) {
          for (int b = 0; b < kind.unit; ++b) {
            const int shift = 8 * (kind.bigEndian ? kind.unit - 1 - b : b);
            whole += static_cast<char>(static_cast<unsigned char>(c) >> shift);
          }
        }
        for (TROBIX_Length size : {1, 2, 3, 7}) {
          for (bool terminate : {false, true}) {
            // A buffer without room for one character cannot make progress.
            if (size / kind.unit - (terminate ? 1 : 0) < 1) continue;
            SCOPED_TRACE("column " + std::to_string(column) + " as " + std::to_string(kind.type) + " by " +
                         std::to_string(size) + (terminate ? ", terminated" : ""));
            const int index = static_cast<int>(column);
            std::string joined;
            std::string previous;  // the last cut piece, until the next indicator tells its length
            TROBIX_Length previousIndicator = -1;
            bool ended = false;
            for (int calls = 0; calls < 100 && !ended; ++calls) {
              std::vector<char> buffer(static_cast<std::size_t>(size), '\x77');
              TROBIX_Length indicator = -7;
              // The first read starts from the beginning again.
              const TROBIX_Retcode rc =
                  calls == 0 ? rows->getObject(index, kind.type, buffer.data(), &indicator, size, 1, terminate)
                             : rows->getObject(index, kind.type, buffer.data(), &indicator, size, terminate);
              ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc << " " << errorOf(rows);
              if (previousIndicator != -1) {
                ASSERT_LT(indicator, previousIndicator) << "no progress";
                joined += previous.substr(0, static_cast<std::size_t>(previousIndicator - indicator));
              }
              // The indicator is what remains from this piece on.
              ASSERT_EQ(static_cast<TROBIX_Length>(whole.size() - joined.size()), indicator);
              const std::string piece(buffer.begin(), buffer.end());
              if (rc == TROBIX_OK) {
                joined += piece.substr(0, static_cast<std::size_t>(indicator));
                ended = true;
              } else {
                previous = piece;
                previousIndicator = indicator;
              }
            }
            ASSERT_TRUE(ended) << "the read did not end";
            EXPECT_EQ(whole, joined);
            // After the last piece the column has no more data.
            char buffer[8];
            TROBIX_Length indicator = -7;
            EXPECT_EQ(TROBIX_NO_DATA_FOUND,
                      rows->getObject(index, kind.type, buffer, &indicator, sizeof buffer, terminate))
                << errorOf(rows);
            ++reads;
          }
        }
      }
    }
  }
};

TEST_F(RepeatedReadsOnServer, RepeatedReadsOfOneColumnJoinToTheWholeValue) {
  struct Case {
    int column;
    TROBIX_HostType type;
    TROBIX_Length size;
    bool terminate;
    std::string whole;  // the value in the host type
  };
  const Case cases[] = {
      {1, TROBIX_HOSTTYPE_UTF8, 5, true, kTextUtf8},
      {1, TROBIX_HOSTTYPE_UTF8, 4, false, kTextUtf8},
      {1, TROBIX_HOSTTYPE_CESU8, 5, true, kText},
      {2, TROBIX_HOSTTYPE_ASCII, 4, true, "00ABFF01207F"},
      {2, TROBIX_HOSTTYPE_ASCII, 5, false, "00ABFF01207F"},
      {1, TROBIX_HOSTTYPE_BINARY, 3, false, kText},
      {1, TROBIX_HOSTTYPE_BINARY, 1, false, kText},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column) + " as " + std::to_string(c.type) + " by " +
                 std::to_string(c.size) + (c.terminate ? ", terminated" : ""));
    ASSERT_EQ(TROBIX_OK, statement->execute("SELECT N, B FROM P")) << errorOf(statement);
    TROBIX_ResultSet* rows = statement->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    std::string joined;
    std::string previous;  // the last cut piece, until the next indicator tells its length
    TROBIX_Length previousIndicator = -1;
    bool ended = false;
    for (int calls = 0; calls < 100 && !ended; ++calls) {
      std::vector<char> buffer(static_cast<std::size_t>(c.size), '\x77');
      TROBIX_Length indicator = -7;
      const TROBIX_Retcode rc = rows->getObject(c.column, c.type, buffer.data(), &indicator, c.size, c.terminate);
      ASSERT_TRUE(rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) << rc << " " << errorOf(rows);
      if (previousIndicator != -1) {
        ASSERT_LT(indicator, previousIndicator) << "no progress";
        joined += previous.substr(0, static_cast<std::size_t>(previousIndicator - indicator));
      }
      // The indicator is what remains from this piece on.
      ASSERT_EQ(static_cast<TROBIX_Length>(c.whole.size() - joined.size()), indicator);
      const std::string piece(buffer.begin(), buffer.end());
      if (rc == TROBIX_OK) {
        joined += piece.substr(0, static_cast<std::size_t>(indicator));
        ended = true;
      } else {
        previous = piece;
        previousIndicator = indicator;
      }
    }
    ASSERT_TRUE(ended) << "the read did not end";
    EXPECT_EQ(c.whole, joined);
    // After the last piece the column has no more data.
    char buffer[8];
    TROBIX_Length indicator = -7;
    EXPECT_EQ(TROBIX_NO_DATA_FOUND,
              rows->getObject(c.column, c.type, buffer, &indicator, sizeof buffer, c.terminate));
    ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
  }
}

// Numbers and truth values read as text piece by piece, through the
// converters (SMALLINT, INTEGER, DECIMAL, DOUBLE) and through the column
// translators (TINYINT, BIGINT, REAL, BOOLEAN): every piece goes on where
// the last one stopped, the pieces join to the whole text, and the read
// after the last piece has no data. A read that ignored its position gave the
// first piece again on every call, so a loop reading while
// TROBIX_DATA_TRUNC came back never ended.
TEST_F(RepeatedReadsOnServer, NumbersReadAsTextInPiecesJoinToTheWholeText) {
  run("CREATE TABLE R (T TINYINT, S SMALLINT, I INTEGER, G BIGINT, D DECIMAL(10,3), R REAL, F DOUBLE, B BOOLEAN)");
  run("INSERT INTO R VALUES (200, -2345, -1234567, -1099511627776, 12.345, 2.5, -0.125, TRUE)");
  // Below data format version 7 a BOOLEAN comes as the TINYINT 1.
  int reads = 0;
  expectRepeatedTextReads("SELECT T, S, I, G, D, R, F, B FROM R",
                          {"200", "-2345", "-1234567", "-1099511627776", "12.345", "2.5", "-0.125", "1"}, reads);
  // Per column: ASCII and UTF-8 7 reads (not 1 byte with terminator), each
  // UCS-2 4, each UCS-4 1.
  EXPECT_EQ(8 * (2 * 7 + 2 * 4 + 2 * 1), reads);
}

// Dates and times read as text piece by piece go through their translators
// as numbers do and end the same way: a read that ignored its position gave
// the first piece again on every call.
TEST_F(RepeatedReadsOnServer, DatesAndTimesReadAsTextInPiecesJoinToTheWholeText) {
  run("CREATE TABLE W (D DATE, T TIME, S TIMESTAMP, SD SECONDDATE)");
  run("INSERT INTO W VALUES ('2024-02-29', '13:45:06', '2024-02-29 13:45:06.5', '1970-01-01 00:00:01')");
  int reads = 0;
  expectRepeatedTextReads("SELECT D, T, S, SD FROM W",
                          {"2024-02-29", "13:45:06", "2024-02-29 13:45:06.500000000", "1970-01-01 00:00:01"}, reads);
  EXPECT_EQ(4 * (2 * 7 + 2 * 4 + 2 * 1), reads);
}

// A read that delivers the rest of a character or binary value moves past
// its end, so that the next read finds no data; a number read as text is a
// whole value and moves by what it delivered only.
TEST_F(RepeatedReadsOnServer, OnlyCharacterAndBinaryValuesMovePastTheirEnd) {
  run("CREATE TABLE Q (I INTEGER, D DOUBLE, T NVARCHAR(10), V VARBINARY(4))");
  run("INSERT INTO Q VALUES (-12345, 2.5, 'abc', X'0102')");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT I, D, T, V FROM Q")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  ResultSet* resultset = HandleAccess::resultSet(rows);
  ASSERT_NE(nullptr, resultset);
  struct Case {
    std::int32_t column;
    TROBIX_HostType type;
    TROBIX_Length indicator;
    TROBIX_Length position;  // the read position after the read
  };
  const Case cases[] = {
      {1, TROBIX_HOSTTYPE_ASCII, 6, 7},
      {2, TROBIX_HOSTTYPE_ASCII, 3, 4},
      {3, TROBIX_HOSTTYPE_ASCII, 3, 5},
      {4, TROBIX_HOSTTYPE_BINARY, 2, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("column " + std::to_string(c.column));
    char buffer[32];
    TROBIX_Length indicator = -7;
    TROBIX_Length position = 1;
    EXPECT_EQ(TROBIX_OK, resultset->readAndConvertValue(c.column, position, c.type, buffer, sizeof buffer,
                                                        &indicator, true, *resultset, resultset->error()))
        << errorOf(rows);
    EXPECT_EQ(c.indicator, indicator);
    EXPECT_EQ(c.position, position);
  }
}

// Text into a UCS-4 or CESU-8 buffer without room even for the terminator
// asked for is a length query, as a buffer of the terminator alone is: a
// truncation with nothing written and the length in the indicator (8 code
// points with the last U+0000: 32 bytes of UCS-4; 15 bytes of CESU-8),
// refused with -10401 when asked again right after, so that a read loop
// ends. Each case reads another host type than the one before it, so that
// it is no length query asked again.
TEST_F(RepeatedReadsOnServer, TextWithoutRoomForItsTerminatorAsksForTheLength) {
  struct Case {
    TROBIX_HostType type;
    TROBIX_Length size;
    TROBIX_Length length;
  } cases[] = {
      {TROBIX_HOSTTYPE_UCS4_LE, 0, 32}, {TROBIX_HOSTTYPE_UCS4_BE, 1, 32}, {TROBIX_HOSTTYPE_UCS4_LE, 3, 32},
      {TROBIX_HOSTTYPE_UCS4_BE, 2, 32}, {TROBIX_HOSTTYPE_CESU8, 0, 15},
  };
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT N FROM P")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " into " + std::to_string(c.size) + " bytes");
    std::vector<char> buffer(8, '\x77');
    TROBIX_Length indicator = -7;
    EXPECT_EQ(TROBIX_DATA_TRUNC, rows->getObject(1, c.type, buffer.data(), &indicator, c.size, true))
        << errorOf(rows);
    EXPECT_EQ(c.length, indicator);
    EXPECT_EQ(std::string(8, '\x77'), std::string(buffer.begin(), buffer.end()));
    EXPECT_EQ(TROBIX_NOT_OK, rows->getObject(1, c.type, buffer.data(), &indicator, c.size, true));
    EXPECT_EQ(-10401, rows->error().getErrorCode()) << errorOf(rows);
    EXPECT_EQ(std::string(8, '\x77'), std::string(buffer.begin(), buffer.end()));
  }
}

}  // namespace
}  // namespace TROBIX
