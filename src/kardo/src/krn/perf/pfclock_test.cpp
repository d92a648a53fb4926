#include "kardo/src/krn/perf/pfclock.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "kardo/src/krn/perf/pfclocki.h"

namespace {

// Supplies the calibration values that the microsecond clocks normally give,
// so no test but the calibration test busy-waits.
void useCalibratedValues() {
  ZEM_UINT per_mu10 = 0, null10 = 0;
  pfget6_adjust10(&per_mu10, &null10);
  pfset_adjust(per_mu10, null10);
}

TEST(PfClock, StatisticClockBeforeAnyChoiceIsGettimeofday) {
  EXPECT_EQ(PF_GETTIMEOFDAY, PfGetStatisticClock());
  PfSetStatisticClock(PF_ZEM_CLOCK);
  EXPECT_EQ(PF_ZEM_CLOCK, PfGetStatisticClock());
  PfSetStatisticClock(static_cast<PF_CLOCK_TYPE>(7));  // ignored
  EXPECT_EQ(PF_ZEM_CLOCK, PfGetStatisticClock());
  PfSetStatisticClock(PF_GETTIMEOFDAY);  // as found, for a repeated run
}

TEST(PfClock, ClockChoiceFromTheEnvironment) {
  const char* var = "KARDO_TEST_PFCLOCK";
  unsetenv(var);
  EXPECT_EQ(pfclock1, PfGetDefClockOrEnv(var, PF_NORMAL_USAGE));
  setenv(var, "gettimeofday", 1);
  EXPECT_EQ(pfclock2, PfGetDefClockOrEnv(var, PF_NORMAL_USAGE));
  setenv(var, "zem_clock", 1);
  EXPECT_EQ(pfclock1, PfGetDefClockOrEnv(var, PF_NORMAL_USAGE));
  setenv(var, "GETTIMEOFDAY", 1);  // the values are case-sensitive
  testing::internal::CaptureStderr();
  EXPECT_EQ(pfclock1, PfGetDefClockOrEnv(var, PF_STATISTIC_USAGE));
  EXPECT_EQ("*** ERROR => bad KARDO_TEST_PFCLOCK variable >GETTIMEOFDAY<\n",
            testing::internal::GetCapturedStderr());
  unsetenv(var);
}

TEST(PfClock, PosixSourceChoice) {
  // The CPU-time clock only on request, and the request ignores case.
  EXPECT_EQ(CLOCK_MONOTONIC, PfIChoosePosixClock(nullptr));
  EXPECT_EQ(CLOCK_MONOTONIC, PfIChoosePosixClock("gettimeofday"));
  testing::internal::CaptureStderr();
  EXPECT_EQ(CLOCK_PROCESS_CPUTIME_ID, PfIChoosePosixClock("ZEM_CLOCK"));
  EXPECT_EQ(
      "POSIX_CLOCK: I will try to use the fast internal CPU clock (2) due to environment variable "
      "PFCLOCK=zem_clock\n",
      testing::internal::GetCapturedStderr());
}

TEST(PfClock, ReadingsFollowTheirClocks) {
  useCalibratedValues();
  (void)pfclock1();  // the first reading chooses the POSIX source
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const ZEM_ULLONG before = (ZEM_ULLONG)ts.tv_sec * 1000000000ull + (ZEM_ULLONG)ts.tv_nsec;
  const ZEM_ULLONG nano = pfnanoclock();
  const ZEM_UINT micro = pfclock1();
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const ZEM_ULLONG after = (ZEM_ULLONG)ts.tv_sec * 1000000000ull + (ZEM_ULLONG)ts.tv_nsec;
  if (getenv("PFCLOCK") == nullptr) {
    EXPECT_LE(before, nano);
    EXPECT_LE(nano, after);
    EXPECT_LE(pfclock_diff(static_cast<ZEM_UINT>(before / 1000), micro), (after - before) / 1000 + 1);
  }
  struct timeval tv;
  ASSERT_EQ(0, gettimeofday(&tv, nullptr));
  const ZEM_UINT expected = static_cast<ZEM_UINT>(tv.tv_sec) * 1000000u + static_cast<ZEM_UINT>(tv.tv_usec);
  const ZEM_UINT wall = pfclock2();
  ASSERT_EQ(0, gettimeofday(&tv, nullptr));
  const ZEM_UINT latest = static_cast<ZEM_UINT>(tv.tv_sec) * 1000000u + static_cast<ZEM_UINT>(tv.tv_usec);
  // Between the two readings around it, also where the 32 bits wrap.
  EXPECT_LE(wall - expected, latest - expected);
  EXPECT_GT(PfNanoClockResolution(), 0u);
  EXPECT_EQ(18446744073ull, PfNanoClockInterval());
}

TEST(PfClock, WrapAwareDifference) {
  const ZEM_UINT saved = max_pfclock_val;
  max_pfclock_val = 0xFFFFFFFFu;
  EXPECT_EQ(0u, pfclock_diff(10, 5));  // slightly earlier: no time
  EXPECT_EQ(32u, pfclock_diff(0xFFFFFFF0u, 0x10));
  EXPECT_EQ(5u, pfclock_diff(5, 10));
  EXPECT_EQ(4293967295u, pfclock_diff(0, 4293967295u));
  EXPECT_EQ(0u, pfclock_diff(0, 4293967296u));
  max_pfclock_val = saved;

  struct timeval a = {10, 900000}, b = {12, 100000};
  EXPECT_EQ(1200000u, timeval_diff(&a, &b));
}

TEST(PfClock, TimeDistances) {
  useCalibratedValues();
  ZEM_UINT counter = 0, distance = 99;
  EXPECT_EQ(0, PfTime2(PF_GETTIMEOFDAY, &counter, &distance));
  EXPECT_EQ(0u, distance);  // first use
  EXPECT_NE(0u, counter);
  EXPECT_EQ(0, PfTime2(PF_GETTIMEOFDAY, &counter, &distance));
  EXPECT_LT(distance, 1000000u);
  // The process-wide stamp: set by the first call (a distance of 0 only on
  // its first use in the process), measured from by the second.
  EXPECT_EQ(0, PfTime(PF_ZEM_CLOCK, &distance));
  distance = 99;
  EXPECT_EQ(0, PfTime(PF_ZEM_CLOCK, &distance));
  EXPECT_LT(distance, 1000000u);
  EXPECT_EQ(0u, PfRuntimeClock(static_cast<PF_CLOCK_TYPE>(3)));
}

TEST(PfClock, IntervalSizes) {
  useCalibratedValues();
  EXPECT_EQ(4294u, PfIntervalSize(PF_GETTIMEOFDAY));
  EXPECT_EQ(4294u, PfIntervalSize(PF_ZEM_CLOCK));
  EXPECT_EQ(0u, PfIntervalSize(PF_DEFAULT_CLOCK));
  EXPECT_EQ(4294u, PfClock1Interval());
  EXPECT_EQ(4294u, PfClock2Interval());
}

TEST(PfClock, SuppliedCalibrationValues) {
  ZEM_UINT per_mu10 = 0, null10 = 0;
  pfget6_adjust10(&per_mu10, &null10);
  pfset_adjust(24, 14);
  EXPECT_EQ(2u, pfget1_clks_per_mu());
  EXPECT_EQ(24u, pfget2_clks_per_mu10());
  EXPECT_EQ(1u, pfget3_clk_null_time());
  EXPECT_EQ(14u, pfget4_clk_null_time10());
  ZEM_UINT a = 0, b = 0;
  pfget5_adjust(&a, &b);
  EXPECT_EQ(2u, a);
  EXPECT_EQ(1u, b);
  pfset_adjust(per_mu10, null10);
}

// The one real calibration of the suite: it busy-waits at least 0.6 s.
TEST(PfClock, CalibrationAgainstGettimeofday) {
  init_globals();
  ZEM_UINT per_mu10 = 0, null10 = 0;
  pfget6_adjust10(&per_mu10, &null10);
  // Both clocks count microseconds, so one tick per microsecond (times ten).
  EXPECT_GE(per_mu10, 9u);
  EXPECT_LE(per_mu10, 11u);
  EXPECT_LT(null10, 80u);
  EXPECT_EQ(0xFFFFFFFFu, max_pfclock_val);
}

}  // namespace
