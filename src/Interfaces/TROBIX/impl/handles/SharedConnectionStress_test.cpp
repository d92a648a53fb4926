// Threads sharing one exported connection, on a server of one volume and of
// three: statements, LOB writes, the connection's setters and getters,
// client information and the reading of each thread's own errors, all at
// once, then the same (LOB writes aside) while another session of the
// server ends the connection's sessions. The thread tests run it under
// ThreadSanitizer, where any unguarded sharing fails it; everywhere no call
// may crash, hang or fail with a code a shared connection does not give,
// each thread reads the error of its own failed call, and the connection
// works for every thread once the losses stop.
//
// A second test ends the connection under such load: commitWorkRelease,
// disconnect and two closes at once, beside the first profile request of
// several threads.
//
// The LOB writes run in the first part only, without lost sessions and
// without another thread's commit, rollback or auto-commit switch: those
// end a statement's open LOBs in ways that are mended apart from this.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionDropTest.hpp"
#include "TestServerFixture.hpp"

namespace TROBIX {
namespace {

constexpr int kSessionReconnected = -10108;
constexpr int kConnectionDown = -10807;
constexpr int kInvalidIsolationLevelText = 42;  // the level refused, named in the text

// Rounds each worker runs in the first part; in the second, the rounds
// between two session ends, and the number of ends.
constexpr int kLOBRounds = 40;
constexpr int kCallsBetweenDrops = 30;
constexpr int kDrops = 4;
// Rounds after the drops: each worker ends after kCleanRounds clean rounds
// in a row, or after kMaxRoundsAfter (the checks then fail).
constexpr int kCleanRounds = 3;
constexpr int kMaxRoundsAfter = 40;

bool acceptable(int code) { return code == 0 || code == kSessionReconnected || code == kConnectionDown; }

using droptest::JoinedOnExit;

class SharedConnectionStress : public ::testing::TestWithParam<int> {
 protected:
  SharedConnectionStress() : server(options(GetParam())) {}
  static TestServer::Server::Options options(int volumes) {
    TestServer::Server::Options o;
    o.volumes.clear();
    for (int v = 1; v <= volumes; ++v) o.volumes.push_back(v);
    o.recordRequests = false;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    admin = TestServer::logOn(server, 0);
    adminSession = server.sessionCount() - 1;
    for (const char* ddl : {"CREATE TABLE S (A INT, B VARCHAR(20))", "CREATE TABLE L (A INT, B BLOB)"})
      ASSERT_EQ(0, TestServer::summarize(admin->executeDirect(ddl, true)).errorCode) << ddl;
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    if (GetParam() > 1) properties.setProperty("DISTRIBUTION", "STATEMENT");
    properties.setProperty("RECONNECT", "1");
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << connection->error().getErrorCode() << " " << connection->error().getErrorText();
    connection->setAutoCommit(true);
  }
  void TearDown() override {
    if (connection != nullptr) environment.releaseConnection(connection);
    admin.reset();
    server.stop();
  }

  void dropOne() { droptest::dropOne(server, *admin, adminSession, gone); }

  void note(int code, const char* what) {
    if (acceptable(code)) return;
    std::lock_guard<std::mutex> lock(failuresMutex);
    failures.push_back(std::string(what) + ": " + std::to_string(code));
  }
  void progress() {
    {
      std::lock_guard<std::mutex> lock(progressMutex);
      ++calls;
    }
    progressed.notify_all();
  }

  // After a connection call of this thread returned NOT_OK: its error
  // says why (a code of its own, whatever it is). False, for the caller's
  // count of clean rounds.
  bool saysWhy(const char* what) {
    if (connection->error().getErrorCode() == 0) note(9, (std::string(what) + " failed without an error").c_str());
    return false;
  }

