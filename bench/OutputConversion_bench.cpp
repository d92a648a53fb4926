// Output conversion costs per value through the dispatch, plain form: the
// per-column costs of a fetched row (int, bigint, decimal(18,2),
// varchar(40), timestamp). Each benchmark converts 10,000 values per
// iteration and reports the heap allocations per value (there must be
// none) beside the time. Reference: a plain 8-byte copy per value.

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/LongdateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/HeapAllocationCount.hpp"
#include "testsupport/TestTranslator.hpp"

namespace {

using namespace TROBIX;
using namespace TROBIX::Conversion;
using namespace Communication::Protocol;

// Times single-value conversions by handing one fixed encoded value to the dispatch again and
// again. Each benchmark packs the value, its type code, the host type and any metadata or
// translator into a Column, and convertRows turns that into the dispatch's arguments and runs the
// timed loop. Every inner loop, the baseline's too, runs this many times per iteration, so the
// item rates compare directly.
constexpr int kRows = 10000;

// One conversion case. The value is owned, but metadata and translator are borrowed and must
// outlive the convertRows call; they stay null where a benchmark sets none.
struct Column {
  DataTypeCodeEnum type;
  std::string value;
  TROBIX_HostType hostType;
  // Capacity told to the conversion; it must not exceed the 128-byte buffer in convertRows.
  TROBIX_Length length = 64;
  const ValueMetaData* metadata = nullptr;
  const Translator* translator = nullptr;
};

// All arguments are built once before the loop, so only the dispatch call and the barriers are
// timed. Every conversion overwrites the same buffer and indicator.
void convertRows(benchmark::State& state, const Column& c, TROBIX::testsupport::FakeTranslatorItem& item) {
  unsigned char buffer[128];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  host.data = buffer;
  host.length = c.length;
  host.indicator = &indicator;
  DataConversion::ConversionOptions options;
  options.terminateString = true;
  options.valueMetaData = c.metadata;
  options.translator = c.translator;
  options.citem = &item;
  DataConversion::DatabaseValue value;
  value.data = reinterpret_cast<const unsigned char*>(c.value.data());
  value.size = static_cast<TROBIX_Length>(c.value.size());
  // Taken after the setup, so allocations made for the Column, item or translator are not counted.
  const long before = ::testsupport::heapAllocations();
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      benchmark::DoNotOptimize(DataConversion::convertDatabaseToHostValue(c.type, value, c.hostType, host, options));
      // Makes the compiler treat the buffer as read, so the stores of one round can't be merged
      // with the next.
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  // Averaged over all values: a single allocation per iteration would show as 0.0001.
  state.counters["allocs_per_value"] = benchmark::Counter(static_cast<double>(::testsupport::heapAllocations() - before) /
                                                          (static_cast<double>(state.iterations()) * kRows));
}

// Builds a 16-byte decimal: the coefficient in the low word, the exponent plus 6176 from bit 49 of
// the high word. Exponent -2 is stored as 6174. The coefficient is limited to 64 bits, and the top
// bit stays clear for exponents such as these.
std::string decimal(std::uint64_t coefficient, int exponent) {
  std::uint64_t w[2] = {coefficient, static_cast<std::uint64_t>(exponent + 6176) << 49};
  return std::string(reinterpret_cast<const char*>(w), 16);
}

// Prefixes the text with its length in one byte, counted in bytes, not characters; sizes above 255
// would not fit. The ASCII sample has 39 bytes, so its value is 40 long.
std::string text(const std::string& s) { return std::string(1, static_cast<char>(s.size())) + s; }

const std::string kInt("\x01\x15\xCD\x5B\x07", 5);  // 123456789
const std::string kAsciiText = text("The quick brown fox jumps over the lazy");
// 28 characters in 34 bytes of UTF-8. The literal is split after \x9F and \xAC because the
// following "e" and "12" would otherwise be read as more hex digits.
const std::string kMixedText = text("Gr\xC3\xBC\xC3\x9F" "e aus K\xC3\xB6ln, \xE2\x82\xAC" "12 f\xC3\xBCr alle");

void BM_Baseline_Copy8(benchmark::State& state) {
  const std::int64_t v = 42;
  unsigned char out[8];
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      // The source never changes, so without the two barriers below the repeated copies could be
      // collapsed into one.
      std::memcpy(out, &v, 8);
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Baseline_Copy8);

// The three INT benchmarks share the same five bytes, so they differ only in the host type.
void BM_IntIntoInt8(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_INT, kInt, TROBIX_HOSTTYPE_INT8}, item);
}
BENCHMARK(BM_IntIntoInt8);

void BM_IntIntoInt4(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_INT, kInt, TROBIX_HOSTTYPE_INT4}, item);
}
BENCHMARK(BM_IntIntoInt4);

