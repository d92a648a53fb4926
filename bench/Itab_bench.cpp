// The chunk codecs on the three data shapes a chunk carries: padded UCS-2
// fields, ASCII-range UCS-2 text and random bytes. Bytes per second count
// the source; the counters give the compression ratio (stream / source) and
// the slack of the bound the writers reserve (bound / stream).
//   ./build/bench/Itab_bench --benchmark_filter=Codec
// Insert and select of whole tables against the loopback server in its own
// process, over the socket and through a shared-memory segment the server
// attaches: one iteration is one chunk of 200-byte lines, 500 or 5000 of
// them (200 iterations of 5000: 10^6 lines). The server compresses the
// select chunks as the client does its insert chunks. Counters: client CPU
// (the kernel's socket copies and wake-ups included), allocations and the
// client thread's context switches per chunk, lines per second of client
// CPU, and the client CPU against that of the codecs alone on the same
// segment (codecs_us, vs_codecs).
// Wake_RoundTrip is the baseline of the shared-memory road: the client CPU
// of a one-byte round trip to a peer process that answers after waiting as
// long as the server takes for a chunk, the cost of sleeping and waking
// that no client code can avoid.
// Socket_Exchange is the baseline of the socket road: the client CPU of
// sending a request of a chunk's stream size over a loopback TCP socket and
// reading an answer, with a peer process that reads the request, works (or
// sleeps) as long as the server takes for the chunk, and answers; no
// protocol, no codec. The loopback's receive processing runs in the
// sender's context, so the kernel's share of a chunk shows here.
//   ./build/bench/Itab_bench --benchmark_filter='Itab|Wake|Socket'
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "ClientCpu.hpp"
#include "ServerConnection.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Socket.hpp"
#include "testsupport/ShmSegment.hpp"

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kChunk = 1 << 20;

Bytes shape(int which) {
  std::mt19937 rng(7);
  Bytes b(kChunk);
  for (std::size_t i = 0; i < b.size(); i += 2) {
    if (which == 0) {  // 40-character fields, a third of each filled
      const bool pad = (i / 2) % 40 >= 13;
      b[i] = pad ? 0x20 : static_cast<unsigned char>('A' + rng() % 26);
      b[i + 1] = 0;
    } else if (which == 1) {
      b[i] = static_cast<unsigned char>(0x20 + rng() % 95);
      b[i + 1] = 0;
    } else {
      b[i] = static_cast<unsigned char>(rng());
      b[i + 1] = static_cast<unsigned char>(rng());
    }
  }
  return b;
}

