#pragma once
// Execution::impl::SystemContext: the context of a thread that was not
// started as an Execution::Thread. The first four live in static storage,
// later ones come from the adaptor allocator; all return to a free list when
// their thread ends and are reused, most recently freed first, with their
// name kept. Suspension waits on the context's own semaphore.

#include <pthread.h>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"

namespace Synchronization {
class SystemMutex;
}  // namespace Synchronization

namespace Execution {
namespace impl {

class SystemContext : public Context {
 public:
  SystemContext();
  // System contexts are never destroyed in the normal course.
  ~SystemContext() noexcept override;

  // A context for the calling thread: from the free list or newly built.
  // Null when no memory is left.
  static SystemContext* allocate();
  static void destroyCallback(void* context);
  static void initializeDestructor();
  static Synchronization::SystemMutex& getFreelistMutex();
  static void initialize() {}

  ContextID getContextID() const override { return m_SysContextID; }
  void destroySystemContext() override;
  void resetSystemContext(const char* name, ContextType type) override;
  void suspendForSynchronization(bool flag) override;
  bool timedSuspendForSynchronization(std::uint64_t timeoutUs, bool flag) override;
  void resumeForSynchronization(Context* resumer) override;
  void resumeForSynchronizationShared(Context* resumer) override;

  ThreadID getThreadID() const { return m_threadID; }

 private:
  SystemContext* m_pNextInFreelist;
  Synchronization::SystemTimedSemaphore m_lockSemaphore;
  // The owning thread's handle; only meaningful while m_hThreadValid.
  pthread_t m_hThread;
  bool m_hThreadValid;
  ContextID m_SysContextID;
  // The kernel thread id of the thread the context was first built for.
  ThreadID m_threadID;
};

}  // namespace impl
}  // namespace Execution
