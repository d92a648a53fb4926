/*
 * Turns POSIX clocks and gettimeofday into wrapping 32-bit microsecond stamps and calibrates the
 * stamp clock against wall time. A reading goes through one of three process-wide function
 * pointers (normal, statistic, runtime), filled by a setter or from the environment at first use,
 * and ends in pfclock1 or pfclock2. The first pfclock1 call chooses the POSIX source, calibrates
 * unless values are already there, and sets the wrap limit that pfclock_diff uses. Calibration
 * takes its own readings through pfclock, so the flags that mark it as begun are set before it
 * runs.
 */
#include "kardo/src/krn/perf/pfclock.h"

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <atomic>

#include "kardo/src/flat/nlsui5.h"
#include "kardo/src/krn/perf/pfclocki.h"

extern "C" {
// Zero means not yet set: the first pfclock1 call then fills it in, while pfinit_clock overwrites
// it in any case.
ZEM_UINT max_pfclock_val = 0;
ZEM_ULLONG max_pfnanoclock_val = ~0ull;
}

namespace {

// The state is process-wide and unlocked; atomics keep concurrent readings
// well defined while the values themselves follow the first initialisation.
std::atomic<PFCLOCK_FUNC> pf_act_clock{nullptr};
std::atomic<PFCLOCK_FUNC> pf_act_stat_clock{nullptr};
std::atomic<PFCLOCK_FUNC> pf_act_runtime_clock{nullptr};
std::atomic<clockid_t> posix_clock_source{static_cast<clockid_t>(-1)};
std::atomic<ZEM_UINT> pfclks_per_mu10{10};
std::atomic<ZEM_UINT> pfclks_per_mu{1};
std::atomic<ZEM_UINT> pfclk_null_time10{0};
std::atomic<ZEM_UINT> pfclk_null_time{0};
std::atomic<int> pfset_called{0};
std::atomic<ZEM_UINT> max_interval_sec{0};
std::atomic<bool> pfclock1_first_use{true};
std::atomic<ZEM_UINT> pf_last_stamp{0};

constexpr int kMaxClockAttempts = 50;
constexpr ZEM_UINT kGettimeofdayIntervalSec = 4294;  // 2^32 microseconds
constexpr ZEM_UINT kCalibrationDelayUsec = 150000;
// From here up, the last second before the 32-bit wrap, pfclock_diff takes a difference for a step
// backwards.
constexpr ZEM_UINT kNearWrap = 4293967296u;          // 2^32 - 1,000,000

ZEM_UINT maxClockVal() { return __atomic_load_n(&max_pfclock_val, __ATOMIC_RELAXED); }
void setMaxClockVal(ZEM_UINT v) { __atomic_store_n(&max_pfclock_val, v, __ATOMIC_RELAXED); }

struct PosixClock {
  clockid_t clock;
  const char* clockname;
};
// The order is the preference: PfIChoosePosixClock takes the first entry that can be read, and the
// null name ends its loop.
const PosixClock posix_clocklist[] = {{CLOCK_PROCESS_CPUTIME_ID, "CLOCK_PROCESS_CPUTIME_ID"},
                                      {CLOCK_MONOTONIC, "CLOCK_MONOTONIC"},
                                      {CLOCK_REALTIME, "CLOCK_REALTIME"},
                                      {static_cast<clockid_t>(-1), nullptr}};

ZEM_ULLONG gettimeofdayNanoseconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (ZEM_ULLONG)tv.tv_sec * 1000000000ull + (ZEM_ULLONG)tv.tv_usec * 1000ull;
}

// Without a usable POSIX source the wall clock stands in, so callers always
// get nanoseconds.
ZEM_ULLONG get_posix_nanoseconds() {
  const clockid_t source = posix_clock_source.load(std::memory_order_relaxed);
  if (source == static_cast<clockid_t>(-1)) return gettimeofdayNanoseconds();
  for (int attempt = 0; attempt < kMaxClockAttempts; ++attempt) {
    struct timespec ts;
    const int ret = clock_gettime(source, &ts);
    if (ret == 0) return (ZEM_ULLONG)ts.tv_sec * 1000000000ull + (ZEM_ULLONG)ts.tv_nsec;
    fprintf(stderr, "POSIX_CLOCK: ERROR in get_posix_nanoseconds() !!!!! (ret = %d)\n", ret);
  }
  return gettimeofdayNanoseconds();
}

