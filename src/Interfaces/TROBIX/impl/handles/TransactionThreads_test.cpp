// Threads sharing one connection, each with its own statement, each
// committing after its insert: a commit of one thread may end the
// transaction another thread's statement was sent in, and what each call
// reports must match what the server did. Before them, the two steps that
// keep the record in line with the server when sessions are chosen by
// several threads: a session is enlisted in the transaction as it stands
// when its request goes out, and a commit that reached a session outside
// the transaction leaves it. And what a request and a distributed start
// find when another thread's reconnect replaced their session between two
// of their steps.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/HeldRecordTest.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/statement/ReportedOutcomeTest.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {

class TransactionThreadsProbe {
 public:
  static TROBIX_Retcode reply(Connection& c, ClientConnectionID id, TransactionAction action, Error& e) {
    bool receiveFailed = false;
    // As the reply of a statement's request, which may reconnect.
    return c.updateTransactionStatus(id, action, e, receiveFailed, true);
  }
  // As the join of a second writer starts the distributed transaction.
  static TROBIX_Retcode xaStart(Connection& c, Error& e, bool& ended) { return c.xaStart(e, &ended); }
  // What the application's rollback does to a transaction lost with its
  // session; a rollback itself would wait for the status lock a start holds.
  static void acknowledgeLostTransaction(Connection& c) { c.transaction().clearLost(); }
};

namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace transactionthreadstest {

using outcometest::Outcome;
using recordtest::Held;

// The record as the statements of other threads left it: no transaction
// (session 1 chosen as primary), a read transaction of session 1 that
// session 2 joined, or a write transaction of session 1 that session 2
// joined under a token. Session 3 takes no part.
class ChosenSessionTest : public recordtest::HeldRecordTest {
 protected:
  void hold(Held held) { HeldRecordTest::hold(held, 1, 2, true); }
};

struct EnlistCase {
  Held held;
  ClientConnectionID session;
  bool write;
  bool enlisted;
  TROBIX_Connection::TransactionStatus state;  // afterwards
  ClientConnectionID primary;                  // afterwards
};

const EnlistCase kEnlistCases[] = {
    // No transaction: the session sent now starts it, whatever another
    // thread chose before.
    {Held::None, 1, false, true, TROBIX_Connection::NO_TRANSACTION, 1},
    {Held::None, 3, false, true, TROBIX_Connection::NO_TRANSACTION, 3},
    {Held::None, 3, true, true, TROBIX_Connection::NO_TRANSACTION, 3},
    // A read transaction takes in any session; a write of another session
    // than the primary makes it primary of a write transaction.
    {Held::Read, 2, false, true, TROBIX_Connection::READ_TRANSACTION, 1},
    {Held::Read, 3, false, true, TROBIX_Connection::READ_TRANSACTION, 1},
    {Held::Read, 1, true, true, TROBIX_Connection::READ_TRANSACTION, 1},
    {Held::Read, 2, true, true, TROBIX_Connection::WRITE_TRANSACTION, 2},
    {Held::Read, 3, true, true, TROBIX_Connection::WRITE_TRANSACTION, 3},
    // A write transaction only its members: another needs an XA join.
    {Held::Write, 1, true, true, TROBIX_Connection::WRITE_TRANSACTION, 1},
    {Held::Write, 2, false, true, TROBIX_Connection::WRITE_TRANSACTION, 1},
    {Held::Write, 3, false, false, TROBIX_Connection::WRITE_TRANSACTION, 1},
    {Held::Write, 3, true, false, TROBIX_Connection::WRITE_TRANSACTION, 1},
};

// Whatever the server answers an enlisted session, a started read or write
// transaction, the record takes; a session refused was sent nothing and
// the record is as it was.
TEST_F(ChosenSessionTest, AnEnlistedSessionsStartIsTakenAndARefusedOneChangesNothing) {
  for (const EnlistCase& c : kEnlistCases) {
    for (const TransactionAction started : {TA_READTRANS, TA_WRITETRANS}) {
      if (started == TA_WRITETRANS && !c.write) continue;
      SCOPED_TRACE(testing::Message() << "held " << static_cast<int>(c.held) << " session " << c.session << " write "
                                      << c.write << " reply " << started);
      hold(c.held);
      const std::int64_t ended = record().getTransactionCount();
      EXPECT_EQ(c.enlisted, connection->enlistForRequest(c.session, c.write));
      EXPECT_EQ(c.state, record().getState());
      EXPECT_EQ(c.primary, record().getPrimaryConnection());
      EXPECT_EQ(ended, record().getTransactionCount());
      if (!c.enlisted) {
        EXPECT_FALSE(record().isTransactionParticipant(c.session));
        continue;
      }
      Error error = newError();
      EXPECT_EQ(TROBIX_OK, TransactionThreadsProbe::reply(*connection, c.session, started, error))
          << error.getErrorText(Error::NPOS);
      EXPECT_TRUE(record().isTransactionParticipant(c.session));
      if (started == TA_WRITETRANS) {
        EXPECT_TRUE(record().isWriteTransactionParticipant(c.session));
      }
    }
  }
}

enum class Given { Nothing, Warning, Error };

struct RefusedCase {
  bool joins;   // the sender has the session join (sendEnlisted), or gives up
  Given given;  // in the list before the request
  int reason;   // the only entry afterwards
};

const RefusedCase kRefusedCases[] = {
    {false, Given::Nothing, -10922},
    // A warning an earlier step left is no reason why nothing was sent.
    {false, Given::Warning, -10922},
    // An error an earlier step left is, and it stays the one.
    {false, Given::Error, -10210},
    // The XA join fails: the fixture has no server to send it to.
    {true, Given::Nothing, -10821},
    {true, Given::Warning, -10821},
};

// Session 3, outside the write transaction, sends nothing, and the list
// says why.
TEST_F(ChosenSessionTest, ASessionThatMayNotTakePartSendsNothingAndTellsWhy) {
  for (const RefusedCase& c : kRefusedCases) {
    SCOPED_TRACE(testing::Message() << "joins " << c.joins << " given " << static_cast<int>(c.given));
    hold(Held::Write);
    Error error = newError();
    if (c.given == Given::Warning)
      error.addSQLError(100, Communication::Protocol::ErrorLevel_Warning, 0, "01000", "careful", 7,
                        TROBIX_StringEncodingType::UTF8);
    if (c.given == Given::Error) error.setRuntimeError(*connection, TROBIX_ERR_SQLCMD_NOTPREPARED);
    bool sent = false;
    if (c.joins) {
      EXPECT_FALSE(connection->sendEnlisted(3, false, error, [&] { sent = true; }));
    } else {
      EXPECT_FALSE(connection->sendEnlistedChoosing(
          3, false, error, [](ClientConnectionID) -> ClientConnectionID { return 0; },
          [&](ClientConnectionID) { sent = true; }));
    }
    EXPECT_FALSE(sent);
    EXPECT_EQ(1u, error.getTotalErrorCount());
    EXPECT_EQ(c.reason, error.getErrorCode());
    EXPECT_FALSE(error.isWarning());
    EXPECT_FALSE(record().isTransactionParticipant(3));
  }
}

struct EndCase {
  TransactionAction action;
  Held held;
  ClientConnectionID from;
  bool ends;
};

const EndCase kEndCases[] = {
    // A commit or rollback chosen for an earlier transaction reached a
    // session that has no part in the one held now: that one goes on.
    {TA_COMMIT, Held::Write, 3, false},
    {TA_ROLLBACK, Held::Write, 3, false},
    {TA_COMMIT, Held::Read, 3, false},
    {TA_ROLLBACK, Held::Read, 3, false},
    // From the primary session or a member, the transaction ends.
    {TA_COMMIT, Held::Write, 1, true},
    {TA_ROLLBACK, Held::Write, 2, true},
    {TA_COMMIT, Held::Read, 2, true},
    {TA_COMMIT, Held::None, 3, true},
};

TEST_F(ChosenSessionTest, AnEndOnASessionOutsideTheTransactionLeavesIt) {
  for (const EndCase& c : kEndCases) {
    SCOPED_TRACE(testing::Message() << "action " << c.action << " held " << static_cast<int>(c.held) << " from "
                                    << c.from);
    hold(c.held);
    const TROBIX_Connection::TransactionStatus state = record().getState();
    const std::int64_t ended = record().getTransactionCount();
    const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::uint32_t rollbacks = connection->getCounter(ProfileCounters::ROLLBACKCOUNT);
    Error error = newError();
    EXPECT_EQ(TROBIX_OK, TransactionThreadsProbe::reply(*connection, c.from, c.action, error));
    EXPECT_EQ(0, error.getErrorCode());
    EXPECT_EQ(ended + (c.ends ? 1 : 0), record().getTransactionCount());
    EXPECT_EQ(c.ends ? TROBIX_Connection::NO_TRANSACTION : state, record().getState());
    EXPECT_EQ(c.ends ? 0 : 1, record().getPrimaryConnection());
    if (!c.ends) {
      EXPECT_TRUE(record().isTransactionParticipant(c.held == Held::Write ? 2 : 1));
    }
    // Counted all the same: the server did end a transaction.
    EXPECT_EQ(commits + (c.action == TA_COMMIT ? 1 : 0), connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks + (c.action == TA_ROLLBACK ? 1 : 0), connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
  }
}

// What the sender does, out of the round-trip lock, when its sessions
// could not take part.
enum class Again {
  Joins,    // the sessions left out join the write transaction, as XA joins make them
  Retries,  // tries again, as if another thread's commit ended each join at once
  GivesUp,
};

struct AllCase {
  Held held;
  ClientConnectionID sessions[2];  // a second of 0: one session
  bool write;
  Again again;
  bool sent;
  int agains;  // how often the sender was asked to join anew
};

const AllCase kAllCases[] = {
    // Writers the joins made branches of the write transaction.
    {Held::Write, {1, 2}, true, Again::GivesUp, true, 0},
    {Held::Write, {2, 3}, true, Again::Joins, true, 1},
    {Held::Write, {2, 3}, true, Again::GivesUp, false, 1},
    // Never taking part, it is tried a fixed number of times; a join after
    // the last try would go unused.
    {Held::Write, {2, 3}, true, Again::Retries, false, Connection::kMaxEnlistments},
    // Writers enlisted one after another would each start a transaction of
    // their own; readers each join a read transaction.
    {Held::Read, {2, 3}, true, Again::GivesUp, false, 1},
    {Held::Read, {2, 3}, false, Again::GivesUp, true, 0},
    // One session as a single request enlists; none (0): the round trip
    // reconnects.
    {Held::Write, {3, 0}, false, Again::GivesUp, false, 1},
    {Held::Write, {0, 0}, true, Again::GivesUp, true, 0},
};

// An execution on several sessions sends on them all under the hold that
// found them taking part, joins anew out of it, and when they never take
// part sends nothing and says why.
TEST_F(ChosenSessionTest, AnExecutionOnSeveralSessionsSendsOnlyWhenAllTakePart) {
  for (const AllCase& c : kAllCases) {
    SCOPED_TRACE(testing::Message() << "held " << static_cast<int>(c.held) << " sessions " << c.sessions[0] << ","
                                    << c.sessions[1] << " write " << c.write << " again "
                                    << static_cast<int>(c.again));
    hold(c.held);
    ClientConnectionIDSet sessions(connection->getAllocator().smallSizeAllocator());
    sessions.insert(c.sessions[0]);
    if (c.sessions[1] != 0) sessions.insert(c.sessions[1]);
    Error error = newError();
    int agains = 0;
    int sends = 0;
    bool heldWhileJoining = false;
    bool heldWhileSending = false;
    const bool sent = connection->sendEnlistedAll(
        sessions, c.write, error,
        [&] {
          ++agains;
          heldWhileJoining = heldWhileJoining || connection->roundTripLock().heldByThisThread();
          if (c.again == Again::Joins) {
            for (const ClientConnectionID session : sessions)
              if (!record().isWriteTransactionParticipant(session)) record().onJoinToWriteTransaction(session);
          }
          return c.again != Again::GivesUp;
        },
        [&] {
          ++sends;
          heldWhileSending = connection->roundTripLock().heldByThisThread();
        });
    EXPECT_EQ(c.sent, sent);
    EXPECT_EQ(c.sent ? 1 : 0, sends);
    EXPECT_EQ(c.agains, agains);
    EXPECT_FALSE(heldWhileJoining);
    EXPECT_FALSE(connection->roundTripLock().heldByThisThread());
    if (c.sent) {
      EXPECT_TRUE(heldWhileSending);
      EXPECT_EQ(0u, error.getTotalErrorCount());
    } else {
      EXPECT_EQ(1u, error.getTotalErrorCount());
      EXPECT_EQ(-10922, error.getErrorCode());
    }
  }
}

// A request whose session never takes part chooses again a fixed number of
// times, and one without a session never.
TEST_F(ChosenSessionTest, ARequestChoosesAgainAFixedNumberOfTimes) {
  for (const ClientConnectionID session : {3, 0}) {
    SCOPED_TRACE(testing::Message() << "session " << session);
    hold(Held::Write);
    Error error = newError();
    int chosen = 0;
    bool sent = false;
    EXPECT_FALSE(connection->sendEnlistedChoosing(
        session, false, error,
        [&](ClientConnectionID left) {
          ++chosen;
          return left;
        },
        [&](ClientConnectionID) { sent = true; }));
    EXPECT_FALSE(sent);
    EXPECT_EQ(session == 0 ? 0 : Connection::kMaxEnlistments, chosen);
    EXPECT_EQ(1u, error.getTotalErrorCount());
    EXPECT_EQ(-10922, error.getErrorCode());
  }
}

// The client runtime, with one step run on the calling thread at one lock
// or release of the one mutex it was told to watch: the test makes another
// thread's work fall exactly between two steps of the code under test.
class SteppedRuntime : public ClientRuntime {
 public:
  enum class At { Release, Lock };
  // Makes the next mutex this thread locks the one watched (the lock of a
  // scope the caller opens and closes next).
  void watchNextLock() {
    m_learner = std::this_thread::get_id();
    m_learning.store(true);
  }
  // `step` runs once, on this thread: after its `count`-th release of the
  // watched mutex, or before its `count`-th lock of it. A step may set the
  // next one.
  void runAt(At at, int count, std::function<void()> step) {
    m_thread = std::this_thread::get_id();
    m_step = std::move(step);
    m_at.store(at);
    m_left.store(count);
  }
  bool lockMutex(void* handle) override {
    if (m_learning.load() && std::this_thread::get_id() == m_learner && m_learning.exchange(false))
      m_watched.store(handle);
    if (m_at.load() == At::Lock) stepAt(handle);
    return ClientRuntime::lockMutex(handle);
  }
  bool releaseMutex(void* handle) override {
    const bool released = ClientRuntime::releaseMutex(handle);
    if (m_at.load() == At::Release) stepAt(handle);
    return released;
  }

 private:
  void stepAt(void* handle) {
    if (handle != m_watched.load() || m_left.load() == 0 || std::this_thread::get_id() != m_thread) return;
    if (m_left.fetch_sub(1) != 1) return;
    // A copy runs: the step may set the next one.
    const std::function<void()> step = m_step;
    step();
  }
  // m_learner is set before m_learning, and read only once it is seen set.
  std::thread::id m_learner;
  std::atomic<bool> m_learning{false};
  std::atomic<void*> m_watched{nullptr};
  // m_thread and m_step are set before m_left counts, and read only once it
  // does; every mutex call of any thread reads m_at.
  std::thread::id m_thread;
  std::function<void()> m_step;
  std::atomic<At> m_at{At::Release};
  std::atomic<int> m_left{0};
};

// A connection that reconnects, without autocommit, routing statements, to a
// server of volumes 1 and 2, with a session of each; table T on volume 1.
class ReplacedSessionWorld {
 public:
  ReplacedSessionWorld() : server(options()), client(&runtime) {}
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2};
    o.tableLocations["T"] = {1};
    return o;
  }
  // Connects, opens the second session and starts a write transaction of
  // the first, which the second has not joined.
  void start() {
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}, {"RECONNECT", "1"}}))
        << client.errorText();
    first = connection().getPrimaryConnection();
    Error error = newError();
    second = connection().openSessionOfVolume(2, error);
    ASSERT_NE(0, second) << client.errorText(error);
    bool receiveFailed = false;
    ASSERT_EQ(TROBIX_OK, client.execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false, first))
        << client.errorText(error);
    ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection().transaction().status());
    ASSERT_EQ(first, connection().transaction().record().getPrimaryConnection());
  }
  Connection& connection() { return *client.connection; }
  Error newError() { return Error(runtime.createSpinlock(connection().allocator), connection().allocator); }
  // What a thread that met the loss of the first session does meanwhile,
  // on a thread of its own: it replaces the sessions and, with `inserting`,
  // writes row 2 on the new one, which starts its own write transaction.
  // With `refused` the server refuses the new logon: the sessions are
  // closed and none replaces them.
  void reconnectOnAnotherThread(bool inserting, bool refused = false) {
    std::string failure;
    server.setRefuseLogon(refused);
    std::thread other([&] {
      ClientConnectionID fresh = 0;
      {
        RoundTripScope roundTrip(connection().roundTripLock());
        const bool connected = connection().reconnect(first, fresh) == TROBIX_OK;
        if (connected == refused) failure = "reconnect: " + client.errorText();
      }
      if (!failure.empty() || !inserting) return;
      // Row 1 went with its session: written after that loss, row 2 runs
      // only once the application has rolled the lost transaction back.
      TransactionThreadsProbe::acknowledgeLostTransaction(connection());
      Error error = newError();
      bool receiveFailed = false;
      if (client.execute("INSERT INTO T VALUES (2)", error, receiveFailed, 0, false) != TROBIX_OK)
        failure = "insert: " + client.errorText(error);
    });
    other.join();
    ASSERT_EQ("", failure);
  }
  // The rows of T once the connection committed; -1 when the commit fails.
  int committedRows() {
    if (connection().commit() != TROBIX_OK) return -1;
    return TestServer::summarize(TestServer::logOn(server, 0)->executeDirect("SELECT A FROM T", true)).rows;
  }

  SteppedRuntime runtime;
  TestServer::Server server;
  testsupport::ConnectionOnServer client;
  ClientConnectionID first = 0;
  ClientConnectionID second = 0;
};

