/*
 * Implements a recursive mutex owned by an execution context, whose hold can be detached from one
 * context and attached to another. m_pOwner tells who holds it, m_LLMutex stays locked while a
 * hold is attached, and m_LLSemaphore has its single unit out while a hold is detached. lock and
 * tryLock win m_LLMutex first and then claim the owner field through setOwner; unlock goes the
 * other way round. A detached hold leaves m_LLMutex open, so whoever gets it must still check
 * m_pOwner.
 */
#include "BasisClient/Synchronization/Mutex.hpp"

#include <cstdint>
#include <exception>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/impl/LockOwner.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/message_argument.hpp"

namespace Synchronization {

using Execution::Context;
using impl::nameOf;

const Context* const Mutex::s_pInvalidContextPtr = nullptr;
const Context* const Mutex::s_pDetachedContextPtr = impl::detachedOwnerMarker();
const Context* const Mutex::s_pDestroyedContextPtr = impl::destroyedOwnerMarker();

// The semaphore starts with its one unit present, which stands for "not detached".
Mutex::Mutex(const char*, viz::tesk_component) : m_LockCount(0), m_LLSemaphore(1), m_pOwner(nullptr) {}

Mutex::Mutex(StatsSpec) : m_LockCount(0), m_LLSemaphore(1), m_pOwner(nullptr) {}

Mutex::~Mutex() noexcept(false) {
  const Context* firstOwner = m_pOwner.exchange(s_pDestroyedContextPtr, std::memory_order_acq_rel);
  const std::uint32_t lockCount = m_LockCount.load(std::memory_order_relaxed);
  if (lockCount == 0 && firstOwner == s_pInvalidContextPtr) return;
  if (std::uncaught_exceptions() != 0) {
    // Raising now would end the process.
    Diagnose::traceMisuse(__FILE__, __LINE__, "Mutex destroyed while locked, during unwinding");
    return;
  }
  const char* ownerName = impl::ownerMarkerName(firstOwner);
  Diagnose::AssertError e(__FILE__, __LINE__, Synchronization::ERR_MUTEX_LOCKED_UNEXPECTED,
                          "m_LockCount==0 && s_pInvalidContextPtr == firstOwner");
  e << viz::msgarg_uint("lockCount", lockCount) << viz::msgarg_ptr("owner", firstOwner)
    << viz::msgarg_text("ownerName", ownerName);
  viz::tThrow(e);
}

void Mutex::lock() { lock(Context::self()); }
bool Mutex::tryLock() { return tryLock(Context::self()); }
void Mutex::unlock() { unlock(Context::self()); }

void Mutex::lock(const Context& context) {
  const Context* owner = m_pOwner.load(std::memory_order_acquire);
  // Recursive lock: the owner field can equal the caller's address only if the caller holds the
  // mutex, so the count has no rival writer and relaxed order will do.
  if (owner == &context) {
    m_LockCount.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  if (owner == s_pInvalidContextPtr && m_LLMutex.tryLock()) {
    // Looked at again because another context may have locked and detached since the first load,
    // which leaves the system mutex free but the owner set.
    if (m_pOwner.load(std::memory_order_acquire) == s_pInvalidContextPtr) {
      setOwner(context);
      return;
    }
    m_LLMutex.unlock();
  }
  for (;;) {
    if (owner == s_pDetachedContextPtr) {
      // Blocks until the holder attaches again.
      m_LLSemaphore.wait();
      // The unit goes straight back, so the next blocked locker wakes too and a later detach finds
      // it.
      m_LLSemaphore.signal();
    }
    m_LLMutex.lock();
    // This fresh value also steers the next round: if the hold is detached, the loop sleeps at the
    // semaphore instead of spinning on the system mutex.
    owner = m_pOwner.load(std::memory_order_acquire);
    if (owner == s_pInvalidContextPtr) {
      setOwner(context);
      return;
    }
    m_LLMutex.unlock();
  }
}

bool Mutex::tryLock(const Context& context) {
  const Context* owner = m_pOwner.load(std::memory_order_acquire);
  if (owner == &context) {
    m_LockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  if (owner == s_pDetachedContextPtr) {
    // Getting the unit means the hold was just attached or is still being detached, so the owner
    // is read again. If the hold is still marked detached, the attempt fails below.
    if (!m_LLSemaphore.tryWait(1)) return false;
    m_LLSemaphore.signal();
    owner = m_pOwner.load(std::memory_order_acquire);
  }
  if (owner != s_pInvalidContextPtr) return false;
  if (!m_LLMutex.tryLock()) return false;
  if (m_pOwner.load(std::memory_order_acquire) == s_pInvalidContextPtr) {
    setOwner(context);
    return true;
  }
  m_LLMutex.unlock();
  return false;
}

void Mutex::unlock(const Context& context) {
  const Context* owner = m_pOwner.load(std::memory_order_acquire);
  // Checked before the count is touched, so an unlock by the wrong context changes nothing.
  if (owner != &context) {
    const bool detached = owner == s_pDetachedContextPtr;
    Diagnose::AssertError e(
        __FILE__, __LINE__,
        detached ? "Mutex at $addr$ locked but in detached state, but unlocking by context "
                   "$context$ at $contextaddr$"
                 : "Mutex at $addr$ not locked when unlocking by context $context$ at "
                   "$contextaddr$ ownerId $ownerId$",
        "0");
    e << viz::msgarg_ptr("addr", this) << viz::msgarg_text("context", nameOf(&context))
      << viz::msgarg_ptr("contextaddr", &context);
    if (!detached) e << viz::msgarg_ptr("ownerId", owner);
    viz::tThrow(e);
  }
  // fetch_sub returns the old count: after two locks the first unlock gets 2, and 2 - 1 leaves the
  // mutex held; the second gets 1 and goes on to release it.
  if (m_LockCount.fetch_sub(1, std::memory_order_relaxed) - 1 != 0) return;
  // The owner is cleared before the system mutex is released, so the next
  // thread to get it finds the mutex free.
  setOwnerPtr(s_pInvalidContextPtr, &context, &context);
  m_LLMutex.unlock();
}

bool Mutex::timedWaitLock(std::uint64_t) {
  Diagnose::AssertError::triggerAssertUnreachable(__FILE__, __LINE__);
}

bool Mutex::isSelfOwned() const {
  // A thread without a context cannot be the owner, so the answer is given before Context::self()
  // is called.
  Context* slot = Execution::impl::TLSInstance;
  if (slot == nullptr) return false;
  if (slot == Execution::impl::ContextMarker) Context::crashOnInvalidContext();
  return m_pOwner.load(std::memory_order_acquire) == &Context::self();
}

// The caller must hold m_LLMutex. On success it stays locked until the last unlock or a detach.
void Mutex::setOwner(const Context& context) {
  const Context* checkPtr = m_pOwner.load(std::memory_order_relaxed);
  const std::uint32_t lockCount = m_LockCount.load(std::memory_order_relaxed);
  if (checkPtr != s_pInvalidContextPtr || lockCount != 0) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Unexpected error while set owner on mutex at $addr$, $owner$, "
                            "$lockcount$",
                            "s_pInvalidContextPtr == checkPtr && m_LockCount == 0");
    e << viz::msgarg_ptr("addr", this) << viz::msgarg_ptr("owner", checkPtr)
      << viz::msgarg_uint("lockcount", lockCount);
    // The system mutex taken for this attempt is given back.
    m_LLMutex.unlock();
    viz::tThrow(e);
  }
  setOwnerPtr(&context, s_pInvalidContextPtr, &context);
  m_LockCount.store(1, std::memory_order_relaxed);
}

void Mutex::setOwnerPtr(const Context* newOwner, const Context* expected, const Context* acting) {
  const Context* old = expected;
  // The strong form is needed, as a spurious failure would be raised as an owner mismatch. On a
  // real failure old receives the owner found, which picks the error text.
  if (m_pOwner.compare_exchange_strong(old, newOwner, std::memory_order_acq_rel)) return;
  raiseOwnerMismatch(old, expected, acting);
}

void Mutex::raiseOwnerMismatch(const Context* old, const Context* expected,
                               const Context* acting) const {
  const char* text;
  if (old == s_pInvalidContextPtr) {
    text = "mutex at $addr$ not locked but expected with $expected$ by context $context$ at "
           "$contextaddr$";
  } else if (old == s_pDetachedContextPtr) {
    text = "mutex at $addr$ locked but in detached state, but expected with $expected$ by "
           "context $context$ at $contextaddr$";
  } else {
    text = "mutex at $addr$ locked by context $owner$ at $owneraddr$, but expected with "
           "$expected$ by context $context$ at $contextaddr$";
  }
  Diagnose::AssertError e(__FILE__, __LINE__, text, "0");
  e << viz::msgarg_ptr("addr", this) << viz::msgarg_ptr("expected", expected)
    << viz::msgarg_text("context", nameOf(acting)) << viz::msgarg_ptr("contextaddr", acting);
  // Only the third text has the owner placeholders, so they are filled in just for that case.
  if (old != s_pInvalidContextPtr && old != s_pDetachedContextPtr) {
    // The old owner may be gone; its name is not read.
    e << viz::msgarg_text("owner", "unknown context") << viz::msgarg_ptr("owneraddr", old);
  }
  viz::tThrow(e);
}

void Mutex::detachFromCurrentContext() {
  const Context& current = Context::self();
  const Context* checkPtr = m_pOwner.load(std::memory_order_acquire);
  const std::uint32_t lockCount = m_LockCount.load(std::memory_order_relaxed);
  // A recursive hold cannot be detached: the count must be 1, and it stays 1 while detached, which
  // attachToCurrentContext checks.
  if (checkPtr != &current || lockCount != 1) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Unexpected error while detach on mutex at $addr$, $owner$, $lockcount$",
                            "currentContext != NULL && checkPtr == currentContext && "
                            "m_LockCount == 1");
    e << viz::msgarg_ptr("addr", this) << viz::msgarg_ptr("owner", checkPtr)
      << viz::msgarg_uint("lockcount", lockCount);
    viz::tThrow(e);
  }
  // The order matters. The marker is set before the system mutex is released, so a locker that
  // gets it does not find the mutex free. The unit is taken before that too, so lockers that see
  // the marker sleep until the attach.
  setOwnerPtr(s_pDetachedContextPtr, &current, &current);
  m_LLSemaphore.wait();
  m_LLMutex.unlock();
}

