#pragma once
// TROBIX::PhysicalConnection: one session of a logical connection to one
// server, as the connection sees it: where it goes, the runtime's session
// handle, the ids the client and the server gave it, its packet size and
// counter, and the times of its last send, receive, open and close. It
// builds the connection URI from the connect properties, opens the session,
// asks the system database which server holds a tenant database, and passes
// requests and replies to the runtime under its own lock.
//
// `m_lock` serialises open, request, receive, abort and close; breakConnection
// takes no lock, so another thread can end a receive that blocks under it.
// The one-shot signals, the abandoned mark and the connected state are read
// without a lock. Every change of a session's connected state advances one
// process-wide epoch, so that a reader can keep an answer that depends on
// many sessions until the epoch moves (see PhysicalConnectionSet).
// The location is shared with the connection's location manager.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

class Connection;
class ConnectProperties;
class Error;
class LocationManager;
class EncodedString;
class ReplyPacket;

namespace support {
struct StopWatch;
}  // namespace support

constexpr VolumeID kUnknownVolume = 0xFFFFFFFFu;

class PhysicalConnection : public RuntimeItem {
 public:
  static constexpr std::uint64_t kMinimumPacketSize = 1048576;

  // `connection` (may be null), `locationmanager` (may be null) and the
  // runtime and allocator must outlive the session. The location is shared.
  PhysicalConnection(ClientConnectionID id, Connection* connection, LocationManager* locationmanager,
                     std::uint32_t systemindex, const viz::smart_ptr<Location>& location, Runtime& runtime,
                     viz::allocator& allocator);
  // For the location that serves `volume`; without one, error 29 is
  // recorded and the session has no location.
  PhysicalConnection(ClientConnectionID id, Connection* connection, LocationManager* locationmanager,
                     std::uint32_t systemindex, VolumeID volume, Error& error, Runtime& runtime,
                     viz::allocator& allocator);
  PhysicalConnection(const PhysicalConnection&) = delete;
  PhysicalConnection& operator=(const PhysicalConnection&) = delete;
  // Closes the session.
  ~PhysicalConnection();

  // "velt:remote://<host>[:<port>]/<sid>" and "?key=value&..." for every
  // property in key order; '%', '&' and '=' in keys and values are written
  // as "%25", "%26" and "%3D". Without a location: error 29, TROBIX_NOT_OK.
  TROBIX_Retcode getConnectionURL(viz::string& uri, const char* sid, const ConnectProperties& properties,
                                  Error& error);
  // Opens a new session (dropping the one held before) within the stop
  // watch's time (null: none). Failures: error 31 for the connect time-out,
  // 27 ("RTE", code, text) for other runtime errors; the runtime text ends
  // with the host and port that were tried.
  TROBIX_Retcode open(const char* sid, const ConnectProperties& properties, Runtime::ServerVersionInfo& versionInfo,
                      Error& error, const support::StopWatch* watch = nullptr);
  // Asks the server which one holds `databasename`. TROBIX_OK with `host`,
  // `port` and `onCorrectDatabase` from the reply; TROBIX_NOT_OK with error
  // 32 (name too long), 26 (transport), the server's error (error reply), or
  // without error when the reply has no database-connect-info part. A reply
  // that is malformed or carries an unknown option throws
  // ERR_TROBIX_PROTOCOL_ERROR.
  TROBIX_Retcode getMasterSqlEngineByDBName(const char* databasename, bool& onCorrectDatabase, int& port,
                                            viz::string& host, viz::allocator& allocator, Error& error);

  // Logs the open session on (AUTHENTICATE rounds and CONNECT) within the
  // stop watch's time (null: none), with the session cookie when
  // `cookieLength` is not 0 (a SAML or GSS logon stores a new one there).
  // TROBIX_OK: `reply` holds the CONNECT reply or the server's error reply,
  // `username` the name the server confirmed, and the session id and packet
  // count are taken from the reply. Failures: error 3 without session, 31
  // for the time-out, 27 ("RTE", code, text) for any other.
  TROBIX_Retcode authenticate(EncodedString& username, const EncodedString& password, unsigned char* cookie,
                              std::size_t cookieLength, ReplyPacket& reply, const support::StopWatch* watch,
                              Error& error);
  // Under the session lock, without time-out; failures in `error`.
  bool request(const void* const* data, const std::size_t* lengths, std::size_t count, Runtime::Error& error);
  bool receive(void*& data, std::size_t& length, viz::allocator& allocator, Runtime::Error& error,
               ExpectedReply* expected = nullptr);
  // Holds the session lock for the request and the receive of one round
  // trip, which then take it once instead of once each; its request and
  // receive are those above. The session must outlive it.
  class Exchange {
   public:
    explicit Exchange(PhysicalConnection& session) : m_session(session) { session.m_lock.lock(); }
    ~Exchange() { m_session.m_lock.unlock(); }
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    PhysicalConnection& session() const { return m_session; }
    bool request(const void* const* data, const std::size_t* lengths, std::size_t count, Runtime::Error& error);
    bool receive(void*& data, std::size_t& length, viz::allocator& allocator, Runtime::Error& error,
                 ExpectedReply* expected = nullptr);
    // The request and then, once it went out (`sent`) and `afterSend` ran,
    // the receive, as the two above; the runtime looks at the session once.
    // In line without time stamps, as round trips mostly go.
    bool roundTrip(const void* const* data, const std::size_t* lengths, std::size_t count,
                   Runtime::AfterSend& afterSend, void*& reply, std::size_t& replyLength, viz::allocator& allocator,
                   ExpectedReply* expected, bool& sent, Runtime::Error& error);

