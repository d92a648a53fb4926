#pragma once
// Holds a runtime spin lock (may be null: then nothing) for a scope.

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

class SpinScope {
 public:
  explicit SpinScope(Runtime::Spinlock* lock) : m_lock(lock) {
    if (m_lock != nullptr) m_lock->lock();
  }
  SpinScope(const SpinScope&) = delete;
  SpinScope& operator=(const SpinScope&) = delete;
  ~SpinScope() {
    if (m_lock != nullptr) m_lock->unlock();
  }

 private:
  Runtime::Spinlock* const m_lock;
};

}  // namespace TROBIX
