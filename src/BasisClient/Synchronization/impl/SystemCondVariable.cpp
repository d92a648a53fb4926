/*
 * Implements a condition variable for SystemMutex, which is not a pthread mutex and so can't be
 * passed to pthread_cond_wait. The pthread condition is paired with an internal mutex, m_Guard,
 * instead. A wait locks m_Guard, gives up the SystemMutex entirely, sleeps, then drops m_Guard and
 * takes the SystemMutex back at its old recursion depth. Signal and broadcast also take m_Guard,
 * which closes the gap between releasing the SystemMutex and falling asleep.
 */
#include "BasisClient/Synchronization/SystemCondVariable.hpp"

#include <pthread.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/impl/BasisDefines.hpp"

namespace Synchronization {

namespace {

pthread_cond_t* asCond(void* storage) { return static_cast<pthread_cond_t*>(storage); }
pthread_mutex_t* asMutex(void* storage) { return static_cast<pthread_mutex_t*>(storage); }

}  // namespace

SystemCondVariable::SystemCondVariable() {
  static_assert(sizeof(pthread_cond_t) <= sizeof(m_CVobj), "condition storage too small");
  static_assert(sizeof(pthread_mutex_t) <= sizeof(m_Guard), "mutex storage too small");
  std::memset(m_CVobj, 0, sizeof(m_CVobj));
  int rc = pthread_mutex_init(asMutex(m_Guard), nullptr);
  if (rc == 0) {
    rc = pthread_cond_init(asCond(m_CVobj), nullptr);
    // The destructor doesn't run for an object whose constructor raised, so the guard has to be
    // destroyed here.
    if (rc != 0) pthread_mutex_destroy(asMutex(m_Guard));
  }
  if (rc != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_CONDVAR_INIT,
                                     "!rc", rc);
  }
}

SystemCondVariable::~SystemCondVariable() noexcept(false) {
  const int rc = pthread_cond_destroy(asCond(m_CVobj));
  // Destroyed before any error is raised, so that a failure on the condition doesn't leave the
  // guard behind.
  pthread_mutex_destroy(asMutex(m_Guard));
  if (rc == 0) return;
  if (std::uncaught_exceptions() != 0) {
    // Raising now would end the process.
    Diagnose::traceMisuse(__FILE__, __LINE__, "pthread_cond_destroy failed during unwinding");
    return;
  }
  Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_CONDVAR_DESTROY,
                                   "!rc", rc);
}

// Returns the recursion depth that reacquireAfterWait must restore, and leaves m_Guard locked for
// the pthread wait.
std::int32_t SystemCondVariable::releaseForWait(SystemMutex& mutex) {
  if (mutex.m_lockCount.load(std::memory_order_relaxed) == 0 || !mutex.isLockedByMe()) {
    Diagnose::AssertError::triggerAssert(
        "mutex.m_lockCount != 0 && mutex.m_pOwner == ((void*) pthread_self())", __FILE__,
        __LINE__);
  }
  const std::int32_t depth = mutex.m_lockCount.load(std::memory_order_relaxed);
  // Must come before releaseUnit. Otherwise another thread could take the mutex, change the state
  // and signal before this one sleeps, and the wake-up would be lost.
  pthread_mutex_lock(asMutex(m_Guard));
  // Owner and count are cleared before the unit is released, because the next thread to get it
  // expects to find the mutex free.
  mutex.m_pOwner.store(nullptr, std::memory_order_relaxed);
  mutex.m_lockCount.store(0, std::memory_order_relaxed);
  mutex.releaseUnit();
  return depth;
}

void SystemCondVariable::reacquireAfterWait(SystemMutex& mutex, std::int32_t depth) {
  // The guard goes first: a thread that signals while holding the SystemMutex needs m_Guard, and
  // waiting for the mutex with the guard held would deadlock the two.
  pthread_mutex_unlock(asMutex(m_Guard));
  mutex.acquireUnit();
  const bool wasFree = mutex.m_pOwner.load(std::memory_order_relaxed) == nullptr &&
                       mutex.m_lockCount.load(std::memory_order_relaxed) == 0;
  mutex.becomeOwner();
  // becomeOwner sets the count to 1, so the saved depth is stored after it; a mutex locked twice
  // goes 0, 1, 2.
  mutex.m_lockCount.store(depth, std::memory_order_relaxed);
  if (!wasFree) {
    Diagnose::AssertError::triggerAssert("mutex.m_lockCount == 0 && mutex.m_pOwner == __null",
                                         __FILE__, __LINE__);
  }
}

void SystemCondVariable::wait(SystemMutex& mutex) {
  const std::int32_t depth = releaseForWait(mutex);
  const int rc = pthread_cond_wait(asCond(m_CVobj), asMutex(m_Guard));
  // Done before the error check, so the caller holds the mutex again even when the wait raises.
  reacquireAfterWait(mutex, depth);
  if (rc != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_CONDVAR_WAIT,
                                     "!rc", rc);
  }
}

// Returns true only on a time-out. A timeout of 0 waits without limit. False can also follow a
// spurious wake-up, so callers must recheck their condition.
bool SystemCondVariable::timedWait(SystemMutex& mutex, std::uint64_t timeoutUs) {
  if (timeoutUs == 0) {
    wait(mutex);
    return false;
  }
  // Fixed once, so that an interrupted wait resumes with the time left and not with the full
  // timeout.
  const timespec deadline = impl::deadlineAfter(timeoutUs);
  for (;;) {
    const std::int32_t depth = releaseForWait(mutex);
    const int rc = pthread_cond_timedwait(asCond(m_CVobj), asMutex(m_Guard), &deadline);
    reacquireAfterWait(mutex, depth);
    if (rc == 0 || rc == EAGAIN) return false;
    if (rc == ETIMEDOUT) return true;
    if (rc != EINTR) {
      Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_CONDVAR_WAIT,
                                       "0", rc);
    }
  }
}

void SystemCondVariable::signal() {
  pthread_mutex_lock(asMutex(m_Guard));
  const int rc = pthread_cond_signal(asCond(m_CVobj));
  // Unlocked before raising, or later waits and signals would block on the guard.
  pthread_mutex_unlock(asMutex(m_Guard));
  if (rc != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_CONDVAR_SIGNAL,
                                     "!rc", rc);
  }
}

void SystemCondVariable::broadcast() {
  pthread_mutex_lock(asMutex(m_Guard));
  const int rc = pthread_cond_broadcast(asCond(m_CVobj));
  pthread_mutex_unlock(asMutex(m_Guard));
  if (rc != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_CONDVAR_SIGNAL,
                                     "!rc", rc);
  }
}

}  // namespace Synchronization
