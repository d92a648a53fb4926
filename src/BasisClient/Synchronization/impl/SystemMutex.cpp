#include "BasisClient/Synchronization/SystemMutex.hpp"

#include <pthread.h>
#include <semaphore.h>

#include <cerrno>
#include <cstring>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "viz/base/message_argument.hpp"

namespace Synchronization {

namespace {

void* currentThread() { return impl::currentThreadToken(); }

sem_t* asSem(void* storage) { return static_cast<sem_t*>(storage); }

// Kept out of line: building the error would make every unlock pay for the
// frame it needs.
[[noreturn]] __attribute__((noinline, cold)) void raiseLockedByOther(void* owner, std::int32_t count) {
  Diagnose::AssertError e(__FILE__, __LINE__, Synchronization::ERR_SYS_MTX_LOCKED_BY_OTHER, "false");
  e << viz::msgarg_ptr("m_pOwner", owner) << viz::message_argument<int>("m_lockCount", count);
  viz::tThrow(e);
}

}  // namespace

namespace impl {

void* const SystemMutexBase::DetachedOwner = reinterpret_cast<void*>(~std::uintptr_t{0});

SystemMutexBase::SystemMutexBase(bool counted)
    : m_pOwner(nullptr), m_lockCount(0), m_claims(0), m_counted(counted) {
  static_assert(sizeof(sem_t) <= sizeof(m_CSobj), "semaphore storage too small");
  if (counted) std::memset(m_CSobj, 0, sizeof(m_CSobj));
  if (sem_init(asSem(m_CSobj), 0, counted ? 0 : 1) != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_MTX_INIT, "!rc",
                                     Diagnose::getSystemError());
  }
}

SystemMutexBase::~SystemMutexBase() { sem_destroy(asSem(m_CSobj)); }

bool SystemMutexBase::isLockedByMe() const {
  return m_pOwner.load(std::memory_order_relaxed) == currentThread();
}

void SystemMutexBase::waitUnit() {
  while (sem_wait(asSem(m_CSobj)) != 0) {
    const int rc = errno;
    if (rc != EINTR) {
      Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_MTX_LOCK,
                                       "!rc", rc);
    }
  }
}

void SystemMutexBase::postUnit() {
  if (sem_post(asSem(m_CSobj)) != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_MTX_UNLOCK,
                                     "!rc", Diagnose::getSystemError());
  }
}

void SystemMutexBase::becomeOwner() {
  m_lockCount.store(1, std::memory_order_relaxed);
  m_pOwner.store(currentThread(), std::memory_order_relaxed);
}

void SystemMutexBase::failNotFree() {
  releaseUnit();
  Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", __FILE__, __LINE__);
}

void SystemMutexBase::failNotOwner(void* owner) const {
  raiseLockedByOther(owner, m_lockCount.load(std::memory_order_relaxed));
}

bool SystemMutexBase::tryLockImpl(bool checkFree) {
  if (isLockedByMe()) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // A try never waits, so it never leaves a claim behind for a release to
  // post a unit for: on a counted lock it claims only where there is none,
  // or after it has taken a unit.
  std::int32_t none = 0;
  if (!m_counted ||
      !m_claims.compare_exchange_strong(none, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
    int rc;
    while ((rc = sem_trywait(asSem(m_CSobj))) != 0 && errno == EINTR) {
    }
    if (rc != 0) return false;
    // Claims may stay without a thread behind them (a waiter cancelled in
    // its wait, or one that is gone in a child after fork), and then every
    // release posts a unit that no waiter takes: such a unit frees the lock
    // as it did before claims were counted. The claim it was posted for
    // stays counted, so with ours added the count is at least two until we
    // release, and our release posts again. Relaxed suffices: the
    // semaphore orders the last holder's writes (it posted after its
    // release) before ours, the claims are changed only by read-modify-
    // writes, which always read the latest value, and no release can bring
    // them to nothing before ours, since we hold the lock meanwhile. The
    // claim is added only once the unit is ours: one added first and taken
    // back on failure could have had a unit posted for it, and that unit
    // would let a second thread in.
    if (m_counted) m_claims.fetch_add(1, std::memory_order_relaxed);
  }
  if (checkFree && (m_pOwner.load(std::memory_order_relaxed) != nullptr ||
                    m_lockCount.load(std::memory_order_relaxed) != 0)) {
    releaseUnit();
    Diagnose::AssertError::triggerAssert("m_pOwner == NULL && m_lockCount == 0", __FILE__,
                                         __LINE__);
  }
  becomeOwner();
  return true;
}

void SystemMutexBase::detachImpl() {
  if (!isLockedByMe() || m_lockCount.load(std::memory_order_relaxed) != 1) {
    Diagnose::AssertError::triggerAssert("m_pOwner == current && m_lockCount == 1", __FILE__,
                                         __LINE__);
  }
  m_pOwner.store(DetachedOwner, std::memory_order_release);
}

}  // namespace impl

// ---- SystemMutex ----

SystemMutex::SystemMutex() : SystemMutexBase(true) {}
SystemMutex::~SystemMutex() = default;

bool SystemMutex::tryLock() { return tryLockImpl(true); }
void SystemMutex::detachFromCurrentContext() { detachImpl(); }

void SystemMutex::attachToCurrentContext() {
  void* expected = DetachedOwner;
  if (m_lockCount.load(std::memory_order_relaxed) != 1 ||
      !m_pOwner.compare_exchange_strong(expected, currentThread(), std::memory_order_acquire)) {
    Diagnose::AssertError::triggerAssert("m_pOwner == (void*) -1 && m_lockCount == 1", __FILE__,
                                         __LINE__);
  }
}

// ---- TimedSystemMutex ----

TimedSystemMutex::TimedSystemMutex() : SystemMutexBase(false) {}
TimedSystemMutex::~TimedSystemMutex() = default;

void TimedSystemMutex::lock() { lockImpl(false); }
bool TimedSystemMutex::tryLock() { return tryLockImpl(false); }
void TimedSystemMutex::unlock() { unlockImpl(); }
void TimedSystemMutex::detachFromCurrentContext() { detachImpl(); }

bool TimedSystemMutex::timedWaitLock(std::uint64_t timeoutUs) {
  if (isLockedByMe()) {
    m_lockCount.fetch_add(1, std::memory_order_relaxed);
    return false;
  }
  if (timeoutUs == 0) {
    lock();
    return false;
  }
  const timespec deadline = impl::deadlineAfter(timeoutUs);
  for (;;) {
    if (sem_timedwait(asSem(m_CSobj), &deadline) == 0) break;
    const int rc = errno;
    if (rc == ETIMEDOUT) return true;
    if (rc != EINTR) {
      Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_MTX_TIMEDLOCK,
                                       "rc == ETIMEDOUT", rc);
    }
  }
  becomeOwner();
  return false;
}

void TimedSystemMutex::attachToCurrentContext() {
  void* old = m_pOwner.load(std::memory_order_relaxed);
  if (old != DetachedOwner || m_lockCount.load(std::memory_order_relaxed) != 1) {
    Diagnose::AssertError::triggerAssert("old == (void*) -1 && m_lockCount == 1", __FILE__,
                                         __LINE__);
  }
  if (!m_pOwner.compare_exchange_strong(old, currentThread(), std::memory_order_acquire)) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Concurrent attachToCurrentContext $(self) $(owner)",
                            "false");
    e << viz::msgarg_ptr("self", currentThread()) << viz::msgarg_ptr("owner", old);
    viz::tThrow(e);
  }
}

}  // namespace Synchronization
