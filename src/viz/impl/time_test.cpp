/*
 * Compares the calendar, stamp, duration and packed decimal types with known values, from printed
 * layouts and stored bytes to the limits of each range. Many tests start from the one instant of
 * exampleStamp and print through the text helpers. Failures are checked either with errorOf, which
 * reduces a call to its error number, or with an explicit try block where the message arguments
 * matter too. Where single values would prove little, a loop sweeps a range: days of the month
 * table, dates around century rules, and the microseconds of a second.
 */
#include "viz/ext/time.hpp"

#include <cstring>

#include <gtest/gtest.h>

#include "viz/base/viz_error_codes.hpp"
#include "viz/base/viz_except.hpp"
#include "viz/impl/time_tables.hpp"

namespace viz {
namespace {

// 2014-11-05 12:34:56 with fraction 0x123456.
time_stamp exampleStamp() {
  // The fraction counts units of 2^-24 second: 0x123456 is 1193046, and 1193046 / 16777216 is
  // 0.071111 seconds, the digits seen in the printed layouts.
  time_stamp t(time_date(2014, 11, 5), time_day(12, 34, 56));
  t.set_fraction(0x123456);
  return t;
}

// The result is copied into a string before `buf` goes out of scope, so callers never hold a
// pointer into it.
std::string text(const time_stamp& t, time_formats f) {
  char buf[kTimeTextMax];
  return t.c_str(buf, f);
}
std::string text(const time_diff& t, time_formats f) {
  char buf[kTimeTextMax];
  return t.c_str(buf, f);
}

// Returns 0 when nothing is raised, so expecting 0 means that the call must succeed. E is named by
// the caller; an error of another class is not caught and ends the test.
template <class E, class F>
int errorOf(F f) {
  try {
    f();
  } catch (const E& e) {
    e.dump();
    return e.error_no();
  }
  return 0;
}

TEST(TimeTables, MonthIndexMatchesMonthStarts) {
  // Stops before day 367, because entry 12 of the month starts is 367 itself and the upper
  // comparison would fail there. The index holds that day at 11, which is checked on its own
  // below.
  for (uint16_t d = 0; d < 367; ++d) {
    const uint16_t m = impl::mtblIdx[d];
    EXPECT_LE(impl::mntTbl[m], d);
    EXPECT_LT(d, impl::mntTbl[m + 1]);
  }
  EXPECT_EQ(11, impl::mtblIdx[367]);
  // Packed decimal puts the tens digit into the high nibble: 45 becomes 4 << 4 | 5, which is 0x45.
  EXPECT_EQ(0x45, impl::glbData.byte_[45]);
  EXPECT_EQ(700000000u, impl::glbData.pow8_[7]);
}

// The value 9 is cast to a format to show that it prints in the same layout as EUR.
TEST(TimeStamp, SixLayoutsOfTheExampleInstant) {
  struct Case { time_formats fmt; const char* expected; };
  const Case cases[] = {
      {ISO, "2014-11-05 12:34:56.071111"},  {USA, "11/05/2014-12.34.56.071111"},
      {EUR, "05.11.2014-12.34.56.071111"},  {JIS, "2014-11-05-12.34.56.071111"},
      {WEUR, "Mi05.11.2014-12.34.56h.071111"}, {KUVO, "20141105-123456.071111"},
      {static_cast<time_formats>(9), "05.11.2014-12.34.56.071111"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fmt);
    EXPECT_EQ(c.expected, text(exampleStamp(), c.fmt));
  }
  // The longest of these layouts: 2 for the day name, 10 for the date, 1 for the dash, 8 for the
  // time, 1 for "h" and 7 for the fraction. A buffer needs one more for the terminator.
  EXPECT_EQ(29u, std::strlen("Mi05.11.2014-12.34.56h.071111"));
}

TEST(TimeStamp, FractionBelowOneMicrosecondPrintsNone) {
  time_stamp t = exampleStamp();
  t.set_fraction(16);  // about 0.95 us
  // With zero whole microseconds the decimal point is left out too, not printed as ".000000".
  EXPECT_EQ("2014-11-05 12:34:56", text(t, ISO));
  EXPECT_EQ("infinite-time", text(time_stamp::infinity(), ISO));
}

TEST(TimeStamp, SundayInWeurStartsWithSo) {
  time_stamp t(time_date(2014, 11, 9), time_day(0));
  EXPECT_EQ("So09.11.2014-00.00.00h", text(t, WEUR));
}

TEST(TimeDate, CalendarEdges) {
  EXPECT_EQ(4u, time_date(0u).week_day());  // Thursday
  EXPECT_EQ(0u, time_date(70, 1, 1).days());
  EXPECT_EQ(0u, time_date(1970, 1, 1).days());
  // The 30 years to 2000-01-01 have 10950 days plus 7 leap days, and 29 February comes 59 days
  // later: 11016.
  EXPECT_EQ(11016u, time_date(2000, 2, 29).days());
  EXPECT_EQ(time_date(2100, 2, 28).days() + 1, time_date(2100, 3, 1).days());
  EXPECT_EQ(2932896u, time_date(9999, 12, 31).days());
  EXPECT_EQ(year_2099_lastday, time_date(2099, 12, 31).days());
  EXPECT_EQ(7u, time_date(2014, 11, 9).week_day());
  // Weeks change on Monday. Day 0 is a Thursday, so day 4 is the first Monday and already counts
  // as week 1, where days / 7 would still give 0.
  EXPECT_EQ(1u, time_date(1970, 1, 5).week_since_epoch());
  EXPECT_EQ(366u, time_date(2000, 12, 31).day_of_year());
}

TEST(TimeDate, RoundTripsEveryDayAcrossBothPaths) {
  // Both sides of the 2099 switch and the 2100 and 2400 century rules.
  const uint32_t ranges[][2] = {{0, 2000}, {year_2099_lastday - 800, year_2099_lastday + 800},
                                {157000, 158000}, {2931000, 2932896}};
  for (const auto& r : ranges) {
    // Both ends are included, so the last range reaches 9999-12-31. The ASSERT stops at the first
    // wrong day instead of reporting each one after it.
    for (uint32_t d = r[0]; d <= r[1]; ++d) {
      uint16_t y, m, dd;
      time_date(d).year_month_day(y, m, dd);
      ASSERT_EQ(d, time_date(y, m, dd).days()) << y << "-" << m << "-" << dd;
    }
  }
}

TEST(TimeDate, RejectsDatesOutsideTheCalendar) {
  const int over = viz__ERR_VIZ_INT_OVERFLOW().error_no();
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(1969, 12, 31); }));
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(2014, 13, 1); }));
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(2014, 0, 1); }));
  // A day outside its month is an error, not a later date.
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(2014, 2, 30); }));
  // 29 February fails in 2014 and also in 2100, which is divisible by 4 but is a century year not
  // divisible by 400.
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(2014, 2, 29); }));
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(2014, 5, 0); }));
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(2100, 2, 29); }));
  EXPECT_EQ(over, errorOf<overflow_error>([] { time_date(10000, 1, 1); }));
}

