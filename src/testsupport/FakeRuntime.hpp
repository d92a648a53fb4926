/*
 * Stands in for the client runtime in one process: locking and tracing work, while session,
 * counter and semaphore calls report failure or give empty values. Trace state hangs on one atomic
 * flag word, which the test or the runtime interface changes and which is copied into the calling
 * thread's trace context on each request for it. The public counters let a test check how often
 * locks were taken or tracing was stopped. Locks come from the caller's allocator and return to it
 * when deleted.
 */
#pragma once
// A small in-process TROBIX::Runtime for tests of the code built on it: real
// recursive locks, a per-thread task trace context, process trace flags and
// a stop-on-error setting the test sets directly, an optional external trace
// writer, the per-thread trace stream map and a trace writer of its own (its
// trace context unless a test sets another). Sessions are not offered.
// Header-only; for tests only.

#include <atomic>
#include <mutex>
#include <new>

#include "BasisClient/Execution/Thread.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceStreamHolder.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceWriter.hpp"

namespace TROBIX {
namespace testsupport {

class FakeRuntime : public Runtime {
 public:
  // `allocator` must outlive the runtime.
  explicit FakeRuntime(viz::allocator& allocator = viz::allocator::global_allocator())
      : m_allocator(allocator), writer(this) {
    // The body may fill m_streams because members are initialized before it runs; the writer was
    // already handed this runtime earlier, while m_streams did not exist yet.
    new (m_streams, m_allocator) TraceStreamHolderMap(m_allocator);
    tracecontext = &writer;
  }
  // The map holds plain pointers, so the holders are destroyed here by hand, while the writer is
  // still alive; the map itself goes with m_streams afterwards.
  ~FakeRuntime() override {
    for (TraceStreamHolderMap::iterator i = m_streams->begin(); i != m_streams->end(); ++i) {
      internal::TraceStreamHolder::destroyObject(i->second);
    }
  }

  // ---- What a test sets. ----
  std::atomic<unsigned int> flags{0};
  std::atomic<bool> stopOnError{false};
  std::atomic<int> stopOnErrorCode{0};
  // The number of matching errors at which incrementErrorCounter() starts to return true.
  std::atomic<int> stopOnErrorCount{1};
  std::atomic<int> errorCounter{0};
  std::atomic<int> stopCalls{0};
  std::atomic<int> secureStoreLocks{0};
  // Takes and releases of the mutexes it made, of every thread.
  std::atomic<int> mutexLocks{0};
  std::atomic<int> mutexReleases{0};
  Runtime::TraceContext* tracecontext = nullptr;

  viz::allocator& global_allocator() override { return m_allocator; }

  bool openSession(const char*, SessionHandle&, std::uint64_t&, ServerVersionInfo&, TraceContext*, Error& error,
                   std::uint32_t) override {
    error.setError(-1, "no sessions in the fake runtime");
    return false;
  }
  void getNetworkAddress(const SessionHandle&, viz::string& address) override { address.clear(); }
  bool authenticate(const SessionHandle&, const char*, std::size_t, TROBIX_StringEncodingType::Encoding, const char*,
                    std::size_t, TROBIX_StringEncodingType::Encoding, unsigned char*, std::size_t,
                    Communication::Protocol::RawPacket*&, Communication::Protocol::RawPacket*&, std::uint32_t,
                    viz::allocator&, TraceContext*, Error& error) override {
    error.setError(-1, "no sessions in the fake runtime");
    return false;
  }
  void getUserName(const SessionHandle&, const char*& name, std::size_t& length,
                   TROBIX_StringEncodingType::Encoding& encoding) override {
    name = "";
    length = 0;
    encoding = TROBIX_StringEncodingType::Ascii;
  }
  bool releaseSession(const SessionHandle&, Error&) override { return false; }
  // Returns false and leaves the error untouched, unlike openSession() and authenticate(), which
  // set one.
  bool request(const SessionHandle&, const void* const*, const std::size_t*, std::size_t, std::int64_t&,
               Error&) override {
    return false;
  }
  bool receive(const SessionHandle&, void*&, std::size_t&, viz::allocator&, TROBIX::ExpectedReply*, std::int64_t&,
               Error&) override {
    return false;
  }
  bool cancelCurrentCommand(const SessionHandle&, Error&) override { return false; }

