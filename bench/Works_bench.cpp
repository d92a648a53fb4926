// The three works the client is judged by, each in client CPU beside a
// reference measured in the same run, and their ratio:
//   a. execute "SELECT 1 FROM DUMMY" and read its row: one round trip, beside
//      a plain socket round trip of a request of the same size to the
//      loopback server in echo mode;
//   b. move to the next row of (INT, VARCHAR(20), DECIMAL(10,2), DOUBLE,
//      TIMESTAMP) and read it through the row view as the Python module
//      does, beside a memcpy of the row's bytes as they came;
//   c. insert one row of an array execute of 1,000 rows (the insert
//      benchmarks' five columns), beside a memcpy of the row's bound bytes.
// The servers run in processes of their own, so only the client's CPU
// (user + system of the calling thread) is counted.
//
//   Works_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "EchoSocket.hpp"
#include "InsertColumns.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace {

constexpr char kSelectOne[] = "SELECT 1 FROM DUMMY";
constexpr int kTableRows = 20000;
constexpr int kBatchRows = 1000;
constexpr long kReferenceOps = 20000;

// The connection, the table work b reads and the one work c fills.
struct Fixture : benchsupport::ServerConnection {
  TROBIX::PreparedStatement* insert = nullptr;
  InsertColumns columns{kBatchRows};