TEST(TimeDate, UpperBoundAcceptsLastDayOnly) {
  const int tov = viz__ERR_VIZ_TIME_OVERFLOW().error_no();
  // The braces matter: with parentheses the statement would declare a variable called DATE_max and
  // check nothing.
  EXPECT_EQ(0, errorOf<time_overflow_error>([] { time_date{DATE_max - 1}; }));
  EXPECT_EQ(tov, errorOf<time_overflow_error>([] { time_date{DATE_max}; }));
  try {
    // An infinite stamp can be built, but its day number is too large for a date. The message
    // therefore names the time_date constructor, not the stamp's own method.
    time_stamp t(time_inf);
    (void)t.day();
    FAIL();
  } catch (const time_overflow_error& e) {
    EXPECT_STREQ("time_date::time_date(uint32_t scn)", e.get_msgarg_by_name("MSG"));
  }
}

TEST(TimeStamp, RangeChecks) {
  EXPECT_EQ(0, errorOf<time_overflow_error>([] { time_stamp{TIME_max_sec}; }));
  try {
    time_stamp(TIME_max_sec + 1);
    FAIL();
  } catch (const time_overflow_error& e) {
    EXPECT_STREQ("time_stamp::time_stamp(uint64_t)!", e.get_msgarg_by_name("MSG"));
    // One past the last valid second: 2932897 days * 86400 = 253402300800.
    EXPECT_STREQ("253402300800", e.get_msgarg_by_name("VAL"));
  }
  time_stamp top(time_max);
  // The lambda works on `top` by reference, so the next check sees the same object and proves that
  // a refused addition leaves the stamp as it was. The subtraction below is checked in the same
  // way.
  EXPECT_NE(0, errorOf<time_overflow_error>([&] { top.add_micros(1); }));
  EXPECT_EQ(TIME_max_val, top.get_direct());
  time_stamp zero;
  EXPECT_NE(0, errorOf<time_overflow_error>([&] { zero -= time_diff(int32_t{1}); }));
  EXPECT_EQ(0u, zero.get_direct());
  EXPECT_NE(0, errorOf<time_overflow_error>([] { time_diff(TIMEDIF_max_sec + 1); }));
  EXPECT_NE(0, errorOf<time_overflow_error>([] { time_diff(TIMEDIF_min_sec - 1); }));
}

