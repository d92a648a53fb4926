/*
 * Implements a lock with shared, intent and exclusive holds on top of three low-level parts: an
 * intent lock, a read-write lock and a promotion event. m_LockBits mirrors the state as a shared
 * count plus an intent or exclusive bit, and m_pOwner names the intent or exclusive holder. Intent
 * and exclusive callers take the intent lock first and the read-write lock second, then update the
 * word and the owner; unlocking undoes this with the intent lock last. Shared callers pass the
 * event and take only the read-write lock. The views, RelockableRWScope and SharedHandle forward
 * to these methods and add no locking of their own.
 */
#include "BasisClient/Synchronization/ReadWriteLock.hpp"

#include <cerrno>
#include <cstdint>
#include <exception>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/impl/LockOwner.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "BasisClient/impl/Timer.hpp"
#include "viz/base/message_argument.hpp"

namespace Synchronization {

using Execution::Context;
using impl::nameOf;
using impl::RWL_EXCL_LOCK;
using impl::RWL_INTD_LOCK;
using impl::RWL_LOCK_MASK;
using impl::RWL_SHRD_MASK;

namespace {

// Reports a lock word that does not fit the attempted step, together with the acting context.
[[noreturn]] void raiseBits(const char* file, int line, const viz::error_code& code,
                            const char* condition, const Context& context, std::uint64_t bits) {
  Diagnose::AssertError e(file, line, code, condition);
  e << viz::msgarg_text("context", nameOf(&context)) << viz::msgarg_uint64("LockBits", bits, true);
  viz::tThrow(e);
}

[[noreturn]] void raiseOldBits(const char* file, int line, const char* condition,
                               std::uint64_t old) {
  Diagnose::AssertError e(file, line, "oldLockBits = $old$", condition);
  e << viz::msgarg_uint64("old", old, true);
  viz::tThrow(e);
}

// Microseconds left of `timeoutUs` since `start`; 0 when none.
std::uint64_t timeLeft(std::uint64_t start, std::uint64_t timeoutUs) {
  return Basis::Timer::microsLeft(start, Basis::Timer::getMicroTimer(), timeoutUs);
}

}  // namespace

// These values stand in m_pOwner in place of a real context. They are told apart by address alone,
// which lets setOwnerPtr() choose a fitting message.
const Context* const ReadWriteLock::s_pInvalidContextPtr = nullptr;
const Context* const ReadWriteLock::s_pDetachedContextPtr = impl::detachedOwnerMarker();
const Context* const ReadWriteLock::s_pDestroyedContextPtr = impl::destroyedOwnerMarker();

// The name and component are not used here. The event must start out set, because
// tryLockSharedOnce() refuses readers while it is not.
ReadWriteLock::ReadWriteLock(const char*, viz::tesk_component)
    : m_LLPromoEvent(false, true), m_LockBits(0), m_pOwner(nullptr) {}

ReadWriteLock::ReadWriteLock(StatsSpec)
    : m_LLPromoEvent(false, true), m_LockBits(0), m_pOwner(nullptr) {}

ReadWriteLock::~ReadWriteLock() noexcept(false) {
  // Leaves the destroyed marker behind and picks up the last owner in one step. Both values are
  // needed below: shared holds show only in the word, while intent and exclusive holds also show
  // in the owner.
  const Context* firstOwner = m_pOwner.exchange(s_pDestroyedContextPtr, std::memory_order_acq_rel);
  const std::uint64_t bits = m_LockBits.load(std::memory_order_acquire);
  if (std::uncaught_exceptions() != 0) {
    // Raising now would end the process.
    if (bits != 0 || firstOwner != s_pInvalidContextPtr) {
      Diagnose::traceMisuse(__FILE__, __LINE__,
                            "ReadWriteLock destroyed while locked, during unwinding");
    }
    return;
  }
  if (bits != 0 || firstOwner != s_pInvalidContextPtr) {
    const char* ownerName = impl::ownerMarkerName(firstOwner);
    Diagnose::AssertError e(__FILE__, __LINE__, Synchronization::ERR_RWLOCK_LOCKED_UNEXPECTED,
                            "m_LockBits==0 && s_pInvalidContextPtr == firstOwner");
    e << viz::msgarg_text("context", ownerName) << viz::msgarg_ptr("m_pOwner", firstOwner)
      << viz::msgarg_uint64("m_LockBits", bits, true);
    viz::tThrow(e);
  }
  // A promotion clears the owner and the intent bit before it waits for the readers. Once the last
  // reader has left, word and owner both look free, and only the unset event shows that a
  // promotion is under way.
  if (!m_LLPromoEvent.isSet()) {
    Diagnose::AssertError::triggerAssert("m_LLPromoEvent.isSet() == true", __FILE__, __LINE__);
  }
}

// ---- Word bookkeeping ----

void ReadWriteLock::addSharedHolds(std::uint64_t count) {
  // The caller must already have `count` low-level shared holds; this only records them. Both
  // failure paths therefore give those holds back before raising. When the exchange fails, `old`
  // is reloaded and every check runs again on the new value.
  std::uint64_t old = m_LockBits.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t expected = old & (RWL_SHRD_MASK | RWL_INTD_LOCK);
    // The sum is checked before it is stored, since a count that outgrows its mask would spill
    // into other bits. With an intent holder and two readers, adding one gives a newCount of 3,
    // and the intent bit is put back in the exchange.
    const std::uint64_t newCount = (expected & RWL_SHRD_MASK) + count;
    if (newCount != (newCount & RWL_SHRD_MASK)) {
      for (std::uint64_t i = 0; i < count; ++i) m_LLRWLock.unlockShared();
      Diagnose::AssertError e(__FILE__, __LINE__, Synchronization::ERR_RWLOCK_TOOMANY_SHARED,
                              "new_LockCount == (new_LockCount & impl::RWL_SHRD_MASK)");
      e << viz::msgarg_uint64("LockBits", old, true) << viz::msgarg_uint64("new_LockCount", newCount)
        << viz::msgarg_uint64("lockCount", count);
      viz::tThrow(e);
    }
    // A low-level shared hold and an exclusive bit exclude each other, so any bit besides count
    // and intent means the word and the low-level lock disagree.
    if (old != expected) {
      for (std::uint64_t i = 0; i < count; ++i) m_LLRWLock.unlockShared();
      raiseOldBits(__FILE__, __LINE__,
                   "old_LockBits == (old_LockBits & (impl::RWL_SHRD_MASK | impl::RWL_INTD_LOCK))",
                   old);
    }
    if (m_LockBits.compare_exchange_weak(old, (expected & RWL_INTD_LOCK) | newCount,
                                         std::memory_order_acq_rel)) {
      return;
    }
  }
}

