#pragma once
// Catches a timed wait asleep in the kernel and reads the time it handed the
// kernel, so a test checks the time-out asked for rather than the time a wait
// took (which load only stretches).
//   blockedCallOf    the system call a thread of this process sleeps in
//   catchTimedWait   runs a timed wait on a thread of its own until it is
//                    seen asleep, and reads its timespec argument

#include <fcntl.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>

#include "testsupport/TestWaits.hpp"

namespace BasisTest {

// What thread `tid` is blocked in, as /proc shows it: the call's number and
// its first six arguments; number -1 while it runs or is in no call.
struct BlockedCall {
  long number = -1;
  std::uintptr_t args[6] = {};
  bool operator==(const BlockedCall& o) const {
    return number == o.number && std::equal(std::begin(args), std::end(args), std::begin(o.args));
  }
};

inline BlockedCall blockedCallOf(pid_t tid) {
  BlockedCall call;
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
  std::string word;
  if (!(in >> word) || word == "running") return call;
  const long number = std::strtol(word.c_str(), nullptr, 10);
  for (std::uintptr_t& a : call.args) {
    if (!(in >> word)) return call;
    a = std::strtoull(word.c_str(), nullptr, 16);
  }
  call.number = number;
  return call;
}

inline std::int64_t nanosOf(const timespec& ts) {
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

inline std::int64_t nowNanos(clockid_t clock) {
  timespec ts;
  if (clock_gettime(clock, &ts) != 0) return -1;
  return nanosOf(ts);
}

// The timespec at `at` in this process, read through /proc/self/mem (another
// thread wrote it, and the kernel reads it, outside this thread's sight);
// -1 when it cannot be read or holds no time in nanoseconds' range. The
// call may have ended before the read, and the bytes then belong to
// whatever the thread's stack holds next: the caller finds that out after
// the read, so such bytes must not be worked on as a time first.
inline std::int64_t timespecNanosAt(std::uintptr_t at) {
  if (at == 0) return -1;
  const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return -1;
  std::int64_t nanos = -1;
  timespec ts;
  if (::pread(mem, &ts, sizeof ts, static_cast<off_t>(at)) == static_cast<ssize_t>(sizeof ts) && ts.tv_sec >= 0 &&
      ts.tv_sec < 9000000000 && ts.tv_nsec >= 0 && ts.tv_nsec < 1000000000)
    nanos = nanosOf(ts);
  (void)::close(mem);  // read-only: nothing to flush
  return nanos;
}

// A timed wait caught asleep: the time-out it was run with, `clock` read
// before it started and once it was caught, and the time (absolute or
// relative, as the call takes it) in its timespec argument.
struct CaughtWait {
  bool seen = false;
  std::uint64_t timeoutUs = 0;
  std::int64_t startedNanos = -1;
  std::int64_t caughtNanos = -1;
  std::int64_t timeNanos = -1;
};

// Runs `wait(timeoutUs)` on a thread of its own until that thread is seen
// asleep in system call `number` with a first argument in `first`, and reads
// the timespec its argument `timeArg` points to. A wait that ends before it
// is seen asleep is run again with twice the time-out, so no clock decides
// the outcome; `wait` checks its own result each time.
template <class Wait>
CaughtWait catchTimedWait(long number, testsupport::ArgumentRange first, int timeArg, std::uint64_t timeoutUs,
                          clockid_t clock, Wait wait) {
  CaughtWait caught;
  for (std::uint64_t us = timeoutUs; !caught.seen && us <= (timeoutUs << 12); us *= 2) {
    std::atomic<pid_t> waiterId{0};
    std::atomic<std::int64_t> started{-1};
    std::atomic<bool> waited{false};
    std::promise<void> read;
    std::thread waiter([&, done = read.get_future()] {
      // Read last before the wait, so that the time it was asked at is known
      // closely.
      started = nowNanos(clock);
      waiterId = testsupport::currentThreadId();
      wait(us);
      waited = true;
      done.wait();  // keeps the stack, where the timespec lies, until it was read
    });
    while (waiterId.load() == 0) std::this_thread::yield();
    while (!waited.load()) {
      const BlockedCall call = blockedCallOf(waiterId.load());
      if (call.number == number && first.low <= call.args[0] && call.args[0] <= first.high) {
        const std::int64_t time = timespecNanosAt(call.args[timeArg]);
        const std::int64_t now = nowNanos(clock);
        // Still asleep in the same call after the read: the time read is the
        // one it went to sleep with.
        if (time >= 0 && blockedCallOf(waiterId.load()) == call) {
          caught.seen = true;
          caught.timeoutUs = us;
          caught.startedNanos = started.load();
          caught.caughtNanos = now;
          caught.timeNanos = time;
          break;
        }
      }
      std::this_thread::yield();
    }
    read.set_value();
    waiter.join();
  }
  return caught;
}

}  // namespace BasisTest
