/*
 * Checks how ReadWriteLock, its scope and handle types, and SystemReadWriteLock move between
 * shared, intent and exclusive holds. Most tests compare the raw lock word: shared holds are
 * counted in the low bits, 0x08 in the top byte marks intent and 0x04 marks exclusive. Timed waits
 * return true when the time ran out and false when the lock was obtained. Misuse is caught through
 * raisedBy and compared by error number or by the literal condition text, so rewording an
 * assertion breaks these tests. Where threads must act in a fixed order, atomic flags sequence
 * them.
 */
#include "BasisClient/Synchronization/ReadWriteLock.hpp"

#include <atomic>
#include <string>
#include <thread>

#include "BasisClient/Execution/Context.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"

namespace Synchronization {
namespace {

using BasisTest::argOf;
using BasisTest::raisedBy;

// Spins, yielding its time slice, until another thread sets the flag. There is no time limit, so a
// step that never happens hangs the test instead of failing it.
void waitFor(const std::atomic<bool>& flag) {
  while (!flag.load()) std::this_thread::yield();
}

TEST(ReadWriteLock, SharedBesideIntent) {
  ReadWriteLock lock("rw", viz::TC_OTHER);
  lock.lockShared();
  EXPECT_EQ(0x0000000000000001ull, lock.getLockBits());
  lock.lockIntent();
  // Intent coexists with shared holds: the intent bit is added and the count of 1 stays.
  EXPECT_EQ(0x0800000000000001ull, lock.getLockBits());
  std::thread reader([&] {
    EXPECT_TRUE(lock.tryLockShared());
    EXPECT_EQ(0x0800000000000002ull, lock.getLockBits());
    EXPECT_FALSE(lock.tryLockIntent());     // one intent holder only
    EXPECT_FALSE(lock.tryLockExclusive());  // excluded by intent and readers
    // Gives back only the reader's hold, so the count drops from 2 to 1; the check after
    // unlockIntent relies on that.
    lock.unlockShared();
  });
  reader.join();
  EXPECT_TRUE(lock.isLockedIntent());
  EXPECT_TRUE(lock.isLockedShared());
  EXPECT_FALSE(lock.isLockedExclusive());
  lock.unlockIntent();
  EXPECT_EQ(0x0000000000000001ull, lock.getLockBits());
  lock.unlockShared();
  EXPECT_EQ(0u, lock.getLockBits());
  EXPECT_FALSE(lock.isLocked());
}

TEST(ReadWriteLock, ExclusiveExcludesEveryone) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  lock.lockExclusive();
  // An exclusive hold is the bit alone, with a shared count of zero.
  EXPECT_EQ(0x0400000000000000ull, lock.getLockBits());
  EXPECT_EQ(&Execution::Context::self(), lock.getOwnerContext());
  std::thread other([&] {
    EXPECT_FALSE(lock.tryLockShared());
    EXPECT_FALSE(lock.tryLockIntent());
    EXPECT_FALSE(lock.tryLockExclusive());
    // True means the wait timed out, since the main thread keeps its exclusive hold until this
    // thread is joined.
    EXPECT_TRUE(lock.timedWaitLockShared(1000));
  });
  other.join();
  // Holds are not recursive.
  EXPECT_EQ("m_pOwner != &context", argOf(raisedBy([&] { lock.lockIntent(); }), "condition"));
  // A blocking request by the holder could only wait for itself, so it raises. The hold survives
  // both failed calls, and the unlock below still succeeds.
  EXPECT_EQ(2010080, raisedBy([&] { lock.lockExclusive(); }).error_no());
  lock.unlockExclusive();
  EXPECT_EQ(0u, lock.getLockBits());
  EXPECT_EQ(nullptr, lock.getOwnerContext());
}

TEST(ReadWriteLock, PromotionWaitsForReadersAndHoldsNewReadersAtTheGate) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  std::atomic<bool> r1In{false}, r2In{false}, r1Go{false}, r2Go{false};
  std::atomic<bool> promoted{false}, demoteGo{false}, r3In{false}, r3Started{false};
  std::thread r1([&] {
    lock.lockShared();
    r1In = true;
    waitFor(r1Go);
    lock.unlockShared();
  });
  std::thread r2([&] {
    lock.lockShared();
    r2In = true;
    waitFor(r2Go);
    lock.unlockShared();
  });
  // Both readers must be inside before the promoter starts, because it expects a shared count of
  // exactly 2 next to its intent bit.
  waitFor(r1In);
  waitFor(r2In);
  std::atomic<bool> intentHeld{false};
  std::thread promoter([&] {
    lock.lockIntent();
    EXPECT_EQ(0x0800000000000002ull, lock.getLockBits());
    intentHeld = true;
    lock.promoteToExclusive();
    promoted = true;
    // The promotion has replaced the intent bit with the exclusive bit, and the count has fallen
    // from 2 to 0 because both readers left.
    EXPECT_EQ(0x0400000000000000ull, lock.getLockBits());
    waitFor(demoteGo);
    lock.demoteToShared();
    lock.unlockShared();
  });
  // The probing loop below takes brief shared holds of its own. Started before the promoter has
  // checked the lock word, it could raise the count from 2 to 3 and fail that check.
  waitFor(intentHeld);
  // Once the promotion waits, the gate is closed to new readers.
  while (lock.tryLockShared()) lock.unlockShared();
  EXPECT_FALSE(promoted.load());
  std::thread r3([&] {
    r3Started = true;
    lock.lockShared();  // waits at the gate, then behind the writer
    r3In = true;
    lock.unlockShared();
  });
  // Shows only that r3 is running, not that it is blocked yet. Either way it can't get in: the
  // gate is already closed, and the exclusive hold follows.
  waitFor(r3Started);
  r1Go = true;
  r1.join();
  EXPECT_FALSE(promoted.load());  // one reader is still inside
  r2Go = true;
  r2.join();
  waitFor(promoted);
  // The promoter keeps its exclusive hold until demoteGo is set, so r3 can't have entered whatever
  // the scheduling.
  EXPECT_FALSE(r3In.load());
  demoteGo = true;
  promoter.join();
  r3.join();
  EXPECT_TRUE(r3In.load());
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(ReadWriteLock, DemoteExclusiveFreesTheIntentLock) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  lock.lockExclusive();
  lock.demoteToShared();
  // Demoting turns the exclusive bit into one shared hold. Shared holds record no owner, so the
  // owner context is cleared as well.
  EXPECT_EQ(0x0000000000000001ull, lock.getLockBits());
  EXPECT_EQ(nullptr, lock.getOwnerContext());
  std::thread other([&] {
    EXPECT_TRUE(lock.tryLockIntent());
    EXPECT_EQ(0x0800000000000001ull, lock.getLockBits());
    lock.unlockIntent();
  });
  other.join();
  // After the demotion the hold counts as shared, so it is released with unlockShared and not with
  // unlockExclusive.
  lock.unlockShared();
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(ReadWriteLock, DemoteIntent) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  lock.lockShared();
  lock.lockIntent();
  lock.demoteToShared();
  // The demoted intent hold joins the shared hold taken before it: 1 + 1 = 2. One unlockShared(2)
  // then releases both.
  EXPECT_EQ(0x0000000000000002ull, lock.getLockBits());
  lock.unlockShared(2);
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(ReadWriteLock, CountErrors) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  lock.lockShared();
  lock.lockShared();
  // Releasing 3 holds when only 2 exist is refused as a whole instead of being cut down to 2.
  const Diagnose::AssertError e = raisedBy([&] { lock.unlockShared(3); });
  EXPECT_EQ(2010047, e.error_no());
  EXPECT_EQ("3", argOf(e, "unlock_count"));
  EXPECT_EQ(2u, lock.getLockBits());  // nothing released
  // Shared holds are taken one per call, although unlockShared accepts a larger count. The
  // demotion that follows raises because only shared holds exist, with no intent or exclusive hold
  // to convert.
  EXPECT_EQ("lockCount == 1", argOf(raisedBy([&] { lock.lockShared(2); }), "condition"));
  EXPECT_EQ("lockCount>0 && m_LockBits & impl::RWL_LOCK_MASK",
            argOf(raisedBy([&] { lock.demoteToShared(); }), "condition"));
  lock.unlockShared(2);
  lock.lockExclusive();
  // The rejected count leaves the exclusive hold in place, which is why unlockExclusive is still
  // due.
  EXPECT_EQ("lockCount == 1", argOf(raisedBy([&] { lock.demoteToShared(2); }), "condition"));
  lock.unlockExclusive();
  EXPECT_EQ("m_LockBits & impl::RWL_INTD_LOCK",
            argOf(raisedBy([&] { lock.unlockIntent(); }), "condition"));
  EXPECT_EQ("m_LockBits & impl::RWL_EXCL_LOCK",
            argOf(raisedBy([&] { lock.unlockExclusive(); }), "condition"));
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(ReadWriteLock, UnlockByAnotherContextRaisesAndKeepsTheLock) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  lock.lockExclusive();
  std::thread other([&] {
    const Diagnose::AssertError e = raisedBy([&] { lock.unlockExclusive(); });
    // The text is compared literally, spelling included.
    EXPECT_EQ("unkown context", argOf(e, "owner"));
  });
  other.join();
  EXPECT_TRUE(lock.isLockedExclusive());
  lock.unlockExclusive();
}

