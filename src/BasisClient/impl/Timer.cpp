#include "BasisClient/impl/Timer.hpp"

#include <sys/time.h>

#include <atomic>
#include <new>

#include "BasisClient/Execution/RunOnce.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"

namespace Basis {

namespace {

std::uint64_t wallClockMicros() {
  timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<std::uint64_t>(tv.tv_sec) * 1000000u + static_cast<std::uint64_t>(tv.tv_usec);
}

// The timer mutex lives in static storage and is never destroyed, so the
// timer works until the very end of the process.
alignas(Synchronization::SystemMutex) unsigned char g_timerMutexSpace[sizeof(
    Synchronization::SystemMutex)];
Synchronization::SystemMutex* g_timerMutex = nullptr;
std::atomic<bool> g_timerMutexBuilt{false};

void buildTimerMutex(void*) { g_timerMutex = new (g_timerMutexSpace) Synchronization::SystemMutex(); }

}  // namespace

std::atomic<Timer::TimerFunction> Timer::s_fMicroTimer{&Timer::initMicroTimer};

std::uint64_t Timer::initMicroTimer() {
  Execution::runOnceUnchecked(&buildTimerMutex, nullptr, g_timerMutexBuilt);
  {
    Synchronization::UncheckedSystemMutexScope scope(*g_timerMutex);
    if (s_fMicroTimer.load(std::memory_order_relaxed) == &Timer::initMicroTimer) {
      s_fMicroTimer.store(&wallClockMicros, std::memory_order_release);
    }
  }
  return wallClockMicros();
}

}  // namespace Basis
