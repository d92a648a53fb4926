#pragma once
// Value types for points in time, dates, times of day and durations, and the
// packed-decimal exchange form of a time stamp.
//
//   time_stamp    seconds since 1970-01-01 00:00:00 with a 2^-24 s fraction
//   time_date     days since 1970-01-01 (day 0, a Thursday)
//   time_day      seconds since midnight, 0 to 86400
//   time_diff     a signed duration with a 2^-24 s fraction
//   BCDTimeStamp  8 bytes of packed decimal digits, see below
//
// The calendar is the proleptic Gregorian one from 1970-01-01 to 9999-12-31,
// without time zones or leap seconds. Values are plain words: no allocation,
// no virtual functions, pure functions of their operands. A value that does
// not fit its range raises viz::time_overflow_error (or viz::overflow_error
// for a year or month outside the calendar); nothing wraps silently.
// Every c_str writes a NUL-terminated text into the caller's buffer, which
// must hold kTimeTextMax characters, and returns the buffer.

#include <cstddef>
#include <cstdint>

namespace viz {

// Values above KUVO are written as EUR.
enum time_formats : int { ISO = 0, USA = 1, EUR = 2, JIS = 3, WEUR = 4, KUVO = 5 };
enum time_constants {
  SEC_PER_DAY = 86400,
  MIN_PER_DAY = 1440,
  SEC_PER_HOUR = 3600,
  MILLIS_PER_DAY = 86400000
};
enum time_stamp_lims { time_min = 0, time_max = 1, time_inf = 2 };
enum time_diff_lims { duration_min = -1, duration_zero = 0, duration_max = 1 };

constexpr unsigned TIME_mnt_bit_sz = 24;
constexpr uint64_t TIME_mnt_bit_msk = 0xFFFFFFull;
constexpr uint64_t TIME_compl_msk = 0xFFFFFFFFFF000000ull;
constexpr uint64_t TIME_one_def = 1ull << 24;
constexpr uint64_t TIME_one_msk = 0xFFFFFFFFFE000000ull;
constexpr uint64_t TIME_max_sec = 253402300799ull;  // 9999-12-31 23:59:59
constexpr uint64_t TIME_max_val = TIME_max_sec << 24;
constexpr uint64_t TIME_inf_val = 0x3AFFFFFFFF000000ull;
constexpr uint64_t TIME_min = 0;

constexpr int64_t TIMEDIF_max_sec = (int64_t{1} << 38) - 1;
constexpr int64_t TIMEDIF_min_sec = -(int64_t{1} << 38);
constexpr int64_t TIMEDIF_max_val = 0x3FFFFFFFFF000000ll;
constexpr int64_t TIMEDIF_min_val = -(int64_t{1} << 62);

// One more than the day number of 9999-12-31; valid day numbers are below it.
constexpr uint32_t DATE_max = 2932897;
constexpr uint32_t year_2099_lastday = 47481;

// The longest text of any c_str (a WEUR time stamp with fraction) and its NUL.
constexpr size_t kTimeTextMax = 30;

class time_date;
class time_day;
class time_diff;
class time_stamp;

// Builds the digit tables if that has not happened yet. The tables are
// constant data, so this only marks them ready; kept for code that formats
// times during static initialisation.
void initializeTimeGlobalData();

namespace impl {
// Raises viz::time_overflow_error: "Time overflow \"<op>\": <value>".
[[noreturn]] void timeOverflowError(const char* file, int line, const char* op, int64_t value);
// Writes the date of day number `days` (or the time of `seconds` since
// midnight, hours uncapped) in the layout of fmt; returns the terminating NUL.
char* date2string(uint32_t days, char* out, time_formats fmt);
char* time2string(int64_t seconds, char* out, time_formats fmt);
// The day number of a calendar date: a year below 100 has 1900 added; a year
// outside 1970-9999, a month outside 1-12 or a day outside its month raises
// viz::overflow_error. No upper bound check beyond that.
uint32_t ymd2date(int32_t year, int32_t month, int32_t day);
// Lenient readers of time texts, behind the constructors from text. A field
// the text does not reach reads as 0 and nothing past the terminator is read;
// fields have no range limits of their own. A null text raises
// viz::null_pointer.
//   str2time      seconds of "hh:mm:ss", "hh.mm.ss", "hhmmss", "hh:mm", or of a
//                 text of at most four characters read as one number
//   str2timed     the same after an optional sign for the whole value
//   str2date      the day number of "YYYY-M-D", "YYYYMMDD", "D.M.YYYY" or
//                 "M/D/YYYY" (a year below 100 is 19xx)
//   str2datetime  seconds since 1970 of "YYYY-M-D h:m:s" (any one separator
//                 between fields), "YYYYMMDDhhmmss", "YYYYMMDD?hhmmss", or a
//                 day-first or month-first date followed by a str2time text
// A text starting with a field below 1970 whose first separator is neither
// "." nor "/", and a year-first text of no known layout, raise
// viz::time_conversion_error; a year outside 1970-9999, a month outside 1-12
// or a day outside its month raise viz::overflow_error.
int64_t str2time(const char* text);
int64_t str2timed(const char* text);
uint32_t str2date(const char* text);
int64_t str2datetime(const char* text);
// The calendar date of a day number.
void date2ymd(uint32_t days, uint16_t& year, uint16_t& month, uint16_t& day);
// Days in the month of the year (month 1-12).
unsigned daysInMonth(unsigned year, unsigned month);
}  // namespace impl

// Packed decimal: two digits per byte, high nibble first, from byte 0:
//
//   nibble  1      0 (ignored when read)
//   nibbles 2-5    year         nibbles 6-7    month     nibbles 8-9  day
//   nibbles 10-11  hour         nibbles 12-13  minute    nibbles 14-15 second
//   nibble  16     sign 0xC (ignored when read)
//
// 2014-11-05 12:34:56 is 02 01 41 10 51 23 45 6C; the undefined value is
// 00 00 00 00 00 00 00 0C.
class BCDTimeStamp {
 public:
  enum { bcd_plus = 12 };
  // Selects the six middle bytes whatever the byte order.
  static constexpr uint64_t endian_mask_ = 0x00FFFFFFFFFFFF00ull;

