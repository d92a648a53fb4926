// A commit or rollback whose reply carries a warning: the transaction ends
// and the caller learns of the warning, through the exported handles.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"

namespace TROBIX {
namespace {

class EndWarningTest : public TestServer::TestServerFixture {
 protected:
  void SetUp() override {
    TestServerFixture::SetUp();
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << connection->error().getErrorText();
    session = server.sessionCount() - 1;
    connection->setAutoCommit(false);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
  }
  void TearDown() override {
    if (statement != nullptr) connection->releaseStatement(statement);
    if (connection != nullptr) environment.releaseConnection(connection);
    TestServerFixture::TearDown();
  }

  void setWarning(bool on) {
    TestServer::Hooks hooks = server.hooks();
    hooks.warning = on;
    server.setHooks(hooks);
  }

  int rowsSeen() {
    return TestServer::summarize(TestServer::logOn(server, 0)->executeDirect("SELECT A FROM T", true, 100)).rows;
  }

  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
  std::size_t session = 0;  // the connection's session on the server
};

TEST_F(EndWarningTest, CommitAndRollbackReportTheReplysWarning) {
  struct Case {
    const char* what;
    bool commit;
    int rows;
  };
  const Case kCases[] = {{"commit", true, 1}, {"rollback", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::logOn(server, 0)->executeDirect("DELETE FROM T", true);
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << statement->error().getErrorText();
    ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->getTransactionStatus());
    setWarning(true);
    const TROBIX_Retcode rc = c.commit ? connection->commit() : connection->rollback();
    setWarning(false);
    EXPECT_EQ(TROBIX_SUCCESS_WITH_INFO, rc);
    TROBIX_ErrorHndl& error = connection->error();
    EXPECT_TRUE(static_cast<bool>(error));
    EXPECT_EQ(1347, error.getErrorCode());
    EXPECT_STREQ("01000", error.getSQLState());
    EXPECT_STREQ("warning from the test server", error.getErrorText());
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, error.nextError());
    // The warning does not undo the end: the transaction is over on both sides.
    EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
    EXPECT_EQ(c.rows, rowsSeen());
    // Without the warning the next end answers plainly and clears it.
    EXPECT_EQ(TROBIX_OK, connection->commit()) << connection->error().getErrorText();
    EXPECT_FALSE(static_cast<bool>(connection->error()));
  }
}

// Closing ends the transaction on the way; a warning on that end does not
// keep the connection open.
TEST_F(EndWarningTest, ClosingGoesOnPastAWarningOnTheEnd) {
  struct Case {
    const char* what;
    bool commit;  // commitWorkRelease, else close
    int rows;
  };
  const Case kCases[] = {{"close", false, 0}, {"commitWorkRelease", true, 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::logOn(server, 0)->executeDirect("DELETE FROM T", true);
    if (!connection->isConnected()) {
      TROBIX_ConnectProperties properties;
      ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
          << connection->error().getErrorText();
      session = server.sessionCount() - 1;
      connection->setAutoCommit(false);
    }
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << statement->error().getErrorText();
    setWarning(true);
    const TROBIX_Retcode rc = c.commit ? connection->commitWorkRelease() : connection->close();
    setWarning(false);
    EXPECT_EQ(TROBIX_OK, rc) << connection->error().getErrorText();
    // Waiting for a session the client still holds would never end.
    ASSERT_FALSE(connection->isConnected());
    EXPECT_TRUE(server.waitForSessionEnd(session));
    EXPECT_EQ(c.rows, rowsSeen());
  }
}

}  // namespace
}  // namespace TROBIX
