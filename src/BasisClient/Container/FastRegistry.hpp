#pragma once
// The writers' lock of the lock-free trace-topic registry.
//
// FastRegistryLockEvent holds the writers' mutex and a barrier word through
// which the last reader releases one waiting writer: the writer waits in
// waitOnBarrier() on an event on its own stack, a reader calls setBarrier().
// A setBarrier before the wait lets the wait return at once. Misuse raises
// Diagnose::AssertError "Invalid registry ...".

#include <atomic>

#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"

namespace Synchronization {
class SimpleSystemEvent;
}  // namespace Synchronization

namespace Container {
namespace impl {

class FastRegistryLockEvent {
 public:
  FastRegistryLockEvent() : m_pBarrier(nullptr) {}
  FastRegistryLockEvent(const FastRegistryLockEvent&) = delete;
  FastRegistryLockEvent& operator=(const FastRegistryLockEvent&) = delete;

  Synchronization::SystemMutex& getMutex() { return m_Lock; }
  // Waits until setBarrier() was called (before or during the wait), then
  // clears the barrier for the next writer.
  void waitOnBarrier();
  void setBarrier();

 private:
  // Null (no waiter, not set), the waiting writer's event, or the value 1
  // (set: the barrier is cleaned).
  std::atomic<Synchronization::SimpleSystemEvent*> m_pBarrier;
  Synchronization::SystemMutex m_Lock;
};

// Holds the writers' mutex for the time of a scope.
class FastRegistryLockScope {
 public:
  explicit FastRegistryLockScope(Synchronization::SystemMutex& mutex) : m_Mutex(mutex) {
    m_Mutex.lock();
  }
  FastRegistryLockScope(const FastRegistryLockScope&) = delete;
  FastRegistryLockScope& operator=(const FastRegistryLockScope&) = delete;
  // Never raises: a failing release is traced (see Diagnose::TraceException).
  ~FastRegistryLockScope() {
    try {
      m_Mutex.unlock();
    } catch (...) {
      Diagnose::traceCaughtException(__FILE__, __LINE__, "FastRegistryLockScope: unlock failed");
    }
  }

 private:
  Synchronization::SystemMutex& m_Mutex;
};

}  // namespace impl
}  // namespace Container
