#pragma once
// Performance clock: cheap 32-bit microsecond time stamps that wrap around,
// read from the best POSIX clock of the machine (the "POSIX microsecond
// clock") or from gettimeofday, plus a nanosecond reading of the POSIX clock.
//
// The first reading of the POSIX microsecond clock chooses the POSIX source
// and, unless pfset_adjust supplied calibration values before, calibrates the
// clock against gettimeofday by busy-waiting (at least 0.6 s). Initialise once
// before several threads take readings; readings themselves take no lock.
// PFCLOCK and PFSTATCLOCK ("gettimeofday" or "zem_clock") choose the normal
// and statistic clocks on their first reading.

#include <sys/time.h>

#include "kardo/src/krn/zemtypes.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef ZEM_UINT (*PFCLOCK_FUNC)(void);

typedef enum { PF_DEFAULT_CLOCK = 0, PF_GETTIMEOFDAY = 1, PF_ZEM_CLOCK = 2 } PF_CLOCK_TYPE;

typedef enum {
  PF_NORMAL_USAGE = 1,
  PF_STATISTIC_USAGE = 2,
  PF_RUNTIME_USAGE = 4,
  PF_RUNTIME_SPECIAL_USAGE = 8,
  PF_DEF_NORMAL_USAGE = 0x8001,
  PF_DEF_STATISTIC_USAGE = 0x8002,
  PF_DEF_RUNTIME_USAGE = 0x8004
} PF_CLOCK_USAGE;

// The largest value a clock reading can take (for wrap-around differences).
extern ZEM_UINT max_pfclock_val;
// 2^64 - 1, never changed.
extern ZEM_ULLONG max_pfnanoclock_val;

// ---- Clock selection ----
ZEM_UINT pfclock(void);
ZEM_UINT PfStatisticClock(void);
// Type 0 the runtime clock, 1 gettimeofday, 2 the POSIX microsecond clock;
// other types give 0.
ZEM_UINT PfRuntimeClock(PF_CLOCK_TYPE clock_type);
ZEMRETURN PfSetClock(PF_CLOCK_TYPE clock_type);
ZEMRETURN PfSetStatisticClock(PF_CLOCK_TYPE clock_type);
ZEMRETURN PfSetRuntimeClock(PF_CLOCK_TYPE clock_type);
PF_CLOCK_TYPE PfGetStatisticClock(void);
PF_CLOCK_TYPE PfGetRuntimeClock(void);
// The clock that the variable p_strEnv names; unset or bad values give the
// POSIX microsecond clock (a bad value with a message on standard error).
PFCLOCK_FUNC PfGetDefClockOrEnv(const char* p_strEnv, PF_CLOCK_USAGE p_clockUsage);

// ---- Readings and differences ----
ZEM_UINT pfclock1(void);
ZEM_UINT pfclock2(void);
void pfclock3(ZEM_UINT* sec, ZEM_UINT* usec);
ZEM_ULLONG pfnanoclock(void);
ZEM_ULLONG PfNanoClockResolution(void);
ZEM_ULLONG PfNanoClockInterval(void);
// t2 - t1, wrap-aware; a t2 slightly before t1 counts as 0.
ZEM_UINT pfclock_diff(ZEM_UINT t1, ZEM_UINT t2);
ZEM_UINT timeval_diff(const struct timeval* td1, const struct timeval* td2);
ZEMRETURN PfTime2(PF_CLOCK_TYPE clock_type, ZEM_UINT* last_counter, ZEM_UINT* time_counter);
// PfTime2 with a process-wide last stamp; meant for one thread.
ZEMRETURN PfTime(PF_CLOCK_TYPE clock_type, ZEM_UINT* time_counter);
// Seconds a clock type can measure before it wraps: 4294 for type 1, the
// calibrated value for type 2, 0 for others.
ZEM_UINT PfIntervalSize(PF_CLOCK_TYPE clock_type);
ZEM_UINT PfClock1Interval(void);
ZEM_UINT PfClock2Interval(void);
void delay_usec(ZEM_UINT tusec_delay);

// ---- Calibration values ----
ZEMRETURN pfinit_clock(ZEM_UINT* clks_per_mu10, ZEM_UINT* clk_null_time10);
void init_globals(void);
// Supplies calibration values; no calibration runs afterwards.
ZEMRETURN pfset_adjust(ZEM_UINT clks_per_mu10, ZEM_UINT clk_null_time10);
ZEM_UINT pfget1_clks_per_mu(void);
ZEM_UINT pfget2_clks_per_mu10(void);
ZEM_UINT pfget3_clk_null_time(void);
ZEM_UINT pfget4_clk_null_time10(void);
ZEMRETURN pfget5_adjust(ZEM_UINT* clks_per_mu, ZEM_UINT* clk_null_time);
ZEMRETURN pfget6_adjust10(ZEM_UINT* clks_per_mu10, ZEM_UINT* clk_null_time10);
ZEM_UINT adjust_clock(void);
ZEM_UINT clock_null_time(void);

#ifdef __cplusplus
}
#endif
