// A call of one thread that meets the reconnect another thread runs on the
// same connection, held by the test server halfway: the sessions are closed
// and the new logon waits for its answer. The call waits for that
// reconnect to end and goes on as it ended; it is never told that the
// connection has no session while a reconnect is about to give it one.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

// The client runtime, telling the test when the thread it watches goes for
// the round-trip lock, which it then waits for while another thread's
// reconnect holds it.
class LockWatchingRuntime : public ClientRuntime {
 public:
  // The next mutex the calling thread locks is the one watched (the lock
  // of a round-trip scope the caller opens and closes next).
  void learnNextLock() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_learner = std::this_thread::get_id();
    m_learning = true;
  }
  // The calling thread is watched from now on.
  void watchThisThread() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watchedThread = std::this_thread::get_id();
  }
  // The watched thread's call is over.
  void finished() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_finished = true;
    }
    m_changed.notify_all();
  }
  // Waits until the watched thread wants the watched mutex or its call is
  // over; true for the first.
  bool waitForWantOrEnd() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_wanted || m_finished; });
    return m_wanted;
  }
  // Watches the next call anew.
  void rearm() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_watchedThread = std::thread::id();
    m_wanted = false;
    m_finished = false;
  }
  bool lockMutex(void* handle) override {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      const std::thread::id me = std::this_thread::get_id();
      if (m_learning && me == m_learner) {
        m_learning = false;
        m_watched = handle;
      } else if (handle == m_watched && me == m_watchedThread && !m_wanted) {
        m_wanted = true;
        m_changed.notify_all();
      }
    }
    return ClientRuntime::lockMutex(handle);
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::thread::id m_learner;
  bool m_learning = false;
  void* m_watched = nullptr;
  std::thread::id m_watchedThread;
  bool m_wanted = false;
  bool m_finished = false;
};

// One connection to the server, reconnecting, with table T of three rows.
class ReconnectUnderWay : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    admin = TestServer::logOn(server, 0);
    for (const char* sql : {"CREATE TABLE T (A INT)", "INSERT INTO T VALUES (1)", "INSERT INTO T VALUES (2)",
                            "INSERT INTO T VALUES (3)"})
      ASSERT_EQ(0, TestServer::summarize(admin->executeDirect(sql, true)).errorCode) << sql;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", "1"}})) << client.errorText();
    session = server.sessionCount() - 1;
    runtime.learnNextLock();
    { const RoundTripScope learned(client.connection->roundTripLock()); }
  }
  void TearDown() override { server.stop(); }

  // Ends the connection's session on the server and waits until it ended.
  void dropSession() {
    const std::string command =
        "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect(command, true)).errorCode);
    ASSERT_TRUE(server.waitForSessionEnd(session));
  }
  // Drops the session; `other`'s query meets the loss on a thread of its
  // own and reconnects, its new logon held by the server, so that every
  // session is closed; `call` then runs on a thread of its own, and the
  // logon goes on once `call` wants the round-trip lock (or is over).
  // `waited`: it wanted the lock. `other` may already be in a transaction.
  // `closes`: `call` closes the connection, which has no session after it.
  void whileAReconnectIsHalfway(Statement& other, const std::function<void()>& call, bool& waited,
                                bool closes = false) {
    ASSERT_NO_FATAL_FAILURE(dropSession());
    server.holdNextRequest(P::MessageType_Authenticate);
    std::thread reconnecting(
        [&] { (void)other.execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true); });
    const bool held = server.waitForHeld() >= 0;
    const bool closed = !client.connection->getPhysicalConnections().isConnected();
    runtime.rearm();
    std::thread caller([&] {
      runtime.watchThisThread();
      call();
      runtime.finished();
    });
    waited = runtime.waitForWantOrEnd();
    (void)server.releaseHeld();  // the count does not matter: the call's answer does
    caller.join();
    reconnecting.join();
    session = server.sessionCount() - 1;
    ASSERT_TRUE(held);
    EXPECT_TRUE(closed);
    EXPECT_NE(closes, client.connection->getPhysicalConnections().isConnected());
  }
  // What a call of the connection answered, run as whileAReconnectIsHalfway
  // says: its code, the connection's error text and whether it waited.
  struct Outcome {
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    std::string error;
    bool waited = false;
  };
  Outcome connectionCallMeanwhile(const std::function<TROBIX_Retcode()>& call, bool closes = false) {
    Outcome outcome;
    Statement* other = createStatement(*client.connection);
    EXPECT_NE(nullptr, other);
    if (other == nullptr) return outcome;
    whileAReconnectIsHalfway(
        *other,
        [&] {
          outcome.rc = call();
          outcome.error = client.errorText();
        },
        outcome.waited, closes);
    releaseStatement(*client.connection, other);
    return outcome;
  }
  // The first column of the result set's current row; -1 when it fails.
  int valueOf(ResultSet& rs) {
    int value = -1;
    TROBIX_Length indicator = 0;
    if (rs.getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false) != TROBIX_OK) return -1;
    return value;
  }

  LockWatchingRuntime runtime;
  TestServer::Server server;
  std::unique_ptr<TestServer::ScriptedClient> admin;
  testsupport::ConnectionOnServer client{&runtime};
  std::size_t session = 0;
};

