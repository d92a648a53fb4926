// Split array INSERTs while another thread commits on the same connection,
// against a loopback server of two volumes. The streams' sessions join the
// transaction when the streams are made; a commit of the other thread may
// end it before the rows go out. Whatever an execution reports of a row must
// be what the server did: a row reported done is stored once, a row
// reported failed is not stored.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ReportedOutcomeTest.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementExecutionContext.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

constexpr std::int32_t kRows = 40;

// A server of volumes 1 and 2 that lets the client split arrays, with a
// hash-partitioned table H and a round-robin table R over both, a
// connection without autocommit and one prepared INSERT.
class SplitCommitWorld : public testsupport::ConnectionOnServer {
 public:
  SplitCommitWorld() : server(options()) {}
  ~SplitCommitWorld() {
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      connection->allocator.deallocate(prepared);
    }
    if (reader != nullptr) releaseStatement(*connection, reader);
  }
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2};
    o.connectOptions = {
        {P::ConnectOption_SplitBatchCommands, TestServer::ConnectOptionSetting::Kind::Bool, 1, ""}};
    TestServer::PartitionedTable hash;
    hash.keys = {{"A", 0}};
    hash.partitions = {{1, 1}, {2, 2}, {3, 1}, {4, 2}};
    o.partitionedTables["H"] = hash;
    TestServer::PartitionedTable robin;
    robin.volumes = {1, 2};
    o.partitionedTables["R"] = robin;
    return o;
  }
  // Prepares `INSERT INTO <table> VALUES (?, ?)` over kRows rows bound
  // column-wise: A the keys, B 7.
  void start(const char* table) {
    ASSERT_TRUE(server.start());
    const std::string create = std::string("CREATE TABLE ") + table + " (A INT, B INT)";
    TestServer::logOn(server, 0)->executeDirect(create, true);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}})) << errorText();
    reader = createStatement(*connection);
    ASSERT_NE(nullptr, reader);
    prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
    const std::string insert = std::string("INSERT INTO ") + table + " VALUES (?, ?)";
    ASSERT_EQ(TROBIX_OK, prepared->prepare(insert.c_str(), -3, TROBIX_StringEncodingType::Ascii))
        << errorText(prepared->error());
    keys.assign(kRows, 0);
    b.assign(kRows, 7);
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(kRows));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(2, TROBIX_HOSTTYPE_INT4, b.data(), nullptr, 4, 0, 0, false));
  }
  // The rows of execution `round` get keys round * kRows + row.
  void bindRound(int round) {
    for (std::int32_t row = 0; row < kRows; ++row) keys[static_cast<std::size_t>(row)] = round * kRows + row;
  }
  // Whether each row of the last execution is reported done.
  std::vector<bool> doneRows() const {
    std::vector<bool> done;
    for (std::int32_t row = 0; row < kRows; ++row) done.push_back(prepared->getRowStatus()[row] != TROBIX_EXECUTE_FAILED);
    return done;
  }
  // Commits on a thread of its own, as another user of the connection
  // does, and waits for it.
  void commitOnAnotherThread() {
    TROBIX_Retcode committed = TROBIX_NOT_OK;
    std::thread other([&] { committed = connection->commit(); });
    other.join();
    ASSERT_EQ(TROBIX_OK, committed) << errorText();
  }
  // Commits, then checks every key of `done` (per execution, per row)
  // against what `table` holds.
  void expectStoredAsReported(const char* table, const std::vector<std::vector<bool>>& done) {
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
    // Execution r's row k has key r * kRows + k: the keys in order.
    std::vector<outcometest::Outcome> outcomes;
    for (const std::vector<bool>& execution : done)
      for (const bool rowDone : execution)
        outcomes.push_back(rowDone ? outcometest::Outcome::Done : outcometest::Outcome::Failed);
    outcometest::expectStoredAsReported(*reader, table, outcomes, "A");
  }

  TestServer::Server server;
  Statement* reader = nullptr;
  PreparedStatement* prepared = nullptr;
  std::vector<std::int32_t> keys;
  std::vector<std::int32_t> b;
};

