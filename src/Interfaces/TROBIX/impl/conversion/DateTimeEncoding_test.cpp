/*
 * Checks the conversion between calendar dates, times and the integers that store them. Day
 * numbers start at 0 for 0001-01-01 and run through the change from the Julian to the Gregorian
 * calendar, and the four stored kinds add 1 to a count of ticks, seconds or days so that 0 is left
 * for null. The tests first fix the day numbers, then the encodings built on them, then the
 * decodings and the null limits. Expected values are written out as literals or stepped by a
 * separate calendar loop, so an error shared by encoder and decoder still shows.
 */
#include "Interfaces/TROBIX/impl/conversion/DateTimeEncoding.hpp"

#include <gtest/gtest.h>

namespace TROBIX {
namespace Conversion {
namespace DateTime {
namespace {

// 1582-10-04 and 1582-10-15 are neighbours, 577736 and 577737. The skipped 1582-10-10 still gets a
// number, counted on as Julian: 577736 + 6 = 577742.
TEST(DateTimeEncoding, DayNumbersOfLandmarks) {
  struct Case {
    int year, month, day;
    std::int32_t n;
  };
  const Case cases[] = {
      {1, 1, 1, 0},           {1582, 10, 4, 577736}, {1582, 10, 15, 577737}, {1970, 1, 1, 719164},
      {9999, 12, 31, 3652060}, {10000, 1, 1, 3652061}, {1582, 10, 10, 577742},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.n, dayNumber(c.year, c.month, c.day)) << c.year << "-" << c.month << "-" << c.day;
  }
}

// The upper bound 3652061 is 10000-01-01, one day past the last date, because the upper null
// values are built from it.
TEST(DateTimeEncoding, DayNumbersRoundTripOverTheWholeRange) {
  for (std::int32_t n = 0; n <= 3652061; ++n) {
    int y = 0, m = 0, d = 0;
    dateOfDayNumber(n, y, m, d);
    // ASSERT ends the test at the first mismatch; EXPECT could print millions of lines here.
    ASSERT_EQ(n, dayNumber(y, m, d)) << y << "-" << m << "-" << d;
  }
}

// Every day number decodes to the day after the one before it: Julian
// leap years up to 1582-10-04, then 1582-10-15 and Gregorian leap years.
TEST(DateTimeEncoding, DayNumbersDecodeToSuccessiveCalendarDays) {
  // The expected date, stepped by the loop itself without help from the code under test.
  int y = 1, m = 1, d = 1;
  for (std::int32_t n = 0; n <= 3652061; ++n) {
    int dy = 0, dm = 0, dd = 0;
    dateOfDayNumber(n, dy, dm, dd);
    ASSERT_EQ(y * 10000 + m * 100 + d, dy * 10000 + dm * 100 + dd) << "day number " << n;
    // The step over the ten missing days. It cannot cross a month end, so the carry below is
    // skipped.
    if (y == 1582 && m == 10 && d == 4) {
      d = 15;
      continue;
    }
    const bool leap = y <= 1582 ? y % 4 == 0 : (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    const int days = m == 2 ? (leap ? 29 : 28) : (m == 4 || m == 6 || m == 9 || m == 11) ? 30 : 31;
    if (++d > days) {
      d = 1;
      if (++m > 12) {
        m = 1;
        ++y;
      }
    }
  }
  // The last pass compares 10000-01-01 and then steps once more, to 10000-01-02, so the year stays
  // at 10000.
  EXPECT_EQ(10000, y);
}

TEST(DateTimeEncoding, JulianDatesDecodeAsJulian) {
  int y = 0, m = 0, d = 0;
  // 1500-02-29 exists only in the Julian calendar; a Gregorian decoder would give March 1.
  dateOfDayNumber(dayNumber(1500, 2, 28) + 1, y, m, d);
  EXPECT_EQ(1500, y);
  EXPECT_EQ(2, m);
  EXPECT_EQ(29, d);
  // The number lies 5 days after 577737, which is 1582-10-15, so it comes back as 1582-10-20 and
  // this date does not round-trip.
  dateOfDayNumber(577742, y, m, d);  // 1582-10-10 taken as Julian
  EXPECT_EQ(10, m);
  EXPECT_EQ(20, d);
}

// The arguments run day, month, year. 1500-02-29 is refused here although the decoder yields it
// for its day number.
TEST(DateTimeEncoding, ValidDaysFollowTheGregorianRuleForEveryYear) {
  EXPECT_FALSE(is_valid_day(29, 2, 1500));
  EXPECT_TRUE(is_valid_day(29, 2, 2000));
  EXPECT_FALSE(is_valid_day(29, 2, 1900));
  EXPECT_TRUE(is_valid_day(29, 2, 2024));
  EXPECT_FALSE(is_valid_day(29, 2, 2023));
  EXPECT_FALSE(is_valid_day(31, 4, 2023));
  EXPECT_TRUE(is_valid_day(31, 12, 2023));
}

// Builds a timestamp from plain ints so that the calls below need no casts; the fraction is in
// nanoseconds.
SQL_TIMESTAMP_STRUCT ts(int y, int mo, int d, int h, int mi, int s, std::uint32_t f) {
  SQL_TIMESTAMP_STRUCT t{};
  t.year = static_cast<std::int16_t>(y);
  t.month = static_cast<std::uint16_t>(mo);
  t.day = static_cast<std::uint16_t>(d);
  t.hour = static_cast<std::uint16_t>(h);
  t.minute = static_cast<std::uint16_t>(mi);
  t.second = static_cast<std::uint16_t>(s);
  t.fraction = f;
  return t;
}

TEST(DateTimeEncoding, EncodingsOfLandmarks) {
  EXPECT_EQ(1, encodeLongdate(ts(1, 1, 1, 0, 0, 0, 0)));
  EXPECT_EQ(1, encodeSecondDate(ts(1, 1, 1, 0, 0, 0, 0)));
  // 719164 days of 864000000000 ticks of 100 ns each, plus 1.
  EXPECT_EQ(621357696000000001LL, encodeLongdate(ts(1970, 1, 1, 0, 0, 0, 0)));
  EXPECT_EQ(62135769601LL, encodeSecondDate(ts(1970, 1, 1, 0, 0, 0, 0)));
  EXPECT_EQ(719165, encodeDayDate(SQL_DATE_STRUCT{1970, 1, 1}));
  // The fraction is cut to 9999999 ticks, not rounded. Rounding up would carry into 10000-01-01,
  // whose encoding is the upper null value.
  EXPECT_EQ(3155380704000000000LL, encodeLongdate(ts(9999, 12, 31, 23, 59, 59, 999999999)));
  EXPECT_EQ(kLongdateNullUpper, encodeLongdate(ts(10000, 1, 1, 0, 0, 0, 0)));
  EXPECT_EQ(kSecondDateNullUpper, encodeSecondDate(ts(10000, 1, 1, 0, 0, 0, 0)));
  EXPECT_EQ(kDayDateNullUpper, dayNumber(10000, 1, 1) + 1);
  // The end of the day has its own value, 86400 + 1, apart from midnight at 1.
  EXPECT_EQ(86401, encodeSecondTime(SQL_TIME_STRUCT{24, 0, 0}));
}

TEST(DateTimeEncoding, DecodingsOfLandmarks) {
  const SQL_TIMESTAMP_STRUCT last = decodeLongdate(3155380704000000000LL);
  EXPECT_EQ(9999, last.year);
  EXPECT_EQ(12, last.month);
  EXPECT_EQ(31, last.day);
  EXPECT_EQ(23, last.hour);
  EXPECT_EQ(59, last.minute);
  EXPECT_EQ(59, last.second);
  // Only whole 100 ns ticks are stored, so the last two digits of the nanoseconds come back as 0.
  EXPECT_EQ(999999900u, last.fraction);
  const SQL_TIMESTAMP_STRUCT first = decodeLongdate(1);
  EXPECT_EQ(1, first.year);
  EXPECT_EQ(1, first.month);
  EXPECT_EQ(1, first.day);
  EXPECT_EQ(0, first.hour);
  EXPECT_EQ(0u, first.fraction);
  const SQL_TIMESTAMP_STRUCT epoch = decodeSecondDate(62135769601LL);
  EXPECT_EQ(1970, epoch.year);
  // 86401 must stay 24:00:00 and not wrap to 00:00:00.
  const SQL_TIME_STRUCT midnight = decodeSecondTime(86401);
  EXPECT_EQ(24, midnight.hour);
  EXPECT_EQ(0, midnight.minute);
  const SQL_DATE_STRUCT d = decodeDayDate(719165);
  EXPECT_EQ(1970, d.year);
  EXPECT_EQ(1, d.day);
}

TEST(DateTimeEncoding, TimesOfDayDecode) {
  struct Case {
    std::int64_t ticks;  // into day 719164, 1970-01-01
    int hour, minute, second;
    std::uint32_t fraction;
  };
  // Pairs on both sides of a minute and an hour limit, and the last tick of the day. 495301234567
  // is 49530 seconds, or 13:45:30, and 1234567 ticks, or 123456700 ns.
  const Case cases[] = {
      {0, 0, 0, 0, 0},
      {1, 0, 0, 0, 100},
      {599999999, 0, 0, 59, 999999900},
      {600000000, 0, 1, 0, 0},
      {35999999999LL, 0, 59, 59, 999999900},
      {36000000000LL, 1, 0, 0, 0},
      {495301234567LL, 13, 45, 30, 123456700},
      {863999999999LL, 23, 59, 59, 999999900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticks);
    // The final 1 is the offset of the stored form; without it each case would decode one tick
    // early.
    const SQL_TIMESTAMP_STRUCT t = decodeLongdate(719164 * kLongdateTicksPerDay + c.ticks + 1);
    EXPECT_EQ(1970, t.year);
    EXPECT_EQ(1, t.month);
    EXPECT_EQ(1, t.day);
    EXPECT_EQ(c.hour, t.hour);
    EXPECT_EQ(c.minute, t.minute);
    EXPECT_EQ(c.second, t.second);
    EXPECT_EQ(c.fraction, t.fraction);
  }
}

// Null is 0 or the value just past the largest real one, so the neighbours 1 and 86401 must not
// count as null.
TEST(DateTimeEncoding, NullValues) {
  EXPECT_TRUE(isLongdateNull(0));
  EXPECT_TRUE(isLongdateNull(3155380704000000001LL));
  EXPECT_FALSE(isLongdateNull(1));
  EXPECT_TRUE(isSecondDateNull(315538070401LL));
  EXPECT_TRUE(isDayDateNull(3652062));
  EXPECT_TRUE(isSecondTimeNull(86402));
  EXPECT_FALSE(isSecondTimeNull(86401));
}

// Only the return matters, not the result. Taking the offset of 1 from INT64_MIN or INT32_MIN in
// signed arithmetic of the same width would overflow, which is undefined.
TEST(DateTimeEncoding, ExtremeStoredValuesDecodeWithoutOverflow) {
  (void)decodeLongdate(INT64_MIN);
  (void)decodeLongdate(INT64_MAX);
  (void)decodeSecondTime(INT32_MIN);
}

}  // namespace
}  // namespace DateTime
}  // namespace Conversion
}  // namespace TROBIX
