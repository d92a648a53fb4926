// Commit, rollback, close and the transaction record against the loopback
// server.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/StatementStorage.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/TestWaits.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

// Drives client connections through commit, rollback, close, lost sessions and reconnects, and
// compares what the client reports with what the server recorded. LifecycleTest works on one
// session, ThreeVolumesTest on one per volume, and ExportedReconnectTest goes through the exported
// classes. The usual path is to connect, note the request or session count, arm a fault, hook or
// reply flag on the server, run a statement, and then check error code, transaction state and the
// requests added since. Those counts are the base of the checks, so they have to be taken after
// the setup and before the step under test.
StatementID prepare(Connection& c, const char* sql);

// One connection to one server. The table T is made by a session of its own, so the connection
// under test starts without any history.
class LifecycleTest : public TestServer::TestServerFixture, public ConnectionOnServer {
 protected:
  void SetUp() override {
    // The base starts first, because the logon in the next line needs its server.
    TestServerFixture::SetUp();
    std::unique_ptr<TestServer::ScriptedClient> setup = TestServer::logOn(server, 0);
    setup->executeDirect("CREATE TABLE T (A INT)", true);
  }

  // Connects with RECONNECT as given; the server session is the last one.
  void connectWith(const char* reconnect) {
    // An ASSERT in a helper leaves the helper, not the test: after a failed connect the test body
    // still runs on.
    ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", reconnect}})) << errorText();
    // Taken at once, because rowsSeen and the other scripted logons add sessions too, and the last
    // one would then no longer be this connection's.
    session = server.sessionCount() - 1;
  }

  // Runs `sql` with autocommit as given; the round trip's result.
  TROBIX_Retcode run(const char* sql, bool autocommit, Error* into = nullptr) {
    // Without `into` the statement's error lands in this local object and is dropped, which keeps
    // it apart from the connection's own error that the tests inspect.
    Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    return execute(sql, into != nullptr ? *into : local, receiveFailed, 0, autocommit);
  }

  // The rows of T another session sees.
  int rowsSeen() {
    // Logs on anew for each call, so it sees committed rows only. It also raises the server's
    // session count: tests that compare that count do so before calling this.
    std::unique_ptr<TestServer::ScriptedClient> other = TestServer::logOn(server, 0);
    return TestServer::summarize(other->executeDirect("SELECT A FROM T", true, 100)).rows;
  }

  // The message types of the session's requests from `from` on.
  std::vector<int> typesOf(std::size_t s, std::size_t from = 0) const {
    std::vector<int> types;
    const std::vector<Bytes> requests = server.requests(s);
    // A `from` at or past the end gives an empty list, which is how a step that sent nothing shows
    // up.
    for (std::size_t i = from; i < requests.size(); ++i) types.push_back(TestServer::messageTypeOf(requests[i]));
    return types;
  }

  // True once a round trip on another thread waits for its reply.
  bool waitForReceive() const {
    // Bounded, so that a round trip that never starts fails the test instead of blocking it. On
    // false the caller still has to join its thread before leaving.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!connection->isCancellationPoint()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }

  std::uint32_t counter(ProfileCounters::ProfileCounter c) const { return connection->getCounter(c); }

  // An index into the server's list of sessions, not the client's connection id.
  std::size_t session = 0;
};

// Writes one row with autocommit off and ends the transaction both ways; the message sent, the
// commit counter and the rows another session sees must agree.
TEST_F(LifecycleTest, CommitAndRollbackEndTheWriteTransaction) {
  struct Case {
    const char* what;
    bool commit;
    int rows;
  };
  const Case kCases[] = {{"commit", true, 1}, {"rollback", false, 0}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // The cases share one table, so rows committed by an earlier case are removed first.
    TestServer::logOn(server, 0)->executeDirect("DELETE FROM T", true);
    connectWith("0");
    ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", false));
    ASSERT_TRUE(connection->isWriteTransactionInProgress());
    const std::uint32_t commits = counter(ProfileCounters::COMMITCOUNT);
    // Counted after the INSERT, so the list compared below holds just what commit or rollback
    // sent.
    const std::size_t before = server.requests(session).size();
    EXPECT_EQ(TROBIX_OK, c.commit ? connection->commit() : connection->rollback()) << errorText();
    EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
    // The commit counter rises by one for the commit and stays for the rollback.
    EXPECT_EQ(commits + (c.commit ? 1 : 0), counter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(std::vector<int>{c.commit ? P::MessageType_Commit : P::MessageType_Rollback},
              typesOf(session, before));
    EXPECT_EQ(c.rows, rowsSeen());
    // Closed so that the next case connects afresh with the same connection object.
    ASSERT_EQ(TROBIX_OK, connection->close(false, false, false));
  }
}

// A transaction ended over a lost session: nothing is reported done that
// may not have happened, and nothing that changed nothing is reported lost.
TEST_F(LifecycleTest, EndingATransactionOverALostSession) {
  // SendFails resets the idle session before the commit or rollback goes out. ReplyLost lets the
  // request reach the server and closes the session before the answer.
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
  // The outcome depends on what may have been lost. Ending a read transaction changes nothing and
  // is OK with an empty error list; a write transaction without a command reports -10108, and one
  // that has written reports -10807. Only the commit whose reply was lost leaves a row behind,
  // since the server had carried it out.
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
    // The hook is on around the setup statement alone. Left on, it would also apply to the session
    // that the reconnect opens and to the one rowsSeen uses.
    hooks.resetIdle = c.loss == Loss::SendFails;
    server.setHooks(hooks);
    if (c.setup != nullptr) {
      EXPECT_NE(TROBIX_NOT_OK, run(c.setup, false));
    } else {
      // The case without a setup still makes a round trip, with a statement that is meant to leave
      // no transaction open.
      EXPECT_EQ(TROBIX_OK, run("SET SCHEMA SYSTEM", false));
    }
    server.setHooks(TestServer::Hooks());
    if (c.joinForWrite) {
      Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
      const ClientConnectionID primary = connection->getPrimaryConnection();
      // Joining for write marks the transaction without sending anything. This is the state
      // between routing a command and sending it, and it is why the expected code is -10108 and
      // not -10807.
      EXPECT_EQ(primary, connection->joinToCurrentTransaction(primary, true, error));
      EXPECT_TRUE(connection->isWriteTransactionInProgress());
    }
    if (c.loss == Loss::SendFails) {
      // Without this wait the commit could overtake the reset and succeed. The limit is 5000
      // milliseconds.
      ASSERT_TRUE(server.waitForReset(session, 5000));
    } else {
      TestServer::FaultSpec close;
      close.fault = TestServer::Fault::CloseBeforeReply;
      // Applies to the next request, which is the commit or rollback itself.
      server.setNextFault(close);
    }
    const std::size_t sessions = server.sessionCount();
    EXPECT_EQ(c.rc, c.commit ? connection->commit() : connection->rollback());
    EXPECT_EQ(c.error, connection->error().getErrorCode()) << errorText();
    // Has to come before rowsSeen, which opens a session of its own and would make the difference
    // two.
    EXPECT_EQ(sessions + 1, server.sessionCount());  // reconnected
    EXPECT_FALSE(connection->isClosed());
    EXPECT_EQ(c.rows, rowsSeen());
    connection->close(false, false, false);
  }
}

// Releases and the connection's own SQL ride outside the transaction.
TEST_F(LifecycleTest, ReleasesAndInternalSqlLeaveTheTransactionAlone) {
  // Without reconnecting, a lost session would show as a failure here and not be replaced quietly
  // by a new one.
  connectWith("0");
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", false));
  const StatementID statement = prepare(*connection, "INSERT INTO T VALUES (?)");
  // The stamp is filled in from the reply, so 0 means the prepare failed and the checks below
  // would have nothing to work on.
  ASSERT_NE(0, statement.m_cstamp);
  const std::int64_t count = connection->getTransactionCount();
  const ClientConnectionID primary = connection->getTransaction().getPrimaryConnection();
  const std::size_t before = server.requests(session).size();

  connection->dropStatement(statement);
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  ResultSetID cursor;
  // The stamp selects the session the close goes to. The result set id itself is not one the
  // server handed out, which is why the result of the drop is ignored and only the request counts.
  cursor.m_cstamp = primary;
  (void)connection->dropCursor(cursor, err);
  EXPECT_EQ(TROBIX_OK, connection->executeSqlInternal(*connection, "SET SCHEMA SYSTEM", primary)) << errorText();
  // One request for each of the three calls, in the order of the calls; nothing is held back until
  // the transaction ends.
  EXPECT_EQ((std::vector<int>{P::MessageType_DropStatementID, P::MessageType_CloseResultSet,
                              P::MessageType_ExecuteDirect}),
            typesOf(session, before));
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->getTransactionStatus());
  EXPECT_EQ(count, connection->getTransactionCount());
  EXPECT_EQ(primary, connection->getTransaction().getPrimaryConnection());

