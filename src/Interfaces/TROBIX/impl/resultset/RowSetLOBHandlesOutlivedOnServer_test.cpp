// LOB handles of a result set kept by the application past their row set:
// the statement executed again or released, the handle answers NOT_OK with
// the invalid-LOB error on the connection (the row set that would hold it is
// gone or out of reach), or on the result set that took its place, and never
// reads freed memory. A later row set takes the freed row
// set's item over, and its own handles read.

#include <gtest/gtest.h>

#include <string>

#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

class RowSetLOBHandlesOutlived : public testsupport::ExportedConnectionOnServer {
 protected:
  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    run("CREATE TABLE L (ID INT, B BLOB)");
    run("INSERT INTO L VALUES (1, X'0A0B0C')");
  }
  // The BLOB handle of the first row of a select on `on`.
  static void handleOf(TROBIX_Statement* on, TROBIX_LOB& blob) {
    ASSERT_EQ(TROBIX_OK, on->execute("SELECT ID, B FROM L")) << errorOf(on);
    TROBIX_ResultSet* rows = on->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false))
        << errorOf(rows);
  }
  // Every call of `blob` is refused with the invalid-LOB error on the connection.
  void expectRefused(TROBIX_LOB& blob) {
    char buffer[8];
    TROBIX_Length indicator = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
      connection->clearError();
      EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, false));
      EXPECT_EQ(-10318, connection->error().getErrorCode()) << errorOf(connection);
    }
    connection->clearError();
    EXPECT_EQ(-1, blob.getLength());
    EXPECT_EQ(-10318, connection->error().getErrorCode()) << errorOf(connection);
  }
};

TEST_F(RowSetLOBHandlesOutlived, AHandleOfAStatementExecutedAgainIsRefused) {
  TROBIX_LOB blob;
  handleOf(statement, blob);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO L VALUES (2, X'0D')")) << errorOf(statement);
  expectRefused(blob);
}

// A query executed again may reuse the old result set: the refusal is on it.
TEST_F(RowSetLOBHandlesOutlived, AHandleOfAStatementQueriedAgainIsRefusedOnTheNewResultSet) {
  TROBIX_LOB blob;
  handleOf(statement, blob);
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT ID FROM L")) << errorOf(statement);
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  char buffer[8];
  TROBIX_Length indicator = 0;
  connection->clearError();
  EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, false));
  const int onRows = rows->error().getErrorCode();
  const int onConnection = connection->error().getErrorCode();
  EXPECT_TRUE(onRows == -10318 || onConnection == -10318) << errorOf(rows) << " / " << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
}

TEST_F(RowSetLOBHandlesOutlived, AHandleOfAReleasedStatementIsRefused) {
  TROBIX_LOB blob;
  handleOf(statement, blob);
  connection->releaseStatement(statement);
  statement = nullptr;
  expectRefused(blob);
}

// A row set of another statement takes the freed row set's item over, and
// its own handle reads its value.
TEST_F(RowSetLOBHandlesOutlived, ARowSetTakingTheFreedItemOverReadsItsOwnHandle) {
  TROBIX_LOB stale;
  handleOf(statement, stale);
  connection->releaseStatement(statement);
  expectRefused(stale);
  statement = connection->createStatement();
  ASSERT_NE(nullptr, statement);
  TROBIX_LOB fresh;
  handleOf(statement, fresh);
  char buffer[8];
  TROBIX_Length indicator = 0;
  ASSERT_EQ(TROBIX_OK, fresh.getData(buffer, &indicator, sizeof buffer, false))
      << errorOf(statement->getResultSet());
  EXPECT_EQ(3, indicator);
  EXPECT_EQ(std::string("\x0A\x0B\x0C"), std::string(buffer, 3));
  EXPECT_EQ(3, fresh.getLength());
}

}  // namespace
}  // namespace TROBIX
