#pragma once
// TROBIX::ClientRuntime: the one Runtime of the process, made on the first
// GetClientRuntime and kept until the process ends (or
// TROBIX_DetachDynamicLibrary). It opens sessions (SocketCommunication) and
// runs their requests and receives, hands out recursive locks, counters and
// semaphores, keeps the process trace switches (letter string, properties,
// single flags, stop on error), the external trace writer, the virtual host
// name and the trace writer, and handles fork: in a child, sessions made
// before the fork are refused with the fork remark and their inherited
// descriptors are only closed, never shut down, so the parent keeps them.
//
// Runtime operations never throw; they answer false and fill an Error. All
// operations may be called from any thread.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceSharedMemory.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceWriter.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "viz/base/string.hpp"

namespace viz {
class exception;
}  // namespace viz

namespace Communication {
namespace Protocol {
class ConnectOptionsPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class ClientCommunication;
class TraceTrobixWrapper;
struct TraceRefreshProbe;

class ConnectionURI;

// Advanced by one in every forked child; sessions remember it at creation.
extern std::atomic<int> GlobalProcessStamp;
// True while an external trace writer is installed.
extern std::atomic<bool> ExternalWriterEnabled;
// True when sessions are to take send and receive times.
extern std::atomic<bool> TCPTimestampsEnabled;

// The toolkit's internal global allocator, the runtime's global allocator.
viz::allocator& clientlib_allocator();

class ClientRuntime : public Runtime {
 public:
  static constexpr std::uint32_t kNoTimeout = 0xFFFFFFFFu;
  // Appended to the error text of a failure on a session from before a fork.
  static const char* const kForkRemark;

  ClientRuntime();
  ~ClientRuntime() override;

  const char* getIdentifier() const override { return "TROBIX::ClientRuntime"; }
  viz::allocator& global_allocator() override { return clientlib_allocator(); }

  bool openSession(const char* communicationuri, SessionHandle& session, std::uint64_t& packetsize,
                   ServerVersionInfo& versionInfo, TraceContext* trace, Error& error,
                   std::uint32_t timeout) override;
  void getNetworkAddress(const SessionHandle& session, viz::string& address) override;
  // Logs the session on: AUTHENTICATE rounds, then CONNECT. True when the
  // server answered; `reply` then holds a CONNECT reply or an error reply.
  bool authenticate(const SessionHandle& session, const char* username, std::size_t usernameLength,
                    TROBIX_StringEncodingType::Encoding usernameEncoding, const char* password,
                    std::size_t passwordLength, TROBIX_StringEncodingType::Encoding passwordEncoding,
                    unsigned char* cookie, std::size_t cookieLength, Communication::Protocol::RawPacket*& packet,
                    Communication::Protocol::RawPacket*& reply, std::uint32_t timeout, viz::allocator& allocator,
                    TraceContext* trace, Error& error) override;
  // Appends the client's connect options, from the URI's arguments: PI_OK,
  // or the failure of the first option that did not fit (those after it
  // that fit are written still; the request must not go out then).
  Communication::Protocol::PI_Retcode setConnectOptions(const ConnectionURI& uri,
                                                        Communication::Protocol::ConnectOptionsPart& connectoptions);
  Communication::Protocol::PI_Retcode setConnectOptions(const SessionHandle& session,
                                                        Communication::Protocol::ConnectOptionsPart& connectoptions);
  // "<pid>@<host in CESU-8>", or "<pid>@invalid hostname".
  virtual void getClientId(const char* hostname, std::size_t hostnameLength,
                           TROBIX_StringEncodingType::Encoding hostnameEncoding, viz::string& clientid);
  void getUserName(const SessionHandle& session, const char*& name, std::size_t& length,
                   TROBIX_StringEncodingType::Encoding& encoding) override;
  bool releaseSession(const SessionHandle& session, Error& error) override;
  bool request(const SessionHandle& session, const void* const* requestData, const std::size_t* requestDataLength,
               std::size_t numDataPieces, std::int64_t& sendtime, Error& error) override;
  bool receive(const SessionHandle& session, void*& replyData, std::size_t& replyDataLength,
               viz::allocator& allocator, ExpectedReply* expected, std::int64_t& receivetime, Error& error) override;
  // With a time-out in milliseconds (kNoTimeout: none).
  bool request(const SessionHandle& session, const void* const* requestData, const std::size_t* requestDataLength,
               std::size_t numDataPieces, std::uint32_t timeout, std::int64_t& sendtime, Error& error);
  bool receive(const SessionHandle& session, void*& replyData, std::size_t& replyDataLength,
               viz::allocator& allocator, ExpectedReply* expected, std::uint32_t timeout, std::int64_t& receivetime,
               Error& error);
  // One look at the session for the request and the receive.
  bool roundTrip(const SessionHandle& session, const void* const* requestData, const std::size_t* requestDataLength,
                std::size_t numDataPieces, std::int64_t& sendtime, AfterSend& afterSend, void*& replyData,
                std::size_t& replyDataLength, viz::allocator& allocator, ExpectedReply* expected,
                std::int64_t& receivetime, bool& sent, Error& error) override;
  void abortCommunication(const SessionHandle& session) override;
  void breakCommunication(const SessionHandle& session) override;
  bool isCommunicationEnded(const SessionHandle& session) override;
  bool cancelCurrentCommand(const SessionHandle& session, Error& error) override;

