// Eight threads share one connection to a server of three volumes: routed
// inserts, a plain query and commits, while another session of the server
// ends the connection's sessions one after another. Whichever thread meets
// a lost session, the connection recovers once for all of them: the calls
// that fail say how (reconnected, so not sent; or down, so of unknown
// fate), no call hangs, and once the losses stop every thread works again
// after at most one failed call.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"

namespace TROBIX {
namespace {

constexpr int kOk = 0;
constexpr int kSessionReconnected = -10108;
constexpr int kConnectionDown = -10807;
// A call that failed while its error list held no code: no check accepts it.
constexpr int kFailedWithoutCode = 1;
// A commit that failed: its code is not read, as the connection's list is
// shared (another thread's reconnect clears or fills it) and its handle is
// not one to read from several threads at once.
constexpr int kCommitFailed = 2;

// A statement call's outcome is its own return code's: TROBIX_NOT_OK is a
// failure whatever the statement's list says; the list only tells failures
// apart.
int outcomeOf(TROBIX_Retcode rc, int listedCode) {
  if (rc == TROBIX_OK) return kOk;
  return listedCode == kOk ? kFailedWithoutCode : listedCode;
}

constexpr int kThreads = 8;
constexpr int kDrops = 6;
// Calls the workers complete between two drops, so that every drop meets
// a connection in use.
constexpr int kCallsBetweenDrops = 24;
// Clean rounds each thread runs once the drops are over, after its last
// failure; a session the last drop ended may meet a thread only in a later
// round. The cap ends a thread that keeps failing (the checks then fail).
constexpr int kCleanRoundsAfter = 3;
constexpr int kMaxRoundsAfter = 40;

enum class Call { Insert, Select, Commit };

struct Outcome {
  Call call;
  int code;
  std::int32_t key;  // Insert only
  bool afterDrops;
};

class ThreadedRecovery : public ::testing::Test {
 protected:
  ThreadedRecovery() : server(options()) {}
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2, 3};
    o.recordRequests = false;
    TestServer::PartitionedTable byA;
    byA.keys = {{"A", 0}};
    byA.partitions = {{1, 1}, {2, 2}, {3, 3}};
    o.partitionedTables["H"] = byA;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    admin = TestServer::logOn(server, 0);
    adminSession = server.sessionCount() - 1;
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("CREATE TABLE H (A INT)", true)).errorCode);
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    properties.setProperty("DISTRIBUTION", "STATEMENT");
    properties.setProperty("RECONNECT", "1");
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << errorOf(connection);
    connection->setAutoCommit(true);
  }
  void TearDown() override {
    if (connection != nullptr) environment.releaseConnection(connection);
    admin.reset();
    server.stop();
  }

  static std::string errorOf(TROBIX_ConnectionItem* item) {
    return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
  }
  int rowsOf(const std::string& query) {
    return TestServer::summarize(admin->executeDirect(query, true, 1000000)).rows;
  }

  // Ends one session the connection holds on the server and waits until it
  // has ended; sessions the connection closed itself meanwhile are skipped.
  void dropOne() {
    for (std::size_t s = server.sessionCount(); s-- > adminSession + 1;) {
      if (gone.count(s) != 0 || !server.connected(s)) continue;
      gone.insert(s);
      const std::string command =
          "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(s)) + "'";
      const int code = TestServer::summarize(admin->executeDirect(command, true)).errorCode;
      if (code != 0) continue;  // ended already: the client let it go
      ASSERT_TRUE(server.waitForSessionEnd(s));
      return;
    }
  }

  // Counted once per thread: the drops begin when every thread has its
  // statements, so that a prepare never meets a lost session.
  void preparedOrFailed() {
    {
      std::lock_guard<std::mutex> lock(progressMutex);
      ++ready;
    }
    progressed.notify_all();
  }

  // One thread's work: its own prepared insert and query on the shared
  // connection, rounds of insert, query and commit until told to stop.
  void work(int thread, std::vector<Outcome>& outcomes) {
    TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
    TROBIX_Statement* query = connection->createStatement();
    std::int32_t key = 0;
    if (insert == nullptr || query == nullptr ||
        insert->prepare("INSERT INTO H VALUES (?)") != TROBIX_OK ||
        insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 4, false) != TROBIX_OK) {
      prepareFailures.fetch_add(1);
      preparedOrFailed();
    } else {
      preparedOrFailed();
      int cleanRounds = 0;
      int roundsAfter = 0;
      for (std::int32_t i = 0; cleanRounds < kCleanRoundsAfter && roundsAfter < kMaxRoundsAfter; ++i) {
        const bool after = dropsOver.load();
        key = thread * 1000000 + i + 1;
        const TROBIX_Retcode inserted = insert->execute();
        outcomes.push_back({Call::Insert, outcomeOf(inserted, insert->error().getErrorCode()), key, after});
        const TROBIX_Retcode selected = query->execute("SELECT COUNT(*) FROM H");
        outcomes.push_back({Call::Select, outcomeOf(selected, query->error().getErrorCode()), 0, after});
        const TROBIX_Retcode committed = connection->commit();
        outcomes.push_back({Call::Commit, committed == TROBIX_OK ? kOk : kCommitFailed, 0, after});
        if (after) {
          ++roundsAfter;
          const bool clean = inserted == TROBIX_OK && selected == TROBIX_OK && committed == TROBIX_OK;
          cleanRounds = clean ? cleanRounds + 1 : 0;
        }
        {
          // Under the lock, so that no wake-up falls between the dropper's
          // test and its wait.
          std::lock_guard<std::mutex> lock(progressMutex);
          calls.fetch_add(3);
        }
        progressed.notify_all();
      }
    }
    if (query != nullptr) connection->releaseStatement(query);
    if (insert != nullptr) connection->releaseStatement(insert);
  }

  TestServer::Server server;
  std::unique_ptr<TestServer::ScriptedClient> admin;
  std::size_t adminSession = 0;
  std::set<std::size_t> gone;
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;

  std::atomic<int> calls{0};
  std::atomic<bool> dropsOver{false};
  std::atomic<int> prepareFailures{0};
  int ready = 0;  // under progressMutex
  std::mutex progressMutex;
  std::condition_variable progressed;
};

