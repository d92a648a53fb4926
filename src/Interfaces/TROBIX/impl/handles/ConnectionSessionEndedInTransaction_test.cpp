// The server ends the connection's session under a request that may not
// reconnect (a statement dropped later) while a write transaction is open,
// seen through the exported classes against the loopback server: the next
// statement hears that the writes are gone, on a new session; nothing more
// runs in that transaction, commit included, until a rollback, and the
// connection then works as before; a connection closed after such a loss
// carries nothing of it into its next connect.
#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/handles/ExportedConnectionTest.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;
namespace P = Communication::Protocol;

class SessionEndedInTransactionTest : public ExportedConnectionTest {
 protected:
  void connectWithReconnect() {
    TROBIX_ConnectProperties properties;
    properties.setProperty("RECONNECT", "1");
    ASSERT_NO_FATAL_FAILURE(connectWith(properties));
  }

  // A new connection with RECONNECT on and its statement; then inserts 1
  // with autocommit off and has the server end the session with the reply
  // to the drop of a prepared statement (a request that never reconnects),
  // and waits until the session has ended.
  void loseSessionAfterAWrite() {
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    ASSERT_NO_FATAL_FAILURE(connectWithReconnect());
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    connection->setAutoCommit(false);
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
    ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->getTransactionStatus());
    TROBIX_PreparedStatement* dropped = connection->createPreparedStatement();
    ASSERT_NE(nullptr, dropped);
    ASSERT_EQ(TROBIX_OK, dropped->prepare("SELECT A FROM T")) << errorOf(dropped);
    TestServer::ReplyFlags closing;
    closing.sessionClosing = true;
    server.setNextReplyFlags(session, closing);
    connection->releaseStatement(dropped);
    ASSERT_TRUE(server.waitForSessionEnd(session));
    ASSERT_FALSE(connection->isConnected());
  }
};

TEST_F(SessionEndedInTransactionTest, UntilARollbackNothingMoreRunsInTheLostTransaction) {
  ASSERT_NO_FATAL_FAILURE(loseSessionAfterAWrite());

  // The statement meets the loss: it reports the lost writes, ran nothing,
  // and the connection stands on a new session with no transaction open.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (2)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
  EXPECT_NE(std::string::npos, std::string(statement->error().getErrorText()).find("its changes are gone"))
      << errorOf(statement);
  EXPECT_TRUE(connection->isConnected());
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
  const std::size_t fresh = server.sessionCount() - 1;
  ASSERT_NE(session, fresh);

  // A write and a commit now would store a part of a transaction as if it
  // were the whole: both fail unsent, saying why, until the rollback.
  const std::size_t executes = server.requestCount(P::MessageType_ExecuteDirect);
  const std::size_t commits = server.requestCount(P::MessageType_Commit);
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (3)"));
    EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
    EXPECT_NE(std::string::npos, std::string(statement->error().getErrorText()).find("roll back"))
        << errorOf(statement);
    EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
    EXPECT_EQ(-10807, connection->error().getErrorCode()) << errorOf(connection);
    EXPECT_NE(std::string::npos, std::string(connection->error().getErrorText()).find("roll back"))
        << errorOf(connection);
  }
  EXPECT_EQ(executes, server.requestCount(P::MessageType_ExecuteDirect));
  EXPECT_EQ(commits, server.requestCount(P::MessageType_Commit));

  // The rollback ends it: the connection works again, its writes committed as usual.
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (3)")) << errorOf(statement);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(fresh, server.sessionCount() - 1);
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 3"));
}

TEST_F(SessionEndedInTransactionTest, AConnectionClosedAfterTheLossStartsAfresh) {
  ASSERT_NO_FATAL_FAILURE(loseSessionAfterAWrite());

  // Closed without a statement in between: the session is gone already,
  // and with it the transaction, which nothing of the next connect reports.
  static_cast<void>(connection->close());  // with no session left it may say so; the loss is what is tested
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
  ASSERT_NO_FATAL_FAILURE(connectWithReconnect());
  connection->setAutoCommit(true);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (4)")) << errorOf(statement);
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 4"));
  EXPECT_EQ(0, rowsOf("SELECT A FROM T WHERE A = 1"));
}

}  // namespace
}  // namespace TROBIX
