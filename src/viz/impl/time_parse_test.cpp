/*
 * Feeds texts to the four readers and to the constructors built on them, and compares what comes
 * back. Every table row holds its expected outcome as one string, and outcomeOf turns a returned
 * number or a raised error into the same form, so good and bad input share a table. Rows for a
 * plain reader go through runTable; constructor rows carry closures, since each may build a
 * different type. Null texts and oversized fields are checked by the class of the error alone, and
 * a last test feeds printed text back into the constructors.
 */
#include "viz/ext/time.hpp"

#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/viz_except.hpp"

namespace viz {
namespace {

using impl::str2date;
using impl::str2datetime;
using impl::str2time;
using impl::str2timed;

// Runs `read` and describes what it did: "=<value>" or the error's class and
// expanded text, so that one comparison checks kind, message and value.
std::string outcomeOf(const std::function<int64_t()>& read) {
  // An error of a class not listed here leaves the function and ends the running test, so the
  // table rows after it are not tried.
  try {
    return "=" + std::to_string(read());
  } catch (time_conversion_error& e) {
    return std::string("conversion: ") + impl::expandedWhat(e);
  } catch (time_overflow_error& e) {
    return std::string("time overflow: ") + impl::expandedWhat(e);
  } catch (overflow_error& e) {
    return std::string("overflow: ") + impl::expandedWhat(e);
  }
}

// Must give the same form as the first return in outcomeOf, with the leading "=" that tells a
// value from an error text.
std::string valueText(int64_t v) { return "=" + std::to_string(v); }

// Builds the expected day number from numeric fields, so no text reader has a part in the value it
// is compared with.
int64_t day(int y, int m, int d) { return time_date(y, m, d).days(); }

// Days from 1970-01-01: 44 years of 365 days are 16060, the leap days of 1972 to 2012 add 11, and
// 5 November is 308 days after 1 January, which gives 16379.
constexpr int64_t kDay20141105 = 16379;
constexpr int64_t kStamp20141105 = kDay20141105 * 86400;

// `code` is the value of the character at which the reader gave up. A text that ends there gives
// 0, because Text::at returns the terminator for positions past the end.
std::string conversion(const char* parser, int code) {
  return std::string("conversion: Time conversion \"") + parser +
         ": unknown format for a date\": " + std::to_string(code);
}
// Raised by the calendar conversion, not by the readers themselves. The text names no field, so a
// row that expects it cannot tell a bad month from a bad day.
const std::string kOverflowText = "overflow: Integer overflow";

struct Case {
  const char* text;
  std::string expected;
};

// `parse` is a plain function pointer, so a reader must return exactly int64_t to be passed. The
// trace adds the row's text to a failure, and the loop goes on after a mismatch.
void runTable(const Case* cases, size_t n, int64_t (*parse)(const char*)) {
  for (size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(cases[i].expected, outcomeOf([&] { return parse(cases[i].text); }));
  }
}

// A run of at most four characters is one number, so "12" is 12 seconds, while "12:34" is 12 *
// 3600 + 34 * 60 = 45240. In "-1:30" only the hour is negative: -3600 + 1800 = -1800. The run ends
// at the first character outside the set, which is why " and more" is ignored and a leading "+"
// gives 0.
TEST(TimeText, TimeOfDay) {
  const Case cases[] = {
      {"12:34:56", valueText(45296)},
      {"123456", valueText(45296)},
      {"12.34.56", valueText(45296)},
      {"12:34", valueText(45240)},
      {"12", valueText(12)},
      {"0930", valueText(930)},  // up to four characters are one number of seconds
      {"1", valueText(0)},
      {"", valueText(0)},
      {"+12:00:00", valueText(0)},  // "+" is not a character of a time
      {"24:00:00", valueText(86400)},
      {"99:99:99", valueText(99 * 3600 + 99 * 60 + 99)},  // fields have no limits
      {"12:34:56 and more", valueText(45296)},
      {"-1:30", valueText(-1800)},  // the sign belongs to the hour field
      {"1234567:00:00", valueText(int64_t{1234567} * 3600)},
      // Changed: a one-digit seconds field is read (it used to be dropped),
      // and six characters with separators are not the compact layout.
      {"12:34:5", valueText(45245)},
      {"1:23:45", valueText(5025)},
      {"1:23:4", valueText(4984)},
      {"12:34:", valueText(45240)},
  };
  runTable(cases, sizeof cases / sizeof cases[0], str2time);
}

// Here the sign is taken off first and then applied to the whole result, so "-12:34:56" is -(43200
// + 2040 + 56) = -45296. This differs from str2time, where a minus sign belongs to the hours
// alone.
TEST(TimeText, Duration) {
  const Case cases[] = {
      {"-12:34:56", valueText(-45296)},
      {"12", valueText(12)},
      {"+12:00:00", valueText(43200)},
      {"-0:00:01", valueText(-1)},  // changed: the one-digit seconds field counts
      {"-", valueText(0)},
  };
  runTable(cases, sizeof cases / sizeof cases[0], str2timed);
}

// Widens the uint32_t result of str2date, whose own type does not fit the function pointer that
// runTable takes.
int64_t date(const char* text) { return str2date(text); }

// The first four characters choose the path: a number from 1970 up means year first, anything
// lower means day or month first. So "70-01-01" reads 70 and then fails at "-", as only "." and
// "/" may follow a leading day or month. In "2014-11" the missing day reads as 0, which the
// calendar refuses.
TEST(TimeText, Date) {
  const Case cases[] = {
      {"2014-11-05", valueText(kDay20141105)},
      {"20141105", valueText(kDay20141105)},
      {"05.11.2014", valueText(kDay20141105)},
      {"11/05/2014", valueText(kDay20141105)},
      {"2014-11-05T12:00", valueText(kDay20141105)},
      {"2014-1-5", valueText(day(2014, 1, 5))},
      {"05.11.70", valueText(day(1970, 11, 5))},
      {"1970-01-01", valueText(0)},
      {"9999-12-31", valueText(2932896)},
      {"1969-12-31", conversion("str2date", '-')},
      {"70-01-01", conversion("str2date", '-')},
      {"05 11 2014", conversion("str2date", ' ')},
      {"-5.11.2014", conversion("str2date", '-')},
      {"05.11.14", kOverflowText},  // 1914
      {"2014-13-01", kOverflowText},
      {"05.00.2014", kOverflowText},
      {"13/05/2014", kOverflowText},
      {"2014-99999999999999999999-01", kOverflowText},  // never wraps into range
      // Changed: a day outside its month, day 0 and a year-first text of no
      // known layout are errors (they used to give a later date or day 0).
      {"2014-02-30", kOverflowText},
      {"2014-11-00", kOverflowText},
      {"2014-11", kOverflowText},
      {"2014", conversion("str2date", 0)},
      {"2014/11/05", conversion("str2date", '/')},
      {"201411051", conversion("str2date", '1')},
  };
  runTable(cases, sizeof cases / sizeof cases[0], date);
}

// A lone "12" depends on the date before it: after "2014-11-05" it is the hour field and adds
// 43200, after "05.11.2014" it goes through timeOf and adds 12 seconds. The compact layout needs
// 10 or 11 set characters after the year, and in "20141105 123456" the blank ends that run after
// 4.
TEST(TimeText, DateTime) {
  const int64_t noon34 = kStamp20141105 + 45296;
  const Case cases[] = {
      {"2014-11-05 12:34:56", valueText(noon34)},
      {"2014-11-05T12:34:56", valueText(noon34)},
      {"20141105123456", valueText(noon34)},
      {"20141105-123456", valueText(noon34)},
      {"05.11.2014 12:34:56", valueText(noon34)},
      {"11/05/2014-12.34.56", valueText(noon34)},
      {"2014-11-05 12:34:5", valueText(noon34 - 51)},
      {"2014-11-05 12:34", valueText(kStamp20141105 + 45240)},
      {"2014-11-05 12", valueText(kStamp20141105 + 43200)},
      {"05.11.2014 12", valueText(kStamp20141105 + 12)},
      {"05.11.2014 3600", valueText(kStamp20141105 + 3600)},
      {"2014-11-05", valueText(kStamp20141105)},
      {"05.11.2014", valueText(kStamp20141105)},
      {"9999-12-31 23:59:59", valueText(TIME_max_sec)},
      {"05-11-2014", conversion("str2datetime", '-')},
      {"2014-02-30 00:00:00", kOverflowText},
      // Changed: unknown year-first layouts are errors (they gave stamp 0),
      // and the time after a two-digit year starts where the year ends.
      {"20141105", conversion("str2datetime", '1')},
      {"20141105 123456", conversion("str2datetime", '1')},
      {"2014", conversion("str2datetime", 0)},
      {"05.11.70 12:34:56", valueText(day(1970, 11, 5) * 86400 + 45296)},
  };
  runTable(cases, sizeof cases / sizeof cases[0], str2datetime);
}

// The casts select the constructors that take text. With two arguments each position is tried as
// null in turn, since the date and the time are read by different functions.
TEST(TimeText, NullTextRaises) {
  const std::function<void()> reads[] = {
      [] { (void)str2time(nullptr); },
      [] { (void)str2timed(nullptr); },
      [] { (void)str2date(nullptr); },
      [] { (void)str2datetime(nullptr); },
      [] { time_day t(static_cast<const char*>(nullptr)); },
      [] { time_diff t(static_cast<const char*>(nullptr)); },
      [] { time_date t(static_cast<const char*>(nullptr)); },
      [] { time_stamp t(static_cast<const char*>(nullptr)); },
      [] { time_stamp t(nullptr, "12:00"); },
      [] { time_stamp t("2014-11-05", nullptr); },
  };
  for (const auto& read : reads) EXPECT_THROW(read(), null_pointer);
}

// `op` has to match the string in the constructor character by character, including the blank
// after the bracket in the time_diff one.
std::string timeOverflow(const char* op, int64_t value) {
  return std::string("time overflow: Time overflow \"") + op + "\": " + std::to_string(value);
}

// Tries values on a limit and one second past it. For durations the upper limit is 76354974 * 3600
// + 9 * 60 + 3 = 274877906943 seconds, and the lower one lies one second further from zero. A time
// of day may be 86400 itself, so "24:00:00" passes and "24:00:01" does not.
TEST(TimeText, ConstructorsCheckTheirLimits) {
  const int64_t maxDiff = TIMEDIF_max_sec;
  struct Check {
    std::function<int64_t()> make;
    std::string expected;
  };
  // Rows that use get_direct compare the stored value, with seconds in the bits above the 24 of
  // the fraction; the others compare whole seconds.
  const Check checks[] = {
      {[] { return time_day("24:00:00").seconds(); }, valueText(86400)},
      {[] { return time_day("24:00:01").seconds(); },
       timeOverflow("time_day::time_day(const char*)", 86401)},
      // Changed: a negative time of day is refused instead of wrapping.
      {[] { return time_day("-1:00").seconds(); },
       timeOverflow("time_day::time_day(const char*)", -3600)},
      {[] { return time_diff("76354974:09:03").seconds(); }, valueText(maxDiff)},
      {[] { return time_diff("76354974:09:04").seconds(); },
       timeOverflow("time_diff::time_diff( const char*)", maxDiff + 1)},
      {[] { return time_diff("-76354974:09:04").seconds(); }, valueText(TIMEDIF_min_sec)},
      {[] { return time_diff("-76354974:09:05").seconds(); },
       timeOverflow("time_diff::time_diff( const char*)", TIMEDIF_min_sec - 1)},
      {[] { return time_diff("-12:34:56").get_direct(); }, valueText(-45296 * (int64_t{1} << 24))},
      {[] { return time_date("9999-12-31").days(); }, valueText(DATE_max - 1)},
      {[] { return static_cast<int64_t>(time_stamp("9999-12-31 23:59:59").get_direct()); },
       valueText(static_cast<int64_t>(TIME_max_val))},
      {[] { return static_cast<int64_t>(time_stamp("9999-12-31 23:59:60").seconds()); },
       timeOverflow("time_stamp::time_stamp(const char*)", TIME_max_sec + 1)},
      {[] { return static_cast<int64_t>(time_stamp("01.01.1970 -1:00").seconds()); },
       timeOverflow("time_stamp::time_stamp(const char*)", -3600)},
      {[] { return static_cast<int64_t>(time_stamp("9999-12-31", "23:59:59").get_direct()); },
       valueText(static_cast<int64_t>(TIME_max_val))},
      {[] { return static_cast<int64_t>(time_stamp("9999-12-31", "24:00:00").seconds()); },
       timeOverflow("time_stamp::time_stamp(const char*, const char*)", TIME_max_sec + 1)},
      {[] { return static_cast<int64_t>(time_stamp("2014-11-05", "12:34:56").seconds()); },
       valueText(kStamp20141105 + 45296)},
  };
  for (size_t i = 0; i < sizeof checks / sizeof checks[0]; ++i) {
    // The closures have no text to show, so a failure is identified by the index of its row.
    SCOPED_TRACE(i);
    EXPECT_EQ(checks[i].expected, outcomeOf(checks[i].make));
  }
}

// a2long holds a long field at 999999999999999. Taken as hours that is about 3.6 * 10^18 seconds,
// which still fits into int64_t, so the constructors see a huge value and refuse it.
TEST(TimeText, HugeFieldsAreRefusedNotWrapped) {
  EXPECT_THROW(time_diff("99999999999999999999"), time_overflow_error);
  EXPECT_THROW(time_diff("99999999999999999999:99999999999999999999"), time_overflow_error);
  EXPECT_THROW(time_stamp("2014-11-05 99999999999999999999:99:99999999999999999999"),
               time_overflow_error);
  EXPECT_THROW(time_stamp("2014-11-05", "99999999999999999999"), time_overflow_error);
}

// WEUR is left out because its stamps begin with a day name, which the readers refuse. The stamp
// has no fraction, since text is read to whole seconds and a fraction would make the comparison
// fail.
TEST(TimeText, PrintedLayoutsReadBack) {
  const time_stamp t(time_date(2014, 11, 5), time_day(12, 34, 56));
  for (time_formats f : {ISO, USA, EUR, JIS, KUVO}) {
    SCOPED_TRACE(f);
    char buf[kTimeTextMax];
    EXPECT_EQ(t, time_stamp(t.c_str(buf, f)));
    EXPECT_EQ(time_date(t), time_date(time_date(t).c_str(buf, f)));
    EXPECT_EQ(time_day(t), time_day(time_day(t).c_str(buf, f)));
  }
}

}  // namespace
}  // namespace viz