TEST(TimeStamp, Micros) {
  time_stamp t(uint32_t{1000});
  t.add_micros(1000);
  // The exact value is 16777.216 units. Rounded down, 16777 units are only 999.99 microseconds,
  // less than what was added.
  EXPECT_EQ(16778u, t.fraction());  // ceil(1000 * 2^24 / 10^6)
  // Each microsecond of a second comes back as itself, through both types.
  uint32_t wrong = 0, first_wrong = 0;
  // Mismatches are counted and only the first is kept, so a fault does not give a million reports.
  // `d` is new in each round because add_micros adds, while set_micros on `t` replaces the
  // fraction.
  for (uint32_t us = 0; us < 1000000; ++us) {
    t.set_micros(us);
    time_diff d;
    d.add_micros(us);
    if ((t.micros() != us || t.seconds() != 1000u || d.micros() != us || d.seconds() != 0) &&
        wrong++ == 0)
      first_wrong = us;
  }
  EXPECT_EQ(0u, wrong) << "first at " << first_wrong;
  // The difference of two stamps keeps the microseconds too.
  time_stamp a(uint32_t{1000}), b(uint32_t{1000});
  // A case with no slack: the two values round up to 262128 and 16777200 units, and their
  // difference, 16515072, is exactly 984375 microseconds. One unit less would fall below it.
  a.set_micros(15624);
  b.set_micros(999999);
  EXPECT_EQ(984375u, (b - a).micros());
}

TEST(TimeDiff, DifferencesAndText) {
  const time_stamp a = exampleStamp();
  time_stamp b = a;
  b += time_diff(int32_t{3600});
  EXPECT_EQ(3600, (b - a).seconds());
  EXPECT_EQ(-3600, (a - b).seconds());
  EXPECT_EQ(a, b - time_diff(int32_t{3600}));
  EXPECT_TRUE((a - a).is_zero());

  const time_diff d(int64_t{-45296});
  EXPECT_EQ("-12:34:56", text(d, ISO));
  EXPECT_EQ("-12.34.56h", text(d, WEUR));
  EXPECT_EQ("+00.00.00h", text(time_diff(), WEUR));
  EXPECT_EQ("00:00:00", text(time_diff(), ISO));
  EXPECT_EQ("duration_min", text(time_diff(duration_min), ISO));
  // Hours are not reduced by days: 360000 / 3600 prints as 100.
  EXPECT_EQ("100:00:00", text(time_diff(int32_t{360000}), ISO));
  // The fields of a negative duration are magnitudes; the sign shows only in seconds() and in the
  // text.
  EXPECT_EQ(12u, d.hour());
  EXPECT_EQ(34u, d.minute());
  EXPECT_EQ(56u, d.second());
  EXPECT_NE(0, errorOf<time_overflow_error>([] { -time_diff(duration_min); }));
  EXPECT_NE(0, errorOf<time_overflow_error>([] { time_diff(duration_max) + time_diff(int32_t{1}); }));
}

