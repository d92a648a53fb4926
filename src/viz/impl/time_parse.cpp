// Text input of the time types: lenient readers of the layouts the types
// print, plus compact and free-width variants.

#include <algorithm>
#include <cstring>

#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_except.hpp"
#include "viz/ext/time.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/impl/time";

// Any field larger than this lies beyond every time range, so a longer run of
// digits is held at it: the range checks then refuse the value, where an
// exact reading could wrap.
constexpr int64_t kFieldCap = 999999999999999;

// A text with its length, so that no reader looks past the terminator.
struct Text {
  explicit Text(const char* s) : chars(s), len(std::strlen(s)) {}
  char at(size_t pos) const { return pos < len ? chars[pos] : '\0'; }
  const char* chars;
  size_t len;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
// "-", ".", "/", the digits and ":".
bool isSetChar(char c) { return c >= '-' && c <= ':'; }

size_t setRun(const Text& t, size_t pos) {
  size_t i = pos;
  while (i < t.len && isSetChar(t.chars[i])) ++i;
  return i - pos;
}

size_t digitRunEnd(const Text& t, size_t pos) {
  size_t i = pos;
  while (i < t.len && isDigit(t.chars[i])) ++i;
  return i;
}

// The field of `width` characters at `pos` (0: up to the first non-digit): an
// optional sign in the first place, then digits. No digit, or a sign in a
// field without width, reads as 0; so does a field the text does not reach.
// `stop`, when given, receives the position after what was read.
int64_t a2long(const Text& t, size_t pos, size_t width, size_t* stop = nullptr) {
  if (stop != nullptr) *stop = pos;
  if (pos >= t.len) return 0;
  const size_t end = width == 0 || width > t.len - pos ? t.len : pos + width;
  size_t i = pos;
  bool negative = false;
  if (t.chars[i] == '+' || t.chars[i] == '-') {
    if (width == 0) return 0;
    negative = t.chars[i] == '-';
    ++i;
  }
  int64_t v = 0;
  for (; i < end && isDigit(t.chars[i]); ++i)
    v = v >= kFieldCap / 10 ? kFieldCap : v * 10 + (t.chars[i] - '0');
  if (stop != nullptr) *stop = i;
  return negative ? -v : v;
}

int32_t clampToInt32(int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

uint32_t daysOf(int64_t year, int64_t month, int64_t day) {
  return impl::ymd2date(clampToInt32(year), clampToInt32(month), clampToInt32(day));
}

[[noreturn]] void unknownFormat(const char* msg, char c) {
  time_conversion_error e(kThisFile, __LINE__, msg, static_cast<unsigned char>(c));
  tThrow(e);
}

int64_t timeOf(const Text& t, size_t start) {
  const size_t n = setRun(t, start);
  if (n < 2) return 0;
  if (n == 6 && digitRunEnd(t, start) == start + 6)
    return a2long(t, start, 2) * 3600 + a2long(t, start + 2, 2) * 60 + a2long(t, start + 4, 2);
  // The first field runs to its first non-digit after the first place, so a
  // leading sign belongs to it and an hour field may have any number of digits.
  const size_t w = digitRunEnd(t, start + 1) - start;
  const int64_t first = a2long(t, start, w);
  if (n <= 4) return first;
  const int64_t minutes = a2long(t, start + w + 1, 2);
  // Seconds are read as soon as the run reaches them, so a one-digit seconds
  // field after a one- or two-digit hour is not dropped.
  const int64_t seconds = n > std::min<size_t>(w + 4, 7) ? a2long(t, start + w + 4, 2) : 0;
  return first * 3600 + minutes * 60 + seconds;
}

// A date that starts with a field below 1970: day.month.year or
// month/day/year. `yearEnd` receives the position after the year's field.
uint32_t dayFirstDate(const Text& t, int64_t first, const char* msg, size_t& yearEnd) {
  const size_t lead = digitRunEnd(t, 0);
  const char sep = t.at(lead);
  if (sep != '.' && sep != '/') unknownFormat(msg, sep);
  const int64_t second = a2long(t, lead + 1, 0);
  const size_t yearPos = digitRunEnd(t, lead + 1) + 1;
  const int64_t year = a2long(t, yearPos, 4, &yearEnd);
  return sep == '.' ? daysOf(year, second, first) : daysOf(year, first, second);
}

// Reads the next field of a free-width date-time: a run of digits at `pos`;
// `pos` moves past it and past the one separator after it.
int64_t nextRun(const Text& t, size_t& pos) {
  const int64_t v = a2long(t, pos, 0);
  pos = digitRunEnd(t, pos) + 1;
  return v;
}

// The day number of "YYYY-M-D" with the year already read; `pos` ends past
// the day and the one separator after it.
uint32_t ymdDays(const Text& t, int64_t year, size_t& pos) {
  pos = 5;
  const int64_t month = nextRun(t, pos);
  const int64_t day = nextRun(t, pos);
  return daysOf(year, month, day);
}

}  // namespace

namespace impl {

int64_t str2time(const char* text) {
  if (text == nullptr) throwNullPointer(kThisFile, __LINE__);
  return timeOf(Text(text), 0);
}

int64_t str2timed(const char* text) {
  if (text == nullptr) throwNullPointer(kThisFile, __LINE__);
  const Text t(text);
  const bool negative = t.at(0) == '-';
  const size_t start = negative || t.at(0) == '+' ? 1 : 0;
  const int64_t v = timeOf(t, start);
  return negative ? -v : v;
}

uint32_t str2date(const char* text) {
  static constexpr const char kMsg[] = "str2date: unknown format for a date";
  if (text == nullptr) throwNullPointer(kThisFile, __LINE__);
  const Text t(text);
  const int64_t first = a2long(t, 0, 4);
  if (first >= 1970) {
    size_t pos;
    if (t.at(4) == '-') return ymdDays(t, first, pos);
    if (setRun(t, 4) == 4) return daysOf(first, a2long(t, 4, 2), a2long(t, 6, 2));
    // Day 0 would be a real date; a year-first text of no known layout is an error.
    unknownFormat(kMsg, t.at(4));
  }
  size_t yearEnd;
  return dayFirstDate(t, first, kMsg, yearEnd);
}

int64_t str2datetime(const char* text) {
  static constexpr const char kMsg[] = "str2datetime: unknown format for a date";
  if (text == nullptr) throwNullPointer(kThisFile, __LINE__);
  const Text t(text);
  const int64_t first = a2long(t, 0, 4);
  if (first >= 1970) {
    if (t.at(4) == '-') {
      size_t pos;
      const int64_t days = ymdDays(t, first, pos);
      const int64_t hours = nextRun(t, pos);
      const int64_t minutes = nextRun(t, pos);
      const int64_t seconds = a2long(t, pos, 0);
      return days * SEC_PER_DAY + hours * 3600 + minutes * 60 + seconds;
    }
    const size_t run = setRun(t, 4);
    // Time stamp 0 would be a real instant; any other length is an error.
    if (run != 10 && run != 11) unknownFormat(kMsg, t.at(4));
    const size_t timePos = run == 10 ? 8 : 9;
    return int64_t{daysOf(first, a2long(t, 4, 2), a2long(t, 6, 2))} * SEC_PER_DAY +
           a2long(t, timePos, 2) * 3600 + a2long(t, timePos + 2, 2) * 60 +
           a2long(t, timePos + 4, 2);
  }
  size_t yearEnd;
  const int64_t days = dayFirstDate(t, first, kMsg, yearEnd);
  // The time follows the year and one separator; taking it from where the
  // year really ends keeps a two-digit year from shifting the time fields.
  if (yearEnd >= t.len) return days * SEC_PER_DAY;
  return days * SEC_PER_DAY + timeOf(t, yearEnd + 1);
}

}  // namespace impl

// ---- Constructors from text ----

time_day::time_day(const char* text) {
  const int64_t v = impl::str2time(text);
  // A negative time of day would wrap to a value far beyond the day.
  if (v < 0 || v > SEC_PER_DAY)
    impl::timeOverflowError(kThisFile, __LINE__, "time_day::time_day(const char*)", v);
  sc_ = static_cast<uint32_t>(v);
}

time_diff::time_diff(const char* text) {
  const int64_t v = impl::str2timed(text);
  if (v < TIMEDIF_min_sec || v > TIMEDIF_max_sec)
    impl::timeOverflowError(kThisFile, __LINE__, "time_diff::time_diff( const char*)", v);
  td_ = v * int64_t{1 << 24};
}

time_date::time_date(const char* text) {
  const uint32_t days = impl::str2date(text);
  if (days >= DATE_max)
    impl::timeOverflowError(kThisFile, __LINE__, "time_date::time_date(const char*)", days);
  sc_ = days;
}

namespace {
uint64_t checkedStampSeconds(int64_t v, const char* op) {
  if (v < 0 || static_cast<uint64_t>(v) > TIME_max_sec)
    impl::timeOverflowError(kThisFile, __LINE__, op, v);
  return static_cast<uint64_t>(v);
}
}  // namespace

time_stamp::time_stamp(const char* text)
    : tm_(checkedStampSeconds(impl::str2datetime(text), "time_stamp::time_stamp(const char*)")
          << 24) {}

time_stamp::time_stamp(const char* date, const char* time)
    : tm_(checkedStampSeconds(int64_t{impl::str2date(date)} * SEC_PER_DAY + impl::str2time(time),
                              "time_stamp::time_stamp(const char*, const char*)")
          << 24) {}

}  // namespace viz