// The rows of a query are all in the client when another thread's call
// meets the lost session and reconnects: the next row is read once that
// reconnect has connected anew, never refused as "not connected" between.
TEST_F(ReconnectUnderWay, RowsAtHandAreReadOnceTheReconnectConnected) {
  Connection& connection = *client.connection;
  Statement* query = createStatement(connection);
  Statement* other = createStatement(connection);
  ASSERT_NE(nullptr, query);
  ASSERT_NE(nullptr, other);
  ASSERT_EQ(TROBIX_OK, query->execute("SELECT A FROM T ORDER BY A", -3, TROBIX_StringEncodingType::Ascii, true))
      << client.errorText(query->error());
  ResultSet* rs = dynamic_cast<ResultSet*>(query->getResultSet());
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next()) << client.errorText(rs->error());
  EXPECT_EQ(1, valueOf(*rs));
  TROBIX_Retcode moved = TROBIX_NOT_OK;
  std::string movedError;
  int value = -1;
  bool waited = false;
  whileAReconnectIsHalfway(
      *other,
      [&] {
        moved = rs->next();
        movedError = client.errorText(rs->error());
        if (moved == TROBIX_OK) value = valueOf(*rs);
      },
      waited);
  EXPECT_TRUE(waited);
  EXPECT_EQ(TROBIX_OK, moved) << movedError;
  EXPECT_EQ(2, value);
  ASSERT_EQ(TROBIX_OK, rs->next()) << client.errorText(rs->error());
  EXPECT_EQ(3, valueOf(*rs));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
  releaseStatement(connection, other);
  releaseStatement(connection, query);
}

