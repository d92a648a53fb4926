#pragma once
// Synchronization::LockedScope: the scope guard over any lock of the basis
// layer. It locks on construction (for the given execution context, when
// one is given) and unlocks on destruction; unlock() releases early.
//
// With Checked true the scope is a critical scope: a new exception that
// starts inside it while another one was already in flight when it was
// entered is reported through viz::uncaught_exception_check before the lock
// is released (see viz::exception_scope_helper).
//
// The destructor never raises: a failing release (a misused lock) is traced,
// since raising while another exception unwinds would end the process.

#include "BasisClient/Diagnose/TraceException.hpp"
#include "viz/base/exception.hpp"

namespace Execution {
class Context;
}  // namespace Execution

namespace Synchronization {

class SystemMutex;

template <class Lock, bool Checked>
class LockedScope {
 public:
  explicit LockedScope(Lock& lock) : m_pLock(&lock), m_pContext(nullptr) {
    m_ExceptionChecker.save_state();
    lock.lock();
  }
  explicit LockedScope(Lock* lock) : m_pLock(lock), m_pContext(nullptr) {
    m_ExceptionChecker.save_state();
    if (lock != nullptr) lock->lock();
  }
  LockedScope(Lock& lock, Execution::Context& context) : m_pLock(&lock), m_pContext(&context) {
    m_ExceptionChecker.save_state();
    lock.lock(context);
  }
  LockedScope(const LockedScope&) = delete;
  LockedScope& operator=(const LockedScope&) = delete;
  ~LockedScope() {
    try {
      unlock();
    } catch (...) {
      Diagnose::traceCaughtException(__FILE__, __LINE__, "LockedScope: unlock failed");
    }
  }

  void unlock() {
    if (m_pLock == nullptr) return;
    m_ExceptionChecker.check_state();
    Lock* lock = m_pLock;
    m_pLock = nullptr;
    unlockFor(*lock, m_pContext, 0);
  }

 private:
  // Locks that know contexts are released for the scope's context.
  template <class L>
  static auto unlockFor(L& lock, Execution::Context* context, int)
      -> decltype(lock.unlock(*context), void()) {
    if (context != nullptr) {
      lock.unlock(*context);
    } else {
      lock.unlock();
    }
  }
  template <class L>
  static void unlockFor(L& lock, Execution::Context*, long) {
    lock.unlock();
  }

  Lock* m_pLock;
  Execution::Context* m_pContext;
  viz::exception_scope_helper<Checked> m_ExceptionChecker;
};

typedef LockedScope<SystemMutex, true> SystemMutexScope;
typedef LockedScope<SystemMutex, false> UncheckedSystemMutexScope;

}  // namespace Synchronization