ZEM_ULLONG get_posix_nanosecond_resolution() {
  const clockid_t source = posix_clock_source.load(std::memory_order_relaxed);
  // gettimeofday, which stands in while no source is chosen, counts in steps of 1000 ns.
  if (source == static_cast<clockid_t>(-1)) return 1000;
  for (int attempt = 0; attempt < kMaxClockAttempts; ++attempt) {
    struct timespec ts;
    const int ret = clock_getres(source, &ts);
    if (ret == 0) return (ZEM_ULLONG)ts.tv_sec * 1000000000ull + (ZEM_ULLONG)ts.tv_nsec;
    fprintf(stderr, "POSIX_CLOCK: ERROR in get_posix_nanosecond_resolution() !!!!! (ret = %d)\n", ret);
  }
  return 1000;
}

// Chooses the POSIX source once. Unlike an exit, a machine without any POSIX
// clock keeps the source unset and readings fall back to gettimeofday.
void find_best_posix_clock() {
  if (posix_clock_source.load() != static_cast<clockid_t>(-1)) return;
  const clockid_t chosen = PfIChoosePosixClock(getenv("PFCLOCK"));
  clockid_t expected = static_cast<clockid_t>(-1);
  posix_clock_source.compare_exchange_strong(expected, chosen);
}

// The cost of one gettimeofday in microseconds, from 1,002 calls in a row.
ZEM_UINT delay_of_gettimeofday() {
  struct timeval first, last;
  gettimeofday(&first, nullptr);
  for (int i = 0; i < 1000; ++i) gettimeofday(&last, nullptr);
  gettimeofday(&last, nullptr);
  // The division drops fractions: 1,001 calls that take 40 microseconds together give 0.
  return timeval_diff(&first, &last) / 1000;
}

// Rounds a value held in tenths: 24 gives 2, 25 gives 3. The minimum of 1 matters because the
// result goes into pfclks_per_mu, which divides when the wrap limit is computed.
ZEM_UINT roundedTenth(ZEM_UINT v10) {
  const ZEM_UINT v = (v10 + 5) / 10;
  return v == 0 ? 1 : v;
}

// Clock ticks and microseconds of wall time over one calibration delay.
void measureCalibrationDelay(int64_t* ticks, int64_t* elapsedUsec) {
  struct timeval tv1, tv2;
  // The stamp is read before the wall time at both ends, so each interval holds the delay plus
  // about one call of the other clock and the two stay comparable.
  const ZEM_UINT t1 = pfclock();
  gettimeofday(&tv1, nullptr);
  delay_usec(kCalibrationDelayUsec);
  const ZEM_UINT t2 = pfclock();
  gettimeofday(&tv2, nullptr);
  *ticks = pfclock_diff(t1, t2);
  *elapsedUsec = timeval_diff(&tv1, &tv2);
}

// PF_DEFAULT_CLOCK also ends up as pfclock1, which is what PfSetRuntimeClock installs for it,
// whatever PFCLOCK says.
PFCLOCK_FUNC clockOfType(PF_CLOCK_TYPE t) { return t == PF_GETTIMEOFDAY ? pfclock2 : pfclock1; }

ZEM_UINT readClock(std::atomic<PFCLOCK_FUNC>& active, const char* env, PF_CLOCK_USAGE usage) {
  PFCLOCK_FUNC f = active.load();
  if (f == nullptr) {
    PFCLOCK_FUNC chosen = PfGetDefClockOrEnv(env, usage);
    // A setter may have chosen in the meantime; its choice stands.
    if (!active.compare_exchange_strong(f, chosen)) chosen = f;
    f = chosen;
  }
  return f();
}

}  // namespace

