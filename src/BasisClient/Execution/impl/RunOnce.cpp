#include "BasisClient/Execution/RunOnce.hpp"

#include <cerrno>
#include <ctime>
#include <new>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"

namespace Execution {

namespace {

// Built on first use (during static initialisation, see below) in static
// storage that is never released: once-functions may run until the very end
// of the process.
Synchronization::SystemMutex& runOnceMutex() {
  alignas(Synchronization::SystemMutex) static unsigned char space[sizeof(
      Synchronization::SystemMutex)];
  static Synchronization::SystemMutex* const s_pRunOnceMutex =
      new (space) Synchronization::SystemMutex();
  return *s_pRunOnceMutex;
}

template <class Scope>
void runOnceIn(RunOnceFunction function, void* argument, std::atomic<bool>& flag) {
  if (flag.load(std::memory_order_acquire)) return;
  Scope scope(runOnceMutex());
  if (!flag.load(std::memory_order_relaxed)) {
    function(argument);
    flag.store(true, std::memory_order_release);
  }
}

// Makes the run-once mutex exist before a second thread can run.
struct Initializer {
  static void dummy(void*) {}
  Initializer() {
    static std::atomic<bool> done{false};
    runOnceUnchecked(&dummy, nullptr, done);
  }
};
const Initializer runOnceInitializer;

}  // namespace

void runOnce(RunOnceFunction function, void* argument, std::atomic<bool>& flag) {
  runOnceIn<Synchronization::SystemMutexScope>(function, argument, flag);
}

void runOnceUnchecked(RunOnceFunction function, void* argument, std::atomic<bool>& flag) {
  runOnceIn<Synchronization::UncheckedSystemMutexScope>(function, argument, flag);
}

void milliSleep(std::uint64_t milliseconds) noexcept {
  timespec rest;
  rest.tv_sec = static_cast<time_t>(milliseconds / 1000u);
  rest.tv_nsec = static_cast<long>(milliseconds % 1000u) * 1000000L;
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

}  // namespace Execution
