/*
 * Writes a std::tm as text and reads text back into one, both directions working from the same
 * tables of names and format strings. The tables are filled when a facet is built, either from
 * built-in English names or from locale data that is held only while it is copied. Writing expands
 * formats inside formats by mutual recursion, gathers the result in a string and then copies it to
 * the output iterator. Reading makes a single pass over the input and judges success by how far it
 * got in the format. Name tables hold the abbreviated forms first and the full forms after them,
 * and the index arithmetic throughout depends on that.
 */
#include "viz/base/time_facets.hpp"

#include <cstdio>
#include <cstring>
#include <new>

#include "viz/base/ctype.hpp"
#include "viz/base/impl/locale/c_locale_glibc2.hpp"
#include "viz/base/impl/locale/facets_byname.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/impl/locale/num_get_impl.hpp"

namespace viz {
namespace impl {

namespace {

// Indexed by tm_wday, with Sunday as 0: entry i is the abbreviation and entry i + 7 the full name,
// so Wednesday is found at 3 and at 10.
const char* const default_dayname[14] = {"Sun",       "Mon",      "Tue",    "Wed",     "Thu",
                                         "Fri",       "Sat",      "Sunday", "Monday",  "Tuesday",
                                         "Wednesday", "Thursday", "Friday", "Saturday"};
// Indexed by tm_mon, with January as 0: entry i is the abbreviation and entry i + 12 the full
// name. "May" therefore stands twice, at 4 and at 16.
const char* const default_monthname[24] = {
    "Jan", "Feb",  "Mar",  "Apr",    "May",       "Jun",      "Jul",      "Aug",
    "Sep", "Oct",  "Nov",  "Dec",    "January",   "February", "March",    "April",
    "May", "June", "July", "August", "September", "October",  "November", "December"};
const char* const default_am_pm[2] = {"AM", "PM"};

template <class C>
void appendNarrow(basic_string<C>& out, const char* s, size_t n) {
  // The step through unsigned char keeps a byte above 127 from being sign-extended: where char is
  // signed, 0xE9 would otherwise widen to a negative value or a huge one instead of 0xE9.
  for (size_t i = 0; i < n; ++i) out.push_back(static_cast<C>(static_cast<unsigned char>(s[i])));
}
template <class C>
void appendNarrow(basic_string<C>& out, const char* s) {
  appendNarrow(out, s, std::strlen(s));
}
template <class C>
void assignNarrow(basic_string<C>& out, const char* s) {
  out.clear();
  appendNarrow(out, s);
}

// With kNoPad the width is ignored, which is why such calls pass 0. The other two set a minimum
// width, so a longer number is never cut.
enum Pad { kNoPad, kZeroPad, kSpacePad };

// value in decimal, at least width characters wide when padded.
template <class C>
void appendNumber(basic_string<C>& out, long value, Pad pad, int width) {
  // Ample room: a 64-bit long needs at most 20 characters with its sign, and the widths passed
  // here are 2 or 3.
  char buf[64];
  int n;
  if (pad == kZeroPad) {
    n = std::snprintf(buf, sizeof(buf), "%0*ld", width, value);
  } else if (pad == kSpacePad) {
    n = std::snprintf(buf, sizeof(buf), "%*ld", width, value);
  } else {
    n = std::snprintf(buf, sizeof(buf), "%ld", value);
  }
  if (n > 0) appendNarrow(out, buf, static_cast<size_t>(n));
}

bool isLeap(long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The year of the ISO 8601 week that holds the day.
long isoWeekYear(const std::tm* t) {
  const long year = t->tm_year + 1900L;
  // Days from the Monday that opens ISO week 1 to the given day, negative when the day comes
  // before it. 382 is 378 + 4: the 4 stands for Thursday, whose year decides the week's year, and
  // 378, a multiple of 7, keeps the left side of % positive for day numbers down to about -366.
  auto days = [](long yd, long wd) { return yd - ((yd - wd + 382) % 7) + 3; };
  // Friday 1 January 2021 has yd 0 and wd 5: 377 % 7 is 6, so the result is 0 - 6 + 3 = -3 and the
  // day belongs to 2020.
  if (days(t->tm_yday, t->tm_wday) < 0) return year - 1;
  // The same day counted from the start of the next year. Monday 30 December 2024 has yd 364 in a
  // leap year, so it becomes -2 with wd 1: 379 % 7 is 1, the result is -2 - 1 + 3 = 0, and the day
  // belongs to 2025.
  if (days(t->tm_yday - 365 - (isLeap(year) ? 1 : 0), t->tm_wday) >= 0) return year + 1;
  return year;
}

// The last two digits of a year, 0 to 99 also for years before 0.
long twoDigits(long year) { return (year % 100 + 100) % 100; }

// Formats may name formats; a bounded depth keeps a table whose format
// names itself from recursing without end.
const int kMaxDepth = 4;

// Declared ahead because it and subFormat call each other.
template <class C>
void writeFormattedTimeT(basic_string<C>& out, char format, char modifier,
                         const time_init<C>& table, const std::tm* t, int depth);

// Copies plain characters and hands each conversion letter to writeFormattedTimeT one level
// deeper. The range need not end in a null, and a '%' with no letter after it writes nothing.
template <class C>
void subFormat(basic_string<C>& out, const char* first, const char* last, const time_init<C>& table,
               const std::tm* t, int depth) {
  // do_put starts at depth 0 and each nested format adds one, so formats open at depths 0 to 3 and
  // a fifth level writes nothing. Text already written by the outer levels stays.
  if (depth >= kMaxDepth) return;
  while (first != last) {
    if (*first != '%') {
      appendNarrow(out, first, 1);
      ++first;
      continue;
    }
    ++first;
    char modifier = 0;
    // '#' and the alternative-representation modifiers E and O modify the
    // letter after them.
    while (first != last && (*first == '#' || *first == 'E' || *first == 'O')) {
      // E and O are skipped without being recorded, so "%Ey" writes the same as "%y". A '#' is
      // remembered even when E or O follows it.
      if (*first == '#') modifier = '#';
      ++first;
    }
    if (first == last) return;
    writeFormattedTimeT(out, *first, modifier, table, t, depth + 1);
    ++first;
  }
}

template <class C>
void subFormat(basic_string<C>& out, const basic_string<char>& format, const time_init<C>& table,
               const std::tm* t, int depth) {
  subFormat(out, format.data(), format.data() + format.size(), table, t, depth);
}

template <class C>
void subFormat(basic_string<C>& out, const char* format, const time_init<C>& table,
               const std::tm* t, int depth) {
  subFormat(out, format, format + std::strlen(format), table, t, depth);
}

template <class C>
void appendName(basic_string<C>& out, const basic_string<C>& name) {
  out += name;
}

// Writes one conversion into out. Letters that stand for a whole format go back through subFormat
// with the same depth, and subFormat does the counting.
template <class C>
void writeFormattedTimeT(basic_string<C>& out, char format, char modifier,
                         const time_init<C>& table, const std::tm* t, int depth) {
  // '#' has two effects: it drops the zero padding of the fields that use two, so day 5 is "5"
  // instead of "05", and it selects the long formats for 'c' and 'x'. Fields that name their own
  // padding ignore it.
  const bool alt = modifier == '#';
  const Pad two = alt ? kNoPad : kZeroPad;
  const long year = t->tm_year + 1900L;
  // Midnight and noon both show as 12: hours 0 and 12 give 12, and hour 13 gives 1.
  const long hour12 = t->tm_hour % 12 == 0 ? 12 : t->tm_hour % 12;
  switch (format) {
    case 'a':
      // The caller's tm may hold any number, so each table lookup is guarded: a weekday, month or
      // hour out of range writes no name instead of reading outside the table.
      if (t->tm_wday >= 0 && t->tm_wday <= 6) appendName(out, table.dayname_[t->tm_wday]);
      break;
    case 'A':
      if (t->tm_wday >= 0 && t->tm_wday <= 6) appendName(out, table.dayname_[t->tm_wday + 7]);
      break;
    case 'b':
    case 'h':
      if (t->tm_mon >= 0 && t->tm_mon <= 11) appendName(out, table.monthname_[t->tm_mon]);
      break;
    case 'B':
      if (t->tm_mon >= 0 && t->tm_mon <= 11) appendName(out, table.monthname_[t->tm_mon + 12]);
      break;
    case 'c':
      subFormat(out, alt ? table.long_date_time_format_ : table.date_time_format_, table, t, depth);
      break;
    // Division truncates toward zero, so negative years need the added 99: year -1 gives -(100 /
    // 100) = -1 and year -101 gives -(200 / 100) = -2.
    case 'C': {
      // The century, rounded down also for years before 0.
      const long century = year >= 0 ? year / 100 : -((-year + 99) / 100);
      appendNumber(out, century, two, 2);
      break;
    }
    case 'd':
      appendNumber(out, t->tm_mday, two, 2);
      break;
    case 'D':
      subFormat(out, table.date_format_, table, t, depth);
      break;
    case 'e':
      appendNumber(out, t->tm_mday, kSpacePad, 2);
      break;
    case 'G':
      appendNumber(out, isoWeekYear(t), kNoPad, 0);
      break;
    case 'g':
      appendNumber(out, twoDigits(isoWeekYear(t)), kZeroPad, 2);
      break;
    case 'H':
      appendNumber(out, t->tm_hour, two, 2);
      break;
    case 'I':
      appendNumber(out, hour12, two, 2);
      break;
    case 'j':
      appendNumber(out, t->tm_yday + 1L, kZeroPad, 3);
      break;
    case 'k':
      appendNumber(out, t->tm_hour, kSpacePad, 2);
      break;
    case 'l':
      appendNumber(out, hour12, kSpacePad, 2);
      break;
    case 'm':
      appendNumber(out, t->tm_mon + 1L, two, 2);
      break;
    case 'M':
      appendNumber(out, t->tm_min, two, 2);
      break;
    case 'n':
      out.push_back(static_cast<C>('\n'));
      break;
    case 'p':
      // Hours 0 to 11 divide to 0, the first period name, and 12 to 23 to 1.
      if (t->tm_hour >= 0 && t->tm_hour <= 23) appendName(out, table.am_pm_[t->tm_hour / 12]);
      break;
    case 'r':
      subFormat(out, "%I:%M:%S %p", table, t, depth);
      break;
    case 'R':
      subFormat(out, "%H:%M", table, t, depth);
      break;
    case 's': {
      // mktime normalises its argument: a copy, never the caller's.
      std::tm copy = *t;
      appendNumber(out, static_cast<long>(std::mktime(&copy)), kNoPad, 0);
      break;
    }
    case 'S':
      appendNumber(out, t->tm_sec, two, 2);
      break;
    case 't':
      out.push_back(static_cast<C>('\t'));
      break;
    case 'T':
      subFormat(out, "%H:%M:%S", table, t, depth);
      break;
    case 'u':
      // Turns Sunday as 0 into Sunday as 7 with Monday as 1: 0 gives 6 % 7 + 1 = 7, and 1 gives 7
      // % 7 + 1 = 1.
      appendNumber(out, (t->tm_wday + 6L) % 7 + 1, kNoPad, 0);
      break;
    case 'U':
      // Weeks start on Sunday, and days before the first Sunday are week 0. In 2025, Wednesday 1
      // January gives (0 - 3 + 7) / 7 = 0 and Sunday 5 January gives (4 - 0 + 7) / 7 = 1.
      appendNumber(out, (t->tm_yday - t->tm_wday + 7L) / 7, kNoPad, 0);
      break;
    case 'w':
      appendNumber(out, t->tm_wday, kNoPad, 0);
      break;
    case 'W':
      // Weeks start on Monday, so Sunday, numbered 0, needs its own branch to close the week
      // before it. In 2025, Sunday 5 January gives (4 + 1) / 7 = 0 and Monday 6 January gives (5 -
      // 1 + 8) / 7 = 1.
      appendNumber(out,
                   t->tm_wday == 0 ? (t->tm_yday + 1L) / 7 : (t->tm_yday - t->tm_wday + 8L) / 7,
                   kNoPad, 0);
      break;
    case 'x':
      subFormat(out, alt ? table.long_date_format_ : table.date_format_, table, t, depth);
      break;
    case 'X':
      subFormat(out, table.time_format_, table, t, depth);
      break;
    case 'y':
      appendNumber(out, twoDigits(year), kZeroPad, 2);
      break;
    case 'Y':
      appendNumber(out, year, kNoPad, 0);
      break;
    case '%':
      out.push_back(static_cast<C>('%'));
      break;
    // An unknown letter writes nothing, not even itself.
    default:
      break;
  }
}

}  // namespace

// Builds the strings in place, one by one, so that each can be given the allocator. If one
// constructor throws, made tells how many strings exist; these are destroyed in reverse and the
// exception goes on, because the destructor does not run for an object whose constructor failed.
template <class S, size_t N>
FixedSizeStringArray<S, N>::FixedSizeStringArray(allocator& ma) {
  size_t made = 0;
  try {
    for (; made < N; ++made) new (first() + made) S(ma);
  } catch (...) {
    while (made > 0) first()[--made].~S();
    throw;
  }
}

template <class S, size_t N>
FixedSizeStringArray<S, N>::~FixedSizeStringArray() {
  for (size_t i = N; i > 0; --i) first()[i - 1].~S();
}

// Fills the tables without any locale data, from the built-in English names.
template <class C>
time_init<C>::time_init(allocator& ma)
    : time_format_("%H:%M:%S", ma),
      date_format_("%m/%d/%y", ma),
      date_time_format_("%m/%d/%y", ma),
      long_date_format_(ma),
      long_date_time_format_(ma),
      dayname_(ma),
      monthname_(ma),
      am_pm_(ma),
      dateorder_(time_base::no_order) {
  for (size_t i = 0; i < 14; ++i) assignNarrow(dayname_[i], default_dayname[i]);
  for (size_t i = 0; i < 24; ++i) assignNarrow(monthname_[i], default_monthname[i]);
  for (size_t i = 0; i < 2; ++i) assignNarrow(am_pm_[i], default_am_pm[i]);
}

namespace {

// Two overloads let the constructor template make one call for either character type. The narrow
// one has no use for the locale data.
void assignTimeText(basic_string<char>& out, const char* text, VizLocale_time*) {
  assignLocaleText(out, text);
}
// The wide overload also passes on the name taken from the locale data.
void assignTimeText(basic_string<wchar_t>& out, const char* text, VizLocale_time* data) {
  assignLocaleText(out, text, VizLocale_time_name(data));
}

// The order of day, month and year in a date format ("%Y" counts as a
// year as well as "%y").
time_base::dateorder dateOrderOf(const char* format) {
  // Filled up to n and read only once n is 3. A pass adds at most one entry and the loop stops at
  // three, so the array cannot overflow.
  char order[3];
  int n = 0;
  for (const char* p = format; *p != '\0' && p[1] != '\0' && n < 3; ++p) {
    if (*p != '%') continue;
    const char c = p[1];
    if (c == 'd' || c == 'e') order[n++] = 'd';
    if (c == 'm') order[n++] = 'm';
    if (c == 'y' || c == 'Y') order[n++] = 'y';
    // Steps over the letter as well, so in "%%d" the second '%' is not taken for the start of
    // "%d".
    ++p;
  }
  // Three letters are required, then the first two decide: "%m/%d/%y" gives m, d, y and so mdy.
  // Pairs not listed, such as d then y, give no_order.
  if (n != 3) return time_base::no_order;
  if (order[0] == 'd' && order[1] == 'm') return time_base::dmy;
  if (order[0] == 'm' && order[1] == 'd') return time_base::mdy;
  if (order[0] == 'y' && order[1] == 'm') return time_base::ymd;
  if (order[0] == 'y' && order[1] == 'd') return time_base::ydm;
  return time_base::no_order;
}

}  // namespace

// Fills the tables from locale data, which must stay acquired until this constructor returns. The
// day and month loops keep the layout of the built-in tables: abbreviation at i, full name 7 or 12
// places later.
template <class C>
time_init<C>::time_init(VizLocale_time* data, allocator& ma)
    : time_format_(VizLocale_t_fmt(data), ma),
      date_format_(VizLocale_d_fmt(data), ma),
      date_time_format_(VizLocale_d_t_fmt(data), ma),
      long_date_format_(VizLocale_long_d_fmt(data), ma),
      long_date_time_format_(VizLocale_long_d_t_fmt(data), ma),
      dayname_(ma),
      monthname_(ma),
      am_pm_(ma),
      dateorder_(dateOrderOf(VizLocale_d_fmt(data))) {
  for (int i = 0; i < 7; ++i) {
    assignTimeText(dayname_[i], VizLocale_abbrev_dayofweek(data, i), data);
    assignTimeText(dayname_[i + 7], VizLocale_full_dayofweek(data, i), data);
  }
  for (int i = 0; i < 12; ++i) {
    assignTimeText(monthname_[i], VizLocale_abbrev_monthname(data, i), data);
    assignTimeText(monthname_[i + 12], VizLocale_full_monthname(data, i), data);
  }
  assignTimeText(am_pm_[0], VizLocale_am_str(data), data);
  assignTimeText(am_pm_[1], VizLocale_pm_str(data), data);
  // A time format of one shorthand alone is spelt out, for the reader.
  static const char* const kShorthands[][2] = {
      {"%T", "%H:%M:%S"}, {"%r", "%I:%M:%S %p"}, {"%R", "%H:%M"}};
  // getFormattedTime has no case for 'T', 'r' or 'R' and would pass over them without reading any
  // input. Only a format equal to the shorthand is replaced; one that merely contains it stays as
  // it is.
  for (const auto& sh : kShorthands) {
    if (time_format_ == sh[0]) time_format_.assign(sh[1]);
  }
}

template class FixedSizeStringArray<basic_string<char>, 14>;
template class FixedSizeStringArray<basic_string<char>, 24>;
template class FixedSizeStringArray<basic_string<char>, 2>;
template class FixedSizeStringArray<basic_string<wchar_t>, 14>;
template class FixedSizeStringArray<basic_string<wchar_t>, 24>;
template class FixedSizeStringArray<basic_string<wchar_t>, 2>;
template class time_init<char>;
template class time_init<wchar_t>;

}  // namespace impl

// Formats a single conversion. The text is completed in a string before anything reaches the
// output iterator, and the returned iterator is the one past the last character written.
template <class C, class Iter>
Iter time_put<C, Iter>::do_put(Iter s, ios_base& str, C, const std::tm* t, char format,
                               char modifier) const {
  (void)use_facet<ctype<C>>(str.getloc());
  basic_string<C> text(*this->p_ma_);
  impl::writeFormattedTimeT(text, format, modifier, *this, t, 0);
  return viz::copy(text.data(), text.data() + text.size(), s);
}

namespace {

// The time data of a name, for the moment the tables are copied.
class TimeData {
 public:
  explicit TimeData(const char* name)
      : data_(impl::acquireForFacet(impl::acquireTime, name, "time")) {}
  ~TimeData() { impl::releaseTime(data_); }
  // Two copies would release the same data twice, so copying is ruled out.
  TimeData(const TimeData&) = delete;
  TimeData& operator=(const TimeData&) = delete;
  VizLocale_time* get() const { return data_; }