// The CPU-time clock stands still while the process sleeps, so it is a candidate only when the
// system reports it usable and PFCLOCK asks for it. Otherwise the loop skips it and normally ends
// at CLOCK_MONOTONIC.
clockid_t PfIChoosePosixClock(const char* pfclock_env) {
  bool exclude_cpu_clock = true;
  clockid_t cpu_clock;
  if (clock_getcpuclockid(0, &cpu_clock) != 0) {
    fprintf(stderr,
            "POSIX_CLOCK: System tells us not to use the fastest CPU clock (%d) - it will probably be "
            "unreliable!\n",
            static_cast<int>(CLOCK_PROCESS_CPUTIME_ID));
  } else if (pfclock_env != nullptr && strcasecmpR(pfclock_env, "zem_clock") == 0) {
    fprintf(stderr,
            "POSIX_CLOCK: I will try to use the fast internal CPU clock (%d) due to environment "
            "variable PFCLOCK=zem_clock\n",
            static_cast<int>(CLOCK_PROCESS_CPUTIME_ID));
    exclude_cpu_clock = false;
  }
  for (const PosixClock* c = posix_clocklist; c->clockname != nullptr; ++c) {
    if (c->clock == CLOCK_PROCESS_CPUTIME_ID && exclude_cpu_clock) continue;
    struct timespec ts;
    if (clock_gettime(c->clock, &ts) == 0) return c->clock;
  }
  fprintf(stderr, "POSIX_CLOCK: NO POSIX CLOCK FOUND. Exitting...\n");
  return static_cast<clockid_t>(-1);
}

