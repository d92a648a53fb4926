/*
 * Runs a Thread object on a pthread and settles who frees the object. start creates the pthread,
 * whose entry goes through staticMain to staticMainImp; that publishes the ids, makes the object
 * the current context, calls run and finishes in endThread. A thread not started Detached must be
 * given to join, which waits and hands on the body's result or exception, or to forget, which lets
 * it free itself. m_lock guards the decision: m_detached says the ending thread frees the object,
 * m_stopped says that it has left this to others.
 */
#include "BasisClient/Execution/Thread.hpp"

#include <cxxabi.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <exception>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/SystemError.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/impl/BasisDefines.hpp"
#include "BasisClient/impl/Crash.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/new.hpp"

namespace Execution {

// m_thrHnd keeps the handle as a uintptr_t, with 0 for no thread; a wider pthread_t would lose
// bits there.
static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "pthread_t must fit a machine word");

namespace {

// The result of a body that stored none, and of a thread that never ran.
ThreadRC const kNoResult = reinterpret_cast<ThreadRC>(~static_cast<std::uintptr_t>(0));

pthread_t toPthread(std::uintptr_t handle) { return static_cast<pthread_t>(handle); }

// The line comes from the caller, so the error points to the check that failed and not to this
// helper.
void raiseJoinError(const char* condition, const char* reason, int line) {
  Diagnose::AssertError e(__FILE__, line, ERR_EXEC_THREAD_JOIN_ERR, condition);
  e << viz::msgarg_text("reason", reason);
  viz::tThrow(e);
}

void raiseAlreadyDetached(const char* name, int line) {
  Diagnose::AssertError e(
      __FILE__, line, "Thread $name$ was already detached, probably parallel forget calls", "0");
  e << viz::msgarg_text("name", name);
  viz::tThrow(e);
}

}  // namespace

// The base is built before m_threadName exists, so it starts with a null name and gets the buffer
// once copyName has filled it.
Thread::Thread(const char* name)
    : Context(nullptr, Context_Thread),
      m_thrHnd(0),
      m_stopped(false),
      m_startSuspended(false),
      m_isSuspended(false),
      m_detached(0),
      m_threadID(0),
      m_pthreadID(0),
      m_suspendSemaphore(0) {
  copyName(name != nullptr ? name : "unnamed-Thread");
  Context::setExecutionContextName(m_threadName);
}

// Destroying a started thread that was neither joined nor forgotten ends in a crash.
// destroyObjectImpl clears the handle before it calls destroy, so the regular ways of freeing pass
// this check.
Thread::~Thread() noexcept {
  if (m_thrHnd.load() != 0) {
    // The thread still runs on this object; going on would leave it with
    // freed memory.
    Diagnose::AssertError e(__FILE__, __LINE__, "Thread handle is not null $(hnd)",
                            "m_thrHnd == 0");
    e << viz::msgarg_ptr("hnd", reinterpret_cast<const void*>(m_thrHnd.load()));
    Basis::crashImpl(__FILE__, __LINE__, e);
  }
  contextTerminates();
}

void Thread::copyName(const char* name) {
  // strncpy writes no terminator when the name fills the buffer, so the last byte is set by hand
  // and at most THREAD_NAME_SIZE - 1 characters remain.
  std::strncpy(m_threadName, name, THREAD_NAME_SIZE);
  m_threadName[THREAD_NAME_SIZE - 1] = '\0';
}

void Thread::setExecutionContextName(const char* name) {
  // Null keeps the present name. Passing m_threadName itself compares equal and skips the copy,
  // which strncpy does not allow between overlapping buffers.
  if (name != nullptr && std::strncmp(name, m_threadName, THREAD_NAME_SIZE) != 0) copyName(name);
  Context::setExecutionContextName(m_threadName);
}

void Thread::traceSysError(int level, const char* what, int rc, int line) {
  const Diagnose::TraceLevel traceLevel = static_cast<Diagnose::TraceLevel>(level);
  if (!TRACE_BASIS.isTraceActive(traceLevel)) return;
  Diagnose::TraceStream ts(TRACE_BASIS, traceLevel, __FILE__, line);
  ts << "Thread: " << m_threadName << what << viz::msgarg_sysrc(rc);
}