 private:
  VizLocale_time* data_;
};

}  // namespace

// ---- time_get ----

namespace impl {
namespace {

// Matches the longest of names[0, n) that the input spells; answers its
// index, or n when none. Reads each character once.
template <class It, class S>
size_t findMatch(It& in, It& end, const S* names, size_t n) {
  typedef typename S::value_type C;
  // Marks the names that still agree with the input. 24 is the size of the largest table searched,
  // the month names, so n must not exceed it.
  bool live[24];
  size_t live_count = 0;
  for (size_t i = 0; i < n; ++i) {
    // An empty name is left out from the start, since the loop looks at names[i][pos] without
    // checking the length.
    live[i] = !names[i].empty();
    if (live[i]) ++live_count;
  }
  size_t best = n;
  size_t pos = 0;
  while (live_count != 0 && !(in == end)) {
    const C c = static_cast<C>(*in);
    for (size_t i = 0; i < n; ++i) {
      if (!live[i]) continue;
      // A finished name becomes the best so far and drops out, while longer ones go on. For
      // "Monday", "Mon" is recorded after three characters and replaced by the full name after
      // six. When two equal names finish together, the later index wins: "May" among all 24 months
      // answers 16.
      if (names[i][pos] == c && pos + 1 == names[i].size()) {
        best = i;
        live[i] = false;
        --live_count;
      } else if (names[i][pos] != c) {
        live[i] = false;
        --live_count;
        if (live_count == 0) return best;  // c stays unread
      }
    }
    ++in;
    ++pos;
  }
  // The input cannot be rewound, so characters read in hope of a longer name stay consumed:
  // "Mond," among all 14 day names answers "Mon" with the 'd' gone.
  return best;
}

// Unsigned decimal digits into value; false without a digit (value
// untouched) or beyond int (INT_MAX stored).
template <class It>
bool getDecimalInteger(allocator& ma, It& in, It& end, int& value) {
  typedef typename It::char_type C;
  const basic_string<char> no_grouping(ma);
  return getInteger(in, end, 10, value, 0, false, C(0), no_grouping,
                    std::integral_constant<bool, false>());
}

// Reads the fields of format; answers format_end when all of it matched,
// else the position where it stopped (failbit added where a field was out
// of range).
template <class C, class It>
const char* getFormattedTime(allocator& ma, It in, It end, const char* p, const char* format_end,
                             const time_init<C>& table, const ios_base& s, ios_base::iostate& err,
                             std::tm* t) {
  (void)use_facet<ctype<C>>(s.getloc());
  // Input that runs out early leaves p short of format_end, which the callers treat as failure.
  // The returns from inside the switch leave p on the letter, so they too signal failure.
  while (!(in == end) && p != format_end) {
    if (*p != '%') {
      const C c = static_cast<C>(*in);
      ++in;
      if (c != static_cast<C>(static_cast<unsigned char>(*p))) return p;
      ++p;
      continue;
    }
    ++p;
    // '#' has no effect when reading; E and O modify the letter after them.
    while (p != format_end && (*p == '#' || *p == 'E' || *p == 'O')) ++p;
    if (p == format_end) return p;
    const char letter = *p;
    int value = 0;
    switch (letter) {
      case 'a':
      case 'A': {
        // Each letter searches just its own half of the table, so "%a" accepts abbreviations and
        // "%A" full names. The index found is then already the tm value, and 7 means no match.
        const size_t base = letter == 'a' ? 0 : 7;
        const size_t i = findMatch(in, end, table.dayname_.first() + base, 7);
        if (i == 7) return p;
        t->tm_wday = static_cast<int>(i);
        break;
      }
      case 'b':
      case 'h':
      case 'B': {
        const size_t base = letter == 'B' ? 12 : 0;
        const size_t i = findMatch(in, end, table.monthname_.first() + base, 12);
        if (i == 12) return p;
        t->tm_mon = static_cast<int>(i);
        break;
      }
      case 'd':
      case 'e':
        if (!getDecimalInteger(ma, in, end, value) || value < 1 || value > 31) {
          err = err | ios_base::failbit;
          return p;
        }
        t->tm_mday = value;
        break;
      case 'H':
      case 'I':
        if (!getDecimalInteger(ma, in, end, value)) return p;
        t->tm_hour = value;
        break;
      case 'M':
        if (!getDecimalInteger(ma, in, end, value)) return p;
        t->tm_min = value;
        break;
      case 'S':
        if (!getDecimalInteger(ma, in, end, value)) return p;
        t->tm_sec = value;
        break;
      case 'j':
        if (!getDecimalInteger(ma, in, end, value)) return p;
        t->tm_yday = value;
        break;
      case 'm':
        if (!getDecimalInteger(ma, in, end, value) || value < 1 || value > 12) {
          err = err | ios_base::failbit;
          return p;
        }
        // The text counts months from 1, tm_mon from 0.
        t->tm_mon = value - 1;
        break;
      case 'y':
        if (!getDecimalInteger(ma, in, end, value)) return p;
        // The POSIX century: 69 to 99 in the 1900s, 0 to 68 in the 2000s.
        t->tm_year = value < 69 ? value + 100 : (value < 100 ? value : value - 1900);
        break;
      case 'Y':
        if (!getDecimalInteger(ma, in, end, value)) return p;
        t->tm_year = value - 1900;
        break;
      case 'p': {
        const size_t i = findMatch(in, end, table.am_pm_.first(), 2);
        if (i == 2) return p;
        // Corrects an hour already stored, so the format must place the hour before the period: 3
        // with PM becomes 15, 12 with PM stays 12, and 12 with AM becomes 0.
        if (i == 1 && t->tm_hour != 12) t->tm_hour += 12;
        if (i == 0 && t->tm_hour == 12) t->tm_hour = 0;
        break;
      }
      default:
        break;
    }
    ++p;
  }
  return p;
}

}  // namespace
}  // namespace impl

// Reads by the table's time format. Fields read before a failure keep their new values in the tm.
template <class C, class Iter>
Iter time_get<C, Iter>::do_get_time(Iter in, Iter end, ios_base& s, iostate& err,
                                    std::tm* t) const {
  const basic_string<char>& f = this->time_format_;
  err = ios_base::goodbit;
  const char* stop = impl::getFormattedTime(*this->p_ma_, in, end, f.data(), f.data() + f.size(),
                                            *this, s, err, t);
  // Success needs both the whole format used up and no failbit from a field.
  err = stop == f.data() + f.size() && (err & ios_base::failbit) == 0 ? ios_base::goodbit
                                                                      : ios_base::failbit;
  // Added on success too, so a time that ends the input reports eofbit alone.
  if (in == end) err = err | ios_base::eofbit;
  return in;
}

template <class C, class Iter>
Iter time_get<C, Iter>::do_get_date(Iter in, Iter end, ios_base& s, iostate& err,
                                    std::tm* t) const {
  const basic_string<char>& f = this->date_format_;
  err = ios_base::goodbit;
  const char* stop = impl::getFormattedTime(*this->p_ma_, in, end, f.data(), f.data() + f.size(),
                                            *this, s, err, t);
  // The same test as in do_get_time, but here eofbit accompanies failure only; a date that ends
  // the input reports goodbit.
  if (stop == f.data() + f.size() && (err & ios_base::failbit) == 0) {
    err = ios_base::goodbit;
  } else {
    err = ios_base::failbit;
    if (in == end) err = err | ios_base::eofbit;
  }
  return in;
}

namespace impl {
namespace {

// One of n names (abbreviated and full forms, period names apart) into
// field, as its index modulo period.
template <class It, class S>
void getName(It& in, It& end, const S* names, size_t n, size_t period, ios_base::iostate& err,
             int& field) {
  const size_t i = findMatch(in, end, names, n);
  if (i < n) {
    // The full names follow the abbreviations, so the remainder brings both to one value: "Monday"
    // at 8 gives 8 % 7 = 1, the same as "Mon" at 1. Without a match the field is left untouched.
    field = static_cast<int>(i % period);
    err = ios_base::goodbit;
  } else {
    err = ios_base::failbit;
    if (in == end) err = err | ios_base::eofbit;
  }
}

}  // namespace
}  // namespace impl

template <class C, class Iter>
Iter time_get<C, Iter>::do_get_weekday(Iter in, Iter end, ios_base&, iostate& err,
                                       std::tm* t) const {
  // All 14 names are offered, so either form is accepted, unlike "%a" and "%A" in a format.
  impl::getName(in, end, this->dayname_.first(), 14, 7, err, t->tm_wday);
  return in;
}

template <class C, class Iter>
Iter time_get<C, Iter>::do_get_monthname(Iter in, Iter end, ios_base&, iostate& err,
                                         std::tm* t) const {
  impl::getName(in, end, this->monthname_.first(), 24, 12, err, t->tm_mon);
  return in;
}

template <class C, class Iter>
Iter time_get<C, Iter>::do_get_year(Iter in, Iter end, ios_base&, iostate& err, std::tm* t) const {
  if (in == end) {
    err = ios_base::failbit | ios_base::eofbit;
    return in;
  }
  int value = 0;
  if (impl::getDecimalInteger(*this->p_ma_, in, end, value)) {
    // The number is always a full year, with no century guessed: 2024 stores 124, and 24 stores
    // -1876. On failure tm_year keeps its value.
    t->tm_year = value - 1900;
    err = ios_base::goodbit;
  } else {
    err = ios_base::failbit;
  }
  if (in == end) err = err | ios_base::eofbit;
  return in;
}

// The temporary TimeData lives until the base constructor has returned and then releases the data,
// so the tables must hold their own copies by then.
template <class C, class Iter>
time_get_byname<C, Iter>::time_get_byname(const char* name, size_t refs, allocator& ma)
    : time_get<C, Iter>(TimeData(name).get(), refs, ma) {}

// Readers are instantiated for stream buffer iterators of the two character types; another
// iterator type would need its own lines here.
template class time_get_base<char, istreambuf_iterator<char, char_traits<char>>>;
template class time_get_base<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class time_get<char, istreambuf_iterator<char, char_traits<char>>>;
template class time_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class time_get_byname<char, istreambuf_iterator<char, char_traits<char>>>;
template class time_get_byname<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

// Holds the locale data just for the length of the base constructor, as time_get_byname does.
template <class C, class Iter>
time_put_byname<C, Iter>::time_put_byname(const char* name, size_t refs, allocator& ma)
    : time_put<C, Iter>(TimeData(name).get(), refs, ma) {}

template class time_put_base<char, ostreambuf_iterator<char, char_traits<char>>>;
template class time_put_base<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class time_put<char, ostreambuf_iterator<char, char_traits<char>>>;
template class time_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class time_put_byname<char, ostreambuf_iterator<char, char_traits<char>>>;
template class time_put_byname<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