  // An id of a session the connection no longer has sends nothing.
  StatementID foreign = statement;
  // A stamp far above the one session's id stands for a session that is gone.
  foreign.m_cstamp = primary + 100;
  connection->dropStatement(foreign);
  ResultSetID foreignCursor;
  foreignCursor.m_cstamp = primary + 100;
  // Having nothing to close is a success for the caller, not an error.
  EXPECT_EQ(TROBIX_OK, connection->dropCursor(foreignCursor, err));
  // Still the three requests from above, so neither foreign id caused one.
  EXPECT_EQ(before + 3, server.requests(session).size());
  ASSERT_EQ(TROBIX_OK, connection->rollback());
}

// The requests as the server recorded them: one segment of the type, the
// autocommit byte, and the request's own part last (after the parts every
// request carries), byte for byte.
TEST_F(LifecycleTest, TheServerRecordsTheRequestsAsBuilt) {
  connectWith("0");
  // Switched on so that the autocommit byte tells the requests apart: commit and rollback must
  // carry 0 even now, the two releases carry 1.
  connection->setAutoCommit(true);
  const StatementID statement = prepare(*connection, "INSERT INTO T VALUES (?)");
  ASSERT_NE(0, statement.m_cstamp);
  ResultSetID cursor;
  cursor.m_cstamp = statement.m_cstamp;
  // The bytes A0 to A7 are all different, so a shifted or reversed id would show in the recorded
  // request.
  for (int i = 0; i < 8; ++i) cursor.m_resultsetid[i] = static_cast<unsigned char>(0xA0 + i);
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  struct Case {
    const char* what;
    std::function<void()> send;
    int messageType;
    int autocommit;
    // The header is written here without its last four bytes, which the loop below cuts out of the
    // recorded part as well.
    Bytes lastPart;  // header and padded data; empty: the request has no part of its own
  };
  const Bytes id(statement.m_statementid, statement.m_statementid + 8);
  // Each expected part starts with its kind, the argument count at byte 2 and the data length at
  // byte 8. The commit's three data bytes are followed by five of padding; the ids of eight bytes
  // need none.
  const Case kCases[] = {
      {"commit", [&] { connection->commit(); }, 67, 0,
       {43, 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0,  // CommitOptions, one option, 3 bytes
        0x01, 0x1C, 0x00, 0, 0, 0, 0, 0}},   // hold cursor over commit, BOOLEAN, false; padding
      {"rollback", [&] { connection->rollback(); }, 68, 0, {}},
      {"drop statement id", [&] { connection->dropStatement(statement); }, 70, 1,
       TestServer::cat({10, 0, 1, 0, 0, 0, 0, 0, 8, 0, 0, 0}, id)},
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
    // 32 bytes of packet header and 24 of segment header, the least a request with one segment can
    // have. The offsets 13 and 14 below count from the segment header.
    ASSERT_GE(request.size(), 32u + 24u);
    EXPECT_EQ(1, request[20]);  // one segment
    EXPECT_EQ(c.messageType, request[32 + 13]);
    EXPECT_EQ(c.autocommit, request[32 + 14]);
    if (c.lastPart.empty()) continue;
    ASSERT_GE(request.size(), 32u + 24u + c.lastPart.size() + 4);
    // Four bytes longer than the expectation, for the size field removed next: 20 expected bytes
    // are compared with the last 24 of the request.
    const Bytes tail(request.end() - static_cast<long>(c.lastPart.size() + 4), request.end());
    // The buffer-size field (bytes 12-15 of the header) depends on the packet size.
    Bytes withoutSize = tail;
    // Removes bytes 12 to 15, leaving 12 header bytes and the data, the same form as lastPart.
    withoutSize.erase(withoutSize.begin() + 12, withoutSize.begin() + 16);
    EXPECT_EQ(c.lastPart, withoutSize);
  }
}

// Covers two replies that could be mistaken for a commit under autocommit: one that says the
// server rolled back, and one that ends the session.
TEST_F(LifecycleTest, NothingBecomesACommitByMistake) {
  connectWith("0");
  connection->setAutoCommit(true);
  const std::uint32_t commits = counter(ProfileCounters::COMMITCOUNT);
  const std::uint32_t rollbacks = counter(ProfileCounters::ROLLBACKCOUNT);
  TestServer::ReplyFlags rolledBack;
  rolledBack.rolledBack = true;
  // Flags the reply to the next request of this session. The statement itself still succeeds, so
  // the counters are the sole sign of the rollback.
  server.setNextReplyFlags(session, rolledBack);
  EXPECT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", true));
  EXPECT_EQ(commits, counter(ProfileCounters::COMMITCOUNT));
  // The flag in the reply counts as a rollback even though the client never asked for one.
  EXPECT_EQ(rollbacks + 1, counter(ProfileCounters::ROLLBACKCOUNT));

  // The server ends the session, nothing reconnects: a failure.
  TestServer::ReplyFlags closing;
  closing.sessionClosing = true;
  server.setNextReplyFlags(session, closing);
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, run("INSERT INTO T VALUES (2)", true, &error));
  EXPECT_EQ(-10807, error.getErrorCode());
  // With RECONNECT off the connection has no session left and counts as closed.
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(commits, counter(ProfileCounters::COMMITCOUNT));
}

// The same closing reply as in the test before, now with RECONNECT on: the statement still fails,
// but with -10108, and the connection is usable again straight away.
TEST_F(LifecycleTest, ASessionClosedByTheServerReconnectsWhenAllowed) {
  connectWith("1");
  ClientConnectionID before = connection->getPrimaryConnection();
  TestServer::ReplyFlags closing;
  closing.sessionClosing = true;
  server.setNextReplyFlags(session, closing);
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  // Tells the caller that the connection is back on a new session and that the statement has to be
  // run again.
  EXPECT_EQ(-10108, error.getErrorCode());
  EXPECT_FALSE(connection->isClosed());
  // A new session gets a higher id than the one it replaces, so old ids cannot be confused with
  // it.
  EXPECT_GT(connection->getPrimaryConnection(), before);
  EXPECT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", true));
}

// Leaves an uncommitted INSERT behind and ends the connection first by close, then by releasing
// the object. Both must send a single rollback.
TEST_F(LifecycleTest, ClosingRollsBackAndNeverCommits) {
  for (bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destructor" : "close");
    connectWith("0");
    ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", false));
    const std::size_t before = server.requests(session).size();
    if (destroy) {
      // Releasing ends the old connection object. A new one is fetched at once, because the
      // fixture and the following code go on using the member.
      environment.releaseConnection(connection);
      connection = environment.getConnection();
    } else {
      EXPECT_EQ(TROBIX_OK, connection->close(false, false, false)) << errorText();
    }
    const std::vector<int> types = typesOf(session, before);
    // Compared as a whole list, so an extra commit or a second rollback fails as well as a missing
    // one.
    EXPECT_EQ(std::vector<int>{P::MessageType_Rollback}, types);
    EXPECT_EQ(0, rowsSeen());
  }
}