  Spinlock* createSpinlock(viz::allocator& allocator) override;
  bool releaseSpinlock(viz::allocator& allocator, Spinlock* lock) override;
  bool createMutex(void*& handle, viz::allocator& allocator) override;
  bool lockMutex(void* handle) override;
  bool releaseMutex(void* handle) override;
  bool destroyMutex(void*& handle, viz::allocator& allocator) override;
  void lockSecureStore() override;
  void unlockSecureStore() override;
  bool createCounter(void*& handle, viz::allocator& allocator, Error& error) override;
  std::uint32_t nextCounter(void* handle) override;
  bool destroyCounter(void* handle, viz::allocator& allocator, Error& error) override;
  std::uint64_t getCurrentThreadID() override;
  bool createSemaphore(void*& handle, int initial, viz::allocator& allocator, Error& error) override;
  bool waitSemaphore(void* handle) override;
  bool signalSemaphore(void* handle) override;
  bool destroySemaphore(void*& handle, viz::allocator& allocator, Error& error) override;

  // Null while no trace flag is set (and then nothing is allocated).
  TaskTraceContext* getTaskTraceContext() override;
  void setCurrentFlagsInTraceContext(TaskTraceContext* context) override;
  TraceContext* getTraceContext() override { return &m_tracewriter; }
  void updateTraceFlags(bool& traceenabled) override;
  // Lets the check at every exported call read the trace-control file and
  // the flags of this runtime, the process's (TraceRefreshProbe).
  void publishRefreshProbe(TraceRefreshProbe& probe) const;
  void stopTraceWriting() override { setTraceOptions(static_cast<const char*>(nullptr)); }
  void setTraceOptions(const PropertyMap& options) override;
  void getTraceOptions(PropertyMap& options) override;
  void addTraceFlags(unsigned int flags) override;
  void removeTraceFlags(unsigned int flags) override;
  viz::string getModuleFileName() const override;
  const char* getVirtualHostName() const override { return m_virtualhost.c_str(); }
  unsigned int getTraceFlags() const override { return m_flags.load(std::memory_order_relaxed); }
  void flushTrace() override { m_tracewriter.flush(); }
  bool existsExternalTracewriter() const override;
  void setExternalTracewriter(TROBIX_Tracewriter writer) override;
  void callExternalTracewriter(const char* text, std::size_t length) override;
  void setMemoryBarrier() override;
  bool incrementErrorCounter(int errorcode) override;
  viz::smart_ptr<TraceStreamHolderMap> getTraceStreamHolderMap() const override { return m_tracestreamholders; }