// The second session, outside the first's write transaction, is to join it
// anew; the sessions are replaced before the request or while its join
// waits for the locks. Nothing is sent, and the call says the connection
// was reconnected, so that it may be made again, never that the session
// may not take part.
//
// A reconnect that could not log on replaced nothing: the call is told the
// connection has no session (-10821), never that it was reconnected.
TEST(ReplacedSession, ARequestWhoseSessionGoesWithAReconnectIsToldOfTheReconnect) {
  for (const bool refused : {false, true}) {
    for (const bool duringTheJoin : {false, true}) {
      SCOPED_TRACE(std::string(refused ? "refused logon, " : "") +
                   (duringTheJoin ? "during the join" : "before the request"));
      ReplacedSessionWorld w;
      ASSERT_NO_FATAL_FAILURE(w.start());
      if (!duringTheJoin) {
        ASSERT_NO_FATAL_FAILURE(w.reconnectOnAnotherThread(false, refused));
      }
      Error error = w.newError();
      bool sent = false;
      EXPECT_FALSE(w.connection().sendEnlistedChoosing(
          w.second, true, error,
          [&](ClientConnectionID left) {
            if (duringTheJoin) w.reconnectOnAnotherThread(false, refused);
            return w.connection().rejoin(left, true, error);
          },
          [&](ClientConnectionID) { sent = true; }));
      EXPECT_FALSE(sent);
      EXPECT_EQ(1u, error.getTotalErrorCount());
      EXPECT_EQ(refused ? -10821 : -10108, error.getErrorCode()) << w.client.errorText(error);
      EXPECT_EQ(!refused, w.connection().getPhysicalConnections().isConnected());
    }
  }
}

