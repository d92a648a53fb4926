// Throughput of text conversion between UTF-8, CESU-8 and UCS-2 (little
// endian) through TROBIX::EncodedString::convert, which runs the conversion
// matrix, beside a memcpy of the same UTF-8 bytes as the baseline.
//
// The text mixes ASCII, Latin, CJK and supplementary characters, the last
// being the case where the three encodings differ most (4 bytes in UTF-8, a
// 6-byte pair in CESU-8, a surrogate pair in UCS-2). Its size is the UTF-8
// size; bytes per second count the source bytes of each direction, items per
// second count characters, which compare across directions.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>

#include <benchmark/benchmark.h>

#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/allocator.hpp"

namespace {

using Enc = TROBIX_StringEncodingType;

constexpr std::int64_t kSmallBytes = 4 << 10;
constexpr std::int64_t kLargeBytes = 1 << 20;

// One sentence per script; repeated to fill the text.
const char kSample[] =
    "Plain ASCII words, digits 0123456789 and punctuation; "
    "Größe, façade, naïve, smørrebrød, Ærø, señor, Łódź; "
    "日本語の文字列と漢字、中文字符和标点。"
    "𠀋𠂢𠃌 😀🎉🚀 𝄞𝄢 ";

// The text in the three encodings, built and checked once per size.
struct Texts {
  std::string utf8;
  std::string cesu8;
  std::string ucs2;
  std::int64_t characters = 0;
  std::string error;  // empty when the texts are usable

  const std::string& in(TROBIX_StringEncoding encoding) const {
    return encoding == Enc::UTF8 ? utf8 : encoding == Enc::CESU8 ? cesu8 : ucs2;
  }
};

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Converting between these encodings at most doubles the byte count (one
// ASCII byte becomes one UCS-2 unit).
std::size_t roomFor(const std::string& source) { return 2 * source.size(); }

// Converts `source` whole from `from` into `to`; false with *error set when
// the library refuses, throws, or stops early.
bool convertAll(const std::string& source, TROBIX_StringEncoding from, TROBIX_StringEncoding to, std::string* out, std::string* error) {
  try {
    TROBIX::EncodedString s(source.data(), static_cast<TROBIX_Length>(source.size()), from, alloc());
    if (s.length() != static_cast<TROBIX_Length>(source.size())) {
      *error = "the source was not stored whole";
      return false;
    }
    out->assign(roomFor(source), '\0');
    TROBIX_Length written = 0;
    const TROBIX_Retcode rc =
        s.convert(&(*out)[0], to, static_cast<TROBIX_Length>(out->size()), &written, nullptr, false);
    if (rc != TROBIX_OK) {
      *error = "conversion failed with return code " + std::to_string(rc);
      return false;
    }
    out->resize(static_cast<std::size_t>(written));
    return true;
  } catch (...) {
    *error = "conversion threw";
    return false;
  }
}

// UTF-8 text of exactly `bytes` bytes: whole samples, then spaces, so it
// never ends inside a character.
std::string mixedUtf8(std::size_t bytes) {
  const std::size_t sampleBytes = sizeof kSample - 1;
  std::string text;
  text.reserve(bytes);
  while (bytes - text.size() >= sampleBytes) text.append(kSample, sampleBytes);
  text.append(bytes - text.size(), ' ');
  return text;
}

Texts buildTexts(std::size_t bytes) {
  Texts t;
  t.utf8 = mixedUtf8(bytes);
  // Expected sizes from the UTF-8 lead bytes, independent of the library:
  // every character is one UCS-2 unit or, above U+FFFF, two; CESU-8 spends
  // two more bytes than UTF-8 on each of those.
  std::int64_t supplementary = 0;
  for (unsigned char c : t.utf8) {
    if ((c & 0xC0) != 0x80) ++t.characters;
    if (c >= 0xF0) ++supplementary;
  }
  if (!convertAll(t.utf8, Enc::UTF8, Enc::CESU8, &t.cesu8, &t.error) ||
      !convertAll(t.utf8, Enc::UTF8, Enc::UCS2LE, &t.ucs2, &t.error)) {
    return t;
  }
  if (static_cast<std::int64_t>(t.cesu8.size()) != static_cast<std::int64_t>(t.utf8.size()) + 2 * supplementary ||
      static_cast<std::int64_t>(t.ucs2.size()) != 2 * (t.characters + supplementary)) {
    t.error = "converted text has an unexpected size";
  }
  return t;
}

const Texts& textsOf(std::int64_t bytes) {
  // Built on first use, outside every timed loop; benchmarks run one at a time.
  static std::map<std::int64_t, Texts> cache;
  auto it = cache.find(bytes);
  if (it == cache.end()) it = cache.emplace(bytes, buildTexts(static_cast<std::size_t>(bytes))).first;
  return it->second;
}

void BM_Memcpy(benchmark::State& state) {
  const std::string& source = textsOf(state.range(0)).utf8;
  std::string out(source.size(), '\0');
  for (auto _ : state) {
    std::memcpy(&out[0], source.data(), source.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
}
BENCHMARK(BM_Memcpy)->Arg(kSmallBytes)->Arg(kLargeBytes);

void BM_Convert(benchmark::State& state, TROBIX_StringEncoding from, TROBIX_StringEncoding to) {
  const Texts& texts = textsOf(state.range(0));
  if (!texts.error.empty()) {
    state.SkipWithError(texts.error.c_str());
    return;
  }
  const std::string& source = texts.in(from);

  // Once, untimed: the direction gives the expected text and converts back.
  std::string error;
  std::string forward;
  std::string back;
  if (!convertAll(source, from, to, &forward, &error) || !convertAll(forward, to, from, &back, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  if (forward != texts.in(to) || back != source) {
    state.SkipWithError("the conversion does not round-trip");
    return;
  }

  TROBIX::EncodedString s(source.data(), static_cast<TROBIX_Length>(source.size()), from, alloc());
  std::string out(roomFor(source), '\0');
  const TROBIX_Length room = static_cast<TROBIX_Length>(out.size());
  for (auto _ : state) {
    TROBIX_Length written = 0;
    benchmark::DoNotOptimize(s.convert(&out[0], to, room, &written, nullptr, false));
    benchmark::DoNotOptimize(written);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(source.size()));
  state.SetItemsProcessed(state.iterations() * texts.characters);
}
BENCHMARK_CAPTURE(BM_Convert, Utf8ToCesu8, Enc::UTF8, Enc::CESU8)->Arg(kSmallBytes)->Arg(kLargeBytes);
BENCHMARK_CAPTURE(BM_Convert, Cesu8ToUtf8, Enc::CESU8, Enc::UTF8)->Arg(kSmallBytes)->Arg(kLargeBytes);
BENCHMARK_CAPTURE(BM_Convert, Utf8ToUcs2, Enc::UTF8, Enc::UCS2LE)->Arg(kSmallBytes)->Arg(kLargeBytes);
BENCHMARK_CAPTURE(BM_Convert, Ucs2ToUtf8, Enc::UCS2LE, Enc::UTF8)->Arg(kSmallBytes)->Arg(kLargeBytes);
BENCHMARK_CAPTURE(BM_Convert, Cesu8ToUcs2, Enc::CESU8, Enc::UCS2LE)->Arg(kSmallBytes)->Arg(kLargeBytes);
BENCHMARK_CAPTURE(BM_Convert, Ucs2ToCesu8, Enc::UCS2LE, Enc::CESU8)->Arg(kSmallBytes)->Arg(kLargeBytes);

}  // namespace
