#include "kardo/src/flat/contloct.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Sets TZ for one test and restores the previous value.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = getenv("TZ");
    m_had = old != nullptr;
    if (m_had) m_old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (m_had)
      setenv("TZ", m_old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool m_had = false;
  std::string m_old;
};

// The first second of standard time after the daylight-saving end that
// follows `from`, found with the C library alone.
time_t findDstEnd(time_t from) {
  struct tm tmv;
  time_t t = from;
  for (; t < from + 400 * 86400; t += 3600) {
    localtime_r(&t, &tmv);
    if (tmv.tm_isdst != 0) break;
  }
  for (; t < from + 400 * 86400; t += 60) {
    localtime_r(&t, &tmv);
    if (tmv.tm_isdst == 0) break;
  }
  for (t -= 60;; ++t) {
    localtime_r(&t, &tmv);
    if (tmv.tm_isdst == 0) return t;
  }
}

long secondsOfDay(const struct tm& tmv) { return tmv.tm_hour * 3600L + tmv.tm_min * 60L + tmv.tm_sec; }

// Runs over every second from two shifts before to two shifts after the
// switch and checks the three promises of continuous local time.
void checkContinuousAround(time_t sw, time_t offset) {
  ContLoct_Init(nullptr);
  time_t start = 0, end = 0;
  ASSERT_EQ(1, IsDoubleInterval_GetInterval(sw, &start, &end));
  EXPECT_EQ(sw - offset, start);
  EXPECT_EQ(sw + offset, end);
  // Inside, the time shown is that of the period before the switch.
  struct tm last_ahead;
  const time_t before_switch = sw - 1;
  ASSERT_NE(nullptr, localtime_r(&before_switch, &last_ahead));
  long previous = -1;
  for (time_t t = sw - 2 * offset; t < sw + 2 * offset; ++t) {
    struct tm* shown = localtime_cont(&t);
    ASSERT_NE(nullptr, shown);
    const struct tm got = *shown;
    const long now = secondsOfDay(got);
    if (previous >= 0) {
      ASSERT_GE(now, previous) << "ran back at " << t;  // never back, not even by a second
    }
    previous = now;
    struct tm expected;
    if (t >= start && t < end) {
      const time_t virt = start + (t - start) / 2;  // half speed
      localtime_r(&virt, &expected);
      ASSERT_EQ(last_ahead.tm_isdst, got.tm_isdst);
    } else {
      localtime_r(&t, &expected);
    }
    ASSERT_EQ(secondsOfDay(expected), now) << t;
    struct tm in = got;
    const time_t back = mktime_cont(&in);
    struct tm again = *localtime_cont(&back);
    ASSERT_EQ(now, secondsOfDay(again)) << "mktime_cont of the time shown at " << t;
  }
}

TEST(ContinuousLocalTime, BerlinDaylightSavingEnd) {
  ZoneScope zone("Europe/Berlin");
  const time_t sw = findDstEnd(1672531200);  // from 2023-01-01
  EXPECT_EQ(1698541200, sw);                 // 2023-10-29 01:00 UTC
  checkContinuousAround(sw, 3600);

  // The switch itself shows 02:30 of daylight-saving time, and 02:30 maps back
  // to it.
  ContLoct_Init(nullptr);
  const struct tm at = *localtime_cont(&sw);
  EXPECT_EQ(2, at.tm_hour);
  EXPECT_EQ(30, at.tm_min);
  struct tm half = at;
  EXPECT_EQ(sw, mktime_cont(&half));
  const time_t late = sw + 3600;
  const struct tm after = *localtime_cont(&late);
  EXPECT_EQ(3, after.tm_hour);
  EXPECT_EQ(0, after.tm_isdst);
}

TEST(ContinuousLocalTime, LordHoweHalfHourShift) {
  ZoneScope zone("Australia/Lord_Howe");
  const time_t sw = findDstEnd(1672531200 + 60 * 86400);  // the end in April 2023
  checkContinuousAround(sw, 1800);
}