// Contrasts two closes. With the second argument true nothing is sent at all; with the first true
// a commit goes out, and if the server refuses it the close is off.
TEST_F(LifecycleTest, DisconnectSendsNothingAndAFailedCommitKeepsTheConnection) {
  connectWith("0");
  std::size_t before = server.requests(session).size();
  EXPECT_EQ(TROBIX_OK, connection->close(false, true, false));
  EXPECT_EQ(before, server.requests(session).size());
  EXPECT_TRUE(connection->isClosed());

  connectWith("0");
  // Answers each commit with SQL error 133. The reply repeats the session id and packet count of
  // the request, as a real reply would.
  server.setReplyBuilder(P::MessageType_Commit, [](const Bytes& request) {
    return TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request), 133,
                                  "40001", "commit refused by the test server");
  });
  EXPECT_EQ(TROBIX_NOT_OK, connection->close(true, false, false));
  EXPECT_EQ(133, connection->error().getErrorCode());
  // Stays open so that the caller can still decide what to do with the transaction that was not
  // committed.
  EXPECT_FALSE(connection->isClosed());
}

// Closing reports success even though the server is gone, since the connection does end up closed.
// The lost session is still recorded as the error.
TEST_F(LifecycleTest, CloseAfterTheServerWentAway) {
  connectWith("0");
  server.stop();
  EXPECT_EQ(TROBIX_OK, connection->close(false, false, false));
  EXPECT_EQ(-10807, connection->error().getErrorCode());
  EXPECT_TRUE(connection->isClosed());
  EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
  // A commit on the closed connection fails with a different code, -10821, not the -10807 of the
  // loss that came before.
  EXPECT_EQ(-10821, connection->error().getErrorCode());
}

// One thread waits for a reply that the server holds back for good while another closes the
// connection. The close has to return, wake the waiting thread and leave a connection that a
// second close can finish.
TEST_F(LifecycleTest, CloseDoesNotHangOnAReplyThatDoesNotCome) {
  connectWith("1");
  const std::size_t sessions = server.sessionCount();
  TestServer::FaultSpec silent;
  silent.fault = TestServer::Fault::Silent;
  server.setFault(silent);
  // The start value -1 is replaced when the thread finishes; it is read after the join.
  std::atomic<int> waitingResult{-1};
  // Used by the waiting thread alone until it is joined, so the connection's error, which close
  // uses, is not shared with it.
  Error waitingError(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  std::thread waiting([&] { waitingResult = run("SELECT A FROM T", true, &waitingError); });
  if (!waitForReceive()) {
    // Destroying a thread that can still be joined terminates the process, so the join has to come
    // before FAIL returns.
    waiting.join();
    FAIL() << "the round trip never waited for its reply";
  }
  std::chrono::steady_clock::duration elapsed{};
  {
    // A close that waited for the reply, or left the round trip waiting,
    // would wait for ever; stopping the server ends both, late.
    ::testsupport::Watchdog dog([&] { server.stop(); });
    const auto start = std::chrono::steady_clock::now();
    // The close finds the connection busy and reports failure, but it breaks off the waiting round
    // trip. That is why the connection has to be closed once more below.
    EXPECT_EQ(TROBIX_NOT_OK, connection->close(false, false, false));
    elapsed = std::chrono::steady_clock::now() - start;
    // Joined while the watchdog is still armed, so a thread that was not woken counts as a hang as
    // well.
    waiting.join();
    dog.disarm();
    EXPECT_FALSE(dog.fired());
  }
  EXPECT_LT(elapsed, std::chrono::seconds(10));  // did not hang
  EXPECT_EQ(TROBIX_NOT_OK, waitingResult.load());
  EXPECT_EQ(-10807, waitingError.getErrorCode());
  // RECONNECT is on, yet the session that was broken off by close must not be replaced.
  EXPECT_EQ(sessions, server.sessionCount());  // no reconnect
  // Lets the server answer again, which the second close needs for its ordinary course.
  server.setFault(TestServer::FaultSpec());
  EXPECT_EQ(TROBIX_OK, connection->close(false, false, false)) << errorText();
  EXPECT_TRUE(connection->isClosed());
}

// Prepares `sql` on the primary session; the statement id of the reply.
StatementID prepare(Connection& c, const char* sql) {
  // Returned as it is when the round trip fails; the callers recognise that by the stamp.
  StatementID id;
  RequestPacket request(c);
  Error error(c.runtime.createSpinlock(c.getAllocator()), c.getAllocator());
  c.getRequestPacket(request, error, 0);
  P::RequestSegment segment = request.addSegment(P::MessageType_Prepare, false, false, c, 0);
  P::Part command = segment.AddPart(P::PartKind_Command);
  // The text goes in by its length, without the terminating zero.
  command.AddData(sql, static_cast<unsigned>(std::strlen(sql)));
  segment.ClosePart(command);
  ReplyPacket reply;
  bool receiveFailed = false;
  Connection::ExecutionFlags flags;
  // Marks the round trip as a prepare and not as the execution of a statement.
  flags.m_flags = Connection::EXECUTE_PREPARE;
  if (c.sqlaexecute(0, request, reply, flags, error, receiveFailed) != TROBIX_OK) return id;
  P::Part part = reply.GetFirstSegment().FindPart(P::PartKind_StatementID);
  // Copied only at the exact size of the id array, so a part of another length can neither overrun
  // it nor fill it halfway.
  if (part.isValid() && part.getLength() == 8) std::memcpy(id.m_statementid, part.getReadData(), 8);
  // The id is valid on the session that prepared it. The stamp records that session, and
  // dropStatement uses it to find where to send the release.
  id.m_cstamp = reply.getClientConnectionID();
  return id;
}

// Two threads share one session on which a second request cannot go out before the reply to the
// first. The drop must return at once, and the thread that gets the reply has to send it.
TEST_F(LifecycleTest, AStatementDroppedWhileAnotherThreadWaitsGoesOutAfterTheReply) {
  connectWith("0");
  const StatementID id = prepare(*connection, "INSERT INTO T VALUES (?)");
  ASSERT_NE(0, id.m_cstamp);
  // The statement's reply waits until released, so the drop comes while
  // the round trip still waits for it.
  TestServer::FaultSpec hold;
  hold.fault = TestServer::Fault::Hold;
  // Holds the reply to one ExecuteDirect, so the drop that follows is answered normally.
  server.setFaultFor(P::MessageType_ExecuteDirect, hold, 1);
  const std::size_t before = server.requests(session).size();
  std::size_t seenBeforeReturn = 0;
  std::thread waiting([&] {
    run("SELECT A FROM T", true);
    // Counted on the waiting thread right after its round trip returns. The value shows that the
    // release had gone out by then and not at some later call; the main thread reads it after the
    // join.
    seenBeforeReturn = server.requests(session).size();
  });
  if (!waitForReceive()) {
    waiting.join();
    FAIL() << "the round trip never waited for its reply";
  }
  EXPECT_TRUE(server.waitForHeldReplies(1));
  {
    // A drop that waited for the held reply would be freed only by the
    // watchdog's release, late, and fail below.
    ::testsupport::Watchdog dog([&] { server.releaseReplies(); });
    connection->dropStatement(id);
    // One reply still held proves that the drop returned while the round trip was under way.
    EXPECT_EQ(1u, server.heldReplies());  // still held: the drop did not wait for it
    dog.disarm();
    EXPECT_FALSE(dog.fired());
  }
  EXPECT_TRUE(server.waitForRequests(session, before + 1, 5000));
  // The wait above accepts more requests than asked for, so the exact count is checked separately:
  // the SELECT has arrived, the drop has not.
  EXPECT_EQ(before + 1, server.requests(session).size());  // the drop waits for the reply
  {
    // A release before the hold began is lost: stopping the server then
    // ends the round trip, late.
    ::testsupport::Watchdog dog([&] { server.stop(); });
    server.releaseReplies();
    waiting.join();
    dog.disarm();
    EXPECT_FALSE(dog.fired());
  }
  EXPECT_EQ((std::vector<int>{P::MessageType_ExecuteDirect, P::MessageType_DropStatementID}),
            typesOf(session, before));
  // Two requests, the SELECT and the release, before the waiting caller got control back.
  EXPECT_EQ(before + 2, seenBeforeReturn);
  // The release that was put off is counted once, although it was asked for on one thread and sent
  // on another.
  EXPECT_EQ(1u, counter(ProfileCounters::DROPPARSEIDCOUNT));
}

// Releases are side work: when their session is lost they neither open a new one nor replace the
// error the application may still want to read.
TEST_F(LifecycleTest, ReleasesNeverReconnectAndKeepTheConnectionsError) {
  connectWith("1");
  const StatementID statement = prepare(*connection, "INSERT INTO T VALUES (?)");
  ResultSetID cursor;
  cursor.m_cstamp = statement.m_cstamp;
  const std::size_t sessions = server.sessionCount();
  // Plants a known error, -10101, whose survival is checked after each of the two releases.
  connection->error().setRuntimeError(*connection, TROBIX_ERR_INVALID_ISOLATIONLEVEL_I, 9);
  TestServer::FaultSpec close;
  close.fault = TestServer::Fault::CloseBeforeReply;
  // Stays in force for the requests to come, so both releases would meet it.
  server.setFault(close);
  connection->dropStatement(statement);
  EXPECT_EQ(-10101, connection->error().getErrorCode());
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  // The failure goes to the error object passed in, and not to the connection's own, which is
  // checked again below.
  EXPECT_EQ(TROBIX_NOT_OK, connection->dropCursor(cursor, err));
  EXPECT_EQ(-10807, err.getErrorCode());
  EXPECT_EQ(-10101, connection->error().getErrorCode());
  // No session was added even though RECONNECT is on.
  EXPECT_EQ(sessions, server.sessionCount());
}

// With one session this covers when a SET is sent and when it is not; the order among several
// sessions is tested on three volumes further down.
TEST_F(LifecycleTest, IsolationGoesToEverySessionPrimaryFirst) {
  connectWith("0");
  std::size_t before = server.requests(session).size();
  EXPECT_EQ(TROBIX_OK, connection->setTransactionIsolation(2, false)) << errorText();
  EXPECT_EQ(2, connection->getIsolationLevel());
  const std::vector<Bytes> requests = server.requests(session);
  ASSERT_EQ(before + 1, requests.size());
  const std::string sql = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ";
  const Bytes& set = requests.back();
  // Looks for the text anywhere in the raw request, so the check does not depend on where the
  // command part lies.
  EXPECT_NE(set.end(), std::search(set.begin(), set.end(), sql.begin(), sql.end()));

  before = requests.size();
  // The level is in force already, so this succeeds without a request.
  EXPECT_EQ(TROBIX_OK, connection->setTransactionIsolation(2, false));
  // Level 4 is refused by the client itself with -10101. The request count below covers both
  // calls.
  EXPECT_EQ(TROBIX_NOT_OK, connection->setTransactionIsolation(4, false));
  EXPECT_EQ(-10101, connection->error().getErrorCode());
  EXPECT_EQ(before, server.requests(session).size());

  // A refused SET keeps the level.
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
    return TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request), 7,
                                  "HY000", "isolation refused by the test server");
  });
  // Level 3 is valid, so the request goes out and the server refuses it. The connection must keep
  // reporting 2, the level the session really has.
  EXPECT_EQ(TROBIX_NOT_OK, connection->setTransactionIsolation(3, false));
  EXPECT_EQ(2, connection->getIsolationLevel());
  EXPECT_EQ(7, connection->error().getErrorCode());
}

