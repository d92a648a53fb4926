/*
 * Parses dates, times and timestamps by moving one cursor forward over the host text, never back.
 * Each free-form parser sets the defaults, lets openFree classify the start of the text, and
 * either reads on field by field or hands the untouched iterators to its quoted counterpart, which
 * starts again with a new cursor. Field results tell the free parsers whether to go on, stop with
 * a complete text, or refuse. The layout is checked while reading and the calendar and clock
 * ranges afterwards, so a true result needs both. The quoted parsers rely on defaults already
 * being in the structure.
 */
#include "Interfaces/TROBIX/impl/conversion/DateTimeParsing.hpp"

#include <cstdint>

#include "Interfaces/TROBIX/impl/support/DateTimeText.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using ::support::datetime::clockValid;
using ::support::datetime::Field;
using ::support::datetime::freeField;
using ::support::datetime::leapSecond;
using ::support::datetime::onlyBlanksLeft;
using ::support::datetime::Opening;
using ::support::datetime::openFree;
using ::support::datetime::TextCursor;

// The free-form date: a year of up to four digits, then optionally a
// month and a day, each after a '-' or '/'.
template <int N>
Field freeDate(TextCursor<N>& c, std::int16_t& year, std::uint16_t& month, std::uint16_t& day) {
  // End is passed up as it is, so a text that stops after the year or the month keeps the caller's
  // defaults for the rest.
  Field f = freeField(c, year, 4);
  if (f != Field::More) return f;
  // Without this a timestamp text "20245" would go on to read the 5 as an hour.
  if (c.peekDigit()) return Field::Invalid;
  // The two separators are tested independently, so "2024/01-15" is accepted.
  if (c.peekIs('-') || c.peekIs('/')) {
    c.next();
    f = freeField(c, month, 2);
    if (f != Field::More) return f;
    if (c.peekIs('-') || c.peekIs('/')) {
      c.next();
      f = freeField(c, day, 2);
      if (f != Field::More) return f;
    }
  }
  return Field::More;
}

// Digits after a point: the first nine give nanoseconds, further ones are
// read and dropped.
template <int N>
Field fractionDigits(TextCursor<N>& c, std::uint32_t& fraction) {
  // Place values in nanoseconds: a lone "5" gives 500000000, and "000000001" gives 1. Nine digits
  // sum to 999999999 at most, which fits 32 bits.
  static const std::uint32_t kScale[9] = {100000000, 10000000, 1000000, 100000, 10000, 1000, 100, 10, 1};
  fraction = 0;
  for (int i = 0; c.peekDigit(); ++i) {
    if (i < 9) fraction += c.digit() * kScale[i];
    c.next();
    if (c.atEnd()) return Field::End;
  }
  // Also the result when no digit stands here at all, with the fraction 0. The free timestamp
  // parser rules that out beforehand; the quoted one relies on it.
  return Field::More;
}

// The Gregorian rule for every year, also before 1582: 1500 is no leap year, while year 0 is one.
bool isLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The month must be checked before it indexes the table. There is no upper limit on the year, and
// year 0 passes because it is the default.
bool dateFieldsValid(int year, unsigned month, unsigned day) {
  static const unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  const unsigned last = month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
  return day <= last;
}

// Strict body fields: exactly `count` digits, the text's end being a fault.
template <int N, typename T>
bool strictDigits(TextCursor<N>& c, T& field, int count) {
  // The callers ask for 2 or 4 digits, so the value is at most 9999 and fits the 16-bit fields.
  unsigned value = 0;
  for (int i = 0; i < count; ++i) {
    if (!c.peekDigit()) return false;
    value = value * 10 + c.digit();
    c.next();
  }
  // Stored only once all digits are read, so a failed field keeps its earlier value.
  field = static_cast<T>(value);
  return true;
}

template <int N>
bool strictDate(TextCursor<N>& c, std::int16_t& year, std::uint16_t& month, std::uint16_t& day) {
  if (!strictDigits(c, year, 4) || !c.take('-')) return false;
  // A month starts with 0 or 1.
  if (!c.peekIs('0') && !c.peekIs('1')) return false;
  // The order of the && operands is the order of reading, as each one moves the cursor. Months 00
  // and 13 to 19 still pass here and are left to the callers' date check.
  return strictDigits(c, month, 2) && c.take('-') && strictDigits(c, day, 2);
}

// All three fields are required, with two digits each. Values up to 99 pass, so the caller must
// check the clock range.
template <int N>
bool strictTime(TextCursor<N>& c, std::uint16_t& hour, std::uint16_t& minute, std::uint16_t& second) {
  return strictDigits(c, hour, 2) && c.take(':') && strictDigits(c, minute, 2) && c.take(':') &&
         strictDigits(c, second, 2);
}

