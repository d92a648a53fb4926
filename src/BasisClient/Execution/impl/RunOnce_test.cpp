#include "BasisClient/Execution/RunOnce.hpp"

#include <sys/syscall.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <thread>
#include <vector>

#include "BasisClient/Synchronization/impl/CaughtTimedWait.hpp"
#include "BasisClient/impl/Timer.hpp"
#include "gtest/gtest.h"

namespace Execution {
namespace {

std::atomic<int> g_calls{0};
int g_built = 0;  // written once by the once-function, read by everyone

void countingInit(void* arg) {
  ++g_calls;
  g_built = *static_cast<int*>(arg);
}

TEST(RunOnce, RacedFromEightThreadsRunsOnce) {
  g_calls = 0;
  g_built = 0;
  std::atomic<bool> flag{false};
  std::atomic<bool> go{false};
  int value = 7;
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      while (!go) std::this_thread::yield();
      runOnce(&countingInit, &value, flag);
      EXPECT_EQ(7, g_built);  // who sees the flag also sees the work
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(1, g_calls.load());
  EXPECT_TRUE(flag.load());
  runOnceUnchecked(&countingInit, &value, flag);
  EXPECT_EQ(1, g_calls.load());
}

int g_throwsLeft = 0;
void throwingInit(void*) {
  if (g_throwsLeft-- > 0) throw std::runtime_error("not yet");
  ++g_calls;
}

TEST(RunOnce, ThrowingFunctionLeavesFlagUnsetAndMutexFree) {
  g_calls = 0;
  g_throwsLeft = 1;
  std::atomic<bool> flag{false};
  EXPECT_THROW(runOnce(&throwingInit, nullptr, flag), std::runtime_error);
  EXPECT_FALSE(flag.load());
  // Another thread can take the run-once mutex, and the next call runs again.
  std::thread other([&] { runOnceUnchecked(&throwingInit, nullptr, flag); });
  other.join();
  EXPECT_TRUE(flag.load());
  EXPECT_EQ(1, g_calls.load());
}

std::atomic<bool> g_innerFlag{false};
std::atomic<bool> g_innerRan{false};
void innerInit(void*) { g_innerRan = true; }
void outerInit(void*) { runOnce(&innerInit, nullptr, g_innerFlag); }

TEST(RunOnce, NestedOnceFunctionOnTheSameThread) {
  std::atomic<bool> outer{false};
  runOnce(&outerInit, nullptr, outer);
  EXPECT_TRUE(outer.load());
  EXPECT_TRUE(g_innerRan.load());
}

// The sleep hands the kernel the whole time asked, in a relative sleep
// (caught asleep, the call holds it unchanged: the time left is written back
// only when a signal ends the call).
TEST(MilliSleep, SleepsInTheKernelForTheTimeAsked) {
  const BasisTest::CaughtWait c =
      BasisTest::catchTimedWait(SYS_clock_nanosleep, testsupport::anyArgument(), 2, 2000, CLOCK_MONOTONIC,
                                [](std::uint64_t us) { milliSleep(us / 1000); });
  ASSERT_TRUE(c.seen) << "no sleep was seen asleep in the kernel";
  EXPECT_EQ(static_cast<std::int64_t>(c.timeoutUs) * 1000, c.timeNanos);
  milliSleep(0);
}

TEST(Timer, MicroTimerFollowsTheWallClock) {
  const std::uint64_t a = Basis::Timer::getMicroTimer();
  const std::uint64_t b = Basis::Timer::getMicroTimer();
  EXPECT_LE(a, b + 1000);  // the wall clock may step, but not by much here
  EXPECT_GT(a, 1600000000000000u);  // after September 2020
}

}  // namespace
}  // namespace Execution
