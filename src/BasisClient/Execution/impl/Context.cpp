/*
 * Gives each thread that calls Context::self() a context, installs it in the thread-local slot and
 * recycles it when the thread ends. The first call goes through createSelf() to
 * SystemContext::allocate(), which tries the free list, then a small static area, then the heap. A
 * pthread key holds the same pointer, so the end of the thread triggers destroyCallback(), which
 * pushes the context back on the free list. One mutex guards the list and the key, while the slot
 * needs no lock because it belongs to one thread.
 */
#include "BasisClient/Execution/Context.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <new>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Execution/impl/SystemContext.hpp"
#include "BasisClient/Synchronization/LockedScope.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/impl/Crash.hpp"
#include "viz/base/allocator.hpp"

namespace Execution {

namespace impl {

thread_local Context* TLSInstance = nullptr;
// An all-ones address, used only for comparison. It must be ruled out before the slot is
// dereferenced.
Context* const ContextMarker = reinterpret_cast<Context*>(~std::uintptr_t{0});

// As a base class of Context this destructor runs after the members of Context are gone. Until
// then the slot keeps the marker, so a self() call made while members are released ends the
// process instead of reaching a half-destroyed object.
ContextTLSresetter::~ContextTLSresetter() {
  if (m_ClearExecutionContextInDestructor) TLSInstance = nullptr;
}

namespace {

constexpr std::uint32_t kStaticContexts = 4;

// The first system contexts of the process need no heap memory.
alignas(SystemContext) unsigned char s_ContextSpace[kStaticContexts][sizeof(SystemContext)];
std::atomic<std::uint32_t> s_ContextIndex{0};

// Guarded by the free-list mutex.
SystemContext* s_pFreelist = nullptr;
pthread_key_t s_DestructorTLS;
bool s_DestructorTLSCreated = false;

// Hands out each static slot at most once. A failed exchange reloads `index`, and the loop tests
// the bound again, so the counter stops at 4: the caller that moves it from 3 to 4 gets slot 3,
// and later callers get null. Relaxed order is enough because the counter only has to give out
// distinct numbers.
void* claimStaticSlot() {
  std::uint32_t index = s_ContextIndex.load(std::memory_order_relaxed);
  while (index < kStaticContexts) {
    if (s_ContextIndex.compare_exchange_weak(index, index + 1, std::memory_order_relaxed)) {
      return s_ContextSpace[index];
    }
  }
  return nullptr;
}

ThreadID kernelThreadId() { return static_cast<ThreadID>(syscall(SYS_gettid)); }

// Creates the key and the free-list mutex before other threads exist.
struct ContextStartup {
  ContextStartup() {
    Synchronization::SystemMutexScope scope(SystemContext::getFreelistMutex());
    SystemContext::initializeDestructor();
  }
};
const ContextStartup g_contextStartup;

}  // namespace

// ---- SystemContext ----

SystemContext::SystemContext()
    : Context("<SYSTEM>", Context_Unknown),
      m_pNextInFreelist(nullptr),
      m_lockSemaphore(0),
      m_hThread(),
      m_hThreadValid(false),
      m_SysContextID(0),
      m_threadID(kernelThreadId()) {}

SystemContext::~SystemContext() noexcept = default;

Synchronization::SystemMutex& SystemContext::getFreelistMutex() {
  // Never destroyed: threads may end (and return their contexts) until the
  // very end of the process.
  alignas(Synchronization::SystemMutex) static unsigned char space[sizeof(
      Synchronization::SystemMutex)];
  // The static is only a pointer, so no destructor is registered for the mutex behind it. The
  // language makes its initialisation happen once even when several threads arrive together.
  static Synchronization::SystemMutex* const s_pFreelistMutex =
      new (space) Synchronization::SystemMutex();
  return *s_pFreelistMutex;
}

// The caller must hold the free-list mutex, because the key and its flag are plain variables. If
// the key cannot be created the flag stays false, and the next allocate() tries again.
void SystemContext::initializeDestructor() {
  if (s_DestructorTLSCreated) return;
  if (pthread_key_create(&s_DestructorTLS, &SystemContext::destroyCallback) == 0) {
    s_DestructorTLSCreated = true;
  }
}

SystemContext* SystemContext::allocate() {
  SystemContext* context = nullptr;
  {
    // The lock covers only the removal from the list. After that the context belongs to this
    // thread alone and can be reset without it.
    Synchronization::SystemMutexScope scope(getFreelistMutex());
    initializeDestructor();
    context = s_pFreelist;
    if (context != nullptr) s_pFreelist = context->m_pNextInFreelist;
  }
  if (context != nullptr) {
    context->m_pNextInFreelist = nullptr;
    // A reused context keeps the name it last had, while its type, links, state and semaphore
    // count return to their initial values.
    context->resetSystemContext(context->getExecutionContextName(), Context_Unknown);
  } else {
    void* space = claimStaticSlot();
    bool fromHeap = false;
    if (space == nullptr) {
      space = viz::allocator::adaptor_allocator().allocateNoThrow(sizeof(SystemContext));
      if (space == nullptr) Diagnose::AssertError::triggerAssert("space", __FILE__, __LINE__);
      fromHeap = true;
    }
    try {
      context = new (space) SystemContext();
    } catch (...) {
      // A static slot stays claimed; it is only memory.
      if (fromHeap) viz::allocator::adaptor_allocator().deallocate(space);
      throw;
    }
  }
  {
    Synchronization::SystemMutexScope scope(getFreelistMutex());
    // A non-null value is what makes pthread call destroyCallback when this thread ends. The lock
    // is taken for reading the flag.
    if (s_DestructorTLSCreated) pthread_setspecific(s_DestructorTLS, context);
  }
  // Set on each allocation and not in the constructor, since a context from the free list last
  // served another thread.
  context->m_hThread = pthread_self();
  context->m_hThreadValid = true;
  return context;
}

// Runs at the end of a thread and from recycleSystemContext(). The argument must have been a
// SystemContext* before it became void*, because the cast back does not adjust the address.
void SystemContext::destroyCallback(void* context) {
  if (context != nullptr) static_cast<SystemContext*>(context)->destroySystemContext();
}

// Everything that touches the context's own fields happens before the lock is released, since
// another thread may take the context from the list right after that.
void SystemContext::destroySystemContext() {
  setState(ContextState::Terminating);
  {
    Synchronization::SystemMutexScope scope(getFreelistMutex());
    setState(ContextState::Terminated);
    // Clears the calling thread's key value, so that pthread does not run the callback for the
    // same context again later. A second push would link the context to itself when it is still at
    // the head of the list.
    if (s_DestructorTLSCreated) pthread_setspecific(s_DestructorTLS, nullptr);
    m_hThreadValid = false;
    m_pNextInFreelist = s_pFreelist;
    s_pFreelist = this;
  }
  // The context may now serve another thread; this thread must not reach it
  // through its slot any more (a later self() builds a fresh one).
  if (TLSInstance == this) TLSInstance = nullptr;
}

// Resume signals left over from the previous use must be drained, or the next suspend would return
// at once without having been resumed.
void SystemContext::resetSystemContext(const char* name, ContextType type) {
  Context::resetSystemContext(name, type);
  // Back to a count of 0.
  while (m_lockSemaphore.tryWait()) {
  }
}

// The semaphore counts, so a resume that arrives before the suspend is not lost: the wait then
// finds a count of 1 and returns immediately.
void SystemContext::suspendForSynchronization(bool) { m_lockSemaphore.wait(); }

bool SystemContext::timedSuspendForSynchronization(std::uint64_t timeoutUs, bool) {
  return m_lockSemaphore.timedWait(timeoutUs);
}

void SystemContext::resumeForSynchronization(Context*) {
  m_lockSemaphore.signal();
}

void SystemContext::resumeForSynchronizationShared(Context*) {
  m_lockSemaphore.signal();
}

}  // namespace impl

using impl::TLSInstance;

// ---- Context ----

Context::Context(const char* name, ContextType type)
    : m_type(type),
      m_pLink(this),
      m_pParent(this),
      m_pState(&ContextState::Initialized),
      m_unknownExceptionTraceSize(0),
      m_unknownExceptionTrace(),
      m_pUnknownExceptionAddr(nullptr),
      m_pUnknownExceptionTypeInfo(nullptr),
      m_recentExceptionActive(false),
      m_recentExceptionIndex(0),
      m_pTempName(name) {}

Context::Context(ContextType type) : Context(nullptr, type) {}

// The slot is touched only if it holds this context. It then gets the marker for the rest of the
// destruction, and the flag tells the base destructor to empty it at the end.
Context::~Context() {
  if (TLSInstance == impl::ContextMarker) crashOnInvalidContext();
  if (TLSInstance == this) {
    m_ClearExecutionContextInDestructor = true;
    TLSInstance = impl::ContextMarker;
  }
  // The safe-pointer holders and then the recent-exception records release
  // what they hold as members, last to first.
}

Context& Context::self() {
  Context* slot = TLSInstance;
  if (slot == nullptr) return createSelf();
  if (slot == impl::ContextMarker) crashOnInvalidContext();
  // The link points to the context itself after construction or reset, so normally this is the
  // slot's own context.
  return *slot->m_pLink;
}

Context& Context::createSelf() {
  // A re-entrant self() during creation ends in crashOnInvalidContext
  // instead of recursing.
  TLSInstance = impl::ContextMarker;
  impl::SystemContext* context = nullptr;
  try {
    context = impl::SystemContext::allocate();
  } catch (...) {
    // The marker must not stay behind: with an empty slot a later self() can try again, with the
    // marker it would end the process.
    TLSInstance = nullptr;
    throw;
  }
  if (context == nullptr) {
    TLSInstance = nullptr;
    Diagnose::AssertError::triggerAssert("context", __FILE__, __LINE__);
  }
  // Starting must be set before initializeExecutionContext(), which asserts it. The slot is filled
  // before that call as well, replacing the marker, so the call finds this context installed and
  // returns early.
  context->setState(ContextState::Starting);
  TLSInstance = context;
  context->initializeExecutionContext();
  if (!context->isCurrentExecutionContext()) {
    Diagnose::AssertError::triggerAssert("context->isCurrentExecutionContext()", __FILE__,
                                         __LINE__);
  }
  context->setState(ContextState::Running);
  return *context;
}

void Context::crashOnInvalidContext() {
  // Emptied first, so that a self() call made while the process is going down does not land here
  // again.
  TLSInstance = nullptr;
  Basis::crashImpl(__FILE__, __LINE__, "accessing a destroyed Execution::Context");
}

void Context::recycleSystemContext(Context*& context) {
  if (context == nullptr) return;
  if (dynamic_cast<impl::SystemContext*>(context) == nullptr) return;
  // The cast to SystemContext* comes before the conversion to void*, as destroyCallback()
  // requires. The caller's pointer is then cleared, because the context may soon serve another
  // thread.
  impl::SystemContext::destroyCallback(static_cast<impl::SystemContext*>(context));
  context = nullptr;
}

bool Context::isCurrentExecutionContext() const {
  const Context* slot = TLSInstance;
  if (slot == this) return true;
  return impl::isLiveContext(slot) && slot->m_pLink == this;
}

void Context::initializeExecutionContext() {
  if (getState() != ContextState::Starting) {
    Diagnose::AssertError::triggerAssert("getState() == ContextState::Starting", __FILE__,
                                         __LINE__);
  }
  Context* slot = TLSInstance;
  if (slot == this) return;
  if (impl::isLiveContext(slot)) {
    // The slot's context stays when it is this context's parent or shares its parent. Otherwise it
    // is retired below; a system context then goes back to the free list before this one takes the
    // slot.
    if (m_pParent == slot || m_pParent == slot->m_pParent) return;
    slot->destroySystemContext();
  }
  TLSInstance = this;
}

void Context::resetSystemContext(const char* name, ContextType type) {
  setExecutionContextName(name);
  m_type = type;
  m_pLink = this;
  m_pParent = this;
  setState(ContextState::Initialized);
}

// ---- ContextStateScope ----

ContextStateScope::ContextStateScope(Context& context, const ContextState& state, bool enabled)
    : m_Context(context), m_OldState(context.getState()), m_enabled(enabled) {
  // Returns before the check, so a disabled scope may name a context that is not current.
  if (!m_enabled) return;
  if (!context.isCurrentExecutionContext()) {
    Diagnose::AssertError::triggerAssert("context.isCurrentExecutionContext()", __FILE__,
                                         __LINE__);
  }
  context.setState(state);
}

// The initialisers run in the order the members are declared, so m_Context is bound before
// m_OldState reads from it. Keeping the old state by reference works because states are static
// constants.
ContextStateScope::ContextStateScope(const ContextState& state)
    : m_Context(Context::self()), m_OldState(m_Context.getState()), m_enabled(true) {
  m_Context.setState(state);
}

}  // namespace Execution