// Marks the word once the caller has both the intent lock and a low-level shared hold. Readers may
// be counted already, but an intent or exclusive bit may not be there; in that case both holds are
// given back before raising.
void ReadWriteLock::setIntentBit() {
  std::uint64_t old = m_LockBits.load(std::memory_order_relaxed);
  for (;;) {
    if (old != (old & RWL_SHRD_MASK)) {
      m_LLRWLock.unlockShared();
      m_LLIntentLock.unlock();
      raiseOldBits(__FILE__, __LINE__, "old_LockBits == (old_LockBits & impl::RWL_SHRD_MASK)", old);
    }
    // The addition acts as setting the bit, because the check above has shown it to be clear. Two
    // readers stay counted as two.
    if (m_LockBits.compare_exchange_weak(old, old + RWL_INTD_LOCK, std::memory_order_acq_rel)) {
      return;
    }
  }
}

// Drops the intent bit and keeps the shared count. The low-level holds are left alone, so the
// caller has to release them afterwards.
void ReadWriteLock::clearIntentBit(const Context& context) {
  std::uint64_t old = m_LockBits.load(std::memory_order_relaxed);
  for (;;) {
    if ((old & RWL_INTD_LOCK) == 0) {
      raiseBits(__FILE__, __LINE__, Synchronization::ERR_RWLOCK_NOTINTEND,
                "old_LockBits & impl::RWL_INTD_LOCK", context, old);
    }
    if (m_LockBits.compare_exchange_weak(old, old & RWL_SHRD_MASK, std::memory_order_acq_rel)) {
      return;
    }
  }
}

// Raises EDEADLK as a system error if the context is the recorded owner. Only intent and exclusive
// holds are recorded, so shared holders are not recognised here.
void ReadWriteLock::checkNotOwner(const Context& context) const {
  // Holds are not recursive: waiting for itself would never end.
  if (m_pOwner.load(std::memory_order_acquire) == &context) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_RW_LOCK,
                                     "rc == 0", EDEADLK);
  }
}