  // A call of this thread that fails for a reason of its own, then its
  // error read back: the code and text are this call's, whatever the
  // other threads' calls did meanwhile.
  void failOwnCall() {
    if (connection->setTransactionIsolation(kInvalidIsolationLevelText) != TROBIX_NOT_OK) {
      note(1, "invalid isolation level accepted");
      return;
    }
    const int code = connection->error().getErrorCode();
    const std::string text = connection->error().getErrorText();
    if (code == 0) note(9, "setTransactionIsolation failed without an error");
    // A reconnect under way may answer first; then the level is not tested.
    if (code == kSessionReconnected || code == kConnectionDown || code == -10821) return;
    if (text.find(std::to_string(kInvalidIsolationLevelText)) == std::string::npos)
      note(2, ("own error read as " + std::to_string(code) + " " + text).c_str());
  }

  // The getters and the setters that end no transaction.
  void askConnection(int round) {
    (void)connection->getAutoCommit();  // each getter is called for its reads alone
    (void)connection->getTransactionIsolation();
    (void)connection->isConnected();
    (void)connection->getTransactionStatus();
    (void)connection->isDistributedTransaction();
    (void)connection->getKernelVersion();
    (void)connection->isUnicodeDatabase();
    (void)connection->checkConnection();
    (void)connection->isScrollableCursorSupported();
    (void)connection->getTableTypes();
    connection->setTableTypes(this);
    connection->setSQLMode(TROBIX_INTERNAL);
    char schema[64];
    TROBIX_Length length = 0;
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::Ascii, sizeof schema, &length);
    TROBIX_ConnectProperties features;
    (void)connection->getConnectionFeatures(features);  // read for the race alone
    TROBIX_ClientInfo* info = connection->getClientInfo();
    if (info != nullptr) {
      const std::string value = "v" + std::to_string(round);
      info->setProperty(round % 2 == 0 ? "APPLICATION" : "APPLICATIONUSER", value.c_str());
      char read[32];
      TROBIX_Length readLength = 0;
      (void)info->getProperty("APPLICATION", read, &readLength, sizeof read, TROBIX_StringEncodingType::Ascii,
                              true);  // read for the race alone
    }
    (void)connection->warning();  // read for the race alone
    connection->clearWarnings();
    failOwnCall();
  }

  // The first part's LOB writer: an insert whose BLOB is written in two
  // pieces and closed.
  void writeLOBs(int thread) {
    TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
    if (insert == nullptr || insert->prepare("INSERT INTO L VALUES (?, ?)") != TROBIX_OK) {
      note(3, "LOB insert not prepared");
      if (insert != nullptr) connection->releaseStatement(insert);
      return;
    }
    int key = 0;
    TROBIX_LOB lob;
    TROBIX_Length indicator = 0;
    char piece[] = "0123456789abcdef";
    if (insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, sizeof key, false) != TROBIX_OK ||
        insert->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &indicator, sizeof lob, false) != TROBIX_OK) {
      note(4, "LOB insert not bound");
    } else {
      for (int i = 0; i < kLOBRounds; ++i) {
        key = thread * 100000 + i;
        TROBIX_Retcode rc = insert->execute();
        TROBIX_Length size = 16;
        if (rc == TROBIX_OK) rc = lob.putData(piece, &size);
        if (rc == TROBIX_OK) rc = lob.putData(piece, &size);
        if (rc == TROBIX_OK) rc = lob.close();
        if (rc != TROBIX_OK) note(insert->error().getErrorCode() == 0 ? 5 : insert->error().getErrorCode(), "LOB");
        else lobsWritten.fetch_add(1);
        progress();
      }
    }
    connection->releaseStatement(insert);
  }

  // Statements of their own: an insert and a query.
  bool runStatements(TROBIX_Statement* statement, int thread, int round) {
    const std::string insert =
        "INSERT INTO S VALUES (" + std::to_string(thread * 100000 + round) + ", 'r" + std::to_string(round) + "')";
    bool clean = true;
    for (const std::string& sql : {insert, std::string("SELECT COUNT(*) FROM S")}) {
      if (statement->execute(sql.c_str()) != TROBIX_OK) {
        note(statement->error().getErrorCode() == 0 ? 6 : statement->error().getErrorCode(), sql.c_str());
        clean = false;
      }
    }
    return clean;
  }

  // The second part's worker: statements, transaction control, the
  // setters and getters; rounds until the drops are over and then until it
  // has run kCleanRounds clean ones.
  void work(int thread) {
    TROBIX_Statement* statement = connection->createStatement();
    if (statement == nullptr) {
      note(7, "no statement");
      return;
    }
    int clean = 0;
    int after = 0;
    for (int round = 0; clean < kCleanRounds && after < kMaxRoundsAfter; ++round) {
      const bool dropsDone = dropsOver.load();
      bool ok = runStatements(statement, thread, round);
      switch ((thread + round) % 4) {
        case 0:
          connection->setAutoCommit(round % 3 != 0);
          break;
        case 1:
          if (connection->commit() != TROBIX_OK) ok = saysWhy("commit");
          break;
        case 2:
          if (connection->rollback() != TROBIX_OK) ok = saysWhy("rollback");
          break;
        default:
          // Its outcome is not weighed: a level may not change inside
          // another thread's transaction. A refusal says why all the same.
          if (connection->setTransactionIsolation(1 + round % 2) != TROBIX_OK)
            (void)saysWhy("setTransactionIsolation");  // false either way
          break;
      }
      askConnection(round);
      if (dropsDone) {
        ++after;
        clean = ok ? clean + 1 : 0;
      }
      progress();
    }
    if (clean < kCleanRounds) note(8, ("thread " + std::to_string(thread) + " did not recover").c_str());
    connection->releaseStatement(statement);
  }

  TestServer::Server server;
  std::unique_ptr<TestServer::ScriptedClient> admin;
  std::size_t adminSession = 0;
  std::set<std::size_t> gone;
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;

  std::atomic<bool> dropsOver{false};
  std::atomic<int> lobsWritten{0};
  std::mutex failuresMutex;
  std::vector<std::string> failures;  // under failuresMutex
  std::mutex progressMutex;
  std::condition_variable progressed;
  int calls = 0;  // under progressMutex
};

