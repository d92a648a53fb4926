#pragma once
// Room connection/: the logical and physical connection, its sessions, requests and replies, cancel, XA.
// The rooms it may use are declared in connection/CMakeLists.txt.

// TROBIX::Connection: the logical database connection. It owns the connect
// properties and client information, the logon kept for reconnects
// (LogonRecord), the set of physical sessions, its transaction (the record
// and whether writes of it were lost, with their rules: TransactionState;
// commit, rollback, XA and the enlistment of sessions stay here), the
// client settings its properties ask for (ClientSettings), what the server
// granted at connect (NegotiatedFeatures), the settings its sessions run with
// (SessionSettings), the isolation level of its sessions (IsolationLevel),
// the read host of its kept-alive LOBs (KeepAliveLOBHost), the slot of
// request buffers (RequestPacketCache), the record of its connects and
// communication failures (CommunicationRecord), its random draws
// (RandomDraw), the locks that serialise work on it (the round-trip lock:
// RoundTripLock) and its profile counters. Its templates that send under
// the transaction's enlistment are defined in ConnectionEnlistment.hpp.
// Work over its public interface lives beside it: the request flags
// (ExecuteFlags.hpp), the LOB requests (LOBRequests.hpp) and the choice of
// a routed statement's session (SessionRouting.hpp, after the
// DistributionMode the connect settled); routing's steps that need its
// locks or the distributed transaction's start stay members here.
// Statements and result sets point back at it through their connection item.
//
// Locks, in the only order they nest (a thread holding one takes only
// those after it):
//   1. m_status_lock (recursive runtime mutex): commit, rollback, isolation
//      changes, the XA start and join, the LOB calls.
//   2. m_opensession_lock: opening a further session; after the status lock
//      (an XA join under it may open one), never under the round-trip lock.
//   3. m_roundTrip, the round-trip lock, held by a RoundTripScope (what it
//      serialises: RoundTripLock.hpp; a reader that needs the connection's
//      state whole: getConnectionFeatures).
//   4. A session's own mutex (PhysicalConnection), for its send and receive.
// Leaves, under any of these and never holding another lock: the session
// set's lock (PhysicalConnectionSet, held to copy a map reference), the
// spin locks (executing session, StatementPile), RandomDraw's, m_logonlock
// and the schema's lock in SessionSettings (held to copy the schema).
// m_serialize_conn is held only around clearing the error and setting the
// table-types cache once.
// Values other threads read without a lock are atomics, each standing
// alone (ClientSettings, NegotiatedFeatures, SessionSettings' flags); values
// that must agree are read under a lock (the schema, the features list).
//
// Created by an Environment (or cloned from a connection), destroyed by the
// environment's releaseConnection.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>

#include "Interfaces/TROBIX/impl/connection/CancelTarget.hpp"
#include "Interfaces/TROBIX/impl/connection/ClientInfo.hpp"
#include "Interfaces/TROBIX/impl/connection/CommunicationRecord.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientSettings.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/DistributionMode.hpp"
#include "Interfaces/TROBIX/impl/connection/ExecuteFlags.hpp"
#include "Interfaces/TROBIX/impl/connection/Holdability.hpp"
#include "Interfaces/TROBIX/impl/connection/IsolationLevel.hpp"
#include "Interfaces/TROBIX/impl/connection/KeepAliveLOBHost.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBHost.hpp"
#include "Interfaces/TROBIX/impl/connection/LogonRecord.hpp"
#include "Interfaces/TROBIX/impl/connection/NegotiatedFeatures.hpp"
#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"
#include "Interfaces/TROBIX/impl/connection/RandomDraw.hpp"
#include "Interfaces/TROBIX/impl/connection/RoundTripLock.hpp"
#include "Interfaces/TROBIX/impl/runtime/Profile.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacketCache.hpp"
#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionSettings.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementContextInfo.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementPile.hpp"
#include "Interfaces/TROBIX/impl/connection/TransactionState.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/smart_ptr.hpp"
#include "viz/base/string.hpp"
#include "viz/base/vector.hpp"

