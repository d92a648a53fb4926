#pragma once
// Client CPU of one operation against a server in its own process: user +
// system time of the calling thread, the thread's context switches (each a
// sleep and wake-up), and the blocks drawn from the connection's allocator
// and from operator new, per operation after a warm-up. Header-only; for
// benchmarks.

#include <sys/resource.h>
#include <time.h>

#include <benchmark/benchmark.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/HeapAllocationCount.hpp"

namespace benchsupport {

// The thread's CPU clock counts user and system time together to the
// nanosecond; getrusage splits a sampled figure and can miss whole
// milliseconds over an operation of a few hundred microseconds.
inline double threadCpuMicros() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

inline long threadContextSwitches() {
  rusage u;
  if (getrusage(RUSAGE_THREAD, &u) != 0) return 0;
  return u.ru_nvcsw + u.ru_nivcsw;
}

// Runs `body` (true when the operation succeeded) per iteration; skipped
// with `notReady` when the fixture could not be set up.
template <class Body>
void measureClientCpu(benchmark::State& state, bool ready, const char* notReady,
                      viz::testing::BlockCountingAllocator& allocator, Body body) {
  if (!ready) {
    state.SkipWithError(notReady);
    return;
  }
  bool failed = false;
  for (int i = 0; i < 100; ++i) failed |= !body();
  double cpu = 0;
  long blocks = 0, news = 0, switches = 0;
  for (auto _ : state) {
    // Read outside the timed span, so that its system call is not counted.
    const long s0 = threadContextSwitches();
    const double c0 = threadCpuMicros();
    const long b0 = allocator.allocations(), n0 = testsupport::heapAllocations();
    failed |= !body();
    cpu += threadCpuMicros() - c0;
    blocks += allocator.allocations() - b0;
    news += testsupport::heapAllocations() - n0;
    switches += threadContextSwitches() - s0;
  }
  if (failed) state.SkipWithError("an execution failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["client_cpu_us"] = cpu / n;
  state.counters["allocs"] = static_cast<double>(blocks) / n;
  state.counters["new"] = static_cast<double>(news) / n;
  state.counters["switches"] = static_cast<double>(switches) / n;
}

}  // namespace benchsupport