// The distributed transaction is started for the first session's write
// transaction; another thread's reconnect replaces the first session and
// writes in a transaction of its own after the transaction and its session
// were read, before or after the start's request found its session. The
// start is over, quietly: nothing goes to the new session, and the other
// thread's transaction is not rolled back.
TEST(ReplacedSession, AStartWhoseTransactionGoesWithAReconnectEndsNoOtherTransaction) {
  struct Case {
    const char* name;
    SteppedRuntime::At at;
    int count;
  };
  const Case kCases[] = {
      // The transaction and its session are read under the start's first hold.
      {"after the read", SteppedRuntime::At::Release, 1},
      // The exchange has the session in hand and waits for the lock.
      {"before the exchange's lock", SteppedRuntime::At::Lock, 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ReplacedSessionWorld w;
    ASSERT_NO_FATAL_FAILURE(w.start());
    w.runtime.watchNextLock();
    { const RoundTripScope learned(w.connection().roundTripLock()); }
    std::int64_t other = -1;
    w.runtime.runAt(c.at, c.count, [&] {
      w.reconnectOnAnotherThread(true);
      other = w.connection().transaction().count();
    });
    const std::size_t starts = w.server.requestCount(Communication::Protocol::MessageType_XA_Start);
    Error error = w.newError();
    bool ended = false;
    EXPECT_EQ(TROBIX_NOT_OK, TransactionThreadsProbe::xaStart(w.connection(), error, ended));
    ASSERT_NE(-1, other) << "the other thread's work never ran";
    EXPECT_TRUE(ended);
    EXPECT_EQ(0u, error.getTotalErrorCount()) << w.client.errorText(error);
    EXPECT_EQ(starts, w.server.requestCount(Communication::Protocol::MessageType_XA_Start));
    EXPECT_EQ(other, w.connection().transaction().count());
    EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, w.connection().transaction().status());
    EXPECT_FALSE(w.connection().transaction().isDistributed());
    // Row 1 went with its session; row 2 is the other thread's, still to commit.
    EXPECT_EQ(1, w.committedRows());
  }
}

