// Character and binary columns read piece by piece through the exported
// handles against the loopback server: repeated reads of one column with a
// small buffer, joined as an application joins them, by the fall of the
// length indicator from one piece to the next.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"

namespace TROBIX {
namespace {

std::string errorOf(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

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

class ReadsInPiecesOnServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
        << errorOf(connection);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    run("CREATE TABLE P (N NVARCHAR(40), B VARBINARY(16))");
    run("INSERT INTO P VALUES (" + hexLiteral(kText) + ", " + hexLiteral(kBytes) + ")");
  }
  void TearDown() override {
    environment.releaseConnection(connection);
    server.stop();
  }
  void run(const std::string& sql) {
    ASSERT_EQ(TROBIX_OK, statement->execute(sql.c_str())) << sql << ": " << errorOf(statement);
  }

  TestServer::Server server;
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
};

TEST_F(ReadsInPiecesOnServer, RepeatedReadsOfOneColumnJoinToTheWholeValue) {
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

// A read that delivers the rest of a character or binary value moves past
// its end, so that the next read finds no data; a number read as text is a
// whole value and moves by what it delivered only.
TEST_F(ReadsInPiecesOnServer, OnlyCharacterAndBinaryValuesMovePastTheirEnd) {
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

// Text into a UCS-4 or CESU-8 buffer without room for the terminator asked
// for: a failed conversion (client error 18), not a truncation.
TEST_F(ReadsInPiecesOnServer, TextWithoutRoomForItsTerminatorFailsInEncodingConversions) {
  const struct Case {
    TROBIX_HostType type;
    TROBIX_Length size;
    const char* target;
  } cases[] = {
      {TROBIX_HOSTTYPE_UCS4_LE, 0, "UCS4 LE"}, {TROBIX_HOSTTYPE_UCS4_LE, 3, "UCS4 LE"},
      {TROBIX_HOSTTYPE_UCS4_BE, 1, "UCS4 BE"}, {TROBIX_HOSTTYPE_CESU8, 0, "CESU8"},
  };
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT N FROM P")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.type) + " into " + std::to_string(c.size) + " bytes");
    std::vector<char> buffer(8, '\x77');
    TROBIX_Length indicator = -7;
    EXPECT_EQ(TROBIX_NOT_OK, rows->getObject(1, c.type, buffer.data(), &indicator, c.size, true));
    EXPECT_EQ(-10427, rows->error().getErrorCode()) << errorOf(rows);
    EXPECT_EQ(std::string(8, '\x77'), std::string(buffer.begin(), buffer.end()));
  }
}

}  // namespace
}  // namespace TROBIX
