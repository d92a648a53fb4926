/*
 * Adapts a ClientRuntime to the Runtime interface for a process with one thread. Most calls go
 * straight to the wrapped object, and their results, output arguments and errors come back
 * unchanged. The class itself answers only what depends on threading: its identity and concurrency
 * model, the spin locks, the secure-store lock, the thread id and the task trace context. Its own
 * state is that context and a flag beside it; sessions, counters, mutexes, semaphores and trace
 * settings stay with the client runtime, so a handle obtained here is resolved there.
 */
#pragma once
// TROBIX::SingleThreadClientRuntime: a runtime for hosts that use the
// library from one thread only. It forwards to the client runtime, but its
// spin locks and the secure-store lock do nothing, every thread has id 0,
// and the whole process shares one task trace context.

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"

namespace TROBIX {

// Holds the client runtime by reference and does not own it, so destroying this object leaves the
// client runtime and its sessions in place. The reference member also means that one object cannot
// be assigned to another.
class SingleThreadClientRuntime : public Runtime {
 public:
  // `runtime` must outlive this object.
  explicit SingleThreadClientRuntime(ClientRuntime& runtime) : m_runtime(runtime) {}

  const char* getIdentifier() const override { return "TROBIX::SingleThreadClientRuntime"; }
  // Answered here rather than forwarded, so that callers asking for the model get the one that
  // matches the empty locks below.
  ConcurrencyModel getConcurrencyModel() const override { return CONCURRENCY_SINGLE_THREADED; }
  // Hands out the client runtime's own allocator, so a block taken through one of the two objects
  // can be given back through the other.
  viz::allocator& global_allocator() override { return m_runtime.global_allocator(); }
  bool openSession(const char* uri, SessionHandle& session, std::uint64_t& packetsize, ServerVersionInfo& info,
                   TraceContext* trace, Error& error, std::uint32_t timeout) override {
    return m_runtime.openSession(uri, session, packetsize, info, trace, error, timeout);
  }
  void getNetworkAddress(const SessionHandle& session, viz::string& address) override {
    m_runtime.getNetworkAddress(session, address);
  }
  // User name and password are two runs of the same three types (pointer, length, encoding), and
  // packet and reply share a type as well. Swapping either pair in the forwarded call would still
  // compile, so keep the order when changing the signature.
  bool authenticate(const SessionHandle& session, const char* username, std::size_t usernameLength,
                    TROBIX_StringEncodingType::Encoding usernameEncoding, const char* password,
                    std::size_t passwordLength, TROBIX_StringEncodingType::Encoding passwordEncoding,
                    unsigned char* cookie, std::size_t cookieLength, Communication::Protocol::RawPacket*& packet,
                    Communication::Protocol::RawPacket*& reply, std::uint32_t timeout, viz::allocator& allocator,
                    TraceContext* trace, Error& error) override {
    return m_runtime.authenticate(session, username, usernameLength, usernameEncoding, password, passwordLength,
                                  passwordEncoding, cookie, cookieLength, packet, reply, timeout, allocator, trace,
                                  error);
  }
  void getUserName(const SessionHandle& session, const char*& name, std::size_t& length,
                   TROBIX_StringEncodingType::Encoding& encoding) override {
    m_runtime.getUserName(session, name, length, encoding);
  }
  bool releaseSession(const SessionHandle& session, Error& error) override {
    return m_runtime.releaseSession(session, error);
  }
  // The message may come in pieces: lengths[i] is the size of data[i], for i below count.
  bool request(const SessionHandle& session, const void* const* data, const std::size_t* lengths, std::size_t count,
               std::int64_t& sendtime, Error& error) override {
    return m_runtime.request(session, data, lengths, count, sendtime, error);
  }
  // data is a reference to the pointer, so the call can replace the buffer as well as fill it.
  // Callers must use data as it stands afterwards, not a copy of the pointer made before.
  bool receive(const SessionHandle& session, void*& data, std::size_t& length, viz::allocator& allocator,
               ExpectedReply* expected, std::int64_t& receivetime, Error& error) override {
    return m_runtime.receive(session, data, length, allocator, expected, receivetime, error);
  }
  void abortCommunication(const SessionHandle& session) override { m_runtime.abortCommunication(session); }
  void breakCommunication(const SessionHandle& session) override { m_runtime.breakCommunication(session); }
  bool cancelCurrentCommand(const SessionHandle& session, Error& error) override {
    return m_runtime.cancelCurrentCommand(session, error);
  }

