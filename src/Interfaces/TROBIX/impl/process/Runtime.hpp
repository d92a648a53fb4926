#pragma once
// Room process/: the runtime interface, below every room but support, so that each may use it.

// TROBIX::Runtime: the one service interface through which every object of the
// client library reaches the operating system and the process-wide services
// (sessions, locks, counters, semaphores, the secure-store lock, the trace
// switches and streams, the external trace writer, the environment list and the
// profile counters). Objects hold it as a pointer, usually through
// TROBIX::RuntimeItem, which pairs it with an allocator.
//
// Runtime operations never throw to their callers: the fallible ones return
// false and fill a Runtime::Error. Handles (mutexes, counters, semaphores) are
// opaque; each is freed with the allocator that made it. The order of the
// virtual operations below is part of the interface: keep it, add at the end.

#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "viz/base/map.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace Communication {
namespace Protocol {
struct RawPacket;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class CallStackInfo;
class ExpectedReply;
class Runtime;

namespace internal {
class TraceStreamHolder;
}  // namespace internal

// The per-thread trace streams of a runtime, by kernel thread id. The runtime
// owns the map and the holders; the trace writer adds entries.
typedef viz::map<std::uint64_t, internal::TraceStreamHolder*> TraceStreamHolderMap;

// The output stream type of the client trace.
typedef viz::basic_ostream<char, viz::char_traits<char>> TraceOStream;

class Runtime {
 public:
  // Number of process-wide profile counters.
  static constexpr std::size_t kProfileCounterCount = 36;
  // Capacity of Error::errortext, terminator included.
  static constexpr std::size_t kErrorTextSize = 1024;

  enum ConcurrencyModel {
    CONCURRENCY_SINGLE_THREADED = 0,
    CONCURRENCY_MULTI_THREADED = 1,
  };

  // A failure reported by a runtime operation that returned false.
  struct Error {
    // Only the text's first byte is set (it reads as empty): every round
    // trip makes one, and nothing past the NUL is ever read.
    Error() noexcept { errortext[0] = '\0'; }

    std::int32_t errorcode = 0;
    char errortext[kErrorTextSize];  // always NUL-terminated

    // Stores the code and the text. A text of up to 1023 characters is kept
    // whole; a longer one is cut to its first 1020 characters and "...", so a
    // reader can tell that it was cut. A null text stores an empty text.
    void setError(std::int32_t code, const char* text);
  };

  // The protocol versions of a session, from its initial handshake.
  struct ServerVersionInfo {
    std::int32_t server_major = 0;
    std::int32_t server_minor = 0;
    std::int32_t response_major = 0;
    std::int32_t response_minor = 0;
  };

  // The trace state of one thread, and (held by the runtime) the process's
  // trace switches. A default-constructed context is a fresh one.
  struct TaskTraceContext {
    CallStackInfo* currentEntry = nullptr;  // innermost traced call frame
    bool hex = false;
    std::uint32_t inputlength = 0;
    TROBIX_StringEncodingType::Encoding encoding = TROBIX_StringEncodingType::Ascii;
    std::uint32_t indent = 0;
    std::uint32_t flags = 0;  // trace flag bits
    std::uint32_t traceableLimit = 1000;
    std::uint32_t pos = 0;
    bool stopOnError = false;
    std::int32_t stopOnErrorCode = 0;
    std::int32_t stopOnErrorCount = 0;
  };

  // A source of trace streams (the runtime's trace writer is one).
  class TraceContext {
   public:
    virtual ~TraceContext() = default;
    virtual Runtime* getRuntime() = 0;
    // The calling thread's trace stream for a level; null when none can be had.
    virtual TraceOStream* getTraceStream(int level) = 0;
    // The calling thread's trace stream; null when none can be had.
    virtual TraceOStream* getTraceStream() = 0;
  };

  // A lock handed out by createSpinlock. The client runtime's locks are
  // recursive for the owning thread. deleteLock destroys the lock and returns
  // its memory to the allocator it was made with; the lock is gone afterwards.
  class Spinlock {
   public:
    virtual bool lock() = 0;
    virtual bool unlock() = 0;
    virtual bool deleteLock() = 0;

   protected:
    virtual ~Spinlock() = default;
  };

  // A string map (the connect properties implement it).
  class PropertyMap {
   public:
    virtual ~PropertyMap() = default;
    // The value of `key`, or `defaultValue` when the key is absent.
    virtual const char* get(const char* key, const char* defaultValue = nullptr) const = 0;
    virtual void put(const char* key, const char* value) = 0;
    virtual void erase(const char* key) = 0;
  };

  // The opaque session handle, held in viz::smart_ptr<CommunicationHandle>.
  class CommunicationHandle {
   public:
    virtual ~CommunicationHandle() = default;
  };