TEST_F(ThreadedRecovery, LostSessionsCostOnlyTheCallsOnThemAndTheConnectionRecovers) {
  // A call that hangs holds the run until the suite's own time limit ends
  // it and reports it: the test waits on the workers' state alone.
  std::vector<std::vector<Outcome>> outcomes(kThreads);
  std::vector<std::thread> workers;
  // The workers end once the drops are over: on every way out, a failed
  // drop too, they are told so and joined before the test's state goes.
  struct Joined {
    std::atomic<bool>& dropsOver;
    std::vector<std::thread>& workers;
    ~Joined() {
      dropsOver.store(true);
      for (std::thread& w : workers)
        if (w.joinable()) w.join();
    }
  } joined{dropsOver, workers};
  for (int t = 0; t < kThreads; ++t) workers.emplace_back([this, t, &outcomes] { work(t, outcomes[t]); });
  {
    std::unique_lock<std::mutex> lock(progressMutex);
    progressed.wait(lock, [&] { return ready == kThreads; });
  }

  for (int drop = 0; drop < kDrops; ++drop) {
    {
      const int target = calls.load() + kCallsBetweenDrops;
      std::unique_lock<std::mutex> lock(progressMutex);
      progressed.wait(lock, [&] { return calls.load() >= target; });
    }
    ASSERT_NO_FATAL_FAILURE(dropOne());
  }
  dropsOver.store(true);
  for (std::thread& w : workers) w.join();
  ASSERT_EQ(0, prepareFailures.load());

  // Each failure is one the round trip may report; once the drops are over
  // a thread fails at most one call, and its last rounds work.
  std::vector<std::int32_t> notSent;
  std::vector<std::int32_t> unknown;
  int done = 0;
  for (int t = 0; t < kThreads; ++t) {
    SCOPED_TRACE("thread " + std::to_string(t));
    int failedAfter = 0;
    for (const Outcome& o : outcomes[t]) {
      // Never "not connected": a session gone with another thread's
      // reconnect is never sent on, nor kept as the transaction's.
      EXPECT_TRUE(o.code == kOk || o.code == kSessionReconnected || o.code == kConnectionDown ||
                  (o.call == Call::Commit && o.code == kCommitFailed))
          << "call " << static_cast<int>(o.call) << " code " << o.code;
      if (o.code != kOk && o.afterDrops) ++failedAfter;
      if (o.call != Call::Insert) continue;
      if (o.code == kOk) ++done;
      if (o.code == kSessionReconnected) notSent.push_back(o.key);
      if (o.code == kConnectionDown) unknown.push_back(o.key);
    }
    EXPECT_LE(failedAfter, 1);
    ASSERT_GE(outcomes[t].size(), 3u * kCleanRoundsAfter);
    for (std::size_t i = outcomes[t].size() - 3u * kCleanRoundsAfter; i < outcomes[t].size(); ++i)
      EXPECT_EQ(kOk, outcomes[t][i].code) << "last rounds, call " << static_cast<int>(outcomes[t][i].call);
  }
  // No count of failed calls: a drop may end a session the client is
  // letting go of just then, or one no later call is routed to, at no cost.
  // The connection is whole.
  EXPECT_TRUE(connection->isConnected());

  // A row reported not sent is not there; one of unknown fate may be; every
  // row reported done is there once. (A row whose volume had no session at
  // the moment went to the primary session, as routing lets it.)
  for (std::int32_t key : notSent) EXPECT_EQ(0, rowsOf("SELECT A FROM H WHERE A = " + std::to_string(key))) << key;
  int unknownThere = 0;
  for (std::int32_t key : unknown) unknownThere += rowsOf("SELECT A FROM H WHERE A = " + std::to_string(key));
  EXPECT_EQ(done + unknownThere, rowsOf("SELECT A FROM H"));
}