TEST(ReadWriteLock, TimedExclusiveTimeoutLeavesIntentLockFree) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  std::atomic<bool> in{false}, go{false};
  std::thread reader([&] {
    lock.lockShared();
    in = true;
    waitFor(go);
    lock.unlockShared();
  });
  waitFor(in);
  // The reader stays inside until go is set, so this wait has to time out. It must leave nothing
  // behind but the reader's own count of 1.
  EXPECT_TRUE(lock.timedWaitLockExclusive(2000));
  EXPECT_EQ(1u, lock.getLockBits());
  EXPECT_FALSE(lock.timedWaitLockIntent(2000));  // the intent lock is free again
  lock.unlockIntent();
  go = true;
  reader.join();
  // The reader has left and been joined, so the same call now returns false, meaning the lock was
  // obtained.
  EXPECT_FALSE(lock.timedWaitLockExclusive(2000));
  lock.unlockExclusive();
  EXPECT_FALSE(lock.timedWaitLockShared(1000));
  lock.unlockShared();
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(ReadWriteLock, DetachAndAttachExclusiveAcrossThreads) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  lock.lockExclusive();
  // Detaching swaps the owner for a marker value but keeps the lock taken: the other thread's try
  // fails until it attaches, and after that it may unlock as the owner.
  lock.detachFromCurrentContext();
  EXPECT_EQ(ReadWriteLock::s_pDetachedContextPtr, lock.getOwnerContext());
  std::thread other([&] {
    EXPECT_FALSE(lock.tryLockShared());
    lock.attachToCurrentContext();
    EXPECT_EQ(&Execution::Context::self(), lock.getOwnerContext());
    lock.unlockExclusive();
  });
  other.join();
  EXPECT_EQ(0u, lock.getLockBits());
  // An intent hold can be handed over in the same way. The final exclusive try succeeds only if
  // the second thread's unlock really cleared it.
  lock.lockIntent();
  lock.detachFromCurrentContext();
  std::thread intent([&] {
    lock.attachToCurrentContext();
    lock.unlockIntent();
  });
  intent.join();
  EXPECT_TRUE(lock.tryLockExclusive());
  lock.unlockExclusive();
}

