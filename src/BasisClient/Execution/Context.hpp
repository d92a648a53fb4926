#pragma once
// Execution::Context: the identity of the running party.
//
// Every thread that uses a context-owned lock or a barrier has exactly one
// context, reached through a thread-local slot and created on the thread's
// first call of Context::self(). Threads not started as Execution::Thread get
// a system context (Execution::impl::SystemContext); when such a thread ends,
// its context goes to a free list and the next new thread takes it back.
// Contexts are never freed.
//
// A context's own thread changes its state and name; other threads only
// resume a context suspended on a barrier, or read a lock owner's name for
// an error text. ContextStateScope sets a state for the time of a scope.

#include <atomic>
#include <cstdint>

#include "BasisClient/Container/SafePointerHolder.hpp"
#include "BasisClient/Execution/ContextState.hpp"
#include "viz/base/auto_object.hpp"
#include "viz/base/exception.hpp"

namespace Execution {

typedef std::uint64_t ContextID;
typedef std::uint64_t ThreadID;
typedef std::uint64_t SysThreadID;

class Context;

namespace impl {

// The calling thread's context: null while it has none, ContextMarker while
// its context is being created or destroyed.
extern thread_local Context* TLSInstance;
extern Context* const ContextMarker;

// Whether `p` is a context rather than null or the marker.
inline bool isLiveContext(const Context* p) { return p != nullptr && p != ContextMarker; }

// Empties the thread-local slot on destruction when its flag is set.
class ContextTLSresetter {
 protected:
  ContextTLSresetter() : m_ClearExecutionContextInDestructor(false) {}
  ~ContextTLSresetter();

  bool m_ClearExecutionContextInDestructor;
};

}  // namespace impl

class Context : private impl::ContextTLSresetter {
 public:
  enum ContextType : std::int32_t { Context_Unknown = 0, Context_Thread = 1, Context_Task = 2 };

  enum { UNKNOWNEXCEPTION_TRACESIZE = 32, RECENT_EXCEPTION_SIZE = 5 };

  // A recent exception of the context. Nothing in this system records one;
  // the records and their holders are emptied when the context is destroyed.
  struct RecentException {
    viz::auto_object<viz::exception> m_Exc;
    std::uint64_t m_Timestamp = 0;
  };

  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The calling thread's current context, created on the first call. A call
  // while the thread's context is being created or destroyed ends the
  // process ("accessing a destroyed Execution::Context").
  static Context& self();
  // Builds and installs the calling thread's system context. On failure the
  // slot is left empty and the error propagates.
  static Context& createSelf();
  [[noreturn]] static void crashOnInvalidContext();
  // Returns a system context to the free list and clears `context`; any
  // other kind of context is left alone.
  static void recycleSystemContext(Context*& context);

  // True when the calling thread's slot holds this context, or holds a live
  // context that stands for this one.
  bool isCurrentExecutionContext() const;
  const char* getExecutionContextName() const { return m_pTempName.load(std::memory_order_relaxed); }
  // The text is not copied; it must outlive its use as the name.
  void setExecutionContextName(const char* name) {
    m_pTempName.store(name, std::memory_order_relaxed);
  }
  ContextType getExecutionContextType() const { return m_type; }
  const ContextState& getState() const { return *m_pState.load(std::memory_order_relaxed); }
  void setState(const ContextState& state) { m_pState.store(&state, std::memory_order_relaxed); }
  // Requires the state Starting; makes this context the thread's context
  // unless the slot already holds it or its parent.
  void initializeExecutionContext();
  bool prepareExecutionContext() { return true; }
  void contextTerminates() {}

  virtual ContextID getContextID() const = 0;
  virtual void enterWait(void* /*waitObject*/) {}
  virtual void returnFromWait() {}
  virtual ~Context();
  virtual void destroySystemContext() {}
  virtual void resetSystemContext(const char* name, ContextType type);
  // Blocks until another thread resumes the context.
  virtual void suspendForSynchronization(bool flag) = 0;
  // As above for at most `timeoutUs` microseconds; true when the time ran out.
  virtual bool timedSuspendForSynchronization(std::uint64_t timeoutUs, bool flag) = 0;
  virtual void resumeForSynchronization(Context* resumer) = 0;
  virtual void resumeForSynchronizationShared(Context* resumer) = 0;
  virtual void rescheduleForSynchronization() {}

 protected:
  Context(const char* name, ContextType type);
  explicit Context(ContextType type);

  ContextType m_type;
  Context* m_pLink;
  Context* m_pParent;
  std::atomic<const ContextState*> m_pState;
  std::uint64_t m_unknownExceptionTraceSize;
  void* m_unknownExceptionTrace[UNKNOWNEXCEPTION_TRACESIZE];
  void* m_pUnknownExceptionAddr;
  void* m_pUnknownExceptionTypeInfo;
  RecentException m_recentException[RECENT_EXCEPTION_SIZE];
  // One guarded pointer per record; destroyed (last to first) before the
  // records themselves.
  Container::SafePointerHolder<RecentException> m_recentExceptionSafePointer[RECENT_EXCEPTION_SIZE];
  bool m_recentExceptionActive;
  std::uint64_t m_recentExceptionIndex;
  std::atomic<const char*> m_pTempName;
};

// Sets a state of a context for the time of a scope; the context must be the
// calling thread's current context. Disabled, it changes nothing.
class ContextStateScope {
 public:
  ContextStateScope(Context& context, const ContextState& state, bool enabled = true);
  // On the calling thread's own context (Context::self), which is current
  // by its making: the thread's slot is read once, not again to check it.
  explicit ContextStateScope(const ContextState& state);
  // On `self`, which Context::self() gave the caller on this thread: for a
  // caller that sets several states in turn and looks its context up once.
  struct Own {};
  ContextStateScope(Own, Context& self, const ContextState& state)
      : m_Context(self), m_OldState(self.getState()), m_enabled(true) {
    self.setState(state);
  }
  ContextStateScope(const ContextStateScope&) = delete;
  ContextStateScope& operator=(const ContextStateScope&) = delete;
  ~ContextStateScope() {
    if (m_enabled) m_Context.setState(m_OldState);
  }

 private:
  Context& m_Context;
  const ContextState& m_OldState;
  bool m_enabled;
};

}  // namespace Execution
