#include "BasisClient/Synchronization/SystemMutex.hpp"

#include <sys/syscall.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SpinLock.hpp"
#include "BasisClient/Synchronization/impl/CaughtTimedWait.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"

namespace Synchronization {
namespace {

using BasisTest::argOf;
using BasisTest::otherThreadGets;
using BasisTest::raisedBy;

TEST(SystemMutex, RecursiveLocksNeedAsManyUnlocks) {
  SystemMutex mutex;
  mutex.lock();
  mutex.lock();
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_EQ(3, mutex.getLockCount());
  mutex.unlock();
  mutex.unlock();
  EXPECT_TRUE(mutex.isLockedByMe());
  EXPECT_FALSE(otherThreadGets(mutex));
  mutex.unlock();
  EXPECT_FALSE(mutex.isLockedByMe());
  EXPECT_EQ(0, mutex.getLockCount());
  EXPECT_TRUE(otherThreadGets(mutex));
}

TEST(SystemMutex, UnlockByNonOwnerRaisesAndChangesNothing) {
  SystemMutex mutex;
  mutex.lock();
  std::thread other([&] {
    const Diagnose::AssertError e = raisedBy([&] { mutex.unlock(); });
    EXPECT_EQ(2010005, e.error_no());
    EXPECT_EQ("1", argOf(e, "m_lockCount"));
    EXPECT_NE("", argOf(e, "m_pOwner"));
  });
  other.join();
  EXPECT_TRUE(mutex.isLockedByMe());
  mutex.unlock();
  // A free mutex has no owner either.
  EXPECT_EQ(2010005, raisedBy([&] { mutex.unlock(); }).error_no());
}

TEST(SystemMutex, TryLockFromAnotherThreadFailsAtOnce) {
  SystemMutex mutex;
  UncheckedSystemMutexScope scope(mutex);
  EXPECT_FALSE(otherThreadGets(mutex));
}

TEST(SystemMutex, DetachAndAttachAcrossThreads) {
  SystemMutex mutex;
  int guarded = 0;
  mutex.lock();
  guarded = 1;
  mutex.detachFromCurrentContext();
  // Detached: owned by nobody, still taken.
  EXPECT_FALSE(mutex.isLockedByMe());
  EXPECT_EQ(2010005, raisedBy([&] { mutex.unlock(); }).error_no());
  EXPECT_FALSE(otherThreadGets(mutex));
  std::thread other([&] {
    mutex.attachToCurrentContext();
    EXPECT_TRUE(mutex.isLockedByMe());
    EXPECT_EQ(1, guarded);
    guarded = 2;
    mutex.unlock();
  });
  other.join();
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_EQ(2, guarded);
  mutex.unlock();
}

TEST(SystemMutex, DetachAndAttachPreconditions) {
  SystemMutex mutex;
  EXPECT_EQ("m_pOwner == current && m_lockCount == 1",
            argOf(raisedBy([&] { mutex.detachFromCurrentContext(); }), "condition"));
  EXPECT_EQ("m_pOwner == (void*) -1 && m_lockCount == 1",
            argOf(raisedBy([&] { mutex.attachToCurrentContext(); }), "condition"));
  mutex.lock();
  mutex.lock();
  raisedBy([&] { mutex.detachFromCurrentContext(); });  // held twice
  mutex.unlock();
  mutex.unlock();
}

TEST(TimedSystemMutex, TimedWaits) {
  TimedSystemMutex mutex;
  EXPECT_FALSE(mutex.timedWaitLock(0));  // free: taken at once
  EXPECT_FALSE(mutex.timedWaitLock(1000));  // owner: recursion
  EXPECT_EQ(2, mutex.getLockCount());
  // Another thread, kept out, sleeps in the kernel until a deadline on the
  // wall clock the time-out after it began, and then times out.
  const BasisTest::CaughtWait c = BasisTest::catchTimedWait(
      SYS_futex, testsupport::within(&mutex, sizeof mutex), 3, 2000, CLOCK_REALTIME,
      [&](std::uint64_t us) { EXPECT_TRUE(mutex.timedWaitLock(us)); });
  ASSERT_TRUE(c.seen) << "no timed wait was seen asleep in the kernel";
  const std::int64_t asked = static_cast<std::int64_t>(c.timeoutUs) * 1000;
  EXPECT_LE(c.startedNanos + asked, c.timeNanos);
  EXPECT_LE(c.timeNanos, c.caughtNanos + asked);
  EXPECT_EQ(2, mutex.getLockCount());
  mutex.unlock();
  mutex.unlock();
  std::thread taker([&] {
    EXPECT_FALSE(mutex.timedWaitLock(1000000));
    mutex.unlock();
  });
  taker.join();
}

TEST(TimedSystemMutex, BlockingTimedWaitGetsTheLockWhenReleased) {
  TimedSystemMutex mutex;
  std::atomic<bool> waiting{false};
  mutex.lock();
  std::thread other([&] {
    waiting = true;
    EXPECT_FALSE(mutex.timedWaitLock(0));
    mutex.unlock();
  });
  while (!waiting) std::this_thread::yield();
  mutex.unlock();
  other.join();
}

TEST(TimedSystemMutex, DetachAndAttach) {
  TimedSystemMutex mutex;
  mutex.lock();
  mutex.detachFromCurrentContext();
  std::thread other([&] {
    mutex.attachToCurrentContext();
    mutex.unlock();
  });
  other.join();
  EXPECT_EQ("old == (void*) -1 && m_lockCount == 1",
            argOf(raisedBy([&] { mutex.attachToCurrentContext(); }), "condition"));
}

TEST(Deadline, AddTimeoutCarries) {
  struct Case {
    long nowNanos;
    std::uint64_t timeoutUs;
    time_t seconds;
    long nanos;
  };
  const Case cases[] = {
      {0, 1500000, 101, 500000000},
      {500000000, 500000, 101, 0},  // exactly 10^9 nanoseconds carry a second
      {999999999, 1, 101, 999},
      {123, 0, 100, 123},
      {0, 999999, 100, 999999000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeoutUs);
    const timespec now{100, c.nowNanos};
    const timespec t = impl::addTimeout(now, c.timeoutUs);
    EXPECT_EQ(c.seconds, t.tv_sec);
    EXPECT_EQ(c.nanos, t.tv_nsec);
  }
}

TEST(SpinLock, ExcludesAndRejectsUnlockOfFreeLock) {
  impl::SpinLock lock;
  EXPECT_EQ("m_count == SpinLockUsed", argOf(raisedBy([&] { lock.unlock(); }), "condition"));
  EXPECT_TRUE(lock.tryLock());
  EXPECT_FALSE(lock.tryLock());
  lock.unlock();

  int counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        LockedScope<impl::SpinLock, false> scope(lock);
        ++counter;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(8000, counter);
  EXPECT_FALSE(lock.isLocked());
}

TEST(LockedScope, EarlyUnlockAndNullLock) {
  SystemMutex mutex;
  {
    SystemMutexScope scope(mutex);
    EXPECT_TRUE(mutex.isLockedByMe());
    scope.unlock();
    EXPECT_FALSE(mutex.isLockedByMe());
  }
  LockedScope<SystemMutex, true> none(static_cast<SystemMutex*>(nullptr));
  EXPECT_FALSE(mutex.isLockedByMe());
}

TEST(LockedScope, ExceptionLeavingACheckedScopePassesThrough) {
  SystemMutex mutex;
  try {
    SystemMutexScope scope(mutex);
    Diagnose::AssertError::triggerAssert("inside", __FILE__, __LINE__);
  } catch (const Diagnose::AssertError& e) {
    e.mark_processed();
  }
  EXPECT_FALSE(mutex.isLockedByMe());
  EXPECT_TRUE(otherThreadGets(mutex));
}

// A scope guard over a lock that was misused inside it (released behind the
// guard's back) finds the lock not held when it releases: with another
// exception in flight, raising would end the process. Guards never raise.
TEST(LockedScope, GuardUnwindingThroughAMisusedLockLeavesTheProcessAlive) {
  SystemMutex mutex;
  try {
    UncheckedSystemMutexScope scope(mutex);
    mutex.unlock();
    throw std::runtime_error("in flight");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("in flight", e.what());
  }
  {
    UncheckedSystemMutexScope scope(mutex);
    mutex.unlock();
  }  // and without an exception in flight: nothing raised either
  EXPECT_TRUE(otherThreadGets(mutex));
}

}  // namespace
}  // namespace Synchronization