  Fixture() : benchsupport::ServerConnection("--no-recording") {
    ready = ready && run("CREATE TABLE T5 (I INT, V VARCHAR(20), D DECIMAL(10,2), F DOUBLE, TS TIMESTAMP)") ==
                         TROBIX_OK &&
            run(("INSERT INTO T5 WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                 std::to_string(kTableRows) +
                 ") SELECT x, printf('v%010d', x), printf('%d.%02d', x, x % 100), x * 1.25 + 0.5, "
                 "'2024-02-29 13:45:30.1234567' FROM c")
                    .c_str()) == TROBIX_OK &&
            run("CREATE TABLE T (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)") == TROBIX_OK;
    if (!ready) return;
    insert = new (allocator.allocate(sizeof(TROBIX::PreparedStatement))) TROBIX::PreparedStatement(*connection);
    ready = insert->prepare("INSERT INTO T VALUES (?, ?, ?, ?, ?)", -3, TROBIX_StringEncodingType::Ascii) ==
                TROBIX_OK &&
            columns.bind(*insert);
  }
  ~Fixture() {
    if (insert == nullptr) return;
    insert->~PreparedStatement();
    allocator.deallocate(insert);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Client CPU per call of `body` over `n` calls; negative when one failed.
template <class Body>
double cpuPerCall(long n, Body body) {
  const double c0 = benchsupport::threadCpuMicros();
  for (long i = 0; i < n; ++i) {
    if (!body()) return -1;
  }
  return (benchsupport::threadCpuMicros() - c0) / static_cast<double>(n);
}

// Times `work` (`perCall` operations a call) and, before it, `reference`
// (one operation a call) in the same run; reports both per operation and
// the ratio of work to reference.
template <class Work, class Reference>
void besideReference(benchmark::State& state, bool ready, int perCall, Work work, Reference reference) {
  if (!ready) {
    state.SkipWithError("cannot set up against the loopback server");
    return;
  }
  const double referenceMicros = cpuPerCall(kReferenceOps, reference);
  bool failed = referenceMicros <= 0 || !work();  // the work's warm-up
  const double c0 = benchsupport::threadCpuMicros();
  for (auto _ : state) failed |= !work();
  const double ops = static_cast<double>(state.iterations()) * perCall;
  const double workMicros = ops == 0 ? 0 : (benchsupport::threadCpuMicros() - c0) / ops;
  if (failed) state.SkipWithError("the work or its reference failed");
  state.counters["client_us/op"] = workMicros;
  state.counters["reference_us/op"] = referenceMicros;
  state.counters["ratio"] = referenceMicros > 0 ? workMicros / referenceMicros : 0;
  state.SetItemsProcessed(static_cast<std::int64_t>(ops));
}

void BM_WorkA_SelectOneRoundTrip(benchmark::State& state) {
  Fixture& f = fixture();
  static ServerProcess echo("--echo");
  const benchsupport::EchoSocket socket(echo);
  // An ExecuteDirect request of the same text, as the work sends.
  alignas(8) unsigned char bytes[256];
  const std::size_t length = benchsupport::commandRequest(kSelectOne, sizeof kSelectOne - 1, bytes, sizeof bytes);
  unsigned char reply[256];
  besideReference(
      state, f.ready && socket.ok(), 1,
      [&f] {
        if (f.run(kSelectOne) != TROBIX_OK) return false;
        auto* rs = dynamic_cast<TROBIX::ResultSet*>(f.statement->getResultSet());
        std::int64_t value = 0;
        TROBIX_Length indicator = 0;
        return rs != nullptr && rs->next() == TROBIX_OK &&
               rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT8, &indicator, false) == TROBIX_OK &&
               value == 1;
      },
      [&] { return socket.roundTrip(bytes, length, reply); });
}
BENCHMARK(BM_WorkA_SelectOneRoundTrip)->UseRealTime();

// The reads the Python module makes of a row of these columns.
struct RowReads {
  std::int64_t integer = 0;
  char text[60];
  unsigned char decimal[16];
  double number = 0;
  SQL_TIMESTAMP_STRUCT stamp;
  TROBIX::TROBIX_RowColumn columns[5] = {
      {1, TROBIX_HOSTTYPE_INT8, &integer, sizeof integer, false, 0},
      {2, TROBIX_HOSTTYPE_UTF8, text, sizeof text, false, 0},
      {3, TROBIX_HOSTTYPE_DECFLOAT_INTEL, decimal, sizeof decimal, false, 0},
      {4, TROBIX_HOSTTYPE_DOUBLE, &number, sizeof number, false, 0},
      {5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &stamp, sizeof stamp, false, 0},
  };
  // The indicators the module presets: fixed values name their size.
  bool read(TROBIX::TROBIX_ResultSet& handle) {
    for (TROBIX::TROBIX_RowColumn& c : columns) c.indicator = c.type == TROBIX_HOSTTYPE_UTF8 ? 0 : c.size;
    int stopped = 0;
    return TROBIX::TROBIX_RowView::getRow(&handle, columns, 5, &stopped) == TROBIX_OK && stopped == 5;
  }
};

void BM_WorkB_FetchRowOfFive(benchmark::State& state) {
  Fixture& f = fixture();
  TROBIX::ResultSet* rs = nullptr;
  std::unique_ptr<TROBIX::TROBIX_ResultSet> handle;
  RowReads reads;
  // One row as it came: the INT's marker and value, the text's length and
  // 11 characters, the DECIMAL, DOUBLE and TIMESTAMP.
  unsigned char row[1 + 4 + 1 + 11 + 16 + 8 + 8];
  std::memset(row, 7, sizeof row);
  unsigned char copy[sizeof row];
  besideReference(
      state, f.ready, 1,
      [&] {
        if (rs == nullptr || rs->next() != TROBIX_OK) {
          // The query again once its rows are read: a round trip per
          // kTableRows rows, as the chunks come in any case.
          handle.reset();
          if (f.run("SELECT * FROM T5") != TROBIX_OK) return false;
          rs = dynamic_cast<TROBIX::ResultSet*>(f.statement->getResultSet());
          if (rs == nullptr || rs->next() != TROBIX_OK) return false;
          handle.reset(new TROBIX::TROBIX_ResultSet(nullptr, rs));
        }
        return reads.read(*handle);
      },
      [&] {
        std::memcpy(copy, row, sizeof row);
        benchmark::DoNotOptimize(copy);
        return true;
      });
}
BENCHMARK(BM_WorkB_FetchRowOfFive);

void BM_WorkC_InsertRowOfBatch(benchmark::State& state) {
  Fixture& f = fixture();
  // One row's bound bytes: INT, BIGINT, packed decimal, 40 characters, timestamp.
  unsigned char row[4 + 8 + 10 + 40 + sizeof(SQL_TIMESTAMP_STRUCT)];
  std::memset(row, 7, sizeof row);
  unsigned char copy[sizeof row];
  besideReference(
      state, f.ready, kBatchRows,
      [&f] { return f.insert->executeBatchSelector() == TROBIX_OK && f.insert->getRowsAffected() == kBatchRows; },
      [&] {
        std::memcpy(copy, row, sizeof row);
        benchmark::DoNotOptimize(copy);
        return true;
      });
}
BENCHMARK(BM_WorkC_InsertRowOfBatch)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