extern "C" {

// The comparison is case-sensitive, unlike the one in PfIChoosePosixClock. In PFCLOCK the value
// "zem_clock" therefore has two effects: it selects pfclock1 here and lets the CPU-time clock
// become the source behind it.
PFCLOCK_FUNC PfGetDefClockOrEnv(const char* p_strEnv, PF_CLOCK_USAGE /*p_clockUsage*/) {
  const char* value = p_strEnv != nullptr ? getenv(p_strEnv) : nullptr;
  if (value == nullptr) return pfclock1;
  if (strcmp(value, "gettimeofday") == 0) return pfclock2;
  if (strcmp(value, "zem_clock") == 0) return pfclock1;
  fprintf(stderr, "*** ERROR => bad %s variable >%s<\n", p_strEnv, value);
  return pfclock1;
}

ZEM_UINT pfclock(void) { return readClock(pf_act_clock, "PFCLOCK", PF_NORMAL_USAGE); }

ZEM_UINT PfStatisticClock(void) {
  return readClock(pf_act_stat_clock, "PFSTATCLOCK", PF_STATISTIC_USAGE);
}

ZEM_UINT PfRuntimeClock(PF_CLOCK_TYPE clock_type) {
  // The runtime clock is settled on the first call even when the caller names a specific type; an
  // earlier PfSetRuntimeClock wins.
  if (pf_act_runtime_clock.load() == nullptr) {
    PFCLOCK_FUNC expected = nullptr;
    pf_act_runtime_clock.compare_exchange_strong(expected,
                                                 PfGetDefClockOrEnv("PFCLOCK", PF_RUNTIME_USAGE));
  }
  switch (clock_type) {
    case PF_DEFAULT_CLOCK:
      return pf_act_runtime_clock.load()();
    case PF_GETTIMEOFDAY:
      return pfclock2();
    case PF_ZEM_CLOCK:
      return pfclock1();
    default:
      return 0;
  }
}

ZEMRETURN PfSetClock(PF_CLOCK_TYPE clock_type) {
  // Other types, PF_DEFAULT_CLOCK included, leave the clock as it is, and the result is still 0.
  if (clock_type == PF_GETTIMEOFDAY || clock_type == PF_ZEM_CLOCK) pf_act_clock = clockOfType(clock_type);
  return 0;
}

ZEMRETURN PfSetStatisticClock(PF_CLOCK_TYPE clock_type) {
  if (clock_type == PF_GETTIMEOFDAY || clock_type == PF_ZEM_CLOCK) {
    pf_act_stat_clock = clockOfType(clock_type);
  }
  return 0;
}

ZEMRETURN PfSetRuntimeClock(PF_CLOCK_TYPE clock_type) {
  if (clock_type == PF_DEFAULT_CLOCK || clock_type == PF_GETTIMEOFDAY || clock_type == PF_ZEM_CLOCK) {
    pf_act_runtime_clock = clockOfType(clock_type);
  }
  return 0;
}

PF_CLOCK_TYPE PfGetStatisticClock(void) {
  // A pointer that is still null reports PF_GETTIMEOFDAY, although the first reading may then
  // choose pfclock1.
  return pf_act_stat_clock.load() == pfclock1 ? PF_ZEM_CLOCK : PF_GETTIMEOFDAY;
}

PF_CLOCK_TYPE PfGetRuntimeClock(void) {
  return pf_act_runtime_clock.load() == pfclock1 ? PF_ZEM_CLOCK : PF_GETTIMEOFDAY;
}

ZEM_UINT pfclock1(void) {
  // The flag goes first, so that the calibration's own readings do not
  // initialise again; a second thread arriving meanwhile reads uncalibrated.
  if (pfclock1_first_use.exchange(false)) {
    find_best_posix_clock();
    if (pfset_called.load() == 0) init_globals();
    ZEM_UINT per_mu = 0, null_time = 0;
    pfget5_adjust(&per_mu, &null_time);
    pfclks_per_mu = per_mu;
    pfclk_null_time = null_time;
    // pfget5_adjust rounds without a minimum, so a tenfold value below 5 arrives here as 0 and
    // would divide by zero below.
    if (per_mu == 0) {
      pfclks_per_mu = 1;
      max_interval_sec = kGettimeofdayIntervalSec;
    } else {
      // The dividend is 2^64 / 1,000,000. With one tick per microsecond the quotient is far above
      // 4294, so the cap decides: the 32-bit stamp wraps first.
      const ZEM_ULLONG interval = 18446744073709ull / per_mu;
      max_interval_sec = interval > kGettimeofdayIntervalSec ? kGettimeofdayIntervalSec
                                                             : static_cast<ZEM_UINT>(interval);
    }
    // Values supplied through pfset_adjust leave the wrap limit unset.
    if (maxClockVal() == 0) {
      setMaxClockVal(static_cast<ZEM_UINT>(~0ull / pfclks_per_mu.load()));
    }
  }
  // Only the low 32 bits are kept: 5,000 s of source time are 5,000,000,000 microseconds and read
  // as 705,032,704.
  return static_cast<ZEM_UINT>(get_posix_nanoseconds() / 1000);
}

ZEM_UINT pfclock2(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  // Unsigned arithmetic wraps modulo 2^32, which gives the same kind of stamp as pfclock1, but
  // counted from the epoch. Stamps of the two clocks can't be subtracted from each other.
  return static_cast<ZEM_UINT>(tv.tv_sec) * 1000000u + static_cast<ZEM_UINT>(tv.tv_usec);
}

void pfclock3(ZEM_UINT* sec, ZEM_UINT* usec) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  if (sec != nullptr) *sec = static_cast<ZEM_UINT>(tv.tv_sec);
  if (usec != nullptr) *usec = static_cast<ZEM_UINT>(tv.tv_usec);
}

// Does not choose the source itself. Until pfclock1 or pfinit_clock has done so the value is wall
// time, so take one such reading first if values are to be compared.
ZEM_ULLONG pfnanoclock(void) { return get_posix_nanoseconds(); }

ZEM_ULLONG PfNanoClockResolution(void) { return get_posix_nanosecond_resolution(); }

ZEM_ULLONG PfNanoClockInterval(void) { return max_pfnanoclock_val / 1000000000ull; }

ZEM_UINT pfclock_diff(ZEM_UINT t1, ZEM_UINT t2) {
  // With the limit at 0xFFFFFFFF, stamps 0xFFFFFFF0 and 0x10 give 32. Stamps 10 and 5 give
  // 4294967291, which is above kNearWrap and so becomes 0.
  const ZEM_UINT d = t2 >= t1 ? t2 - t1 : t2 + maxClockVal() + 1u - t1;
  // A second stamp slightly earlier than the first counts as no time.
  return d >= kNearWrap ? 0 : d;
}

