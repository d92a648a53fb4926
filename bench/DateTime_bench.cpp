// Date and time conversions per value: DAYDATE, SECONDTIME, SECONDDATE and
// the legacy DATE read into ODBC structures and into ASCII text, the
// structure inputs (a timestamp's into a text parameter too), and
// parse_timestamp of a full timestamp in ASCII and UCS-2. Each benchmark
// converts 10,000 values per iteration and reports the allocations per
// value (there must be none) beside the time. The reference writes the same
// numbers with std::to_chars.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"
#include "Interfaces/TROBIX/impl/conversion/DaydateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SeconddateTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/SecondtimeTranslator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
#include "Interfaces/TROBIX/impl/conversion/StringTranslator.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/HeapAllocationCount.hpp"
#include "testsupport/TestTranslator.hpp"

namespace {

using namespace TROBIX;
using namespace TROBIX::Conversion;
using namespace Communication::Protocol;

// Every wire vector and every structure vector below holds this many rows, and the loops index
// them without a check of their own.
constexpr int kRows = 10000;

// item and names are handed to the translators' constructors and must stay declared before them,
// since members are initialised in declaration order. The same holds for buffer and part.
// Translators made from a column entry serve the outputs, those made from a parameter entry the
// inputs.
struct Fixture {
  TROBIX::testsupport::FakeTranslatorItem item;
  testing::PartBuffer buffer{1024};
  ParametersPart part{buffer.raw()};
  ColumnNames names;
  DaydateTranslator daydate{1, TROBIX::testsupport::columnEntry(TypeCode_DAYDATE), names, item};
  SecondtimeTranslator secondtime{2, TROBIX::testsupport::columnEntry(TypeCode_SECONDTIME), names, item};
  SeconddateTranslator seconddate{3, TROBIX::testsupport::columnEntry(TypeCode_SECONDDATE), names, item};
  EvalTypeDateTranslator legacydate{4, TROBIX::testsupport::columnEntry(TypeCode_DATE), names, item};
  DaydateTranslator daydateParam{5, 5, TROBIX::testsupport::parameterEntry(TypeCode_DAYDATE), NameBytes(), item};
  SecondtimeTranslator secondtimeParam{6, 6, TROBIX::testsupport::parameterEntry(TypeCode_SECONDTIME), NameBytes(), item};
  SeconddateTranslator seconddateParam{7, 7, TROBIX::testsupport::parameterEntry(TypeCode_SECONDDATE), NameBytes(), item};
  DateTranslator legacydateParam{8, 8, TROBIX::testsupport::parameterEntry(TypeCode_DATE), NameBytes(), item};
  StringTranslator stringParam{9, 9, TROBIX::testsupport::parameterEntry(TypeCode_VARCHAR1), NameBytes(),
                               false, false, false, item};
};

Fixture& fixture() {
  // Built on the first call and then shared by all benchmarks of the file. State left in the part
  // by one benchmark is therefore seen by the next, which is why fromStructure resets the row
  // offset itself.
  static Fixture f;
  return f;
}

// `allocations` counts the inner loops only: the framework's own between
// iterations are not the conversion's.
void report(benchmark::State& state, long allocations) {
  state.SetItemsProcessed(state.iterations() * kRows);
  // The sum over all iterations is divided by the values converted: 20,000 allocations in 2
  // iterations would show as 1.0. The division is done in double, so rare allocations still show
  // as a fraction.
  state.counters["allocs_per_value"] =
      benchmark::Counter(static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * kRows));
}