void BM_IntIntoAscii(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_INT, kInt, TROBIX_HOSTTYPE_ASCII}, item);
}
BENCHMARK(BM_IntIntoAscii);

// The translator is constructed outside the timed loop and handed over by pointer. After the
// leading byte the value is 0x0807060504030201, low byte first.
void BM_BigIntIntoInt8ByTranslator(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  BigIntTranslator t(1, TROBIX::testsupport::columnEntry(TypeCode_BIGINT), ColumnNames(), item);
  // The explicit length gives the nine bytes: one leading byte and eight of the integer.
  Column c{TypeCode_BIGINT, std::string("\x01\x01\x02\x03\x04\x05\x06\x07\x08", 9), TROBIX_HOSTTYPE_INT8};
  c.translator = &t;
  convertRows(state, c, item);
}
BENCHMARK(BM_BigIntIntoInt8ByTranslator);

// The value is 1234567890123.45; its stored exponent -2 matches the column's scale of 2.
void BM_Decimal18_2IntoAsciiFixed(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  const ValueMetaData column(TypeCode_DECIMAL, 18, 2, false);
  Column c{TypeCode_DECIMAL, decimal(123456789012345ull, -2), TROBIX_HOSTTYPE_ASCII};
  c.metadata = &column;
  convertRows(state, c, item);
}
BENCHMARK(BM_Decimal18_2IntoAsciiFixed);

// Same bytes and host type as the fixed case; only the precision and scale in the metadata differ,
// so a gap between the two times comes from how the column is described.
void BM_DecimalIntoAsciiFloating(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  const ValueMetaData column(TypeCode_DECIMAL, 38, 32767, false);
  Column c{TypeCode_DECIMAL, decimal(123456789012345ull, -2), TROBIX_HOSTTYPE_ASCII};
  c.metadata = &column;
  convertRows(state, c, item);
}
BENCHMARK(BM_DecimalIntoAsciiFloating);

void BM_Decimal18_2IntoDouble(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  const ValueMetaData column(TypeCode_DECIMAL, 18, 2, false);
  Column c{TypeCode_DECIMAL, decimal(123456789012345ull, -2), TROBIX_HOSTTYPE_DOUBLE};
  c.metadata = &column;
  convertRows(state, c, item);
}
BENCHMARK(BM_Decimal18_2IntoDouble);

const double kDouble = 123.456;
// The double's eight bytes as they lie in memory, with no leading byte, unlike kInt.
const std::string kDoubleBytes(reinterpret_cast<const char*>(&kDouble), 8);

void BM_DoubleIntoDouble(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_DOUBLE, kDoubleBytes, TROBIX_HOSTTYPE_DOUBLE}, item);
}
BENCHMARK(BM_DoubleIntoDouble);

void BM_DoubleIntoAscii(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_DOUBLE, kDoubleBytes, TROBIX_HOSTTYPE_ASCII}, item);
}
BENCHMARK(BM_DoubleIntoAscii);

// Passes 128 as the length, the full size of the buffer in convertRows.
void BM_Varchar40AsciiIntoUtf8(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_VARCHAR1, kAsciiText, TROBIX_HOSTTYPE_UTF8, 128}, item);
}
BENCHMARK(BM_Varchar40AsciiIntoUtf8);

void BM_Varchar40MixedIntoUtf8(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_NVARCHAR, kMixedText, TROBIX_HOSTTYPE_UTF8, 128}, item);
}
BENCHMARK(BM_Varchar40MixedIntoUtf8);

// Each of the 28 characters takes one two-byte unit, so the text fills 56 bytes, against 34 in
// UTF-8.
void BM_Varchar40IntoUcs2(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  convertRows(state, {TypeCode_NVARCHAR, kMixedText, TROBIX_HOSTTYPE_UCS2_LE, 128}, item);
}
BENCHMARK(BM_Varchar40IntoUcs2);

void BM_LongdateIntoOdbcTimestamp(benchmark::State& state) {
  TROBIX::testsupport::FakeTranslatorItem item;
  LongdateTranslator t(1, TROBIX::testsupport::columnEntry(TypeCode_LONGDATE), ColumnNames(), item);
  const std::int64_t v = 638400000000000001LL;
  // The value is the integer's eight bytes alone, without the leading byte the INT and BIGINT
  // values carry.
  Column c{TypeCode_LONGDATE, std::string(reinterpret_cast<const char*>(&v), 8), TROBIX_HOSTTYPE_ODBCTIMESTAMP};
  c.translator = &t;
  convertRows(state, c, item);
}
BENCHMARK(BM_LongdateIntoOdbcTimestamp);

}  // namespace