// Calls reconnect directly, without a lost session, and checks that the new one takes over both
// settings but no transaction.
TEST_F(LifecycleTest, ReconnectRestoresAutocommitAndIsolation) {
  connectWith("1");
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3, false));
  connection->setAutoCommit(false);
  const ClientConnectionID lost = connection->getPrimaryConnection();
  ClientConnectionID fresh = 0;
  // The first argument names the session to replace; the id of the new one comes back in the
  // second.
  ASSERT_EQ(TROBIX_OK, connection->reconnect(lost, fresh)) << errorText();
  EXPECT_GT(fresh, lost);
  EXPECT_EQ(3, connection->getIsolationLevel());
  EXPECT_FALSE(connection->getAutoCommit());
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
  const std::vector<Bytes> requests = server.requests(server.sessionCount() - 1);
  const std::vector<int> types = typesOf(server.sessionCount() - 1);
  ASSERT_FALSE(types.empty());
  // The isolation level is sent as the last step, after the logon messages. Autocommit needs no
  // statement of its own.
  EXPECT_EQ(P::MessageType_ExecuteDirect, types.back());
  const std::string sql = "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";
  EXPECT_NE(requests.back().end(), std::search(requests.back().begin(), requests.back().end(), sql.begin(), sql.end()));
  // The replaced session is gone from the connection's list, so its id leads nowhere.
  EXPECT_FALSE(connection->getPhysicalConnections().getConnection(lost).is_valid());
}

// A listed statement that shows whether it was told of a reconnect.
class ListedStatement : public ConnectionItem {
 public:
  // The storage is tied to this object, so that the list, which holds storages, can reach the
  // statement when it marks its entries.
  explicit ListedStatement(Connection& c) : ConnectionItem(c), m_storage(this) {}
  bool reconnected() const { return isReconnected(); }
  TROBIX_StatementStorage& storage() { return m_storage; }

 private:
  TROBIX_StatementStorage m_storage;
};

// The SQL texts a session received, in order.
std::vector<std::string> sqlOf(const std::vector<Bytes>& requests) {
  std::vector<std::string> texts;
  for (const Bytes& r : requests) {
    // Prepares, logon messages and releases carry no directly executed SQL and are left out.
    if (TestServer::messageTypeOf(r) != P::MessageType_ExecuteDirect) continue;
    // The packet class wants a pointer it may write through, so it works on a copy and not on the
    // recorded bytes.
    Bytes copy = r;
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
    P::Part command = packet.getFirstSegment().FindPart(P::PartKind_Command);
    if (command.isValid() && command.getReadData() != nullptr)
      texts.emplace_back(reinterpret_cast<const char*>(command.getReadData()), command.getLength());
  }
  return texts;
}

// Loses the idle session for real, by a reset from the server, and lets the next statement
// discover it. The new session must have the settings before the caller hears of the reconnect.
TEST_F(LifecycleTest, ALostIdleSessionComesBackWithItsSettings) {
  struct Case {
    int isolation;
    std::vector<std::string> sqlOnNewSession;
  };
  const Case kCases[] = {
      {3, {"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}},
      {1, {}},  // the default level is not sent
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.isolation);
    connectWith("1");
    StatementList list(&connection->runtime, nullptr);
    ListedStatement statement(*connection);
    // The list and the statement are locals of this pass. Both have to be detached from the
    // connection at the end of the loop body, or it would keep a pointer to a destroyed list.
    list.append(&statement.storage());
    connection->setStatementList(&list);
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(c.isolation, false)) << errorText();
    connection->setAutoCommit(false);
    TestServer::Hooks hooks;
    hooks.resetIdle = true;
    // As in the lost-transaction test, the hook covers one statement and is then removed, so the
    // new session is not reset as well.
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, run("SELECT A FROM T", false));
    server.setHooks(TestServer::Hooks());
    ASSERT_TRUE(server.waitForReset(session, 5000));
    const ClientConnectionID lost = connection->getPrimaryConnection();

    Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    // The statement that meets the loss is not run on the new session; -10108 tells the caller to
    // repeat it.
    EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
    EXPECT_EQ(-10108, error.getErrorCode());
    const std::size_t fresh = server.sessionCount() - 1;
    EXPECT_NE(session, fresh);
    // For level 3 this is the SET alone, for level 1 nothing at all. In both cases the failed
    // SELECT must not appear.
    EXPECT_EQ(c.sqlOnNewSession, sqlOf(server.requests(fresh)));
    EXPECT_EQ(c.isolation, connection->getIsolationLevel());
    EXPECT_FALSE(connection->getAutoCommit());
    EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
    EXPECT_GT(connection->getPrimaryConnection(), lost);
    EXPECT_FALSE(connection->getPhysicalConnections().getConnection(lost).is_valid());
    // Statements in the list are told of the reconnect, since what they hold of the old session is
    // no longer valid.
    EXPECT_TRUE(statement.reconnected());
    EXPECT_EQ(TROBIX_OK, run("SELECT A FROM T", false));  // the new session carries on

    // Detached in this order: first the connection lets go of the list, then the list of the
    // statement, before both go out of scope.
    connection->setStatementList(nullptr);
    list.remove(&statement.storage());
    connection->close(false, false, false);
  }
}