  // A link of the circular, doubly linked environment list; the runtime holds
  // the head, which points to itself while the list is empty. Read and changed
  // only under `lock`.
  struct EnvironmentList {
    EnvironmentList* next;
    EnvironmentList* prev;
    Runtime* runtime;  // back pointer, not owned
    void* lock;        // mutex handle from createMutex; null until set
  };

  // The process-wide profile counters and the environments they are collected from.
  struct Profile {
    std::uint64_t counter[kProfileCounterCount];
    EnvironmentList* environments;
  };

  typedef viz::smart_ptr<CommunicationHandle> SessionHandle;

  Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  virtual ~Runtime();

  // Base: "TROBIX::Runtime".
  virtual const char* getIdentifier() const;
  // Base: CONCURRENCY_MULTI_THREADED.
  virtual ConcurrencyModel getConcurrencyModel() const;
  // Looks a key option up. Base: returns false and fills nothing.
  virtual bool checkKeyOption(const char* keyoption, char* servernode, std::size_t& servernodelength,
                              char* serverdb, std::size_t& serverdblength, std::int32_t& isolationlevel,
                              std::int32_t& sqlmode, std::uint32_t& timeout, char* username,
                              std::size_t& usernamelength,
                              TROBIX_StringEncodingType::Encoding& usernameEncoding, Error& error);
  virtual viz::allocator& global_allocator() = 0;

  // Sessions. `timeout` in milliseconds; 0xFFFFFFFF means none.
  virtual bool openSession(const char* communicationuri, SessionHandle& session,
                           std::uint64_t& packetsize, ServerVersionInfo& versionInfo,
                           TraceContext* trace, Error& error, std::uint32_t timeout) = 0;
  // Empties `address` when there is no session or it cannot tell.
  virtual void getNetworkAddress(const SessionHandle& session, viz::string& address) = 0;
  // Logs the session on. `packet` is the prepared request buffer, which a
  // receive may replace by a larger one; on true `reply` holds the last reply.
  virtual bool authenticate(const SessionHandle& session, const char* username,
                            std::size_t usernameLength,
                            TROBIX_StringEncodingType::Encoding usernameEncoding,
                            const char* password, std::size_t passwordLength,
                            TROBIX_StringEncodingType::Encoding passwordEncoding,
                            unsigned char* cookie, std::size_t cookieLength,
                            Communication::Protocol::RawPacket*& packet,
                            Communication::Protocol::RawPacket*& reply, std::uint32_t timeout,
                            viz::allocator& allocator, TraceContext* trace, Error& error) = 0;
  virtual void getUserName(const SessionHandle& session, const char*& name, std::size_t& length,
                           TROBIX_StringEncodingType::Encoding& encoding) = 0;
  virtual bool releaseSession(const SessionHandle& session, Error& error) = 0;
  // Gathered send of `numDataPieces` buffers; `sendtime` in microseconds.
  virtual bool request(const SessionHandle& session, const void* const* requestData,
                       const std::size_t* requestDataLength, std::size_t numDataPieces,
                       std::int64_t& sendtime, Error& error) = 0;
  // Receives one reply into `replyData`, whose capacity `replyDataLength`
  // gives on entry; a larger reply gets a new buffer from `allocator`. On
  // return `replyDataLength` is the received length. A reply `expected`
  // (when not null) does not admit is refused after its header
  // (ReplyReader.hpp).
  virtual bool receive(const SessionHandle& session, void*& replyData, std::size_t& replyDataLength,
                       viz::allocator& allocator, ExpectedReply* expected, std::int64_t& receivetime,
                       Error& error) = 0;
  // What a round trip does between its request and its receive (roundTrip).
  class AfterSend {
   public:
    virtual void sent() = 0;

   protected:
    ~AfterSend() = default;
  };
  // A request and the receive of its reply: request, then, once the request
  // went out (`sent` tells whether it did), `afterSend.sent()` and receive,
  // with the arguments of the two. A runtime may look at the session once
  // for both. Base: those two calls.
  virtual bool roundTrip(const SessionHandle& session, const void* const* requestData,
                        const std::size_t* requestDataLength, std::size_t numDataPieces, std::int64_t& sendtime,
                        AfterSend& afterSend, void*& replyData, std::size_t& replyDataLength,
                        viz::allocator& allocator, ExpectedReply* expected, std::int64_t& receivetime, bool& sent,
                        Error& error);
  // Base: nothing.
  virtual void abortCommunication(const SessionHandle& session);
  // Base: nothing.
  virtual void breakCommunication(const SessionHandle& session);
  // Base: true.
  virtual bool isReplyAvailable(const SessionHandle& session);
  // Whether the server has ended a session no request waits on (closed its
  // end, or sent what nothing asked for), looked at without waiting; false
  // when not known. Base: false.
  virtual bool isCommunicationEnded(const SessionHandle& session);
  virtual bool cancelCurrentCommand(const SessionHandle& session, Error& error) = 0;