TEST(ReadWriteLock, DestroyingAHeldLockRaises) {
  try {
    // The destructor raises at the end of the try block because a shared hold is left. Such a hold
    // has no owner to report, hence "no owner". Without the exception, control reaches FAIL.
    ReadWriteLock lock(ReadWriteLock::StatsNone);
    lock.lockShared();
  } catch (const Diagnose::AssertError& e) {
    e.mark_processed();
    EXPECT_EQ(2010046, e.error_no());
    EXPECT_EQ("no owner", argOf(e, "context"));
    return;
  }
  FAIL() << "not raised";
}

TEST(RelockableRWScope, RelocksAndReleases) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  {
    // The scope takes over the hold from getIntentLock and follows it through each change of mode.
    // At the end of the block it releases whatever it holds then, here the exclusive lock taken
    // after the early unlock.
    RelockableRWScope scope(lock.getIntentLock());
    EXPECT_EQ(RelockableRWScope::INTENT_LOCKED, scope.getLockType());
    scope.promoteToExclusive();
    EXPECT_TRUE(scope.isExclusive());
    EXPECT_EQ(impl::RWL_EXCL_LOCK, lock.getLockBits());
    scope.demoteToShared();
    EXPECT_EQ(1u, lock.getLockBits());
    scope.unlock();
    EXPECT_FALSE(scope.isLocked());
    scope.lockExclusive();
  }
  EXPECT_EQ(0u, lock.getLockBits());
  {
    RelockableRWScope scope(lock.getSharedLock());
    EXPECT_EQ(1u, lock.getLockBits());
    // The refused request must not disturb the scope's shared hold, which its destructor still
    // releases, bringing the word back to 0.
    raisedBy([&] { scope.lockIntent(); });  // already holds shared
  }
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(SharedHandle, CopyAddsAHold) {
  ReadWriteLock lock(ReadWriteLock::StatsNone);
  {
    SharedHandle first(lock.getSharedLock());
    // Each handle owns one hold: copying raises the count to 2, and resetting the copy drops it to
    // 1 without touching the first. Copying an empty handle yields another empty one.
    SharedHandle second = first.copy();
    EXPECT_EQ(2u, lock.getLockBits());
    SharedHandle empty;
    EXPECT_EQ(nullptr, empty.copy().get());
    second.reset();
    EXPECT_EQ(1u, lock.getLockBits());
  }
  EXPECT_EQ(0u, lock.getLockBits());
}