// Moves m_pOwner from `expected` to `newOwner` in one atomic step, which makes it both the
// ownership check and the update. Lock paths expect no owner, unlock paths expect the caller, and
// attaching expects the detached marker. On a mismatch the owner stays as it was and an error is
// raised.
void ReadWriteLock::setOwnerPtr(const Context* newOwner, const Context* expected,
                                const Context* acting) {
  const Context* old = expected;
  // The strong form matters: there is no retry loop, so a spurious failure would be reported as a
  // wrong owner. On failure `old` receives the pointer actually found. If B unlocks while A owns
  // the lock, `old` becomes A and the last text is chosen.
  if (m_pOwner.compare_exchange_strong(old, newOwner, std::memory_order_acq_rel)) return;
  const char* text;
  if (old == s_pInvalidContextPtr) {
    text = "rwlock at $addr$ not locked but expected with $expected$ by context $context$ at "
           "$contextaddr$";
  } else if (old == s_pDetachedContextPtr) {
    text = "rwlock at $addr$ locked but in detached state, but expected with $expected$ by "
           "context $context$ at $contextaddr$";
  } else if (old == s_pDestroyedContextPtr) {
    text = "rwlock at $addr$ in destroyed state, but expected with $expected$ by context "
           "$context$ at $contextaddr$";
  } else {
    text = "rwlock at $addr$ locked by context $owner$ at $owneraddr$, but expected with "
           "$expected$ by context $context$ at $contextaddr$";
  }
  Diagnose::AssertError e(__FILE__, __LINE__, text, "0");
  e << viz::msgarg_ptr("addr", this) << viz::msgarg_ptr("expected", expected)
    << viz::msgarg_text("context", nameOf(acting)) << viz::msgarg_ptr("contextaddr", acting);
  // Only the last text has places for the owner and its address.
  if (old != s_pInvalidContextPtr && old != s_pDetachedContextPtr &&
      old != s_pDestroyedContextPtr) {
    // The old owner may be gone; its name is not read. The typo is kept:
    // logs are matched on these texts.
    e << viz::msgarg_text("owner", "unkown context") << viz::msgarg_ptr("owneraddr", old);
  }
  viz::tThrow(e);
}

// ---- Shared ----

bool ReadWriteLock::tryLockSharedOnce() {
  // The event is asked first, so that new readers stay out while a promotion waits for the present
  // ones to leave. A false result leaves no hold behind.
  if (!m_LLPromoEvent.isSet() || !m_LLRWLock.tryLockShared()) return false;
  addSharedHolds(1);
  return true;
}

void ReadWriteLock::lockShared(const Context& context, std::uint64_t count) {
  // The count is part of the signature, but only a single hold per call is accepted.
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  if (tryLockSharedOnce()) return;
  // The owner check is limited to an exclusive hold, because an intent holder may take a shared
  // hold beside its own intent. This must come before the waits below, which the exclusive holder
  // could not end by itself.
  if ((m_LockBits.load(std::memory_order_acquire) & RWL_EXCL_LOCK) != 0) checkNotOwner(context);
  // Waits for a running promotion to finish before queueing at the low-level lock.
  if (!m_LLPromoEvent.isSet()) m_LLPromoEvent.wait();
  m_LLRWLock.lockShared();
  addSharedHolds(1);
}

bool ReadWriteLock::tryLockShared(const Context&, std::uint64_t count) {
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  return tryLockSharedOnce();
}

// Returns true on timeout and false once the hold is taken, the reverse of tryLockShared(). A
// timeout of 0 means waiting without limit, not a single try.
bool ReadWriteLock::timedWaitLockShared(const Context& context, std::uint64_t timeoutUs,
                                        std::uint64_t count) {
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  if (timeoutUs == 0) {
    lockShared(context, 1);
    return false;
  }
  if (tryLockSharedOnce() || tryLockSharedOnce()) return false;
  const std::uint64_t start = Basis::Timer::getMicroTimer();
  // The event and the low-level lock share one time budget. With a timeout of 1000 and 300 spent
  // on the event, timeLeft() grants the lock 700. If nothing is left, the lock is not tried again.
  if (m_LLPromoEvent.isSet() || !m_LLPromoEvent.timedWait(timeoutUs)) {
    const std::uint64_t left = timeLeft(start, timeoutUs);
    if (left > 0 && !m_LLRWLock.timedWaitLockShared(left)) {
      addSharedHolds(1);
      return false;
    }
  }
  return true;
}