namespace Communication {
namespace Protocol {
class ConnectOptionsPart;
class ReplySegment;
class TransactionFlagPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class Environment;
class ReplyPacket;
class RequestPacket;
class TROBIX_StatementStorage;
template <class T>
class ProfileList;
enum TransactionAction : std::int32_t;

class Connection : public RuntimeItem, public ConnectionItem, public ConnectionProfile,
                   public ProfileListItem<Connection>, public ExecuteOptions {
 public:
  // The request flags (ExecuteFlags, ExecutionFlags, RequestDataDescriptor)
  // come from ExecuteOptions, in ExecuteFlags.hpp.

  static constexpr int MAX_RETRY_COUNT = 3;
  static constexpr int kPreferredLOBSize = 1047552;  // 1 MiB less 1 KiB

  // A new connection of `environment` over `allocator`; both must outlive
  // it. `memory_ok` comes back false when a lock could not be had; the
  // object is then unusable and its creator destroys it. Raises
  // viz::bad_alloc when memory runs out part way.
  Connection(Environment& environment, viz::allocator& allocator, bool& memory_ok);
  // A connection of `source`'s environment and allocator; it shares nothing
  // else and is not counted as a new connection.
  Connection(Connection& source, bool& memory_ok);
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() override;

  // Back to the unconnected defaults. With `clearConnectDetails` the
  // connect arguments, properties and client information go too; with
  // `endTransaction` the transaction record ends. `clearStatement` has no effect.
  void init(bool clearStatement, bool clearConnectDetails, bool endTransaction);
  // Drops every session without a message to the server, then init.
  void kill();
  // The same, but the transaction record survives (a forked child).
  void killForForkedProcess();
  // Closes every session; the session cookie is kept only for a reconnect.
  // No disconnect message is sent.
  TROBIX_Retcode release(bool sendDisconnect, bool forReconnect);

  // Clears the error under m_serialize_conn; the map stays the connection's.
  ClientInfo* getClientInfo();

  // Session settings (SessionSettings). The setters clear the error first;
  // nothing is sent: autocommit rides with the following requests.
  void setAutoCommit(bool autocommit);
  void setAutoCommitInternal(bool autocommit);
  void setSQLMode(TROBIX_SQLMode sqlmode);
  // Whether the current schema may go to the server as it stands: TROBIX_OK
  // when none was given, the server reported it, or isSendableSchemaText
  // (SessionSettings.hpp) accepts the caller's text; otherwise error -10709
  // (invalid current schema) and TROBIX_NOT_OK. The text is never quoted or
  // changed, so plain names keep their case rules.
  TROBIX_Retcode checkCurrentSchema();
  // Converts the current schema into the caller's buffer, terminated; the
  // needed length goes to *bufferLength.
  void getCurrentSchema(char* currentSchema, TROBIX_StringEncodingType::Encoding encoding, TROBIX_Length bufferSize,
                        TROBIX_Length* bufferLength);
  // Takes the DDL commit mode of a reply's transaction flags, when present.
  void updateTransactionFlags(Communication::Protocol::TransactionFlagPart& flags);
  int getTransactionIsolation() const;
  // Whether requests carry the session context.
  bool isSessionContextHandlingNecessary() const {
    return m_settings.isAssociatedWithOtherConnection() || distributesStatements(m_distributionmode.load());
  }

  // True when the primary session changed; the sessions are told so, those
  // of `sessions` when given (a snapshot the caller took in the same hold
  // of the round-trip lock), else those of the set now.
  bool updatePrimaryConnection(ClientConnectionID connectionId,
                               const PhysicalConnectionSet::ConnectionMapRef* sessions = nullptr);
  // The primary session; without a transaction and without one chosen, the
  // first session not abandoned (0 for none) becomes it.
  ClientConnectionID getPrimaryConnection();

  // Request buffers through the slot of RequestPacketCache, at the session
  // packet size. Hands `packet` an empty buffer of `packetsize` bytes (0: the
  // session packet size). Raises viz::bad_alloc; returns TROBIX_OK. Any thread.
  TROBIX_Retcode getRequestPacket(RequestPacket& packet, Error&, std::uint32_t packetsize) {
    m_requestpackets.take(packet, packetsize, getPacketSize());
    return TROBIX_OK;
  }
  // Takes `buffer` of `size` bytes back (RequestPacketCache::give). Any thread.
  void releasePacket(void* buffer, std::uint32_t size) { m_requestpackets.give(buffer, size, getPacketSize()); }
  // The packet size of the session with the lowest id; 1 MiB without one.
  std::uint64_t getPacketSize() const { return m_physical_connections.getPacketSize(); }

  // ---- Connect ----
  // Connect: stores the logon data and properties, opens and authenticates
  // the anchor session. Lengths are byte lengths, -3 for zero-terminated;
  // the server node and SID are ASCII; `clientConnectionId` may be null.
  // Its steps, in their order, and the state they share are ConnectAttempt's
  // (ConnectAttempt.hpp); a reconnect runs them with the saved logon.
  TROBIX_Retcode connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                         TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                         const char* password, TROBIX_Length passwordLength,
                         TROBIX_StringEncoding userPasswordEncoding, const ConnectProperties& properties,
                         bool reconnect, ClientConnectionID* clientConnectionId);
  TROBIX_Retcode connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                         TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                         const char* password, TROBIX_Length passwordLength,
                         TROBIX_StringEncoding userPasswordEncoding, const ConnectProperties& properties,
                         ClientConnectionID* clientConnectionId);
  TROBIX_Retcode connect(const char* servernode, TROBIX_Length servernodeLength, const char* sid,
                         TROBIX_Length sidLength, const char* username, TROBIX_Length usernameLength,
                         const char* password, TROBIX_Length passwordLength,
                         TROBIX_StringEncoding userPasswordEncoding);
  // Not supported: records error 2 and connects nowhere.
  TROBIX_Retcode connect(const char* connectURI, TROBIX_Length connectURILength, const char* connectCommand,
                         TROBIX_Length connectCommandLength, TROBIX_StringEncoding encoding,
                         const ConnectProperties& properties);
  // What the steps of connect ask of the connection (tests call them too).