// The quoted or escape opening up to the body; `letters` are the escape
// clause's ("ts", "t", "d"). Sets `escape` for the brace form.
template <int N>
bool openQuoted(TextCursor<N>& c, const char* letters, bool& escape) {
  c.skipBlanks();
  if (c.atEnd()) return false;
  escape = false;
  if (c.take('{')) {
    escape = true;
    // The letters must follow the brace at once and in lower case: "{ ts" and "{TS" fail. With "t"
    // wanted, "{ts '" fails just after this loop, where the s stands in place of the apostrophe.
    for (const char* l = letters; *l != 0; ++l) {
      if (!c.take(*l)) return false;
    }
    if (c.atEnd()) return false;
    c.skipBlanks();
  }
  if (!c.take('\'') || c.atEnd()) return false;
  // Blanks between the apostrophe and the body are allowed, but a text that ends there is refused.
  c.skipBlanks();
  return !c.atEnd();
}

// Reads the end that matches the opening: an apostrophe, then a closing brace only if one was
// opened. A brace after a plain quoted text is left over and makes the last check fail.
template <int N>
bool closeQuoted(TextCursor<N>& c, bool escape) {
  c.skipBlanks();
  if (!c.take('\'')) return false;
  if (escape) {
    if (c.atEnd()) return false;
    c.skipBlanks();
    if (!c.take('}')) return false;
  }
  return onlyBlanksLeft(c);
}

}  // namespace

// 1582-10-10 passes although the calendar change skipped it, since only the Gregorian month
// lengths count.
bool date_valid(const SQL_DATE_STRUCT& date) { return dateFieldsValid(date.year, date.month, date.day); }

bool time_valid(const SQL_TIME_STRUCT& time) { return ::support::datetime::timeOfDayValid(time); }

bool timestamp_valid(const SQL_TIMESTAMP_STRUCT& ts) {
  const unsigned h = ts.hour, m = ts.minute, s = ts.second;
  // clockValid stops at 23:59:59, so the leap second is admitted by a test of its own.
  return dateFieldsValid(ts.year, ts.month, ts.day) && (clockValid(h, m, s) || leapSecond(h, m, s));
}

template <int N>
bool parse_timestamp(SQL_TIMESTAMP_STRUCT& ts, const support::UC::char_iterator<N>& begin,
                     const support::UC::char_iterator<N>& end) {
  // Month and day start at 1 because 0 would fail the date check for a text such as "2024". The
  // quoted parser also needs the fraction set here, as it writes one only after a point.
  ts = SQL_TIMESTAMP_STRUCT{0, 1, 1, 0, 0, 0, 0};
  TextCursor<N> c(begin, end);
  switch (openFree(c)) {
    case Opening::Invalid: return false;
    case Opening::Quoted: return parse_timestamp_quotedFormat<N>(ts, begin, end);
    case Opening::Free: break;
  }
  Field f = freeDate(c, ts.year, ts.month, ts.day);
  // The text may end after any date field. Invalid takes this branch too and gives false through
  // the comparison with End.
  if (f != Field::More) return f == Field::End && timestamp_valid(ts);
  // At most one blank between the date and the time.
  if (c.peekBlank()) {
    c.next();
    if (c.atEnd()) return timestamp_valid(ts);
  }
  // The blank is optional: the day takes two digits at most, so "2024-01-1512:30" reads as the
  // 15th at 12:30. A second blank would stand where the hour belongs.
  f = freeField(c, ts.hour, 2);
  if (f != Field::More) return f == Field::End && timestamp_valid(ts);
  if (c.take(':')) {
    f = freeField(c, ts.minute, 2);
    if (f != Field::More) return f == Field::End && timestamp_valid(ts);
    if (c.take(':')) {
      f = freeField(c, ts.second, 2);
      if (f != Field::More) return f == Field::End && timestamp_valid(ts);
    }
  }
  // Tested outside the colon branches, so a fraction may follow the hour or the minute directly:
  // "12.5" is 12:00:00 and 500000000 ns, not half past twelve.
  if (c.take('.')) {
    // A bare point is refused here, unlike in the quoted form.
    if (!c.peekDigit()) return false;
    if (fractionDigits(c, ts.fraction) == Field::End) return timestamp_valid(ts);
  }
  return onlyBlanksLeft(c) && timestamp_valid(ts);
}

template <int N>
bool parse_time(SQL_TIME_STRUCT& time, const support::UC::char_iterator<N>& begin,
                const support::UC::char_iterator<N>& end) {
  time = SQL_TIME_STRUCT{0, 0, 0};
  TextCursor<N> c(begin, end);
  switch (openFree(c)) {
    case Opening::Invalid: return false;
    case Opening::Quoted: return parse_time_quotedFormat<N>(time, begin, end);
    case Opening::Free: break;
  }
  // No check follows, so the answer of freeTime decides both the layout and the range.
  return ::support::datetime::freeTime(time, c);
}

