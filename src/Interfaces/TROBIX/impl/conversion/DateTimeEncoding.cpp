#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"

#include <cmath>

namespace TROBIX {
namespace Conversion {
namespace DateTime {

namespace {

// The steps below are done in double precision with the truncations as
// written: the results must match the server's day numbers bit for bit.
constexpr std::int32_t kJulianOffset = 1721424;
constexpr std::int32_t kLastJulianDay = 577736;  // 1582-10-04

std::int64_t tr(double x) { return static_cast<std::int64_t>(std::trunc(x)); }

constexpr std::int32_t kLastDayNumber = 3652061;  // 10000-01-01

// The same dates as the floating-point steps below for day numbers 0 to
// kLastDayNumber, in integers: years are counted from March, so that the
// leap day ends a year and month lengths repeat every five months (153
// days).
void dateOfDayNumberInRange(std::int32_t n, int& year, int& month, int& day) {
  // Unsigned: every step is positive here, and unsigned division by a
  // constant needs no sign correction.
  std::uint32_t yearOfEra = 0, dayOfYear = 0, base = 0;
  if (n > kLastJulianDay) {
    // Gregorian: 400-year eras of 146097 days from the Gregorian
    // 0000-03-01, day -304 here (1970-01-01 is day 719468 after it and
    // day 719164 here).
    const std::uint32_t z = static_cast<std::uint32_t>(n) + 304;
    const std::uint32_t era = z / 146097;
    const std::uint32_t dayOfEra = z - era * 146097;
    yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    base = era * 400;
  } else {
    // Julian: 4-year cycles of 1461 days from the Julian 0000-03-01, day
    // -306 here.
    const std::uint32_t z = static_cast<std::uint32_t>(n) + 306;
    yearOfEra = (4 * z + 3) / 1461;
    dayOfYear = z - (1461 * yearOfEra) / 4;
  }
  const std::uint32_t m = (5 * dayOfYear + 2) / 153;  // 0 is March
  day = static_cast<int>(dayOfYear - (153 * m + 2) / 5 + 1);
  month = static_cast<int>(m < 10 ? m + 3 : m - 9);
  year = static_cast<int>(base + yearOfEra) + (month <= 2 ? 1 : 0);
}

void setDate(std::int32_t n, std::int16_t& year, std::uint16_t& month, std::uint16_t& day) {
  int y = 0, m = 0, d = 0;
  // Every row's date is in range: its steps are taken here, without a call.
  if (n >= 0 && n <= kLastDayNumber) {
    dateOfDayNumberInRange(n, y, m, d);
  } else {
    dateOfDayNumber(n, y, m, d);
  }
  year = static_cast<std::int16_t>(y);
  month = static_cast<std::uint16_t>(m);
  day = static_cast<std::uint16_t>(d);
}

}  // namespace

std::int32_t dayNumber(int year, int month, int day) {
  int ym = year, mm = month + 1;
  if (month <= 2) {
    ym = year - 1;
    mm = month + 13;
  }
  std::int64_t jul = static_cast<std::int64_t>(std::floor(365.25 * ym)) +
                     static_cast<std::int64_t>(std::floor(30.6001 * mm)) + day + 1720995;
  if (31LL * (month + 12LL * year) + day >= 588829) {
    const std::int64_t ja = tr(0.01 * ym);
    jul = jul + 2 - ja + tr(0.25 * static_cast<double>(ja));
  }
  return static_cast<std::int32_t>(jul - kJulianOffset);
}

void dateOfDayNumber(std::int32_t n, int& year, int& month, int& day) {
  if (n >= 0 && n <= kLastDayNumber) {
    dateOfDayNumberInRange(n, year, month, day);
    return;
  }
  std::int64_t a = 0;
  if (n > kLastJulianDay) {
    const std::int64_t alpha = tr((n - 145792 - 0.25) / 36524.25);
    a = n + 1721425LL + alpha - tr(0.25 * static_cast<double>(alpha));
  } else {
    a = static_cast<std::int64_t>(n) + kJulianOffset;
  }
  const std::int64_t b = a + 1524;
  const std::int64_t c = tr((static_cast<double>(a) - 2438346 - 122.1) / 365.25 + 6680);
  const std::int64_t dd = tr(365.0 * static_cast<double>(c) + 0.25 * static_cast<double>(c));
  const std::int64_t e = tr(static_cast<double>(b - dd) / 30.6001);
  day = static_cast<int>(b - dd - tr(30.6001 * static_cast<double>(e)));
  month = static_cast<int>(e - 1 > 12 ? e - 13 : e - 1);
  year = static_cast<int>(month > 2 ? c - 4716 : c - 4715);
  if (year <= 0) --year;
}

bool is_valid_day(int day, int month, int year) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  if (day <= kDays[month - 1]) return true;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && day == 29 && leap;
}

std::int64_t encodeLongdate(const SQL_TIMESTAMP_STRUCT& ts) {
  const std::int64_t n = dayNumber(ts.year, ts.month, ts.day);
  return n * kLongdateTicksPerDay + ts.hour * 36000000000LL + ts.minute * 600000000LL +
         ts.second * 10000000LL + ts.fraction / 100 + 1;
}

std::int64_t encodeSecondDate(const SQL_TIMESTAMP_STRUCT& ts) {
  const std::int64_t n = dayNumber(ts.year, ts.month, ts.day);
  return n * 86400 + ts.hour * 3600LL + ts.minute * 60LL + ts.second + 1;
}

std::int32_t encodeDayDate(const SQL_DATE_STRUCT& date) {
  return dayNumber(date.year, date.month, date.day) + 1;
}

std::int32_t encodeSecondTime(const SQL_TIME_STRUCT& time) {
  return time.hour * 3600 + time.minute * 60 + time.second + 1;
}

void decodeLongdateInto(std::int64_t v, SQL_TIMESTAMP_STRUCT& ts) {
  // Computed unsigned so that the two outer values of the range (and any
  // value a peer sends) cannot overflow; the quotient fits afterwards.
  const std::int64_t t = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) - 1u);
  const std::int64_t r = t % kLongdateTicksPerDay;
  setDate(static_cast<std::int32_t>(t / kLongdateTicksPerDay), ts.year, ts.month, ts.day);
  if (r >= 0) {
    // The seconds of one day fit 32 bits, and the rest is done there.
    const std::uint32_t seconds = static_cast<std::uint32_t>(r / 10000000);
    ts.hour = static_cast<std::uint16_t>(seconds / 3600);
    ts.minute = static_cast<std::uint16_t>(seconds / 60 % 60);
    ts.second = static_cast<std::uint16_t>(seconds % 60);
    ts.fraction = static_cast<std::uint32_t>(r - std::int64_t{seconds} * 10000000) * 100;
    return;
  }
  ts.hour = static_cast<std::uint16_t>(r / 36000000000LL);
  ts.minute = static_cast<std::uint16_t>((r % 36000000000LL) / 600000000LL);
  ts.second = static_cast<std::uint16_t>((r % 600000000LL) / 10000000LL);
  ts.fraction = static_cast<std::uint32_t>((r % 10000000LL) * 100);
}