  // Fills defaults and forced values into the connect properties (which
  // travel on in the connection URI) and sets the fields connect needs.
  // Runs at the start of every connect; never fails.
  void checkProperties();
  // Sets the behaviour flags from the connect properties after the anchor
  // session's connect reply; a reconnect keeps the current schema.
  void setFlagsFromConnectionProperties(bool reconnect);
  // Reads a connect reply's options (an invalid view: the reply had none).
  // For the anchor session (`isPrimary`) it sets the negotiated features and
  // the distribution mode and decides `forceReconnect`; for a further
  // session only the session's server id and distribution mode. Returns
  // TROBIX_NOT_OK for a further session without options and, with error
  // -10709, when the engine's data format is below the requested one;
  // TROBIX_SUCCESS_WITH_INFO (error -10003 kept) when the server does not
  // grant complete array execution; else TROBIX_OK.
  TROBIX_Retcode evaluateConnectOptions(const viz::smart_ptr<PhysicalConnection>& pconn,
                                        Communication::Protocol::ConnectOptionsPart& connectOption,
                                        bool& forceReconnect, bool isPrimary);
  // Takes the server's mode; a mode lacking a bit the client asked for
  // forces a reconnect.
  void updateDistributionMode(const viz::smart_ptr<PhysicalConnection>& pconn, DistributionMode distributionMode,
                              bool& forceReconnect);
  // Reads the client-side features `connectProperties` ask for into the
  // settings, once the anchor session is set up.
  virtual void evaluateRequestedFeatures(const ConnectProperties& connectProperties);

  // ---- Cancel, further sessions and the topology ----
  // Stops the statement another thread runs on this connection: a
  // temporary connection to the executing session's server asks it to
  // cancel that session's request (`force`: to disconnect the session).
  // TROBIX_NO_DATA_FOUND when nothing waits for a reply; TROBIX_NOT_OK
  // with the error recorded when the temporary connection fails; else the
  // command's code. Never takes the round-trip lock.
  TROBIX_Retcode cancel(bool force);

  // Sessions of volumes for routing (SessionRouting.hpp).
  // Opens a further session to `volume`; 0 with the reason in `error`.
  ClientConnectionID openConnection(VolumeID volume, Error& error);
  // The session of `volume` for a statement, opened when there is none, by
  // one thread at a time (m_opensession_lock); 0 with the reason in `error`.
  ClientConnectionID openSessionOfVolume(VolumeID volume, Error& error);
  // Feeds the topology rows of a reply into the location manager; TROBIX_NOT_OK
  // when the session's own row names volume 0.
  virtual TROBIX_Retcode updateTopology(const viz::smart_ptr<PhysicalConnection>& pconn,
                                        const Communication::Protocol::ReplySegment& segment);
  // The properties and the negotiated features; TROBIX_NOT_OK (error 3)
  // when not connected, with six of the requested values copied in.
  TROBIX_Retcode getConnectionFeatures(ConnectProperties& properties);
  // The connection and its sessions, for the distribution trace.
  TraceOStream& distTrace(TraceOStream& os);

  // ---- The round trip ----
  // Sends the request on the session (0: the primary one),
  // receives the reply into the request's buffer when it fits and
  // evaluates it. TROBIX_OK also with a server error in `execError`;
  // TROBIX_SUCCESS_WITH_INFO for a warning; TROBIX_NOT_OK when nothing usable
  // came back. `receiveFailed` is true when the request went out and its
  // reply did not come (or the server closed the session).
  TROBIX_Retcode sqlaexecute(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                             ReplyPacket& replyPacket, const ExecutionFlags& flags, Error& execError,
                             bool& receiveFailed, RequestDataDescriptor* requestDataDescr = nullptr);
  TROBIX_Retcode sqlaexecute(viz::smart_ptr<PhysicalConnection>& pconn, RequestPacket& requestPacket,
                             ReplyPacket& replyPacket, const ExecutionFlags& flags, Error& execError,
                             bool& receiveFailed, RequestDataDescriptor* requestDataDescr = nullptr);
  // The two halves of a split exchange.
  TROBIX_Retcode sqlasend(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                          const ExecutionFlags& flags, Error& execError,
                          RequestDataDescriptor* requestDataDescr = nullptr);
  TROBIX_Retcode sqlasend(viz::smart_ptr<PhysicalConnection>& pconn, RequestPacket& requestPacket,
                          const ExecutionFlags& flags, Error& execError,
                          RequestDataDescriptor* requestDataDescr = nullptr);
  TROBIX_Retcode sqlareceive(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                             ReplyPacket& replyPacket, const ExecutionFlags& flags,
                             Communication::Protocol::MessageTypeEnum requestMessageType, bool isautocommit,
                             Error& execError);
  TROBIX_Retcode sqlareceive(viz::smart_ptr<PhysicalConnection>& pconn, RequestPacket& requestPacket,
                             ReplyPacket& replyPacket, const ExecutionFlags& flags,
                             Communication::Protocol::MessageTypeEnum requestMessageType, bool isautocommit,
                             Error& execError);
  // Ends session `clientConnectionID` after a reply that came through the
  // round trip but does not answer the request sent (`reason` says how), as
  // a stray reply ends it: the session breaks and, with RECONNECT, is
  // replaced; what the request did on the server is unknown, so it is
  // never reported as safe to repeat. Records -10807 with `reason` in
  // `execError` and the connection's error; always TROBIX_NOT_OK.
  // `flags` are those the request went out with: under EXECUTE_NO_RECONNECT
  // the session breaks and nothing replaces it.
  TROBIX_Retcode endSessionForUnansweredRequest(ClientConnectionID clientConnectionID, const char* label,
                                                const char* reason, Error& execError, const ExecutionFlags& flags);

