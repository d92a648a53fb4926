// The Kuvo dialogues' client side, in process: a statement prepared
// without a server whose round trips answer at once, so every microsecond
// counted is client CPU.
//   Stream: 10^5 rows of 100 bytes read from the application in a stream
//   dialogue; the server asks again and again until the rows arrive marked
//   last. Arg 0: each request asks for every row (the callback fills the
//   packet the session offers, 1 MiB: the client's smallest); arg N: each
//   request asks for N rows, as a server keeping its turns small would.
//   Counters: rows per second, turns, and the time against a plain copy of
//   the same bytes (vs_memcpy).
//   Itab: a table parameter refilled by its callback, one chunk of 1000
//   lines of 8 bytes per ExecQidNextItab; chunks per second and the time
//   against a copy of the chunk's bytes (vs_memcpy).
//   ./build/bench/KuvoStream_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "Interfaces/TROBIX/impl/Environment.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "api/Communication/Protocol/MetadataParts.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace {

namespace P = Communication::Protocol;
using Bytes = std::vector<unsigned char>;

constexpr int kRows = 100000;
constexpr int kRowSize = 100;
constexpr int kItabLines = 1000;

void putLE(Bytes& b, std::uint64_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// A reply packet of one segment with `functionCode` and one part.
Bytes replyOf(std::int16_t functionCode, int partKind, std::int16_t count, std::int32_t value) {
  Bytes part = {static_cast<unsigned char>(partKind), 0};
  putLE(part, static_cast<std::uint16_t>(count), 2);
  putLE(part, 0, 4);
  putLE(part, 4, 4);
  putLE(part, 8, 4);
  putLE(part, static_cast<std::uint32_t>(value), 4);
  putLE(part, 0, 4);
  const bool withPart = partKind != 0;
  const std::size_t length = 24 + (withPart ? part.size() : 0);
  Bytes b;
  putLE(b, 1, 8);
  putLE(b, 1, 4);
  putLE(b, length, 4);
  putLE(b, length, 4);
  putLE(b, 1, 2);
  b.resize(32, 0);
  putLE(b, length, 4);
  putLE(b, 0, 4);
  putLE(b, withPart ? 1 : 0, 2);
  putLE(b, 1, 2);
  b.push_back(2);
  b.push_back(0);
  putLE(b, static_cast<std::uint16_t>(functionCode), 2);
  b.resize(56, 0);
  if (withPart) b.insert(b.end(), part.begin(), part.end());
  return b;
}

// Prepared without a server: two parameters, a read stream (table 7) and a
// table. The round trip reads the answer and answers at once.
class Host : public TROBIX::PreparedStatement {
 public:
  explicit Host(TROBIX::Connection& connection) : LOBHost(connection.allocator), PreparedStatement(connection) {
    TROBIX::EncodedString sql(TROBIX_StringEncodingType::UTF8, getAllocator());
    TROBIX::ParseInfo* info = new (getAllocator().allocate(sizeof(TROBIX::ParseInfo)))
        TROBIX::ParseInfo(connection, sql, P::FunctionCode_DBProcedureCall);
    adoptParseInfo(info);
    for (std::uint8_t type : {std::uint8_t{48}, std::uint8_t{77}}) {
      P::RawParameterMetaData metadata{};
      metadata.m_datatype = type;
      metadata.m_parameterMode = 1;
      metadata.m_length = 8;
      info->addParameter(metadata, TROBIX::Conversion::NameBytes{}, *this, error());
    }
  }
  Bytes ask;    // the request that asks again
  Bytes final;  // the execute's final reply
  int asksLeft = 0;  // for the table: refills still to ask for
  long turns = 0;

 protected:
  TROBIX_Retcode roundTrip(TROBIX::ClientConnectionID, TROBIX::RequestPacket& request, TROBIX::ReplyPacket& reply,
                           TROBIX::Connection::ExecutionFlags, TROBIX::Error&, bool& receiveFailed) override {
    receiveFailed = false;
    ++turns;
    bool last = asksLeft-- <= 0;
    for (const P::Part& part : request.getFirstSegment())
      if (part.getPartKind() == P::PartKind_StreamData && part.isLastPart()) last = true;
    m_current = last ? final : ask;
    reply.setPacket(m_current.data(), nullptr, nullptr, static_cast<std::uint32_t>(m_current.size()), 1);
    return TROBIX_OK;
  }

 private:
  Bytes m_current;
};

struct Source {
  Bytes rows = Bytes(static_cast<std::size_t>(kRows) * kRowSize, 0x42);
  int next = 0;
};
Source* g_source = nullptr;

int readRows(SQL_LC_StreamParm*, void* buffer, int size, int* written, int* rows, const void*) {
  int n = size / kRowSize;
  if (*rows > 0 && *rows < n) n = *rows;
  if (n > kRows - g_source->next) n = kRows - g_source->next;
  std::memcpy(buffer, g_source->rows.data() + static_cast<std::size_t>(g_source->next) * kRowSize,
              static_cast<std::size_t>(n) * kRowSize);
  g_source->next += n;
  *written = n * kRowSize;
  *rows = n;
  return g_source->next == kRows ? 100 : 0;
}

// One chunk of kItabLines lines, its header first.
struct Chunk {
  Bytes area = Bytes(64 + 8 * static_cast<std::size_t>(kItabLines), 0);
  Chunk() {
    TROBIX_ItabChunkMetadata h{};
    h.row_cnt = kItabLines;
    h.box_complete = true;
    h.string_complete = true;
    h.table_seg_offset = 64;
    h.table_seg_size = 8 * static_cast<std::uint64_t>(kItabLines);
    std::memcpy(area.data(), &h, sizeof h);
    for (std::size_t i = 64; i < area.size(); ++i) area[i] = static_cast<unsigned char>(i * 7);
  }
};

TROBIX_Retcode refill(std::int32_t, TROBIX_KUVO_ITAB*, char*, std::size_t) { return TROBIX_OK; }

struct Fixture {
  TROBIX::testsupport::FakeRuntime runtime;
  TROBIX::Environment environment{&runtime};
  TROBIX::Connection* connection = environment.getConnection(viz::allocator::global_allocator());
  ~Fixture() { environment.releaseConnection(connection); }
};

void BM_StreamDialogue(benchmark::State& state) {
  Fixture f;
  Host host(*f.connection);
  SQL_LC_StreamParm handle{};
  handle.KuvoTab.hKuvoTab.rowSize = kRowSize;
  handle.KuvoTab.hKuvoTab.KuvoTabId = 7;
  SQLStreamDesc desc{readRows, nullptr, &handle};
  host.bindParameter(1, TROBIX_HOSTTYPE_STREAM, &desc, nullptr, sizeof desc, 0, 0, false);
  const int asked = state.range(0) == 0 ? kRows : static_cast<int>(state.range(0));
  host.ask = replyOf(P::FunctionCode_KuvoStream, P::PartKind_Kuvo_IStream,
                     static_cast<std::int16_t>(asked > 32766 ? -1 : asked), 7);
  if (asked > 32766) {
    // The count in the 32-bit field.
    std::memcpy(host.ask.data() + 56 + 4, &asked, 4);
  }
  host.final = replyOf(P::FunctionCode_DBProcedureCall, 0, 0, 0);
  Source source;
  g_source = &source;
  double copied = 0;
  long turns = 0;
  bool failed = false;
  for (auto _ : state) {
    source.next = 0;
    host.turns = 0;
    host.asksLeft = 1 << 30;  // only the rows' last mark ends it
    Bytes first = host.ask;
    TROBIX::ReplyPacket reply(nullptr, nullptr, nullptr, 0, 1);
    reply.setPacket(first.data(), nullptr, nullptr, static_cast<std::uint32_t>(first.size()), 1);
    failed |= host.handleKuvoStreams(reply) != TROBIX_OK || source.next != kRows;
    turns = host.turns;
  }
  // The reference: the same bytes copied once, in the same run.
  Bytes target(source.rows.size(), 1);  // touched: no page faults timed
  const int copies = 20;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < copies; ++i) {
    std::memcpy(target.data(), source.rows.data(), target.size());
    benchmark::DoNotOptimize(target.data());
  }
  copied = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / copies;
  if (failed) state.SkipWithError("the dialogue failed");
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kRows) * kRowSize);
  state.counters["turns"] = static_cast<double>(turns);
  state.counters["vs_memcpy"] = benchmark::Counter(copied * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  g_source = nullptr;
}
BENCHMARK(BM_StreamDialogue)->Arg(0)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ItabRefills(benchmark::State& state) {
  Fixture f;
  Host host(*f.connection);
  Chunk chunk;
  TROBIX_FieldDescriptor field{false, 8, 0, 4, 0, 0};
  TROBIX_ItabDescriptor descriptor{8, 0, 0, 0, 0, &field, 1};
  TROBIX_ShmDescriptor memory{-1, chunk.area.data(), 0, chunk.area.size(), 0};
  TROBIX_KUVO_ITAB itab{};
  itab.itabDescriptor = &descriptor;
  itab.memoryDescriptor = &memory;
  itab.callback.writeChunk = refill;
  host.bindParameter(2, TROBIX_HOSTTYPE_KUVO_ITAB, &itab, nullptr, sizeof itab, 0, 0, false);
  host.ask = replyOf(P::FunctionCode_ItabWrite, P::PartKind_Itab_Parameter, 1, 2);
  host.final = replyOf(P::FunctionCode_Insert, 0, 0, 0);
  const int refills = 100;
  bool failed = false;
  TROBIX::StatementID id;
  for (auto _ : state) {
    host.asksLeft = refills - 1;
    Bytes first = host.ask;
    TROBIX::ReplyPacket reply(nullptr, nullptr, nullptr, 0, 1);
    reply.setPacket(first.data(), nullptr, nullptr, static_cast<std::uint32_t>(first.size()), 1);
    failed |= host.handleItabWrite(id, reply) != TROBIX_OK;
  }
  Bytes target(chunk.area.size(), 1);
  const int copies = 10000;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < copies; ++i) {
    std::memcpy(target.data(), chunk.area.data(), target.size());
    benchmark::DoNotOptimize(target.data());
  }
  const double copied = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / copies;
  if (failed) state.SkipWithError("the refills failed");
  state.SetItemsProcessed(state.iterations() * refills);
  state.SetBytesProcessed(state.iterations() * refills * static_cast<std::int64_t>(chunk.area.size()));
  state.counters["vs_memcpy"] = benchmark::Counter(copied * refills * static_cast<double>(state.iterations()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ItabRefills)->Unit(benchmark::kMillisecond);

}  // namespace
