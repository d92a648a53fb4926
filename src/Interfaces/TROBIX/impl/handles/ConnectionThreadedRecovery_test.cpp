// Eight threads share one connection to a server of three volumes: routed
// inserts, a plain query and commits, while another session of the server
// ends the connection's sessions one after another. Whichever thread meets
// a lost session, the connection recovers once for all of them: the calls
// that fail say how (reconnected, so not sent; or down, so of unknown
// fate), no call hangs, and once the losses stop every thread works again
// after at most one failed call. A write whose session joins the distributed
// transaction while another thread's reconnect ends it fails as the lost
// transaction's calls do.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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
#include "Interfaces/TROBIX/impl/connection/SessionDropTest.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "testsupport/Lookup2Reference.hpp"

namespace TROBIX {
namespace {

constexpr int kOk = 0;
constexpr int kSessionReconnected = -10108;
constexpr int kConnectionDown = -10807;
constexpr int kSessionNotConnected = -10821;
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

using droptest::JoinedOnExit;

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
  void dropOne() { droptest::dropOne(server, *admin, adminSession, gone); }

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
  const JoinedOnExit joined{dropsOver, workers};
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

// How long the read-your-writes run lasts: a few seconds, or the seconds
// TROBIX_STRESS_SECONDS names for a long run by hand.
std::chrono::seconds stressDuration() {
  const char* text = std::getenv("TROBIX_STRESS_SECONDS");
  const long seconds = text != nullptr ? std::strtol(text, nullptr, 10) : 0;
  return std::chrono::seconds(seconds > 0 ? seconds : 3);
}

// The count a query of one row and one INT column answered, or -1 with
// the failed call's code in `code`.
int countOf(TROBIX_Statement* statement, int& code) {
  code = 0;
  TROBIX_ResultSet* rows = statement->getResultSet();
  if (rows == nullptr) {
    code = statement->error().getErrorCode();
    return -1;
  }
  TROBIX_Int4 count = -1;
  TROBIX_Length indicator = 0;
  if (rows->next() != TROBIX_OK ||
      rows->getObject(1, TROBIX_HOSTTYPE_INT4, &count, &indicator, sizeof count, false) != TROBIX_OK) {
    code = rows->error().getErrorCode();
    return -1;
  }
  return count;
}

// Autocommit on, seven threads write rows routed by key and read back one
// they wrote, by a query routed by key and by a plain one in turn, while an
// eighth counts the table and another session of the server ends the
// connection's sessions one after another: a row whose INSERT was reported
// done is seen by every later read of the connection, on whichever session
// it goes.
TEST_F(ThreadedRecovery, EveryReadSeesTheRowsReportedWrittenWhileSessionsAreDropped) {
  constexpr int kWriters = kThreads - 1;
  const auto deadline = std::chrono::steady_clock::now() + stressDuration();
  struct Miss {
    int thread;
    std::int32_t key;
    int count;
    int code;  // of the failed read, when count is -1
  };
  std::mutex missMutex;
  std::vector<Miss> misses;  // under missMutex
  std::atomic<int> doneRows{0};
  std::atomic<int> reads{0};
  std::vector<std::vector<std::int32_t>> done(kWriters);
  std::vector<std::vector<std::int32_t>> unknown(kWriters);
  auto progress = [&] {
    {
      std::lock_guard<std::mutex> lock(progressMutex);
      calls.fetch_add(1);
    }
    progressed.notify_all();
  };
  std::vector<std::string> wrongCodes;  // under missMutex
  auto failed = [&](TROBIX_ConnectionItem* item, const char* call) {
    const int code = item->error().getErrorCode();
    if (code != kSessionReconnected && code != kConnectionDown) {
      std::lock_guard<std::mutex> lock(missMutex);
      wrongCodes.push_back(std::string(call) + ": " + std::to_string(code) + " " + item->error().getErrorText());
    }
    return code;
  };
  // A result set whose session went before its row was fetched tells
  // nothing either.
  std::atomic<int> lostReads{0};
  auto lostRead = [&](int code) {
    const bool lost = code == kSessionNotConnected || code == kSessionReconnected || code == kConnectionDown;
    if (lost) lostReads.fetch_add(1);
    return lost;
  };
  auto missed = [&](int thread, std::int32_t key, int count, int code) {
    std::lock_guard<std::mutex> lock(missMutex);
    misses.push_back({thread, key, count, code});
  };
  auto writer = [&](int thread) {
    TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
    TROBIX_PreparedStatement* routed = connection->createPreparedStatement();
    TROBIX_Statement* plain = connection->createStatement();
    std::int32_t key = 0;
    std::int32_t probe = 0;
    const bool prepared =
        insert != nullptr && routed != nullptr && plain != nullptr &&
        insert->prepare("INSERT INTO H VALUES (?)") == TROBIX_OK &&
        insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 4, false) == TROBIX_OK &&
        routed->prepare("SELECT COUNT(*) FROM H WHERE A = ?") == TROBIX_OK &&
        routed->bindParameter(1, TROBIX_HOSTTYPE_INT4, &probe, nullptr, 4, false) == TROBIX_OK;
    if (!prepared) prepareFailures.fetch_add(1);
    preparedOrFailed();
    for (std::int32_t i = 0; prepared && !dropsOver.load(); ++i) {
      key = thread * 10000000 + i + 1;
      if (insert->execute() == TROBIX_OK) {
        done[thread].push_back(key);
        doneRows.fetch_add(1);
      } else if (failed(insert, "insert") == kConnectionDown) {
        unknown[thread].push_back(key);
      }
      progress();
      if (done[thread].empty()) continue;
      // The row just written, or one written earlier.
      const std::vector<std::int32_t>& mine = done[thread];
      probe = i % 3 == 0 ? mine.back() : mine[static_cast<std::size_t>(i) * 7919u % mine.size()];
      TROBIX_Statement* query = plain;
      TROBIX_Retcode rc;
      if (i % 2 == 0) {
        query = routed;
        rc = routed->execute();
      } else {
        rc = plain->execute(("SELECT COUNT(*) FROM H WHERE A = " + std::to_string(probe)).c_str());
      }
      if (rc != TROBIX_OK) {
        // A lost session: the read tells nothing.
        (void)failed(query, i % 2 == 0 ? "routed read" : "plain read");
      } else {
        reads.fetch_add(1);
        int code = 0;
        const int count = countOf(query, code);
        if (count != 1 && !lostRead(code)) missed(thread, probe, count, code);
      }
      progress();
    }
    if (plain != nullptr) connection->releaseStatement(plain);
    if (routed != nullptr) connection->releaseStatement(routed);
    if (insert != nullptr) connection->releaseStatement(insert);
  };
  auto counter = [&] {
    TROBIX_Statement* query = connection->createStatement();
    if (query == nullptr) prepareFailures.fetch_add(1);
    preparedOrFailed();
    while (query != nullptr && !dropsOver.load()) {
      const int before = doneRows.load();
      if (query->execute("SELECT COUNT(*) FROM H") != TROBIX_OK) {
        (void)failed(query, "count");  // a lost session: the count tells nothing
      } else {
        reads.fetch_add(1);
        int code = 0;
        const int count = countOf(query, code);
        if (count < before && !lostRead(code)) missed(kWriters, before, count, code);
      }
      progress();
    }
    if (query != nullptr) connection->releaseStatement(query);
  };
  std::vector<std::thread> workers;
  const JoinedOnExit joined{dropsOver, workers};
  for (int t = 0; t < kWriters; ++t) workers.emplace_back([&writer, t] { writer(t); });
  workers.emplace_back(counter);
  {
    std::unique_lock<std::mutex> lock(progressMutex);
    progressed.wait(lock, [&] { return ready == kThreads; });
  }
  int drops = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    {
      const int target = calls.load() + kCallsBetweenDrops;
      std::unique_lock<std::mutex> lock(progressMutex);
      progressed.wait(lock, [&] { return calls.load() >= target; });
    }
    ASSERT_NO_FATAL_FAILURE(dropOne());
    ++drops;
  }
  dropsOver.store(true);
  for (std::thread& w : workers) w.join();
  ASSERT_EQ(0, prepareFailures.load());