// Another thread's reconnect has closed the sessions and not yet connected
// anew when the start, its transaction read, goes on: the start waits for
// that reconnect, which ends the transaction, and is over quietly. It never
// fails as "not connected" on a connection that is reconnecting.
TEST(ReplacedSession, AStartMeetingAReconnectHalfwayWaitsForItsEnd) {
  ReplacedSessionWorld w;
  ASSERT_NO_FATAL_FAILURE(w.start());
  w.runtime.watchNextLock();
  { const RoundTripScope learned(w.connection().roundTripLock()); }
  std::mutex mutex;
  std::condition_variable changed;
  bool closed = false;  // under mutex
  bool goOn = false;    // under mutex
  std::string failure;
  const auto letGo = [&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      goOn = true;
    }
    changed.notify_all();
  };
  std::thread other;
  w.runtime.runAt(SteppedRuntime::At::Release, 1, [&] {
    other = std::thread([&] {
      const RoundTripScope roundTrip(w.connection().roundTripLock());
      // A reconnect's close, under the lock it holds to its end.
      (void)w.connection().release(false, true);  // always TROBIX_OK: it only closes sessions
      {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = true;
      }
      changed.notify_all();
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return goOn; });
      }
      ClientConnectionID fresh = 0;
      if (w.connection().reconnect(w.first, fresh) != TROBIX_OK) failure = "reconnect: " + w.client.errorText();
    });
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return closed; });
    }
    // The reconnect goes on once the start wants the lock again.
    w.runtime.runAt(SteppedRuntime::At::Lock, 1, letGo);
  });
  const std::size_t starts = w.server.requestCount(Communication::Protocol::MessageType_XA_Start);
  Error error = w.newError();
  bool ended = false;
  const TROBIX_Retcode rc = TransactionThreadsProbe::xaStart(w.connection(), error, ended);
  letGo();  // a start that never wanted the lock again
  if (other.joinable()) other.join();
  ASSERT_EQ("", failure);
  EXPECT_EQ(TROBIX_NOT_OK, rc);
  EXPECT_TRUE(ended);
  EXPECT_EQ(0u, error.getTotalErrorCount()) << w.client.errorText(error);
  EXPECT_EQ(starts, w.server.requestCount(Communication::Protocol::MessageType_XA_Start));
  EXPECT_TRUE(w.connection().getPhysicalConnections().isConnected());
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, w.connection().transaction().status());
}

