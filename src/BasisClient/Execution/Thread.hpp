#pragma once
// Execution::Thread: an execution context that owns one POSIX thread,
// names it and runs the virtual body `run` on it.
//
// Who frees the object (through the virtual destroyObject) is settled by a
// small protocol: a joined thread is freed by `join`; a detached or
// forgotten one by whichever comes last of the ending thread and `forget`.
// After `join` or `forget` the caller must not touch the object again.
//
// An exception that escapes `run` (bad_alloc included) ends only that
// thread: it is caught at the thread's edge and traced on TRACE_BASIS, and
// `join` raises it again in the joining thread; for a detached thread the
// trace is its only record. Creation failures answer false and are
// traced on TRACE_BASIS; misuse (joining a detached thread or oneself,
// detaching twice, starting in a wrong state) raises Diagnose::AssertError.

#include <atomic>
#include <cstdint>
#include <exception>

#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/RunOnce.hpp"
#include "BasisClient/Execution/Yield.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"

namespace Execution {

// The result of a thread body.
typedef void* ThreadRC;

class Thread : public Context {
 public:
  enum CreationFlags : std::uint32_t {
    Normal = 0,
    // The new thread waits before its body until the context is resumed.
    Suspended = 1,
    Detached = 2,
    // Ask for process contention scope (not supported everywhere: then only
    // traced).
    ProcessScope = 4
  };
  enum { THREAD_NAME_SIZE = 32 };

  // The name is copied (at most 31 characters); null gives
  // "unnamed-Thread".
  explicit Thread(const char* name);
  // The thread must have been joined or forgotten.
  ~Thread() noexcept override;

  // Creates the thread; true when it runs.
  bool start(std::uint32_t flags = Normal);
  // Waits for the thread, stores its result and frees the object. False
  // when the system join failed (the thread is then detached). When the
  // thread ended by an exception, raises that exception once the object is
  // freed (rc is then null).
  bool join(ThreadRC& rc);
  // Detaches the thread; the object is freed when the thread has ended.
  void forget();
  bool isAlive();
  // Names the system thread when this object is the calling thread's
  // context; otherwise nothing.
  void setThreadName();
  void initContext() { initializeExecutionContext(); }
  void doMilliSleep(std::uint64_t milliseconds) { milliSleep(milliseconds); }

  const char* getThreadName() const { return m_threadName; }
  ThreadID getThreadID() const { return m_threadID.load(); }

  // ---- Context ----
  ContextID getContextID() const override { return m_threadID.load(); }
  void suspendForSynchronization(bool flag) override;
  bool timedSuspendForSynchronization(std::uint64_t timeoutUs, bool flag) override;
  void resumeForSynchronization(Context* resumer) override;
  void resumeForSynchronizationShared(Context* resumer) override;

  // ---- For derived classes ----
  // The body; answers true for a null result, else the result is what it
  // stored in `rc`.
  virtual bool run(ThreadRC& rc) = 0;
  // Frees the object, when a derived class wants that; nothing here.
  virtual void destroyObject() {}
  virtual void destroy() { destroyObject(); }
  // Copies the name (at most 31 characters); the system thread keeps its
  // old name.
  virtual void setExecutionContextName(const char* name);

  // ---- Statics ----
  // The kernel thread id of the calling thread.
  static ThreadID getCurrentThreadID();
  static SysThreadID getSystemThreadID();
  // The calling thread's Thread, or null when its context is not one (none
  // is created).
  static Thread* selfFast();
  // As selfFast, creating a system context when the thread has none.
  static Thread* selfPtr();
  // The entry handed to pthread_create; `arg` is the Thread.
  static ThreadRC staticMain(void* arg);

 private:
  ThreadRC staticMainImp();
  void endThread(ThreadRC rc);
  void destroyObjectImpl(bool deferred);
  void copyName(const char* name);
  // Traces "Thread: <name><what><system error>" when TRACE_BASIS admits it.
  void traceSysError(int level, const char* what, int rc, int line);

  // Guards the end-of-thread decisions (m_stopped, m_detached).
  Synchronization::SystemMutex m_lock;
  // The pthread_t of the thread; 0 while no thread exists or after join or
  // forget.
  std::atomic<std::uintptr_t> m_thrHnd;
  char m_threadName[THREAD_NAME_SIZE];
  std::atomic<bool> m_stopped;
  bool m_startSuspended;
  std::atomic<bool> m_isSuspended;
  // 1 once detached (creation flag, forget, or a failed join).
  std::atomic<std::uint32_t> m_detached;
  // Written by the new thread itself.
  std::atomic<ThreadID> m_threadID;
  std::atomic<std::uint64_t> m_pthreadID;
  // The exception that ended the thread, for join; written by the thread
  // before it ends, read after pthread_join.
  std::exception_ptr m_failure;
  Synchronization::SystemTimedSemaphore m_suspendSemaphore;
};

}  // namespace Execution
