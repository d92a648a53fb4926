// Conversion costs per value: binding host values into a parameters part
// and reading wire values into host variables, and the decimal value's text
// and number conversions. Each benchmark converts 10,000 rows per iteration
// and reports the allocations per value (there must be none) beside the time.
// Baselines: a plain 8-byte copy per value, and strtod for decimal text.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/FloatTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"
#include "testsupport/BlockCountingAllocator.hpp"

namespace {

using namespace TROBIX;
using namespace TROBIX::Conversion;
using namespace Communication::Protocol;

// Loop count, row vectors and the divisor in report all use this one number, so they stay in step.
// bindRows reads rows 0 to kRows - 1, so a caller must supply at least that many.
constexpr int kRows = 10000;

// Declaration order matters: item is built from allocator and part from the buffer's memory, and
// members are initialised in the order they are declared. Each benchmark that needs a fixture
// makes its own, so neither counter nor buffer is shared between them.
struct Fixture {
  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeTranslatorItem item{allocator};
  testing::PartBuffer buffer{1024};
  ParametersPart part{buffer.raw()};
};

// `allocationsBefore` must be read from the same fixture's allocator just before the timed loop.
// The difference covers all iterations together: 3 iterations with 30,000 allocations give 30,000
// / (3 * 10,000) = 1.0. The casts to double keep a figure below one from being cut to zero.
void report(benchmark::State& state, Fixture& f, long allocationsBefore) {
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["allocs_per_value"] = benchmark::Counter(
      static_cast<double>(f.allocator.allocations() - allocationsBefore) / (static_cast<double>(state.iterations()) * kRows));
}

// Binds `rows` (column-wise, element by element) of `hosttype` through the
// input dispatch of `translator`.
template <class T>
void bindRows(benchmark::State& state, Translator& translator, Fixture& f, TROBIX_HostType hosttype,
              std::vector<T>& rows, TROBIX_Length byteslength, std::vector<TROBIX_Length>* indicators) {
  // The parameter only points at the caller's rows and indicators, so both vectors must stay alive
  // and must not be resized until the loop is over.
  Parameter p;
  p.m_hosttype = hosttype;
  p.m_data = rows.data();
  p.m_byteslength = byteslength;
  p.m_lengthindicator = indicators == nullptr ? nullptr : indicators->data();
  // Read after the translator, the rows and the indicators exist, so their setup is not charged to
  // the conversion.
  const long before = f.allocator.allocations();
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      // Every value starts again at row offset 0, whatever the call before left there. The 1,024
      // byte buffer therefore needs room for one value, not for 10,000.
      f.part.m_rowOffset = 0;
      benchmark::DoNotOptimize(translator.translateInput(f.part, p, f.item, r, 0, 64));
    }
  }
  report(state, f, before);
}

void BM_Baseline_Copy8(benchmark::State& state) {
  std::vector<std::int64_t> rows(kRows, 42);
  // One leading byte and eight value bytes, which makes nine. The copy below starts at out + 1 for
  // that reason.
  unsigned char out[9];
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      out[0] = 4;
      std::memcpy(out + 1, &rows[r], 8);
      // Every pass overwrites the same nine bytes. These two calls make the compiler treat them as
      // read, otherwise it could drop all stores but the last.
      benchmark::DoNotOptimize(out);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Baseline_Copy8);

void BM_BindInt8OnBigInt(benchmark::State& state) {
  Fixture f;
  BigIntTranslator t(1, 1, testsupport::parameterEntry(TypeCode_BIGINT), NameBytes(), f.item);
  // The host type counts bytes, not bits: the elements are std::int64_t, and the 8 passed to
  // bindRows is their size. With no indicators, the parameter gets a null indicator pointer.
  std::vector<std::int64_t> rows(kRows, 1234567890123LL);
  bindRows(state, t, f, TROBIX_HOSTTYPE_INT8, rows, 8, nullptr);
}
BENCHMARK(BM_BindInt8OnBigInt);

void BM_BindInt4OnInt(benchmark::State& state) {
  Fixture f;
  IntTranslator t(1, 1, testsupport::parameterEntry(TypeCode_INT), NameBytes(), f.item);
  std::vector<int> rows(kRows, 123456);
  bindRows(state, t, f, TROBIX_HOSTTYPE_INT4, rows, 4, nullptr);
}
BENCHMARK(BM_BindInt4OnInt);