  // Locks, counters and semaphores. The create operations raise viz::bad_alloc
  // when the allocator has no memory.
  virtual Spinlock* createSpinlock(viz::allocator& allocator) = 0;
  virtual bool releaseSpinlock(viz::allocator& allocator, Spinlock* lock) = 0;
  virtual bool createMutex(void*& handle, viz::allocator& allocator) = 0;
  virtual bool lockMutex(void* handle) = 0;
  virtual bool releaseMutex(void* handle) = 0;
  virtual bool destroyMutex(void*& handle, viz::allocator& allocator) = 0;
  virtual void lockSecureStore() = 0;
  virtual void unlockSecureStore() = 0;
  virtual bool createCounter(void*& handle, viz::allocator& allocator, Error& error) = 0;
  virtual std::uint32_t nextCounter(void* handle) = 0;
  virtual bool destroyCounter(void* handle, viz::allocator& allocator, Error& error) = 0;
  // The calling thread's kernel thread id.
  virtual std::uint64_t getCurrentThreadID() = 0;
  virtual bool createSemaphore(void*& handle, int initial, viz::allocator& allocator, Error& error) = 0;
  virtual bool waitSemaphore(void* handle) = 0;
  virtual bool signalSemaphore(void* handle) = 0;
  virtual bool destroySemaphore(void*& handle, viz::allocator& allocator, Error& error) = 0;

  // Trace. The calling thread's context with the current flags, or null while
  // the process's trace flags are 0.
  virtual TaskTraceContext* getTaskTraceContext() = 0;
  virtual void setCurrentFlagsInTraceContext(TaskTraceContext* context) = 0;
  virtual TraceContext* getTraceContext() = 0;
  // Base: `traceenabled` = the calling thread's context exists and has flags.
  virtual void updateTraceFlags(bool& traceenabled);
  // Base: false.
  virtual bool traceError(int errorcode);
  // Switches every trace flag and the stop-on-error setting off and closes the trace file.
  virtual void stopTraceWriting() = 0;
  virtual void setTraceOptions(const PropertyMap& options) = 0;
  virtual void getTraceOptions(PropertyMap& options) = 0;
  virtual void addTraceFlags(unsigned int flags) = 0;
  virtual void removeTraceFlags(unsigned int flags) = 0;
  virtual viz::string getModuleFileName() const = 0;
  virtual const char* getVirtualHostName() const = 0;
  // Base: 0.
  virtual unsigned int getTraceFlags() const;
  virtual void flushTrace() = 0;
  virtual bool existsExternalTracewriter() const = 0;
  virtual void setExternalTracewriter(TROBIX_Tracewriter writer) = 0;
  virtual void callExternalTracewriter(const char* text, std::size_t length) = 0;
  virtual void setMemoryBarrier() = 0;
  // Counts `errorcode` towards the stop-on-error limit; true when it was reached.
  virtual bool incrementErrorCounter(int errorcode) = 0;
  // The per-thread trace stream map; an empty pointer when the runtime has none.
  virtual viz::smart_ptr<TraceStreamHolderMap> getTraceStreamHolderMap() const = 0;

  // Holds one runtime mutex for the time of a scope. The runtime's mutexes
  // are recursive, so a thread may nest scopes on one handle.
  class MutexScope {
   public:
    MutexScope(Runtime& runtime, void* mutexHandle) : m_runtime(runtime), m_mutexHandle(mutexHandle) {
      m_runtime.lockMutex(m_mutexHandle);
    }
    MutexScope(const MutexScope&) = delete;
    MutexScope& operator=(const MutexScope&) = delete;
    ~MutexScope() { m_runtime.releaseMutex(m_mutexHandle); }

   private:
    Runtime& m_runtime;
    void* const m_mutexHandle;
  };

  // Head of the environment list; `lock` is set by the implementation.
  EnvironmentList m_environmentlist;
  // Zeroed at construction; `environments` points to m_environmentlist.
  Profile m_profile;
};

// Holds the runtime's secure-store lock for a scope: whoever reads or
// writes the user's store or configuration files excludes the others, and
// an exception on the way does not leave the lock behind.
class SecureStoreScope {
 public:
  explicit SecureStoreScope(Runtime& runtime) : m_runtime(runtime) { m_runtime.lockSecureStore(); }
  ~SecureStoreScope() { m_runtime.unlockSecureStore(); }
  SecureStoreScope(const SecureStoreScope&) = delete;
  SecureStoreScope& operator=(const SecureStoreScope&) = delete;

 private:
  Runtime& m_runtime;
};

// The runtime an object works on and the allocator of its memory. Both must
// outlive the object.
class RuntimeItem {
 public:
  RuntimeItem(Runtime& rt, viz::allocator& alloc) : runtime(rt), allocator(alloc) {}

  Runtime& runtime;
  viz::allocator& allocator;
};

}  // namespace TROBIX