  // ---- Reconnect and the end of a connection ----
  // Ends the transaction, closes the sessions and connects again with the
  // saved logon data; the lost session (0: none) leaves the session map.
  TROBIX_Retcode reconnect(ClientConnectionID lostConnectionId, ClientConnectionID& newConnectionId);
  enum class LossOutcome { NotReconnected, Reconnected, WritesLost };
  // Reconnects after sessions were lost (`lostConnectionId` as for
  // reconnect). A write transaction that had run commands lost them with
  // its session: that is reported in `error` (unless it holds an error
  // already), not the reconnect, so the caller does not repeat one
  // statement and commit over the lost ones. Otherwise `error` holds only
  // -10108 (reconnected). Without a new session `error` is left alone.
  LossOutcome reconnectAfterLoss(ClientConnectionID lostConnectionId, Error& error);
  // Whether `connectionId` names a session that went (with a reconnect or
  // a release) while the connection holds others: chosen before, it must
  // not be sent on nor enter the transaction record.
  bool isReplacedSession(ClientConnectionID connectionId) const;
  // Whether any session is connected, once a reconnect that another thread
  // runs now has ended (it holds the round-trip lock meanwhile). In line:
  // every move of a result set asks; the lock is waited for only where no
  // session is connected.
  bool isConnectedOnceSettled() { return m_physical_connections.isConnected() || isConnectedAfterReconnect(); }
  TROBIX_Retcode close(bool doCommit, bool sessionclosed, bool forReconnect);
  // ---- The transaction ----
  // Its record and whether writes of it were lost, with their rules:
  // TransactionState.hpp. What needs the sessions and the locks stays here:
  // commit and rollback, the XA start and join (private) and the enlistment
  // of sessions.
  TransactionState& transaction() { return m_transaction; }
  const TransactionState& transaction() const { return m_transaction; }
  // After a distributed transaction's join was refused: when the server
  // ended the transaction's primary session meanwhile, the transaction went
  // with it. Its writes count as lost and `error` holds -10807 in place of
  // the refusal; true then. Under the round-trip lock.
  bool noteTransactionLostWithPrimary(Error& error);
  // The transaction ended: counted, the record ended; a rollback also
  // tells every listed statement. A commit is told by a reply only, under
  // the round-trip lock.
  void onCommit();
  void onRollback() override;
  TROBIX_Retcode setTransactionIsolation(int isolationlevel, bool skipPrimaryConnection);

  // Commit and rollback of the transaction on its primary session. Neither
  // asks the server to commit on its own (autocommit off in the request).
  // Errors go to the connection's own list; TROBIX_NOT_OK when the list
  // then holds an error. A commit that may not have happened is never OK.
  TROBIX_Retcode commit();
  TROBIX_Retcode rollback();
  // Adds session `connectionId` to the running transaction before a command
  // is sent on it; returns the session to send on, 0 (error in `error`)
  // when it may not take part.
  ClientConnectionID joinToCurrentTransaction(ClientConnectionID connectionId, bool isForWriteCommand, Error& error);
  // Makes session `connectionId` take part in the transaction as the record
  // holds it now, sending nothing: with no transaction it becomes the
  // primary session, in a read transaction it joins (a write command of
  // another session makes that one primary). False, with nothing changed, in
  // a write transaction it has not joined: only an XA join adds it, which the
  // caller makes through joinToCurrentTransaction before it asks again. The
  // caller holds the round-trip lock from this call until the reply of its
  // request is evaluated, so no other reply or choice comes in between.
  bool enlistForRequest(ClientConnectionID connectionId, bool isForWriteCommand);
  // enlistForRequest for every session of one execution that sends on all
  // of them under one hold of the round-trip lock. One session enlists as
  // there (none, 0, needs nothing: the round trip reconnects). Several
  // writers share a transaction only as the joins made them
  // (getAllPhysicalConnections): true when the record is a write
  // transaction each of them takes part in, false with nothing changed
  // otherwise; several readers each enlist. The caller holds the round-trip
  // lock from before this call until the last reply is evaluated; this
  // takes no hold of its own.
  bool enlistAllForRequest(const ClientConnectionIDSet& sessions, bool isForWriteCommand);
  // How often one request's session is enlisted anew because, before it went
  // out, the transaction it had joined ended and another session's write
  // transaction began. Each time needs another thread's commit in between.
  static constexpr int kMaxEnlistments = 100;
  // Sending a request under its sessions' enlistment in the transaction,
  // in one hold of the round-trip lock: ConnectionEnlistment.hpp.
  template <class Send>
  bool sendEnlisted(ClientConnectionID connectionId, bool isForWriteCommand, Error& error, Send send);
  template <class Choose, class Send>
  bool sendEnlistedChoosing(ClientConnectionID session, bool isForWriteCommand, Error& error, Choose choose,
                            Send send);
  template <class RejoinAll, class Send>
  bool sendEnlistedAll(const ClientConnectionIDSet& sessions, bool isForWriteCommand, Error& error,
                       RejoinAll rejoinAll, Send send);
  template <class Enlist, class Again, class Send>
  bool sendEnlistedWhen(Error& error, Enlist enlist, Again again, Send send);
  ClientConnectionID rejoin(ClientConnectionID session, bool isForWriteCommand, Error& error);
  template <class Send>
  bool sendOnPrimary(Error& error, Send send);
  template <class Send>
  bool sendOnPrimarySession(Error& error, Send send);
  // A session that could not take part: the reason, unless an error is
  // given. A warning an earlier step left does not stand for it.
  void noteNotEnlisted(Error& error);
  // Whether the transaction counted `transactioncount` has ended, once a
  // commit or rollback under way (of any thread) is over. Takes the status
  // lock: called holding no lock of the connection.
  bool transactionEndedSince(std::int64_t transactioncount);
  // A request's session that went with a reconnect (another thread's, while
  // this one chose or joined it) is the reason nothing was sent, unless
  // `error` holds one: -10108 recorded when the connection is there again
  // (the call may be made again), -10821 when the reconnect failed; true.
  // False with `error` unchanged otherwise.
  bool noteReplacedSession(ClientConnectionID session, Error& error);