// With no server to return to, the settings have to be kept for a later attempt. The statements
// are told of a reconnect only once one has succeeded.
TEST_F(LifecycleTest, AFailedReconnectMarksNothingAndForgetsTheLostSession) {
  connectWith("1");
  StatementList list(&connection->runtime, nullptr);
  ListedStatement statement(*connection);
  list.append(&statement.storage());
  connection->setStatementList(&list);
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3, false));
  connection->setAutoCommit(false);
  const ClientConnectionID lost = connection->getPrimaryConnection();
  server.stop();
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  EXPECT_EQ(-10807, error.getErrorCode());
  // Marking them now would be wrong: there is no new session on which they could be prepared
  // again.
  EXPECT_FALSE(statement.reconnected());
  EXPECT_FALSE(connection->getPhysicalConnections().getConnection(lost).is_valid());
  EXPECT_TRUE(connection->isClosed());

  // Back on its port: the next request connects again with the saved data.
  TestServer::Server::Options options;
  // The same port, because the connection tries the address it saved at its connect.
  options.ports = {server.port()};
  TestServer::Server again(options);
  ASSERT_TRUE(again.start());
  // The attempt made by this statement succeeds in connecting, so the code changes from -10807 to
  // -10108. The statement itself still has to be repeated.
  EXPECT_EQ(TROBIX_NOT_OK, run("SELECT A FROM T", false, &error));
  EXPECT_EQ(-10108, error.getErrorCode());
  EXPECT_FALSE(connection->isClosed());
  EXPECT_TRUE(again.connected(0));
  EXPECT_TRUE(statement.reconnected());
  EXPECT_EQ(3, connection->getIsolationLevel());
  EXPECT_FALSE(connection->getAutoCommit());
  // Isolation was set before the server went away, and it still reaches the first session on the
  // new server.
  EXPECT_EQ(std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}, sqlOf(again.requests(0)));
  EXPECT_EQ(TROBIX_OK, run("SELECT 1 FROM DUMMY", false)) << errorText();
  connection->setStatementList(nullptr);
  list.remove(&statement.storage());
}

// Logon data in every encoding a caller may give survive a reconnect.
TEST(LifecycleLogon, ReconnectLogsOnAgainWithTheSavedUserAndPassword) {
  TestServer::Server::Options options;
  options.users = {{"SYSTEM", "Manager1"}, {"SYSTEM2", "P\xC3\xA4sswort1"}};  // "Pässwort1" in UTF-8
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  // Widens ASCII text to two bytes per character: "S" becomes 00 53 in big endian and 53 00 in
  // little endian.
  auto ucs2 = [](const char* ascii, bool bigEndian) {
    std::string out;
    for (const char* p = ascii; *p != '\0'; ++p) {
      const char unit[2] = {bigEndian ? '\0' : *p, bigEndian ? *p : '\0'};
      // Appended with an explicit length, since one byte of each pair is zero and would end a C
      // string.
      out.append(unit, 2);
    }
    return out;
  };
  struct Case {
    const char* what;
    std::string user;
    std::string password;
    TROBIX_StringEncoding encoding;
  };
  // The two encoded forms of the non-ASCII password name the same user: C3 A4 in UTF-8 and 00 E4
  // in UCS-2 are the same letter. The UCS-2 form is built from an explicit length of 4 for the
  // same zero bytes.
  const Case kCases[] = {
      {"ASCII", "SYSTEM", "Manager1", TROBIX_StringEncodingType::Ascii},
      {"UTF-8", "SYSTEM", "Manager1", TROBIX_StringEncodingType::UTF8},
      {"UCS-2 big endian", ucs2("SYSTEM", true), ucs2("Manager1", true), TROBIX_StringEncodingType::UCS2BE},
      {"UCS-2 little endian", ucs2("SYSTEM", false), ucs2("Manager1", false), TROBIX_StringEncodingType::UCS2LE},
      {"non-ASCII password, UTF-8", "SYSTEM2", "P\xC3\xA4sswort1", TROBIX_StringEncodingType::UTF8},
      {"non-ASCII password, UCS-2", ucs2("SYSTEM2", true), std::string("\0P\0\xE4", 4) + ucs2("sswort1", true),
       TROBIX_StringEncodingType::UCS2BE},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // A fresh environment and connection for each case, so no saved logon data can carry over from
    // the one before.
    ConnectionOnServer on;
    ConnectProperties properties(on.environment.allocator);
    properties.put("RECONNECT", "1");
    ClientConnectionID first = 0;
    const std::string host = server.location();
    // User and password go in with their lengths in bytes, because the UCS-2 forms contain zeros:
    // "SYSTEM" has 12 bytes there.
    ASSERT_EQ(TROBIX_OK, on.connection->connect(host.c_str(), -3, "SYS/00", -3, c.user.data(),
                                                static_cast<TROBIX_Length>(c.user.size()), c.password.data(),
                                                static_cast<TROBIX_Length>(c.password.size()), c.encoding, properties,
                                                &first))
        << on.errorText();
    ClientConnectionID second = 0;
    // The call takes no logon data, so it can succeed only with what the connection kept from
    // connect.
    EXPECT_EQ(TROBIX_OK, on.connection->reconnect(first, second)) << on.errorText();
    EXPECT_GT(second, first);
    EXPECT_TRUE(server.connected(server.sessionCount() - 1));
  }
}

// Three volumes of one database, one session each.
class ThreeVolumesTest : public ::testing::Test, public ConnectionOnServer {
 protected:
  // The volumes have to be known when the server is built, so the options come from a static
  // function that needs nothing of the unfinished object.
  ThreeVolumesTest() : server(options()) {}
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2, 3};
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // Logs on separately to make the table, before the connection under test exists.
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"DISTRIBUTION", "ALL"}})) << errorText();
    for (VolumeID v = 1; v <= 3; ++v) {
      // Opens the session on each volume now. Tests that count requests then see no logon messages
      // in between.
      ids[v] = connection->getOrOpenConnection(v);
      ASSERT_NE(0, ids[v]) << v;
    }
  }
  // The server session of the client's session on volume `v`.
  std::size_t serverSession(VolumeID v) const {
    // Stays 0 when no session matches.
    std::size_t found = 0;
    // Volumes count from 1 on the client and from 0 on the server, so volume 3 is 2 there.
    // Sessions that have ended are skipped, and of several the last one is taken.
    for (std::size_t s = 0; s < server.sessionCount(); ++s)
      if (server.volumeOf(s) == v - 1 && server.connected(s)) found = s;
    return found;
  }
  std::size_t requestsOn(VolumeID v) const { return server.requests(serverSession(v)).size(); }
  // Joins the session to the transaction first, as statement routing does;
  // a SELECT joins to read, anything else to write.
  TROBIX_Retcode runOn(VolumeID v, const char* sql, bool autocommit, Error* into = nullptr, bool join = true) {
    // Also takes the error of a failed join, which therefore does not appear in `into`; the caller
    // sees just TROBIX_NOT_OK.
    Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    // A join answers with the session's id, and 0 means it failed. The first six characters of the
    // text decide between reading and writing.
    if (join && connection->joinToCurrentTransaction(ids[v], std::strncmp(sql, "SELECT", 6) != 0, local) == 0)
      return TROBIX_NOT_OK;
    return execute(sql, into != nullptr ? *into : local, receiveFailed, 0, autocommit, ids[v]);
  }
  Transaction& record() { return connection->getTransaction(); }

  TestServer::Server server;
  // Indexed by volume, so slot 0 is unused.
  ClientConnectionID ids[4] = {};
};