  BCDTimeStamp() { undefine(); }
  void undefine() {
    align_ = 0;
    data_[7] = bcd_plus;
  }
  // True when the middle bytes (month to minute) hold only zeros, which no
  // valid date has.
  bool is_undefined() const { return (align_ & endian_mask_) == 0; }

  union {
    uint64_t align_;
    unsigned char data_[8];
  };
};

class time_diff {
 public:
  time_diff() : td_(0) {}
  explicit time_diff(int16_t seconds) : td_(static_cast<int64_t>(seconds) * int64_t{1 << 24}) {}
  explicit time_diff(int32_t seconds) : td_(static_cast<int64_t>(seconds) * int64_t{1 << 24}) {}
  explicit time_diff(int64_t seconds) {
    if (seconds > TIMEDIF_max_sec || seconds < TIMEDIF_min_sec)
      impl::timeOverflowError(__FILE__, __LINE__, "time_diff::time_diff(int64_t seconds)", seconds);
    td_ = seconds * int64_t{1 << 24};
  }
  time_diff(int32_t hours, int32_t minutes);
  time_diff(int32_t hours, int32_t minutes, int32_t seconds);
  time_diff(int32_t days, int32_t hours, int32_t minutes, int32_t seconds);
  // str2timed; a value outside -2^38 .. 2^38 - 1 s raises time_overflow_error.
  explicit time_diff(const char* text);
  explicit time_diff(time_diff_lims lim)
      : td_(lim == duration_min ? TIMEDIF_min_val : lim == duration_max ? TIMEDIF_max_val : 0) {}

  int64_t get_key() const { return td_; }
  int64_t get_direct() const { return td_; }
  void set_direct(int64_t v) { td_ = v; }
  // Whole seconds, rounded toward minus infinity.
  int64_t seconds() const { return td_ >> 24; }
  uint32_t fraction() const { return static_cast<uint32_t>(td_ & TIME_mnt_bit_msk); }
  uint32_t micros() const;
  void add_fraction(int64_t f);
  // us microseconds as the fraction set_micros of time_stamp makes of them.
  void add_micros(int64_t us);
  bool is_negative() const { return td_ < 0; }
  bool is_zero() const { return td_ == 0; }
  // The quotient of two durations, truncated toward zero.
  int64_t div(const time_diff& d) const;

  time_diff operator-() const;
  time_diff& operator+=(const time_diff& d);
  time_diff& operator-=(const time_diff& d);
  time_diff& operator*=(int64_t n);
  time_diff& operator/=(int64_t n);
  time_diff operator+(const time_diff& d) const { return time_diff(*this) += d; }
  time_diff operator-(const time_diff& d) const { return time_diff(*this) -= d; }
  time_diff operator*(int64_t n) const { return time_diff(*this) *= n; }
  time_diff operator/(int64_t n) const { return time_diff(*this) /= n; }

  bool operator==(const time_diff& o) const { return td_ == o.td_; }
  bool operator!=(const time_diff& o) const { return td_ != o.td_; }
  bool operator<(const time_diff& o) const { return td_ < o.td_; }
  bool operator<=(const time_diff& o) const { return td_ <= o.td_; }
  bool operator>(const time_diff& o) const { return td_ > o.td_; }
  bool operator>=(const time_diff& o) const { return td_ >= o.td_; }