SQL_TIMESTAMP_STRUCT decodeLongdate(std::int64_t v) {
  SQL_TIMESTAMP_STRUCT ts{};
  decodeLongdateInto(v, ts);
  return ts;
}

SQL_TIMESTAMP_STRUCT decodeSecondDate(std::int64_t v) {
  const std::int64_t t = static_cast<std::int64_t>(static_cast<std::uint64_t>(v) - 1u);
  const std::int64_t s = t % 86400;
  SQL_TIMESTAMP_STRUCT ts{};
  setDate(static_cast<std::int32_t>(t / 86400), ts.year, ts.month, ts.day);
  ts.hour = static_cast<std::uint16_t>(s / 3600);
  ts.minute = static_cast<std::uint16_t>((s % 3600) / 60);
  ts.second = static_cast<std::uint16_t>(s % 60);
  return ts;
}

SQL_DATE_STRUCT decodeDayDate(std::int32_t v) {
  SQL_DATE_STRUCT date{};
  setDate(static_cast<std::int32_t>(static_cast<std::int64_t>(v) - 1), date.year, date.month, date.day);
  return date;
}

SQL_TIME_STRUCT decodeSecondTime(std::int32_t v) {
  const std::int64_t s = static_cast<std::int64_t>(v) - 1;
  SQL_TIME_STRUCT time{};
  time.hour = static_cast<std::uint16_t>(s / 3600);
  time.minute = static_cast<std::uint16_t>((s % 3600) / 60);
  time.second = static_cast<std::uint16_t>(s % 60);
  return time;
}

}  // namespace DateTime
}  // namespace Conversion
}  // namespace TROBIX