template <int N>
bool parse_date(SQL_DATE_STRUCT& date, const support::UC::char_iterator<N>& begin,
                const support::UC::char_iterator<N>& end) {
  date = SQL_DATE_STRUCT{0, 1, 1};
  TextCursor<N> c(begin, end);
  switch (openFree(c)) {
    case Opening::Invalid: return false;
    case Opening::Quoted: return parse_date_quotedFormat<N>(date, begin, end);
    case Opening::Free: break;
  }
  const Field f = freeDate(c, date.year, date.month, date.day);
  if (f != Field::More) return f == Field::End && date_valid(date);
  // After a full date any number of blanks may follow, but nothing else; "2024-01-15 12:00" is no
  // date.
  return onlyBlanksLeft(c) && date_valid(date);
}

template <int N>
bool parse_timestamp_quotedFormat(SQL_TIMESTAMP_STRUCT& ts, const support::UC::char_iterator<N>& begin,
                                  const support::UC::char_iterator<N>& end) {
  TextCursor<N> c(begin, end);
  bool escape = false;
  if (!openQuoted(c, "ts", escape)) return false;
  // One blank of any kind, a tab included, is consumed. A second one fails as the first digit of
  // the hour.
  if (!strictDate(c, ts.year, ts.month, ts.day) || !c.peekBlank()) return false;
  c.next();
  if (!strictTime(c, ts.hour, ts.minute, ts.second)) return false;
  // A point without digits is a fraction of 0 here.
  if (c.take('.')) fractionDigits(c, ts.fraction);
  // The result of fractionDigits can be ignored above: if the text ended in the digits,
  // closeQuoted finds no apostrophe and refuses it.
  return timestamp_valid(ts) && closeQuoted(c, escape);
}

template <int N>
bool parse_time_quotedFormat(SQL_TIME_STRUCT& time, const support::UC::char_iterator<N>& begin,
                             const support::UC::char_iterator<N>& end) {
  TextCursor<N> c(begin, end);
  bool escape = false;
  // No fraction is read, so in '12:30:45.5' the point meets closeQuoted and the text is refused.
  if (!openQuoted(c, "t", escape) || !strictTime(c, time.hour, time.minute, time.second)) return false;
  // Stricter than the free form: neither a leap second nor the end of the day.
  return clockValid(time.hour, time.minute, time.second) && closeQuoted(c, escape);
}

template <int N>
bool parse_date_quotedFormat(SQL_DATE_STRUCT& date, const support::UC::char_iterator<N>& begin,
                             const support::UC::char_iterator<N>& end) {
  TextCursor<N> c(begin, end);
  bool escape = false;
  if (!openQuoted(c, "d", escape) || !strictDate(c, date.year, date.month, date.day)) return false;
  // The layout alone would let month 13 or day 0 through, and the date
  // translators take the structure as it comes.
  return date_valid(date) && closeQuoted(c, escape);
}

// The template bodies are visible only in this source file, so each encoding needs its
// instantiations here. Leaving one out compiles but fails at link time for its callers.
#define TROBIX_DATETIME_PARSERS(N)                                                                                  \
  template bool parse_timestamp<N>(SQL_TIMESTAMP_STRUCT&, const support::UC::char_iterator<N>&,                   \
                                   const support::UC::char_iterator<N>&);                                         \
  template bool parse_time<N>(SQL_TIME_STRUCT&, const support::UC::char_iterator<N>&,                             \
                              const support::UC::char_iterator<N>&);                                              \
  template bool parse_date<N>(SQL_DATE_STRUCT&, const support::UC::char_iterator<N>&,                             \
                              const support::UC::char_iterator<N>&);                                              \
  template bool parse_timestamp_quotedFormat<N>(SQL_TIMESTAMP_STRUCT&, const support::UC::char_iterator<N>&,      \
                                                const support::UC::char_iterator<N>&);                            \
  template bool parse_time_quotedFormat<N>(SQL_TIME_STRUCT&, const support::UC::char_iterator<N>&,                \
                                           const support::UC::char_iterator<N>&);                                 \
  template bool parse_date_quotedFormat<N>(SQL_DATE_STRUCT&, const support::UC::char_iterator<N>&,                \
                                           const support::UC::char_iterator<N>&);

TROBIX_DATETIME_PARSERS(1)
TROBIX_DATETIME_PARSERS(2)
TROBIX_DATETIME_PARSERS(3)
TROBIX_DATETIME_PARSERS(4)
TROBIX_DATETIME_PARSERS(8)
TROBIX_DATETIME_PARSERS(9)

#undef TROBIX_DATETIME_PARSERS

}  // namespace Conversion
}  // namespace TROBIX
