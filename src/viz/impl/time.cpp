/*
 * Implements calendar dates, times of day, signed differences and time stamps on plain integers. A
 * date counts days from 1970-01-01 and a time of day counts seconds, while differences and stamps
 * hold seconds in one 64-bit word whose low 24 bits are the binary fraction. Year, month and day
 * go through ymd2date on the way in and date2ymdWide on the way out; both count years from 1
 * March, which puts the leap day last. The compound operators work out their result first and
 * store it only after their checks, which report failure through timeOverflowError.
 */
#include "viz/ext/time.hpp"

#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_except.hpp"
#include "viz/impl/time_tables.hpp"

namespace viz {

namespace {

constexpr const char kThisFile[] = "viz/impl/time";

// The fraction of us microseconds, rounded up: the smallest fraction that
// micros() reads back as us. Rounding down, or adding one microsecond first,
// gives back us - 1 or us + 1 for some values.
unsigned __int128 microsToFraction(uint64_t us) {
  // For us = 1 this is 17777215 / 1000000 = 17, and micros() turns 17 back into 17000000 >> 24 =
  // 1; rounding down to 16 would read back as 0. The 128-bit type is needed because the shift by
  // 24 overflows 64 bits from us = 2^40 on.
  return ((static_cast<unsigned __int128>(us) << 24) + 999999u) / 1000000u;
}

bool isLeap(uint32_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Days from 1970-01-01 to 1 January of year y; the multiply-and-shift form
// holds for 1970-2099, where every fourth year is a leap year.
uint32_t daysBeforeYearFast(uint32_t y) { return (1461 * y - 2878169) / 4; }

// Days from 1 March of year 0 to 1970-01-01, the base of the 400-year cycles.
constexpr uint32_t kCivilEpochShift = 719468;
// 400 years of 365 days plus 97 leap days.
constexpr uint32_t kDaysPer400Years = 146097;

// The month (1-12) of a March-based month index.
uint32_t monthOfIndex(uint32_t mp) { return mp < 10 ? mp + 3 : mp - 9; }

// Both branches only find the March-based year y and the day mdoy within it; the table lookup
// after them is shared. The first branch avoids the 400-year arithmetic for the dates up to the
// end of 2099.
void date2ymdWide(uint32_t days, uint32_t& year, uint32_t& month, uint32_t& day) {
  uint32_t y;
  uint32_t mdoy;  // day of the year counted from 1 March
  if (days <= year_2099_lastday) {
    // 1461 is the length of four years. The 2 puts the long year third in each group, as 1972 is:
    // day 1095, 31 December 1972, gives 4382 / 1461 = 2, and day 1096 gives 3.
    y = 1970 + (4 * days + 2) / 1461;
    const uint32_t doy = days - daysBeforeYearFast(y);
    const uint32_t feb_end = 59 + (y % 4 == 0 ? 1 : 0);
    // March to December have 306 days, so 1 January (doy 0) becomes day 306 of the March year.
    mdoy = doy >= feb_end ? doy - feb_end : doy + 306;
    if (doy < feb_end) --y;  // January and February belong to the March year before
  } else {
    // Widened first, since adding the shift to a day count near 2^32 would wrap.
    const uint64_t z = static_cast<uint64_t>(days) + kCivilEpochShift;
    const uint64_t era = z / kDaysPer400Years;
    const uint32_t doe = static_cast<uint32_t>(z - era * kDaysPer400Years);
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of a cycle: for doe = 146096 the sum is 146096 - 100 + 4 - 1 = 145999, which gives year 399;
    // without it the result would be 400.
    const uint32_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<uint32_t>(yoe + era * 400);
    mdoy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  }
  const uint32_t mp = impl::mtblIdx[mdoy];
  day = mdoy - impl::mntTbl[mp] + 1;
  month = monthOfIndex(mp);
  // January and February close a March year, so their calendar year is one higher.
  year = month <= 2 ? y + 1 : y;
}

}  // namespace

void initializeTimeGlobalData() {
  // The tables are compile-time constants; nothing is left to build.
}

namespace impl {

// Callers go straight on to store their result after this call, so it must not return.
void timeOverflowError(const char* file, int line, const char* op, int64_t value) {
  time_overflow_error e(file, line, op, value);
  tThrow(e);
}

// A month outside 1-12 gives 0, so that no day can pass a test against the result, and the table
// is not read out of bounds.
unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && isLeap(year) ? 29u : kDays[month - 1];
}

// The year is cut to 16 bits, so the result holds only for years up to 65535.
void date2ymd(uint32_t days, uint16_t& year, uint16_t& month, uint16_t& day) {
  uint32_t y, m, d;
  date2ymdWide(days, y, m, d);
  year = static_cast<uint16_t>(y);
  month = static_cast<uint16_t>(m);
  day = static_cast<uint16_t>(d);
}

uint32_t ymd2date(int32_t year, int32_t month, int32_t day) {
  // Two-digit years mean 19xx: 70 to 99 become 1970 to 1999, while 0 to 69 land before 1970 and
  // fail the next test.
  if (year < 100) year += 1900;
  if (year < 1970 || year > 9999 || month < 1 || month > 12) throwOverflow(kThisFile, __LINE__);
  // A day past its month's end would silently name a date in a later month.
  if (day < 1 || static_cast<unsigned>(day) > daysInMonth(static_cast<unsigned>(year),
                                                          static_cast<unsigned>(month)))
    throwOverflow(kThisFile, __LINE__);
  const uint32_t y = static_cast<uint32_t>(year);
  const uint32_t m = static_cast<uint32_t>(month);
  // March becomes 0 and February 11, the index order of mntTbl.
  const uint32_t mp = m > 2 ? m - 3 : m + 9;
  const uint32_t mdoy = mntTbl[mp] + static_cast<uint32_t>(day) - 1;
  if (y <= 2099) {
    const uint32_t feb_end = 59 + (y % 4 == 0 ? 1 : 0);
    // For 1 March 1972, mdoy is 0 and feb_end 60, giving 730 + 60 = 790. In January and February
    // mdoy is at least 306, so the unsigned subtraction cannot wrap.
    return daysBeforeYearFast(y) + (m > 2 ? mdoy + feb_end : mdoy - 306);
  }
  const uint32_t yy = m <= 2 ? y - 1 : y;
  const uint32_t era = yy / 400;
  const uint32_t yoe = yy - era * 400;
  // The March year ends with the leap day, so yoe / 4 - yoe / 100 counts just the leap days
  // already past. For 1 March 2100, doe is 36500 + 25 - 1 = 36524 and the result 5 * 146097 +
  // 36524 - 719468 = 47541.
  const uint32_t doe = yoe * 365 + yoe / 4 - yoe / 100 + mdoy;
  return era * kDaysPer400Years + doe - kCivilEpochShift;
}

}  // namespace impl

// ---- time_date ----

time_date::time_date(int32_t year, int32_t month, int32_t day) {
  const uint32_t days = impl::ymd2date(year, month, day);
  // The limit itself is excluded, here and in operator+=.
  if (days >= DATE_max)
    impl::timeOverflowError(kThisFile, __LINE__, "time_date::time_date(int32_t, int32_t, int32_t)",
                            days);
  sc_ = days;
}

// Splits the whole date for one part, as month() and day() do; a caller that needs several parts
// does the work once with year_month_day.
uint32_t time_date::year() const {
  uint16_t y, m, d;
  year_month_day(y, m, d);
  return y;
}

uint32_t time_date::month() const {
  uint16_t y, m, d;
  year_month_day(y, m, d);
  return m;
}

uint32_t time_date::day() const {
  uint16_t y, m, d;
  year_month_day(y, m, d);
  return d;
}

// 1 January is day 1. The year passes through ymd2date, so it must lie within 1970-9999.
uint32_t time_date::day_of_year() const {
  return sc_ - impl::ymd2date(static_cast<int32_t>(year()), 1, 1) + 1;
}

time_date& time_date::operator+=(const time_date& d) {
  // Added in 64 bits, so a sum past 2^32 is caught by the test instead of wrapping to a small
  // date.
  const uint64_t r = static_cast<uint64_t>(sc_) + d.sc_;
  if (r >= DATE_max)
    impl::timeOverflowError(kThisFile, __LINE__, "time_date::operator+=(time_date)",
                            static_cast<int64_t>(r));
  sc_ = static_cast<uint32_t>(r);
  return *this;
}

time_date& time_date::operator-=(const time_date& d) {
  // Tested before subtracting, because the unsigned day count would wrap below zero.
  if (d.sc_ > sc_)
    impl::timeOverflowError(kThisFile, __LINE__, "time_date::operator-=(time_date)",
                            static_cast<int64_t>(sc_) - d.sc_);
  sc_ -= d.sc_;
  return *this;
}

time_stamp time_date::operator+(const time_day& t) const { return time_stamp(*this, t); }

// ---- time_day ----

namespace {
// The upper bound is included: a full day is a valid time_day, and added to a date it gives the
// next midnight.
uint32_t checkedDaySeconds(int64_t s, const char* op) {
  if (s < 0 || s > SEC_PER_DAY) impl::timeOverflowError(kThisFile, __LINE__, op, s);
  return static_cast<uint32_t>(s);
}
}  // namespace

time_day::time_day(int32_t seconds) : sc_(checkedDaySeconds(seconds, "time_day::time_day(int32_t)")) {}

// Only the sum is checked, not each part: 1 hour and -30 minutes is a valid 1800 seconds. Widening
// to 64 bits keeps the products from overflowing before the check.
time_day::time_day(int32_t hours, int32_t minutes)
    : sc_(checkedDaySeconds(int64_t{hours} * 3600 + int64_t{minutes} * 60,
                            "time_day::time_day(int32_t, int32_t)")) {}

time_day::time_day(int32_t hours, int32_t minutes, int32_t seconds)
    : sc_(checkedDaySeconds(int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds,
                            "time_day::time_day(int32_t, int32_t, int32_t)")) {}

time_day::time_day(const time_diff& d)
    : sc_(checkedDaySeconds(d.seconds(), "time_day::time_day(time_diff)")) {}

time_day& time_day::operator*=(int32_t n) {
  sc_ = checkedDaySeconds(int64_t{sc_} * n, "time_day::operator*=(int32_t)");
  return *this;
}

time_day& time_day::operator/=(int32_t n) {
  if (n == 0) impl::timeOverflowError(kThisFile, __LINE__, "time_day::operator/=(int32_t)", 0);
  sc_ = checkedDaySeconds(int64_t{sc_} / n, "time_day::operator/=(int32_t)");
  return *this;
}

// ---- time_diff ----

void time_diff::chkOverflow(bool overflowed, const char* op, int64_t value) {
  // The flag is needed besides the range test, since a wrapped sum can fall back inside the range.
  if (overflowed || value > TIMEDIF_max_val || value < TIMEDIF_min_val)
    impl::timeOverflowError(kThisFile, __LINE__, op, value);
}

time_diff::time_diff(int32_t hours, int32_t minutes)
    : time_diff(int64_t{hours} * 3600 + int64_t{minutes} * 60) {}

time_diff::time_diff(int32_t hours, int32_t minutes, int32_t seconds)
    : time_diff(int64_t{hours} * 3600 + int64_t{minutes} * 60 + seconds) {}

time_diff::time_diff(int32_t days, int32_t hours, int32_t minutes, int32_t seconds)
    : time_diff(int64_t{days} * SEC_PER_DAY + int64_t{hours} * 3600 + int64_t{minutes} * 60 +
                seconds) {}

uint32_t time_diff::micros() const {
  // The product needs 64 bits. It truncates, which undoes the rounding up in microsToFraction:
  // half a second, 2^23, gives 500000.
  return static_cast<uint32_t>((static_cast<uint64_t>(fraction()) * 1000000u) >> 24);
}

// f is in units of 2^-24 second, so 1 << 24 adds one second.
void time_diff::add_fraction(int64_t f) {
  int64_t r;
  const bool o = __builtin_add_overflow(td_, f, &r);
  chkOverflow(o, "time_diff::add_fraction(int64_t)", r);
  td_ = r;
}

void time_diff::add_micros(int64_t us) {
  // The magnitude is taken in 128 bits because INT64_MIN has no positive int64_t counterpart.
  // Rounding the magnitude makes both signs mirror each other: adding 1 and then -1 microsecond
  // adds 17 and takes 17 away.
  const unsigned __int128 mag = us < 0 ? static_cast<unsigned __int128>(-static_cast<__int128>(us))
                                       : static_cast<unsigned __int128>(us);
  const unsigned __int128 f = microsToFraction(static_cast<uint64_t>(mag));
  // Must come before the cast to int64_t below, which would drop the high bits.
  if (f > static_cast<unsigned __int128>(INT64_MAX))
    impl::timeOverflowError(kThisFile, __LINE__, "time_diff::add_micros(int64_t)", us);
  const int64_t sf = static_cast<int64_t>(f);
  int64_t r;
  const bool o = __builtin_add_overflow(td_, us < 0 ? -sf : sf, &r);
  chkOverflow(o, "time_diff::add_micros(int64_t)", us);
  td_ = r;
}

// Both words have the same scale, so it cancels and the quotient is a plain count, truncated
// toward zero: 90 seconds by 60 seconds gives 1.
int64_t time_diff::div(const time_diff& d) const {
  if (d.td_ == 0) impl::timeOverflowError(kThisFile, __LINE__, "time_diff::div(time_diff)", td_);
  return td_ / d.td_;
}

time_diff time_diff::operator-() const {
  // The range is not symmetric: the minimum has no positive counterpart.
  if (td_ < -TIMEDIF_max_val) impl::timeOverflowError(kThisFile, __LINE__, "time_diff::operator-()", td_);
  time_diff r;
  r.td_ = -td_;
  return r;
}

time_diff& time_diff::operator+=(const time_diff& d) {
  int64_t r;
  const bool o = __builtin_add_overflow(td_, d.td_, &r);
  chkOverflow(o, "time_diff::operator+=(time_diff)", r);
  td_ = r;
  return *this;
}

time_diff& time_diff::operator-=(const time_diff& d) {
  int64_t r;
  const bool o = __builtin_sub_overflow(td_, d.td_, &r);
  chkOverflow(o, "time_diff::operator-=(time_diff)", r);
  td_ = r;
  return *this;
}

time_diff& time_diff::operator*=(int64_t n) {
  int64_t r;
  const bool o = __builtin_mul_overflow(td_, n, &r);
  chkOverflow(o, "time_diff::operator*=(int64_t)", n);
  td_ = r;
  return *this;
}

time_diff& time_diff::operator/=(int64_t n) {
  if (n == 0) impl::timeOverflowError(kThisFile, __LINE__, "time_diff::operator/=(int64_t)", 0);
  td_ /= n;  // |td_| <= 2^62, so no quotient overflows
  return *this;
}

namespace {
// Divides instead of shifting so that negative values truncate toward zero: -1.5 seconds gives 1,
// where a right shift would give 2. The sign is lost, so second(), minute(), hour() and day() read
// the same for a difference and its negative.
uint64_t truncatedMagnitude(int64_t td) {
  const int64_t s = td / (int64_t{1} << 24);
  return static_cast<uint64_t>(s < 0 ? -s : s);
}
}  // namespace

uint32_t time_diff::second() const { return static_cast<uint32_t>(truncatedMagnitude(td_) % 60); }
uint32_t time_diff::minute() const {
  return static_cast<uint32_t>(truncatedMagnitude(td_) / 60 % 60);
}
uint32_t time_diff::hour() const {
  return static_cast<uint32_t>(truncatedMagnitude(td_) / 3600 % 24);
}
// Days are not reduced further, unlike the smaller units: 90061 seconds reads as 1 day, 1 hour, 1
// minute and 1 second.
uint32_t time_diff::day() const {
  return static_cast<uint32_t>(truncatedMagnitude(td_) / SEC_PER_DAY);
}

// ---- time_stamp ----

time_stamp::time_stamp(const time_date& date, const time_day& time)
    : time_stamp(static_cast<uint64_t>(date.days()) * SEC_PER_DAY +
                 static_cast<uint64_t>(time.seconds())) {}

time_stamp::time_stamp(uint32_t year, uint32_t month, uint32_t day)
    : time_stamp(time_date(static_cast<int32_t>(year), static_cast<int32_t>(month),
                           static_cast<int32_t>(day)),
                 time_day()) {}

time_stamp::time_stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t seconds_of_day)
    : time_stamp(year, month, day) {
  // Equality passes, as for time_day, and yields midnight of the following day.
  if (seconds_of_day > SEC_PER_DAY)
    impl::timeOverflowError(kThisFile, __LINE__,
                            "time_stamp::time_stamp(uint32_t, uint32_t, uint32_t, uint32_t)",
                            seconds_of_day);
  *this = time_stamp(seconds() + seconds_of_day);
}