// Answers false when the thread already runs or the system refuses, and raises when the context is
// in an unfit state. On success it returns only after the new thread has published its id, so
// getThreadID is valid at once.
bool Thread::start(std::uint32_t flags) {
  if (m_thrHnd.load() != 0) {
    if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, __FILE__, __LINE__);
      ts << "Thread '" << m_threadName << "' already running";
    }
    return false;
  }
  if (!prepareExecutionContext()) {
    if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
      Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, __FILE__, __LINE__);
      ts << "Thread '" << m_threadName << "' cannot prepare context for execution";
    }
    return false;
  }
  m_stopped.store(false);
  // The flags are stored before pthread_create because the new thread reads them.
  m_startSuspended = (flags & Suspended) != 0;
  m_isSuspended.store(m_startSuspended);
  m_detached.store((flags & Detached) != 0 ? 1 : 0);

  const ContextState& state = getState();
  if (state == ContextState::Suspended) return false;
  if (state != ContextState::Initialized) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "Context state should be initialized or terminated but is $state$.",
                            "state == ContextState::Initialized");
    e << viz::msgarg_text("state", state.getStateName());
    viz::tThrow(e);
  }
  setState(ContextState::Starting);

  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc != 0) {
    // From Starting on, each failure that stops the start sets Terminated, so the object is not
    // left in Starting without a thread.
    setState(ContextState::Terminated);
    traceSysError(Diagnose::Trace_Error, " creation error: ", rc, __LINE__);
    return false;
  }
  if ((flags & ProcessScope) != 0) {
    rc = pthread_attr_setscope(&attr, PTHREAD_SCOPE_PROCESS);
    // Only a warning: the thread is then created with the default scope.
    if (rc != 0)
      traceSysError(Diagnose::Trace_Warning, " pthread_attr_setscope error: ", rc, __LINE__);
  }
  if ((flags & Detached) != 0) {
    // Failure here stops the start: m_detached is already set, so join would refuse the thread and
    // its pthread resources would never be released.
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (rc != 0) {
      pthread_attr_destroy(&attr);
      setState(ContextState::Terminated);
      traceSysError(Diagnose::Trace_Warning, " cannot set detached state: ", rc, __LINE__);
      return false;
    }
    m_detached.store(1);
  }

  // Held until start is done: a detached thread that ends at once frees
  // the object only after this function stopped touching it.
  Synchronization::UncheckedSystemMutexScope scope(m_lock);
  // Cleared before the thread exists, so that the wait below sees the id of this run and not one
  // left from an earlier run.
  m_threadID.store(0);
  m_pthreadID.store(0);
  pthread_t handle;
  rc = pthread_create(&handle, &attr, &Thread::staticMain, this);
  if (rc != 0) {
    m_thrHnd.store(0);
    pthread_attr_destroy(&attr);
    setState(ContextState::Terminated);
    traceSysError(Diagnose::Trace_Error, " thread creation error: ", rc, __LINE__);
    return false;
  }
  // The new thread stores the same value itself, so it does not matter which of the two comes
  // first.
  m_thrHnd.store(static_cast<std::uintptr_t>(handle));
  rc = pthread_attr_destroy(&attr);
  if (rc != 0) traceSysError(Diagnose::Trace_Warning, " attr_destroy error: ", rc, __LINE__);
  while (m_threadID.load() == 0) yield();
  setThreadName();
  return true;
}

ThreadRC Thread::staticMain(void* arg) {
  if (arg == nullptr) return kNoResult;
  return static_cast<Thread*>(arg)->staticMainImp();
}

