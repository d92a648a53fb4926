// Threads sharing one connection over several sessions, each thread's
// prepared statement writing to a table of its own volume and committing
// after each execution: an array of rows, a row whose LOB value goes on in
// WriteLOB requests after its execute, and a plain row. Another thread's
// commit may end the transaction between the choice of a statement's
// session and any of its requests; whatever each call reports must be what
// the server did.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ReportedOutcomeTest.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

using outcometest::Outcome;

enum class Kind { Array, LOB, Row };

constexpr int kArrayRows = 3;

struct Worker {
  Kind kind = Kind::Row;
  int rounds = 0;
  PreparedStatement* statement = nullptr;
  std::vector<std::int32_t> values;
  std::vector<TROBIX_Length> valueIndicators;
  std::string text;
  TROBIX_Length textIndicator = 0;
  // Per stored value (round * kArrayRows + row for arrays, round otherwise).
  std::vector<Outcome> outcomes;
  std::string failure;
};

std::string tableOf(std::size_t w) { return "T" + std::to_string(w); }

TEST(PreparedTransactionThreads, EveryArrayRowAndLOBRowReportedDoneIsStoredAndNoneReportedFailed) {
  const std::vector<Kind> kinds = {Kind::Array, Kind::LOB, Kind::Row};
  TestServer::Server::Options options;
  for (std::size_t w = 0; w < kinds.size(); ++w) {
    options.volumes.push_back(static_cast<std::uint32_t>(w + 1));
    options.tableLocations[tableOf(w)] = {static_cast<std::uint32_t>(w + 1)};
  }
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  for (std::size_t w = 0; w < kinds.size(); ++w) {
    const std::string create = "CREATE TABLE " + tableOf(w) + (kinds[w] == Kind::LOB ? " (I INT, C CLOB)" : " (I INT)");
    TestServer::logOn(server, 0)->executeDirect(create.c_str(), true);
  }
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}))
      << client.errorText();
  Connection& connection = *client.connection;

  std::vector<Worker> workers(kinds.size());
  for (std::size_t w = 0; w < kinds.size(); ++w) {
    Worker& worker = workers[w];
    worker.kind = kinds[w];
    // A LOB row sends a packet and more: fewer of them.
    worker.rounds = worker.kind == Kind::LOB ? 20 : 60;
    const std::size_t rows = worker.kind == Kind::Array ? kArrayRows : 1;
    worker.values.assign(rows, 0);
    worker.valueIndicators.assign(rows, static_cast<TROBIX_Length>(sizeof(std::int32_t)));
    worker.outcomes.assign(static_cast<std::size_t>(worker.rounds) * rows, Outcome::NotRun);
    worker.statement = new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection);
    const std::string sql =
        "INSERT INTO " + tableOf(w) + (worker.kind == Kind::LOB ? " VALUES (?, ?)" : " VALUES (?)");
    ASSERT_EQ(TROBIX_OK, worker.statement->prepare(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii))
        << client.errorText(worker.statement->error());
    if (worker.kind == Kind::Array) {
      ASSERT_EQ(TROBIX_OK, worker.statement->setRowArraySize(kArrayRows));
    }
    ASSERT_EQ(TROBIX_OK, worker.statement->bindParameter(1, TROBIX_HOSTTYPE_INT4, worker.values.data(),
                                                         worker.valueIndicators.data(), sizeof(std::int32_t), 0, 0,
                                                         false));
    if (worker.kind == Kind::LOB) {
      // Beyond the execute's packet: the rest goes in a WriteLOB request.
      worker.text.assign(connection.getPacketSize() + 4321, 'x');
      worker.textIndicator = static_cast<TROBIX_Length>(worker.text.size());
      ASSERT_EQ(TROBIX_OK, worker.statement->bindParameter(2, TROBIX_HOSTTYPE_ASCII, &worker.text[0],
                                                           &worker.textIndicator, worker.textIndicator, 0, 0,
                                                           false));
    }
  }
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();

  const auto work = [&](Worker& worker) {
    const std::size_t rows = worker.values.size();
    for (int round = 0; round < worker.rounds; ++round) {
      const std::size_t first = static_cast<std::size_t>(round) * rows;
      for (std::size_t row = 0; row < rows; ++row) worker.values[row] = static_cast<std::int32_t>(first + row);
      const TROBIX_Retcode rc =
          worker.kind == Kind::Array ? worker.statement->executeBatch() : worker.statement->execute();
      const bool executed = rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO;
      // The rest of a LOB value goes on with its execute, in the
      // transaction that was sent in: when another thread's commit ended it
      // (-10320) or another session's write transaction began (-10922) in
      // between, the rest is not sent and the row is not stored. Any other
      // failure is a fault.
      const int code = worker.statement->error().getErrorCode();
      const bool lobRowLeftOut = worker.kind == Kind::LOB && !executed && (code == -10320 || code == -10922);
      if (!executed && !lobRowLeftOut && worker.failure.empty())
        worker.failure = client.errorText(worker.statement->error());
      const TROBIX_Retcode committed = executed ? connection.commit() : TROBIX_NOT_OK;
      if (executed && committed != TROBIX_OK && worker.failure.empty())
        worker.failure = "commit: " + client.errorText();
      const std::int32_t* statuses = worker.statement->getRowStatus();
      for (std::size_t row = 0; row < rows; ++row) {
        const bool rowDone = worker.kind != Kind::Array || statuses[row] != TROBIX_EXECUTE_FAILED;
        worker.outcomes[first + row] = executed && committed == TROBIX_OK && rowDone ? Outcome::Done : Outcome::Failed;
      }
    }
  };
  std::vector<std::thread> threads;
  for (Worker& worker : workers) threads.emplace_back(work, std::ref(worker));
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();

  Statement* reader = createStatement(connection);
  ASSERT_NE(nullptr, reader);
  for (std::size_t w = 0; w < workers.size(); ++w) {
    Worker& worker = workers[w];
    // Every other call succeeds: another thread's commit never turns this
    // thread's statement into a failure.
    EXPECT_EQ("", worker.failure) << tableOf(w);
    ASSERT_NO_FATAL_FAILURE(outcometest::expectStoredAsReported(*reader, tableOf(w), worker.outcomes));
    worker.statement->~PreparedStatement();
    connection.allocator.deallocate(worker.statement);
  }
  releaseStatement(connection, reader);
  server.stop();
}

}  // namespace
}  // namespace TROBIX
