// Array execution in one request stream: 1,000,000 rows of (INT, BIGINT,
// packed DECIMAL(18,2), VARCHAR(40), TIMESTAMP) bound column-wise. (a) The
// fill alone: each request answered in memory with one count per row, so
// only converting rows into requests and reading the counts is measured;
// (b) the same rows against the loopback server in a process of its own,
// client CPU only (user + system time of the calling thread), with the
// server's CPU per row beside it.
//
//   ArrayExecute_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true

#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/Environment.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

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

// The bound columns, one array each, with a NULL now and then.
struct Columns {
  std::vector<std::int32_t> a;
  std::vector<std::int64_t> b;
  std::vector<unsigned char> c;  // 10 bytes a row
  std::vector<char> d;           // 40 bytes a row
  std::vector<SQL_TIMESTAMP_STRUCT> e;
  std::vector<TROBIX_Length> indicators;  // five columns of kRows
  TROBIX_Length decimalCode = 0x40000000 + 256 * 18 + 2;

  Columns() : a(kRows), b(kRows), c(10u * kRows), d(40u * kRows, 'x'), e(kRows), indicators(5u * kRows) {
    for (int r = 0; r < kRows; ++r) {
      const std::size_t k = static_cast<std::size_t>(r);
      a[k] = r;
      b[k] = std::int64_t(r) << 20;
      c[k * 10 + 7] = 0x12;
      c[k * 10 + 8] = 0x34;
      c[k * 10 + 9] = 0x5C;
      e[k].year = 2024;
      e[k].month = 2;
      e[k].day = 29;
      e[k].hour = static_cast<std::uint16_t>(r % 24);
      indicators[k] = 4;
      indicators[kRows + k] = r % 97 == 0 ? -1 : 8;
      indicators[2u * kRows + k] = decimalCode;
      indicators[3u * kRows + k] = 10 + r % 31;
      indicators[4u * kRows + k] = 16;
    }
  }
  bool bind(TROBIX::PreparedStatement& s) {
    return s.setRowArraySize(kRows) == TROBIX_OK &&
           s.bindParameter(1, TROBIX_HOSTTYPE_INT4, a.data(), &indicators[0], 0, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(2, TROBIX_HOSTTYPE_INT8, b.data(), &indicators[kRows], 0, 0, 0, false) == TROBIX_OK &&
           s.bindParameter(3, TROBIX_HOSTTYPE_DECIMAL, c.data(), &indicators[2u * kRows], decimalCode, 0, 0,
                           false) == TROBIX_OK &&
           s.bindParameter(4, TROBIX_HOSTTYPE_ASCII, d.data(), &indicators[3u * kRows], 40, 0, 0, false) ==
               TROBIX_OK &&
           s.bindParameter(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, e.data(), &indicators[4u * kRows], 0, 0, 0, false) ==
               TROBIX_OK;
  }
};

struct Fixture {
  benchsupport::ServerConnection base;
  ServerProcess& server = base.server;
  viz::testing::BlockCountingAllocator& allocator = base.allocator;
  TROBIX::Connection* connection = base.connection;
  TROBIX::PreparedStatement* prepared = nullptr;
  CountingPrepared* counting = nullptr;
  Columns columns;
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

}  // namespace
