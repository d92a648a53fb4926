/*
 * Exercises the events and the condition variable beneath them. The first constructor argument
 * selects auto-reset and the second the initial state. Timed waits return true on a time-out, so
 * EXPECT_FALSE on one means the event or signal arrived.
 */
#include "BasisClient/Synchronization/SystemEvent.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemCondVariable.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"
#include "testsupport/TestWaits.hpp"

namespace Synchronization {
namespace {

using BasisTest::raisedBy;

TEST(SystemEvent, SetAndResetReportChanges) {
  SystemEvent event(false, false);
  EXPECT_FALSE(event.isSet());
  EXPECT_FALSE(event.reset());
  EXPECT_TRUE(event.set());
  // Setting an event that is already set changes nothing and reports false.
  EXPECT_FALSE(event.set());
  EXPECT_TRUE(event.isSet());
  EXPECT_TRUE(event.reset());
  EXPECT_FALSE(event.isSet());
}

TEST(SystemEvent, ManualResetLetsEveryWaitPass) {
  SystemEvent event(false, true);
  event.wait();
  EXPECT_FALSE(event.timedWait(1000));
  EXPECT_TRUE(event.isSet());
  event.reset();
  EXPECT_TRUE(event.timedWait(1000));
  // waitReset clears even a manual-reset event.
  event.set();
  event.waitReset();
  EXPECT_FALSE(event.isSet());
  event.set();
  EXPECT_FALSE(event.timedWaitReset(1000));
  EXPECT_FALSE(event.isSet());
}

TEST(SystemEvent, AutoResetIsTakenByOneWait) {
  SystemEvent event(true, true);
  event.wait();
  EXPECT_FALSE(event.isSet());
  // The wait above used up the initial signal, so this one runs out of time.
  EXPECT_TRUE(event.timedWait(1000));
}

TEST(SystemEvent, AutoResetSetWakesOneWaiter) {
  SystemEvent event(true, false);
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      event.wait();
      ++woken;
    });
  }
  // Works whether or not the waiters are asleep yet: the flag stays set until one of them takes
  // it.
  event.set();
  while (woken.load() < 1) std::this_thread::yield();
  EXPECT_FALSE(event.isSet());
  // The second waiter is still waiting, for the next set.
  EXPECT_EQ(1, woken.load());
  // The first signal has been used up by now. Two sets in a row without a wait between them would
  // merge into one and leave a waiter blocked.
  event.set();
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(2, woken.load());
}

TEST(SystemEvent, ManualResetSetWakesAllWaiters) {
  SystemEvent event(false, false);
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) waiters.emplace_back([&] { event.wait(); });
  // Threads that reach wait only after this still pass, because a manual-reset event stays set.
  event.set();
  for (std::thread& t : waiters) t.join();
  EXPECT_TRUE(event.isSet());
}

TEST(SimpleSystemEvent, WaitsAndTimesOut) {
  SimpleSystemEvent event(false, false);
  EXPECT_TRUE(event.timedWait(1000));
  std::thread setter([&] { event.set(); });
  event.wait();
  setter.join();
  EXPECT_FALSE(event.timedWait(1000));
  event.reset();
  EXPECT_TRUE(event.timedWait(500));
}

TEST(SystemEvent, LongestTimeoutWaitsForTheSet) {
  // A timeout near the top of its range must not wrap into an immediate
  // time-out; the set comes once the wait has put this thread to sleep.
  const pid_t self = testsupport::currentThreadId();
  SystemEvent event(false, false);
  std::thread setter([&] {
    EXPECT_TRUE(testsupport::waitUntilAsleep(self));
    event.set();
  });
  // The largest value, 2^64 - 1: added to a start time of 1000 it would wrap to 999, a deadline
  // already past.
  EXPECT_FALSE(event.timedWait(~std::uint64_t{0}));
  setter.join();
  SimpleSystemEvent simple(true, false);
  std::thread simpleSetter([&] {
    EXPECT_TRUE(testsupport::waitUntilAsleep(self));
    simple.set();
  });
  EXPECT_FALSE(simple.timedWait(~std::uint64_t{0} - 1));
  simpleSetter.join();
}

TEST(SystemCondVariable, WaitReleasesARecursiveMutexCompletely) {
  SystemMutex mutex;
  SystemCondVariable cond;
  bool ready = false;
  mutex.lock();
  // The second lock makes the depth 2. If the wait gave up only one level, the signaller could
  // never get in and the test would hang.
  mutex.lock();
  std::thread signaller([&] {
    SystemMutexScope scope(mutex);  // gets in only while the waiter waits
    ready = true;
    cond.signal();
  });
  while (!ready) cond.wait(mutex);
  EXPECT_TRUE(mutex.isLockedByMe());
  // The wait restores the full depth, so two unlocks are still owed.
  EXPECT_EQ(2, mutex.getLockCount());
  mutex.unlock();
  mutex.unlock();
  signaller.join();
}

TEST(SystemCondVariable, TimedWaitTimesOutHoldingTheMutex) {
  SystemMutex mutex;
  SystemCondVariable cond;
  SystemMutexScope scope(mutex);
  EXPECT_TRUE(cond.timedWait(mutex, 1000));
  // A time-out takes the mutex back just like a wake-up, so the scope has a hold to release.
  EXPECT_TRUE(mutex.isLockedByMe());
  EXPECT_EQ(1, mutex.getLockCount());
}

TEST(SystemCondVariable, WaitWithoutTheMutexRaises) {
  SystemMutex mutex;
  SystemCondVariable cond;
  // The ownership check comes before anything is released or any sleep begins, so the misuse
  // raises at once instead of blocking.
  const Diagnose::AssertError e = raisedBy([&] { cond.wait(mutex); });
  EXPECT_EQ("mutex.m_lockCount != 0 && mutex.m_pOwner == ((void*) pthread_self())",
            BasisTest::argOf(e, "condition"));
}

}  // namespace
}  // namespace Synchronization