ThreadRC Thread::staticMainImp() {
  ThreadRC rc = kNoResult;
  // Lets start go on, which spins until this id is no longer 0.
  m_threadID.store(getCurrentThreadID());
  m_pthreadID.store(static_cast<std::uint64_t>(pthread_self()));
  // The body may run before pthread_create has returned the handle to
  // start; a join or forget from the body must already see it.
  m_thrHnd.store(static_cast<std::uintptr_t>(pthread_self()));
  setThreadName();
  try {
    // A new thread must not have a context yet; anything found here would be overwritten below.
    Context* me = impl::TLSInstance;
    if (me == impl::ContextMarker) crashOnInvalidContext();
    const ContextState& prevState = getState();
    if (me != nullptr ||
        (prevState != ContextState::Starting && prevState != ContextState::Suspended)) {
      Diagnose::AssertError e(
          __FILE__, __LINE__,
          "Context self should be NULL but is $self$ for thread $thread$ state: $state$ ",
          "me == NULL && (prevState == &ContextState::Starting || prevState == "
          "&ContextState::Suspended)");
      e << viz::msgarg_ptr("self", me) << viz::msgarg_ptr("thread", this)
        << viz::msgarg_text("state", prevState.getStateName());
      viz::tThrow(e);
    }
    // From here on selfFast finds this object on this thread.
    impl::TLSInstance = this;
    initializeExecutionContext();
    setThreadName();
    if (m_startSuspended) {
      // Waits on the semaphore that resumeForSynchronization signals. A resume sent before this
      // wait is counted and not lost.
      m_suspendSemaphore.wait();
      m_isSuspended.store(false);
    }
    if (!isCurrentExecutionContext()) {
      Diagnose::AssertError::triggerAssert("pThis->isCurrentExecutionContext() == true", __FILE__,
                                           __LINE__);
    }
    const ContextState* expected = &ContextState::Starting;
    // A context someone marked Suspended meanwhile must not run its body.
    if (m_pState.compare_exchange_strong(expected, &ContextState::Running)) {
      // A body answering true gives join a null result; one answering false gives what it stored
      // in rc, or kNoResult if it stored nothing. kNoResult also stands when the exchange failed
      // and the body was skipped.
      if (run(rc)) rc = nullptr;
    }
  } catch (abi::__forced_unwind&) {
    // pthread_exit and cancellation unwind the stack with this exception; the C library aborts the
    // process if it is swallowed.
    throw;
  } catch (...) {
    // The body has no caller here: the exception ends this thread only and
    // waits for join (a detached thread keeps only the trace).
    m_failure = std::current_exception();
    rc = nullptr;
    Diagnose::traceCaughtException(__FILE__, __LINE__, "Thread ended by an exception");
  }
  try {
    {
      // start holds m_lock until it is done, so the end of the thread cannot overtake it.
      Synchronization::UncheckedSystemMutexScope scope(m_lock);
      setState(ContextState::Terminating);
    }
    // May free the object.
    endThread(rc);
  } catch (abi::__forced_unwind&) {
    throw;
  } catch (...) {
    Diagnose::traceCaughtException(__FILE__, __LINE__, "Thread end failed");
  }
  // A detached object may be freed by now, so only its address is compared and no member is read.
  if (impl::TLSInstance == this) impl::TLSInstance = nullptr;
  return rc;
}

// Decides under m_lock who frees the object: the ending thread if detached, otherwise a later join
// or forget, which learns from m_stopped that the thread will not do it.
void Thread::endThread(ThreadRC /*rc*/) {
  bool detached;
  {
    Synchronization::UncheckedSystemMutexScope scope(m_lock);
    detached = m_detached.load() == 1;
    if (!detached) m_stopped.store(true);
    // Set before the lock is given up: once m_stopped is visible, forget
    // may free the object.
    setState(ContextState::Terminated);
  }
  // Done after the lock is released, because freeing the object also destroys m_lock.
  if (detached) destroyObjectImpl(true);
}

// deferred means that the ending thread frees its own object, which is allowed only once it is
// detached. The handle is cleared first, since the destructor crashes on any other value.
void Thread::destroyObjectImpl(bool deferred) {
  if (deferred && m_detached.load() != 1) {
    Diagnose::AssertError::triggerAssert("!deferred || m_detached == 1", __FILE__, __LINE__);
  }
  m_thrHnd.store(0);
  destroy();
}

