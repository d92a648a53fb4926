/*
 * Checks the rules for who may lock, unlock, detach and attach a Mutex, and what it raises when
 * they are broken. Ownership goes by execution context, so several tests start a second thread to
 * act as a stranger to the lock. Misuse is provoked inside raisedBy(), and the resulting
 * AssertError is then compared by message text, argument or error number. The last tests cover
 * destruction while locked, both in normal flow and during unwinding.
 */
#include "BasisClient/Synchronization/Mutex.hpp"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"

namespace Synchronization {
namespace {

using BasisTest::argOf;
using BasisTest::messageOf;
using BasisTest::otherThreadGets;
using BasisTest::raisedBy;

TEST(Mutex, RecursiveByContext) {
  Mutex mutex("test", viz::TC_OTHER);
  mutex.lock();
  // The owner can lock again, which raises the count to 2. The first unlock() only brings it down
  // to 1, so the other thread is still refused until the second one.
  EXPECT_TRUE(mutex.tryLock());
  EXPECT_EQ(2u, mutex.getLockCount());
  EXPECT_TRUE(mutex.isSelfOwned());
  EXPECT_EQ(&Execution::Context::self(), mutex.getOwner());
  mutex.unlock();
  EXPECT_TRUE(mutex.isSelfOwned());
  EXPECT_FALSE(otherThreadGets(mutex));
  mutex.unlock();
  EXPECT_FALSE(mutex.isSelfOwned());
  EXPECT_TRUE(otherThreadGets(mutex));
}

TEST(Mutex, LockWaitsForTheOwner) {
  Mutex mutex(Mutex::StatsNone);
  int guarded = 0;
  mutex.lock();
  std::atomic<bool> started{false};
  std::thread other([&] {
    // Set just before the lock attempt, so the main thread cannot know whether this one is already
    // waiting. Either way it must read 1, because guarded is written before unlock().
    started = true;
    LockedScope<Mutex, false> scope(mutex);
    EXPECT_EQ(1, guarded);
    guarded = 2;
  });
  while (!started) std::this_thread::yield();
  guarded = 1;
  mutex.unlock();
  other.join();
  EXPECT_EQ(2, guarded);
}

TEST(Mutex, UnlockByAnotherContextRaises) {
  Mutex mutex(Mutex::StatsNone);
  const Diagnose::AssertError free = raisedBy([&] { mutex.unlock(); });
  EXPECT_NE(std::string::npos, messageOf(free).find(" not locked when unlocking by context "));
  mutex.lock();
  std::thread other([&] { raisedBy([&] { mutex.unlock(); }); });
  other.join();
  // The refused unlock must leave the owner in place, otherwise the last unlock() here would raise
  // too.
  EXPECT_TRUE(mutex.isSelfOwned());
  mutex.unlock();
}

TEST(Mutex, DetachAndAttachAcrossContexts) {
  Mutex mutex(Mutex::StatsNone);
  mutex.lock();
  mutex.detachFromCurrentContext();
  EXPECT_EQ(Mutex::s_pDetachedContextPtr, mutex.getOwner());
  EXPECT_FALSE(mutex.isSelfOwned());
  // Nobody can take or unlock it while detached.
  EXPECT_FALSE(otherThreadGets(mutex));
  EXPECT_EQ(0u, messageOf(raisedBy([&] { mutex.unlock(); }))
                    .find("Mutex at "));
  EXPECT_NE(std::string::npos,
            messageOf(raisedBy([&] { mutex.unlock(); })).find("locked but in detached state"));
  std::atomic<bool> lockerStarted{false};
  std::atomic<bool> lockerGot{false};
  std::thread locker([&] {
    lockerStarted = true;
    mutex.lock();  // waits until the holder has attached and unlocked
    lockerGot = true;
    mutex.unlock();
  });
  while (!lockerStarted) std::this_thread::yield();
  std::thread attacher([&] {
    mutex.attachToCurrentContext();
    EXPECT_TRUE(mutex.isSelfOwned());
    // The attacher still holds the mutex here, so a true value would mean the locker got in while
    // it was detached.
    EXPECT_FALSE(lockerGot.load());
    mutex.unlock();
  });
  attacher.join();
  locker.join();
  EXPECT_TRUE(lockerGot.load());
  EXPECT_TRUE(otherThreadGets(mutex));
}

// The mutex is free, so both calls fail: detaching needs a single hold by the caller, attaching a
// detached mutex. The condition texts are compared whole.
TEST(Mutex, DetachAttachPreconditions) {
  Mutex mutex(Mutex::StatsNone);
  EXPECT_EQ("currentContext != NULL && checkPtr == currentContext && m_LockCount == 1",
            argOf(raisedBy([&] { mutex.detachFromCurrentContext(); }), "condition"));
  EXPECT_EQ("currentContext != NULL && s_pDetachedContextPtr == checkPtr && m_LockCount == 1",
            argOf(raisedBy([&] { mutex.attachToCurrentContext(); }), "condition"));
}

TEST(Mutex, TimedWaitLockIsNotOffered) {
  Mutex mutex(Mutex::StatsNone);
  EXPECT_EQ(1000090, raisedBy([&] { mutex.timedWaitLock(10); }).error_no());
}

TEST(Mutex, DestroyingALockedMutexRaises) {
  try {
    // The raise comes from the destructor at the end of the try block, so FAIL() is reached only
    // if it stays silent.
    Mutex mutex(Mutex::StatsNone);
    mutex.lock();
  } catch (const Diagnose::AssertError& e) {
    e.mark_processed();
    EXPECT_EQ(2010025, e.error_no());
    EXPECT_EQ("unknown owner", argOf(e, "ownerName"));
    EXPECT_EQ("1", argOf(e, "lockCount"));
    return;
  }
  FAIL() << "not raised";
}

TEST(Mutex, IsSelfOwnedCreatesNoContext) {
  Mutex mutex(Mutex::StatsNone);
  // A new thread is needed, as the test's own thread may already have a context.
  std::thread fresh([&] {
    EXPECT_FALSE(mutex.isSelfOwned());
    EXPECT_EQ(nullptr, Execution::impl::TLSInstance);
  });
  fresh.join();
}

TEST(Mutex, DestroyingALockedMutexWhileUnwindingLeavesTheProcessAlive) {
  try {
    Mutex mutex(Mutex::StatsNone);
    mutex.lock();
    // The destructor runs while this exception is in flight. A second one leaving it would call
    // std::terminate, so arriving in the handler is itself the check.
    throw std::runtime_error("in flight");
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("in flight", e.what());
  }
}

}  // namespace
}  // namespace Synchronization