  // Parts of the whole seconds truncated toward zero, taken as magnitudes.
  uint32_t second() const;
  uint32_t minute() const;
  uint32_t hour() const;  // within the day
  uint32_t day() const;
  // "duration_min" for the minimum; otherwise a sign ("-", or "+" in WEUR)
  // and the time layout of the whole seconds with uncapped hours.
  char* c_str(char* out, time_formats fmt) const;

 private:
  static void chkOverflow(bool overflowed, const char* op, int64_t value);
  int64_t td_;
};

class time_day {
 public:
  time_day() : sc_(0) {}
  explicit time_day(int32_t seconds);
  time_day(int32_t hours, int32_t minutes);
  time_day(int32_t hours, int32_t minutes, int32_t seconds);
  explicit time_day(const time_diff& d);
  // str2time; a value outside 0 .. 86400 raises time_overflow_error.
  explicit time_day(const char* text);

  int32_t seconds() const { return static_cast<int32_t>(sc_); }
  uint32_t second() const { return sc_ % 60; }
  uint32_t minute() const { return sc_ / 60 % 60; }
  uint32_t hour() const { return sc_ / 3600; }
  char* c_str(char* out, time_formats fmt) const;

  time_day& operator+=(const time_day& d) { return *this = time_day(seconds() + d.seconds()); }
  time_day& operator-=(const time_day& d) { return *this = time_day(seconds() - d.seconds()); }
  time_day& operator*=(int32_t n);
  time_day& operator/=(int32_t n);
  time_day operator+(const time_day& d) const { return time_day(*this) += d; }
  time_day operator-(const time_day& d) const { return time_day(*this) -= d; }
  time_day operator*(int32_t n) const { return time_day(*this) *= n; }
  time_day operator/(int32_t n) const { return time_day(*this) /= n; }

  bool operator==(const time_day& o) const { return sc_ == o.sc_; }
  bool operator!=(const time_day& o) const { return sc_ != o.sc_; }
  bool operator<(const time_day& o) const { return sc_ < o.sc_; }
  bool operator<=(const time_day& o) const { return sc_ <= o.sc_; }
  bool operator>(const time_day& o) const { return sc_ > o.sc_; }
  bool operator>=(const time_day& o) const { return sc_ >= o.sc_; }

 private:
  uint32_t sc_;
};

class time_date {
 public:
  time_date() : sc_(0) {}
  explicit time_date(uint32_t days) {
    if (days >= DATE_max)
      impl::timeOverflowError(__FILE__, __LINE__, "time_date::time_date(uint32_t scn)", days);
    sc_ = days;
  }
  // A year below 100 means 1900 plus the year. A year outside 1970-9999, a
  // month outside 1-12 or a day outside its month raises viz::overflow_error.
  time_date(int32_t year, int32_t month, int32_t day);
  // str2date, with the checks above.
  explicit time_date(const char* text);

  uint32_t days() const { return sc_; }
  uint32_t day_since_epoch() const { return sc_; }
  // 1 is Monday ... 7 is Sunday.
  uint32_t week_day() const { return (sc_ + 3) % 7 + 1; }
  // Weeks since Monday 1969-12-29.
  uint32_t week_since_epoch() const { return (sc_ + 3) / 7; }
  uint32_t day_of_year() const;  // 1-based
  uint32_t year() const;
  uint32_t month() const;
  uint32_t day() const;
  void year_month_day(uint16_t& y, uint16_t& m, uint16_t& d) const { impl::date2ymd(sc_, y, m, d); }
  char* c_str(char* out, time_formats fmt) const;

  // Day numbers add and subtract; a result outside the calendar raises.
  time_date& operator+=(const time_date& d);
  time_date& operator-=(const time_date& d);
  time_date operator+(const time_date& d) const { return time_date(*this) += d; }
  time_date operator-(const time_date& d) const { return time_date(*this) -= d; }
  time_stamp operator+(const time_day& t) const;

  bool operator==(const time_date& o) const { return sc_ == o.sc_; }
  bool operator!=(const time_date& o) const { return sc_ != o.sc_; }
  bool operator<(const time_date& o) const { return sc_ < o.sc_; }
  bool operator<=(const time_date& o) const { return sc_ <= o.sc_; }
  bool operator>(const time_date& o) const { return sc_ > o.sc_; }
  bool operator>=(const time_date& o) const { return sc_ >= o.sc_; }

