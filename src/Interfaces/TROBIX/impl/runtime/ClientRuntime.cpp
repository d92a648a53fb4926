/*
 * Implements the process-wide client runtime: locks, counters and semaphores behind opaque
 * handles, the calls that drive a session, per-thread trace contexts and the handling of fork. The
 * runtime is built once, on first request, in static storage, and a single-threaded variant is
 * layered on top of it. Session calls first check that the session was made in this process, then
 * run under a guard that turns exceptions into an error record and a false result. The fork
 * handlers hold the environment locks across the fork and raise the process stamp in the child,
 * which marks inherited sessions as foreign. Detaching destroys both runtimes in reverse order.
 */
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"

#include <pthread.h>

#include <cstring>
#include <new>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Execution/RunOnce.hpp"
#include "BasisClient/Execution/Thread.hpp"
#include "BasisClient/Synchronization/SystemSemaphore.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientCommunication.hpp"
#include "Interfaces/TROBIX/impl/runtime/ListedEnvironment.hpp"
#include "Interfaces/TROBIX/impl/runtime/SingleThreadClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceStreamHolder.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceTrobixWrapper.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {

// Counts forks along this process's ancestry; forkChild raises it in the child alone. A session
// made at stamp 0 is foreign in a child whose stamp is 1, while the parent stays at 0 and goes on
// using it.
std::atomic<int> GlobalProcessStamp{0};
std::atomic<bool> ExternalWriterEnabled{false};
std::atomic<bool> TCPTimestampsEnabled{false};

// Appended by setRuntimeError when the refused session was inherited through a fork.
const char* const ClientRuntime::kForkRemark = " (unsupported use of connection in forked process)";

namespace {

// A session made before a fork belongs to the parent, which still talks on it.
bool madeInAnotherProcess(const ClientCommunication& communication) {
  return communication.creatorProcessStamp != GlobalProcessStamp.load(std::memory_order_relaxed);
}

// Raw aligned storage, filled by placement new. No static destructor runs for the runtime at
// process exit; only TROBIX_DetachDynamicLibrary destroys it.
alignas(ClientRuntime) unsigned char ClientRuntimeSpace[sizeof(ClientRuntime)];
std::atomic<ClientRuntime*> ClientRuntimeInstance{nullptr};
// The run-once flag, kept apart from the instance pointer; detaching resets it so that a later
// request builds the runtime again.
std::atomic<bool> ClientRuntimeInitialized{false};
alignas(SingleThreadClientRuntime) unsigned char SingleThreadRuntimeSpace[sizeof(SingleThreadClientRuntime)];
std::atomic<SingleThreadClientRuntime*> SingleThreadRuntimeInstance{nullptr};
std::atomic<bool> SingleThreadRuntimeInitialized{false};
// Not reset on detach: pthread_atfork has no way to unregister, so a rebuilt runtime must not add
// the handlers a second time. They look the instance up on each call and do little or nothing when
// it is null.
std::atomic<bool> ForkHandlersRegistered{false};

// Reported when a failure carries no viz exception, or one without a node to take a code from.
constexpr int kUnknownErrorCode = 99999;

// The calling thread's trace context, made on its first need and returned to
// the allocator when the thread ends.
struct TaskTraceContextSlot {
  Runtime::TaskTraceContext* context = nullptr;
  // Set together with context, so it is valid whenever context is not null.
  viz::allocator* allocator = nullptr;
  ~TaskTraceContextSlot() {
    if (context != nullptr) allocator->deallocate(context);
  }
};
thread_local TaskTraceContextSlot tlstasktracecontext;

void ClientRuntimeInitialize(void*) {
  // A thread whose context is being torn down must not build the runtime;
  // the caller gets an error it can catch, and a later call tries again.
  if (Execution::impl::TLSInstance == Execution::impl::ContextMarker)
    Diagnose::AssertError::triggerAssert("the calling thread has a valid execution context", __FILE__, __LINE__);
  void* space = ClientRuntimeSpace;
  ClientRuntime* runtime = new (space) ClientRuntime();
  runtime->publishRefreshProbe(ClientRefreshProbe);
  // Published only after construction and the probe are done; the release store pairs with the
  // acquire loads in GetClientRuntime and the fork handlers, so whoever sees the pointer sees a
  // finished object.
  ClientRuntimeInstance.store(runtime, std::memory_order_release);
  if (!ForkHandlersRegistered.exchange(true))
    pthread_atfork(&ClientRuntime::forkPrepare, &ClientRuntime::forkParent, &ClientRuntime::forkChild);
}

void SingleThreadRuntimeInitialize(void*) {
  // Builds the client runtime first if need be. The single-threaded one is constructed on a
  // reference to it and so must not outlive it.
  ClientRuntime* client = static_cast<ClientRuntime*>(GetClientRuntime());
  void* space = SingleThreadRuntimeSpace;
  SingleThreadClientRuntime* single = new (space) SingleThreadClientRuntime(*client);
  // Its refresh is the client runtime's.
  ClientRefreshProbe.facade.store(single, std::memory_order_release);
  SingleThreadRuntimeInstance.store(single, std::memory_order_release);
}

void fillUnknown(Runtime::Error& error) { error.setError(kUnknownErrorCode, "Unknown error (no message)"); }

}  // namespace