// Gives back `count` holds, lowering the word first and the low-level lock after it. In the other
// order a writer could get in and still find a shared count, which lockExclusive() treats as an
// error. The context serves only the error text, as shared holds have no recorded owner.
void ReadWriteLock::unlockShared(const Context& context, std::uint64_t count) {
  std::uint64_t old = m_LockBits.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t shared = old & RWL_SHRD_MASK;
    // Checked before the subtraction, because an unsigned count would wrap. Releasing 2 with only
    // 1 recorded raises and changes nothing.
    if (shared < count) {
      Diagnose::AssertError e(__FILE__, __LINE__, Synchronization::ERR_RWLOCK_NOTENOUGH_SHARED,
                              "old_SharedCount >= lockCount");
      e << viz::msgarg_text("context", nameOf(&context))
        << viz::msgarg_uint64("LockBits", old, true) << viz::msgarg_uint64("unlock_count", count);
      viz::tThrow(e);
    }
    if (m_LockBits.compare_exchange_weak(old, (shared - count) | (old & RWL_INTD_LOCK),
                                         std::memory_order_acq_rel)) {
      break;
    }
  }
  for (std::uint64_t i = 0; i < count; ++i) m_LLRWLock.unlockShared();
}

// ---- Intent ----

void ReadWriteLock::lockIntent(const Context& context) {
  // A context that already owns the lock would wait here for itself. The owner is also set for
  // intent holds, so a second lockIntent() by the same context ends here as well.
  if (m_pOwner.load(std::memory_order_acquire) == &context) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Try to lock intend but is already lock exclusive by this context.",
                            "m_pOwner != &context");
    viz::tThrow(e);
  }
  // The intent lock keeps out other intent and exclusive callers, while the low-level hold is
  // merely shared, so readers can still come and go.
  m_LLIntentLock.lock();
  m_LLRWLock.lockShared();
  setIntentBit();
  setOwnerPtr(&context, s_pInvalidContextPtr, &context);
}

bool ReadWriteLock::tryLockIntent(const Context& context) {
  if (m_pOwner.load(std::memory_order_acquire) == &context) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Try to lock intend but is already lock exclusive by this context.",
                            "m_pOwner != &context");
    viz::tThrow(e);
  }
  if (!m_LLIntentLock.tryLock()) return false;
  // If a writer has the low-level lock, the intent lock is handed back, so a false result leaves
  // nothing held.
  if (!m_LLRWLock.tryLockShared()) {
    m_LLIntentLock.unlock();
    return false;
  }
  setIntentBit();
  setOwnerPtr(&context, s_pInvalidContextPtr, &context);
  return true;
}

// As with the other timed calls, true means timeout and 0 means no limit. The first attempt
// through tryLockIntent() also brings its check for an owner calling again.
bool ReadWriteLock::timedWaitLockIntent(const Context& context, std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    lockIntent(context);
    return false;
  }
  if (tryLockIntent(context)) return false;
  const std::uint64_t start = Basis::Timer::getMicroTimer();
  if (m_LLIntentLock.timedWaitLock(timeoutUs)) return true;
  // Whatever the intent lock used up is taken off the wait for the shared hold.
  const std::uint64_t left = timeLeft(start, timeoutUs);
  if (left > 0 && !m_LLRWLock.timedWaitLockShared(left)) {
    const Context* checkPtr = m_pOwner.load(std::memory_order_acquire);
    if (checkPtr == &context) {
      // Both low-level holds are released before raising, so the error does not leave the lock
      // taken.
      m_LLRWLock.unlockShared();
      m_LLIntentLock.unlock();
      Diagnose::AssertError e(__FILE__, __LINE__, "own context unexpected, $owner$",
                              "checkPtr != &context");
      e << viz::msgarg_ptr("owner", checkPtr);
      viz::tThrow(e);
    }
    setIntentBit();
    setOwnerPtr(&context, s_pInvalidContextPtr, &context);
    return false;
  }
  // Time ran out on the second lock, so the first one has to be released too.
  m_LLIntentLock.unlock();
  return true;
}

void ReadWriteLock::unlockIntent(const Context& context) {
  if ((m_LockBits.load(std::memory_order_acquire) & RWL_INTD_LOCK) == 0) {
    Diagnose::AssertError::triggerAssert("m_LockBits & impl::RWL_INTD_LOCK", __FILE__, __LINE__);
  }
  // The owner check comes before any change, so a call by the wrong context raises with the hold
  // intact.
  setOwnerPtr(s_pInvalidContextPtr, &context, &context);
  // The bit has to go before the intent lock does. Otherwise the next intent caller could get in
  // and find it still set, which setIntentBit() reports as an error.
  clearIntentBit(context);
  m_LLRWLock.unlockShared();
  m_LLIntentLock.unlock();
}

// ---- Exclusive ----