// What a reconnect writes anew (the client's settings from the properties,
// autocommit, the grants, the schema) another thread reads meanwhile
// without a lock: each read must be sound under the memory model, which the
// thread sanitizer checks here, and see the connection's values.
TEST_F(ThreadedRecovery, SettingsReadWhileAnotherThreadReconnects) {
  std::atomic<bool> done{false};
  std::atomic<int> wrongReads{0};
  bool reading = false;  // under progressMutex
  std::thread reader([&] {
    for (bool first = true; !done.load(); first = false) {
      TROBIX_ConnectProperties features;
      char schema[128];
      TROBIX_Length length = 0;
      if (!connection->getAutoCommit()) wrongReads.fetch_add(1);
      connection->getCurrentSchema(schema, TROBIX_StringEncodingType::UTF8, sizeof schema, &length);
      // Between the loss and the reconnect the connection has no session
      // and no features to tell.
      if (connection->getConnectionFeatures(features) == TROBIX_OK) {
        const char* strategy = features.getProperty("PARTITIONSELECTSTRATEGY");
        if (strategy == nullptr || std::string(strategy) != "SELECTONE") wrongReads.fetch_add(1);
      }
      if (first) {
        {
          std::lock_guard<std::mutex> lock(progressMutex);
          reading = true;
        }
        progressed.notify_all();
      }
    }
  });
  // Stopped and joined on every way out, failed assertions too.
  struct Stop {
    std::atomic<bool>& done;
    std::thread& reader;
    ~Stop() {
      done.store(true);
      reader.join();
    }
  } stop{done, reader};
  {
    std::unique_lock<std::mutex> lock(progressMutex);
    progressed.wait(lock, [&] { return reading; });
  }
  TROBIX_Statement* query = connection->createStatement();
  ASSERT_NE(nullptr, query);
  for (int drop = 0; drop < 2; ++drop) {
    ASSERT_NO_FATAL_FAILURE(dropOne());
    // The call that meets the lost session reconnects; the next works.
    const TROBIX_Retcode lost = query->execute("SELECT COUNT(*) FROM H");
    if (lost != TROBIX_OK) {
      const int code = query->error().getErrorCode();
      EXPECT_TRUE(code == kSessionReconnected || code == kConnectionDown) << code;
    }
    EXPECT_EQ(TROBIX_OK, query->execute("SELECT COUNT(*) FROM H")) << errorOf(query);
  }
  connection->releaseStatement(query);
  EXPECT_EQ(0, wrongReads.load());
}

}  // namespace
}  // namespace TROBIX