void BM_BindDouble(benchmark::State& state) {
  Fixture f;
  DoubleTranslator t(1, 1, testsupport::parameterEntry(TypeCode_DOUBLE), NameBytes(), f.item);
  std::vector<double> rows(kRows, 3.25);
  bindRows(state, t, f, TROBIX_HOSTTYPE_DOUBLE, rows, 8, nullptr);
}
BENCHMARK(BM_BindDouble);

void BM_BindPackedDecimal15_2(benchmark::State& state) {
  Fixture f;
  DecimalTranslator t(1, 1, testsupport::parameterEntry(TypeCode_DECIMAL), NameBytes(), f.item);
  // DECIMAL(15,2): 8 bytes; 1234567890123.45
  std::vector<unsigned char> rows;
  // Packed decimal keeps two digits in a byte and the sign in the last half byte, so precision 15
  // takes (15 + 1) / 2 = 8 bytes.
  const unsigned char value[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x4C};
  // The element type is a byte here, so the vector holds 80,000 elements for 10,000 rows, and row
  // r starts at byte 8 * r.
  for (int r = 0; r < kRows; ++r) rows.insert(rows.end(), value, value + 8);
  // Precision and scale packed into one number: 256 * 15 + 2 is 0xF02, which makes the code
  // 0x40000F02. It takes the place of a byte length both in the parameter and in every row's
  // indicator, so the two must be changed together, along with the bytes above.
  const TROBIX_Length code = 0x40000000 + 256 * 15 + 2;
  std::vector<TROBIX_Length> indicators(kRows, code);
  bindRows(state, t, f, TROBIX_HOSTTYPE_DECIMAL, rows, code, &indicators);
}
BENCHMARK(BM_BindPackedDecimal15_2);

// Fixed-width text rows with their byte lengths in the indicators.
std::vector<char> textRows(const std::string& text, std::size_t width, std::vector<TROBIX_Length>& indicators) {
  // `width` must be at least the text's size, or the copy into the last row runs past the vector.
  // A shorter text leaves blanks behind it: 13 characters in a width of 16 leave three, and the
  // indicator of 13 keeps them out of the value.
  std::vector<char> rows(width * kRows, ' ');
  for (int r = 0; r < kRows; ++r) std::memcpy(&rows[r * width], text.data(), text.size());
  // Replaces whatever the vector held and may move its storage, so textRows has to run before
  // bindRows takes the pointer.
  indicators.assign(kRows, static_cast<TROBIX_Length>(text.size()));
  return rows;
}

void BM_BindDecimalTextOnDecimal(benchmark::State& state) {
  Fixture f;
  DecimalTranslator t(1, 1, testsupport::parameterEntry(TypeCode_DECIMAL), NameBytes(), f.item);
  std::vector<TROBIX_Length> indicators;
  std::vector<char> rows = textRows("1234567890.12", 16, indicators);
  bindRows(state, t, f, TROBIX_HOSTTYPE_ASCII, rows, 16, &indicators);
}
BENCHMARK(BM_BindDecimalTextOnDecimal);

void BM_BindAscii20(benchmark::State& state) {
  Fixture f;
  BigIntTranslator t(1, 1, testsupport::parameterEntry(TypeCode_BIGINT), NameBytes(), f.item);
  std::vector<TROBIX_Length> indicators;
  // The text fills its row exactly, so there is no padding and the indicator equals the width.
  std::vector<char> rows = textRows("abcdefghijklmnopqrst", 20, indicators);
  bindRows(state, t, f, TROBIX_HOSTTYPE_ASCII, rows, 20, &indicators);
}
BENCHMARK(BM_BindAscii20);

void BM_BindUtf8With30PercentNonAscii(benchmark::State& state) {
  Fixture f;
  BigIntTranslator t(1, 1, testsupport::parameterEntry(TypeCode_BIGINT), NameBytes(), f.item);
  // 20 characters, 6 of them two-byte ones.
  std::vector<TROBIX_Length> indicators;
  // 14 ASCII bytes and 6 * 2 others make the width of 26. The literal is split after the escapes
  // because a hex escape takes every hex digit that follows: without the split, the c and d after
  // \xA9 would become part of it.
  std::vector<char> rows = textRows("ab\xC3\xA9""cd\xC3\xBC""ef\xC3\xB6""gh\xC3\xA4""ij\xC3\xA8""kl\xC3\xA0""mn", 26,
                                    indicators);
  bindRows(state, t, f, TROBIX_HOSTTYPE_UTF8, rows, 26, &indicators);
}
BENCHMARK(BM_BindUtf8With30PercentNonAscii);