// Waits for the end, hands over the result and gives the object to destroy, so the caller may not
// count on it afterwards. An object without a handle is destroyed at once with a null result. A
// detached thread or a join from the thread itself raises and leaves the object as it was.
bool Thread::join(ThreadRC& rc) {
  rc = nullptr;
  const std::uintptr_t handle = m_thrHnd.load();
  if (handle == 0) {
    destroyObjectImpl(false);
    return true;
  }
  if (m_detached.load() != 0) raiseJoinError("m_detached == 0", "thread is detached", __LINE__);
  if (getCurrentThreadID() == m_threadID.load()) {
    raiseJoinError("getCurrentThreadID() != m_threadID", "possible deadlock", __LINE__);
  }
  const int err = pthread_join(toPthread(handle), &rc);
  if (err == 0) {
    m_thrHnd.store(0);
    // Copied to a local because destroyObjectImpl may free the object; the rethrow then needs no
    // member.
    const std::exception_ptr failure = m_failure;
    m_failure = nullptr;
    destroyObjectImpl(false);
    if (failure) {
      rc = nullptr;
      std::rethrow_exception(failure);
    }
    return true;
  }
  traceSysError(Diagnose::Trace_Error, " pthread_join error: ", err, __LINE__);
  m_thrHnd.store(0);
  if (TRACE_BASIS.isTraceActive(Diagnose::Trace_Error)) {
    Diagnose::TraceStream ts(TRACE_BASIS, Diagnose::Trace_Error, __FILE__, __LINE__);
    ts << "Thread: " << m_threadName << " error terminating thread - make it detached";
  }
  bool stopped;
  {
    Synchronization::UncheckedSystemMutexScope scope(m_lock);
    std::uint32_t expected = 0;
    // Nobody can join any more, so the thread is marked detached and frees the object in
    // endThread. If m_stopped is already set, it has passed that point and this call must free it.
    if (!m_detached.compare_exchange_strong(expected, 1))
      raiseAlreadyDetached(m_threadName, __LINE__);
    stopped = m_stopped.load();
  }
  if (stopped) destroyObjectImpl(false);
  return false;
}

// Gives up the right to join. Afterwards the object may vanish at any moment, when the thread ends
// or already within this call.
void Thread::forget() {
  if (m_detached.load() != 0) return;
  bool stopped;
  bool alive;
  {
    Synchronization::UncheckedSystemMutexScope scope(m_lock);
    std::uint32_t expected = 0;
    // Two parallel calls can both pass the check above; the exchange lets one through and the
    // other raises.
    if (!m_detached.compare_exchange_strong(expected, 1))
      raiseAlreadyDetached(m_threadName, __LINE__);
    // Asked before the detach, because pthread_kill needs a handle that is still valid.
    alive = isAlive();
    stopped = m_stopped.load();
    const std::uintptr_t handle = m_thrHnd.load();
    if (handle != 0) {
      const int err = pthread_detach(toPthread(handle));
      if (err != 0) traceSysError(Diagnose::Trace_Error, " pthread_detach error: ", err, __LINE__);
    }
  }
  // Otherwise the ending thread frees the object in endThread.
  if (stopped || !alive) destroyObjectImpl(false);
}

bool Thread::isAlive() {
  const std::uintptr_t handle = m_thrHnd.load();
  if (handle == 0) return false;
  // Signal 0 delivers nothing and only checks the handle. An ended thread that is not yet joined
  // can still pass, so m_stopped has the last word.
  if (pthread_kill(toPthread(handle), 0) != 0) return false;
  return !m_stopped.load();
}

void Thread::setThreadName() {
  // PR_SET_NAME names the calling thread, so it is used only when that thread runs on this object.
  // The kernel cuts the name to 15 characters.
  if (isCurrentExecutionContext()) prctl(PR_SET_NAME, m_threadName, 0, 0, 0);
}

// A signal that came before the wait is kept by the semaphore, so the call then returns at once.
void Thread::suspendForSynchronization(bool /*flag*/) { m_suspendSemaphore.wait(); }

bool Thread::timedSuspendForSynchronization(std::uint64_t timeoutUs, bool /*flag*/) {
  return m_suspendSemaphore.timedWait(timeoutUs);
}

void Thread::resumeForSynchronization(Context* /*resumer*/) {
  m_suspendSemaphore.signal();
}

void Thread::resumeForSynchronizationShared(Context* /*resumer*/) {
  m_suspendSemaphore.signal();
}

// The kernel's thread id, as against the pthread handle that getSystemThreadID returns.
ThreadID Thread::getCurrentThreadID() { return static_cast<ThreadID>(syscall(SYS_gettid)); }

SysThreadID Thread::getSystemThreadID() { return static_cast<SysThreadID>(pthread_self()); }

// Never creates a context: a thread without one gets null. selfPtr goes through Context::self,
// which makes a system context for such a thread before answering null. In both, the type the
// constructor gave the base justifies the cast.
Thread* Thread::selfFast() {
  Context* current = impl::TLSInstance;
  if (current == impl::ContextMarker) crashOnInvalidContext();
  if (current == nullptr || current->getExecutionContextType() != Context_Thread) return nullptr;
  return static_cast<Thread*>(current);
}

Thread* Thread::selfPtr() {
  Context& current = Context::self();
  if (current.getExecutionContextType() != Context_Thread) return nullptr;
  return static_cast<Thread*>(&current);
}

}  // namespace Execution
