// A transaction lost with its session, through the exported classes against
// the loopback server with autocommit off: whatever ended it (a session
// dropped under another thread's statement, a reply lost after a write),
// nothing more runs in it and no commit succeeds until the application
// rolls back, so no later call commits a part of it as if it were whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/handles/ExportedConnectionTest.hpp"
#include "Interfaces/TROBIX/impl/statement/SplitServer.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;
namespace P = Communication::Protocol;

class LostTransactionTest : public ExportedConnectionTest {
 protected:
  void SetUp() override {
    ExportedConnectionTest::SetUp();
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    properties.setProperty("RECONNECT", "1");
    ASSERT_NO_FATAL_FAILURE(connectWith(properties));
    connection->setAutoCommit(false);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
  }

  // Commit refused, saying why, and nothing sent; twice, as a program that
  // tries again would see it.
  void expectCommitRefused() {
    const std::size_t commits = server.requestCount(P::MessageType_Commit);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
      EXPECT_EQ(-10807, connection->error().getErrorCode()) << errorOf(connection);
      EXPECT_NE(std::string::npos, std::string(connection->error().getErrorText()).find("roll back"))
          << errorOf(connection);
    }
    EXPECT_EQ(commits, server.requestCount(P::MessageType_Commit));
  }
};

// Thread A's INSERT is held by the server while thread B's INSERT waits for
// the connection's turn; another session drops A's. A fails, B sends
// nothing and fails, the commit fails until the rollback, and nothing of
// the transaction is stored, B's row included.
TEST_F(LostTransactionTest, ACallThatWaitedWhileTheSessionWasLostSendsNothing) {
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
  TROBIX_Statement* waiting = connection->createStatement();
  ASSERT_NE(nullptr, waiting);
  server.holdNextStatement();
  TROBIX_Retcode heldRc = TROBIX_OK;
  int heldCode = 0;
  std::thread a([&] {
    heldRc = statement->execute("INSERT INTO T VALUES (2)");
    heldCode = statement->error().getErrorCode();
  });
  ASSERT_GE(server.waitForHeld(), 0);
  TROBIX_Retcode waitingRc = TROBIX_OK;
  int waitingCode = 0;
  std::string waitingText;
  std::thread b([&] {
    waitingRc = waiting->execute("INSERT INTO T VALUES (3)");
    waitingCode = waiting->error().getErrorCode();
    waitingText = waiting->error().getErrorText();
  });
  const std::size_t executes = server.requestCount(P::MessageType_ExecuteDirect);
  const std::string drop = "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
  EXPECT_EQ(0, TestServer::summarize(admin->executeDirect(drop, true)).errorCode);
  a.join();
  b.join();
  EXPECT_EQ(TROBIX_NOT_OK, heldRc);
  EXPECT_EQ(-10807, heldCode);
  EXPECT_EQ(TROBIX_NOT_OK, waitingRc);
  EXPECT_EQ(-10807, waitingCode) << waitingText;
  EXPECT_NE(std::string::npos, waitingText.find("roll back")) << waitingText;
  // Since the held INSERT only the drop itself came, on the admin's session.
  EXPECT_EQ(executes + 1, server.requestCount(P::MessageType_ExecuteDirect));
  expectCommitRefused();
  EXPECT_EQ(0, rowsOf("SELECT A FROM T"));
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, waiting->execute("INSERT INTO T VALUES (3)")) << errorOf(waiting);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 3"));
  connection->releaseStatement(waiting);
}

// INSERT 1 succeeds; INSERT 2's reply is lost after the server ran it. The
// loss is reported on INSERT 2 and the commit fails, though it would find a
// new session to commit on: it would report stored what the session took.
TEST_F(LostTransactionTest, ACommitAfterALostReplyFailsUntilTheRollback) {
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
  TROBIX_PreparedStatement* prepared = connection->createPreparedStatement();
  ASSERT_NE(nullptr, prepared);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO T VALUES (2)")) << errorOf(prepared);
  TestServer::Hooks hooks = server.hooks();
  hooks.loseExecuteReply = 1;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << errorOf(prepared);
  server.setHooks(TestServer::Hooks());
  expectCommitRefused();
  EXPECT_EQ(0, rowsOf("SELECT A FROM T"));
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
  EXPECT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(0, rowsOf("SELECT A FROM T"));
  connection->releaseStatement(prepared);
}

// An INSERT answered with a warning (error segment, warning entry) that
// starts the write transaction, then a session dropped under the next
// request: the INSERT is in the transaction as much as one answered
// without a warning, so the commit stays refused until the rollback. Lost
// first at the commit itself, whose reply never comes, and at a query.
TEST_F(LostTransactionTest, AWriteAnsweredWithAWarningIsLostWithItsSessionToo) {
  for (const bool lostAtCommit : {true, false}) {
    SCOPED_TRACE(lostAtCommit ? "lost at the commit" : "lost at a query");
    server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const TestServer::Bytes& request) {
      TestServer::ReplyWriter writer(TestServer::requestSessionId(request), TestServer::requestPacketCount(request),
                                     1024);
      P::ReplySegment& segment = writer.segment();
      static const char kText[] = "careful";
      segment.addErrorPart(1111, 0, sizeof kText - 1, P::ErrorLevel_Warning, "01000",
                           reinterpret_cast<const unsigned char*>(kText));
      segment.SetFunctionCode(P::FunctionCode_Insert);
      static_cast<void>(segment.addRowsAffectedPart(1));  // the reply holds room for it
      P::TransactionFlagPart flags = segment.addTransactionFlagPart();
      if (flags.addBoolOption(P::TransactionFlag_WriteTransactionStarted, true) == P::PI_OK)
        flags.incrementArgumentCount();
      segment.ClosePart(flags);
      return writer.finish();
    });
    const TROBIX_Retcode inserted = statement->execute("INSERT INTO T VALUES (1)");
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    ASSERT_EQ(TROBIX_SUCCESS_WITH_INFO, inserted) << errorOf(statement);
    const std::string drop =
        "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
    EXPECT_EQ(0, TestServer::summarize(admin->executeDirect(drop, true)).errorCode);
    ASSERT_TRUE(server.waitForSessionEnd(session));
    if (lostAtCommit) {
      EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
    } else {
      EXPECT_NE(TROBIX_OK, statement->execute("SELECT A FROM T"));
    }
    expectCommitRefused();
    ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
    session = server.sessionCount() - 1;
  }
}

