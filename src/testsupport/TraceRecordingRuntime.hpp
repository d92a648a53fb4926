/*
 * Gives code under test a runtime whose trace output ends up in memory. Such code asks for the
 * task trace context to learn whether tracing is on, and for the trace context to get a stream;
 * whatever it writes there collects in one buffer until takeTrace hands it over. The flags gate
 * only the task trace context, so text written without checking them is recorded too.
 */
#pragma once
// testsupport::TraceRecordingRuntime: a TROBIX::Runtime for unit tests of code
// that only allocates and traces. Sessions, locks, counters and semaphores
// fail or do nothing; the trace flags are set by the test, and every trace
// stream is one string stream the test reads back. With flags 0 the runtime
// reports no task trace context, as the real one does when tracing is off.
// Tests only; the trace stream is not synchronised (single-threaded tracing).

#include <cstdint>
#include <string>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/sstream.hpp"

namespace testsupport {

// Both contexts are members handed out by pointer, so code under test must not keep them beyond
// the life of this object.
class TraceRecordingRuntime : public TROBIX::Runtime {
 public:
  // Passing *this this early is fine because the context only stores the reference and calls
  // nothing through it.
  TraceRecordingRuntime() : m_traceContext(*this) {}

  // Switches trace flags (0 switches tracing off) and an external writer.
  void setTraceFlagsForTest(std::uint32_t flags) { m_context.flags = flags; }
  // Only changes what existsExternalTracewriter answers; setExternalTracewriter does not touch it,
  // and callExternalTracewriter drops its text.
  void setExternalWriterForTest(bool exists) { m_external = exists; }
  // The text traced so far; clears it.
  std::string takeTrace() {
    // Copied by pointer and size, so zero bytes inside the trace survive; the copy must come
    // before the clear.
    std::string text(m_traceContext.m_trace.c_str(), m_traceContext.m_trace.size());
    m_traceContext.m_trace.clear(false);
    return text;
  }

  viz::allocator& global_allocator() override { return viz::allocator::global_allocator(); }
  bool openSession(const char*, SessionHandle&, std::uint64_t&, ServerVersionInfo&, TraceContext*, Error& error,
                   std::uint32_t) override {
    // Only the error is filled; the session handle and the other outputs keep the caller's values,
    // so callers must go by the result.
    error.setError(-1, "no sessions in tests");
    return false;
  }
  void getNetworkAddress(const SessionHandle&, viz::string& address) override { address.clear(); }
  bool authenticate(const SessionHandle&, const char*, std::size_t, TROBIX_StringEncodingType::Encoding,
                    const char*, std::size_t, TROBIX_StringEncodingType::Encoding, unsigned char*, std::size_t,
                    Communication::Protocol::RawPacket*&, Communication::Protocol::RawPacket*&, std::uint32_t,
                    viz::allocator&, TraceContext*, Error& error) override {
    error.setError(-1, "no sessions in tests");
    return false;
  }
  void getUserName(const SessionHandle&, const char*& name, std::size_t& length,
                   TROBIX_StringEncodingType::Encoding&) override {
    // A literal needs no freeing and outlives the runtime; the encoding is left as the caller set
    // it.
    name = "";
    length = 0;
  }
  // Succeeds although no session can be opened, so cleanup paths do not report an error.
  bool releaseSession(const SessionHandle&, Error&) override { return true; }
  bool request(const SessionHandle&, const void* const*, const std::size_t*, std::size_t, std::int64_t&,
               Error& error) override {
    error.setError(-1, "no sessions in tests");
    return false;
  }
  bool receive(const SessionHandle&, void*&, std::size_t&, viz::allocator&, TROBIX::ExpectedReply*, std::int64_t&,
               Error& error) override {
    error.setError(-1, "no sessions in tests");
    return false;
  }
  // Unlike request and receive, this fails without filling the error.
  bool cancelCurrentCommand(const SessionHandle&, Error&) override { return false; }
  Spinlock* createSpinlock(viz::allocator&) override { return nullptr; }
  bool releaseSpinlock(viz::allocator&, Spinlock*) override { return false; }
  // The handle is set to null so that a caller ignoring the result does not go on with an
  // uninitialised one.
  bool createMutex(void*& handle, viz::allocator&) override {
    handle = nullptr;
    return false;
  }
  bool lockMutex(void*) override { return false; }
  bool releaseMutex(void*) override { return false; }
  bool destroyMutex(void*&, viz::allocator&) override { return false; }
  void lockSecureStore() override {}
  void unlockSecureStore() override {}
  bool createCounter(void*& handle, viz::allocator&, Error&) override {
    handle = nullptr;
    return false;
  }
  // Repeated calls give the same number, so code that needs distinct values cannot be tested with
  // this.
  std::uint32_t nextCounter(void*) override { return 0; }
  bool destroyCounter(void*, viz::allocator&, Error&) override { return false; }
  std::uint64_t getCurrentThreadID() override { return 0; }
  bool createSemaphore(void*& handle, int, viz::allocator&, Error&) override {
    handle = nullptr;
    return false;
  }
  bool waitSemaphore(void*) override { return false; }
  bool signalSemaphore(void*) override { return false; }
  bool destroySemaphore(void*&, viz::allocator&, Error&) override { return false; }
  // Evaluated on each call, so a flag change takes effect at the next query; a pointer fetched
  // earlier sees the new flags as well.
  TaskTraceContext* getTaskTraceContext() override { return m_context.flags == 0 ? nullptr : &m_context; }
  void setCurrentFlagsInTraceContext(TaskTraceContext*) override {}
  TraceContext* getTraceContext() override { return &m_traceContext; }
  // Text already recorded stays available to takeTrace.
  void stopTraceWriting() override { m_context.flags = 0; }
  void setTraceOptions(const PropertyMap&) override {}
  void getTraceOptions(PropertyMap&) override {}
  void addTraceFlags(unsigned int flags) override { m_context.flags |= flags; }
  // Clears just the given bits: with flags 7, removing 1 leaves 6, and removing 6 then leaves 0,
  // after which getTaskTraceContext answers null.
  void removeTraceFlags(unsigned int flags) override { m_context.flags &= ~flags; }
  viz::string getModuleFileName() const override { return viz::string(viz::allocator::global_allocator()); }
  const char* getVirtualHostName() const override { return ""; }
  void flushTrace() override {}
  bool existsExternalTracewriter() const override { return m_external; }
  void setExternalTracewriter(TROBIX_Tracewriter) override {}
  void callExternalTracewriter(const char*, std::size_t) override {}
  void setMemoryBarrier() override {}
  bool incrementErrorCounter(int) override { return false; }
  viz::smart_ptr<TROBIX::TraceStreamHolderMap> getTraceStreamHolderMap() const override {
    return viz::smart_ptr<TROBIX::TraceStreamHolderMap>();
  }

 private:
  struct RecordingTraceContext : TraceContext {
    explicit RecordingTraceContext(Runtime& runtime)
        : m_runtime(runtime), m_trace(viz::allocator::global_allocator()) {}
    Runtime* getRuntime() override { return &m_runtime; }
    // The argument is ignored, so text for different values lands in one stream in the order it
    // was written.
    TROBIX::TraceOStream* getTraceStream(int) override { return &m_trace; }
    TROBIX::TraceOStream* getTraceStream() override { return &m_trace; }
    Runtime& m_runtime;
    viz::ostringstream m_trace;
  };

  TaskTraceContext m_context;
  bool m_external = false;
  RecordingTraceContext m_traceContext;
};

}  // namespace testsupport