  virtual void write(const char* text, int length);
  virtual void writeln(const char* text, int length);
  // Replaces every trace switch by the letter string; null switches all off.
  virtual void setTraceOptions(const char* optionstring);
  virtual bool getTCPTimestampSupport();
  // Picks up switches published through the trace-control file, when one
  // is attached and a controller changed it.
  virtual void checkTraceUpdate();
  virtual void getTraceOptionsFromConfig();

  void setTraceFlags(unsigned int flags);
  void closeTraceWriter() { m_tracewriter.close(); }
  // The trace file's size limit from the last letter string (0: none).
  std::size_t getMaximumTraceSize() const { return m_maxTraceSize.load(std::memory_order_relaxed); }
  // Whether `session` was made before a fork of this process.
  bool isSessionUsedInForkedProcess(const SessionHandle& session) const;

  // The error record of `e`: its first message's code and expanded text, or
  // 99999 "Unknown error (no message)"; with `forked` the fork remark added.
  static void setRuntimeError(Error& error, const viz::exception& e, bool forked);
  // Reads the host name of the first "Hostname=" line that ends in a line
  // feed; leaves `hostname` alone otherwise.
  static void readHostname(std::FILE* file, viz::string& hostname);
  // Reads the virtual host name from "install/installation.ini" in the
  // directory of the module file.
  void initVirtualHost();
  // Attaches the trace-control file of this user and virtual host; a
  // failure leaves it detached.
  void attachTraceControl();
  bool isTraceControlAttached() const { return m_sharedmem.isAttached(); }
  // The same for a given module file name; `hostname` stays as it was when
  // any step fails.
  static void readVirtualHost(const char* moduleFileName, viz::string& hostname);

  // The fork handlers (registered once with pthread_atfork).
  static void forkPrepare();
  static void forkParent();
  static void forkChild();

 private:
  class ClientRuntimeSpinlock;
  // Runs `operation` on an open session, turning exceptions into `error`.
  template <class Operation>
  bool onSession(const SessionHandle& session, Error& error, Operation operation);
  // The session behind `session` when it is open and this process made it;
  // null with `error` filled otherwise (a forked child's inherited channel
  // let go).
  ClientCommunication* usableSession(const SessionHandle& session, Error& error);
  // usableSession's refusal, apart: the usual call carries neither it nor,
  // in the caller's frame, the stack protector's check for what it needs.
  // `communication` is null for a closed session, else one made by the
  // parent of this process.
  [[gnu::noinline, gnu::cold]] void refuseSession(ClientCommunication* communication, Error& error);
  // Runs `operation` on a session usableSession gave, turning exceptions
  // into `error`.
  template <class Operation>
  static bool guarded(Error& error, Operation operation);

  // The trace-control file, attached at construction when it can be.
  TraceSharedMemory m_sharedmem;
  void* m_lock;  // the environment-list mutex
  Synchronization::SystemMutex m_secure_store_mutex;
  TraceWriter m_tracewriter;
  std::atomic<TROBIX_Tracewriter> m_external_tracewriter;
  viz::string m_virtualhost;
  viz::smart_ptr<TraceStreamHolderMap> m_tracestreamholders;

  // The process trace switches. Written by whichever thread changes them,
  // read by every thread without a lock.
  std::atomic<unsigned int> m_flags;
  // The bridge of the basis trace into this runtime's trace; owned, made
  // last and destroyed first. Null when it could not be made.
  TraceTrobixWrapper* m_trace_trobix_wrapper = nullptr;
  std::atomic<std::uint32_t> m_traceableLimit;
  std::atomic<bool> m_stopOnError;
  std::atomic<int> m_stopOnErrorCode;
  std::atomic<int> m_stopOnErrorCount;
  std::atomic<int> m_errorcounter;
  std::atomic<std::size_t> m_maxTraceSize;  // threads that see the control file change set it at once
};

}  // namespace TROBIX