  Spinlock* createSpinlock(viz::allocator& allocator) override {
    void* memory = allocator.allocate(sizeof(RecursiveLock));
    return new (memory) RecursiveLock(allocator);
  }
  // The allocator passed in is not used: the lock gives its memory back to the one it was created
  // from.
  bool releaseSpinlock(viz::allocator&, Spinlock* lock) override { return lock->deleteLock(); }
  bool createMutex(void*& handle, viz::allocator& allocator) override {
    handle = createSpinlock(allocator);
    return true;
  }
  bool lockMutex(void* handle) override {
    // Counted before the lock is taken, so a thread still waiting, or a call with a null handle,
    // is included.
    ++mutexLocks;
    return handle != nullptr && static_cast<Spinlock*>(handle)->lock();
  }
  bool releaseMutex(void* handle) override {
    ++mutexReleases;
    return handle != nullptr && static_cast<Spinlock*>(handle)->unlock();
  }
  bool destroyMutex(void*& handle, viz::allocator&) override {
    if (handle != nullptr) static_cast<Spinlock*>(handle)->deleteLock();
    // Clearing the caller's handle makes a second destroy do nothing.
    handle = nullptr;
    return true;
  }
  void lockSecureStore() override {
    m_securestore.lock();
    // Counted once the lock is held. The mutex is not recursive, so a thread must unlock before it
    // locks again.
    ++secureStoreLocks;
  }
  void unlockSecureStore() override { m_securestore.unlock(); }
  bool createCounter(void*&, viz::allocator&, Error&) override { return false; }
  std::uint32_t nextCounter(void*) override { return 0; }
  bool destroyCounter(void*, viz::allocator&, Error&) override { return false; }
  std::uint64_t getCurrentThreadID() override { return Execution::Thread::getCurrentThreadID(); }
  bool createSemaphore(void*&, int, viz::allocator&, Error&) override { return false; }
  bool waitSemaphore(void*) override { return false; }
  bool signalSemaphore(void*) override { return false; }
  bool destroySemaphore(void*&, viz::allocator&, Error&) override { return false; }

  TaskTraceContext* getTaskTraceContext() override {
    // No flags means no context, so callers must expect null. Otherwise each thread has one
    // context, shared by the fake runtimes used on it, and its flags are refreshed on every call.
    if (flags.load() == 0) return nullptr;
    static thread_local TaskTraceContext context;
    setCurrentFlagsInTraceContext(&context);
    return &context;
  }
  void setCurrentFlagsInTraceContext(TaskTraceContext* context) override {
    if (context == nullptr) return;
    context->flags = flags.load();
    context->traceableLimit = 1000;
  }
  TraceContext* getTraceContext() override { return tracecontext; }
  // Switches off the flags and the stop-on-error setting, but keeps errorCounter and
  // stopOnErrorCount as they are.
  void stopTraceWriting() override {
    ++stopCalls;
    flags.store(0);
    stopOnError.store(false);
    stopOnErrorCode.store(0);
  }
  void setTraceOptions(const PropertyMap&) override {}
  void getTraceOptions(PropertyMap&) override {}
  // Atomic bit operations, so threads changing different flags lose no update: 5 with 2 added is
  // 7, and with 4 then removed is 3.
  void addTraceFlags(unsigned int f) override { flags.fetch_or(f); }
  void removeTraceFlags(unsigned int f) override { flags.fetch_and(~f); }
  viz::string getModuleFileName() const override { return viz::string(m_allocator); }
  const char* getVirtualHostName() const override { return ""; }
  void flushTrace() override {}
  bool existsExternalTracewriter() const override { return m_external.load() != nullptr; }
  void setExternalTracewriter(TROBIX_Tracewriter writer) override { m_external.store(writer); }
  void callExternalTracewriter(const char* text, std::size_t length) override {
    // Loaded once, so the pointer tested is the one called even if another thread resets the
    // writer in between.
    if (TROBIX_Tracewriter writer = m_external.load()) writer(text, length);
  }
  // A sequentially consistent read-modify-write orders like a full fence and,
  // unlike a fence, is understood by ThreadSanitizer.
  void setMemoryBarrier() override { m_barrier.fetch_add(1, std::memory_order_seq_cst); }
  // Counts only errors equal to a nonzero stopOnErrorCode while stopOnError is set. With
  // stopOnErrorCount 3, the first two matches return false, the third and later ones true, as the
  // counter is not reset here.
  bool incrementErrorCounter(int errorcode) override {
    if (!stopOnError.load() || stopOnErrorCode.load() == 0 || errorcode != stopOnErrorCode.load()) return false;
    return ++errorCounter >= stopOnErrorCount.load();
  }
  // A pointer kept beyond the runtime would reach entries whose holders the destructor has already
  // destroyed.
  viz::smart_ptr<TraceStreamHolderMap> getTraceStreamHolderMap() const override { return m_streams; }

 private:
  // The owning thread may lock again without blocking, and must unlock as many times as it locked.
  class RecursiveLock : public Spinlock {
   public:
    explicit RecursiveLock(viz::allocator& allocator) : m_allocator(allocator) {}
    bool lock() override {
      m_mutex.lock();
      return true;
    }
    bool unlock() override {
      m_mutex.unlock();
      return true;
    }
    bool deleteLock() override {
      // The reference is copied out first, because the member may not be read once the destructor
      // has run. Nobody may hold the lock or use the pointer afterwards.
      viz::allocator& allocator = m_allocator;
      this->~RecursiveLock();
      allocator.deallocate(this);
      return true;
    }

   private:
    std::recursive_mutex m_mutex;
    viz::allocator& m_allocator;
  };

  // Declared before the writer, so it is already bound when the writer's constructor receives this
  // runtime.
  viz::allocator& m_allocator;

 public:
  // Destroyed after the stream holders, which may still flush into it.
  TraceWriter writer;

 private:
  std::mutex m_securestore;
  std::atomic<TROBIX_Tracewriter> m_external{nullptr};
  std::atomic<unsigned int> m_barrier{0};
  viz::smart_ptr<TraceStreamHolderMap> m_streams;
};

}  // namespace testsupport
}  // namespace TROBIX