  std::printf("[ figures  ] %d drops, %d rows reported written, %d reads (%d lost with their session), %zu missed\n",
              drops, doneRows.load(), reads.load(), lostReads.load(), misses.size());
  for (const Miss& m : misses)
    ADD_FAILURE() << (m.thread == kWriters ? "the count found " : "key " + std::to_string(m.key) + " read ")
                  << m.count << (m.thread == kWriters ? " rows of " + std::to_string(m.key) + " written" : " rows")
                  << " (code " << m.code << ")";
  for (const std::string& wrong : wrongCodes) ADD_FAILURE() << wrong;
  EXPECT_GT(drops, 0);
  // Every row reported written is there once; one of unknown fate may be.
  int unknownThere = 0;
  for (const std::vector<std::int32_t>& keys : unknown)
    for (std::int32_t key : keys) unknownThere += rowsOf("SELECT A FROM H WHERE A = " + std::to_string(key));
  EXPECT_EQ(doneRows.load() + unknownThere, rowsOf("SELECT A FROM H"));
}

// The server's index of the newest session that logged on to the volume
// with id `volume`: a connection's own there, as it keeps one session per
// volume, when it logged on after every other client of that volume.
std::size_t newestOn(const TestServer::Server& server, std::size_t volume) {
  for (std::size_t s = server.sessionCount(); s-- > 0;)
    if (server.volumeOf(s) + 1 == volume && server.connected(s)) return s;
  return 0;
}

// A key of H whose row lies on the volume with id `volume`: the partition its
// hash gives is on the volume of that number.
std::int32_t keyOn(std::uint32_t volume) {
  std::int32_t key = 1;
  while (testsupport::lookup2(std::to_string(key)) % 3 + 1 != volume) ++key;
  return key;
}

