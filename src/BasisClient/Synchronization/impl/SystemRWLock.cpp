/*
 * Builds a read-write lock from a pthread mutex and a condition variable kept in raw storage
 * inside the object. The state is m_Counter and m_pOwner: 0 is free, a positive count is that many
 * shared holds, and -1 is an exclusive hold, with its thread in m_pOwner. Lock requests go through
 * acquire, which sleeps on the condition until an unlock broadcasts a change. The two views and
 * the unchecked handle forward to the same lock object.
 */
#include "BasisClient/Synchronization/SystemRWLock.hpp"

#include <pthread.h>

#include <cerrno>
#include <exception>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/message_argument.hpp"

namespace Synchronization {

namespace {

void* currentThread() { return reinterpret_cast<void*>(pthread_self()); }
// Owner mark for an exclusive hold that no thread claims at the moment. It differs from null, so
// the lock does not look free to checks on m_pOwner.
void* const kDetached = reinterpret_cast<void*>(~std::uintptr_t{0});

pthread_mutex_t* asMutex(void* storage) { return static_cast<pthread_mutex_t*>(storage); }
pthread_cond_t* asCond(void* storage) { return static_cast<pthread_cond_t*>(storage); }

[[noreturn]] void raiseUnexpected(const char* file, int line, const char* condition,
                                  const void* owner, std::int64_t counter) {
  Diagnose::AssertError e(file, line, Synchronization::ERR_SYS_RW_LOCKED_UNEXPECTED, condition);
  e << viz::msgarg_ptr("m_pOwner", owner) << viz::message_argument<long>("m_Counter", counter);
  viz::tThrow(e);
}

}  // namespace

SystemReadWriteLock::SystemReadWriteLock() : m_pOwner(nullptr), m_Counter(0) {
  static_assert(sizeof(pthread_mutex_t) <= sizeof(m_Guard), "mutex storage too small");
  static_assert(sizeof(pthread_cond_t) <= sizeof(m_Changed), "condition storage too small");
  int rc = pthread_mutex_init(asMutex(m_Guard), nullptr);
  if (rc == 0) {
    rc = pthread_cond_init(asCond(m_Changed), nullptr);
    // The destructor does not run for an object whose constructor throws, so the mutex has to be
    // destroyed here.
    if (rc != 0) pthread_mutex_destroy(asMutex(m_Guard));
  }
  if (rc != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_RW_LOCK,
                                     "rc == 0", rc);
  }
}

// The pthread objects are destroyed before the state is judged, because no second destruction
// follows if this one throws. Destructors are noexcept by default, so without noexcept(false) the
// exception would terminate the process.
SystemReadWriteLock::~SystemReadWriteLock() noexcept(false) {
  const void* owner = m_pOwner.load(std::memory_order_acquire);
  const std::int64_t counter = m_Counter.load(std::memory_order_acquire);
  pthread_cond_destroy(asCond(m_Changed));
  pthread_mutex_destroy(asMutex(m_Guard));
  if (owner == nullptr && counter == 0) return;
  if (std::uncaught_exceptions() != 0) {
    // Raising now would end the process.
    Diagnose::traceMisuse(__FILE__, __LINE__,
                          "SystemReadWriteLock destroyed while held, during unwinding");
    return;
  }
  raiseUnexpected(__FILE__, __LINE__, "m_pOwner == NULL && m_Counter == 0", owner, counter);
}

// Returns true when the lock was not obtained and false when it was, which is why the try
// functions negate it. With wait set, a timeoutUs of 0 means no limit; without wait the timeout is
// ignored.
bool SystemReadWriteLock::acquire(bool exclusive, bool wait, std::uint64_t timeoutUs) {
  timespec deadline{};
  if (wait && timeoutUs != 0) deadline = impl::deadlineAfter(timeoutUs);
  pthread_mutex_lock(asMutex(m_Guard));
  for (;;) {
    const std::int64_t counter = m_Counter.load(std::memory_order_relaxed);
    // Exclusive needs the lock entirely free, shared only needs no exclusive holder. At counter 2
    // a shared request enters and an exclusive one does not; at -1 neither does.
    if (exclusive ? counter == 0 : counter >= 0) break;
    if (wait && counter < 0 && m_pOwner.load(std::memory_order_relaxed) == currentThread()) {
      // The exclusive holder would wait for itself for ever.
      pthread_mutex_unlock(asMutex(m_Guard));
      Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_RW_LOCK,
                                       "rc == 0", EDEADLK);
    }
    int rc = ETIMEDOUT;
    if (wait) {
      // Waiting releases m_Guard and takes it again before returning. A wake-up is no promise that
      // the lock is free, so the loop tests the counter afresh.
      rc = timeoutUs == 0 ? pthread_cond_wait(asCond(m_Changed), asMutex(m_Guard))
                          : pthread_cond_timedwait(asCond(m_Changed), asMutex(m_Guard), &deadline);
    }
    if (rc != 0 && rc != EINTR) {
      pthread_mutex_unlock(asMutex(m_Guard));
      return true;
    }
  }
  if (exclusive) {
    m_Counter.store(-1, std::memory_order_relaxed);
    m_pOwner.store(currentThread(), std::memory_order_relaxed);
  } else {
    m_Counter.fetch_add(1, std::memory_order_relaxed);
  }
  pthread_mutex_unlock(asMutex(m_Guard));
  return false;
}

void SystemReadWriteLock::lockShared() { acquire(false, true, 0); }
bool SystemReadWriteLock::tryLockShared() { return !acquire(false, false, 0); }
bool SystemReadWriteLock::timedWaitLockShared(std::uint64_t timeoutUs) {
  return acquire(false, true, timeoutUs);
}