void ReadWriteLock::lockExclusive(const Context& context) {
  // Must precede the waits: a context with an intent hold would otherwise wait for its own shared
  // hold to go. Such a caller uses promoteToExclusive() instead.
  checkNotOwner(context);
  m_LLIntentLock.lock();
  m_LLRWLock.lockExclusive();
  // Other holders clear their part of the word before they release the low-level lock, so it must
  // read 0 once the exclusive hold is in place.
  if (m_LockBits.load(std::memory_order_acquire) != 0) {
    m_LLRWLock.unlockExclusive();
    m_LLIntentLock.unlock();
    Diagnose::AssertError::triggerAssert("m_LockBits == 0", __FILE__, __LINE__);
  }
  // A plain store is enough, since the exclusive low-level hold keeps others from changing the
  // word.
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  setOwnerPtr(&context, s_pInvalidContextPtr, &context);
}

// Takes both low-level locks without waiting, or neither. The word is checked just as in
// lockExclusive(), but the bits found are added to the error.
bool ReadWriteLock::tryLockExclusive(const Context& context) {
  if (!m_LLIntentLock.tryLock()) return false;
  if (!m_LLRWLock.tryLockExclusive()) {
    m_LLIntentLock.unlock();
    return false;
  }
  const std::uint64_t bits = m_LockBits.load(std::memory_order_acquire);
  if (bits != 0) {
    m_LLRWLock.unlockExclusive();
    m_LLIntentLock.unlock();
    Diagnose::AssertError e(__FILE__, __LINE__, "m_LockBits != 0 $bits$", "m_LockBits == 0");
    e << viz::msgarg_uint64("bits", bits, true);
    viz::tThrow(e);
  }
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  setOwnerPtr(&context, s_pInvalidContextPtr, &context);
  return true;
}

bool ReadWriteLock::timedWaitLockExclusive(const Context& context, std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    lockExclusive(context);
    return false;
  }
  if (tryLockExclusive(context)) return false;
  // Comes after the quick try and before the first wait, so an owner calling again gets the
  // deadlock error at once instead of using up its timeout.
  checkNotOwner(context);
  const std::uint64_t start = Basis::Timer::getMicroTimer();
  if (m_LLIntentLock.timedWaitLock(timeoutUs)) return true;
  const std::uint64_t left = timeLeft(start, timeoutUs);
  // Gets only the time the intent lock left over. From here on the steps match lockExclusive(),
  // and failing to get the lock in time releases the intent lock.
  if (left > 0 && !m_LLRWLock.timedWaitLockExclusive(left)) {
    if (m_LockBits.load(std::memory_order_acquire) != 0) {
      m_LLRWLock.unlockExclusive();
      m_LLIntentLock.unlock();
      Diagnose::AssertError::triggerAssert("m_LockBits == 0", __FILE__, __LINE__);
    }
    m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
    setOwnerPtr(&context, s_pInvalidContextPtr, &context);
    return false;
  }
  m_LLIntentLock.unlock();
  return true;
}

void ReadWriteLock::unlockExclusive(const Context& context) {
  if ((m_LockBits.load(std::memory_order_acquire) & RWL_EXCL_LOCK) == 0) {
    Diagnose::AssertError::triggerAssert("m_LockBits & impl::RWL_EXCL_LOCK", __FILE__, __LINE__);
  }
  setOwnerPtr(s_pInvalidContextPtr, &context, &context);
  // The word must be 0 before the low-level lock opens. A reader entering earlier would find the
  // exclusive bit, and addSharedHolds() would raise.
  m_LockBits.store(0, std::memory_order_release);
  m_LLRWLock.unlockExclusive();
  m_LLIntentLock.unlock();
}

// ---- Promotion and demotion ----

void ReadWriteLock::promoteToExclusive(const Context& context) {
  if ((m_LockBits.load(std::memory_order_acquire) & RWL_INTD_LOCK) == 0) {
    Diagnose::AssertError::triggerAssert("m_LockBits & impl::RWL_INTD_LOCK", __FILE__, __LINE__);
  }
  // The owner check comes first, so a call by the wrong context changes
  // nothing.
  setOwnerPtr(s_pInvalidContextPtr, &context, &context);
  // Holds back new readers, so a steady stream of them cannot keep the promotion waiting.
  m_LLPromoEvent.reset();
  clearIntentBit(context);
  // The intent lock stays held, so no other writer can get in while the
  // readers inside leave.
  m_LLRWLock.unlockShared();
  // The caller's own shared hold had to go first, because the exclusive lock waits for every
  // shared hold to end.
  m_LLRWLock.lockExclusive();
  if (m_LockBits.load(std::memory_order_acquire) != 0) {
    Diagnose::AssertError::triggerAssert("m_LockBits == 0", __FILE__, __LINE__);
  }
  m_LockBits.store(RWL_EXCL_LOCK, std::memory_order_release);
  setOwnerPtr(&context, s_pInvalidContextPtr, &context);
  // Readers waiting at the event may go on, but the low-level lock now stops them until the
  // exclusive hold ends.
  m_LLPromoEvent.set();
}

