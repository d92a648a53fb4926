// Array execution in one request stream: 1,000,000 rows of (INT, BIGINT,
// packed DECIMAL(18,2), VARCHAR(40), TIMESTAMP) bound column-wise. (a) The
// fill alone: each request answered in memory with one count per row, so
// only converting rows into requests and reading the counts is measured;
// (b) the same rows against the loopback server in a process of its own,
// client CPU only (user + system time of the calling thread), with the
// server's CPU per row beside it.
//
// Arrays of rows with a 1 MiB CLOB each, bound or handed over at execute in
// 256 KiB pieces, 10 and 100 rows: the most bytes the connection's allocator
// held at once (peak_client_bytes) and the growth of the process's peak RSS
// (peak_rss_growth_bytes; the caller's buffers are one value for all rows),
// which stay the same whatever the row count, beside a memcpy of the same
// bytes for the time.
//
//   ArrayExecute_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "InsertColumns.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/PeakBytesAllocator.hpp"

namespace {

namespace P = Communication::Protocol;

constexpr int kRows = 1000000;
constexpr char kInsert[] = "INSERT INTO T VALUES (?, ?, ?, ?, ?)";

void put32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}

// Prepares through the server; its Execute requests are answered at once
// with one count of 1 per row of the request.
class CountingPrepared : public TROBIX::PreparedStatement {
 public:
  explicit CountingPrepared(TROBIX::Connection& connection)
      : LOBHost(connection.allocator), PreparedStatement(connection), m_reply(32 + 24 + 16 + 4 * 32768 + 8) {}
  long requests = 0;

 protected:
  TROBIX_Retcode roundTrip(TROBIX::ClientConnectionID session, TROBIX::RequestPacket& request,
                           TROBIX::ReplyPacket& reply, TROBIX::Connection::ExecutionFlags flags, TROBIX::Error& error,
                           bool& receiveFailed) override {
    if (!flags.has(TROBIX::Connection::EXECUTE_PREPARED))
      return PreparedStatement::roundTrip(session, request, reply, flags, error, receiveFailed);
    receiveFailed = false;
    ++requests;
    const int rows = request.getFirstSegment().FindPart(P::PartKind_Parameters).getArgumentCount();
    const std::uint32_t data = 4u * static_cast<std::uint32_t>(rows);
    const std::uint32_t padded = (data + 7) / 8 * 8;
    const std::uint32_t varpart = 24 + 16 + padded;
    unsigned char* p = m_reply.data();
    std::memset(p, 0, 32 + 24 + 16);
    put32(p + 12, varpart);
    put32(p + 16, varpart);
    p[20] = 1;  // one segment
    put32(p + 32, varpart);
    p[40] = 1;  // one part
    p[42] = 1;  // segment number
    p[44] = 2;  // reply segment
    p[46] = 2;  // function code Insert
    unsigned char* part = p + 56;
    part[0] = P::PartKind_RowsAffected;
    if (rows < 32767) {
      part[2] = static_cast<unsigned char>(rows);
      part[3] = static_cast<unsigned char>(rows >> 8);
    } else {
      part[2] = part[3] = 0xFF;
      put32(part + 4, static_cast<std::uint32_t>(rows));
    }
    put32(part + 8, data);
    put32(part + 12, padded);
    for (int r = 0; r < rows; ++r) put32(part + 16 + 4 * r, 1);
    reply.setPacket(p, nullptr, nullptr, 32 + varpart, session);
    return TROBIX_OK;
  }

 private:
  std::vector<unsigned char> m_reply;
};

struct Fixture {
  benchsupport::ServerConnection base;
  ServerProcess& server = base.server;
  viz::testing::BlockCountingAllocator& allocator = base.allocator;
  TROBIX::Connection* connection = base.connection;
  TROBIX::PreparedStatement* prepared = nullptr;
  CountingPrepared* counting = nullptr;
  InsertColumns columns{kRows};
  bool ready = false;

