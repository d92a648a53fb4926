// Commit, rollback and close against the loopback server, and the requests
// they send.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;

TEST_F(LifecycleTest, CommitAndRollbackEndTheWriteTransaction) {
  struct Case {
    const char* what;
    bool commit;
    int rows;
  };
  const Case kCases[] = {{"commit", true, 1}, {"rollback", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::logOn(server, 0)->executeDirect("DELETE FROM T", true);
    connectWith("0");
    ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", false));
    ASSERT_TRUE(connection->transaction().isWriteInProgress());
    const std::uint32_t commits = counter(ProfileCounters::COMMITCOUNT);
    const std::size_t before = server.requests(session).size();
    EXPECT_EQ(TROBIX_OK, c.commit ? connection->commit() : connection->rollback()) << errorText();
    EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->transaction().status());
    EXPECT_EQ(commits + (c.commit ? 1 : 0), counter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(std::vector<int>{c.commit ? P::MessageType_Commit : P::MessageType_Rollback},
              typesOf(session, before));
    EXPECT_EQ(c.rows, rowsSeen());
    ASSERT_EQ(TROBIX_OK, connection->close(false, false, false));
  }
}

// A transaction ended over a lost session: nothing is reported done that
// may not have happened, and nothing that changed nothing is reported lost.
TEST_F(LifecycleTest, EndingATransactionOverALostSession) {
  enum class Loss { SendFails, ReplyLost };
  struct Case {
    const char* what;
    bool commit;
    const char* setup;  // run with autocommit off first; null: nothing
    bool joinForWrite;  // then a write command is routed to the primary session: no command sent yet
    Loss loss;
    TROBIX_Retcode rc;
    int error;          // 0: the list is empty
    int rows;           // rows of T another session sees afterwards
  };
  const Case kCases[] = {
      {"commit, read transaction, send fails", true, "SELECT A FROM T", false, Loss::SendFails, TROBIX_OK, 0, 0},
      {"commit, write without command, send fails", true, "SELECT A FROM T", true, Loss::SendFails,
       TROBIX_NOT_OK, -10108, 0},
      {"commit, write, send fails", true, "INSERT INTO T VALUES (1)", false, Loss::SendFails, TROBIX_NOT_OK,
       -10807, 0},
      // The server committed, the client cannot know: never OK.
      {"commit, write, reply lost", true, "INSERT INTO T VALUES (1)", false, Loss::ReplyLost, TROBIX_NOT_OK,
       -10807, 1},
      {"rollback, no transaction, reply lost", false, nullptr, false, Loss::ReplyLost, TROBIX_OK, 0, 0},
      {"rollback, read transaction, send fails", false, "SELECT A FROM T", false, Loss::SendFails, TROBIX_OK, 0, 0},
      {"rollback, write, send fails", false, "INSERT INTO T VALUES (1)", false, Loss::SendFails, TROBIX_NOT_OK,
       -10807, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::logOn(server, 0)->executeDirect("DELETE FROM T", true);
    connectWith("1");
    TestServer::Hooks hooks;
    hooks.resetIdle = c.loss == Loss::SendFails;
    server.setHooks(hooks);
    if (c.setup != nullptr) {
      EXPECT_NE(TROBIX_NOT_OK, run(c.setup, false));
    } else {
      EXPECT_EQ(TROBIX_OK, run("SET SCHEMA SYSTEM", false));
    }
    server.setHooks(TestServer::Hooks());
    if (c.joinForWrite) {
      Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
      const ClientConnectionID primary = connection->getPrimaryConnection();
      EXPECT_EQ(primary, connection->joinToCurrentTransaction(primary, true, error));
      EXPECT_TRUE(connection->transaction().isWriteInProgress());
    }
    if (c.loss == Loss::SendFails) {
      ASSERT_TRUE(server.waitForReset(session));
    } else {
      TestServer::FaultSpec close;
      close.fault = TestServer::Fault::CloseBeforeReply;
      server.setNextFault(close);
    }
    const std::size_t sessions = server.sessionCount();
    EXPECT_EQ(c.rc, c.commit ? connection->commit() : connection->rollback());
    EXPECT_EQ(c.error, connection->error().getErrorCode()) << errorText();
    EXPECT_EQ(sessions + 1, server.sessionCount());  // reconnected
    EXPECT_FALSE(connection->isClosed());
    EXPECT_EQ(c.rows, rowsSeen());
    connection->close(false, false, false);
  }
}

// The requests as the server recorded them: one segment of the type, the
// autocommit byte, and the request's own part last (after the parts every
// request carries), byte for byte.
TEST_F(LifecycleTest, TheServerRecordsTheRequestsAsBuilt) {
  connectWith("0");
  connection->setAutoCommit(true);
  const StatementID statement = prepare(*connection, "INSERT INTO T VALUES (?)");
  ASSERT_NE(0, statement.m_cstamp);
  ResultSetID cursor;
  cursor.m_cstamp = statement.m_cstamp;
  for (int i = 0; i < 8; ++i) cursor.m_resultsetid[i] = static_cast<unsigned char>(0xA0 + i);
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  struct Case {
    const char* what;
    std::function<void()> send;
    int messageType;
    int autocommit;
    Bytes lastPart;  // header and padded data; empty: the request has no part of its own
  };
  const Bytes id(statement.m_statementid, statement.m_statementid + 8);
  const Case kCases[] = {
      {"commit", [&] { connection->commit(); }, 67, 0,
       {43, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0,  // CommitOptions, one option, 3 bytes
        0x01, 0x1C, 0x00, 0, 0, 0, 0, 0}},   // hold cursor over commit, BOOLEAN, false; padding
      {"rollback", [&] { connection->rollback(); }, 68, 0, {}},
      {"drop statement id", [&] { connection->dropStatement(statement); }, 70, 1,
       TestServer::cat({10, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0}, id)},
      // The request's bytes count here, not what the server answers.
      {"close result set", [&] { (void)connection->dropCursor(cursor, err); }, 69, 1,
       {13, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = server.requests(session).size();
    c.send();
    const std::vector<Bytes> requests = server.requests(session);
    ASSERT_EQ(before + 1, requests.size());
    const Bytes& request = requests.back();
    ASSERT_GE(request.size(), 32u + 24u);
    EXPECT_EQ(1, request[20]);  // one segment
    EXPECT_EQ(c.messageType, request[32 + 13]);
    EXPECT_EQ(c.autocommit, request[32 + 14]);
    if (c.lastPart.empty()) continue;
    ASSERT_GE(request.size(), 32u + 24u + c.lastPart.size() + 4);
    const Bytes tail(request.end() - static_cast<long>(c.lastPart.size() + 4), request.end());
    // The buffer-size field (bytes 12-15 of the header) depends on the packet size.
    Bytes withoutSize = tail;
    withoutSize.erase(withoutSize.begin() + 12, withoutSize.begin() + 16);
    EXPECT_EQ(c.lastPart, withoutSize);
  }
}

TEST_F(LifecycleTest, NothingBecomesACommitByMistake) {
  connectWith("0");
  connection->setAutoCommit(true);
  const std::uint32_t commits = counter(ProfileCounters::COMMITCOUNT);
  const std::uint32_t rollbacks = counter(ProfileCounters::ROLLBACKCOUNT);
  TestServer::ReplyFlags rolledBack;
  rolledBack.rolledBack = true;
  server.setNextReplyFlags(session, rolledBack);
  EXPECT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", true));
  EXPECT_EQ(commits, counter(ProfileCounters::COMMITCOUNT));
  EXPECT_EQ(rollbacks + 1, counter(ProfileCounters::ROLLBACKCOUNT));

  // The server ends the session, nothing reconnects: a failure.
  TestServer::ReplyFlags closing;
  closing.sessionClosing = true;
  server.setNextReplyFlags(session, closing);
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, run("INSERT INTO T VALUES (2)", true, &error));
  EXPECT_EQ(-10807, error.getErrorCode());
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(commits, counter(ProfileCounters::COMMITCOUNT));
}
TEST_F(LifecycleTest, ClosingRollsBackAndNeverCommits) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destructor" : "close");
    connectWith("0");
    ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", false));
    const std::size_t before = server.requests(session).size();
    if (destroy) {
      environment.releaseConnection(connection);
      connection = environment.getConnection();
    } else {
      EXPECT_EQ(TROBIX_OK, connection->close(false, false, false)) << errorText();
    }
    const std::vector<int> types = typesOf(session, before);
    EXPECT_EQ(std::vector<int>{P::MessageType_Rollback}, types);
    EXPECT_EQ(0, rowsSeen());
  }
}

TEST_F(LifecycleTest, DisconnectSendsNothingAndAFailedCommitKeepsTheConnection) {
  connectWith("0");
  std::size_t before = server.requests(session).size();
  EXPECT_EQ(TROBIX_OK, connection->close(false, true, false));
  EXPECT_EQ(before, server.requests(session).size());
  EXPECT_TRUE(connection->isClosed());

  connectWith("0");
  server.setReplyBuilder(P::MessageType_Commit, [](const Bytes& request) {
    return TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request), 133,
                                  "40001", "commit refused by the test server");
  });
  EXPECT_EQ(TROBIX_NOT_OK, connection->close(true, false, false));
  EXPECT_EQ(133, connection->error().getErrorCode());
  EXPECT_FALSE(connection->isClosed());
}