// The commit comes exactly between the joins, made with the streams, and
// the first request: the execution joins the sessions again and sends its
// rows in the transaction that runs then.
TEST(SplitCommitThreads, CommitBetweenTheJoinsAndTheRowsLeavesEveryRowAsReported) {
  for (const char* table : {"H", "R"}) {
    SCOPED_TRACE(table);
    SplitCommitWorld w;
    w.start(table);
    w.bindRound(0);
    StatementExecutionContext context(w.prepared, true);
    ASSERT_EQ(0u, w.prepared->error().getTotalErrorCount()) << w.errorText(w.prepared->error());
    ASSERT_EQ(2u, context.getStreamCount());
    ASSERT_NO_FATAL_FAILURE(w.commitOnAnotherThread());
    EXPECT_EQ(TROBIX_OK, context.processData(true)) << w.errorText(w.prepared->error());
    const std::vector<bool> done = w.doneRows();
    EXPECT_EQ(std::vector<bool>(kRows, true), done);
    w.expectStoredAsReported(table, {done});
  }
}

// After the commit a session cannot join the transaction again: no row is
// sent, and every row fails.
TEST(SplitCommitThreads, SessionThatCannotJoinAgainFailsEveryRowWithNothingSent) {
  SplitCommitWorld w;
  w.start("H");
  w.bindRound(0);
  StatementExecutionContext context(w.prepared, true);
  ASSERT_EQ(0u, w.prepared->error().getTotalErrorCount()) << w.errorText(w.prepared->error());
  ASSERT_EQ(2u, context.getStreamCount());
  ASSERT_NO_FATAL_FAILURE(w.commitOnAnotherThread());
  TestServer::Hooks refused;
  refused.xaJoinRefused = true;
  w.server.setHooks(refused);
  const std::size_t executes = w.server.requestCount(P::MessageType_Execute);
  EXPECT_EQ(TROBIX_NOT_OK, context.processData(true));
  EXPECT_NE(0u, w.prepared->error().getTotalErrorCount());
  EXPECT_EQ(executes, w.server.requestCount(P::MessageType_Execute));
  EXPECT_EQ(std::vector<bool>(kRows, false), w.doneRows());
  w.server.setHooks(TestServer::Hooks());
  w.expectStoredAsReported("H", {w.doneRows()});
}

// Split inserts in a loop on one thread, commits in a loop on another, on
// the same connection: every execution's report holds.
TEST(SplitCommitThreads, CommitsInALoopLeaveEveryRowAsReported) {
  constexpr int kExecutions = 40;
  for (const char* table : {"H", "R"}) {
    SCOPED_TRACE(table);
    SplitCommitWorld w;
    w.start(table);
    std::mutex mutex;
    std::condition_variable changed;
    int commits = 0;
    std::atomic<bool> finished{false};
    std::string commitFailure;
    std::thread committer([&] {
      while (!finished.load()) {
        const TROBIX_Retcode rc = w.connection->commit();
        std::lock_guard<std::mutex> lock(mutex);
        if (rc != TROBIX_OK && commitFailure.empty()) commitFailure = w.errorText();
        ++commits;
        changed.notify_all();
      }
    });
    std::vector<std::vector<bool>> done;
    for (int round = 0; round < kExecutions; ++round) {
      {
        // Each execution starts after a commit of the other thread, which
        // keeps committing while it runs.
        std::unique_lock<std::mutex> lock(mutex);
        const int seen = commits;
        changed.wait(lock, [&] { return commits > seen; });
      }
      w.bindRound(round);
      (void)w.prepared->executeBatchSelector();  // the row statuses tell each row's outcome
      done.push_back(w.doneRows());
    }
    finished.store(true);
    committer.join();
    EXPECT_EQ("", commitFailure);
    w.expectStoredAsReported(table, done);
  }
}

// An array that went out by the split path is on the server until its reply
// comes: a cancel of another thread lands on it as on any statement. The
// execution fails with the server's 139 and no row is stored.
TEST(SplitCancelThreads, CancelLandsOnAHeldSplitArray) {
  for (const char* table : {"T"}) {
    SplitCommitWorld w;
    ASSERT_NO_FATAL_FAILURE(w.start(table));
    w.bindRound(0);
    w.server.holdNextStatement();
    TROBIX_Retcode heldRc = TROBIX_OK;
    std::thread worker([&] { heldRc = w.prepared->executeBatchSelector(); });
    const bool held = w.server.waitForHeld() >= 0;
    const TROBIX_Retcode cancelled = held ? w.connection->cancel(false) : TROBIX_NOT_OK;
    if (cancelled != TROBIX_OK) (void)w.server.releaseHeld();  // lets the held array go
    worker.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(TROBIX_OK, cancelled) << w.errorText();
    EXPECT_NE(TROBIX_OK, heldRc);
    EXPECT_EQ(139, w.prepared->error().getErrorCode());
    w.expectStoredAsReported(table, {w.doneRows()});
  }
}

}  // namespace
}  // namespace TROBIX