  Fixture() {
    if (!base.ready ||
        base.run("CREATE TABLE T (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)") != TROBIX_OK) return;
    prepared = new (allocator.allocate(sizeof(TROBIX::PreparedStatement))) TROBIX::PreparedStatement(*connection);
    counting = new (allocator.allocate(sizeof(CountingPrepared))) CountingPrepared(*connection);
    ready = prepared->prepare(kInsert, -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK &&
            columns.bind(*prepared) &&
            counting->prepare(kInsert, -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK &&
            columns.bind(*counting);
  }
  ~Fixture() {
    if (counting != nullptr) {
      counting->~CountingPrepared();
      allocator.deallocate(counting);
    }
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      allocator.deallocate(prepared);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// Client CPU, allocations and requests per row of whole 1M-row arrays.
template <class Body>
void perRow(benchmark::State& state, Body body) {
  Fixture& f = fixture();
  if (!f.ready) {
    state.SkipWithError("cannot prepare against the loopback server");
    return;
  }
  bool failed = !body();  // warm-up
  double cpu = 0;
  long blocks = 0, news = 0;
  for (auto _ : state) {
    const double c0 = benchsupport::threadCpuMicros();
    const long b0 = f.allocator.allocations(), n0 = testsupport::heapAllocations();
    failed |= !body();
    cpu += benchsupport::threadCpuMicros() - c0;
    blocks += f.allocator.allocations() - b0;
    news += testsupport::heapAllocations() - n0;
  }
  if (failed) state.SkipWithError("an execution failed");
  const double rows = static_cast<double>(state.iterations()) * kRows;
  state.counters["client_ns_per_row"] = cpu * 1000 / rows;
  state.counters["allocs_per_row"] = static_cast<double>(blocks + news) / rows;
}

void BM_ArrayFillOnly(benchmark::State& state) {
  Fixture& f = fixture();
  long requests = 0;
  perRow(state, [&] {
    const long before = f.counting->requests;
    const bool ok = f.counting->executeBatchSelector() == TROBIX_OK && f.counting->getRowsAffected() == kRows;
    requests = f.counting->requests - before;
    return ok;
  });
  state.counters["requests_per_1M_rows"] = static_cast<double>(requests);
}
BENCHMARK(BM_ArrayFillOnly)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_ArrayOnServer(benchmark::State& state) {
  Fixture& f = fixture();
  double serverCpu = 0;
  long arrays = 0;
  perRow(state, [&] {
    const double s0 = f.server.cpuMicros();
    const bool ok = f.prepared->executeBatchSelector() == TROBIX_OK && f.prepared->getRowsAffected() == kRows;
    serverCpu += f.server.cpuMicros() - s0;
    ++arrays;
    return ok;
  });
  // The server's own CPU per row (SQLite's inserts included), beside the client's.
  state.counters["server_ns_per_row"] = serverCpu * 1000 / (static_cast<double>(arrays) * kRows);
}
BENCHMARK(BM_ArrayOnServer)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- LOB rows: memory flat in the row count ----

constexpr std::size_t kLOBBytes = 1 << 20;
constexpr std::size_t kPiece = 1 << 18;

// A status line of /proc/self/status in bytes ("VmRSS", "VmHWM"); 0 when absent.
std::size_t statusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line)) {
    if (line.compare(0, prefix.size(), prefix) == 0)
      return static_cast<std::size_t>(std::strtoull(line.c_str() + prefix.size(), nullptr, 10)) << 10;
  }
  return 0;
}

// Starts the peak RSS anew at the current RSS.
void resetPeakRss() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

struct LOBFixture : benchsupport::BasicServerConnection<viz::testing::PeakBytesAllocator> {
  std::string text = std::string(kLOBBytes, 'x');
  bool tableReady = false;

  LOBFixture() : BasicServerConnection("--no-recording") {
    tableReady = ready && run("CREATE TABLE L (A INT, C CLOB)") == TROBIX_OK;
  }