TEST_P(SharedConnectionStress, EveryCallHoldsWhileThreadsShareOneConnection) {
  // First part: LOB writers beside statements, getters, setters that end
  // no transaction, client information and error reading.
  {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    const JoinedOnExit joined{stop, workers};
    for (int t = 0; t < 2; ++t) workers.emplace_back([this, t] { writeLOBs(t); });
    workers.emplace_back([this] {
      TROBIX_Statement* statement = connection->createStatement();
      for (int round = 0; statement != nullptr && round < kLOBRounds; ++round) {
        (void)runStatements(statement, 7, round);  // failures are noted inside
        progress();
      }
      if (statement != nullptr) connection->releaseStatement(statement);
    });
    workers.emplace_back([this] {
      for (int round = 0; round < kLOBRounds; ++round) askConnection(round);
    });
  }
  EXPECT_EQ(2 * kLOBRounds, lobsWritten.load());

  // Second part: every kind of call, while sessions are ended.
  constexpr int kWorkers = 4;
  std::vector<std::thread> workers;
  const JoinedOnExit joined{dropsOver, workers};
  for (int t = 0; t < kWorkers; ++t) workers.emplace_back([this, t] { work(t); });
  for (int drop = 0; drop < kDrops; ++drop) {
    {
      std::unique_lock<std::mutex> lock(progressMutex);
      const int target = calls + kCallsBetweenDrops;
      progressed.wait(lock, [&] { return calls >= target; });
    }
    ASSERT_NO_FATAL_FAILURE(dropOne());
  }
  dropsOver.store(true);
  for (std::thread& w : workers) w.join();

  std::lock_guard<std::mutex> lock(failuresMutex);
  for (const std::string& f : failures) ADD_FAILURE() << f;
  connection->setAutoCommit(true);
  EXPECT_TRUE(connection->isConnected());
}