// Turns an intent or exclusive hold into one shared hold by releasing it and locking again. With
// an intent holder and two readers, the word goes from intent plus 2 to 2 and then to 3.
// Afterwards there is no owner, and the hold is released with unlockShared().
void ReadWriteLock::demoteToShared(const Context& context, std::uint64_t count) {
  const std::uint64_t bits = m_LockBits.load(std::memory_order_acquire);
  if (count == 0 || (bits & RWL_LOCK_MASK) == 0) {
    Diagnose::AssertError::triggerAssert("lockCount>0 && m_LockBits & impl::RWL_LOCK_MASK",
                                         __FILE__, __LINE__);
  }
  if (count != 1) Diagnose::AssertError::triggerAssert("lockCount == 1", __FILE__, __LINE__);
  setOwnerPtr(s_pInvalidContextPtr, &context, &context);
  const bool wasExclusive = (bits & RWL_EXCL_LOCK) != 0;
  if (wasExclusive) {
    std::uint64_t expected = RWL_EXCL_LOCK;
    // The exclusive bit must stand alone in the word. On failure `expected` receives the bits
    // found, which then go into the error.
    if (!m_LockBits.compare_exchange_strong(expected, 0, std::memory_order_acq_rel)) {
      raiseBits(__FILE__, __LINE__, Synchronization::ERR_RWLOCK_NOTEXCLUSIVE,
                "old_LockBits & impl::RWL_LOCK_MASK", context, expected);
    }
    m_LLRWLock.unlockExclusive();
  } else {
    clearIntentBit(context);
    m_LLRWLock.unlockShared();
  }
  if (!m_LLPromoEvent.isSet()) {
    Diagnose::AssertError::triggerAssert("m_LLPromoEvent.isSet()", __FILE__, __LINE__);
  }
  // Writers still wait for the intent lock, so nobody gets in before the
  // shared hold is in place.
  m_LLRWLock.lockShared();
  addSharedHolds(1);
  // Released last, so other writers can only proceed once the shared hold is counted.
  m_LLIntentLock.unlock();
}

// ---- Detach and attach ----

void ReadWriteLock::detachFromCurrentContext() {
  const std::uint64_t bits = m_LockBits.load(std::memory_order_acquire);
  if ((bits & RWL_LOCK_MASK) == 0) return;
  const Context& current = Context::self();
  setOwnerPtr(s_pDetachedContextPtr, &current, &current);
  // An intent hold has the low-level lock only in shared mode, so just the intent lock is detached
  // for it. An exclusive hold detaches both.
  if ((bits & RWL_EXCL_LOCK) != 0) m_LLRWLock.detachFromCurrentContext();
  m_LLIntentLock.detachFromCurrentContext();
}

// Counterpart of detaching: the calling context becomes the owner, provided the detached marker is
// still in place. The low-level locks are chosen by the same exclusive bit, so they match those
// detached before.
void ReadWriteLock::attachToCurrentContext() {
  const std::uint64_t bits = m_LockBits.load(std::memory_order_acquire);
  if ((bits & RWL_LOCK_MASK) == 0) return;
  const Context& current = Context::self();
  setOwnerPtr(&current, s_pDetachedContextPtr, &current);
  if ((bits & RWL_EXCL_LOCK) != 0) m_LLRWLock.attachToCurrentContext();
  m_LLIntentLock.attachToCurrentContext();
}

// Adds a shared hold next to an existing one, which the caller must keep throughout. It does not
// wait for the promotion event: a promotion sets that only after all shared holds have ended,
// including the one being copied, so the wait might not end.
void ReadWriteLock::addSharedHoldBeside() {
  std::uint64_t old = m_LockBits.load(std::memory_order_relaxed);
  for (;;) {
    const std::uint64_t oldCount = old & RWL_SHRD_MASK;
    if (oldCount == 0) Diagnose::AssertError::triggerAssert("old_LockCount>0", __FILE__, __LINE__);
    // The low-level hold is taken only after the loop, so unlike in addSharedHolds() there is
    // nothing to give back here. Passing this check also means that adding 1 cannot reach the
    // intent bit.
    if (oldCount + 1 != ((oldCount + 1) & RWL_SHRD_MASK)) {
      Diagnose::AssertError e(__FILE__, __LINE__, Synchronization::ERR_RWLOCK_TOOMANY_SHARED,
                              "new_LockCount == (new_LockCount & impl::RWL_SHRD_MASK)");
      e << viz::msgarg_uint64("LockBits", old, true);
      viz::tThrow(e);
    }
    if (m_LockBits.compare_exchange_weak(old, old + 1, std::memory_order_acq_rel)) break;
  }
  m_LLRWLock.lockShared();
}