std::string errorOf(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

TEST(TransactionThreads, EveryInsertReportedDoneIsStoredAndNoneReportedFailed) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = environment.createConnection();
  ASSERT_NE(nullptr, connection);
  ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
      << errorOf(connection);
  TROBIX_Statement* setup = connection->createStatement();
  ASSERT_NE(nullptr, setup);
  ASSERT_EQ(TROBIX_OK, setup->execute("CREATE TABLE T (W INT, I INT)")) << errorOf(setup);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  connection->setAutoCommit(false);

  constexpr int kThreads = 2;
  constexpr int kRounds = 150;
  std::vector<std::vector<Outcome>> outcomes(kThreads, std::vector<Outcome>(kRounds, Outcome::NotRun));
  std::vector<std::string> failures(kThreads);
  const auto work = [&](int w) {
    TROBIX_Statement* statement = connection->createStatement();
    if (statement == nullptr) {
      failures[static_cast<std::size_t>(w)] = "no statement: " + errorOf(connection);
      return;
    }
    for (int i = 0; i < kRounds; ++i) {
      const std::string sql = "INSERT INTO T VALUES (" + std::to_string(w) + ", " + std::to_string(i) + ")";
      Outcome& outcome = outcomes[static_cast<std::size_t>(w)][static_cast<std::size_t>(i)];
      if (statement->execute(sql.c_str()) != TROBIX_OK) {
        outcome = Outcome::Failed;
        if (failures[static_cast<std::size_t>(w)].empty()) failures[static_cast<std::size_t>(w)] = errorOf(statement);
        continue;
      }
      // Done once committed: by this commit, or by the other thread's.
      const TROBIX_Retcode rc = connection->commit();
      outcome = rc == TROBIX_OK ? Outcome::Done : Outcome::Failed;
      if (rc != TROBIX_OK && failures[static_cast<std::size_t>(w)].empty()) {
        failures[static_cast<std::size_t>(w)] = "commit: " + errorOf(connection);
      }
    }
    connection->releaseStatement(statement);
  };
  std::vector<std::thread> threads;
  for (int w = 0; w < kThreads; ++w) threads.emplace_back(work, w);
  for (std::thread& t : threads) t.join();

  // Every call succeeds: the commits of one thread never turn the other
  // thread's insert into a failure.
  for (int w = 0; w < kThreads; ++w) EXPECT_EQ("", failures[static_cast<std::size_t>(w)]) << "thread " << w;
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);

  std::set<std::pair<int, int>> stored;
  ASSERT_EQ(TROBIX_OK, setup->execute("SELECT W, I FROM T")) << errorOf(setup);
  TROBIX_ResultSet* rows = setup->getResultSet();
  ASSERT_NE(nullptr, rows);
  std::size_t count = 0;
  for (TROBIX_Retcode rc = rows->next(); rc == TROBIX_OK; rc = rows->next()) {
    int w = -1;
    int i = -1;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &w, &indicator, sizeof w, false)) << errorOf(rows);
    ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_INT4, &i, &indicator, sizeof i, false)) << errorOf(rows);
    stored.insert({w, i});
    ++count;
  }
  EXPECT_EQ(count, stored.size()) << "a row stored twice";
  for (int w = 0; w < kThreads; ++w) {
    for (int i = 0; i < kRounds; ++i) {
      const Outcome outcome = outcomes[static_cast<std::size_t>(w)][static_cast<std::size_t>(i)];
      const bool present = stored.count({w, i}) == 1;
      if (outcome == Outcome::Done) {
        EXPECT_TRUE(present) << "reported done, not stored: " << w << " " << i;
      }
      if (outcome == Outcome::Failed) {
        EXPECT_FALSE(present) << "reported failed, yet stored: " << w << " " << i;
      }
      EXPECT_NE(Outcome::NotRun, outcome) << w << " " << i;
    }
  }
  environment.releaseConnection(connection);
  server.stop();
}

