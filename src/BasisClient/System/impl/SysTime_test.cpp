#include "BasisClient/System/SysTime.hpp"

#include <time.h>

#include <gtest/gtest.h>

#include "testsupport/BasisTestSupport.hpp"
#include "viz/ext/buffer_stream.hpp"

namespace System {
namespace {

using BasisTest::ZoneGuard;

struct tm brokenDown(int wday, int hour, int min) {
  struct tm t = {};
  t.tm_wday = wday;
  t.tm_hour = hour;
  t.tm_min = min;
  return t;
}

TEST(TimeZoneDelta, FromTwoBreakDowns) {
  struct Case { struct tm local, utc; int32_t expected; };
  const Case cases[] = {
      {brokenDown(0, 0, 30), brokenDown(6, 23, 30), 3600000},     // Sunday vs Saturday
      {brokenDown(3, 13, 30), brokenDown(3, 12, 30), 3600000},
      {brokenDown(3, 18, 0), brokenDown(3, 12, 30), 19800000},    // 5:30 east
      {brokenDown(5, 19, 0), brokenDown(6, 0, 0), -18000000},     // 5 west, Friday vs Saturday
      {brokenDown(6, 19, 0), brokenDown(0, 0, 0), -18000000},     // Saturday vs Sunday
      {brokenDown(1, 12, 0), brokenDown(3, 12, 0), 0},            // impossible pair
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, impl::zoneDeltaOf(c.local, c.utc));
}

TEST(TimeZoneDelta, FollowsTheProcessZone) {
  {
    ZoneGuard zone("XXX-1");
    EXPECT_EQ(3600000, timeZoneDelta());
  }
  {
    ZoneGuard zone("XXX-5:30");
    EXPECT_EQ(19800000, timeZoneDelta());
  }
  {
    ZoneGuard zone("XXX+5");
    EXPECT_EQ(-18000000, timeZoneDelta());
    // The local time counts the whole seconds of time(): read between two
    // readings of that clock, it lies between them once the zone is taken off.
    const int64_t before = static_cast<int64_t>(::time(nullptr)) * 1000;
    const int64_t local = static_cast<int64_t>(getSystemMilliTimeLocal());
    const int64_t after = static_cast<int64_t>(::time(nullptr)) * 1000;
    EXPECT_EQ(0, local % 1000);
    const int64_t asUtc = local + 18000000;
    EXPECT_LE(before, asUtc);
    EXPECT_LE(asUtc, after);
  }
}

TEST(SystemTime, MillisToTimeStamp) {
  const viz::time_stamp t = impl::millisToTimeStamp(1000001);
  EXPECT_EQ(1000u, t.seconds());
  EXPECT_EQ(16778u, t.fraction());  // ceil(1000 * 2^24 / 10^6): micros() gives 1000 back
  EXPECT_EQ(1000u, t.micros());
  EXPECT_THROW(impl::millisToTimeStamp((viz::TIME_max_sec + 1) * 1000), viz::time_overflow_error);
  const std::uint64_t before = getSystemMilliTimeUTC() / 1000;
  const viz::time_stamp now = getSystemTimeUTC();
  const std::uint64_t after = getSystemMilliTimeUTC() / 1000;
  EXPECT_LE(before, now.seconds());
  EXPECT_LE(now.seconds(), after);
}

TEST(DateTime, Text) {
  viz::buffer_stream<64> out(viz::ios_base::goodbit);
  viz::ostream& os = out.getStream();
  os.fill('*');
  DateTime dt = {2016, 1, 2, 5, 9, 3, 7, 42};
  os << dt;
  EXPECT_STREQ("05.01.2016 09:03:07 042 Tue", out.c_str());
  EXPECT_EQ('*', os.fill());
  EXPECT_EQ(0, os.width());
  out.clear();
  dt.DayOfWeek = 7;
  os << dt;
  EXPECT_STREQ("05.01.2016 09:03:07 042 Sun", out.c_str());
}

TEST(DateTime, LocalDateTimeMatchesTheClock) {
  ZoneGuard zone("UTC0");
  DateTime dt;
  DateTime::getLocalDateTime(dt);
  const uint64_t days = getSystemMilliTimeUTC() / 86400000;
  const viz::time_date today(static_cast<uint32_t>(days));
  // Midnight may pass between the two readings, so the day read first may
  // be the one before.
  EXPECT_LE(days - static_cast<uint32_t>(viz::time_date(dt.Year, dt.Month, dt.Day).days()), 1u);
  EXPECT_EQ(0, dt.Milliseconds);
  (void)today;
}

}  // namespace
}  // namespace System