  // Releases a prepared statement on the server. While another thread
  // waits for a reply the id is piled and dropped right after that reply.
  // Never reconnects; reports nothing and leaves the connection's error
  // list as it was. Any thread.
  void dropStatement(const StatementID& statementid);
  // Closes a cursor on the server; errors stay in `err`, the connection's
  // list is left as it was. TROBIX_OK when its session is gone.
  TROBIX_Retcode dropCursor(const ResultSetID& resultsetid, Error& err);
  // Closes a result set: its cursor is dropped at once, or, while LOBs of it
  // are kept alive, by the close of the last of them.
  TROBIX_Retcode closeCursor(const ResultSetID& resultsetid, Error& err);
  // Runs `statement` (NUL-terminated, sent unconverted) on session `connID`
  // of `connection`; a server error fails it. Errors go to this
  // connection's list. A text that does not fit the packet sends nothing.
  TROBIX_Retcode executeSqlInternal(Connection& connection, const char* statement, ClientConnectionID connID);
  // The same, sent with `flags`. It never takes the status lock, so the
  // caller may hold the round-trip lock; memory running out is a failure
  // with its error, never an exception.
  TROBIX_Retcode executeSqlInternal(Connection& connection, const char* statement, ClientConnectionID connID,
                                    int flags);
  // The sessions of every volume of `volumeIds` for one command, joined to
  // the transaction; a distributed transaction is started first when there
  // are several volumes and none runs yet. False, with `connections` empty
  // and the reason in `err`, when a volume's session may not join or the
  // start fails (the transaction is over then); the primary session alone
  // where statements are not routed.
  bool getAllPhysicalConnections(ClientConnectionIDSet& connections, const std::set<VolumeID>& volumeIds,
                                 bool isUpdateCommand, Error& err);
  // The statement list (null: none); statements created from now on join it.
  // It must outlive its registration here and every statement in it.
  void setStatementList(ProfileList<TROBIX_StatementStorage>* statements) { m_statements = statements; }
  ProfileList<TROBIX_StatementStorage>* statementList() const { return m_statements; }

  // Under m_serialize_conn.
  void clearError();
  // Copies `e` into the connection's error under m_status_lock.
  void setError(const Error& e);

  // "SQLCURS_" and the next number (1 first); unique across threads.
  void getNextCursorName(EncodedString& target);
  int getPreferredLOBSize() const { return kPreferredLOBSize; }
  bool isClosed() const { return !m_physical_connections.isConnected(); }
  // Whether the session `cstamp` (the creator of a statement or result-set
  // id) still belongs to this connection.
  bool isValidForConnection(ClientConnectionID cstamp) const;

  // The read host of the kept-alive LOBs: their handles and readers.
  KeepAliveLOBHost& keepAliveLOBs() { return m_lobhost; }
  ReadLOBHost* getGetvalHost() override { return &m_lobhost; }
  // The LOB requests of the read hosts: LOBRequests.hpp.

  // Moves the counters into `environment`'s (ConnectionProfile::submitCounters).
  using ConnectionProfile::submitCounters;