// Several sessions: each thread's inserts go to a table of its own volume, so
// its statements run on their own session, chosen before another thread's
// commit ends the transaction and a third thread's statement picks a new
// primary session.
TEST(TransactionThreads, OverSeveralVolumesEveryOutcomeMatchesTheStoredRows) {
  constexpr int kThreads = 3;
  constexpr int kRounds = 60;
  TestServer::Server::Options options;
  options.volumes = {1, 2, 3};
  for (int w = 0; w < kThreads; ++w) {
    options.tableLocations["T" + std::to_string(w)] = {static_cast<std::uint32_t>(w + 1)};
  }
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  for (int w = 0; w < kThreads; ++w) {
    const std::string create = "CREATE TABLE T" + std::to_string(w) + " (I INT)";
    TestServer::logOn(server, 0)->executeDirect(create.c_str(), true);
  }
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}))
      << client.errorText();
  Connection& connection = *client.connection;

  struct Worker {
    PreparedStatement* statement = nullptr;
    std::int32_t value = 0;
    std::vector<Outcome> outcomes = std::vector<Outcome>(kRounds, Outcome::NotRun);
    std::string failure;
  };
  std::vector<Worker> workers(kThreads);
  for (int w = 0; w < kThreads; ++w) {
    Worker& worker = workers[static_cast<std::size_t>(w)];
    worker.statement = new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection);
    const std::string sql = "INSERT INTO T" + std::to_string(w) + " VALUES (?)";
    ASSERT_EQ(TROBIX_OK, worker.statement->prepare(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii))
        << client.errorText(worker.statement->error());
    ASSERT_EQ(TROBIX_OK, worker.statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, &worker.value, nullptr,
                                                         sizeof worker.value, 0, 0, false));
  }
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();

  const auto work = [&](Worker& worker) {
    for (int i = 0; i < kRounds; ++i) {
      Outcome& outcome = worker.outcomes[static_cast<std::size_t>(i)];
      worker.value = i;
      if (worker.statement->execute() != TROBIX_OK) {
        outcome = Outcome::Failed;
        if (worker.failure.empty()) worker.failure = client.errorText(worker.statement->error());
        continue;
      }
      const TROBIX_Retcode rc = connection.commit();
      outcome = rc == TROBIX_OK ? Outcome::Done : Outcome::Failed;
      if (rc != TROBIX_OK && worker.failure.empty()) worker.failure = "commit: " + client.errorText();
    }
  };
  std::vector<std::thread> threads;
  for (Worker& worker : workers) threads.emplace_back(work, std::ref(worker));
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();

  // What each table holds after the last commit.
  Statement* reader = createStatement(connection);
  ASSERT_NE(nullptr, reader);
  for (int w = 0; w < kThreads; ++w) {
    Worker& worker = workers[static_cast<std::size_t>(w)];
    EXPECT_EQ("", worker.failure) << "thread " << w;
    ASSERT_NO_FATAL_FAILURE(outcometest::expectStoredAsReported(*reader, "T" + std::to_string(w), worker.outcomes));
    worker.statement->~PreparedStatement();
    connection.allocator.deallocate(worker.statement);
  }
  releaseStatement(connection, reader);
  server.stop();
}

}  // namespace transactionthreadstest
}  // namespace
}  // namespace TROBIX