// A request of one thread names the session it was built for (a cursor's,
// or a session a statement joined to the transaction) when another thread
// has met the session's loss and is reconnecting: nothing is sent, the
// request waits for the reconnect and is told of it (-10108: it may go
// again), or, where it is a write in a transaction that was lost with its
// session, that the transaction was lost (-10807); never -10821.
TEST_F(ReconnectUnderWay, ARequestForASessionBeingReplacedWaitsAndIsToldOfTheReconnect) {
  struct Case {
    const char* name;
    bool autocommit;
    const char* sql;
    int code;
    const char* text;
  };
  const Case kCases[] = {
      {"a query", true, "SELECT A FROM T WHERE A = 1", -10108, "Session has been reconnected."},
      {"a write in a lost transaction", false, "INSERT INTO T VALUES (5)", -10807,
       "Transaction lost with its session"},
  };
  Connection& connection = *client.connection;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Statement* other = createStatement(connection);
    ASSERT_NE(nullptr, other);
    connection.setAutoCommit(c.autocommit);
    if (!c.autocommit) {
      ASSERT_EQ(TROBIX_OK, other->execute("INSERT INTO T VALUES (4)", -3, TROBIX_StringEncodingType::Ascii, true))
          << client.errorText(other->error());
    }
    const ClientConnectionID built = connection.getPrimaryConnection();
    TROBIX_Retcode rc = TROBIX_OK;
    std::string error;
    bool waited = false;
    whileAReconnectIsHalfway(
        *other,
        [&] {
          Error local(connection.runtime.createSpinlock(connection.getAllocator()), connection.getAllocator());
          bool receiveFailed = false;
          rc = client.execute(c.sql, local, receiveFailed, 0, c.autocommit, built);
          error = client.errorText(local);
        },
        waited);
    EXPECT_TRUE(waited);
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(0u, error.find(std::to_string(c.code) + " ")) << error;
    EXPECT_NE(std::string::npos, error.find(c.text)) << error;
    // Nothing of the request went out, on any session.
    for (std::size_t s = 0; s < server.sessionCount(); ++s) {
      for (const std::string& sent : lifecycletest::sqlOf(server.requests(s))) EXPECT_NE(c.sql, sent) << s;
    }
    EXPECT_EQ(TROBIX_OK, connection.rollback()) << client.errorText();
    releaseStatement(connection, other);
  }
}

// An isolation level set while another thread reconnects goes to the new
// sessions once the reconnect connected, never refused as "not connected".
TEST_F(ReconnectUnderWay, AnIsolationLevelSetMeanwhileGoesToTheNewSession) {
  Connection& connection = *client.connection;
  const Outcome set = connectionCallMeanwhile([&] { return connection.setTransactionIsolation(2, false); });
  EXPECT_TRUE(set.waited);
  EXPECT_EQ(TROBIX_OK, set.rc) << set.error;
  EXPECT_EQ(2, connection.getTransactionIsolation());
  const std::vector<std::string> sent = lifecycletest::sqlOf(server.requests(session));
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"));
}

// A level set while another thread reconnects, where the reconnect has put
// the connection's level to the default for the moment, is no level
// already held: it is set once the reconnect restored the one before.
TEST_F(ReconnectUnderWay, TheDefaultLevelSetMeanwhileIsNotLostToTheRestoredOne) {
  Connection& connection = *client.connection;
  ASSERT_EQ(TROBIX_OK, connection.setTransactionIsolation(2, false)) << client.errorText();
  const Outcome set = connectionCallMeanwhile([&] { return connection.setTransactionIsolation(1, false); });
  EXPECT_TRUE(set.waited);
  EXPECT_EQ(TROBIX_OK, set.rc) << set.error;
  EXPECT_EQ(1, connection.getTransactionIsolation());
  std::vector<std::string> levels;
  for (const std::string& sql : lifecycletest::sqlOf(server.requests(session)))
    if (sql.rfind("SET TRANSACTION ISOLATION LEVEL ", 0) == 0) levels.push_back(sql);
  ASSERT_FALSE(levels.empty());
  EXPECT_EQ("SET TRANSACTION ISOLATION LEVEL READ COMMITTED", levels.back());
}

// Closing while another thread reconnects waits for the reconnect and
// closes what it connected, never told that there was nothing to close.
TEST_F(ReconnectUnderWay, ACloseMeanwhileClosesTheNewSessions) {
  Connection& connection = *client.connection;
  const Outcome closed = connectionCallMeanwhile([&] { return connection.close(false, false, false); }, true);
  EXPECT_TRUE(closed.waited);
  EXPECT_EQ(TROBIX_OK, closed.rc) << closed.error;
  EXPECT_FALSE(connection.takesCalls());
}

}  // namespace
}  // namespace TROBIX