// With autocommit off, a write on volume 1 (the primary session), then an
// INSERT routed to volume 2 on another thread: the transaction is made
// distributed and volume 2's session joins it. A join whose session is
// found lost is tried again on a fresh session, whose logon the server
// holds; meanwhile this thread's query meets the lost primary session and
// reconnects, which ends the transaction. Then the logon goes on. The INSERT
// fails as a call in a transaction lost with its session does (-10807 until
// the rollback, nothing sent), never with an internal error, and once rolled
// back the connection works as before.
//  - "own session": the join of volume 2's session is the one lost; its
//    second attempt finds the transaction over.
//  - "announced level": the join of volume 2's session is answered with a
//    new isolation level, which the other sessions take: volume 3's session,
//    lost, has to join first, and the transaction is over by the time the
//    join of volume 2's session is recorded.
TEST_F(ThreadedRecovery, AJoinThatMeetsAnotherThreadsReconnectFailsAsTheTransactionLost) {
  // The logon request a fresh session sends last.
  constexpr int kConnectRequest = 66;
  TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
  TROBIX_Statement* query = connection->createStatement();
  struct Released {
    TROBIX_Connection* connection;
    TROBIX_PreparedStatement* insert;
    TROBIX_Statement* query;
    ~Released() {
      if (insert != nullptr) connection->releaseStatement(insert);
      if (query != nullptr) connection->releaseStatement(query);
    }
  } released{connection, insert, query};
  ASSERT_NE(nullptr, insert);
  ASSERT_NE(nullptr, query);
  std::int32_t key = 0;
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO H VALUES (?)")) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 4, false)) << errorOf(insert);
  const auto drop = [this](std::size_t session) {
    const std::string command =
        "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(session)) + "'";
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect(command, true)).errorCode);
    ASSERT_TRUE(server.waitForSessionEnd(session));
  };
  struct Case {
    const char* name;
    std::uint32_t lostVolume;
    bool announceLevel;
  };
  const Case kCases[] = {{"own session", 2, false}, {"announced level", 3, true}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The sessions of volumes 2 and 3 open outside the transaction, so that
    // a write there joins them (in the second case: those made anew).
    connection->setAutoCommit(true);
    for (std::uint32_t volume = 2; volume <= 3; ++volume) {
      key = keyOn(volume);
      ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
    }
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("DELETE FROM H", true)).errorCode);
    connection->setAutoCommit(false);
    key = keyOn(1);
    ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
    const std::size_t primary = newestOn(server, 1);
    ASSERT_NO_FATAL_FAILURE(drop(newestOn(server, c.lostVolume)));
    if (c.announceLevel) {
      TestServer::ReplyFlags level;
      level.newIsolationLevel = 3;
      server.setNextReplyFlags(newestOn(server, 2), level);
    }
    server.holdNextRequest(kConnectRequest);

    const std::size_t executes = server.requestCount(Communication::Protocol::MessageType_Execute);
    const std::size_t prepares = server.requestCount(Communication::Protocol::MessageType_Prepare);
    TROBIX_Retcode joinedRc = TROBIX_OK;
    int joinedCode = 0;
    std::string joinedText;
    std::thread joining([&] {
      key = keyOn(2);
      joinedRc = insert->execute();
      joinedCode = insert->error().getErrorCode();
      joinedText = insert->error().getErrorText();
    });
    // On every way out: a held logon let go, the thread joined.
    struct Joined {
      TestServer::Server& server;
      std::thread& thread;
      ~Joined() {
        if (!thread.joinable()) return;
        (void)server.releaseHeld();  // how many it let go does not matter here
        thread.join();
      }
    } joined{server, joining};
    const int logon = server.waitForHeld();
    ASSERT_GE(logon, 0) << "no fresh session logged on";
    EXPECT_EQ(c.lostVolume - 1, server.volumeOf(static_cast<std::size_t>(logon)));
    ASSERT_NO_FATAL_FAILURE(drop(primary));
    // The reconnect it leads to ended the transaction, whose write is lost.
    EXPECT_EQ(TROBIX_NOT_OK, query->execute("SELECT COUNT(*) FROM H"));
    EXPECT_EQ(kConnectionDown, query->error().getErrorCode()) << errorOf(query);
    EXPECT_EQ(1u, server.releaseHeld());
    joining.join();

    EXPECT_EQ(TROBIX_NOT_OK, joinedRc);
    EXPECT_EQ(kConnectionDown, joinedCode) << joinedText;
    EXPECT_NE(std::string::npos, joinedText.find("roll back")) << joinedText;
    EXPECT_EQ(executes, server.requestCount(Communication::Protocol::MessageType_Execute));
    EXPECT_EQ(prepares, server.requestCount(Communication::Protocol::MessageType_Prepare));
    EXPECT_EQ(0, rowsOf("SELECT A FROM H"));
    EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
    EXPECT_EQ(kConnectionDown, connection->error().getErrorCode()) << errorOf(connection);
    ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
    for (std::uint32_t volume = 1; volume <= 3; ++volume) {
      key = keyOn(volume);
      ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
    }
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
    EXPECT_EQ(3, rowsOf("SELECT A FROM H"));
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("DELETE FROM H", true)).errorCode);
  }
}

}  // namespace
}  // namespace TROBIX
