// The high-resolution timer of the random generators and their timing
// samples.

#include <time.h>

#include <atomic>

#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/perf/pfclock.h"
#include "kardo/src/sec/rng/rngxxi.h"

namespace {

// These two flags pick the timer: this one wins when set, otherwise the next selects pfclock, and
// with both false the process CPU clock is read. They are atomic because iRng_HighResTimer reads
// them without the lock.
std::atomic<bool> bUsePfnanoclockTimer{false};
std::atomic<bool> bUseDefaultHrTimer{true};
std::atomic<iRng_SampleFunc> sample_func{nullptr};

constexpr ZEM_ULLONG kNanosPerSecond = 1000000000ull;
constexpr ZEM_UINT kMaxTimerResolution = 1000000;
constexpr clock_t kSampleInterval = 10000;  // 10 ms of processor time, in microseconds

// Resolution for a clock type's wrap-around interval, capped.
ZEM_UINT resolutionFromInterval(ZEM_UINT interval_sec, const char* func) {
  // Spreads the 32-bit range over the interval, which must not be 0. An interval of 4294 seconds
  // gives 1000225 ticks per second, which is traced and cut to 1000000.
  ZEM_UINT r = 0xFFFFFFFFu / interval_sec;
  if (r > kMaxTimerResolution) {
    if (CTrcGetTraceLevelFct() > 0) {
      DpLock();
      CTrcSaveLocation(__FILE__, __LINE__);
      DpTrcWarn(fRngTraceFile, "%.64s() : A better high-resolution timer (res=%u) is available but not implemented.\n",
                func, r);
      DpUnlock();
    }
    r = kMaxTimerResolution;
  }
  return r;
}

}  // namespace

void iRng_GetRealRandom(ZEM_UINT* calls, ZEM_UINT* timer) {
  clock_t now = clock();
  // A reading of 123456 lies in interval 12, so the wait ends at the first reading of 130000 or
  // more.
  const clock_t interval = now / kSampleInterval;
  ZEM_UINT n = 1;
  // A failing clock (-1) ends the wait instead of spinning forever.
  while (now != static_cast<clock_t>(-1) && now / kSampleInterval == interval) {
    now = clock();
    ++n;
  }
  if (calls != nullptr) *calls = n;
  // Read after the wait, so the value belongs to the moment the boundary was seen.
  if (timer != nullptr) *timer = iRng_HighResTimer();
}

void iRng_SetSampleFunc(iRng_SampleFunc func) { sample_func = func; }

void iRng_TakeSample(ZEM_UINT* calls, ZEM_UINT* timer) {
  // Loaded once, so the null test and the call use the same pointer even if another thread swaps
  // the sampler.
  const iRng_SampleFunc f = sample_func.load();
  (f != nullptr ? f : iRng_GetRealRandom)(calls, timer);
}

ZEM_UINT iRng_HighResTimer(void) {
  ZEM_UINT t;
  if (bUsePfnanoclockTimer.load()) {
    const ZEM_ULLONG v = pfnanoclock();
    // Folds 64 bits into 32 by XORing remainder and quotient. The result can be 0: 4294967296
    // gives 1 and 1, and the last line then falls back to pfclock.
    t = static_cast<ZEM_UINT>((v % 0xFFFFFFFFull) ^ (v / 0xFFFFFFFFull));
  } else if (bUseDefaultHrTimer.load()) {
    t = pfclock();
  } else {
    // Starts at zero so that a failing clock_gettime yields 0 and also ends in the pfclock
    // fallback.
    struct timespec ts = {0, 0};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    t = static_cast<ZEM_UINT>(ts.tv_sec) ^ static_cast<ZEM_UINT>(ts.tv_nsec);
  }
  return t != 0 ? t : pfclock();
}

// Weighs the process CPU clock against pfnanoclock and turns to pfclock when neither is usable.
// The flags are changed in one direction and never set back here, so the choice is meant to be
// made once.
ZEM_UINT iRng_InitHighResTimer(void) {
  static const char kFunc[] = "iRng_InitHighResTimer";
  ZEM_UINT r = 0;
  struct timespec res;
  // Accepts the CPU clock at 1000 ns or finer, which means at least 1000000 ticks per second.
  if (clock_getres(CLOCK_PROCESS_CPUTIME_ID, &res) == 0 && res.tv_sec == 0 && res.tv_nsec > 0 &&
      res.tv_nsec <= 1000) {
    bUseDefaultHrTimer = false;
    r = static_cast<ZEM_UINT>(kNanosPerSecond / static_cast<ZEM_ULLONG>(res.tv_nsec));
  }
  (void)pfclock1();
  const ZEM_ULLONG nano_res = PfNanoClockResolution();
  const ZEM_ULLONG p = nano_res != 0 ? kNanosPerSecond / nano_res : 0;
  bool done = false;
  // pfnanoclock must be better by more than about 1 percent. If both offer 1000000000 ticks,
  // 990000000 is not above that and the CPU clock stays.
  if (0.99 * static_cast<double>(p) > static_cast<double>(r)) {
    bUsePfnanoclockTimer = true;
    r = static_cast<ZEM_UINT>(p);
    if (p > kMaxTimerResolution) bUseDefaultHrTimer = false;
    done = true;
  }
  // Reached with r still 0. An interval size of 0 rules out the first clock source and moves on to
  // gettimeofday; if that gives 0 too, the resolution stays 0.
  if (!done && bUseDefaultHrTimer.load()) {
    PfSetClock(PF_ZEM_CLOCK);
    (void)pfclock();
    ZEM_UINT interval = PfIntervalSize(PF_ZEM_CLOCK);
    if (interval != 0) {
      r = resolutionFromInterval(interval, kFunc);
    } else {
      PfSetClock(PF_GETTIMEOFDAY);
      (void)pfclock();
      interval = PfIntervalSize(PF_GETTIMEOFDAY);
      if (interval != 0) r = resolutionFromInterval(interval, kFunc);
    }
  }
  if (CTrcGetTraceLevelFct() > 1) {
    DpLock();
    DpTrc(fRngTraceFile, "%.64s() : timer resolution %u ticks per second\n", kFunc, r);
    DpTrc(fRngTraceFile, "%.64s() : timer: %s\n", kFunc,
          bUsePfnanoclockTimer.load() ? "pfnanoclock"
                                      : (bUseDefaultHrTimer.load() ? "pfclock" : "process cpu time"));
    DpUnlock();
  }
  return r;
}