viz::allocator& clientlib_allocator() { return viz::allocator::internal_global_allocator(); }

// ---- Locks ----

class ClientRuntime::ClientRuntimeSpinlock : public Runtime::Spinlock {
 public:
  explicit ClientRuntimeSpinlock(viz::allocator& allocator) : m_allocator(allocator) {}
  bool lock() override {
    m_mutex.lock();
    return true;
  }
  bool unlock() override {
    m_mutex.unlock();
    return true;
  }
  bool deleteLock() override {
    // The reference is copied out first because m_allocator is a member of the object destroyed on
    // the next line. After deallocate nothing here may touch the object.
    viz::allocator& allocator = m_allocator;
    this->~ClientRuntimeSpinlock();
    allocator.deallocate(this);
    return true;
  }

 private:
  Synchronization::SystemMutex m_mutex;
  viz::allocator& m_allocator;
};

ClientRuntime::ClientRuntime()
    : m_sharedmem(),
      m_lock(nullptr),
      m_tracewriter(this),
      m_external_tracewriter(nullptr),
      m_virtualhost(clientlib_allocator()),
      m_flags(0),
      m_traceableLimit(1000),
      m_stopOnError(false),
      m_stopOnErrorCode(0),
      m_stopOnErrorCount(0),
      m_errorcounter(0),
      m_maxTraceSize(0) {
  Execution::Context::self();
  // The environment list shares this mutex rather than owning one, so taking m_lock, as
  // forkPrepare does, also locks the list.
  createMutex(m_lock, clientlib_allocator());
  m_environmentlist.lock = m_lock;
  // Must come before attachTraceControl, which passes m_virtualhost to the attach call.
  initVirtualHost();
  new (m_tracestreamholders, clientlib_allocator()) TraceStreamHolderMap(clientlib_allocator());
  attachTraceControl();
  getTraceOptionsFromConfig();
  // The wrapper is optional: when it can't be made, construction of the runtime still succeeds,
  // and the destructor tests the pointer before using it.
  try {
    void* memory = clientlib_allocator().allocate(sizeof(TraceTrobixWrapper));
    m_trace_trobix_wrapper = new (memory) TraceTrobixWrapper(&m_tracewriter, m_flags, clientlib_allocator());
  } catch (viz::exception& e) {
    // The basis trace then stays out of the client trace.
    e.mark_processed();
  }
}