void Mutex::attachToCurrentContext() {
  const Context& current = Context::self();
  const Context* checkPtr = m_pOwner.load(std::memory_order_acquire);
  const std::uint32_t lockCount = m_LockCount.load(std::memory_order_relaxed);
  if (checkPtr != s_pDetachedContextPtr || lockCount != 1) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Unexpected error while attach on mutex at $addr$, $owner$, $lockcount$",
                            "currentContext != NULL && s_pDetachedContextPtr == checkPtr && "
                            "m_LockCount == 1");
    e << viz::msgarg_ptr("addr", this) << viz::msgarg_ptr("owner", checkPtr)
      << viz::msgarg_uint("lockcount", lockCount);
    viz::tThrow(e);
  }
  // The attaching side takes the system mutex itself, because its own unlock will release it
  // later. Lockers hold it only briefly while the hold is detached.
  m_LLMutex.lock();
  const Context* expected = s_pDetachedContextPtr;
  // Two contexts can both pass the check above. The loser waits for the system mutex until the
  // winner unlocks, then finds no owner instead of the marker and raises.
  if (!m_pOwner.compare_exchange_strong(expected, &current, std::memory_order_acq_rel)) {
    // Another context attached first; this one must not keep the lock.
    m_LLMutex.unlock();
    raiseOwnerMismatch(expected, s_pDetachedContextPtr, &current);
  }
  // Blocked lockers may now go on to wait for the system mutex.
  m_LLSemaphore.signal();
}

}  // namespace Synchronization
