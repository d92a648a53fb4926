// The chunk codecs on the three data shapes a chunk carries: padded UCS-2
// fields, ASCII-range UCS-2 text and random bytes. Bytes per second count
// the source; the counters give the compression ratio (stream / source) and
// the slack of the bound the writers reserve (bound / stream).
//   ./build/bench/Itab_bench --benchmark_filter=Codec
// Insert and select of whole tables need the prepared-statement roads and
// are not measured here.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"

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

}  // namespace