// Wire values of `width` bytes, each a valid value of its type.
std::vector<unsigned char> values(int width, std::int64_t first, std::int64_t step, bool legacyDate = false) {
  std::vector<unsigned char> out(static_cast<std::size_t>(kRows * width));
  for (int r = 0; r < kRows; ++r) {
    unsigned char* at = out.data() + r * width;
    // This layout is a two-byte year, low byte first with the top bit of its high byte set, then
    // the month counted from 0, then the day. Row 0 is 1900, or 0x076C, and gives 6C 87 00 01.
    // `first` and `step` play no part, and `width` must be at least 4.
    if (legacyDate) {
      const int year = 1900 + r % 200;
      at[0] = static_cast<unsigned char>(year);
      at[1] = static_cast<unsigned char>(year >> 8 | 0x80);
      at[2] = static_cast<unsigned char>(r % 12);
      // Days stop at 28, so every month has them, February included.
      at[3] = static_cast<unsigned char>(1 + r % 28);
      continue;
    }
    // Unsigned before the shifts, so the bytes are taken from a plain bit pattern.
    const std::uint64_t v = static_cast<std::uint64_t>(first + step * r);
    // Lowest byte first. With first 1 and step 8, row 1 is 9 and becomes 09 00 00 00 at width 4.
    // The value must fit in `width` bytes, as higher bytes are dropped.
    for (int i = 0; i < width; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  return out;
}

// ---- Reference: the numbers of a date, a time and a timestamp ----

void toCharsFixed(char*& p, int v, int width) {
  // Room for any 32-bit int: the longest, -2147483648, has 11 characters.
  char digits[12];
  const std::to_chars_result r = std::to_chars(digits, digits + sizeof digits, v);
  // Pads on the left up to `width`: 7 at width 2 gives 07. A number longer than `width` is written
  // in full, since the loop then does not run. p is a reference and ends up behind the last digit,
  // ready for the separator, and no terminating zero is written.
  for (int pad = width - static_cast<int>(r.ptr - digits); pad > 0; --pad) *p++ = '0';
  for (const char* d = digits; d < r.ptr; ++d) *p++ = *d;
}

void BM_Reference_ToCharsDate(benchmark::State& state) {
  char text[16];
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      char* p = text;
      toCharsFixed(p, 1900 + r % 200, 4);
      *p++ = '-';
      toCharsFixed(p, 1 + r % 12, 2);
      *p++ = '-';
      toCharsFixed(p, 1 + r % 28, 2);
      // Marks the text as used in every pass, otherwise the compiler could drop the writes that
      // the next pass overwrites.
      benchmark::DoNotOptimize(text);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Reference_ToCharsDate);

void BM_Reference_ToCharsTimestamp(benchmark::State& state) {
  char text[24];
  for (auto _ : state) {
    for (int r = 0; r < kRows; ++r) {
      char* p = text;
      toCharsFixed(p, 1900 + r % 200, 4);
      *p++ = '-';
      toCharsFixed(p, 1 + r % 12, 2);
      *p++ = '-';
      toCharsFixed(p, 1 + r % 28, 2);
      *p++ = ' ';
      toCharsFixed(p, r % 24, 2);
      *p++ = ':';
      toCharsFixed(p, r % 60, 2);
      *p++ = ':';
      // Dividing by 7 first keeps the seconds from following the minutes: row 60 has minute 0 and
      // second 8. With r % 60 the two would be equal in every row.
      toCharsFixed(p, (r / 7) % 60, 2);
      benchmark::DoNotOptimize(text);
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_Reference_ToCharsTimestamp);

// ---- Outputs ----

template <class S>
void toStructure(benchmark::State& state, const Translator& t, const std::vector<unsigned char>& wire, int width) {
  Fixture& f = fixture();
  // S selects the overload of translateOutput, so the caller's template argument decides which
  // conversion is measured.
  S out{};
  TROBIX_Length ind = 0;
  long allocations = 0;
  for (auto _ : state) {
    // Read inside each iteration and subtracted after the inner loop, so only what happens between
    // the two readings is added up.
    const long before = ::testsupport::heapAllocations();
    for (int r = 0; r < kRows; ++r) {
      // `width` must be the one the wire values were built with, otherwise rows are read from the
      // wrong place or past the end of the vector.
      benchmark::DoNotOptimize(t.translateOutput(wire.data() + r * width, out, &ind, f.item));
      benchmark::DoNotOptimize(out);
    }
    allocations += ::testsupport::heapAllocations() - before;
  }
  report(state, allocations);
}

void toAscii(benchmark::State& state, const Translator& t, const std::vector<unsigned char>& wire, int width) {
  Fixture& f = fixture();
  // One buffer for all rows. Its full size is passed as the limit, so text and limit change
  // together.
  char text[40];
  TROBIX_Length ind = 0;
  long allocations = 0;
  for (auto _ : state) {
    const long before = ::testsupport::heapAllocations();
    for (int r = 0; r < kRows; ++r) {
      benchmark::DoNotOptimize(
          t.translateAsciiOutput(wire.data() + r * width, text, sizeof text, &ind, true, false, f.item, nullptr));
      benchmark::DoNotOptimize(text);
    }
    allocations += ::testsupport::heapAllocations() - before;
  }
  report(state, allocations);
}

const std::vector<unsigned char>& daydates() {
  // Day numbers one week apart, from 693000 to 693000 + 7 * 9999 = 762993. The vector is built on
  // the first call, which happens while the benchmark's arguments are evaluated and so before its
  // timed loop.
  static const std::vector<unsigned char> v = values(4, 693000, 7);
  return v;
}
const std::vector<unsigned char>& secondtimes() {
  // The last row is 1 + 8 * 9999 = 79993, below the 86,400 seconds of a day, so the values spread
  // over most of a day without leaving it.
  static const std::vector<unsigned char> v = values(4, 1, 8);
  return v;
}
const std::vector<unsigned char>& seconddates() {
  // The step is a week plus 3607 seconds, that is one hour and seven seconds, so date and time
  // both change from row to row. The numbers are beyond 32 bits, hence eight bytes per value.
  static const std::vector<unsigned char> v = values(8, 62135769601LL, 86400LL * 7 + 3607);
  return v;
}
const std::vector<unsigned char>& legacydates() {
  // The two zeros are ignored: with the last argument true, the values come from the row number
  // alone.
  static const std::vector<unsigned char> v = values(4, 0, 0, true);
  return v;
}

void BM_Daydate_ToDateStruct(benchmark::State& s) { toStructure<SQL_DATE_STRUCT>(s, fixture().daydate, daydates(), 4); }
BENCHMARK(BM_Daydate_ToDateStruct);
void BM_Daydate_ToAscii(benchmark::State& s) { toAscii(s, fixture().daydate, daydates(), 4); }
BENCHMARK(BM_Daydate_ToAscii);
void BM_Secondtime_ToTimeStruct(benchmark::State& s) {
  toStructure<SQL_TIME_STRUCT>(s, fixture().secondtime, secondtimes(), 4);
}
BENCHMARK(BM_Secondtime_ToTimeStruct);
void BM_Secondtime_ToAscii(benchmark::State& s) { toAscii(s, fixture().secondtime, secondtimes(), 4); }
BENCHMARK(BM_Secondtime_ToAscii);
void BM_Seconddate_ToTimestampStruct(benchmark::State& s) {
  // Eight bytes per row here, where the other types have four. The width has to match the one in
  // seconddates().
  toStructure<SQL_TIMESTAMP_STRUCT>(s, fixture().seconddate, seconddates(), 8);
}
BENCHMARK(BM_Seconddate_ToTimestampStruct);
void BM_Seconddate_ToAscii(benchmark::State& s) { toAscii(s, fixture().seconddate, seconddates(), 8); }
BENCHMARK(BM_Seconddate_ToAscii);
void BM_LegacyDate_ToDateStruct(benchmark::State& s) {
  toStructure<SQL_DATE_STRUCT>(s, fixture().legacydate, legacydates(), 4);
}
BENCHMARK(BM_LegacyDate_ToDateStruct);
void BM_LegacyDate_ToAscii(benchmark::State& s) { toAscii(s, fixture().legacydate, legacydates(), 4); }
BENCHMARK(BM_LegacyDate_ToAscii);

// ---- Structure inputs ----

template <class S>
void fromStructure(benchmark::State& state, const Translator& t, const std::vector<S>& rows) {
  // The translator passed in belongs to this same fixture, so it works with the item it was built
  // with.
  Fixture& f = fixture();
  long allocations = 0;
  for (auto _ : state) {
    const long before = ::testsupport::heapAllocations();
    for (int r = 0; r < kRows; ++r) {
      // The part is shared and written again for each row. Starting at offset 0 keeps the 1,024
      // byte buffer sufficient and drops what an earlier row or benchmark left.
      f.part.m_rowOffset = 0;
      benchmark::DoNotOptimize(t.translateInput(f.part, f.item, rows[static_cast<std::size_t>(r)], nullptr));
    }
    allocations += ::testsupport::heapAllocations() - before;
  }
  report(state, allocations);
}

std::vector<SQL_TIMESTAMP_STRUCT> timestamps() {
  // Each field runs through its own cycle and stays in its valid range: years 1900 to 2099, days
  // up to 28, hours below 24.
  std::vector<SQL_TIMESTAMP_STRUCT> rows(kRows);
  for (int r = 0; r < kRows; ++r) {
    // ODBC counts the last field in nanoseconds, so r * 1000 steps by a microsecond: row 9999 has
    // 9,999,000, or 0.009999 seconds.
    rows[static_cast<std::size_t>(r)] = SQL_TIMESTAMP_STRUCT{
        static_cast<std::int16_t>(1900 + r % 200), static_cast<std::uint16_t>(1 + r % 12),
        static_cast<std::uint16_t>(1 + r % 28),    static_cast<std::uint16_t>(r % 24),
        static_cast<std::uint16_t>(r % 60),        static_cast<std::uint16_t>((r / 7) % 60),
        static_cast<std::uint32_t>(r) * 1000u};
  }
  return rows;
}

void BM_Daydate_FromDateStruct(benchmark::State& s) {
  std::vector<SQL_DATE_STRUCT> rows;
  // The dates are cut from the same timestamps the other inputs use, so the figures rest on the
  // same rows. The vector grows here, before fromStructure starts counting, so its allocations do
  // not show.
  for (const SQL_TIMESTAMP_STRUCT& t : timestamps()) rows.push_back(SQL_DATE_STRUCT{t.year, t.month, t.day});
  fromStructure(s, fixture().daydateParam, rows);
}
BENCHMARK(BM_Daydate_FromDateStruct);
void BM_Secondtime_FromTimeStruct(benchmark::State& s) {
  std::vector<SQL_TIME_STRUCT> rows;
  for (const SQL_TIMESTAMP_STRUCT& t : timestamps()) rows.push_back(SQL_TIME_STRUCT{t.hour, t.minute, t.second});
  fromStructure(s, fixture().secondtimeParam, rows);
}
BENCHMARK(BM_Secondtime_FromTimeStruct);
// The vector returned by timestamps() is a temporary that lives until fromStructure returns, so
// the reference stays valid throughout the loop.
void BM_Seconddate_FromTimestampStruct(benchmark::State& s) { fromStructure(s, fixture().seconddateParam, timestamps()); }
BENCHMARK(BM_Seconddate_FromTimestampStruct);
// The structure's text for a text parameter, nanoseconds included.
void BM_Text_FromTimestampStruct(benchmark::State& s) { fromStructure(s, fixture().stringParam, timestamps()); }
BENCHMARK(BM_Text_FromTimestampStruct);
void BM_LegacyDate_FromDateStruct(benchmark::State& s) {
  std::vector<SQL_DATE_STRUCT> rows;
  for (const SQL_TIMESTAMP_STRUCT& t : timestamps()) rows.push_back(SQL_DATE_STRUCT{t.year, t.month, t.day});
  fromStructure(s, fixture().legacydateParam, rows);
}
BENCHMARK(BM_LegacyDate_FromDateStruct);

// ---- Parsing a full timestamp ----

template <int N>
void parseTimestamp(benchmark::State& state) {
  // 29 characters with every part present, down to nine fraction digits. 29 February exists
  // because 2024 is a leap year, so the date is a valid one at the edge of the calendar rules.
  const char ascii[] = "2024-02-29 13:45:30.123456789";
  std::vector<unsigned char> text;
  for (const char* c = ascii; *c != '\0'; ++c) {
    // For two-byte text the zero high byte goes first, so the character 2 becomes 00 32 and the
    // text 58 bytes long instead of 29. The loop stops at the terminating zero, which is not part
    // of the text.
    if (N == 2) text.push_back(0);
    text.push_back(static_cast<unsigned char>(*c));
  }
  // The iterators are made from pointers into `text`, so the vector must be complete before this
  // line and unchanged after it.
  const ::support::UC::char_iterator<N> begin(text.data(), text.data() + text.size());
  const ::support::UC::char_iterator<N> end = begin.end();
  SQL_TIMESTAMP_STRUCT ts{};
  long allocations = 0;
  for (auto _ : state) {
    const long before = ::testsupport::heapAllocations();
    for (int r = 0; r < kRows; ++r) {
      // The same begin and end go into every call, so each pass parses the whole text again into
      // the same structure.
      benchmark::DoNotOptimize(parse_timestamp<N>(ts, begin, end));
      benchmark::DoNotOptimize(ts);
    }
    allocations += ::testsupport::heapAllocations() - before;
  }
  report(state, allocations);
}
void BM_ParseTimestamp_Ascii(benchmark::State& s) { parseTimestamp<1>(s); }
BENCHMARK(BM_ParseTimestamp_Ascii);
void BM_ParseTimestamp_UCS2(benchmark::State& s) { parseTimestamp<2>(s); }
BENCHMARK(BM_ParseTimestamp_UCS2);

}  // namespace