  const Environment& getEnvironment() const { return m_environment; }
  TROBIX_Connection* getTROBIXConnection() const { return m_trobix_connection; }
  void setTROBIXConnection(TROBIX_Connection* handle) { m_trobix_connection = handle; }
  // The record of the exported handle over this connection, whichever
  // create operation made it (null: none).
  TROBIX_ConnectionItemStorage* getHandleStorage() const { return m_handlestorage; }
  void setHandleStorage(TROBIX_ConnectionItemStorage* storage) { m_handlestorage = storage; }
  PhysicalConnectionSet& getPhysicalConnections() { return m_physical_connections; }
  const PhysicalConnectionSet& getPhysicalConnections() const { return m_physical_connections; }
  // The round-trip lock (RoundTripLock.hpp); a RoundTripScope over it is
  // one hold.
  const RoundTripLock& roundTripLock() const { return m_roundTrip; }
  // Takes over the isolation level a reply announced (see IsolationLevel)
  // once the calling thread holds no round-trip lock of this connection;
  // nothing while it does, when no level is waiting, or when the application
  // set a level since it was announced. Most round trips announce nothing:
  // that costs the callers one load, and no frame.
  void applyAnnouncedIsolation() {
    if (m_isolation.mayHaveAnnounced()) applyWaitingIsolation();
  }
  // The rest of applyAnnouncedIsolation, once a level may be waiting.
  void applyWaitingIsolation();
  StatementContextInfo& getStatementContext() { return m_statementcontext; }
  const StatementContextInfo& getStatementContext() const { return m_statementcontext; }
  ConnectProperties& getProperties() { return m_properties; }
  // How data is treated on the client side, as the connect properties and
  // the server decided.
  const ClientSettings& settings() const { return m_settings; }
  // What the server granted in the anchor session's connect reply.
  const NegotiatedFeatures& features() const { return m_features; }
  // What the connection logged on with, for logging on again.
  LogonRecord& logon() { return m_logon; }
  const LogonRecord& logon() const { return m_logon; }
  // Autocommit, SQL mode and DDL commit mode of the sessions (SessionSettings).
  bool getAutoCommit() const { return m_session.getAutoCommit(); }
  bool getDDLAutoCommit() const { return m_session.getDDLAutoCommit(); }
  TROBIX_SQLMode getSQLMode() const { return m_session.getSQLMode(); }
  DistributionMode getDistributionMode() const { return m_distributionmode.load(); }
  void* getTableTypes() const { return m_TableTypeCache.load(); }
  void setTableTypes(void* cache) { m_TableTypeCache = cache; }
  // Under m_serialize_conn, and only while none is set: the first cache
  // stays for the life of the connection.
  void setTableTypesOnce(void* cache);
  std::int32_t getIsolationLevel() const { return m_isolation.current(); }
  // Both traced with their result.
  std::int32_t getKernelVersion() const;
  // A copy, taken whole: a reply may replace the schema meanwhile.
  EncodedString getCurrentSchema() const { return m_session.getCurrentSchema(allocator); }
  bool getReconnect() const { return m_reconnect.load(); }
  // Whether a call may go on to a round trip: a session is connected, or a
  // reconnect may make one (one whose reconnect failed keeps its logon data
  // and tries again).
  bool takesCalls() const { return getPhysicalConnections().isConnected() || getReconnect(); }
  bool isDistributeUpdateStatements() const { return m_distribute_update_statements; }
  bool isClosing() const { return m_connection_closing.load(); }
  // The session a cancel of another thread reaches, and the state of its
  // round trip.
  CancelTarget& cancelTarget() { return m_cancel; }
  bool isCancellationPoint() const { return m_cancel.isWaiting(); }
  // The random choices of hosts, volumes and locations, for statements of
  // any thread.
  const RandomDraw& random() const { return m_random; }
  RandomDraw& random() { return m_random; }

 private:
  // getPrimaryConnection and enlistForRequest for a caller that holds the
  // round-trip lock. `inSet`: the caller found `connectionId` in the set
  // (or found it not replaced) in that hold, so that is not asked again.
  // `chosen`, when given, takes the session a choice made here took from
  // the set; it is left as it was when the record named one already.
  ClientConnectionID primaryConnectionHeld(viz::smart_ptr<PhysicalConnection>* chosen = nullptr);
  bool enlistHeld(ClientConnectionID connectionId, bool isForWriteCommand, bool inSet);
  // enlistHeld's move of the read transaction's record, apart: the error
  // list it needs would have the stack protector check every enlist.
  [[gnu::noinline]] void joinReadTransactionRecord(ClientConnectionID connectionId, bool isForWriteCommand);
  // isConnectedOnceSettled where no session was connected when asked.
  bool isConnectedAfterReconnect();

  // The members in their construction state, no locks yet.
  Connection(Environment& environment, Runtime& rt, viz::allocator& alloc, bool distributeUpdates,
             bool& memory_ok);
  // Shared by both constructors once the members are in place.
  void construct(bool& memory_ok);
  // The round-trip lock and the connection's mutexes; false (with the
  // memory error recorded) at the first that cannot be made.
  bool createMutexObjects();
  void destroyLocks();
  // Sends the statement drops deferred while a reply was awaited.
  void dropDeferredStatements();
  // ---- The transaction (see its public heading) ----
  // What a reply says about the transaction, applied for the session that
  // received it; the server closing the session sets `receiveFailed`, and
  // replaces the sessions only when `reconnectAllowed` (a request sent
  // without EXECUTE_NO_RECONNECT).
  TROBIX_Retcode updateTransactionStatus(ClientConnectionID connectionId, TransactionAction action,
                                         Error& localError, bool& receiveFailed, bool reconnectAllowed);
  // updateTransactionStatus but for an untraced commit of a record with no
  // transaction open, which that call does in line.
  [[gnu::noinline]] TROBIX_Retcode applyTransactionAction(ClientConnectionID connectionId, TransactionAction action,
                                                          Error& localError, bool& receiveFailed,
                                                          bool reconnectAllowed);
  ClientConnectionID startTransaction(ClientConnectionID connectionId, bool isForWriteCommand, Error& error);
  ClientConnectionID joinToReadTransaction(ClientConnectionID connectionId, bool isForWriteCommand, Error& error);
  ClientConnectionID joinToWriteTransaction(ClientConnectionID connectionId, bool isForWriteCommand, Error& error);
  // Sends `statement` to every open session but `skipped` (0: none), the
  // primary first; the others join the transaction before.
  TROBIX_Retcode executeSqlInternalOnAllOpenSessions(Connection& connection, const char* statement,
                                                     ClientConnectionID skipped);
  // Sets the level on every open session but `skipped` (0: none), which
  // runs at it already. The caller holds the status lock.
  TROBIX_Retcode setIsolationLevelExcept(int isolationlevel, ClientConnectionID skipped);
  // Asks the primary session for a distributed-transaction token and keeps
  // it in the record. A lost exchange rolls the connection back, unless the
  // transaction ended meanwhile (a reconnect): the record then holds
  // another. TROBIX_OK, or TROBIX_NOT_OK with the reason in `error` (-10821
  // without sessions, -10919 without a TransactionID part, -10905 without a
  // token in it). With `ended`: TROBIX_NOT_OK, no error and *ended true when
  // the write transaction to distribute is over before its token is kept,
  // or was before the start was asked for, or went with its primary session
  // before the start was sent.
  TROBIX_Retcode xaStart(Error& error, bool* ended = nullptr);
  // Joins session `clientConnectionID` to the distributed transaction whose
  // record count is `transaction` and makes it a write member. A session
  // lost before the reply is replaced by a fresh one to its volume, whose id
  // comes back in `clientConnectionID`, for three attempts in all. TROBIX_OK
  // (a warning stays in `error`); TROBIX_NOT_OK for a refused join (the
  // session stays outside), -10921 without a token (nothing sent), -10807
  // when no attempt got a reply. TROBIX_NOT_OK, no error and `ended` true
  // when that transaction is over, or the session went with it, before the
  // join is recorded (a reconnect ended it): nothing of the join is kept.
  TROBIX_Retcode xaJoin(ClientConnectionID& clientConnectionID, std::int64_t transaction, Error& error,
                        bool& ended);
  // Commit and rollback, one of them.
  TROBIX_Retcode endTransaction(bool commit);
  // A commit would end half done a prepared statement that still waits for
  // data in this transaction (a data-at-execute sequence, or LOB objects
  // open for writing): true with the error, naming the statement, recorded.
  bool refuseCommitOfWaitingStatement();