  Spinlock* createSpinlock(viz::allocator& allocator) override;
  // The allocator is ignored because the lock disposes of itself through deleteLock. A null lock
  // gives false without being touched.
  bool releaseSpinlock(viz::allocator&, Spinlock* lock) override { return lock != nullptr && lock->deleteLock(); }
  // Unlike the spin locks, mutexes are not replaced: create, lock, release and destroy all reach
  // the client runtime, so a handle stays with one implementation for its whole life.
  bool createMutex(void*& handle, viz::allocator& allocator) override {
    return m_runtime.createMutex(handle, allocator);
  }
  bool lockMutex(void* handle) override { return m_runtime.lockMutex(handle); }
  bool releaseMutex(void* handle) override { return m_runtime.releaseMutex(handle); }
  bool destroyMutex(void*& handle, viz::allocator& allocator) override {
    return m_runtime.destroyMutex(handle, allocator);
  }
  // With empty bodies, this pair neither blocks nor counts: nested or unmatched calls have no
  // effect, and two threads would not be kept apart.
  void lockSecureStore() override {}
  void unlockSecureStore() override {}
  bool createCounter(void*& handle, viz::allocator& allocator, Error& error) override {
    return m_runtime.createCounter(handle, allocator, error);
  }
  std::uint32_t nextCounter(void* handle) override { return m_runtime.nextCounter(handle); }
  // Takes the handle by value, unlike destroyMutex and destroySemaphore, so the caller's variable
  // still holds the old value afterwards and must not be used again.
  bool destroyCounter(void* handle, viz::allocator& allocator, Error& error) override {
    return m_runtime.destroyCounter(handle, allocator, error);
  }
  // A constant id means that comparing a stored owner id with the current one matches for any
  // thread, so it cannot tell threads apart.
  std::uint64_t getCurrentThreadID() override { return 0; }
  bool createSemaphore(void*& handle, int initial, viz::allocator& allocator, Error& error) override {
    return m_runtime.createSemaphore(handle, initial, allocator, error);
  }
  bool waitSemaphore(void* handle) override { return m_runtime.waitSemaphore(handle); }
  bool signalSemaphore(void* handle) override { return m_runtime.signalSemaphore(handle); }
  bool destroySemaphore(void*& handle, viz::allocator& allocator, Error& error) override {
    return m_runtime.destroySemaphore(handle, allocator, error);
  }

  // The first context the client runtime hands out, kept for the process.
  TaskTraceContext* getTaskTraceContext() override;
  // Works on the context passed in; m_context is affected only when the caller passes the pointer
  // that getTaskTraceContext gave out.
  void setCurrentFlagsInTraceContext(TaskTraceContext* context) override {
    m_runtime.setCurrentFlagsInTraceContext(context);
  }
  // Forwarded, unlike getTaskTraceContext: only the per-task context is replaced by the one kept
  // here.
  TraceContext* getTraceContext() override { return m_runtime.getTraceContext(); }
  void updateTraceFlags(bool& traceenabled) override { m_runtime.updateTraceFlags(traceenabled); }
  void stopTraceWriting() override { m_runtime.stopTraceWriting(); }
  void setTraceOptions(const PropertyMap& options) override { m_runtime.setTraceOptions(options); }
  void getTraceOptions(PropertyMap& options) override { m_runtime.getTraceOptions(options); }
  void addTraceFlags(unsigned int flags) override { m_runtime.addTraceFlags(flags); }
  void removeTraceFlags(unsigned int flags) override { m_runtime.removeTraceFlags(flags); }
  viz::string getModuleFileName() const override { return m_runtime.getModuleFileName(); }
  const char* getVirtualHostName() const override { return m_runtime.getVirtualHostName(); }
  void flushTrace() override { m_runtime.flushTrace(); }
  bool existsExternalTracewriter() const override { return m_runtime.existsExternalTracewriter(); }
  void setExternalTracewriter(TROBIX_Tracewriter writer) override { m_runtime.setExternalTracewriter(writer); }
  void callExternalTracewriter(const char* text, std::size_t length) override {
    m_runtime.callExternalTracewriter(text, length);
  }
  // Still forwarded, although the spin locks here do nothing.
  void setMemoryBarrier() override { m_runtime.setMemoryBarrier(); }
  bool incrementErrorCounter(int errorcode) override { return m_runtime.incrementErrorCounter(errorcode); }
  viz::smart_ptr<TraceStreamHolderMap> getTraceStreamHolderMap() const override {
    return m_runtime.getTraceStreamHolderMap();
  }

 private:
  class NoOpSpinlock;

  // Used by nearly every method without a check; a reference cannot be null, but it dangles if the
  // client runtime is destroyed first.
  ClientRuntime& m_runtime;
  // The process's one context, copied from the first the client runtime made
  // (whose own copy belongs to that thread).
  TaskTraceContext m_context;
  // Tells a filled m_context from the default-constructed one, since a member held by value has no
  // null state to show that nothing was copied yet.
  bool m_haveContext = false;
};

}  // namespace TROBIX