  // One array of `rows` rows, each C the fixture's text; false on a failure.
  bool insert(std::int64_t rows, bool atExecute) {
    TROBIX::PreparedStatement prepared(*connection);
    if (prepared.prepare("INSERT INTO L VALUES (?, ?)", -3, TROBIX_StringEncodingType::Ascii) != TROBIX_OK)
      return false;
    const std::size_t n = static_cast<std::size_t>(rows);
    std::vector<std::int32_t> keys(n);
    for (std::size_t r = 0; r < n; ++r) keys[r] = static_cast<std::int32_t>(r);
    std::vector<const char*> addresses(n, text.data());
    std::vector<TROBIX_Length> indicators(n, atExecute ? -2 : static_cast<TROBIX_Length>(kLOBBytes));
    if (prepared.setRowArraySize(rows) != TROBIX_OK ||
        prepared.bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 0, 0, 0, false) != TROBIX_OK ||
        prepared.bindParameterAddr(2, TROBIX_HOSTTYPE_ASCII, addresses.data(), indicators.data(), 0, false) !=
            TROBIX_OK)
      return false;
    TROBIX_Retcode rc = prepared.executeBatchSelector();
    while (rc == TROBIX_NEED_DATA) {
      short index = 0;
      void* address = nullptr;
      rc = prepared.nextParameter(index, address);
      for (std::size_t at = 0; rc == TROBIX_NEED_DATA && at < kLOBBytes; at += kPiece) {
        TROBIX_Length length = static_cast<TROBIX_Length>(kPiece);
        if (prepared.putData(const_cast<char*>(text.data() + at), &length) != TROBIX_OK) return false;
      }
    }
    return rc == TROBIX_OK && prepared.getRowsAffected() == rows && run("DELETE FROM L") == TROBIX_OK;
  }
};

LOBFixture& lobFixture() {
  static LOBFixture f;
  return f;
}

// Args: rows, 1 for values handed over at execute.
void BM_ArrayLOBPeakMemory(benchmark::State& state) {
  LOBFixture& f = lobFixture();
  if (!f.tableReady) {
    state.SkipWithError("cannot prepare against the loopback server");
    return;
  }
  const std::int64_t rows = state.range(0);
  const bool atExecute = state.range(1) != 0;
  bool failed = !f.insert(rows, atExecute);  // warm-up
  std::size_t peak = 0, rss = 0;
  for (auto _ : state) {
    (void)f.allocator.takePeak();  // only to start the peak anew: the warm-up's peak is not this run's
    const std::size_t before = statusBytes("VmRSS");
    resetPeakRss();
    failed |= !f.insert(rows, atExecute);
    const std::size_t high = statusBytes("VmHWM");
    peak = std::max(peak, f.allocator.takePeak());
    rss = std::max(rss, high > before ? high - before : 0);
  }
  if (failed) state.SkipWithError("an execution failed");
  state.SetBytesProcessed(state.iterations() * rows * static_cast<std::int64_t>(kLOBBytes));
  state.counters["peak_client_bytes"] = static_cast<double>(peak);
  state.counters["peak_rss_growth_bytes"] = static_cast<double>(rss);
}
BENCHMARK(BM_ArrayLOBPeakMemory)
    ->Args({10, 0})
    ->Args({100, 0})
    ->Args({10, 1})
    ->Args({100, 1})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same bytes copied once, row by row, into one buffer: the baseline for
// the time.
void BM_ArrayLOBMemcpy(benchmark::State& state) {
  const std::size_t rows = static_cast<std::size_t>(state.range(0));
  const std::string text(kLOBBytes, 'x');
  std::vector<char> target(kLOBBytes);
  for (auto _ : state) {
    for (std::size_t r = 0; r < rows; ++r) std::memcpy(target.data(), text.data(), kLOBBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * rows * kLOBBytes));
}
BENCHMARK(BM_ArrayLOBMemcpy)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
