#pragma once
// Synchronization::Mutex: the recursive mutex whose owner is an execution
// context rather than a thread.
//
// The owning context may lock it again and must unlock it as often. A holder
// can detach it (it stays locked by no context, and nobody else can take it)
// and another context can attach it and later unlock it. Blocking happens in
// the system mutex inside, which the owner's thread holds for as long as it
// owns the mutex. Errors name the contexts involved; misuse raises
// Diagnose::AssertError and leaves the mutex as it was. Timed locking is not
// offered.

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "viz/base/allocator.hpp"

namespace Execution {
class Context;
}  // namespace Execution

namespace Synchronization {

class Mutex {
 public:
  enum StatsSpec { StatsNone = 0 };

  // The name and component are not kept.
  Mutex(const char* name, viz::tesk_component component);
  explicit Mutex(StatsSpec stats);
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;
  // Raises ERR_MUTEX_LOCKED_UNEXPECTED when the mutex is still locked or
  // detached (while an exception is being unwound it is traced instead).
  ~Mutex() noexcept(false);

  // For the calling thread's current context (created when it has none).
  void lock();
  bool tryLock();
  void unlock();
  void lock(const Execution::Context& context);
  bool tryLock(const Execution::Context& context);
  void unlock(const Execution::Context& context);
  // Not offered: raises the "unreachable" assertion.
  bool timedWaitLock(std::uint64_t timeoutUs);

  // Whether the calling thread's context owns the mutex; false (and no
  // context is created) when the thread has none.
  bool isSelfOwned() const;
  std::uint32_t getLockCount() const { return m_LockCount.load(std::memory_order_relaxed); }
  const Execution::Context* getOwner() const { return m_pOwner.load(std::memory_order_acquire); }

  // The current context must own the mutex exactly once.
  void detachFromCurrentContext();
  // The mutex must be detached; the current context becomes its owner.
  void attachToCurrentContext();

  static const Execution::Context* const s_pInvalidContextPtr;
  static const Execution::Context* const s_pDetachedContextPtr;
  static const Execution::Context* const s_pDestroyedContextPtr;

 private:
  void setOwner(const Execution::Context& context);
  // Replaces the owner `expected` by `newOwner`; any other owner raises and
  // is left in place.
  void setOwnerPtr(const Execution::Context* newOwner, const Execution::Context* expected,
                   const Execution::Context* acting);
  [[noreturn]] void raiseOwnerMismatch(const Execution::Context* old,
                                       const Execution::Context* expected,
                                       const Execution::Context* acting) const;

  std::atomic<std::uint32_t> m_LockCount;
  SystemMutex m_LLMutex;
  // Its one unit is taken while the mutex is detached.
  SystemSemaphore m_LLSemaphore;
  std::atomic<const Execution::Context*> m_pOwner;
};

}  // namespace Synchronization
