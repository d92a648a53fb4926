// Result-set costs in process: `next` alone and `next` with five getObject
// calls over rows of (int, bigint, decimal(18,2), varchar(40), timestamp),
// from chunks of 10,000 rows that a scripted host hands out for ever, so
// chunk turnover (one FetchNext per 10,000 rows) is part of the steady
// state. Reports the allocations per row through the result set's
// allocator and the global heap beside the time. Reference: walking the
// same rows with the bare row walker.

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>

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
      collection->append(Conversion::Translator::create(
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

// next and five getObject calls per row; `read(column, type, buffer, size,
// terminate, indicator)` reads one value of the current row.
template <class Next, class Read>
void nextAndFiveValues(benchmark::State& state, Fixture& f, Next next, Read read) {
  std::int32_t i = 0;
  std::int64_t big = 0;
  char decimal[32];
  char text[48];
  SQL_TIMESTAMP_STRUCT ts;
  TROBIX_Length indicator = 0;
  const long allocations = f.allocator.allocations();
  const long heap = ::testsupport::heapAllocations();
  for (auto _ : state) {
    next();
    read(1, TROBIX_HOSTTYPE_INT4, &i, 4, false, &indicator);
    read(2, TROBIX_HOSTTYPE_INT8, &big, 8, false, &indicator);
    read(3, TROBIX_HOSTTYPE_ASCII, decimal, sizeof decimal, true, &indicator);
    read(4, TROBIX_HOSTTYPE_UTF8, text, sizeof text, true, &indicator);
    read(5, TROBIX_HOSTTYPE_ODBCTIMESTAMP, &ts, sizeof ts, false, &indicator);
    benchmark::DoNotOptimize(ts);
  }
  report(state, f, allocations, heap);
}

void BM_NextAndFiveValues(benchmark::State& state) {
  Fixture f;
  ResultSet& rs = *f.rs;
  nextAndFiveValues(
      state, f, [&rs] { rs.next(); },
      [&rs](int column, TROBIX_HostType type, void* buffer, TROBIX_Length size, bool terminate,
            TROBIX_Length* indicator) { rs.getObject(column, buffer, size, type, indicator, terminate); });
}
BENCHMARK(BM_NextAndFiveValues);

// The same rows through the exported result-set handle over that result set.
void BM_NextAndFiveValuesThroughHandle(benchmark::State& state) {
  Fixture f;
  TROBIX_ResultSet handle(nullptr, f.rs.get());
  nextAndFiveValues(
      state, f, [&handle] { handle.next(); },
      [&handle](int column, TROBIX_HostType type, void* buffer, TROBIX_Length size, bool terminate,
                TROBIX_Length* indicator) { handle.getObject(column, type, buffer, indicator, size, terminate); });
}
BENCHMARK(BM_NextAndFiveValuesThroughHandle);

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

}  // namespace