// How a connection's use by other threads ends: commitWorkRelease,
// disconnect, and two closes at once, each while threads run statements
// and ask for the profile of an environment for the first time. Each call
// that fails says why, and each end leaves the connection open and usable
// or closed for every thread (-10821, not connected), never open with every
// call failing.
TEST_P(SharedConnectionStress, EndsUnderLoadLeaveTheConnectionUsableOrClosed) {
  enum class End { CommitWorkRelease, Disconnect, TwoCloses };
  constexpr int kRounds = 3;
  constexpr int kCallsBeforeEnd = 12;
  TROBIX_Statement* check = connection->createStatement();
  ASSERT_NE(nullptr, check);
  for (int round = 0; round < kRounds; ++round) {
    for (End end : {End::CommitWorkRelease, End::Disconnect, End::TwoCloses}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", end " + std::to_string(static_cast<int>(end)));
      if (!connection->isConnected()) {
        TROBIX_ConnectProperties properties;
        if (GetParam() > 1) properties.setProperty("DISTRIBUTION", "STATEMENT");
        properties.setProperty("RECONNECT", "1");
        ASSERT_EQ(TROBIX_OK,
                  connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
            << connection->error().getErrorCode() << " " << connection->error().getErrorText();
        connection->setAutoCommit(true);
      }
      TROBIX_Environment fresh{GetClientRuntime()};
      {
        std::atomic<bool> stop{false};
        std::vector<std::thread> workers;
        const JoinedOnExit joined{stop, workers};
        for (int t = 0; t < 3; ++t) {
          workers.emplace_back([this, t, &stop, &fresh] {
            TROBIX_Profile* profile = fresh.getProfile();
            if (profile == nullptr) note(10, "no profile");
            else profile->collectCounters();
            TROBIX_Statement* statement = connection->createStatement();
            if (statement == nullptr) {
              note(7, "no statement");
              return;
            }
            for (int call = 0; !stop.load(); ++call) {
              const std::string sql =
                  call % 2 == 0 ? "INSERT INTO S VALUES (" + std::to_string(t) + ", 'e')" : "SELECT COUNT(*) FROM S";
              if (statement->execute(sql.c_str()) != TROBIX_OK) {
                const int code = statement->error().getErrorCode();
                if (code != -10821) note(code == 0 ? 6 : code, sql.c_str());
              }
              progress();
            }
            connection->releaseStatement(statement);
          });
        }
        {
          std::unique_lock<std::mutex> lock(progressMutex);
          const int target = calls + kCallsBeforeEnd;
          progressed.wait(lock, [&] { return calls >= target; });
        }
        if (end == End::TwoCloses) {
          std::mutex startMutex;
          std::condition_variable started;
          int ready = 0;
          std::vector<std::thread> closers;
          for (int c = 0; c < 2; ++c) {
            closers.emplace_back([&] {
              {
                std::unique_lock<std::mutex> lock(startMutex);
                ++ready;
                started.notify_all();
                started.wait(lock, [&] { return ready == 2; });
              }
              if (connection->close() != TROBIX_OK) (void)saysWhy("close");  // false either way
            });
          }
          for (std::thread& c : closers) c.join();
          EXPECT_FALSE(connection->isConnected());
        } else if (end == End::Disconnect) {
          if (connection->disconnect() != TROBIX_OK) (void)saysWhy("disconnect");  // false either way
        } else if (connection->commitWorkRelease() != TROBIX_OK) {
          (void)saysWhy("commitWorkRelease");  // false either way
        }
      }
      // Open and usable, or closed: the first call may meet a lost session.
      TROBIX_Retcode rc = check->execute("SELECT COUNT(*) FROM S");
      if (rc != TROBIX_OK) rc = check->execute("SELECT COUNT(*) FROM S");
      if (rc != TROBIX_OK) {
        EXPECT_EQ(-10821, check->error().getErrorCode()) << check->error().getErrorText();
        EXPECT_FALSE(connection->isConnected());
      } else {
        EXPECT_TRUE(connection->isConnected());
      }
    }
  }
  connection->releaseStatement(check);
  std::lock_guard<std::mutex> lock(failuresMutex);
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

INSTANTIATE_TEST_SUITE_P(Volumes, SharedConnectionStress, ::testing::Values(1, 3),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + (info.param == 1 ? "Volume" : "Volumes");
                         });

}  // namespace
}  // namespace TROBIX