   private:
    // The runtime's round trip with `step` after the send. The session's
    // receive time is -1 once the request went out; it is set before and
    // taken back when the request did not go out (nothing reads it between),
    // so that the step needs no frame of its own.
    bool trip(const void* const* data, const std::size_t* lengths, std::size_t count, Runtime::AfterSend& step,
              void*& reply, std::size_t& replyLength, viz::allocator& allocator, ExpectedReply* expected,
              bool& sent, Runtime::Error& error) {
      PhysicalConnection& s = m_session;
      s.m_last_sendtime = -1;
      const std::int64_t lastReceiveTime = s.m_last_receivetime;
      s.m_last_receivetime = -1;
      const bool ok = s.runtime.roundTrip(s.m_session_handle, data, lengths, count, s.m_last_sendtime, step, reply,
                                          replyLength, allocator, expected, s.m_last_receivetime, sent, error);
      if (!sent) s.m_last_receivetime = lastReceiveTime;
      if (!ok) noteFailure(error);
      return ok;
    }
    // roundTrip while time stamps are taken.
    bool roundTripStamped(const void* const* data, const std::size_t* lengths, std::size_t count,
                          Runtime::AfterSend& afterSend, void*& reply, std::size_t& replyLength,
                          viz::allocator& allocator, ExpectedReply* expected, bool& sent, Runtime::Error& error);
    void stampReceive();
    // After a failed call: see m_endedBy.
    void noteFailure(Runtime::Error& error);

    PhysicalConnection& m_session;
  };
  void abort();
  // Any thread, no lock: ends a call blocked on the session.
  void breakConnection();
  // Any thread, no wait: the server ended this session while no request
  // waited on it (see Runtime::isCommunicationEnded).
  bool isEndedByServer();
  void close();

  const viz::smart_ptr<Location>& getLocation() const { return m_location; }
  // Goes to the location manager's location for `volume`.
  void updateLocation(VolumeID volume);
  // Hands the engine distribution mode of this session's system to the
  // location manager.
  void updateSystemDistributionMode(std::uint32_t mode);
  const Runtime::SessionHandle& getSessionHandle() const { return m_session_handle; }
  // Whether the session holds a handle; any thread, no lock.
  bool isConnected() const { return m_connected.load(std::memory_order_acquire); }
  // The number of connected-state changes of all sessions so far, and of
  // the session sets' memberships (advanceStateEpoch). An acquire load: a
  // reader that sees a value also sees every change counted up to it.
  static std::uint64_t stateEpoch() { return s_stateEpoch.load(std::memory_order_acquire); }
  // Counts a change made before the call (a release increment).
  static void advanceStateEpoch() { s_stateEpoch.fetch_add(1, std::memory_order_release); }
  ClientConnectionID getClientConnectionID() const { return m_clientconnection_id; }
  SessionIDType getSessionID() const { return m_sessionid; }
  std::int64_t getLastSendTime() const { return m_last_sendtime; }
  std::int64_t getLastReceiveTime() const { return m_last_receivetime; }
  const internal::trace_ts& getLastSendTimestamp() const { return m_last_sendtimestamp; }
  const internal::trace_ts& getLastReceiveTimestamp() const { return m_last_receivetimestamp; }
  std::uint64_t getPacketSize() const { return m_packetsize; }
  VolumeID getVolumeID() const { return m_location.is_valid() ? m_location->getVolumeID() : kUnknownVolume; }
  bool isMaster() const { return m_location.is_valid() && m_location->master.load(); }
  bool isStandby() const { return m_location.is_valid() && m_location->standby.load(); }
  std::int32_t getServerConnectionID() const { return m_server_connection_id; }
  void setServerConnectionID(std::int32_t id) { m_server_connection_id = id; }
  std::uint32_t nextPacketCount() { return m_packetcount++; }
  // The one-shot signals count changes rather than flag them: a request
  // records the count its values answer, and its confirm after the send
  // marks only that count as told. A change signalled while the request was
  // on its way (its values older than the change) stays owed, whichever
  // thread confirms first.
  void signalChangeOfPrimarySession() { m_primaryChanges.signal(); }
  std::uint64_t primarySessionChangeCount() const { return m_primaryChanges.signalled(); }
  void confirmChangeOfPrimarySession(std::uint64_t told) { m_primaryChanges.confirm(told); }
  bool hasPrimarySessionChanged() const { return m_primaryChanges.owed(); }
  void signalChangeOfClientInfo() { m_clientInfoChanges.signal(); }
  std::uint64_t clientInfoChangeCount() const { return m_clientInfoChanges.signalled(); }
  void confirmChangeOfClient(std::uint64_t told) { m_clientInfoChanges.confirm(told); }
  bool hasClientInfoChanged() const { return m_clientInfoChanges.owed(); }
  void setAbandoned(bool abandoned = true) { m_abandoned.store(abandoned); }
  bool isAbandoned() const { return m_abandoned.load(); }
  Connection* getConnection() const { return m_connection; }
  const internal::trace_ts& getConnectTime() const { return m_connect_time; }
  // Writes the session's state, one item a line.
  void sqlTrace(TraceOStream& os) const;
  const internal::trace_ts& getDisconnectTime() const { return m_disconnect_time; }
  // Ends a runtime text with the host and port of this session, after
  // `how` ("connected to"): a program with sessions to several hosts, or a
  // log of many programs, reads which one failed.
  void nameTarget(Runtime::Error& runtimeError, const char* how) const;
  // The same for each entry of `error`, as for a logon the server refused.
  void nameTarget(Error& error, const char* how) const;
  // A connect that ran out of time names the host and port it waited on.
  void recordTimeout(Error& error) const;
  // Before open: the texts name this session by `entry`, the item of the
  // caller's address it stands for, instead of its location's own name.
  void nameAsGiven(const viz::string& entry) { m_dialled.assign(entry); }
  // "<host>[:<port>]" this session was opened through: the caller's item, or
  // the host its location named when it was first opened; empty before.
  const viz::string& getDialled() const { return m_dialled; }

