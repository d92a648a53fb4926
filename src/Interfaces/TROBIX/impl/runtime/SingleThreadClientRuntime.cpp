/*
 * Gives one thread locks that do nothing but report success, and a trace context copied once from
 * m_runtime and then reused.
 */
#include "Interfaces/TROBIX/impl/runtime/SingleThreadClientRuntime.hpp"

#include <new>

#include "viz/base/allocator.hpp"

namespace TROBIX {

class SingleThreadClientRuntime::NoOpSpinlock : public Runtime::Spinlock {
 public:
  explicit NoOpSpinlock(viz::allocator& allocator) : m_allocator(allocator) {}
  bool lock() override { return true; }
  bool unlock() override { return true; }
  bool deleteLock() override {
    // Taken out first, because m_allocator must not be read once the destructor has run.
    viz::allocator& allocator = m_allocator;
    this->~NoOpSpinlock();
    allocator.deallocate(this);
    return true;
  }

 private:
  viz::allocator& m_allocator;
};

Runtime::Spinlock* SingleThreadClientRuntime::createSpinlock(viz::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(NoOpSpinlock));
  return new (memory) NoOpSpinlock(allocator);
}

Runtime::TaskTraceContext* SingleThreadClientRuntime::getTaskTraceContext() {
  if (!m_haveContext) {
    const TaskTraceContext* first = m_runtime.getTaskTraceContext();
    // Null is not remembered, so the next call asks again.
    if (first == nullptr) return nullptr;
    m_context = *first;
    m_haveContext = true;
  }
  // Runs even when the copy is reused, so its flags do not stay those of the first call.
  m_runtime.setCurrentFlagsInTraceContext(&m_context);
  return &m_context;
}

}  // namespace TROBIX