// Irish time flags its winter as daylight-saving time with a negative
// shift: the clock goes back in October as the flag goes on, and forward in
// March as it goes off. Local time must not run back in October, and March
// converts as the C library does.
TEST(ContinuousLocalTime, NegativeShiftOfDublin) {
  ZoneScope zone("Europe/Dublin");
  const struct {
    time_t sw;  // the first second after the clock went back
  } ends[] = {{1729990800},   // 2024-10-27 01:00 UTC
              {1698541200}};  // 2023-10-29 01:00 UTC
  for (const auto& e : ends) {
    SCOPED_TRACE(e.sw);
    struct tm before, after;
    const time_t last = e.sw - 1;
    ASSERT_NE(nullptr, localtime_r(&last, &before));
    ASSERT_NE(nullptr, localtime_r(&e.sw, &after));
    // Time-zone data built with negative shifts flags Dublin's winter (0 then 1
    // here), other builds its summer (1 then 0): local time runs on with both.
    ASSERT_NE(before.tm_isdst, after.tm_isdst);
    checkContinuousAround(e.sw, 3600);
  }
  ContLoct_Init(nullptr);
  const time_t spring = 1711846800;  // 2024-03-31 01:00 UTC, the clock goes forward
  for (time_t t = spring - 3 * 3600; t < spring + 3 * 3600; t += 7) {
    ASSERT_EQ(0, IsDoubleInterval(t)) << t;
    struct tm a, b;
    localtime_r(&t, &a);
    localtime_cont_r(&t, &b);
    ASSERT_EQ(secondsOfDay(a), secondsOfDay(b)) << t;
  }
}

TEST(ContinuousLocalTime, StartOfDaylightSavingAndEarlyTimesAreUnchanged) {
  ZoneScope zone("Europe/Berlin");
  ContLoct_Init(nullptr);
  const time_t spring = 1679792400;  // 2023-03-26 01:00 UTC, the start
  for (time_t t = spring - 3 * 3600; t < spring + 3 * 3600; t += 7) {
    EXPECT_EQ(0, IsDoubleInterval(t));
    struct tm a, b;
    localtime_r(&t, &a);
    localtime_cont_r(&t, &b);
    ASSERT_EQ(secondsOfDay(a), secondsOfDay(b));
  }
  EXPECT_EQ(0, IsDoubleInterval(7200));
  EXPECT_EQ(0, IsDoubleInterval(0));
}

const ZEM_UC* readerOff(const ZEM_UC*) { return "off"; }
const ZEM_UC* readerOther(const ZEM_UC*) { return "OFF"; }

TEST(ContinuousLocalTime, ModeFromParameter) {
  ZoneScope zone("Europe/Berlin");
  const time_t inside = 1698541200 + 600;
  struct tm plain;
  localtime_r(&inside, &plain);

  ContLoct_Init(readerOff);
  EXPECT_EQ(secondsOfDay(plain), secondsOfDay(*localtime_cont(&inside)));
  char buf[32];
  ASSERT_NE(nullptr, ctime_cont_r(&inside, buf));
  EXPECT_NE(nullptr, strstr(buf, "02:10:00"));

  ContLoct_Init(readerOther);  // only "off" turns it off
  EXPECT_NE(secondsOfDay(plain), secondsOfDay(*localtime_cont(&inside)));
  ASSERT_NE(nullptr, ctime_cont(&inside));
  EXPECT_NE(nullptr, strstr(ctime_cont(&inside), "02:35:00"));

  EXPECT_EQ(1, abSet_contloctime("x", "ON"));
  EXPECT_EQ(0, abSet_contloctime("x", "off"));
  // Inside a doubled interval the mode latched outside one still holds.
  EXPECT_NE(secondsOfDay(plain), secondsOfDay(*localtime_cont(&inside)));
  const time_t outside = inside - 86400;
  localtime_cont(&outside);
  EXPECT_EQ(secondsOfDay(plain), secondsOfDay(*localtime_cont(&inside)));
  EXPECT_EQ(0, abSet_contloctime("x", nullptr));
  localtime_cont(&outside);
  EXPECT_NE(secondsOfDay(plain), secondsOfDay(*localtime_cont(&inside)));
  EXPECT_EQ(0, abTest_contloctime("x", "anything"));
  ContLoct_Init(nullptr);
}

}  // namespace