// Follows one transaction as sessions are added: first readers, which cost no message, then a
// writer that becomes primary, then a second writer, which needs the XA messages.
TEST_F(ThreeVolumesTest, OneTransactionOverThreeSessions) {
  ASSERT_EQ(TROBIX_OK, runOn(1, "SELECT A FROM T", false));
  EXPECT_EQ(TROBIX_Connection::READ_TRANSACTION, connection->getTransactionStatus());
  EXPECT_EQ(ids[1], record().getPrimaryConnection());
  // Base for showing that the joins below are bookkeeping in the client and send nothing.
  const std::size_t on2 = requestsOn(2);
  const std::size_t on3 = requestsOn(3);

  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(ids[2], connection->joinToCurrentTransaction(ids[2], false, error));
  EXPECT_TRUE(record().isReadTransactionParticipant(ids[2]));
  EXPECT_EQ(ids[3], connection->joinToCurrentTransaction(ids[3], true, error));
  // The first session to join for write takes over as primary from session 1, which has only read.
  EXPECT_EQ(ids[3], record().getPrimaryConnection());
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->getTransactionStatus());
  EXPECT_EQ(on2, requestsOn(2));
  EXPECT_EQ(on3, requestsOn(3));

  ASSERT_EQ(TROBIX_OK, runOn(3, "INSERT INTO T VALUES (3)", false));
  // The joins alone did not count as a command; the INSERT does.
  EXPECT_TRUE(connection->existsCommandInCurrentTransaction());
  // A second writer: an XA start on the primary, an XA join on the writer.
  const std::size_t on3Before = requestsOn(3);
  EXPECT_EQ(ids[2], connection->joinToCurrentTransaction(ids[2], true, error)) << errorText(error);
  // One extra message on each side: the writer that joins and the primary both take part in
  // turning this into a transaction over two sessions.
  EXPECT_EQ(on2 + 1, requestsOn(2));
  EXPECT_EQ(on3Before + 1, requestsOn(3));
  // Type 5 is the start on the primary, type 6 the join on the second writer.
  EXPECT_EQ(TestServer::messageTypeOf(server.requests(serverSession(3)).back()), 5);
  EXPECT_EQ(TestServer::messageTypeOf(server.requests(serverSession(2)).back()), 6);
  EXPECT_TRUE(record().isWriteTransactionParticipant(ids[2]));
  ASSERT_EQ(TROBIX_OK, runOn(2, "INSERT INTO T VALUES (2)", false));

  // Slot 0 is a filler, so the index is the volume, as with ids.
  const std::size_t before[4] = {0, requestsOn(1), requestsOn(2), requestsOn(3)};
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  EXPECT_EQ(before[1], requestsOn(1));
  EXPECT_EQ(before[2], requestsOn(2));
  // The commit goes to the primary alone. That the other writer's row was committed too is shown
  // by the two rows below.
  EXPECT_EQ(before[3] + 1, requestsOn(3));
  EXPECT_EQ(2, TestServer::summarize(TestServer::logOn(server, 0)->executeDirect("SELECT A FROM T", true, 10)).rows);
}

// The flags in a reply can end and begin transactions whichever session they come from. The first
// half accepts such a change, the second refuses one that contradicts the client's record.
TEST_F(ThreeVolumesTest, RepliesOfOtherSessionsMoveTheRecord) {
  // Committed with a new write transaction, from session 3 while 1 is primary.
  ASSERT_EQ(TROBIX_OK, runOn(1, "SELECT A FROM T", false));
  TestServer::ReplyFlags flags;
  // Both flags in one reply: the old transaction is over and a new one has begun on the same
  // session, so the client has to handle the end before the start.
  flags.committed = true;
  flags.writeTransactionStarted = true;
  server.setNextReplyFlags(serverSession(3), flags);
  EXPECT_EQ(TROBIX_OK, runOn(3, "SELECT A FROM T", false));
  EXPECT_EQ(ids[3], record().getPrimaryConnection());
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->getTransactionStatus());
  EXPECT_TRUE(record().isWriteTransactionParticipant(ids[3]));
  // Session 1 read in the transaction that was committed and has no part in the new one.
  EXPECT_FALSE(record().isTransactionParticipant(ids[1]));
  ASSERT_EQ(TROBIX_OK, connection->rollback());

  // A write start from a session that is not primary, with no transaction.
  EXPECT_EQ(ids[1], connection->getPrimaryConnection());
  const std::int64_t ended = record().getTransactionCount();
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  // The last argument leaves out the join. The server then starts a write transaction on session 2
  // that the client did not route there.
  EXPECT_EQ(TROBIX_NOT_OK, runOn(2, "INSERT INTO T VALUES (2)", false, &error, false));
  ASSERT_EQ(-10922, error.getErrorCode());
  EXPECT_NE(std::string::npos, std::string(error.getErrorText(Error::NPOS)).find("200501"));
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->getTransactionStatus());
  // Neither the state nor the count moves: the refused start is not recorded as a transaction.
  EXPECT_EQ(ended, record().getTransactionCount());
}

// Gives a session other than the first the primary role, so that primary first can be told from
// plain ascending order.
TEST_F(ThreeVolumesTest, IsolationGoesToThePrimaryFirstThenInOrder) {
  // Session 3 becomes primary, as routing a command there makes it.
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  ASSERT_EQ(ids[3], connection->joinToCurrentTransaction(ids[3], false, error));
  std::mutex mutex;
  std::vector<std::uint64_t> order;
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [&](const Bytes& request) {
    // One builder answers for the three sessions, so the list of ids is guarded.
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(TestServer::requestSessionId(request));
    // The builder replaces the server's own handling, so it has to supply a complete reply; an
    // empty one counts as success here.
    return TestServer::emptyReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
  });
  std::size_t before[4] = {0, requestsOn(1), requestsOn(2), requestsOn(3)};
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(2, false)) << errorText();
  // Gives ExecuteDirect back to the server, which the SELECT in the second half needs.
  server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
  const std::vector<std::string> set = {"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"};
  for (VolumeID v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    const std::vector<Bytes> all = server.requests(serverSession(v));
    // Just the requests since the base was taken: with 5 before and 6 now, the last one.
    EXPECT_EQ(set, sqlOf(std::vector<Bytes>(all.begin() + static_cast<long>(before[v]), all.end())));
  }
  // Session 3 as primary, then 1 and 2 in ascending order.
  const std::vector<std::uint64_t> expected = {server.sessionIdOf(serverSession(3)), server.sessionIdOf(serverSession(1)),
                                               server.sessionIdOf(serverSession(2))};
  EXPECT_EQ(expected, order);

  // A reply announcing a level: the other sessions follow, the primary has it.
  connection->rollback();
  const ClientConnectionID announcing = connection->getPrimaryConnection();
  VolumeID announcingVolume = 1;
  // The rollback may have moved the primary role, so the volume is looked up and not assumed.
  for (VolumeID v = 1; v <= 3; ++v)
    if (ids[v] == announcing) announcingVolume = v;
  for (VolumeID v = 1; v <= 3; ++v) before[v] = requestsOn(v);
  TestServer::ReplyFlags flags;
  flags.newIsolationLevel = 3;
  server.setNextReplyFlags(serverSession(announcingVolume), flags);
  EXPECT_EQ(TROBIX_OK, runOn(announcingVolume, "SELECT A FROM T", true));
  EXPECT_EQ(3, connection->getIsolationLevel());
  for (VolumeID v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    const std::vector<Bytes> all = server.requests(serverSession(v));
    const std::vector<std::string> sent = sqlOf(std::vector<Bytes>(all.begin() + static_cast<long>(before[v]), all.end()));
    if (v == announcingVolume) {
      // This session announced the level and has it already, so it received the SELECT and no SET.
      EXPECT_EQ(std::vector<std::string>{"SELECT A FROM T"}, sent);
    } else {
      EXPECT_EQ(std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}, sent);
    }
  }
}


