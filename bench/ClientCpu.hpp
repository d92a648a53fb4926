#pragma once
// Client CPU of one operation against a server in its own process: user +
// system time of the calling thread, and the blocks drawn from the
// connection's allocator and from operator new, per operation after a
// warm-up. Header-only; for benchmarks.

#include <sys/resource.h>

#include <benchmark/benchmark.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/HeapAllocationCount.hpp"

namespace benchsupport {

inline double threadCpuMicros() {
  struct rusage u;
  getrusage(RUSAGE_THREAD, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + u.ru_utime.tv_usec + u.ru_stime.tv_usec;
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
  long blocks = 0, news = 0;
  for (auto _ : state) {
    const double c0 = threadCpuMicros();
    const long b0 = allocator.allocations(), n0 = testsupport::heapAllocations();
    failed |= !body();
    cpu += threadCpuMicros() - c0;
    blocks += allocator.allocations() - b0;
    news += testsupport::heapAllocations() - n0;
  }
  if (failed) state.SkipWithError("an execution failed");
  const double n = static_cast<double>(state.iterations());
  state.counters["client_cpu_us"] = cpu / n;
  state.counters["allocs"] = static_cast<double>(blocks) / n;
  state.counters["new"] = static_cast<double>(news) / n;
}

}  // namespace benchsupport