 private:
  // Changes the handle under m_handleLock (the old one is released after)
  // and advances the state epoch.
  void setSessionHandle(const Runtime::SessionHandle& session);

  static std::atomic<std::uint64_t> s_stateEpoch;

  Connection* const m_connection;
  viz::smart_ptr<Location> m_location;
  // "<host>[:<port>]" as open dialled it, for the texts that name the
  // session; written by open before the session is shared, read after.
  viz::string m_dialled;
  Synchronization::SystemMutex m_lock;
  // Written under m_lock and m_handleLock; breakConnection reads it under
  // m_handleLock alone, which is never held across a blocking call.
  Runtime::SessionHandle m_session_handle;
  std::mutex m_handleLock;
  // m_session_handle.is_valid(), written with it.
  std::atomic<bool> m_connected{false};
  const ClientConnectionID m_clientconnection_id;
  SessionIDType m_sessionid = 0;
  std::uint32_t m_packetcount = 0;
  std::uint64_t m_packetsize = kMinimumPacketSize;
  std::int32_t m_server_connection_id = -1;
  // Changes signalled and the newest one a sent request told; any thread.
  class ChangeCount {
   public:
    explicit ChangeCount(std::uint64_t signalled) : m_signalled(signalled) {}
    void signal() { m_signalled.fetch_add(1); }
    std::uint64_t signalled() const { return m_signalled.load(); }
    // Never moves back: a request that read an older count and is
    // confirmed after a newer one tells nothing the newer did not.
    void confirm(std::uint64_t told) {
      std::uint64_t seen = m_told.load();
      while (seen < told && !m_told.compare_exchange_weak(seen, told)) {
      }
    }
    bool owed() const { return m_signalled.load() != m_told.load(); }

   private:
    std::atomic<std::uint64_t> m_signalled;
    std::atomic<std::uint64_t> m_told{0};
  };
  // A new session is owed the session context until a request tells it.
  ChangeCount m_primaryChanges{1};
  ChangeCount m_clientInfoChanges{0};
  std::atomic<bool> m_abandoned{false};
  LocationManager* const m_locationmanager;
  const std::uint32_t m_systemindex;
  std::int64_t m_last_sendtime = 0;
  std::int64_t m_last_receivetime = 0;
  // Under m_lock: the latest failure of a call on the session. The failure
  // that ended its channel leaves the session's later calls only the
  // runtime's "not connected", which is the text of another error (-10821)
  // and says nothing of what happened: they report this one instead.
  Runtime::Error m_endedBy;
  internal::trace_ts m_last_sendtimestamp;
  internal::trace_ts m_last_receivetimestamp;
  internal::trace_ts m_connect_time;
  internal::trace_ts m_disconnect_time;
};

// True when sessions are to take send and receive times.
extern std::atomic<bool> TCPTimestampsEnabled;

inline bool PhysicalConnection::Exchange::roundTrip(const void* const* data, const std::size_t* lengths,
                                                    std::size_t count, Runtime::AfterSend& afterSend, void*& reply,
                                                    std::size_t& replyLength, viz::allocator& allocator,
                                                    ExpectedReply* expected, bool& sent, Runtime::Error& error) {
  if (TCPTimestampsEnabled.load(std::memory_order_relaxed))
    return roundTripStamped(data, lengths, count, afterSend, reply, replyLength, allocator, expected, sent, error);
  const bool ok = trip(data, lengths, count, afterSend, reply, replyLength, allocator, expected, sent, error);
  // Time stamps switched on meanwhile start with the receive.
  if (ok && TCPTimestampsEnabled.load(std::memory_order_relaxed)) stampReceive();
  return ok;
}

}  // namespace TROBIX
