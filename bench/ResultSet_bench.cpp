// Result-set costs over rows of (int, bigint, decimal(18,2), varchar(40),
// timestamp).
//
// In process: `next` alone and `next` with five getObject calls, from
// chunks of 10,000 rows that a scripted host hands out for ever, so chunk
// turnover (one FetchNext per 10,000 rows) is part of the steady state.
// Reports the allocations per row through the result set's allocator and
// the global heap beside the time. Reference: walking the same rows with
// the bare row walker.
//
// Against the loopback server in its own process: a query over 1M rows read
// with `next` and five getObject per row, at fetch sizes 1, 100 and the
// default; the client thread's CPU per row and the fetch round trips per
// 100,000 rows. Reference: the 0.67 us per row that a Python fetchone loop
// may spend in all layers together.
//
//   ResultSet_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "ClientCpu.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "ServerConnection.hpp"

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/HeapAllocationCount.hpp"
#include "testsupport/ScriptedCursorHost.hpp"
#include "testsupport/TestTranslator.hpp"

namespace {

using namespace TROBIX;
using Communication::Protocol::Part;
using Communication::Protocol::RawPacket;
using Communication::Protocol::RawPart;
using Communication::Protocol::ReplySegment;
using Communication::Protocol::ResultSetPart;
using Communication::Protocol::PartKind_ResultSet;
using Communication::Protocol::TypeCode_BIGINT;
using Communication::Protocol::TypeCode_DECIMAL;
using Communication::Protocol::TypeCode_INT;
using Communication::Protocol::TypeCode_LONGDATE;
using Communication::Protocol::TypeCode_VARCHAR1;
typedef Communication::Protocol::ReplyPacket ProtocolReply;

constexpr int kRows = 10000;

// One row: INT, BIGINT, DECIMAL(18,2), VARCHAR(40), LONGDATE.
void appendRow(std::vector<std::uint8_t>& out, int r) {
  out.push_back(1);
  for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(r >> (8 * b)));
  out.push_back(1);
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>((std::int64_t{r} * 1000003) >> (8 * b)));
  std::uint8_t decimal[16] = {};
  decimal[0] = static_cast<std::uint8_t>(r);  // coefficient r, exponent -2
  decimal[14] = 0x40 - 0x02 * 2;              // biased exponent bits
  decimal[15] = 0x30;
  out.insert(out.end(), decimal, decimal + 16);
  const char text[] = "a value of forty characters or so ......";
  out.push_back(40);
  out.insert(out.end(), text, text + 40);
  const std::uint64_t ticks = 638000000000000000ull + static_cast<std::uint64_t>(r);
  for (int b = 0; b < 8; ++b) out.push_back(static_cast<std::uint8_t>(ticks >> (8 * b)));
}

std::vector<std::uint8_t> canned(bool last) {
  std::vector<std::uint8_t> data;
  for (int r = 0; r < kRows; ++r) appendRow(data, r);
  std::vector<std::uint8_t> part = {PartKind_ResultSet, static_cast<std::uint8_t>(last ? 1 : 0)};
  part.push_back(static_cast<std::uint8_t>(kRows));
  part.push_back(static_cast<std::uint8_t>(kRows >> 8));
  for (int b = 0; b < 4; ++b) part.push_back(0);
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b) part.push_back(static_cast<std::uint8_t>(data.size() >> (8 * b)));
  part.insert(part.end(), data.begin(), data.end());
  return part;
}

// Answers every FetchNext with the same 10,000 rows.
class EndlessHost : public TROBIX::testsupport::ScriptedCursorHost {
 public:
  EndlessHost() : ScriptedCursorHost(0) {
    const std::vector<std::uint8_t> part = canned(false);
    const std::size_t padded = (part.size() + 7) / 8 * 8;
    m_reply.assign(32 + 24 + padded, 0);
    ProtocolReply packet(reinterpret_cast<RawPacket*>(m_reply.data()), static_cast<unsigned>(m_reply.size()));
    packet.Init(1, 0);
    ReplySegment segment = packet.AddSegment(true);
    Part p = segment.AddPart(PartKind_ResultSet);
    std::memcpy(p.GetRawPart(), part.data(), part.size());
    p.setBufferSize(static_cast<unsigned>(padded - 16));
    segment.ClosePart(p);
  }
  TROBIX_Retcode executeFetch(const FetchRequest&, ProtocolReply& reply, Error&) override {
    reply = ProtocolReply(reinterpret_cast<RawPacket*>(m_reply.data()));
    return TROBIX_OK;
  }

 private:
  std::vector<std::uint8_t> m_reply;
};