  // Tests drive the transaction update through it.
  friend class ConnectionTransactionProbe;
  // Tests drive replies of sessions chosen by other threads through it.
  friend class TransactionThreadsProbe;
  // Tests hold the status lock and read the announced level through it.
  friend class EnlistmentProbe;
  // Tests hold the status lock through it, as commit does.
  friend class LockOrderProbe;
  // Tests set the executing session and the logon data of a cancel.
  friend class ConnectionCancelProbe;
  // One request/reply exchange for commit, rollback, drops and internal SQL.
  TROBIX_Retcode exchange(ClientConnectionID connID, RequestPacket& request, ReplyPacket& reply, int flags,
                          Error& err, bool& receiveFailed);
  // The exchange of a release: the connection's own list stays as it was.
  TROBIX_Retcode releaseExchange(ClientConnectionID connID, RequestPacket& request, Error& err);
  // Runs `sql` on the anchor session while a connect or reconnect sets it
  // up, never reconnecting: a session lost there fails the setting, not
  // starts another connect from inside this one, and with no anchor
  // session it fails with -10821. A refusal fails too (its error goes to
  // the connection's list); a warning does not.
  TROBIX_Retcode executeConnectSql(const char* sql);
  // Tests run the connect settings and hold the status lock through it.
  friend class ReconnectSettingsProbe;
  // The steps of connect set the connection up through its members.
  friend class ConnectAttempt;
  // Calls `f(ConnectionItem&)` for every statement of the statement list,
  // under the list's lock.
  template <class F>
  void forEachStatement(F f);
  // The session of a client connection id (0: the primary one, with the
  // reconnect of a lost primary) for `request`, to be sent (`forSend`) or
  // answered; null with the error recorded (for a send, as
  // refuseGoneSession says when the id is not in the set).
  viz::smart_ptr<PhysicalConnection> sessionFor(ClientConnectionID clientConnectionID, bool forSend,
                                                const char* label, const RequestPacket& request,
                                                const ExecutionFlags& flags, Error& execError, TROBIX_Retcode& rc);
  // A session id the set does not hold, for `request` to be sent on it:
  // always TROBIX_NOT_OK, nothing sent. -10821 when the connection has no
  // session, also once a reconnect under way on another thread has ended;
  // else the id went with that reconnect, and the error is
  // replacedBeforeSend's.
  TROBIX_Retcode refuseGoneSession(ClientConnectionID clientConnectionID, const char* label,
                                   const RequestPacket& request, const ExecutionFlags& flags, Error& execError);
  // Under the round-trip lock, before a send on `session`: true, with the
  // error of replacedBeforeSend in `execError`, when another thread closed
  // the session (replacing the sessions) while this one waited for the
  // lock; nothing is to be sent.
  bool closedMeanwhile(const PhysicalConnection& session, const char* label,
                       Communication::Protocol::MessageTypeEnum messageType, bool autocommit,
                       const ExecutionFlags& flags, Error& execError);
  // Nothing of a request went out, as another thread's reconnect replaced
  // its session: -10807 where the application's work (a write, or the join
  // that goes out for one) would enter a transaction lost with its session,
  // else -10108 (reconnected: the caller may send it again).
  void replacedBeforeSend(const char* label, Communication::Protocol::MessageTypeEnum messageType,
                          bool autocommit, const ExecutionFlags& flags, Error& execError);
  // Decides after a failed send or receive; always TROBIX_NOT_OK.
  // `requestMayWrite`: the request ran in the connection's transaction
  // (no autocommit) and may have written; reported down after it reached
  // the server, its transaction is lost.
  TROBIX_Retcode onCommunicationError(const viz::smart_ptr<PhysicalConnection>& pconn,
                                      const Runtime::Error& runtimeError, const ExecutionFlags& flags,
                                      bool sendFailed, const char* label, Error& execError,
                                      bool requestMayWrite);
  TROBIX_Retcode onSplitCommunicationError(const viz::smart_ptr<PhysicalConnection>& pconn,
                                           const Runtime::Error& runtimeError, bool sendSide,
                                           Error& execError, bool requestMayWrite);
  // Records -10108 (reconnected) or -10807 in `execError` and the
  // connection's error; TROBIX_NOT_OK.
  TROBIX_Retcode recordCommunicationError(bool reconnected, const char* label, const Runtime::Error& runtimeError,
                                          Error& execError);
  // Sends on the session `exchange` holds.
  bool sendRequest(PhysicalConnection::Exchange& exchange, RequestPacket& requestPacket,
                   const RequestDataDescriptor* requestDataDescr, Runtime::Error& runtimeError);
  // Puts this connection's and `session`'s values of the moment into the
  // session context `packet` carries (built for and going out on `session`);
  // nothing while the primary has not changed since they were read. Under
  // the round-trip lock.
  void refreshSessionContext(RequestPacket& packet, const PhysicalConnection& session);
  // Tests refresh a built packet between its build and send through it.
  friend class SessionContextProbe;
  // A fatal server error in the reply: noted, and with a write transaction
  // and RECONNECT the sessions are closed. True when the round trip ends.
  bool isFatalReply(const char* label, Error& execError);

