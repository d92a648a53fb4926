// The Kuvo dialogues' client side, in process: a statement prepared as a
// procedure call without a server, whose round trips answer at once, so
// every microsecond counted is client CPU. Each benchmark reports the
// client's CPU per operation beside a reference measured in the same run,
// and their ratio (client_us/op, reference_us/op, ratio).
//   Stream: 10^5 rows of 100 bytes read from the application in a stream
//   dialogue; the server asks again and again until the rows arrive marked
//   last. Arg 0: each request asks for every row (the callback fills the
//   packet the session offers, 1 MiB: the client's smallest); arg N: each
//   request asks for N rows, as a server keeping its turns small would.
//   An operation is one dialogue; its reference a plain copy of the same
//   bytes. Also: rows per second and turns.
//   Itab: a table parameter refilled by its callback, one chunk of 1000
//   lines of 8 bytes per ExecQidNextItab, 100 refills, then the call's
//   final reply. An operation is one refill; its reference a copy of the
//   chunk's bytes. Also: chunks per second.
//   ./build/bench/KuvoStream_bench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "ClientCpu.hpp"

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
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

  std::string errorText() {
    return std::to_string(error().getErrorCode()) + " " + error().getErrorText(TROBIX::Error::NPOS);
  }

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

// Counts its calls in the binding's user data.
TROBIX_Retcode refill(std::int32_t, TROBIX_KUVO_ITAB* itab, char*, std::size_t) {
  ++*static_cast<long*>(itab->userData);
  return TROBIX_OK;
}

struct Fixture {
  TROBIX::testsupport::FakeRuntime runtime;
  TROBIX::Environment environment{&runtime};
  TROBIX::Connection* connection = environment.getConnection(viz::allocator::global_allocator());
  ~Fixture() { environment.releaseConnection(connection); }
};

// Client CPU per copy of `from` into memory already touched (no page
// faults timed), over `copies` copies.
double copyMicros(const Bytes& from, int copies) {
  Bytes target(from.size(), 1);
  const double c0 = benchsupport::threadCpuMicros();
  for (int i = 0; i < copies; ++i) {
    std::memcpy(target.data(), from.data(), target.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  return (benchsupport::threadCpuMicros() - c0) / copies;
}

// Times the benchmark's loop in client CPU after one untimed run (the
// first touches the session's packet memory): `body` runs one iteration
// (`perIteration` operations) and says what went wrong, empty when nothing
// did. Reports the CPU per operation beside `referenceMicros` and their
// ratio, or the first failure.
template <class Body>
void timeBesideReference(benchmark::State& state, int perIteration, double referenceMicros, Body body) {
  std::string failure = body();
  const double c0 = benchsupport::threadCpuMicros();
  for (auto _ : state) {
    std::string failed = body();
    if (failure.empty()) failure = std::move(failed);
  }
  const double ops = static_cast<double>(state.iterations()) * perIteration;
  const double workMicros = ops == 0 ? 0 : (benchsupport::threadCpuMicros() - c0) / ops;
  if (!failure.empty()) {
    state.SkipWithError(failure.c_str());
    return;
  }
  state.counters["client_us/op"] = workMicros;
  state.counters["reference_us/op"] = referenceMicros;
  state.counters["ratio"] = referenceMicros > 0 ? workMicros / referenceMicros : 0;
}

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
  long turns = 0;
  timeBesideReference(state, 1, copyMicros(source.rows, 20), [&]() -> std::string {
    source.next = 0;
    host.turns = 0;
    host.asksLeft = 1 << 30;  // only the rows' last mark ends it
    Bytes first = host.ask;
    TROBIX::ReplyPacket reply(nullptr, nullptr, nullptr, 0, 1);
    reply.setPacket(first.data(), nullptr, nullptr, static_cast<std::uint32_t>(first.size()), 1);
    if (host.handleKuvoStreams(reply) != TROBIX_OK) return "the dialogue failed: " + host.errorText();
    turns = host.turns;
    if (source.next != kRows) return "the dialogue ended at row " + std::to_string(source.next);
    return {};
  });
  state.SetItemsProcessed(state.iterations() * kRows);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kRows) * kRowSize);
  state.counters["turns"] = static_cast<double>(turns);
  g_source = nullptr;
}
BENCHMARK(BM_StreamDialogue)->Arg(0)->Arg(1000)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ItabRefills(benchmark::State& state) {
  Fixture f;
  Host host(*f.connection);
  Chunk chunk;
  long refilled = 0;
  TROBIX_FieldDescriptor field{false, 8, 0, 4, 0, 0};
  TROBIX_ItabDescriptor descriptor{8, 0, 0, 0, 0, &field, 1};
  TROBIX_ShmDescriptor memory{-1, chunk.area.data(), 0, chunk.area.size(), 0};
  TROBIX_KUVO_ITAB itab{};
  itab.itabDescriptor = &descriptor;
  itab.memoryDescriptor = &memory;
  itab.userData = &refilled;
  itab.callback.writeChunk = refill;
  host.bindParameter(2, TROBIX_HOSTTYPE_KUVO_ITAB, &itab, nullptr, sizeof itab, 0, 0, false);
  host.ask = replyOf(P::FunctionCode_ItabWrite, P::PartKind_Itab_Parameter, 1, 2);
  // Only a call has table parameters for the server to refill: the execute
  // ends with the call's own reply.
  host.final = replyOf(P::FunctionCode_DBProcedureCall, 0, 0, 0);
  const int refills = 100;
  TROBIX::StatementID id;
  timeBesideReference(state, refills, copyMicros(chunk.area, 10000), [&]() -> std::string {
    refilled = 0;
    host.turns = 0;
    host.asksLeft = refills - 1;
    Bytes first = host.ask;
    TROBIX::ReplyPacket reply(nullptr, nullptr, nullptr, 0, 1);
    reply.setPacket(first.data(), nullptr, nullptr, static_cast<std::uint32_t>(first.size()), 1);
    if (host.handleItabWrite(id, reply) != TROBIX_OK) return "the refills failed: " + host.errorText();
    if (refilled != refills || host.turns != refills)
      return std::to_string(refilled) + " refills in " + std::to_string(host.turns) + " turns";
    return {};
  });
  state.SetItemsProcessed(state.iterations() * refills);
  state.SetBytesProcessed(state.iterations() * refills * static_cast<std::int64_t>(chunk.area.size()));
}
BENCHMARK(BM_ItabRefills)->Unit(benchmark::kMillisecond);

}  // namespace