 private:
  uint32_t sc_;
};

static_assert(sizeof(time_diff) == 8, "time_diff is one 64-bit word");

class time_stamp {
 public:
  time_stamp() : tm_(0) {}
  explicit time_stamp(time_stamp_lims lim)
      : tm_(lim == time_max ? TIME_max_val : lim == time_inf ? TIME_inf_val : 0) {}
  explicit time_stamp(uint32_t seconds) : tm_(static_cast<uint64_t>(seconds) << 24) {}
  explicit time_stamp(uint64_t seconds) {
    if (seconds > TIME_max_sec)
      impl::timeOverflowError(__FILE__, __LINE__, "time_stamp::time_stamp(uint64_t)!",
                              static_cast<int64_t>(seconds));
    tm_ = seconds << 24;
  }
  time_stamp(const time_date& date, const time_day& time);
  // Midnight of the date (the rules of time_date's constructor).
  time_stamp(uint32_t year, uint32_t month, uint32_t day);
  // The date plus seconds since its midnight (at most 86400).
  time_stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t seconds_of_day);
  // Reads year to second; the fraction is 0. A year below 1970 gives
  // 1970-01-01 00:00:00; a digit nibble above 9, a field out of range or a day
  // past its month's end raises viz::time_conversion_error.
  explicit time_stamp(const BCDTimeStamp& bcd);
  // str2datetime, or str2date of `date` plus str2time of `time`; the fraction
  // is 0. A result before 1970 or after TIME_max_sec raises
  // time_overflow_error.
  explicit time_stamp(const char* text);
  time_stamp(const char* date, const char* time);

  // The infinite stamp gives the undefined value; the fraction is dropped.
  operator BCDTimeStamp() const;
  operator time_date() const { return time_date(static_cast<uint32_t>(seconds() / SEC_PER_DAY)); }
  operator time_day() const { return time_day(static_cast<int32_t>(seconds() % SEC_PER_DAY)); }

  static time_stamp infinity() { return time_stamp(time_inf); }
  bool is_infinite() const { return tm_ == TIME_inf_val; }
  uint64_t get_key() const { return tm_; }
  uint64_t get_direct() const { return tm_; }
  void set_direct(uint64_t v) { tm_ = v; }
  uint64_t seconds() const { return tm_ >> 24; }
  uint32_t fraction() const { return static_cast<uint32_t>(tm_ & TIME_mnt_bit_msk); }
  // floor(fraction * 10^6 / 2^24).
  uint32_t micros() const {
    return static_cast<uint32_t>((static_cast<uint64_t>(fraction()) * 1000000u) >> 24);
  }
  void set_fraction(uint32_t f) { tm_ = (tm_ & TIME_compl_msk) | (f & TIME_mnt_bit_msk); }
  void add_fraction(uint64_t f);
  // The fraction of us microseconds is ceil(us * 2^24 / 10^6), so that
  // micros() gives us back for every us below 10^6.
  void set_micros(uint64_t us);
  void add_micros(uint64_t us);

  time_diff operator-(const time_stamp& o) const;
  time_stamp& operator+=(const time_diff& d);
  time_stamp& operator-=(const time_diff& d);
  time_stamp operator+(const time_diff& d) const { return time_stamp(*this) += d; }
  time_stamp operator-(const time_diff& d) const { return time_stamp(*this) -= d; }

  bool operator==(const time_stamp& o) const { return tm_ == o.tm_; }
  bool operator!=(const time_stamp& o) const { return tm_ != o.tm_; }
  bool operator<(const time_stamp& o) const { return tm_ < o.tm_; }
  bool operator<=(const time_stamp& o) const { return tm_ <= o.tm_; }
  bool operator>(const time_stamp& o) const { return tm_ > o.tm_; }
  bool operator>=(const time_stamp& o) const { return tm_ >= o.tm_; }

  uint32_t second() const { return static_cast<uint32_t>(seconds() % 60); }
  uint32_t minute() const { return static_cast<uint32_t>(seconds() / 60 % 60); }
  uint32_t hour() const { return static_cast<uint32_t>(seconds() / 3600 % 24); }
  uint32_t day() const { return time_date(*this).day(); }
  uint32_t month() const { return time_date(*this).month(); }
  uint32_t year() const { return time_date(*this).year(); }
  uint32_t week_day() const { return static_cast<uint32_t>((day_since_epoch() + 3) % 7 + 1); }
  uint32_t day_of_year() const { return time_date(*this).day_of_year(); }
  uint64_t week_since_epoch() const { return (day_since_epoch() + 3) / 7; }
  uint64_t day_since_epoch() const { return seconds() / SEC_PER_DAY; }
  void year_month_day(uint16_t& y, uint16_t& m, uint16_t& d) const {
    time_date(*this).year_month_day(y, m, d);
  }
  // Date, joiner, time, then "." and six digits when the fraction holds at
  // least one microsecond; "infinite-time" for the infinite stamp.
  char* c_str(char* out, time_formats fmt) const;

 private:
  uint64_t tm_;
};

static_assert(sizeof(time_stamp) == 8, "time_stamp is one 64-bit word");

}  // namespace viz