ZEM_UINT timeval_diff(const struct timeval* td1, const struct timeval* td2) {
  if (td1 == nullptr || td2 == nullptr) return 0;
  long sec = td2->tv_sec - td1->tv_sec;
  long usec = td2->tv_usec - td1->tv_usec;
  // Borrows a second: from 10 s 900000 to 12 s 100000 the parts are 2 and -800000, then 1 and
  // 200000, which makes 1200000.
  if (usec < 0) {
    usec += 1000000;
    --sec;
  }
  return static_cast<ZEM_UINT>(sec * 1000000 + usec);
}

ZEMRETURN PfTime2(PF_CLOCK_TYPE clock_type, ZEM_UINT* last_counter, ZEM_UINT* time_counter) {
  const ZEM_UINT now = PfRuntimeClock(clock_type);
  // A stamp of 0 stands for "no earlier reading" and gives a distance of 0. One counter should
  // stay with one clock type, and that holds for the shared pf_last_stamp too.
  const ZEM_UINT counter = last_counter != nullptr ? *last_counter : pf_last_stamp.load();
  if (time_counter != nullptr) *time_counter = counter != 0 ? pfclock_diff(counter, now) : 0;
  if (last_counter != nullptr) {
    *last_counter = now;
  } else {
    pf_last_stamp = now;
  }
  return 0;
}

ZEMRETURN PfTime(PF_CLOCK_TYPE clock_type, ZEM_UINT* time_counter) {
  return PfTime2(clock_type, nullptr, time_counter);
}

ZEM_UINT PfIntervalSize(PF_CLOCK_TYPE clock_type) {
  if (clock_type == PF_GETTIMEOFDAY) return kGettimeofdayIntervalSec;
  // The reading is taken for its side effect: the first one computes max_interval_sec, and may
  // calibrate to do so.
  if (clock_type == PF_ZEM_CLOCK) {
    (void)pfclock1();
    return max_interval_sec.load();
  }
  return 0;
}

ZEM_UINT PfClock1Interval(void) { return PfIntervalSize(PF_ZEM_CLOCK); }

ZEM_UINT PfClock2Interval(void) { return kGettimeofdayIntervalSec; }

// Busy-waits on wall time until strictly more than tusec_delay microseconds have passed, so it
// keeps a processor occupied throughout.
void delay_usec(ZEM_UINT tusec_delay) {
  struct timeval start, now;
  gettimeofday(&start, nullptr);
  do {
    gettimeofday(&now, nullptr);
  } while (timeval_diff(&start, &now) <= tusec_delay);
}

ZEMRETURN pfinit_clock(ZEM_UINT* clks_per_mu10, ZEM_UINT* clk_null_time10) {
  find_best_posix_clock();
  // Set before calibrating: if adjust_clock triggers the very first pfclock1 call, that call would
  // otherwise start a second, nested calibration through init_globals.
  pfset_called = 1;
  const ZEM_UINT per_mu10 = adjust_clock();
  const ZEM_UINT null10 = clock_null_time();
  if (clks_per_mu10 != nullptr) *clks_per_mu10 = per_mu10;
  if (clk_null_time10 != nullptr) *clk_null_time10 = null10;
  // Replaces the provisional limit of adjust_clock. At one tick per microsecond the low 32 bits
  // are 0xFFFFFFFF.
  setMaxClockVal(static_cast<ZEM_UINT>(~0ull / pfclks_per_mu.load()));
  return 0;
}

void init_globals(void) {
  ZEM_UINT per_mu10 = 0, null10 = 0;
  pfinit_clock(&per_mu10, &null10);
  // pfinit_clock only hands the null time back; this call is what stores it.
  pfset_adjust(per_mu10, null10);
}

// Both values are in tenths: 24 and 14 are kept as given and also rounded to 2 and 1.
ZEMRETURN pfset_adjust(ZEM_UINT clks_per_mu10, ZEM_UINT clk_null_time10) {
  pfclks_per_mu10 = clks_per_mu10;
  pfclk_null_time10 = clk_null_time10;
  pfset_called = 1;
  pfclks_per_mu = roundedTenth(clks_per_mu10);
  pfclk_null_time = (clk_null_time10 + 5) / 10;
  return 0;
}