void time_stamp::add_fraction(uint64_t f) {
  // Testing f alone first keeps TIME_max_val - f from wrapping; the sum itself is never formed
  // unless it fits.
  if (f > TIME_max_val || tm_ > TIME_max_val - f)
    impl::timeOverflowError(kThisFile, __LINE__, "time_stamp::add_fraction(uint64_t)",
                            static_cast<int64_t>(f));
  tm_ += f;
}

// Replaces the fraction instead of adding to it. A million microseconds or more carry into the
// seconds: 1500000 set on 10.25 seconds gives 11.5.
void time_stamp::set_micros(uint64_t us) {
  const uint64_t whole = tm_ & TIME_compl_msk;
  const uint64_t saved = tm_;
  tm_ = whole;
  try {
    add_micros(us);
  } catch (...) {
    // add_micros leaves tm_ alone when it throws, but the fraction was already cleared above, so
    // the old word is put back.
    tm_ = saved;
    throw;
  }
}

void time_stamp::add_micros(uint64_t us) {
  const unsigned __int128 f = microsToFraction(us);
  // Compared in 128 bits before narrowing; the casts to 64 bits are reached only when f fits.
  if (f > TIME_max_val || tm_ > TIME_max_val - static_cast<uint64_t>(f))
    impl::timeOverflowError(kThisFile, __LINE__, "time_stamp::add_micros(uint64_t mcs)",
                            static_cast<int64_t>(us));
  tm_ += static_cast<uint64_t>(f);
}

