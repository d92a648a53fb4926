#include "BasisClient/Synchronization/SystemMutex.hpp"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SpinLock.hpp"
#include "BasisClient/Synchronization/SystemCondVariable.hpp"
#include "BasisClient/Synchronization/impl/CaughtTimedWait.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/TestWaits.hpp"

namespace Synchronization {
namespace {

using BasisTest::argOf;
using BasisTest::otherThreadGets;
using BasisTest::raisedBy;

// Starts `body` on a thread of its own and returns once that thread sleeps
// in the semaphore of `mutex`, i.e. once it waits in lock() with its claim
// counted.
template <typename Body>
std::thread startBlockedOn(SystemMutex& mutex, Body body) {
  std::atomic<pid_t> id{0};
  std::thread thread([&id, body] {
    id = testsupport::currentThreadId();
    body();
  });
  while (id == 0) std::this_thread::yield();
  EXPECT_TRUE(testsupport::waitUntilBlocked(id, {SYS_futex}, testsupport::within(&mutex, sizeof mutex)));
  return thread;
}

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

// Threads that want the lock at once queue for it: every increment below is
// made under the lock (ThreadSanitizer reports any that is not), the last
// release of a queue leaves the lock free for a try, and a recursive hold
// inside counts no second claim.
TEST(SystemMutex, ContendingThreadsTakeTurns) {
  SystemMutex mutex;
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  long guarded = 0;
  std::atomic<long> taken{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if ((i + t) % 3 == 0) {
          if (!mutex.tryLock()) continue;
        } else {
          mutex.lock();
        }
        taken.fetch_add(1, std::memory_order_relaxed);
        mutex.lock();
        ++guarded;
        mutex.unlock();
        mutex.unlock();
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  // Every blocking lock got its turn.
  EXPECT_GE(guarded, kThreads * (kRounds - (kRounds + 2) / 3));
  EXPECT_EQ(taken.load(), guarded);
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_EQ(1, mutex.getLockCount());
  mutex.unlock();
  EXPECT_TRUE(otherThreadGets(mutex));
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

// A detached lock keeps the claim of a thread blocked in lock(): the thread
// that attaches it must hand it on to that one when it releases, and the
// last release must leave the lock free.
TEST(SystemMutex, DetachedLockHandedOnWhileAThirdThreadWaits) {
  SystemMutex mutex;
  int guarded = 0;
  mutex.lock();
  guarded = 1;
  std::thread waiter = startBlockedOn(mutex, [&] {
    mutex.lock();
    EXPECT_EQ(1, mutex.getLockCount());
    EXPECT_EQ(2, guarded);
    guarded = 3;
    mutex.unlock();
  });
  mutex.detachFromCurrentContext();
  EXPECT_FALSE(otherThreadGets(mutex));
  std::thread owner([&] {
    mutex.attachToCurrentContext();
    EXPECT_EQ(1, mutex.getLockCount());
    EXPECT_EQ(1, guarded);
    guarded = 2;
    EXPECT_FALSE(otherThreadGets(mutex));
    mutex.unlock();
  });
  owner.join();
  waiter.join();
  EXPECT_EQ(3, guarded);
  EXPECT_TRUE(otherThreadGets(mutex));
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_EQ(1, mutex.getLockCount());
  mutex.unlock();
}

// A wait on a condition releases the lock behind the lock's back: with a
// thread blocked in lock() that release must post to it, or the waiter and
// the thread that would signal it sleep for good.
TEST(SystemMutex, ConditionWaitHandsTheLockToABlockedThread) {
  SystemMutex mutex;
  SystemCondVariable cond;
  bool ready = false;
  mutex.lock();
  mutex.lock();
  std::thread signaller = startBlockedOn(mutex, [&] {
    mutex.lock();
    ready = true;
    cond.signal();
    mutex.unlock();
  });
  while (!ready) cond.wait(mutex);
  EXPECT_TRUE(mutex.isLockedByMe());
  EXPECT_EQ(2, mutex.getLockCount());
  EXPECT_FALSE(otherThreadGets(mutex));
  mutex.unlock();
  mutex.unlock();
  signaller.join();
  EXPECT_TRUE(otherThreadGets(mutex));
}

// Run in a process of its own, so that the threads beside the fork are
// only the ones made here.
TEST(SystemMutex, TryLockTakesTheLockInAForkedChild) {
  EXPECT_EQ(0, testsupport::runTestInOwnProcess("SystemMutex.DISABLED_ForkWhileAnotherThreadWaitsInLock"));
}

// In a child forked while another thread waited in lock(), that thread is
// gone and its claim stays. Every release there posts a unit nobody waits
// for, and a try must take it as it took the semaphore's one unit before
// claims were counted.
TEST(SystemMutex, DISABLED_ForkWhileAnotherThreadWaitsInLock) {
  SystemMutex mutex;
  mutex.lock();
  std::thread waiter = startBlockedOn(mutex, [&] {
    mutex.lock();
    mutex.unlock();
  });
  const pid_t child = fork();
  if (child == 0) {
    // Only this thread lives here: the answer is the exit code, and no
    // test-framework code runs.
    int code = 0;
    try {
      mutex.unlock();
      if (!mutex.tryLock()) {
        code = 1;
      } else if (mutex.getLockCount() != 1) {
        code = 2;
      } else {
        mutex.unlock();
        // The try's own release must post again for the claim left behind.
        if (!mutex.tryLock()) code = 3;
      }
    } catch (...) {
      code = 4;
    }
    _exit(code);
  }
  EXPECT_LT(0, child);
  if (child > 0) {
    EXPECT_EQ(0, testsupport::waitForChild(child));
  }
  mutex.unlock();
  waiter.join();
  EXPECT_TRUE(otherThreadGets(mutex));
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