// Reads `value` (wire bytes) into a T host variable through the converters' road.
template <class T>
void readRows(benchmark::State& state, const Translator& translator, Fixture& f, TROBIX_HostType hosttype,
              const std::vector<unsigned char>& value) {
  // Points into `value`, which the callers pass as a braced temporary. That temporary lives until
  // the readRows call ends, so it covers the whole loop.
  DataConversion::DatabaseValue db;
  db.data = value.data();
  db.size = static_cast<TROBIX_Length>(value.size());
  T out{};
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  host.data = &out;
  // The size follows T, so the template argument has to fit `hosttype`: std::int64_t for INT8,
  // double for DOUBLE.
  host.length = sizeof out;
  host.indicator = &indicator;
  DataConversion::ConversionOptions options;
  const long before = f.allocator.allocations();
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      // Cleared for each value, so no call starts with what the previous one stored.
      indicator = 0;
      benchmark::DoNotOptimize(translator.translateOutput(db, hosttype, host, options, f.item));
      benchmark::DoNotOptimize(out);
    }
  }
  report(state, f, before);
}

void BM_ReadTinyIntIntoInt8(benchmark::State& state) {
  Fixture f;
  TinyIntTranslator t(1, testsupport::columnEntry(TypeCode_TINYINT), ColumnNames(), f.item);
  // A leading byte of 1 comes before the single value byte, and db.size counts both. The BIGINT
  // value below has the same leading byte before its eight.
  readRows<std::int64_t>(state, t, f, TROBIX_HOSTTYPE_INT8, {1, 200});
}
BENCHMARK(BM_ReadTinyIntIntoInt8);

void BM_ReadBigIntIntoInt8(benchmark::State& state) {
  Fixture f;
  BigIntTranslator t(1, testsupport::columnEntry(TypeCode_BIGINT), ColumnNames(), f.item);
  readRows<std::int64_t>(state, t, f, TROBIX_HOSTTYPE_INT8, {1, 1, 2, 3, 4, 5, 6, 7, 8});
}
BENCHMARK(BM_ReadBigIntIntoInt8);

void BM_ReadRealIntoDouble(benchmark::State& state) {
  Fixture f;
  RealTranslator t(1, testsupport::columnEntry(TypeCode_REAL), ColumnNames(), f.item);
  // Four value bytes with no leading byte, unlike the integer values above.
  readRows<double>(state, t, f, TROBIX_HOSTTYPE_DOUBLE, {0x00, 0x00, 0xC0, 0x3F});
}
BENCHMARK(BM_ReadRealIntoDouble);

void BM_Baseline_Strtod(benchmark::State& state) {
  for (auto _ : state) {
    // The same text that BM_DecimalFromString parses, so the two times compare directly. Without a
    // Fixture there is no allocation counter, and only the rate is reported.
    for (int r = 0; r < kRows; ++r) benchmark::DoNotOptimize(std::strtod("1234567890.12", nullptr));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Baseline_Strtod);

void BM_DecimalFromString(benchmark::State& state) {
  // One object takes every parse, so its construction stays outside the timing.
  Decimal d;
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) benchmark::DoNotOptimize(d.fromString("1234567890.12"));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecimalFromString);

void BM_DecimalToSimpleString(benchmark::State& state) {
  Decimal d;
  // Parsed once before the loop, so only the way back to text is timed.
  d.fromString("1234567890.12");
  char text[Decimal::kSimpleStringSize];
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      d.toSimpleString(text);
      benchmark::DoNotOptimize(text);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecimalToSimpleString);

void BM_DecimalToInt64(benchmark::State& state) {
  Decimal d;
  // Has no fraction and fits 64 bits, so the conversion to an integer loses nothing.
  d.fromString("1234567890123");
  std::int64_t v = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) benchmark::DoNotOptimize(d.to(v));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecimalToInt64);

void BM_DecimalToDouble(benchmark::State& state) {
  Decimal d;
  d.fromString("1234567890.12");
  double v = 0;
  for (auto _ : state) {
    // The type of v picks the overload of to: double here, std::int64_t in the benchmark above.
    for (int r = 0; r < kRows; ++r) benchmark::DoNotOptimize(d.to(v));
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DecimalToDouble);

}  // namespace