ZEM_UINT pfget2_clks_per_mu10(void) {
  if (pfset_called.load() == 0) init_globals();
  return pfclks_per_mu10.load();
}

ZEM_UINT pfget4_clk_null_time10(void) {
  if (pfset_called.load() == 0) init_globals();
  return pfclk_null_time10.load();
}

// Can give 0 for a tenfold value below 5, where pfclks_per_mu itself holds at least 1.
ZEM_UINT pfget1_clks_per_mu(void) { return (pfget2_clks_per_mu10() + 5) / 10; }

ZEM_UINT pfget3_clk_null_time(void) { return (pfget4_clk_null_time10() + 5) / 10; }

ZEMRETURN pfget5_adjust(ZEM_UINT* clks_per_mu, ZEM_UINT* clk_null_time) {
  if (clks_per_mu != nullptr) *clks_per_mu = pfget1_clks_per_mu();
  if (clk_null_time != nullptr) *clk_null_time = pfget3_clk_null_time();
  return 0;
}

// Unlike the other getters this one never calibrates; before any calibration it gives the initial
// 10 and 0.
ZEMRETURN pfget6_adjust10(ZEM_UINT* clks_per_mu10, ZEM_UINT* clk_null_time10) {
  if (clks_per_mu10 != nullptr) *clks_per_mu10 = pfclks_per_mu10.load();
  if (clk_null_time10 != nullptr) *clk_null_time10 = pfclk_null_time10.load();
  return 0;
}

ZEM_UINT adjust_clock(void) {
  // Provisional wrap limit for the differences taken during calibration.
  setMaxClockVal(0x80000000u);
  const ZEM_UINT g = delay_of_gettimeofday();
  ZEM_UINT best = 1;
  ZEM_UINT best_distance = 0xFFFFFFFFu;
  for (int attempt = 0; attempt < 20; ++attempt) {
    pfclks_per_mu = 1;
    pfclks_per_mu10 = 10;
    int64_t conversion = INT64_MAX;
    for (int i = 0; i < 3; ++i) {
      int64_t ticks, elapsed;
      measureCalibrationDelay(&ticks, &elapsed);
      const int64_t d = elapsed + g;
      // Ticks per microsecond times ten, rounded: 150000 ticks in 150001 microseconds give 99,
      // then 104 / 10 = 10. The smallest of three runs is kept.
      const int64_t value = ((100 * ticks) / d + 5) / 10;
      if (value < conversion) conversion = value;
    }
    const ZEM_UINT conv = static_cast<ZEM_UINT>(conversion < 0 ? 0 : conversion);
    pfclks_per_mu10 = conv;
    pfclks_per_mu = roundedTenth(conv);

    int64_t ticks, elapsed;
    // A fourth delay checks the result: stamp and wall clock must agree within 500 microseconds.
    // Each attempt thus waits at least 0.6 s, and there are at most 20.
    measureCalibrationDelay(&ticks, &elapsed);
    const int64_t diff = ticks > elapsed ? ticks - elapsed : elapsed - ticks;
    const ZEM_UINT distance = diff > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<ZEM_UINT>(diff);
    if (distance < 500) return conv;
    if (distance < best_distance) {
      best = conv;
      best_distance = distance;
    }
  }
  // No attempt was close enough. The globals still hold the last attempt, so the closest one is
  // put back.
  pfclks_per_mu10 = best;
  pfclks_per_mu = roundedTenth(best);
  return best;
}

ZEM_UINT clock_null_time(void) {
  // The smallest of 200 rounds counts, because interruptions only lengthen a round. 160 is the
  // ceiling: an advance of 6 gives 3, that is 0.3 microseconds per call, and if no round stays
  // below 160 the result is 0.
  ZEM_UINT minimum = 160;
  for (int round = 0; round < 200; ++round) {
    const ZEM_UINT first = pfclock();
    ZEM_UINT last = first;
    for (int i = 0; i < 20; ++i) last = pfclock();
    const ZEM_UINT advance = pfclock_diff(first, last);
    if (advance < minimum) minimum = advance;
  }
  // Twenty calls: half the advance is ten times the cost of one call.
  return minimum < 160 ? minimum / 2 : 0;
}

}  // extern "C"