TEST(SystemReadWriteLock, CountersAndHandles) {
  SystemReadWriteLock lock;
  {
    SystemUncheckedSharedHandle a(lock.getSharedLock());
    SystemUncheckedSharedHandle b = a.copy();
    // The counter is the number of shared holds, 0 when free and -1 while held exclusively.
    EXPECT_EQ(2, lock.getCounter());
    EXPECT_FALSE(lock.tryLockExclusive());
  }
  EXPECT_EQ(0, lock.getCounter());
  lock.lockExclusive();
  EXPECT_EQ(-1, lock.getCounter());
  EXPECT_EQ(2010080, raisedBy([&] { lock.lockShared(); }).error_no());  // would wait for itself
  EXPECT_EQ(2010081, raisedBy([&] { lock.unlockShared(); }).error_no());
  lock.detachFromCurrentContext();
  std::thread other([&] {
    lock.attachToCurrentContext();
    lock.unlockExclusive();
  });
  other.join();
  EXPECT_EQ(0, lock.getCounter());
  EXPECT_FALSE(lock.timedWaitLockShared(1000));
  // The main thread still has the shared hold from the timed wait above, so the writer times out
  // and has nothing to unlock.
  std::thread writer([&] { EXPECT_TRUE(lock.timedWaitLockExclusive(1000)); });
  writer.join();
  lock.unlockShared();
}

}  // namespace
}  // namespace Synchronization