TEST_F(LifecycleTest, CloseAfterTheServerWentAway) {
  connectWith("0");
  server.stop();
  EXPECT_EQ(TROBIX_OK, connection->close(false, false, false));
  EXPECT_EQ(-10807, connection->error().getErrorCode());
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
  EXPECT_EQ(-10821, connection->error().getErrorCode());
}

TEST_F(LifecycleTest, CloseDoesNotHangOnAReplyThatDoesNotCome) {
  connectWith("1");
  const std::size_t sessions = server.sessionCount();
  TestServer::FaultSpec silent;
  silent.fault = TestServer::Fault::Silent;
  server.setFault(silent);
  std::atomic<int> waitingResult{-1};
  Error waitingError(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  std::thread waiting([&] { waitingResult = run("SELECT A FROM T", true, &waitingError); });
  waitForReceive();
  // A close that waited for the reply, or left the round trip waiting, would
  // wait for ever: the server stays silent. It breaks the session and
  // closes, saying what became of the request.
  EXPECT_EQ(TROBIX_OK, connection->close(false, false, false)) << errorText();
  EXPECT_EQ(-10807, connection->error().getErrorCode());
  EXPECT_TRUE(connection->isClosed());
  waiting.join();
  EXPECT_EQ(TROBIX_NOT_OK, waitingResult.load());
  EXPECT_EQ(-10807, waitingError.getErrorCode());
  EXPECT_EQ(sessions, server.sessionCount());  // no reconnect
  server.setFault(TestServer::FaultSpec());
  EXPECT_EQ(TROBIX_NOT_OK, connection->close(false, false, false));
  EXPECT_EQ(-10821, connection->error().getErrorCode()) << errorText();
  EXPECT_TRUE(connection->isClosed());
}

}  // namespace
}  // namespace TROBIX
