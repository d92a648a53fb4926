#pragma once
// Once-only initialisation of lazily built singletons.
//
// `runOnce(f, arg, flag)` calls f(arg) unless `flag` is already true, and
// sets the flag afterwards. All initialisations share one recursive mutex,
// so a once-function may itself run another once-function on the same
// thread, while other threads wait until it has finished. A thread that
// sees the flag true also sees what the function built. An exception from
// the function propagates and leaves the flag false, so a later call runs it
// again. `runOnce` guards its lock as a critical scope (see
// viz::exception_scope_helper); `runOnceUnchecked` does not.

#include <atomic>
#include <cstdint>

namespace Execution {

typedef void (*RunOnceFunction)(void*);

void runOnce(RunOnceFunction function, void* argument, std::atomic<bool>& flag);
void runOnceUnchecked(RunOnceFunction function, void* argument, std::atomic<bool>& flag);

// Sleeps `milliseconds` (long waits included).
void milliSleep(std::uint64_t milliseconds) noexcept;

}  // namespace Execution