// With nothing written since the last end, a reply lost under a query
// leaves nothing to lose: the next statement and the commit run.
TEST_F(LostTransactionTest, NothingWrittenNothingHeldBack) {
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  TROBIX_PreparedStatement* prepared = connection->createPreparedStatement();
  ASSERT_NE(nullptr, prepared);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("SELECT A FROM T")) << errorOf(prepared);
  const std::string drop = "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
  EXPECT_EQ(0, TestServer::summarize(admin->executeDirect(drop, true)).errorCode);
  ASSERT_TRUE(server.waitForSessionEnd(session));
  // The query meets the loss and is sent again on the new session.
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << errorOf(prepared);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(2, rowsOf("SELECT A FROM T"));
  connection->releaseStatement(prepared);
}

// An array over the two volumes of a hash-partitioned table, after a
// write transaction was lost: it is refused before the distributed
// transaction its streams would share is started, as every write of the
// application is, and nothing goes out, no start either. After the rollback
// the same array runs, distributed, and is committed whole.
TEST(LostDistributedTransaction, AnArrayOverSeveralVolumesStartsNoDistributedTransaction) {
  constexpr std::int32_t kRows = 8;
  TestServer::Server server(statementtest::splitServerOptions());
  ASSERT_TRUE(server.start());
  const std::unique_ptr<TestServer::ScriptedClient> admin = TestServer::logOn(server, 0);
  for (const char* sql : {"CREATE TABLE T (A INT)", "CREATE TABLE H (A INT)"})
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect(sql, true)).errorCode) << sql;
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}, {"RECONNECT", "1"}}))
      << client.errorText();
  Connection& connection = *client.connection;
  const statementtest::OwnPrepared single(connection);
  std::int32_t key = 1;
  ASSERT_EQ(TROBIX_OK, single->prepare("INSERT INTO T VALUES (?)", -3, TROBIX_StringEncodingType::Ascii))
      << client.errorText(single->error());
  ASSERT_EQ(TROBIX_OK, single->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 4, 0, 0, false));
  const statementtest::OwnPrepared array(connection);
  ASSERT_EQ(TROBIX_OK, array->prepare("INSERT INTO H VALUES (?)", -3, TROBIX_StringEncodingType::Ascii))
      << client.errorText(array->error());
  std::vector<std::int32_t> keys;
  for (std::int32_t row = 0; row < kRows; ++row) keys.push_back(row + 1);
  ASSERT_EQ(TROBIX_OK, array->setRowArraySize(kRows));
  ASSERT_EQ(TROBIX_OK, array->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));

  ASSERT_EQ(TROBIX_OK, single->execute()) << client.errorText(single->error());
  TestServer::Hooks hooks = server.hooks();
  hooks.loseExecuteReply = 1;
  server.setHooks(hooks);
  key = 2;
  EXPECT_EQ(TROBIX_NOT_OK, single->execute());
  EXPECT_EQ(-10807, single->error().getErrorCode()) << client.errorText(single->error());
  server.setHooks(TestServer::Hooks());

  const std::size_t starts = server.requestCount(P::MessageType_XA_Start);
  const std::size_t joins = server.requestCount(P::MessageType_XA_Join);
  const std::size_t executes = server.requestCount(P::MessageType_Execute);
  EXPECT_NE(TROBIX_OK, array->executeBatchSelector());
  EXPECT_EQ(-10807, array->error().getErrorCode()) << client.errorText(array->error());
  EXPECT_NE(nullptr, std::strstr(array->error().getErrorText(Error::NPOS), "roll back")) << client.errorText(array->error());
  EXPECT_EQ(starts, server.requestCount(P::MessageType_XA_Start));
  EXPECT_EQ(joins, server.requestCount(P::MessageType_XA_Join));
  EXPECT_EQ(executes, server.requestCount(P::MessageType_Execute));
  for (std::int32_t row = 0; row < kRows; ++row) EXPECT_EQ(TROBIX_EXECUTE_FAILED, array->getRowStatus()[row]) << row;

  ASSERT_EQ(TROBIX_OK, connection.rollback()) << client.errorText();
  ASSERT_EQ(TROBIX_OK, array->executeBatchSelector()) << client.errorText(array->error());
  EXPECT_LT(starts, server.requestCount(P::MessageType_XA_Start));
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
  EXPECT_EQ(kRows, TestServer::summarize(admin->executeDirect("SELECT A FROM H", true, 100)).rows);
  EXPECT_EQ(0, TestServer::summarize(admin->executeDirect("SELECT A FROM T", true, 100)).rows);
  server.stop();
}

}  // namespace
}  // namespace TROBIX