struct Fixture {
  Fixture() : first(canned(false)) {
    auto* collection = new (allocator.allocate(sizeof(Conversion::TranslatorCollection)))
        Conversion::TranslatorCollection(allocator, false);
    const std::uint8_t types[] = {TypeCode_INT, TypeCode_BIGINT, TypeCode_DECIMAL, TypeCode_VARCHAR1,
                                  TypeCode_LONGDATE};
    const std::int16_t lengths[] = {10, 19, 18, 40, 27};
    const std::uint16_t fractions[] = {0, 0, 2, 0, 0};
    for (int c = 0; c < 5; ++c) {
      collection->append(Conversion::makeTranslator(
          static_cast<unsigned>(c + 1), TROBIX::testsupport::columnEntry(types[c], lengths[c], fractions[c]), {}, item,
          item.error));
    }
    const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 1};
    FetchInfo* info = new (allocator.allocate(sizeof(FetchInfo)))
        FetchInfo(host, counters, ResultSetID(id, 1), collection, false, allocator);
    FetchChunk* chunk = new (allocator.allocate(sizeof(FetchChunk)))
        FetchChunk(allocator, FetchChunk::TYPE_FIRST, 1, ResultSetPart(reinterpret_cast<RawPart*>(first.data())), 1,
                   0, -1, nullptr, &counters, info, TROBIX_Statement::FORWARD_ONLY);
    ResultSet::Settings settings;
    settings.fetchsize = kRows;
    rs.reset(new ResultSet(host, counters, allocator, info, chunk, settings, false, false));
  }

  viz::testing::BlockCountingAllocator allocator;
  TROBIX::testsupport::FakeTranslatorItem item{allocator};
  EndlessHost host;
  FetchCounters counters;
  std::vector<std::uint8_t> first;
  std::unique_ptr<ResultSet> rs;
};

void report(benchmark::State& state, Fixture& f, long allocations, long heap) {
  const double rows = static_cast<double>(state.iterations());
  state.counters["alloc/row"] = benchmark::Counter(static_cast<double>(f.allocator.allocations() - allocations) / rows);
  state.counters["heap/row"] =
      benchmark::Counter(static_cast<double>(::testsupport::heapAllocations() - heap) / rows);
  state.SetItemsProcessed(state.iterations());
}

void BM_Next(benchmark::State& state) {
  Fixture f;
  const long allocations = f.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  for (auto _ : state) benchmark::DoNotOptimize(f.rs->next());
  report(state, f, allocations, heap);
}
BENCHMARK(BM_Next);

// The five columns of the current row into the host types a caller would
// pick; false when one of them failed.
struct RowValues {
  std::int32_t i = 0;
  std::int64_t big = 0;
  char decimal[32];
  char text[48];
  SQL_TIMESTAMP_STRUCT ts;
  TROBIX_Length indicator = 0;

  bool read(ResultSet& rs) {
    bool ok = rs.getObject(1, &i, 4, TROBIX_HOSTTYPE_INT4, &indicator, false) == TROBIX_OK;
    ok &= rs.getObject(2, &big, 8, TROBIX_HOSTTYPE_INT8, &indicator, false) == TROBIX_OK;
    ok &= rs.getObject(3, decimal, sizeof decimal, TROBIX_HOSTTYPE_ASCII, &indicator, true) == TROBIX_OK;
    ok &= rs.getObject(4, text, sizeof text, TROBIX_HOSTTYPE_UTF8, &indicator, true) == TROBIX_OK;
    ok &= rs.getObject(5, &ts, sizeof ts, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &indicator, false) == TROBIX_OK;
    benchmark::DoNotOptimize(ts);
    return ok;
  }
  // The same through the exported handle, whose argument order differs.
  bool read(TROBIX_ResultSet& rs) {
    bool ok = rs.getObject(1, TROBIX_HOSTTYPE_INT4, &i, &indicator, 4, false) == TROBIX_OK;
    ok &= rs.getObject(2, TROBIX_HOSTTYPE_INT8, &big, &indicator, 8, false) == TROBIX_OK;
    ok &= rs.getObject(3, TROBIX_HOSTTYPE_ASCII, decimal, &indicator, sizeof decimal, true) == TROBIX_OK;
    ok &= rs.getObject(4, TROBIX_HOSTTYPE_UTF8, text, &indicator, sizeof text, true) == TROBIX_OK;
    ok &= rs.getObject(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &ts, &indicator, sizeof ts, false) == TROBIX_OK;
    benchmark::DoNotOptimize(ts);
    return ok;
  }
};

void BM_NextAndFiveValues(benchmark::State& state) {
  Fixture f;
  RowValues values;
  const long allocations = f.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  for (auto _ : state) {
    f.rs->next();
    values.read(*f.rs);
  }
  report(state, f, allocations, heap);
}
BENCHMARK(BM_NextAndFiveValues);