// ---- Twins for the current context ----

void ReadWriteLock::lockShared(std::uint64_t count) { lockShared(Context::self(), count); }
// The forms without a context look up the calling one anew each time, so a lock and its unlock
// have to come from the same context for intent and exclusive holds.
bool ReadWriteLock::tryLockShared(std::uint64_t count) { return tryLockShared(Context::self(), count); }
bool ReadWriteLock::timedWaitLockShared(std::uint64_t timeoutUs) {
  return timedWaitLockShared(Context::self(), timeoutUs, 1);
}
void ReadWriteLock::unlockShared(std::uint64_t count) { unlockShared(Context::self(), count); }
void ReadWriteLock::lockIntent() { lockIntent(Context::self()); }
bool ReadWriteLock::tryLockIntent() { return tryLockIntent(Context::self()); }
bool ReadWriteLock::timedWaitLockIntent(std::uint64_t timeoutUs) {
  return timedWaitLockIntent(Context::self(), timeoutUs);
}
void ReadWriteLock::unlockIntent() { unlockIntent(Context::self()); }
void ReadWriteLock::lockExclusive() { lockExclusive(Context::self()); }
bool ReadWriteLock::tryLockExclusive() { return tryLockExclusive(Context::self()); }
bool ReadWriteLock::timedWaitLockExclusive(std::uint64_t timeoutUs) {
  return timedWaitLockExclusive(Context::self(), timeoutUs);
}
void ReadWriteLock::unlockExclusive() { unlockExclusive(Context::self()); }
void ReadWriteLock::promoteToExclusive() { promoteToExclusive(Context::self()); }
void ReadWriteLock::demoteToShared(std::uint64_t count) { demoteToShared(Context::self(), count); }

// ---- Views ----

ReadWriteLock& SharedLock::getOwner() { return static_cast<ReadWriteLock&>(*this); }
// Each view binds the plain lock(), tryLock() and unlock() names to one mode of the whole lock, so
// generic scopes can use it. The cast in getOwner() requires the view to be part of a
// ReadWriteLock.
void SharedLock::lock() { getOwner().lockShared(1); }
void SharedLock::lock(const Context& context) { getOwner().lockShared(context, 1); }
bool SharedLock::tryLock() { return getOwner().tryLockShared(1); }
bool SharedLock::tryLock(const Context& context) { return getOwner().tryLockShared(context, 1); }
// Keeps the result of the timed calls: true means the time ran out.
bool SharedLock::timedWaitLock(std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockShared(timeoutUs);
}
bool SharedLock::timedWaitLock(const Context& context, std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockShared(context, timeoutUs, 1);
}
void SharedLock::unlock() { getOwner().unlockShared(1); }
void SharedLock::unlock(const Context& context) { getOwner().unlockShared(context, 1); }

ReadWriteLock& IntentLock::getOwner() { return static_cast<ReadWriteLock&>(*this); }
void IntentLock::lock() { getOwner().lockIntent(); }
void IntentLock::lock(const Context& context) { getOwner().lockIntent(context); }
bool IntentLock::tryLock() { return getOwner().tryLockIntent(); }
bool IntentLock::tryLock(const Context& context) { return getOwner().tryLockIntent(context); }
bool IntentLock::timedWaitLock(std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockIntent(timeoutUs);
}
bool IntentLock::timedWaitLock(const Context& context, std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockIntent(context, timeoutUs);
}
void IntentLock::unlock() { getOwner().unlockIntent(); }
void IntentLock::unlock(const Context& context) { getOwner().unlockIntent(context); }

ReadWriteLock& ExclusiveLock::getOwner() { return static_cast<ReadWriteLock&>(*this); }
void ExclusiveLock::lock() { getOwner().lockExclusive(); }
void ExclusiveLock::lock(const Context& context) { getOwner().lockExclusive(context); }
bool ExclusiveLock::tryLock() { return getOwner().tryLockExclusive(); }
bool ExclusiveLock::tryLock(const Context& context) { return getOwner().tryLockExclusive(context); }
bool ExclusiveLock::timedWaitLock(std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockExclusive(timeoutUs);
}
bool ExclusiveLock::timedWaitLock(const Context& context, std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockExclusive(context, timeoutUs);
}
void ExclusiveLock::unlock() { getOwner().unlockExclusive(); }
void ExclusiveLock::unlock(const Context& context) { getOwner().unlockExclusive(context); }