void SystemReadWriteLock::unlockShared() {
  pthread_mutex_lock(asMutex(m_Guard));
  const std::int64_t counter = m_Counter.load(std::memory_order_relaxed);
  const void* owner = m_pOwner.load(std::memory_order_relaxed);
  if (owner != nullptr || counter <= 0) {
    pthread_mutex_unlock(asMutex(m_Guard));
    raiseUnexpected(__FILE__, __LINE__, "m_pOwner == NULL && m_Counter > 0", owner, counter);
  }
  m_Counter.store(counter - 1, std::memory_order_relaxed);
  // Only the last shared release can change the outcome in acquire: going from 3 to 2 admits
  // nobody new, since shared requests already pass and exclusive ones still need 0.
  if (counter == 1) pthread_cond_broadcast(asCond(m_Changed));
  pthread_mutex_unlock(asMutex(m_Guard));
}

void SystemReadWriteLock::lockExclusive() { acquire(true, true, 0); }
bool SystemReadWriteLock::tryLockExclusive() { return !acquire(true, false, 0); }
bool SystemReadWriteLock::timedWaitLockExclusive(std::uint64_t timeoutUs) {
  return acquire(true, true, timeoutUs);
}

void SystemReadWriteLock::unlockExclusive() {
  pthread_mutex_lock(asMutex(m_Guard));
  const std::int64_t counter = m_Counter.load(std::memory_order_relaxed);
  const void* owner = m_pOwner.load(std::memory_order_relaxed);
  // Also refuses a detached hold until a thread has attached it, because the owner is then
  // kDetached.
  if (owner != currentThread() || counter != -1) {
    pthread_mutex_unlock(asMutex(m_Guard));
    raiseUnexpected(__FILE__, __LINE__, "m_pOwner == CURRENT_THREAD && m_Counter == -1", owner,
                    counter);
  }
  m_pOwner.store(nullptr, std::memory_order_relaxed);
  m_Counter.store(0, std::memory_order_relaxed);
  pthread_cond_broadcast(asCond(m_Changed));
  pthread_mutex_unlock(asMutex(m_Guard));
}

// Gives up the thread's claim on an exclusive hold so that another thread can take it over with
// attachToCurrentContext. The counter stays -1, so the lock remains closed in between. Does
// nothing when the lock is free or held shared.
void SystemReadWriteLock::detachFromCurrentContext() {
  if (m_Counter.load(std::memory_order_relaxed) >= 0) return;
  void* expected = currentThread();
  if (!m_pOwner.compare_exchange_strong(expected, kDetached, std::memory_order_acq_rel)) {
    Diagnose::AssertError::triggerAssert("m_pOwner == current", __FILE__, __LINE__);
  }
}

void SystemReadWriteLock::attachToCurrentContext() {
  if (m_Counter.load(std::memory_order_relaxed) >= 0) return;
  void* expected = kDetached;
  if (!m_pOwner.compare_exchange_strong(expected, currentThread(), std::memory_order_acq_rel)) {
    Diagnose::AssertError::triggerAssert("m_pOwner == (void*) -1", __FILE__, __LINE__);
  }
}

// ---- Views ----

void SystemSharedLock::lock() { getOwner().lockShared(); }
bool SystemSharedLock::tryLock() { return getOwner().tryLockShared(); }
bool SystemSharedLock::timedWaitLock(std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockShared(timeoutUs);
}
void SystemSharedLock::unlock() { getOwner().unlockShared(); }
SystemReadWriteLock& SystemSharedLock::getOwner() {
  return static_cast<SystemReadWriteLock&>(*this);
}

void SystemExclusiveLock::lock() { getOwner().lockExclusive(); }
bool SystemExclusiveLock::tryLock() { return getOwner().tryLockExclusive(); }
bool SystemExclusiveLock::timedWaitLock(std::uint64_t timeoutUs) {
  return getOwner().timedWaitLockExclusive(timeoutUs);
}
void SystemExclusiveLock::unlock() { getOwner().unlockExclusive(); }
SystemReadWriteLock& SystemExclusiveLock::getOwner() {
  return static_cast<SystemReadWriteLock&>(*this);
}

// ---- SystemUncheckedSharedHandle ----

SystemUncheckedSharedHandle::SystemUncheckedSharedHandle(SystemSharedLock& lock)
    : m_pLock(&lock) {
  lock.lock();
}

// Takes one more shared hold for the new handle, for example raising the counter from 1 to 2, so
// that each handle releases its own. An empty handle gives an empty copy.
SystemUncheckedSharedHandle SystemUncheckedSharedHandle::copy() const {
  if (m_pLock == nullptr) return SystemUncheckedSharedHandle();
  SystemReadWriteLock& rwlock = m_pLock->getOwner();
  if (!rwlock.isLockedShared()) {
    Diagnose::AssertError::triggerAssert("rwlock.isLockedShared()", __FILE__, __LINE__);
  }
  // Another shared hold always gets in beside the one this handle has.
  if (!rwlock.tryLockShared()) {
    Diagnose::AssertError::triggerAssert("rwlock.tryLockShared()", __FILE__, __LINE__);
  }
  return SystemUncheckedSharedHandle(m_pLock, AdoptTag());
}

// The pointer is cleared before unlocking, so a repeated reset, even after unlock has thrown, does
// not release the hold twice.
void SystemUncheckedSharedHandle::reset() {
  SystemSharedLock* lock = m_pLock;
  m_pLock = nullptr;
  if (lock != nullptr) lock->unlock();
}

}  // namespace Synchronization