template <class Codec>
void Codec_Compress(benchmark::State& state) {
  const Bytes src = shape(static_cast<int>(state.range(0)));
  Bytes out(Codec::bound(src.size()));
  std::uint64_t n = 0;
  for (auto _ : state) {
    n = Codec::compress(src.data(), src.size(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
  state.counters["ratio"] = static_cast<double>(n) / static_cast<double>(src.size());
  state.counters["slack"] = static_cast<double>(Codec::bound(src.size())) / static_cast<double>(n);
}

template <class Codec>
void Codec_Decompress(benchmark::State& state) {
  const Bytes src = shape(static_cast<int>(state.range(0)));
  Bytes stream(Codec::bound(src.size()));
  stream.resize(Codec::compress(src.data(), src.size(), stream.data()));
  Bytes out(src.size());
  for (auto _ : state) {
    if (Codec::decompress(stream.data(), stream.size(), out.data(), out.size()) != src.size()) {
      state.SkipWithError("stream does not decode to its source");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * src.size()));
}

// Shapes: 0 padded fields, 1 ASCII text, 2 random bytes.
BENCHMARK_TEMPLATE(Codec_Compress, TROBIX::FillCompress)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(Codec_Decompress, TROBIX::FillCompress)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(Codec_Compress, TROBIX::UCS2Compress)->DenseRange(0, 2);
BENCHMARK_TEMPLATE(Codec_Decompress, TROBIX::UCS2Compress)->DenseRange(0, 2);

// ---- Whole tables against the server ----

constexpr std::uint32_t kMaxLines = 5000;
constexpr std::size_t kArea = 2u << 20;

// 200 bytes: C NVARCHAR(88) as fixed UCS-2, I INT, B BIGINT, D DOUBLE.
struct Line {
  char16_t c[88];
  std::int32_t i;
  std::int32_t pad;
  std::int64_t b;
  double d;
};
static_assert(sizeof(Line) == 200, "a line of 200 bytes");

struct Table {
  TROBIX::BdxFieldDescriptor_v0_0 fields[4] = {{false, TROBIX::KUVO_TYPC, 0, 176, 0, 0},
                                              {false, TROBIX::KUVO_TYPINT, 0, 4, 176, 1},
                                              {false, TROBIX::KUVO_TYPINT8, 0, 8, 184, 2},
                                              {false, TROBIX::KUVO_TYPFLOAT, 0, 8, 192, 3}};
  TROBIX::BdxItabDescriptor_v0_0 itab{sizeof(Line), 0, 0, 0, 0, fields, 4};
};

// One chunk of `lines` lines, a third of each text filled, at `area`.
void fillChunk(unsigned char* area, std::uint32_t lines) {
  TROBIX::BdxChunkHeader_v0_0 h{};
  h.row_cnt = lines;
  h.box_complete = true;
  h.string_complete = true;
  h.table_seg_offset = 64;
  h.table_seg_size = lines * sizeof(Line);
  h.string_seg_offset = h.box_seg_offset = 64 + h.table_seg_size;
  std::memcpy(area, &h, sizeof h);
  std::mt19937 rng(11);
  for (std::uint32_t k = 0; k < lines; ++k) {
    Line line{};
    for (int j = 0; j < 88; ++j) line.c[j] = j < 30 ? static_cast<char16_t>('a' + rng() % 26) : u' ';
    line.i = static_cast<std::int32_t>(k);
    line.b = static_cast<std::int64_t>(k) << 20;
    line.d = k * 0.5;
    std::memcpy(area + 64 + k * sizeof(Line), &line, sizeof line);
  }
}

// Client CPU of the codecs alone on the chunk's table segment, one way.
double codecMicros(const unsigned char* table, std::uint32_t lines, bool compress) {
  const std::uint64_t size = lines * sizeof(Line);
  std::vector<unsigned char> stream(TROBIX::FillCompress::bound(size)), out(TROBIX::FillCompress::bound(size));
  stream.resize(TROBIX::FillCompress::compress(table, size, stream.data()));
  const double c0 = benchsupport::threadCpuMicros();
  for (int k = 0; k < 20; ++k) {
    if (compress) benchmark::DoNotOptimize(TROBIX::FillCompress::compress(table, size, out.data()));
    else benchmark::DoNotOptimize(TROBIX::FillCompress::decompress(stream.data(), stream.size(), out.data(), size));
  }
  return (benchsupport::threadCpuMicros() - c0) / 20;
}

struct TableOnServer {
  benchsupport::ServerConnection base;
  testsupport::ShmSegment segment{kArea};
  std::vector<unsigned char> heap = std::vector<unsigned char>(kArea);
  Table table;
  TROBIX::PreparedStatement* insert = nullptr;
  TROBIX::PreparedStatement* select = nullptr;
  bool ready = false;

  TableOnServer() {
    if (!base.ready || !segment.valid() ||
        base.run("CREATE TABLE T (C NVARCHAR(88), I INT, B BIGINT, D DOUBLE)") != TROBIX_OK)
      return;
    insert = make("INSERT INTO T VALUES (?, ?, ?, ?)");
    select = make("SELECT C, I, B, D FROM T");
    ready = insert != nullptr && select != nullptr;
  }
  ~TableOnServer() {
    for (TROBIX::PreparedStatement* s : {insert, select}) {
      if (s == nullptr) continue;
      s->~PreparedStatement();
      base.allocator.deallocate(s);
    }
  }
  TROBIX::PreparedStatement* make(const char* sql) {
    auto* s = new (base.allocator.allocate(sizeof(TROBIX::PreparedStatement))) TROBIX::PreparedStatement(*base.connection);
    if (s->prepare(sql, -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK) return s;
    s->~PreparedStatement();
    base.allocator.deallocate(s);
    return nullptr;
  }
  unsigned char* area(bool shared) { return shared ? segment.data() : heap.data(); }
  TROBIX::BdxShmDescriptor_v0_0 descriptor(bool shared) {
    TROBIX::BdxShmDescriptor_v0_0 d = segment.descriptor();
    if (!shared) d.shmPtr = heap.data();
    return d;
  }
};

TableOnServer& tableOnServer() {
  static TableOnServer t;
  return t;
}

void reportLines(benchmark::State& state, std::uint32_t lines, double codecUs) {
  const double cpu = state.counters["client_cpu_us"];
  if (cpu > 0) state.counters["lines_per_cpu_s"] = lines / (cpu * 1e-6);
  if (codecUs > 0) {
    state.counters["codecs_us"] = codecUs;
    state.counters["vs_codecs"] = cpu / codecUs;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines));
}

// range(0): 0 socket, 1 shared memory; range(1): lines per chunk.
void Itab_Insert(benchmark::State& state) {
  TableOnServer& t = tableOnServer();
  const bool shared = state.range(0) == 1;
  const auto lines = static_cast<std::uint32_t>(state.range(1));
  TROBIX::BdxShmDescriptor_v0_0 shm = t.descriptor(shared);
  TROBIX::ExecuteModifyParamData_v0_0 block{{0, 0}, &t.table.itab, &shm};
  bool ready = t.ready && t.insert->executeItab(static_cast<void*>(&block), shared) == TROBIX_OK;
  if (ready) fillChunk(t.area(shared), lines);
  benchsupport::measureClientCpu(state, ready, "cannot prepare against the loopback server", t.base.allocator,
                                 [&] { return t.insert->getItabWriter()->write() == TROBIX_OK; });
  reportLines(state, lines, shared ? 0 : codecMicros(t.area(shared) + 64, lines, true));
}

void Itab_Select(benchmark::State& state) {
  TableOnServer& t = tableOnServer();
  const bool shared = state.range(0) == 1;
  const auto lines = static_cast<std::uint32_t>(state.range(1));
  TROBIX::BdxShmDescriptor_v0_0 shm = t.descriptor(shared);
  TROBIX::ExecuteReadParamData_v0_0 block{{0, 0}, &t.table.itab, &shm};
  // Each run executes afresh: a reader left from the run before would hold
  // that run's block and road.
  const bool ready = t.ready && t.base.run("SELECT COUNT(*) FROM T") == TROBIX_OK &&
                     t.select->executeItab(static_cast<void*>(&block), shared) == TROBIX_OK;
  // One chunk per call; an exhausted result is executed again.
  auto chunk = [&] {
    TROBIX::ItabReader* reader = t.select->getItabReader();
    if (reader->state() == TROBIX::ItabReplyReader::FINISHED) {
      if (t.select->executeItab(static_cast<void*>(&block), shared) != TROBIX_OK) return false;
      reader = t.select->getItabReader();
    }
    const TROBIX_Retcode rc = reader->read(lines);
    return rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC;
  };
  benchsupport::measureClientCpu(state, ready, "cannot prepare against the loopback server", t.base.allocator, chunk);
  // The last chunk read must be a whole one for the comparison to hold.
  TROBIX::BdxChunkHeader_v0_0 h;
  std::memcpy(&h, t.area(shared), sizeof h);
  if (h.row_cnt != lines) state.SkipWithError("the last chunk read was not a whole one");
  reportLines(state, lines, shared ? 0 : codecMicros(t.area(shared) + h.table_seg_offset, lines, false));
}

// range(0): microseconds the peer waits before it answers.
void Wake_RoundTrip(benchmark::State& state) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
    state.SkipWithError("no socket pair");
    return;
  }
  const auto wait = static_cast<useconds_t>(state.range(0));
  const pid_t peer = fork();
  if (peer == 0) {
    close(pair[0]);
    char c = 0;
    while (read(pair[1], &c, 1) == 1) {
      if (wait != 0) usleep(wait);
      if (write(pair[1], &c, 1) != 1) break;
    }
    _exit(0);
  }
  close(pair[1]);
  viz::testing::BlockCountingAllocator unused;
  benchsupport::measureClientCpu(state, peer > 0, "no peer process", unused, [&] {
    char c = 'x';
    return write(pair[0], &c, 1) == 1 && read(pair[0], &c, 1) == 1;
  });
  close(pair[0]);
  if (peer > 0) waitpid(peer, nullptr, 0);
}

// range(0): request bytes; range(1): answer bytes; range(2): microseconds
// the peer spends per request; range(3): 1 when it spends them working, 0
// when sleeping. The client sends the request in one call and reads the
// answer's 56-byte header and then the rest, as the library does.
void Socket_Exchange(benchmark::State& state) {
  const auto requestSize = static_cast<std::size_t>(state.range(0));
  const auto answerSize = static_cast<std::size_t>(state.range(1));
  const auto spend = static_cast<double>(state.range(2));
  const bool working = state.range(3) == 1;
  std::uint16_t port = 0;
  const int listener = TestServer::listenOnLoopback(false, port);
  if (listener < 0 || requestSize < 56 || answerSize < 56) {
    state.SkipWithError("no loopback listener");
    if (listener >= 0) close(listener);
    return;
  }
  const pid_t peer = fork();
  if (peer == 0) {
    const int fd = accept(listener, nullptr, nullptr);
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    Bytes request(requestSize), answer(answerSize, 1);
    while (TestServer::readAll(fd, request.data(), 56) &&
           TestServer::readAll(fd, request.data() + 56, requestSize - 56)) {
      if (working) {
        const double c0 = benchsupport::threadCpuMicros();
        while (benchsupport::threadCpuMicros() - c0 < spend) {
        }
      } else if (spend > 0) {
        usleep(static_cast<useconds_t>(spend));
      }
      if (!TestServer::writeAll(fd, answer.data(), answer.size())) break;
    }
    _exit(0);
  }
  close(listener);
  const int fd = peer > 0 ? TestServer::connectLoopback(port, false, 0) : -1;
  Bytes request(requestSize, 7), answer(answerSize);
  viz::testing::BlockCountingAllocator unused;
  benchsupport::measureClientCpu(state, fd >= 0, "no peer process", unused, [&] {
    return TestServer::writeAll(fd, request.data(), request.size()) &&
           TestServer::readAll(fd, answer.data(), 56) &&
           TestServer::readAll(fd, answer.data() + 56, answer.size() - 56);
  });
  if (fd >= 0) close(fd);
  // Without a connection the peer would wait in accept for good.
  if (peer > 0 && fd < 0) kill(peer, SIGKILL);
  if (peer > 0) waitpid(peer, nullptr, 0);
}

// The inserts fill the table the selects read: 10^6 lines each way in
// chunks of 5000, and whether a chunk of 500 costs the same on each road.
BENCHMARK(Itab_Insert)->ArgsProduct({{0, 1}, {500, kMaxLines}})->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(Itab_Select)->ArgsProduct({{0, 1}, {500, kMaxLines}})->Iterations(200)->Unit(benchmark::kMicrosecond);
BENCHMARK(Wake_RoundTrip)->Arg(0)->Arg(250)->Arg(2000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMicrosecond);
// A chunk of 5000 lines each way: the insert's stream (~400 KB) answered by
// its row counts while the server works ~8 ms, and the select's request
// answered by its stream after ~2 ms; the insert's with a sleeping peer too.
BENCHMARK(Socket_Exchange)
    ->Args({409600, 20480, 8000, 1})
    ->Args({409600, 20480, 8000, 0})
    ->Args({100, 409600, 2000, 1})
    ->Iterations(200)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