// ---- RelockableRWScope ----

RelockableRWScope::RelockableRWScope(ReadWriteLock& lock)
    : m_Lock(lock), m_LockType(NOT_LOCKED), m_pContext(&Context::self()) {}

// Given a view, the scope locks at once in that view's mode; given the whole lock, it starts
// unlocked. The context is looked up once here, and every later step acts for it.
RelockableRWScope::RelockableRWScope(SharedLock& lock)
    : m_Lock(lock.getOwner()), m_LockType(NOT_LOCKED), m_pContext(&Context::self()) {
  lockShared();
}

RelockableRWScope::RelockableRWScope(IntentLock& lock)
    : m_Lock(lock.getOwner()), m_LockType(NOT_LOCKED), m_pContext(&Context::self()) {
  lockIntent();
}

RelockableRWScope::RelockableRWScope(ExclusiveLock& lock)
    : m_Lock(lock.getOwner()), m_LockType(NOT_LOCKED), m_pContext(&Context::self()) {
  lockExclusive();
}

void RelockableRWScope::requireType(bool ok, const char* condition) {
  if (!ok) Diagnose::AssertError::triggerAssert(condition, __FILE__, __LINE__);
}

// The type is changed only after the lock call has returned, so if that raises, the scope still
// counts as not locked.
void RelockableRWScope::lockShared() {
  requireType(m_LockType == NOT_LOCKED, "m_LockType == NOT_LOCKED");
  m_Lock.lockShared(*m_pContext, 1);
  m_LockType = SHARED_LOCKED;
}

void RelockableRWScope::lockIntent() {
  requireType(m_LockType == NOT_LOCKED, "m_LockType == NOT_LOCKED");
  m_Lock.lockIntent(*m_pContext);
  m_LockType = INTENT_LOCKED;
}

void RelockableRWScope::lockExclusive() {
  requireType(m_LockType == NOT_LOCKED, "m_LockType == NOT_LOCKED");
  m_Lock.lockExclusive(*m_pContext);
  m_LockType = EXCLUSIVE_LOCKED;
}

// Only an intent hold can be promoted; a shared one would have to be unlocked first.
void RelockableRWScope::promoteToExclusive() {
  requireType(m_LockType == INTENT_LOCKED, "m_LockType == INTENT_LOCKED");
  m_Lock.promoteToExclusive(*m_pContext);
  m_LockType = EXCLUSIVE_LOCKED;
}

void RelockableRWScope::demoteToShared() {
  requireType(m_LockType == INTENT_LOCKED || m_LockType == EXCLUSIVE_LOCKED,
              "m_LockType == INTENT_LOCKED || m_LockType == EXCLUSIVE_LOCKED");
  m_Lock.demoteToShared(*m_pContext, 1);
  m_LockType = SHARED_LOCKED;
}

void RelockableRWScope::unlock() {
  const LockType type = m_LockType;
  // Cleared before the release, so a raise inside it cannot lead to a second release of the same
  // hold. Calling unlock() on an unlocked scope does nothing.
  m_LockType = NOT_LOCKED;
  switch (type) {
    case SHARED_LOCKED:
      m_Lock.unlockShared(*m_pContext, 1);
      break;
    case INTENT_LOCKED:
      m_Lock.unlockIntent(*m_pContext);
      break;
    case EXCLUSIVE_LOCKED:
      m_Lock.unlockExclusive(*m_pContext);
      break;
    case NOT_LOCKED:
      break;
    default:
      Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
  }
}

// ---- SharedHandle ----

SharedHandle::SharedHandle(SharedLock& lock) : m_pLock(&lock) { lock.lock(); }

// An empty handle gives an empty copy. Otherwise one more hold is added beside the present one,
// and the new handle takes it over, so each handle releases its own.
SharedHandle SharedHandle::copy() const {
  if (m_pLock == nullptr) return SharedHandle();
  ReadWriteLock& rwlock = m_pLock->getOwner();
  if (!rwlock.isLockedShared()) {
    Diagnose::AssertError::triggerAssert("rwlock.isLockedShared()", __FILE__, __LINE__);
  }
  rwlock.addSharedHoldBeside();
  return SharedHandle(m_pLock, AdoptTag());
}

void SharedHandle::reset() {
  SharedLock* lock = m_pLock;
  // Emptied before unlocking, so calling reset() again finds nothing to release, even if unlock()
  // raised.
  m_pLock = nullptr;
  if (lock != nullptr) lock->unlock();
}

}  // namespace Synchronization