// Through the exported classes: the connection's session is dropped by the
// server, and the statement after it runs on a new one.
class ExportedReconnectTest : public TestServer::TestServerFixture {
 protected:
  void SetUp() override {
    TestServerFixture::SetUp();
    // A second session that outlives the connection's. It makes the table, ends the other session
    // and looks at the rows from outside.
    admin = TestServer::logOn(server, 0);
    admin->executeDirect("CREATE TABLE T (A INT)", true);
  }
  void TearDown() override {
    // Released from the inside out: the statement before its connection, and both before the base
    // stops the server.
    if (statement != nullptr) connection->releaseStatement(statement);
    if (connection != nullptr) environment.releaseConnection(connection);
    admin.reset();
    TestServerFixture::TearDown();
  }

  // Connects in schema S1; the server session is then `session`.
  void connectInS1() {
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    properties.setProperty("CURRENTSCHEMA", "S1");
    // A failure leaves this helper with no statement created, and TearDown copes with that null
    // pointer.
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << errorOf(connection);
    session = server.sessionCount() - 1;
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
  }

  // Ends the connection's session on the server, from another session, and
  // waits until it has ended.
  void dropSession() {
    const std::string command =
        "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
    EXPECT_EQ(0, TestServer::summarize(admin->executeDirect(command, true)).errorCode);
    // Without the wait the next statement might still find the old session alive.
    ASSERT_TRUE(server.waitForSessionEnd(session));
  }

  int rowsOf(const std::string& query) {
    return TestServer::summarize(admin->executeDirect(query, true, 100)).rows;
  }

  static std::string errorOf(TROBIX_ConnectionItem* item) {
    return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
  }

  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
  std::unique_ptr<TestServer::ScriptedClient> admin;
  std::size_t session = 0;
};

// The autocommit flag of the last of `requests` whose SQL text is `sql`;
// -1 when there is none.
int autocommitOf(const std::vector<Bytes>& requests, const std::string& sql) {
  int found = -1;
  for (const Bytes& r : requests) {
    // Compares the text as a whole, so a request with other SQL, or with none, is passed over.
    if (sqlOf({r}) != std::vector<std::string>{sql}) continue;
    Bytes copy = r;
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
    found = packet.getFirstSegment().isAutoCommit() ? 1 : 0;
  }
  return found;
}

// Drops a session that had schema, isolation and autocommit set, and checks that the three are in
// place on the new one before any statement of the application reaches it.
TEST_F(ExportedReconnectTest, ANewSessionGetsSchemaIsolationAndAutocommitBeforeAnyStatement) {
  // With a warning at connect the new session is as connected as without.
  for (const bool warning : {false, true}) {
    SCOPED_TRACE(warning ? "connect warning" : "plain connect");
    // The second pass starts over: the old connection goes, and the row committed by the first
    // pass is deleted so that the counts below hold again.
    if (connection != nullptr) {
      connection->releaseStatement(statement);
      statement = nullptr;
      environment.releaseConnection(connection);
      connection = nullptr;
      ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("DELETE FROM T", true)).errorCode);
    }
    TestServer::Hooks hooks = server.hooks();
    // The first connect is plain in both passes. The warning is switched on only for the connect
    // that the reconnect makes.
    hooks.connectWarning = false;
    server.setHooks(hooks);
    connectInS1();
    ASSERT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sqlOf(server.requests(session)));
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3)) << errorOf(connection);
    connection->setAutoCommit(false);
    hooks.connectWarning = warning;
    server.setHooks(hooks);
    dropSession();

    // The INSERT meets the dropped session: it fails, and wrote nothing.
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
    const int lost = statement->error().getErrorCode();
    // Either code is accepted, as the loss may show in more than one way. Whichever it is, the row
    // with value 1 must not exist, which the last lines check.
    EXPECT_TRUE(lost == -10108 || lost == -10807) << errorOf(statement);
    EXPECT_TRUE(connection->isConnected());
    const std::size_t fresh = server.sessionCount() - 1;
    ASSERT_NE(session, fresh);
    EXPECT_TRUE(server.connected(fresh));
    EXPECT_EQ(3, connection->getTransactionIsolation());
    EXPECT_FALSE(connection->getAutoCommit());
    char schema[16] = {};
    TROBIX_Length length = 0;
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::Ascii, sizeof schema, &length);
    EXPECT_STREQ("S1", schema);

    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
    // Seen from the other session, the INSERT is not yet committed. Had the new session started
    // with autocommit on, the row would be visible here.
    EXPECT_EQ(0, rowsOf("SELECT A FROM T"));  // autocommit is off again
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
    const std::vector<Bytes> requests = server.requests(fresh);
    // Settings first, in the order connect and reconnect give them.
    const std::vector<std::string> expected = {"SET SCHEMA S1", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE",
                                               "INSERT INTO T VALUES (2)"};
    EXPECT_EQ(expected, sqlOf(requests));
    // The same setting as the server saw it, in the request itself.
    EXPECT_EQ(0, autocommitOf(requests, "INSERT INTO T VALUES (2)"));
    // One row in total and one with value 2 together exclude both a repeated INSERT and a late
    // arrival of the first.
    EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
    EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
  }
}

// The server refuses new connections for a while. The statement that meets this fails, and the
// next one connects again by itself.
TEST_F(ExportedReconnectTest, AFailedReconnectIsTriedAgainByTheNextStatement) {
  connectInS1();
  connection->setAutoCommit(true);
  // Stops new connections only. The admin session lives on, and dropSession needs it to send its
  // command.
  server.stopListener(0);
  dropSession();
  // No server to reconnect to: the INSERT fails and is nowhere.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
  EXPECT_FALSE(connection->isConnected());
  // The next session will have this number as its index, as the server counts from 0.
  const std::size_t sessionsWhileAway = server.sessionCount();

  ASSERT_TRUE(server.startListener(0));
  // Runs in a single call, without a -10108 in between: autocommit is on and the isolation level
  // is the default. The test of the failed isolation restore shows the other case.
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(sessionsWhileAway + 1, server.sessionCount());
  // Nothing twice: the INSERT went once, on the new session, after its schema.
  EXPECT_EQ((std::vector<std::string>{"SET SCHEMA S1", "INSERT INTO T VALUES (2)"}),
            sqlOf(server.requests(sessionsWhileAway)));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
  // Confirms that the INSERT which failed while the server was away was not kept and sent later.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->execute("SELECT A FROM T WHERE A = 1")) << errorOf(statement);
}