// Holds the secure-store lock for the whole attach and swallows every exception, so the
// constructor goes on whether or not the attach worked.
void ClientRuntime::attachTraceControl() {
  // Without the file the process runs on with the switches it reads at
  // start-up; nothing stops the library for it.
  const SecureStoreScope secure(*this);
  try {
    m_sharedmem.attach("TROBIX", m_virtualhost.c_str());
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

ClientRuntime::~ClientRuntime() {
  // The wrapper was given a pointer to m_tracewriter, so it goes first, while that member is still
  // alive.
  if (m_trace_trobix_wrapper != nullptr) {
    m_trace_trobix_wrapper->~TraceTrobixWrapper();
    clientlib_allocator().deallocate(m_trace_trobix_wrapper);
  }
  if (m_tracestreamholders.is_valid()) {
    for (TraceStreamHolderMap::iterator i = m_tracestreamholders->begin(); i != m_tracestreamholders->end(); ++i)
      internal::TraceStreamHolder::destroyObject(i->second);
  }
  destroyMutex(m_lock, clientlib_allocator());
  // The list holds its own copy of the pointer; destroyMutex cleared only m_lock.
  m_environmentlist.lock = nullptr;
}

// Despite the name, the lock is a system mutex, so a waiting thread may block. It remembers its
// allocator, which is why releaseSpinlock can ignore the one it is given.
Runtime::Spinlock* ClientRuntime::createSpinlock(viz::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(ClientRuntimeSpinlock));
  return new (memory) ClientRuntimeSpinlock(allocator);
}

bool ClientRuntime::releaseSpinlock(viz::allocator&, Spinlock* lock) { return lock != nullptr && lock->deleteLock(); }

// The handle is an untyped pointer to a SystemMutex. Pass the same allocator to destroyMutex,
// since the handle does not record it.
bool ClientRuntime::createMutex(void*& handle, viz::allocator& allocator) {
  void* memory = allocator.allocate(sizeof(Synchronization::SystemMutex));
  handle = new (memory) Synchronization::SystemMutex();
  return true;
}

bool ClientRuntime::lockMutex(void* handle) {
  if (handle == nullptr) return false;
  static_cast<Synchronization::SystemMutex*>(handle)->lock();
  return true;
}

bool ClientRuntime::releaseMutex(void* handle) {
  if (handle == nullptr) return false;
  static_cast<Synchronization::SystemMutex*>(handle)->unlock();
  return true;
}

// A null handle counts as success here, so destroying twice through the same variable is harmless;
// destroySemaphore reports an error for it instead.
bool ClientRuntime::destroyMutex(void*& handle, viz::allocator& allocator) {
  if (handle != nullptr) {
    static_cast<Synchronization::SystemMutex*>(handle)->~SystemMutex();
    allocator.deallocate(handle);
    handle = nullptr;
  }
  return true;
}

void ClientRuntime::lockSecureStore() { m_secure_store_mutex.lock(); }
void ClientRuntime::unlockSecureStore() { m_secure_store_mutex.unlock(); }

// Starts at 0, so the first nextCounter returns 1.
bool ClientRuntime::createCounter(void*& handle, viz::allocator& allocator, Error&) {
  void* memory = allocator.allocate(sizeof(std::atomic<std::uint32_t>));
  handle = new (memory) std::atomic<std::uint32_t>(0);
  return true;
}

std::uint32_t ClientRuntime::nextCounter(void* handle) {
  if (handle == nullptr) return 0;
  // fetch_add yields the old value, hence the + 1: threads that draw at the same time get
  // different numbers. After 4294967295 the count wraps to 0, which is also the answer for a null
  // handle.
  return static_cast<std::atomic<std::uint32_t>*>(handle)->fetch_add(1) + 1;
}

bool ClientRuntime::destroyCounter(void* handle, viz::allocator& allocator, Error& error) {
  if (handle == nullptr) {
    error.setError(-1, "Invalid counter handle");
    return false;
  }
  // An atomic integer has a trivial destructor, so freeing the memory is enough. The handle came
  // by value: the caller's copy still holds the old address and must not be used again.
  allocator.deallocate(handle);
  return true;
}

void ClientRuntime::setMemoryBarrier() {
#if defined(__SANITIZE_THREAD__)
  // The thread sanitizer models no stand-alone fence; a sequentially
  // consistent read-modify-write is a full barrier it understands.
  static std::atomic<int> barrier{0};
  barrier.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

std::uint64_t ClientRuntime::getCurrentThreadID() { return Execution::Thread::getCurrentThreadID(); }

// Only a start value of 0 is accepted, so the first wait blocks until someone signals. On refusal
// the handle is left as it was.
bool ClientRuntime::createSemaphore(void*& handle, int initial, viz::allocator& allocator, Error& error) {
  if (initial != 0) {
    error.setError(-1, "Invalid initial semaphore value (only 0 supported)");
    return false;
  }
  void* memory = allocator.allocate(sizeof(Synchronization::SystemSemaphore));
  handle = new (memory) Synchronization::SystemSemaphore(0);
  return true;
}

// Blocks until a signal arrives; false means only that the handle was null, and then nothing was
// waited for.
bool ClientRuntime::waitSemaphore(void* handle) {
  if (handle == nullptr) return false;
  static_cast<Synchronization::SystemSemaphore*>(handle)->wait();
  return true;
}

bool ClientRuntime::signalSemaphore(void* handle) {
  if (handle == nullptr) return false;
  static_cast<Synchronization::SystemSemaphore*>(handle)->signal();
  return true;
}

bool ClientRuntime::destroySemaphore(void*& handle, viz::allocator& allocator, Error& error) {
  if (handle == nullptr) {
    error.setError(-1, "Invalid semaphore handle");
    return false;
  }
  static_cast<Synchronization::SystemSemaphore*>(handle)->~SystemSemaphore();
  allocator.deallocate(handle);
  handle = nullptr;
  return true;
}

// ---- Sessions ----

void ClientRuntime::setRuntimeError(Error& error, const viz::exception& e, bool forked) {
  // The exception is const here, so the nodes are walked and the processed mark is set on a copy.
  viz::exception copy(e);
  viz::exception_node* node = copy.first_node();
  if (node == nullptr) {
    fillUnknown(error);
  } else {
    error.errorcode = node->error_no();
    // Terminated up front, so the text is a valid string for the strlen below even if expand adds
    // nothing.
    error.errortext[0] = '\0';
    node->expand(error.errortext, sizeof error.errortext);
  }
  copy.mark_processed();
  if (forked) {
    const std::size_t used = std::strlen(error.errortext);
    // strncat writes its terminator beyond the given count, hence the - 1. With 90 characters in a
    // 100-byte buffer, at most 9 more are added and the remark is cut short.
    std::strncat(error.errortext, kForkRemark, sizeof error.errortext - 1 - used);
  }
}

// An empty handle is not foreign, so the answer is false for it.
bool ClientRuntime::isSessionUsedInForkedProcess(const SessionHandle& session) const {
  const ClientCommunication* communication = ClientCommunication::of(session);
  return communication != nullptr && madeInAnotherProcess(*communication);
}

// Gives either a session this process may talk on, or null with the error record already filled;
// callers just return false on null.
ClientCommunication* ClientRuntime::usableSession(const SessionHandle& session, Error& error) {
  ClientCommunication* communication = ClientCommunication::of(session);
  if (communication != nullptr && !madeInAnotherProcess(*communication)) return communication;
  refuseSession(communication, error);
  return nullptr;
}

// Handles two cases: a null communication is an empty handle, anything else is a session from
// before a fork. Both report the same code, but only the second gets the fork remark.
void ClientRuntime::refuseSession(ClientCommunication* communication, Error& error) {
  const bool forked = communication != nullptr;
  try {
    // The parent still talks on this connection: a child must not write to
    // it or read its replies. Its descriptor is let go, never shut down.
    if (forked) communication->releaseInheritedChannel();
    // Thrown and caught locally so that the text is built along the same path as every other
    // session error.
    viz::runtime_error e(__FILE__, __LINE__, ERR_TROBIX_SESSION_NOT_CONNECTED);
    viz::tThrow(e);
  } catch (const viz::exception& e) {
    setRuntimeError(error, e, forked);
  } catch (...) {
    fillUnknown(error);
  }
}

// The boundary between throwing session code and callers that expect a bool. The error record is
// written only on failure, so success leaves whatever it held before.
template <class Operation>
bool ClientRuntime::guarded(Error& error, Operation operation) {
  try {
    operation();
    return true;
  } catch (const viz::exception& e) {
    setRuntimeError(error, e, false);
  } catch (...) {
    fillUnknown(error);
  }
  return false;
}

// The ownership check comes first, so the operation never runs on an empty handle or on a session
// inherited through a fork.
template <class Operation>
bool ClientRuntime::onSession(const SessionHandle& session, Error& error, Operation operation) {
  ClientCommunication* communication = usableSession(session, error);
  return communication != nullptr && guarded(error, [&] { operation(*communication); });
}

bool ClientRuntime::openSession(const char* communicationuri, SessionHandle& session, std::uint64_t& packetsize,
                                ServerVersionInfo& versionInfo, TraceContext*, Error& error, std::uint32_t timeout) {
  try {
    // Kept in a local handle until everything below has succeeded: if opening fails or times out,
    // the caller's session is unchanged and never refers to a half-opened one.
    SessionHandle created = ClientCommunication::create(communicationuri, *this, global_allocator(),
                                                        GlobalProcessStamp.load(std::memory_order_relaxed));
    ClientCommunication& communication = *ClientCommunication::of(created);
    communication.open(timeout);
    communication.getVersionInfo(versionInfo);
    packetsize = communication.getPacketSize();
    session = created;
    return true;
  } catch (const viz::exception& e) {
    setRuntimeError(error, e, false);
  } catch (...) {
    fillUnknown(error);
  }
  return false;
}

// Reports failure through an empty address only: a missing session and an exception both end at
// the clear at the bottom, which also drops anything written before the throw.
void ClientRuntime::getNetworkAddress(const SessionHandle& session, viz::string& address) {
  try {
    ClientCommunication* communication = ClientCommunication::of(session);
    if (communication != nullptr) {
      communication->getRemoteAddress(address);
      return;
    }
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
  address.clear();
}

void ClientRuntime::getUserName(const SessionHandle& session, const char*& name, std::size_t& length,
                                TROBIX_StringEncodingType::Encoding& encoding) {
  const ClientCommunication* communication = ClientCommunication::of(session);
  // Without a session the caller still gets a usable empty string, not a null pointer.
  if (communication == nullptr) {
    name = "";
    length = 0;
    encoding = TROBIX_StringEncodingType::Ascii;
    return;
  }
  communication->getUserName(name, length, encoding);
}

// In a forked child this does not close the connection: usableSession refuses first, lets the
// inherited channel go and reports an error.
bool ClientRuntime::releaseSession(const SessionHandle& session, Error& error) {
  return onSession(session, error, [](ClientCommunication& c) { c.close(); });
}

bool ClientRuntime::request(const SessionHandle& session, const void* const* requestData,
                            const std::size_t* requestDataLength, std::size_t numDataPieces, std::int64_t& sendtime,
                            Error& error) {
  return request(session, requestData, requestDataLength, numDataPieces, kNoTimeout, sendtime, error);
}

bool ClientRuntime::request(const SessionHandle& session, const void* const* requestData,
                            const std::size_t* requestDataLength, std::size_t numDataPieces, std::uint32_t timeout,
                            std::int64_t& sendtime, Error& error) {
  return onSession(session, error, [&](ClientCommunication& c) {
    c.request(requestData, requestDataLength, numDataPieces, timeout, sendtime);
  });
}

bool ClientRuntime::receive(const SessionHandle& session, void*& replyData, std::size_t& replyDataLength,
                            viz::allocator& allocator, ExpectedReply* expected, std::int64_t& receivetime,
                            Error& error) {
  return receive(session, replyData, replyDataLength, allocator, expected, kNoTimeout, receivetime, error);
}

bool ClientRuntime::receive(const SessionHandle& session, void*& replyData, std::size_t& replyDataLength,
                            viz::allocator& allocator, ExpectedReply* expected, std::uint32_t timeout,
                            std::int64_t& receivetime, Error& error) {
  return onSession(session, error, [&](ClientCommunication& c) {
    // replyDataLength carries the buffer's capacity in and the received length out. The separate
    // local keeps the capacity intact when receive throws.
    std::size_t received = 0;
    c.receive(replyData, replyDataLength, received, timeout, receivetime, allocator, expected);
    replyDataLength = received;
  });
}

bool ClientRuntime::roundTrip(const SessionHandle& session, const void* const* requestData,
                             const std::size_t* requestDataLength, std::size_t numDataPieces, std::int64_t& sendtime,
                             AfterSend& afterSend, void*& replyData, std::size_t& replyDataLength,
                             viz::allocator& allocator, ExpectedReply* expected, std::int64_t& receivetime, bool& sent,
                             Error& error) {
  // Lets the caller tell a false result before the request went out from one after it. It turns
  // true only once request has returned without throwing.
  sent = false;
  // Neither the handle (the session lock is held) nor the process changes
  // in this thread between the request and the receive: one look holds
  // for both.
  ClientCommunication* communication = usableSession(session, error);
  if (communication == nullptr) return false;
  // The thread's context is looked up once for the two network states.
  Execution::Context* self = nullptr;
  // The context lookup sits inside the guard as well, so an exception from it also ends up in the
  // error record. The pointer is certainly set once this step has succeeded.
  if (!guarded(error, [&] {
        self = &Execution::Context::self();
        communication->request(requestData, requestDataLength, numDataPieces, kNoTimeout, sendtime, *self);
      }))
    return false;
  sent = true;
  // Outside the guard: what it throws reaches the caller, as after a
  // request of its own.
  afterSend.sent();
  // The length received goes straight where it is asked for (a count of
  // its own would be a local whose address is handed out, and the frame
  // would pay the stack protector's check); a failed receive leaves it as
  // it was given.
  const std::size_t capacity = replyDataLength;
  if (guarded(error, [&] {
        communication->receive(replyData, capacity, replyDataLength, kNoTimeout, receivetime, allocator, expected,
                               *self);
      }))
    return true;
  // receive writes through the reference and may have changed it before failing; the saved
  // capacity puts the caller's value back.
  replyDataLength = capacity;
  return false;
}

// Has no error record to fill, so an empty handle and an exception both pass silently. The session
// lock is not needed, since abort may come from another thread while a call is blocked.
void ClientRuntime::abortCommunication(const SessionHandle& session) {
  try {
    ClientCommunication* communication = ClientCommunication::of(session);
    if (communication != nullptr) communication->abort();
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

// Like an abort, this reports nothing, but it ends the channel for later calls too.
void ClientRuntime::breakCommunication(const SessionHandle& session) {
  try {
    ClientCommunication* communication = ClientCommunication::of(session);
    if (communication == nullptr) return;
    // In a child a shutdown would end the parent's connection too.
    if (isSessionUsedInForkedProcess(session))
      communication->releaseInheritedChannel();
    else
      communication->breakChannel();
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

bool ClientRuntime::isCommunicationEnded(const SessionHandle& session) {
  ClientCommunication* communication = ClientCommunication::of(session);
  return communication != nullptr && communication->isChannelEnded();
}

// Cancelling is not offered by this runtime: the answer is always false, and the error record
// stays untouched.
bool ClientRuntime::cancelCurrentCommand(const SessionHandle&, Error&) { return false; }

// ---- Task trace context ----

Runtime::TaskTraceContext* ClientRuntime::getTaskTraceContext() {
  // With no trace flag set, callers get null at the cost of one atomic load, and no context is
  // made for the thread.
  if (m_flags.load(std::memory_order_relaxed) == 0) return nullptr;
  TaskTraceContextSlot& slot = tlstasktracecontext;
  if (slot.context == nullptr) {
    viz::allocator& allocator = global_allocator();
    // Running out of memory only costs this thread its tracing: the caller sees null, as if
    // tracing were off, and the next call tries again.
    void* memory = allocator.allocateNoThrow(sizeof(TaskTraceContext));
    if (memory == nullptr) return nullptr;
    slot.context = new (memory) TaskTraceContext();
    slot.allocator = &allocator;
  }
  // Copied on every call, not just the first, so a thread picks up switches changed since its last
  // look.
  setCurrentFlagsInTraceContext(slot.context);
  return slot.context;
}

void ClientRuntime::setCurrentFlagsInTraceContext(TaskTraceContext* context) {
  if (context == nullptr) return;
  context->flags = m_flags.load(std::memory_order_relaxed);
  context->traceableLimit = m_traceableLimit.load(std::memory_order_relaxed);
}

// ---- Fork ----

void ClientRuntime::forkPrepare() {
  // Holding the list lock across the fork keeps another thread from owning
  // it in the child, where that thread no longer exists.
  ClientRuntime* runtime = ClientRuntimeInstance.load(std::memory_order_acquire);
  if (runtime == nullptr) return;
  // The runtime's lock is taken first, then those of the environments; the parent and child
  // handlers undo this in the reverse order.
  runtime->lockMutex(runtime->m_lock);
  EnvironmentForkPrepare(&runtime->m_environmentlist);
}

void ClientRuntime::forkParent() {
  ClientRuntime* runtime = ClientRuntimeInstance.load(std::memory_order_acquire);
  if (runtime == nullptr) return;
  // Nothing changed for the parent, so it only gives back what the prepare step took.
  EnvironmentForkParent(&runtime->m_environmentlist);
  runtime->releaseMutex(runtime->m_lock);
}

void ClientRuntime::forkChild() {
  // From here on every session made before the fork is foreign: breaking
  // them below must only let go of their descriptors, since a shutdown
  // would end the parent's sessions too.
  GlobalProcessStamp.fetch_add(1);
  ClientRuntime* runtime = ClientRuntimeInstance.load(std::memory_order_acquire);
  if (runtime != nullptr) {
    // Still holding every list lock from the prepare step: no thread that
    // vanished with the fork can own one.
    EnvironmentHandleFork(&runtime->m_environmentlist);
    runtime->releaseMutex(runtime->m_lock);
  }
  if (runtime == nullptr) return;
  // The child speaks for itself in the trace-control file before it looks
  // for switches meant for it.
  runtime->m_sharedmem.onForkChild();
  // The inherited trace writer is closed before the switches are read, so the child does not go on
  // with the parent's. Exceptions stop here because the handler is called from C code, which can't
  // pass them on.
  try {
    runtime->closeTraceWriter();
    runtime->checkTraceUpdate();
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (...) {
  }
}

// ---- Entry points ----

Runtime* GetClientRuntime(char*, int) {
  // Later calls find the flag set and just load the pointer. Both parameters are ignored.
  Execution::runOnce(&ClientRuntimeInitialize, nullptr, ClientRuntimeInitialized);
  return ClientRuntimeInstance.load(std::memory_order_acquire);
}

Runtime* GetSingleThreadClientRuntime(char*, int) {
  // Its initializer calls GetClientRuntime, so asking for this runtime alone brings up both.
  Execution::runOnce(&SingleThreadRuntimeInitialize, nullptr, SingleThreadRuntimeInitialized);
  return SingleThreadRuntimeInstance.load(std::memory_order_acquire);
}

}  // namespace TROBIX

void TROBIX_DetachDynamicLibrary() {
  using namespace TROBIX;
  // Goes first because it refers to the client runtime destroyed below. The exchange takes the
  // pointer out before destruction, so a repeated call finds null and does nothing.
  if (SingleThreadClientRuntime* single = SingleThreadRuntimeInstance.exchange(nullptr)) {
    ClientRefreshProbe.facade.store(nullptr, std::memory_order_release);
    single->~SingleThreadClientRuntime();
    SingleThreadRuntimeInitialized.store(false);
  }
  if (ClientRuntime* runtime = ClientRuntimeInstance.exchange(nullptr)) {
    // The probe must stop pointing at the runtime before the object is destroyed.
    ClientRefreshProbe.runtime.store(nullptr, std::memory_order_release);
    runtime->~ClientRuntime();
    // Reset last, so that the next GetClientRuntime builds a new runtime in the same storage only
    // after the old one is gone. No other thread may still be using the runtime when this function
    // is called.
    ClientRuntimeInitialized.store(false);
  }
}
