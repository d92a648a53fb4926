/*
 * Wraps a POSIX semaphore, held in raw storage inside the object, and raises its failures as
 * system errors. Waits are retried when a signal handler interrupts them. Where a request for
 * several units can fail for lack of them, they are taken one by one and given back if the request
 * cannot be completed. The tryWait functions return true on success, whereas timedWait returns
 * true on timeout.
 */
#include "BasisClient/Synchronization/SystemSemaphore.hpp"

#include <limits.h>
#include <semaphore.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Synchronization/impl/Deadline.hpp"
#include "BasisClient/impl/BasisDefines.hpp"

namespace Synchronization {

namespace {

sem_t* asSem(void* storage) { return static_cast<sem_t*>(storage); }

[[noreturn]] void raiseWaitError(int rc) {
  Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_SEM_WAIT, "!rc", rc);
}

}  // namespace

namespace impl {

SemaphoreBase::SemaphoreBase(std::uint64_t initialCount) {
  static_assert(sizeof(sem_t) <= sizeof(m_SemSpace), "semaphore storage too small");
  std::memset(m_SemSpace, 0, sizeof(m_SemSpace));
  // Tested before the cast, which would cut a large count short: with a 32-bit unsigned, 2^32
  // would become 0 and be accepted.
  const int rc = initialCount > SEM_VALUE_MAX
                     ? (errno = EINVAL, -1)
                     : sem_init(asSem(m_SemSpace), 0, static_cast<unsigned>(initialCount));
  if (rc != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_SEM_INIT, "!rc",
                                     Diagnose::getSystemError());
  }
}

SemaphoreBase::~SemaphoreBase() noexcept(false) {
  int rc = sem_destroy(asSem(m_SemSpace));
  if (rc != 0 && errno == EBUSY) {
    // Waiters remain: let one go and try again.
    sem_post(asSem(m_SemSpace));
    rc = sem_destroy(asSem(m_SemSpace));
  }
  if (rc == 0) return;
  if (std::uncaught_exceptions() != 0) {
    // Raising now would end the process.
    Diagnose::traceMisuse(__FILE__, __LINE__, "sem_destroy failed during unwinding");
    return;
  }
  Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_SEM_DESTROY, "!rc",
                                   Diagnose::getSystemError());
}

void SemaphoreBase::wait() {
  while (sem_wait(asSem(m_SemSpace)) != 0) {
    const int rc = errno;
    if (rc != EINTR) raiseWaitError(rc);
  }
}

bool SemaphoreBase::tryWait() {
  for (;;) {
    if (sem_trywait(asSem(m_SemSpace)) == 0) return true;
    const int rc = errno;
    if (rc == EAGAIN) return false;
    if (rc != EINTR) raiseWaitError(rc);
  }
}

// With 2 units and a count of 3, two are taken, the third try fails and both are signalled back. A
// count of 0 succeeds at once.
bool SemaphoreBase::tryWait(std::uint64_t count) {
  for (std::uint64_t taken = 0; taken < count; ++taken) {
    if (!tryWait()) {
      for (; taken > 0; --taken) signal();
      return false;
    }
  }
  return true;
}

void SemaphoreBase::signal() {
  if (sem_post(asSem(m_SemSpace)) != 0) {
    Diagnose::impl::raiseSystemError(__FILE__, __LINE__, Synchronization::ERR_SYS_SEM_SIGNAL,
                                     "!rc", Diagnose::getSystemError());
  }
}

}  // namespace impl

void SystemTimedSemaphore::signal(std::uint64_t count) {
  for (std::uint64_t i = 0; i < count; ++i) signal();
}

bool SystemTimedSemaphore::timedWait(std::uint64_t timeoutUs) { return timedWait(timeoutUs, 1); }

bool SystemTimedSemaphore::timedWait(std::uint64_t timeoutUs, std::uint64_t count) {
  if (timeoutUs == 0) {
    for (std::uint64_t i = 0; i < count; ++i) wait();
    return false;
  }
  // The deadline is fixed once, so all units together, interrupted waits included, share a single
  // time limit.
  const timespec deadline = impl::deadlineAfter(timeoutUs);
  std::uint64_t taken = 0;
  while (taken < count) {
    if (sem_timedwait(asSem(sem()), &deadline) == 0) {
      ++taken;
      continue;
    }
    const int rc = errno;
    if (rc == EINTR) continue;
    if (rc == ETIMEDOUT) {
      signal(taken);
      return true;
    }
    // The error number is already saved in rc, because signalling may overwrite errno.
    signal(taken);
    raiseWaitError(rc);
  }
  return false;
}

// Learns whether a unit is free by taking one and putting it back. The answer may be outdated once
// returned.
bool SystemTimedSemaphore::isInUse() {
  if (!tryWait()) return true;
  signal();
  return false;
}

}  // namespace Synchronization