// The same rows through the exported result-set handle over that result set.
void BM_NextAndFiveValuesThroughHandle(benchmark::State& state) {
  Fixture f;
  TROBIX_ResultSet handle(nullptr, f.rs.get());
  RowValues values;
  const long allocations = f.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  for (auto _ : state) {
    handle.next();
    values.read(handle);
  }
  report(state, f, allocations, heap);
}
BENCHMARK(BM_NextAndFiveValuesThroughHandle);

// One getObject alone, the row fixed: what reading a value costs beside the
// move.
void BM_GetObjectInt(benchmark::State& state) {
  Fixture f;
  f.rs->next();
  std::int32_t i = 0;
  TROBIX_Length indicator = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.rs->getObject(1, &i, 4, TROBIX_HOSTTYPE_INT4, &indicator, false));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetObjectInt);

// Reference: the bare walker over the same rows, all five columns located.
void BM_WalkerReference(benchmark::State& state) {
  std::vector<std::uint8_t> part = canned(true);
  const std::uint8_t types[] = {TypeCode_INT, TypeCode_BIGINT, TypeCode_DECIMAL, TypeCode_VARCHAR1,
                                TypeCode_LONGDATE};
  HeapResultSetPart heap;
  heap.set(1, ResultSetPart(reinterpret_cast<RawPart*>(part.data())), 4, viz::allocator::global_allocator(), types,
           types + 5);
  std::int32_t row = 0;
  for (auto _ : state) {
    heap.setRowOffset(row);
    benchmark::DoNotOptimize(heap.getColumnData(5));
    row = row + 1 == kRows ? 0 : row + 1;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WalkerReference);

// ---- Against the loopback server ----

constexpr int kServerRows = 1000000;
constexpr double kPythonBudgetMicrosPerRow = 0.67;

// The connection and a table of kServerRows rows.
struct ServerFixture : benchsupport::ServerConnection {
  ServerFixture() {
    ready = ready &&
            run("CREATE TABLE B (A INT, B BIGINT, C DECIMAL(18,2), D VARCHAR(40), E TIMESTAMP)") == TROBIX_OK &&
            run(("INSERT INTO B WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < " +
                 std::to_string(kServerRows) +
                 ") SELECT x, x * 1000003, printf('%d.%02d', x, x % 100), printf('row %030d', x), "
                 "'2024-02-29 13:45:30.1234567' FROM c")
                    .c_str()) == TROBIX_OK;
  }
};

ServerFixture& serverFixture() {
  static ServerFixture f;
  return f;
}

// Arguments: the fetch size (0: the default, fitted to the packet) and the
// rows read (fetch size 1 reads fewer, its round trips would take minutes).
void BM_ServerRows(benchmark::State& state) {
  ServerFixture& f = serverFixture();
  if (!f.ready) {
    state.SkipWithError("cannot fill the table on the loopback server");
    return;
  }
  const std::int32_t fetchsize = static_cast<std::int32_t>(state.range(0));
  const long wanted = static_cast<long>(state.range(1));
  f.statement->setFetchSize(fetchsize);
  RowValues values;
  double cpu = 0;
  long rows = 0, fetches = 0;
  bool failed = false;
  for (auto _ : state) {
    const double c0 = benchsupport::threadCpuMicros();
    const std::uint32_t fetches0 = f.statement->getCounter(StatementProfile::FETCHCOUNT_STMT);
    failed |= f.run("SELECT * FROM B") != TROBIX_OK;
    ResultSet* rs = dynamic_cast<ResultSet*>(f.statement->getResultSet());
    long n = 0;
    if (rs != nullptr) {
      while (n < wanted && rs->next() == TROBIX_OK) {
        failed |= !values.read(*rs);
        ++n;
      }
    }
    failed |= n != wanted;
    cpu += benchsupport::threadCpuMicros() - c0;
    fetches += f.statement->getCounter(StatementProfile::FETCHCOUNT_STMT) - fetches0;
    rows += n;
  }
  if (failed) state.SkipWithError("a query or a value failed");
  const double perRow = rows == 0 ? 0 : cpu / static_cast<double>(rows);
  state.counters["client_cpu_us/row"] = perRow;
  state.counters["ratio_to_budget"] = perRow / kPythonBudgetMicrosPerRow;
  // The execute's own reply carries the first chunk: one round trip more.
  state.counters["trips/100k_rows"] =
      rows == 0 ? 0 : static_cast<double>(fetches + state.iterations()) * 100000.0 / static_cast<double>(rows);
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_ServerRows)
    ->Args({1, 20000})
    ->Args({100, kServerRows})
    ->Args({0, kServerRows})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