  // First: every other member may record errors until it is destroyed.
  ThreadErrors m_threadErrors;
  Environment& m_environment;
  TROBIX_Connection* m_trobix_connection;
  ConnectProperties m_properties;
  ClientInfo m_clientInfo;
  LogonRecord m_logon;
  // Written by the application's calls, connect, reconnect and the replies
  // of round trips; read without the connection's locks (see SessionSettings).
  SessionSettings m_session;
  EncodedString m_cursorprefix;
  std::atomic<std::uint32_t> m_cursorcount;
  bool m_avoidSlaveFirstConnection;
  // Written by connect, read by statements of any thread: each stands alone.
  std::atomic<std::int32_t> m_kernelversion;
  std::atomic<std::uint32_t> m_systemindex;
  PhysicalConnectionSet m_physical_connections;
  std::atomic<DistributionMode> m_distributionmode;
  bool m_distribute_update_statements;
  // Made with the other locks, after the construction state.
  RoundTripLock m_roundTrip;
  void* m_status_lock;
  void* m_serialize_conn;
  std::atomic<bool> m_connection_closing;
  // The application's closes (close, disconnect, commitWorkRelease) that
  // release the sessions: how many are under way (low 32 bits) and how many
  // ended (high 32 bits).
  std::atomic<std::uint64_t> m_closes{0};
  // The level in force is set under the status lock, or by a reconnect
  // under the round-trip lock, and read without either. An application's
  // level supersedes the announced ones under the status lock, which an
  // announced level is set under as well.
  IsolationLevel m_isolation;
  std::atomic<std::int32_t> m_clientconnection_counter;
  // Read without the round-trip lock (a statement's open check) while a
  // reconnect under it puts it back.
  std::atomic<bool> m_reconnect;
  // Set only by connect (a reconnect's under the round-trip lock), from the
  // properties and what the server refuses; read without a lock: its fields
  // are atomics, each a value of its own.
  ClientSettings m_settings;
  // Written by connect (the anchor session's reply) and init; a reconnect
  // does both under the round-trip lock. Read without a lock: its fields
  // are atomics, each a value of its own, so relaxed reads are enough.
  NegotiatedFeatures m_features;
  RandomDraw m_random;
  // Held by a thread while it opens a further session: the logon writes the
  // connection's user name. A statement's thread takes it with no other lock
  // held, an XA join that replaces a lost session under the status lock; the
  // open may take the round-trip lock under it.
  std::mutex m_opensession_lock;
  // Guards the logon record and the properties between a connect (also a
  // reconnect's, under the round-trip lock) and the threads that read them
  // meanwhile: a further session's logon, a cancel, a reconnect's copy. Those
  // copy what they need under it; connect writes under it, and reads the user
  // name, which a further session's logon writes, only under it. A leaf.
  mutable std::mutex m_logonlock;
  // Its lock is made first and given back after the mutexes, with them.
  CancelTarget m_cancel;
  // The transaction record and whether writes of it were lost; its own
  // comment says which lock guards what.
  TransactionState m_transaction;
  StatementContextInfo m_statementcontext;
  std::atomic<void*> m_TableTypeCache;  // read without a lock
  RequestPacketCache m_requestpackets;
  CommunicationRecord m_communication;
  // Ids whose drop waits for the awaited reply. Made last in construction:
  // a connection without its lock never connected.
  StatementPile m_statementpile;
  TROBIX_ConnectionItemStorage* m_handlestorage = nullptr;
  // Takes m_status_lock for every call but its row numbers.
  // Last: it uses m_status_lock, so it is declared after it and goes first.
  KeepAliveLOBHost m_lobhost;
};

}  // namespace TROBIX