// The schema the server reported is the one a new session must get: sent as
// a quoted name, it resolves to that schema whatever its case or blanks.
TEST_F(ExportedReconnectTest, AReconnectReturnsToTheSchemaTheServerReported) {
  struct Case {
    std::string reported;
    std::string sent;
  };
  // A quote inside the name is doubled, so say "hi" is sent as "say ""hi""". S2 would work without
  // quotes but gets them as well, in contrast to the S1 of the connect property.
  const Case kCases[] = {
      {"Mixed Case", "SET SCHEMA \"Mixed Case\""},
      {"lower", "SET SCHEMA \"lower\""},
      {"say \"hi\"", "SET SCHEMA \"say \"\"hi\"\"\""},
      {"S2", "SET SCHEMA \"S2\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reported);
    if (connection != nullptr) {
      connection->releaseStatement(statement);
      statement = nullptr;
      environment.releaseConnection(connection);
      connection = nullptr;
    }
    TestServer::Hooks hooks = server.hooks();
    // Without this the value from the case before would be reported at the new connect already.
    hooks.reportedSchema.clear();
    server.setHooks(hooks);
    connectInS1();
    connection->setAutoCommit(true);
    hooks.reportedSchema = c.reported;
    server.setHooks(hooks);
    // The reply to this statement brings the reported schema to the client, where it replaces S1
    // from the connect property.
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
    char schema[64] = {};
    TROBIX_Length length = 0;
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::UTF8, sizeof schema, &length);
    ASSERT_EQ(c.reported, std::string(schema));
    dropSession();

    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (2)"));
    const std::size_t fresh = server.sessionCount() - 1;
    ASSERT_NE(session, fresh);
    ASSERT_TRUE(connection->isConnected()) << errorOf(connection);
    const std::vector<std::string> sent = sqlOf(server.requests(fresh));
    ASSERT_FALSE(sent.empty());
    // Must be the very first SQL on the new session, so no statement can run in the wrong schema.
    EXPECT_EQ(c.sent, sent.front());
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::UTF8, sizeof schema, &length);
    // The reconnect must not have put back S1, nor kept the quotes or doubled quotes of the text
    // it sent.
    EXPECT_EQ(c.reported, std::string(schema));
  }
}

// The new session is dropped at its SET SCHEMA: the reconnect fails there,
// once, without a reconnect of its own from inside connect, and the next
// statement reconnects.
TEST_F(ExportedReconnectTest, ASessionDroppedAtItsSchemaFailsTheReconnectOnce) {
  connectInS1();
  connection->setAutoCommit(true);
  TestServer::Hooks hooks = server.hooks();
  hooks.dropSetSchemas = 3;  // more than one: a nested reconnect would find one, too
  server.setHooks(hooks);
  dropSession();
  const std::size_t before = server.sessionCount();

  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
  EXPECT_FALSE(connection->isConnected());
  // One new session, not two: the failed reconnect did not start another from inside.
  ASSERT_EQ(before + 1, server.sessionCount());
  EXPECT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sqlOf(server.requests(before)));
  EXPECT_TRUE(server.waitForSessionEnd(before));
  // Of the three drops armed, one was used up, which gives the same answer from the server's side.
  EXPECT_EQ(2, server.hooks().dropSetSchemas);

  // Switched off, so that the SET SCHEMA of the next attempt goes through.
  hooks.dropSetSchemas = 0;
  server.setHooks(hooks);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(before + 2, server.sessionCount());
  EXPECT_EQ((std::vector<std::string>{"SET SCHEMA S1", "INSERT INTO T VALUES (2)"}),
            sqlOf(server.requests(before + 1)));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
}

// The new session refuses the isolation level the connection held: it must
// not stay on at the default level, or every later statement would run there
// unnoticed. The next statement reconnects and restores the level first.
TEST_F(ExportedReconnectTest, AFailedIsolationRestoreLeavesNoSessionAtTheWrongLevel) {
  // Connects without a schema, unlike connectInS1. A SET SCHEMA would be the first statement on
  // the new session and would use up the one error meant for the isolation level.
  connection = environment.createConnection();
  ASSERT_NE(nullptr, connection);
  TROBIX_ConnectProperties properties;
  ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
      << errorOf(connection);
  session = server.sessionCount() - 1;
  statement = connection->createStatement();
  ASSERT_NE(nullptr, statement);
  connection->setAutoCommit(true);
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3)) << errorOf(connection);
  dropSession();
  TestServer::Hooks hooks = server.hooks();
  // Armed after dropSession, whose own command is an ExecuteDirect as well and would otherwise
  // take the error.
  hooks.bareErrorType = P::MessageType_ExecuteDirect;
  hooks.bareErrors = 1;  // the restore's SET on the new session
  server.setHooks(hooks);

  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_NE(0, statement->error().getErrorCode()) << errorOf(statement);
  const std::size_t refused = server.sessionCount() - 1;
  ASSERT_NE(session, refused);
  // The refused session is given up, although the logon on it had worked.
  ASSERT_FALSE(connection->isConnected());
  EXPECT_TRUE(server.waitForSessionEnd(refused));
  // The connection still remembers the level it is meant to have, so the next attempt can restore
  // it.
  EXPECT_EQ(3, connection->getTransactionIsolation());

  // Above READ COMMITTED a reconnected statement is not repeated for the
  // caller: it hears of the reconnect, and nothing was sent.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (2)"));
  EXPECT_EQ(-10108, statement->error().getErrorCode()) << errorOf(statement);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  // `refused` is an index, so the count was one higher then; one more session since makes refused
  // + 2.
  ASSERT_EQ(refused + 2, server.sessionCount());
  // The INSERT appears once: the call that returned -10108 had sent nothing.
  EXPECT_EQ((std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "INSERT INTO T VALUES (2)"}),
            sqlOf(server.requests(refused + 1)));
  EXPECT_EQ(3, connection->getTransactionIsolation());
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
}

// A prepared statement after a failed reconnect: each execute says why it
// failed, and the one that finds the server back reconnects as the round
// trip would, so the next runs the statement once on the new session.
TEST_F(ExportedReconnectTest, APreparedStatementRecoversAfterAFailedReconnect) {
  connectInS1();
  connection->setAutoCommit(true);
  TROBIX_PreparedStatement* prepared = connection->createPreparedStatement();
  ASSERT_NE(nullptr, prepared);
  // Releases the prepared statement on each way out, including a failed ASSERT. It runs at the end
  // of the test body and so before TearDown releases the connection.
  struct Release {
    TROBIX_Connection* c;
    TROBIX_PreparedStatement* p;
    ~Release() { c->releaseStatement(p); }
  } release{connection, prepared};
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO T VALUES (1)")) << errorOf(prepared);
  server.stopListener(0);
  dropSession();
  // The first execute after the loss notices it, tries to reconnect and reports the failed
  // attempt.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << errorOf(prepared);
  EXPECT_FALSE(connection->isConnected());
  // Still no server: a reason every time, never a bare failure.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  // The connection is known to be closed by now, hence -10821 and not the -10807 of the call
  // before.
  EXPECT_EQ(-10821, prepared->error().getErrorCode()) << errorOf(prepared);
  const std::size_t sessionsWhileAway = server.sessionCount();

  ASSERT_TRUE(server.startListener(0));
  // Connects successfully but does not run: the statement id belonged to the old session, so the
  // caller is told with -10108 and repeats the call.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10108, prepared->error().getErrorCode()) << errorOf(prepared);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(sessionsWhileAway + 1, server.sessionCount());
  EXPECT_EQ(0, rowsOf("SELECT A FROM T"));  // not sent

  ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorOf(prepared);
  // The repeated call uses the session opened by the call before.
  EXPECT_EQ(sessionsWhileAway + 1, server.sessionCount());
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  // On the new session: its schema, then the statement prepared and run once.
  const std::vector<Bytes> requests = server.requests(sessionsWhileAway);
  EXPECT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sqlOf(requests));
  // Counts the requests of one message type on the new session. Prepares and executes do not show
  // in sqlOf, which looks at directly executed SQL.
  const auto sentOf = [&](P::MessageTypeEnum type) {
    return std::count_if(requests.begin(), requests.end(),
                         [&](const Bytes& r) { return TestServer::messageTypeOf(r) == type; });
  };
  // Prepared once more on the new session, because its id was valid on the old one only, although
  // the application called prepare just once.
  EXPECT_EQ(1, sentOf(P::MessageType_Prepare));
  EXPECT_EQ(1, sentOf(P::MessageType_Execute));
}

}  // namespace
}  // namespace TROBIX