time_diff time_stamp::operator-(const time_stamp& o) const {
  // Both words are below 2^62, so the difference always fits a time_diff.
  time_diff d;
  d.set_direct(static_cast<int64_t>(tm_) - static_cast<int64_t>(o.tm_));
  return d;
}

time_stamp& time_stamp::operator+=(const time_diff& d) {
  // Relies on both words staying within 2^62 in magnitude, so the signed sum cannot overflow.
  const int64_t r = static_cast<int64_t>(tm_) + d.get_direct();
  // The sign is tested first, as a negative r cast to unsigned would no longer show that the
  // result lies before 1970.
  if (r < 0 || static_cast<uint64_t>(r) > TIME_max_val)
    impl::timeOverflowError(kThisFile, __LINE__, "time_stamp::operator+= (time_diff)", r >> 24);
  tm_ = static_cast<uint64_t>(r);
  return *this;
}

// Mirrors operator+=, so a negative difference moves the stamp forward and can hit the upper
// limit.
time_stamp& time_stamp::operator-=(const time_diff& d) {
  const int64_t r = static_cast<int64_t>(tm_) - d.get_direct();
  if (r < 0 || static_cast<uint64_t>(r) > TIME_max_val)
    impl::timeOverflowError(kThisFile, __LINE__, "time_stamp::operator-= (time_diff)", r >> 24);
  tm_ = static_cast<uint64_t>(r);
  return *this;
}

}  // namespace viz