// Read by nibbles, the first row is 0, 2014, 11, 05, 12, 34, 56 and a closing C. Infinity has
// zeros in place of the digits but keeps the C, and that is what is_undefined recognises.
TEST(BCDTimeStamp, BytesOfKnownInstants) {
  struct Case { time_stamp t; unsigned char bytes[8]; };
  const Case cases[] = {
      {exampleStamp(), {0x02, 0x01, 0x41, 0x10, 0x51, 0x23, 0x45, 0x6C}},
      {time_stamp(), {0x01, 0x97, 0x00, 0x10, 0x10, 0x00, 0x00, 0x0C}},
      {time_stamp(time_max), {0x09, 0x99, 0x91, 0x23, 0x12, 0x35, 0x95, 0x9C}},
      {time_stamp::infinity(), {0, 0, 0, 0, 0, 0, 0, 0x0C}},
  };
  for (const Case& c : cases) {
    const BCDTimeStamp bcd = c.t;
    EXPECT_EQ(0, std::memcmp(c.bytes, bcd.data_, 8)) << text(c.t, ISO);
  }
  EXPECT_TRUE(BCDTimeStamp(time_stamp::infinity()).is_undefined());
  EXPECT_FALSE(BCDTimeStamp(time_stamp()).is_undefined());
}

TEST(BCDTimeStamp, RoundTripDropsFraction) {
  const time_stamp t = exampleStamp();
  const time_stamp back{BCDTimeStamp(t)};
  EXPECT_EQ(t.seconds(), back.seconds());
  EXPECT_EQ(0u, back.fraction());
}

// Writes raw bytes past the conversion from time_stamp, so that contents no stamp would produce
// can be tested. std::copy checks no bounds: the list must not be longer than data_.
BCDTimeStamp bcdOf(std::initializer_list<unsigned char> b) {
  BCDTimeStamp bcd;
  std::copy(b.begin(), b.end(), bcd.data_);
  return bcd;
}

TEST(BCDTimeStamp, ReadingChecksFieldsAndDigits) {
  // 1969-12-31 23:59:59 reads as the first instant, without an error.
  EXPECT_EQ(0u, time_stamp(bcdOf({0x01, 0x96, 0x91, 0x23, 0x12, 0x35, 0x95, 0x9C})).get_direct());
  const int conv = viz__ERR_VIZ_TIME_CONVERSION().error_no();
  try {
    time_stamp(bcdOf({0x02, 0x01, 0x41, 0x10, 0x51, 0x26, 0x05, 0x6C}));  // minute 60
    FAIL();
  } catch (const time_conversion_error& e) {
    EXPECT_EQ(conv, e.error_no());
    EXPECT_STREQ("60", e.get_msgarg_by_name("MIN"));
    EXPECT_STREQ("2014", e.get_msgarg_by_name("YRS"));
  }
  // Each row alters one field of the example instant and leaves the rest valid, so an error can
  // only come from that field.
  const std::initializer_list<unsigned char> bad[] = {
      {0x02, 0x01, 0x41, 0x30, 0x11, 0x23, 0x45, 0x6C},  // 31 November
      {0x02, 0x01, 0x41, 0x10, 0x52, 0x43, 0x45, 0x6C},  // hour 24
      {0x02, 0x01, 0x41, 0x10, 0x51, 0x23, 0x46, 0x0C},  // second 60
      {0x02, 0x01, 0x4A, 0x10, 0x51, 0x23, 0x45, 0x6C},  // month nibble 0xA
      {0x02, 0x0F, 0x41, 0x10, 0x51, 0x23, 0x45, 0x6C},  // year nibble 0xF
      {0x02, 0x01, 0x41, 0x10, 0x51, 0x23, 0x45, 0xFC},  // second nibble 0xF
  };
  for (const auto& b : bad) {
    EXPECT_EQ(conv, errorOf<time_conversion_error>([&] { time_stamp{bcdOf(b)}; }));
  }
}

}  // namespace
}  // namespace viz
