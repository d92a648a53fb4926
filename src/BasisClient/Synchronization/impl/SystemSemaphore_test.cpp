#include "BasisClient/Synchronization/SystemSemaphore.hpp"

#include <sys/syscall.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "BasisClient/Synchronization/impl/CaughtTimedWait.hpp"
#include "gtest/gtest.h"
#include "testsupport/TestWaits.hpp"

namespace Synchronization {
namespace {

// Units left, counted by taking them all and giving them back.
template <class S>
int unitsOf(S& sem) {
  int n = 0;
  while (sem.tryWait()) ++n;
  for (int i = 0; i < n; ++i) sem.signal();
  return n;
}

TEST(SystemSemaphore, TryWaitForSeveralIsAllOrNothing) {
  SystemSemaphore sem(2);
  EXPECT_FALSE(sem.tryWait(3));
  EXPECT_EQ(2, unitsOf(sem));
  EXPECT_TRUE(sem.tryWait(0));
  EXPECT_TRUE(sem.tryWait(2));
  EXPECT_EQ(0, unitsOf(sem));
  EXPECT_FALSE(sem.tryWait());
}

TEST(SystemSemaphore, WaitBlocksUntilSignalled) {
  SystemSemaphore sem(0);
  std::atomic<bool> passed{false};
  std::atomic<pid_t> waiterId{0};
  std::thread waiter([&] {
    waiterId = testsupport::currentThreadId();
    sem.wait();
    passed = true;
  });
  // Without a unit the waiter goes to sleep in its wait.
  while (waiterId.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(testsupport::waitUntilAsleep(waiterId.load()));
  EXPECT_FALSE(passed);
  sem.signal();
  waiter.join();
  EXPECT_TRUE(passed);
}

TEST(SystemTimedSemaphore, TimedWaitGivesBackWhatItTookOnTimeout) {
  SystemTimedSemaphore sem(2);
  // Short of a unit, the wait sleeps in the kernel until a deadline on the
  // wall clock the time-out after it began, then times out and gives back
  // the units it took.
  const BasisTest::CaughtWait c = BasisTest::catchTimedWait(
      SYS_futex, testsupport::within(&sem, sizeof sem), 3, 2000, CLOCK_REALTIME, [&](std::uint64_t us) {
        EXPECT_TRUE(sem.timedWait(us, 3));
        EXPECT_EQ(2, unitsOf(sem));
      });
  ASSERT_TRUE(c.seen) << "no timed wait was seen asleep in the kernel";
  const std::int64_t asked = static_cast<std::int64_t>(c.timeoutUs) * 1000;
  EXPECT_LE(c.startedNanos + asked, c.timeNanos);
  EXPECT_LE(c.timeNanos, c.caughtNanos + asked);
  EXPECT_EQ(2, unitsOf(sem));
  EXPECT_FALSE(sem.timedWait(2000, 2));
  EXPECT_EQ(0, unitsOf(sem));
  EXPECT_TRUE(sem.timedWait(1000));
  EXPECT_FALSE(sem.timedWait(1000, 0));  // nothing wanted: no wait
}

TEST(SystemTimedSemaphore, ZeroTimeoutWaitsWithoutLimit) {
  SystemTimedSemaphore sem(0);
  std::thread signaller([&] { sem.signal(2); });
  EXPECT_FALSE(sem.timedWait(0, 2));
  signaller.join();
  EXPECT_EQ(0, unitsOf(sem));
}

TEST(SystemTimedSemaphore, IsInUse) {
  SystemTimedSemaphore sem(1);
  EXPECT_FALSE(sem.isInUse());
  EXPECT_EQ(1, unitsOf(sem));  // the probe gave its unit back
  sem.wait();
  EXPECT_TRUE(sem.isInUse());
}

}  // namespace
}  // namespace Synchronization
