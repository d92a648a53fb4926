// The request/reply round trip of a connection, whole or split into send
// and receive, and what it decides when an exchange breaks.
#include <sys/time.h>

#include <cstdint>
#include <cstdio>
#include <utility>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/runtime/ReplyReader.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/PacketTrace.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

// Whether the thread is taking over an announced isolation level.
thread_local bool t_applyingIsolation = false;

// Marks a request being written for a cancel, until the write is over.
class SendingMark {
 public:
  explicit SendingMark(CancelTarget& target) : m_target(target) { m_target.setSending(true); }
  ~SendingMark() { m_target.setSending(false); }
  SendingMark(const SendingMark&) = delete;
  SendingMark& operator=(const SendingMark&) = delete;

 private:
  CancelTarget& m_target;
};

// A forced line: written whenever some trace is on.
template <class Write>
void forcedLine(Runtime& runtime, Write write) {
  TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution);
  if (os == nullptr) os = connectionTraceStream(runtime, kTraceCall);
  if (os == nullptr) return;
  write(*os);
  *os << '\n';
  os->flush();
}

template <class Write>
void traceAt(Runtime& runtime, unsigned int level, Write write) {
  if (TraceOStream* os = connectionTraceStream(runtime, level)) {
    write(*os);
    os->flush();
  }
}

P::MessageTypeEnum firstMessageType(const RequestPacket& packet) { return packet.firstRequest().messageType; }

// Why a reply awaited on a session that another thread closed never came.
constexpr const char* kClosedMeanwhileText = "Session closed by a reconnect while its reply was awaited";

// Why the session of a reply that fails the structure check ends.
constexpr const char* kInvalidReplyText = "Protocol error: Invalid reply packet structure";

// Authentication parts come only in the replies to AUTHENTICATE and
// CONNECT, which never pass here. Such a reply is a doubled CONNECT reply:
// it carries packet count 0, like the session's first request after the
// logon, and the session id, so the header alone does not tell.
bool isLogonReply(const P::Part& authentication, Runtime::Error& error) {
  if (!authentication.isValid()) return false;
  error.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()),
                 "Protocol error: the reply does not answer the request (a logon reply)");
  return true;
}

bool isLogonReply(const P::ReplySegment& segment, Runtime::Error& error) {
  return isLogonReply(segment.FindPart(P::PartKind_Authentication), error);
}

// An error whose entry cannot be read is no success: the reply is refused
// as every malformed one is, and its session ends.
bool malformedErrorPart(const ReplySegment& segment, Runtime::Error& error) {
  if (!segment.errorPartMalformed()) return false;
  const P::ErrorPart part(segment.FindPart(P::PartKind_Error));
  error.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()),
                 !part.isValid()                 ? "Protocol error: the error reply names no error: it has no error part"
                 : part.getArgumentCount() > 0 ? "Protocol error: the reply's error entry does not lie within its part"
                                               : "Protocol error: the reply's error part names no error");
  return true;
}

// The parts a whole round trip reads itself, each the first of its kind as
// FindPart gives it, noted by the reply's check as it passes over the parts
// instead of found in a walk of their own.
enum RoundTripPart { kAuthentication, kTransactionFlags, kStatementContext };
constexpr P::PartKindEnum kRoundTripKinds[] = {P::PartKind_Authentication, P::PartKind_TransactionFlags,
                                               P::PartKind_StatementContext};
constexpr P::ReplyPacket::FirstParts::Slots kRoundTripSlots = P::ReplyPacket::FirstParts::slotsFor(kRoundTripKinds);

// The flags a session that is out of step ends under: the request went out
// and its fate is unknown, so it is never repeated; one that may not
// reconnect keeps that.
Connection::ExecutionFlags unrepeatable(const Connection::ExecutionFlags& flags) {
  Connection::ExecutionFlags kept;
  kept.m_flags = flags.m_flags & ~Connection::EXECUTE_REPEATABLE;
  return kept;
}

// What the request carried is told to the session it went out on, now
// that it went out: a request built and thrown away, or built again, left
// the session owed it. The record is forgotten so that sending the same
// packet again confirms nothing a later change made owed.
void confirmCarried(PhysicalConnection& session, RequestPacket& request) {
  if (request.carriesSessionContext()) session.confirmChangeOfPrimarySession(request.carriedSessionContextChange());
  if (request.carriesClientInfo()) session.confirmChangeOfClient(request.carriedClientInfoChange());
  request.forgetCarried();
}

// The reply received into the request's buffer or a larger one; only the
// request's own buffer may go back to the cache. A whole round trip leaves
// that to the reply's release, which compares the size with the sessions'
// packet size then: no look at the session set (and its lock) is needed
// here. The split exchange may detach the reply's buffer for its next
// request instead, which takes only a buffer told to be of the packet size:
// `detachable` looks at the packet size now.
void takeReply(Connection& connection, ClientConnectionID session, RequestPacket& request, ReplyPacket& reply,
               void* replyData, std::size_t capacity, bool detachable) {
  Connection* cache = nullptr;
  std::uint32_t size = 0;
  if (replyData == request.GetRawPacket()) {
    request.releaseBuffer();
    if (capacity <= UINT32_MAX && (!detachable || connection.getPacketSize() == capacity)) {
      cache = &connection;
      size = static_cast<std::uint32_t>(capacity);
    }
  }
  reply.setPacket(replyData, &connection.allocator, cache, size, session);
}

// The pieces a request goes out in: the descriptor's, or the packet's bytes
// as one. Points into itself: not to be copied.
class RequestPieces {
 public:
  RequestPieces(RequestPacket& request, const Connection::RequestDataDescriptor* descriptor) {
    if (descriptor != nullptr) {
      data = descriptor->requestData;
      lengths = descriptor->requestDataLength;
      count = descriptor->numDataPieces;
      for (std::size_t i = 0; i < count; ++i) bytes += lengths[i];
      return;
    }
    m_packet = request.GetRawPacket();
    m_packetLength = request.getVarPartLength() + P::kPacketHeaderSize;
    bytes = m_packetLength;
  }
  RequestPieces(const RequestPieces&) = delete;
  RequestPieces& operator=(const RequestPieces&) = delete;

  const void* const* data = &m_packet;
  const std::size_t* lengths = &m_packetLength;
  std::size_t count = 1;
  std::uint64_t bytes = 0;

 private:
  const void* m_packet = nullptr;
  std::size_t m_packetLength = 0;
};

// A round trip's step between its request and its receive.
template <class Step>
class AfterSendStep final : public Runtime::AfterSend {
 public:
  explicit AfterSendStep(Step step) : m_step(step) {}
  void sent() override { m_step(); }

 private:
  Step m_step;
};

// The transaction's refusal, apart: in line, the error list it records
// into would weigh on every round trip, which mostly meets no lost
// transaction.
[[gnu::noinline]] bool refuseInLostTransaction(Connection& connection, P::MessageTypeEnum messageType,
                                               bool autocommit, Error& error) {
  return connection.transaction().refuse(connection, messageType, autocommit, error);
}

// True, with -10807 in `error`, when a request goes no further because it
// is the application's work in a transaction lost with its session. The
// connection's own requests (EXECUTE_COMMAND: a cursor's, a LOB's, those
// that go on with a statement already sent) are not; a join is, as a start
// is: each goes out only ahead of the application's write.
bool refusedInLostTransaction(Connection& connection, P::MessageTypeEnum messageType, bool autocommit,
                              const Connection::ExecutionFlags& flags, Error& error) {
  if (!connection.transaction().isLost()) return false;
  if (flags.has(Connection::EXECUTE_COMMAND) && messageType != P::MessageType_XA_Join) return false;
  return refuseInLostTransaction(connection, messageType, autocommit, error);
}

}  // namespace

bool Connection::sendRequest(PhysicalConnection::Exchange& exchange, RequestPacket& requestPacket,
                             const RequestDataDescriptor* requestDataDescr, Runtime::Error& runtimeError) {
  const RequestPieces pieces(requestPacket, requestDataDescr);
  count(SENDSIZE, pieces.bytes);
  if (!exchange.request(pieces.data, pieces.lengths, pieces.count, runtimeError)) return false;
  confirmCarried(exchange.session(), requestPacket);
  return true;
}

bool Connection::isFatalReply(const char* label, Error& execError) {
  if (execError.getTotalErrorCount() == 0 || execError.getSeverity(Error::NPOS) != TROBIX_ERROR_SEVERITY_FATAL)
    return false;
  m_communication.noteError(execError.getErrorCode(), execError.getErrorText(Error::NPOS));
  forcedLine(runtime, [&](TraceOStream& os) {
    os << "\n::COMMUNICATION ERROR - " << label << " - " << m_communication.lastError() << " - "
       << m_communication.lastErrorAt() << " [" << static_cast<const void*>(this) << "]";
  });
  // While the connection closes, the reply is evaluated like any other.
  if (m_connection_closing.load()) return false;
  // The session is gone already: the communication error that led here is
  // the one the caller hears, not a second one from closing.
  if (m_transaction.isWriteInProgress() && m_reconnect) {
    m_transaction.noteWritesOfEnding(m_session.getAutoCommit());
    (void)close(false, true, false);
  }
  return true;
}

void Connection::applyWaitingIsolation() {
  // The requests that take the level may announce one themselves: the
  // outermost call takes that too, once the level before it is set.
  if (m_roundTrip.heldByThisThread() || t_applyingIsolation) return;
  struct Applying {
    Applying() { t_applyingIsolation = true; }
    ~Applying() { t_applyingIsolation = false; }
  } applying;
  for (;;) {
    const IsolationLevel::Announced announced = m_isolation.takeAnnounced();
    if (announced.level < 0) return;
    // No round-trip lock is held here, so the status lock may be taken:
    // the level is set as by the application, serialised with it and with
    // commit and rollback. A failure stays in the connection's error, as it
    // did when the level was taken inside the round trip: the request that
    // announced it succeeded. Setting the level it has already sends nothing.
    {
      Runtime::MutexScope status(runtime, m_status_lock);
      // The application set a level after this one was announced (before
      // the status lock was had, or while this thread still held the
      // round-trip lock): the application's is the newer, and stands.
      if (m_isolation.isOutdated(announced)) continue;
      static_cast<void>(setIsolationLevelExcept(announced.level, announced.session));
    }
    traceAt(runtime, kTraceSql,
            [&](TraceOStream& os) { os << "::ISOLATION LEVEL " << m_isolation.current() << "\n"; });
  }
}

bool Connection::closedMeanwhile(const PhysicalConnection& session, const char* label, P::MessageTypeEnum messageType,
                                 bool autocommit, const ExecutionFlags& flags, Error& execError) {
  // A session the server dropped still holds its handle until a round trip
  // finds out: only one closed here, by a reconnect or a release on
  // another thread while this one waited for the round-trip lock, has none.
  if (session.isConnected()) return false;
  // The thread that met the loss replaced the sessions already (the caller
  // found the set connected): replacing them again would end what that
  // thread's reconnect just made, and the calls of the other waiting
  // threads with it.
  replacedBeforeSend(label, messageType, autocommit, flags, execError);
  return true;
}

void Connection::replacedBeforeSend(const char* label, P::MessageTypeEnum messageType, bool autocommit,
                                    const ExecutionFlags& flags, Error& execError) {
  if (refusedInLostTransaction(*this, messageType, autocommit, flags, execError)) return;
  execError.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
  forcedLine(runtime, [&](TraceOStream& os) {
    internal::trace_ts now;
    internal::settrace_ts(now);
    os << "::RECONNECT ERROR SET - " << label << "(session replaced) - " << now << " ["
       << static_cast<const void*>(this) << "]";
  });
}

TROBIX_Retcode Connection::refuseGoneSession(ClientConnectionID clientConnectionID, const char* label,
                                             const RequestPacket& request, const ExecutionFlags& flags,
                                             Error& execError) {
  execError.clear();
  // Ids are never handed out twice: one the set does not hold went with a
  // reconnect or a release. A reconnect of another thread may be closing
  // the sessions just now, under the round-trip lock, before it connects
  // anew: the answer is how it ends, not the moment between.
  if (!isReplacedSession(clientConnectionID) || !isConnectedOnceSettled()) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  const P::RequestPacket::FirstRequest first = request.firstRequest();
  replacedBeforeSend(label, first.messageType, first.autoCommit, flags, execError);
  return TROBIX_NOT_OK;
}

viz::smart_ptr<PhysicalConnection> Connection::sessionFor(ClientConnectionID clientConnectionID, bool forSend,
                                                          const char* label, const RequestPacket& request,
                                                          const ExecutionFlags& flags, Error& execError,
                                                          TROBIX_Retcode& rc) {
  rc = TROBIX_OK;
  if (clientConnectionID != 0) {
    viz::smart_ptr<PhysicalConnection> session = m_physical_connections.getConnection(clientConnectionID);
    // Chosen before, the session may have gone with another thread's
    // reconnect since (the set is looked at without a lock). Nothing was
    // sent on it yet; a receive finds its session missing as before.
    if (!session.is_valid() && forSend) rc = refuseGoneSession(clientConnectionID, label, request, flags, execError);
    return session;
  }
  execError.clear();
  if (!forSend) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    rc = TROBIX_NOT_OK;
    return viz::smart_ptr<PhysicalConnection>();
  }
  // The primary session is chosen, and a lost one replaced, under the
  // round-trip lock: the transaction record is not synchronised otherwise.
  RoundTripScope lock(m_roundTrip);
  const bool connected = m_physical_connections.isConnected();
  viz::smart_ptr<PhysicalConnection> primary;
  if (connected) primary = m_physical_connections.getConnection(getPrimaryConnection());
  if ((connected && primary.is_valid()) || !m_reconnect) return primary;
  // Sessions released without a reconnect (the server ended one under a
  // request that may not reconnect) noted whether a write transaction's
  // commands went with them: the reconnect reports that instead of itself.
  rc = TROBIX_NOT_OK;
  switch (reconnectAfterLoss(0, execError)) {
    case LossOutcome::Reconnected:
      forcedLine(runtime, [&](TraceOStream& os) {
        internal::trace_ts now;
        internal::settrace_ts(now);
        os << "::RECONNECT ERROR SET - " << label << " - " << now << " [" << static_cast<const void*>(this) << "]";
      });
      break;
    case LossOutcome::NotReconnected:
      execError.clear();
      execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
      break;
    case LossOutcome::WritesLost:
      break;
  }
  return viz::smart_ptr<PhysicalConnection>();
}

TROBIX_Retcode Connection::sqlaexecute(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                                       ReplyPacket& replyPacket, const ExecutionFlags& flags, Error& execError,
                                       bool& receiveFailed, RequestDataDescriptor* requestDataDescr) {
  TROBIX_Retcode rc = TROBIX_OK;
  viz::smart_ptr<PhysicalConnection> pconn =
      sessionFor(clientConnectionID, true, "sqlaexecute", requestPacket, flags, execError, rc);
  if (rc != TROBIX_OK) {
    receiveFailed = false;
    return rc;
  }
  rc = sqlaexecute(pconn, requestPacket, replyPacket, flags, execError, receiveFailed, requestDataDescr);
  applyAnnouncedIsolation();
  return rc;
}

TROBIX_Retcode Connection::sqlaexecute(viz::smart_ptr<PhysicalConnection>& pconn, RequestPacket& requestPacket,
                                       ReplyPacket& replyPacket, const ExecutionFlags& flags, Error& execError,
                                       bool& receiveFailed, RequestDataDescriptor* requestDataDescr) {
  TROBIX_TRACE_METHOD(this, "Connection::sqlaexecute");
  execError.clear();
  const P::RequestPacket::FirstRequest firstRequest = requestPacket.firstRequest();
  const bool autocommit = firstRequest.autoCommit;
  const P::MessageTypeEnum messageType = firstRequest.messageType;
  if (!pconn.is_valid()) {
    receiveFailed = false;
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Stamped under the lock: two threads on one session would otherwise
  // share or skip packet counts.
  RoundTripScope lock(m_roundTrip);
  const std::uint64_t sentSessionID = pconn->getSessionID();
  const std::int32_t sentPacketCount = static_cast<std::int32_t>(pconn->nextPacketCount());
  requestPacket.setSessionID(sentSessionID);
  requestPacket.setPacketCount(sentPacketCount);
  const std::size_t capacity = requestPacket.getVarPartSize() + P::kPacketHeaderSize;
  if (!m_physical_connections.isConnected()) {
    receiveFailed = false;
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (!pconn->isConnected() && closedMeanwhile(*pconn, "sqlaexecute", messageType, autocommit, flags, execError)) {
    receiveFailed = false;
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (refusedInLostTransaction(*this, messageType, autocommit, flags, execError)) {
    receiveFailed = false;
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const bool requestMayWrite = !autocommit && TransactionState::mayWrite(messageType);
  m_cancel.setExecuting(pconn);
  // Another thread may have changed the primary session since the request
  // was built; a body sent in pieces goes out as it was built.
  if (requestDataDescr == nullptr) refreshSessionContext(requestPacket, *pconn);
  requestPacket.storeProfile(static_cast<long>(pconn->getLastSendTime()),
                             static_cast<long>(pconn->getLastReceiveTime()));
  traceAt(runtime, kTraceSql, [&](TraceOStream& os) {
    pconn->sqlTrace(os);
    os << "CONNECTION OBJECT : [" << static_cast<const void*>(this) << "]\n";
  });
  traceAt(runtime, kTracePacket, [&](TraceOStream& os) {
    os << P::SecretValuesRequest{requestPacket, flags.has(EXECUTE_SECRET_VALUES)};
  });

  Runtime::Error runtimeError;
  // A reply that does not answer the request (`runtimeError` says how)
  // leaves the session out of step: every later reply on it would answer
  // the request before. It ends as a lost one does.
  const auto endOutOfStep = [&] {
    replyPacket.release();
    receiveFailed = true;
    pconn->breakConnection();
    return traceReturn(onCommunicationError(pconn, runtimeError, unrepeatable(flags), false, "sqlaexecute", execError,
                                            requestMayWrite),
                       TROBIX_TRACE_FRAME);
  };
  receiveFailed = false;
  bool sent = false;
  bool received = false;
  bool stray = false;
  bool answered = false;
  void* replyData = requestPacket.GetRawPacket();
  std::size_t replyLength = capacity;
  {
    // The request and its receive hold the session lock once; what a
    // failure leads to (a reconnect closes sessions) runs after it.
    PhysicalConnection::Exchange exchange(*pconn);
    const RequestPieces pieces(requestPacket, requestDataDescr);
    count(SENDSIZE, pieces.bytes);
    AfterSendStep afterSend([&] {
      confirmCarried(*pconn, requestPacket);
      count(SENDCOUNT);
      traceAt(runtime, kTraceSql,
              [&](TraceOStream& os) { os << "SEND TIME: " << pconn->getLastSendTime() << " USEC\n"; });
      m_cancel.setWaiting(true);
      m_cancel.setSending(false);
    });
    {
      // The session refuses another request's reply after its header.
      ExpectedReply expected(sentSessionID, sentPacketCount);
      // A write that failed, or threw, never marked its end.
      const SendingMark sending(m_cancel);
      received = exchange.roundTrip(pieces.data, pieces.lengths, pieces.count, afterSend, replyData, replyLength,
                                    allocator, &expected, sent, runtimeError);
      stray = expected.refused();
      answered = expected.answered();
      if (stray) expected.describeRefusal(runtimeError);
    }
    if (sent) {
      if (received) count(RECEIVESIZE, static_cast<std::uint64_t>(replyLength));
      m_cancel.setWaiting(false);
      traceAt(runtime, kTraceSql,
              [&](TraceOStream& os) { os << "RECV TIME: " << pconn->getLastReceiveTime() << " USEC\n"; });
      receiveFailed = !received;
    }
  }
  m_cancel.clearExecuting();
  if (stray) return endOutOfStep();
  if (!sent || !received) {
    return traceReturn(onCommunicationError(pconn, runtimeError, flags, !sent, "sqlaexecute", execError,
                                            requestMayWrite),
                       TROBIX_TRACE_FRAME);
  }
  // The session compares the header as it reads; this holds whatever
  // session kind carried the reply, for one that did not compare.
  if (!answered && !replyAnswersRequest(replyData, replyLength, sentSessionID, sentPacketCount, runtimeError)) {
    takeReply(*this, pconn->getClientConnectionID(), requestPacket, replyPacket, replyData, capacity, false);
    return endOutOfStep();
  }

  takeReply(*this, pconn->getClientConnectionID(), requestPacket, replyPacket, replyData, capacity, false);

  P::ReplyPacket::FirstParts parts(kRoundTripSlots);
  const bool valid =
      replyLength <= 0x7FFFFFFFu && replyPacket.validate(static_cast<unsigned>(replyLength), parts);
  // Found once, after the check that makes its offsets true.
  const P::ReplySegment first = valid ? replyPacket.GetFirstSegment() : P::ReplySegment();
  if (!first.isValid()) {
    traceAt(runtime, kTracePacket, [&](TraceOStream& os) {
      // Only the length and the packet header: past the header there may be
      // a garbled logon reply's authentication part (server proof, cookie),
      // and a reply that does not parse cannot be walked to mask it.
      os << "<INVALID REPLY>\n  LENGTH: " << replyLength << "\n  HEADER:";
      const unsigned char* bytes = static_cast<const unsigned char*>(replyData);
      for (std::size_t i = 0; i < replyLength && i < P::kPacketHeaderSize; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", bytes[i]);
        os << hex;
      }
      os << "\n</INVALID REPLY>\n";
    });
    // Nothing of it can be taken, and what the session reads next is no
    // longer known to start a reply: it ends as after a stray reply.
    runtimeError.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()), kInvalidReplyText);
    return endOutOfStep();
  }
  traceAt(runtime, kTracePacket, [&](TraceOStream& os) { os << static_cast<const P::ReplyPacket&>(replyPacket); });
  if (isLogonReply(parts[kAuthentication], runtimeError)) return endOutOfStep();
  const ReplySegment segment(first);
  // A reply to COMMIT or ROLLBACK that names another end, before it moves
  // the transaction record; no other request ends one.
  if ((messageType == P::MessageType_Commit || messageType == P::MessageType_Rollback) &&
      segment.contradictsTransactionEnd(messageType, parts[kTransactionFlags], runtimeError))
    return endOutOfStep();
  if (segment.isErrorSegment() && malformedErrorPart(segment, runtimeError)) return endOutOfStep();
  // Only a reply that answers the request lets the statements dropped
  // meanwhile go out on the session, and only once the reply has moved the
  // record: a drop whose reply ends the session must find the transaction
  // this request took part in, or the session would stay its primary.
  struct DropDeferredAfterwards {
    Connection& connection;
    ~DropDeferredAfterwards() { connection.dropDeferredStatements(); }  // lets nothing out
  } dropDeferredAfterwards{*this};
  // Only an error segment carries errors, and most replies are none.
  if (segment.isErrorSegment()) (void)segment.getSQLError(execError, *this);  // true: it is one
  if (execError.getTotalErrorCount() != 0 && isFatalReply("sqlaexecute(release)", execError))
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  ReplySegment::ReportedSchema schema;
  ReplySegment::getStatementContext(parts[kStatementContext], m_statementcontext, &schema);
  // The connection's mode is set from the same part by updateTransactionFlags.
  bool ddlcommit = m_session.getDDLAutoCommit();
  const TransactionAction action =
      segment.getTransactionAction(parts[kTransactionFlags], autocommit, m_features.isPrepareNonTransactional(),
                                   ddlcommit, flags, messageType, execError);
  P::TransactionFlagPart transactionFlags(parts[kTransactionFlags]);
  // A reply without the part changes no mode.
  if (transactionFlags.isValid()) updateTransactionFlags(transactionFlags);

  if (schema.found) m_session.takeReportedSchema(schema.name, schema.length);

  const TROBIX_Retcode status = updateTransactionStatus(replyPacket.getClientConnectionID(), action, execError,
                                                        receiveFailed, !flags.has(EXECUTE_NO_RECONNECT));
  if (status != TROBIX_OK) return traceReturn(status, TROBIX_TRACE_FRAME);
  // A command answered with a warning is in the transaction all the same:
  // uncounted, a later loss of the session would take the transaction for
  // one with nothing in it, end it unmarked and let a commit report success.
  if (m_transaction.isWriteInProgress()) m_transaction.addCommand();
  if (execError.getTotalErrorCount() != 0 && execError.getSeverity(Error::NPOS) == TROBIX_ERROR_SEVERITY_WARNING)
    return traceReturn(TROBIX_SUCCESS_WITH_INFO, TROBIX_TRACE_FRAME);
  // The other sessions take the level once the round-trip lock is let go
  // (applyAnnouncedIsolation): one of them may have to join a write
  // transaction first, and the join takes the status lock, which comes
  // before this one.
  // The session whose reply it is runs at the level already: it alone is
  // left out, whichever session is primary by then.
  if (transactionFlags.isValid() && transactionFlags.findOption(P::TransactionFlag_NewIsolationLevel) == P::PI_OK)
    m_isolation.announce(transactionFlags.getOptionIntValue(), pconn->getClientConnectionID());
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::onCommunicationError(const viz::smart_ptr<PhysicalConnection>& pconn,
                                                const Runtime::Error& runtimeError, const ExecutionFlags& flags,
                                                bool sendFailed, const char* label, Error& execError,
                                                bool requestMayWrite) {
  m_communication.noteError(runtimeError.errorcode, runtimeError.errortext);
  const void* self = static_cast<const void*>(this);
  const bool closing = m_connection_closing.load();
  const bool allowed = !flags.has(EXECUTE_NO_RECONNECT);
  forcedLine(runtime, [&](TraceOStream& os) {
    os << "\n::COMMUNICATION ERROR - " << label << " - " << m_communication.lastError() << " - "
       << m_communication.lastErrorAt() << " [" << self << "]\n::RECONNECT CONTEXT - " << label
       << "(comm err) - EVALUATE RECONNECT - " << m_communication.lastErrorAt() << " [" << self
       << "]\n  SEND/RECV ERROR    : " << (sendFailed ? "SEND" : "RECV") << "\n  CONNECTION CLOSING : " << closing
       << "\n  RECONNECT ALLOWED  : " << allowed;
  });
  enum class Outcome { Down, Reconnected };
  Outcome outcome = Outcome::Down;
  if (closing || !allowed) {
    forcedLine(runtime, [&](TraceOStream& os) {
      os << "::RECONNECT CONTEXT - " << label << "(comm err) - "
         << (closing ? "[CONNECTION CLOSING]" : "[NOT ALLOWED]") << " - NO RECONNECT ERROR "
         << m_communication.lastErrorAt() << " [" << self << "]";
    });
  } else {
    const bool write = m_transaction.isWriteInProgress();
    const bool cancelled = m_cancel.isDisconnecting();
    const bool pending = m_transaction.existsCommand();
    forcedLine(runtime, [&](TraceOStream& os) {
      os << "  WRITE TRANS        : " << write << "\n  CANCEL & DISCONNECT: " << cancelled
         << "\n  RECONNECT FLAG     : " << m_reconnect;
    });
    // The transaction ends with the sessions below. A request reported
    // down after it went out may have written in it too.
    m_transaction.noteWritesOfEnding(m_session.getAutoCommit());
    if (!m_reconnect) {
      // The session is gone already: the communication error that led here is
      // the one the caller hears, not a second one from closing.
      (void)close(false, true, false);
    } else {
      forcedLine(runtime, [&](TraceOStream& os) {
        os << "  COMMAND PENDING    : " << pending << "\n  ***ATTEMPTING RECONNECT ...";
      });
      ClientConnectionID newId = 0;
      if (reconnect(pconn->getClientConnectionID(), newId) != TROBIX_OK) {
        outcome = Outcome::Down;
      } else if (!write && !cancelled) {
        // Only a request that cannot run twice may be repeated.
        if (sendFailed || flags.has(EXECUTE_REPEATABLE)) outcome = Outcome::Reconnected;
      } else if (sendFailed && !pending && !cancelled) {
        m_transaction.record().end();
        outcome = Outcome::Reconnected;
      }
    }
    if (outcome == Outcome::Down && !sendFailed && requestMayWrite) m_transaction.markLost();
  }
  Runtime::Error named = runtimeError;
  pconn->nameTarget(named, "connected to");
  return recordCommunicationError(outcome == Outcome::Reconnected, label, named, execError);
}

TROBIX_Retcode Connection::endSessionForUnansweredRequest(ClientConnectionID clientConnectionID, const char* label,
                                                          const char* reason, Error& execError,
                                                          const ExecutionFlags& flags) {
  Runtime::Error runtimeError;
  runtimeError.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()), reason);
  RoundTripScope lock(m_roundTrip);
  viz::smart_ptr<PhysicalConnection> pconn =
      clientConnectionID != 0 ? m_physical_connections.getConnection(clientConnectionID)
                              : viz::smart_ptr<PhysicalConnection>();
  // Gone already (another thread lost it meanwhile): the error stands all the same.
  if (!pconn.is_valid()) return recordCommunicationError(false, label, runtimeError, execError);
  pconn->breakConnection();
  // Not repeatable: the request went out and was answered, by what is unknown,
  // and, outside autocommit, it may have written in the transaction.
  return onCommunicationError(pconn, runtimeError, unrepeatable(flags), false, label, execError,
                              !m_session.getAutoCommit());
}

TROBIX_Retcode Connection::recordCommunicationError(bool reconnected, const char* label,
                                                    const Runtime::Error& runtimeError, Error& execError) {
  // Reconnect clears the connection's error, which may be `execError`.
  execError.clear();
  if (reconnected) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    forcedLine(runtime, [&](TraceOStream& os) {
      os << "::RECONNECT ERROR SET - " << label << "(comm err) - " << m_communication.lastErrorAt() << " ["
         << static_cast<const void*>(this) << "]";
    });
  } else {
    execError.setFromRuntimeError(TROBIX_ERR_CONNECTION_DOWN_IIS, runtimeError);
  }
  if (&execError != &error()) error().assign(execError);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode Connection::onSplitCommunicationError(const viz::smart_ptr<PhysicalConnection>& pconn,
                                                     const Runtime::Error& runtimeError, bool sendSide,
                                                     Error& execError, bool requestMayWrite) {
  const char* label = sendSide ? "sqlasend" : "sqlareceive";
  m_communication.noteError(runtimeError.errorcode, runtimeError.errortext);
  const void* self = static_cast<const void*>(this);
  forcedLine(runtime, [&](TraceOStream& os) {
    os << "\n::COMMUNICATION ERROR - " << label << " - " << m_communication.lastError() << " - "
       << m_communication.lastErrorAt() << " [" << self << "]";
  });
  bool reconnected = false;
  if (!m_connection_closing.load()) {
    m_transaction.noteWritesOfEnding(m_session.getAutoCommit());
    if (!m_reconnect) {
      // The session is gone already: the communication error that led here is
      // the one the caller hears, not a second one from closing.
      (void)close(false, true, false);
    } else {
      ClientConnectionID newId = 0;
      // A reply that never came may belong to a command the server ran:
      // only a failed send may be repeated.
      reconnected = reconnect(pconn->getClientConnectionID(), newId) == TROBIX_OK && sendSide;
    }
    // A reply that never came may belong to rows the server wrote.
    if (!reconnected && !sendSide && requestMayWrite) m_transaction.markLost();
  }
  Runtime::Error named = runtimeError;
  pconn->nameTarget(named, "connected to");
  return recordCommunicationError(reconnected, label, named, execError);
}

TROBIX_Retcode Connection::sqlasend(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                                    const ExecutionFlags& flags, Error& execError,
                                    RequestDataDescriptor* requestDataDescr) {
  TROBIX_Retcode rc = TROBIX_OK;
  viz::smart_ptr<PhysicalConnection> pconn =
      sessionFor(clientConnectionID, true, "sqlasend", requestPacket, flags, execError, rc);
  if (rc != TROBIX_OK) return rc;
  return sqlasend(pconn, requestPacket, flags, execError, requestDataDescr);
}

TROBIX_Retcode Connection::sqlasend(viz::smart_ptr<PhysicalConnection>& pconn, RequestPacket& requestPacket,
                                    const ExecutionFlags& flags, Error& execError,
                                    RequestDataDescriptor* requestDataDescr) {
  TROBIX_TRACE_METHOD(this, "Connection::sqlasend");
  execError.clear();
  if (!pconn.is_valid()) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  RoundTripScope lock(m_roundTrip);
  requestPacket.setSessionID(pconn->getSessionID());
  requestPacket.setPacketCount(static_cast<int>(pconn->nextPacketCount()));
  if (!m_physical_connections.isConnected()) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (closedMeanwhile(*pconn, "sqlasend", firstMessageType(requestPacket), requestPacket.isAutoCommit(), flags,
                      execError))
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // As in sqlaexecute: nothing more of the application's goes into a lost
  // transaction (asked first, so that a trip with none parses no packet).
  if (m_transaction.isLost() &&
      refusedInLostTransaction(*this, firstMessageType(requestPacket), requestPacket.isAutoCommit(), flags, execError))
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // As in sqlaexecute: the session context of the moment goes out.
  if (requestDataDescr == nullptr) refreshSessionContext(requestPacket, *pconn);
  requestPacket.storeProfile(static_cast<long>(pconn->getLastSendTime()),
                             static_cast<long>(pconn->getLastReceiveTime()));
  traceAt(runtime, kTracePacket, [&](TraceOStream& os) {
    os << static_cast<const P::RequestPacket&>(requestPacket);
  });
  Runtime::Error runtimeError;
  bool sent = false;
  // A request sent is on the server until its reply comes, in this half or
  // between the halves: a cancel of another thread aims at it as at a full
  // round trip's (the receive ends the mark).
  m_cancel.setExecuting(pconn);
  {
    PhysicalConnection::Exchange exchange(*pconn);
    // A write that failed, or threw, never marked its end; one sent marks
    // the wait for its reply first, as a cancel settling it expects.
    const SendingMark sending(m_cancel);
    sent = sendRequest(exchange, requestPacket, requestDataDescr, runtimeError);
    if (sent) m_cancel.setWaiting(true);
  }
  if (!sent) {
    m_cancel.clearExecuting();
    return traceReturn(onSplitCommunicationError(pconn, runtimeError, true, execError, false), TROBIX_TRACE_FRAME);
  }
  count(SENDCOUNT);
  traceAt(runtime, kTraceSql, [&](TraceOStream& os) { os << "SEND TIME: " << pconn->getLastSendTime() << " USEC\n"; });
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::sqlareceive(ClientConnectionID clientConnectionID, RequestPacket& requestPacket,
                                       ReplyPacket& replyPacket, const ExecutionFlags& flags,
                                       P::MessageTypeEnum requestMessageType, bool isautocommit, Error& execError) {
  TROBIX_Retcode rc = TROBIX_OK;
  viz::smart_ptr<PhysicalConnection> pconn =
      sessionFor(clientConnectionID, false, "sqlareceive", requestPacket, flags, execError, rc);
  if (rc != TROBIX_OK) return rc;
  return sqlareceive(pconn, requestPacket, replyPacket, flags, requestMessageType, isautocommit, execError);
}

TROBIX_Retcode Connection::sqlareceive(viz::smart_ptr<PhysicalConnection>& pconn, RequestPacket& requestPacket,
                                       ReplyPacket& replyPacket, const ExecutionFlags& flags,
                                       P::MessageTypeEnum requestMessageType, bool isautocommit, Error& execError) {
  TROBIX_TRACE_METHOD(this, "Connection::sqlareceive");
  execError.clear();
  if (!pconn.is_valid()) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  RoundTripScope lock(m_roundTrip);
  // However this half ends, no request of the split exchange is left for a
  // cancel to aim at. Ended under the round-trip lock: after it, the marks
  // may be another round trip's.
  struct EndsSplitExchange {
    CancelTarget& target;
    ~EndsSplitExchange() {
      target.setWaiting(false);
      target.clearExecuting();
    }
  } endsSplitExchange{m_cancel};
  if (!m_physical_connections.isConnected()) {
    execError.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (!pconn->isConnected()) {
    // Another thread replaced the sessions between the send and this
    // receive: the request went out and its reply went with the session.
    // That thread reconnected already; this one does not do it again.
    Runtime::Error runtimeError;
    runtimeError.setError(0, kClosedMeanwhileText);
    return traceReturn(recordCommunicationError(false, "sqlareceive", runtimeError, execError), TROBIX_TRACE_FRAME);
  }
  const std::size_t capacity = requestPacket.getVarPartSize() + P::kPacketHeaderSize;
  // What the request went out with; the reply overwrites its header.
  const std::uint64_t sentSessionID = requestPacket.getSessionID();
  const std::int32_t sentPacketCount = static_cast<std::int32_t>(requestPacket.getPacketCount());
  Runtime::Error runtimeError;
  const bool requestMayWrite = !isautocommit && TransactionState::mayWrite(requestMessageType);
  // Out of step, as in sqlaexecute: the session ends as a lost one does.
  const auto endOutOfStep = [&] {
    replyPacket.release();
    pconn->breakConnection();
    return traceReturn(onCommunicationError(pconn, runtimeError, unrepeatable(flags), false, "sqlareceive", execError,
                                            requestMayWrite),
                       TROBIX_TRACE_FRAME);
  };
  void* replyData = requestPacket.GetRawPacket();
  std::size_t replyLength = capacity;
  // Another thread's round trip between the halves took the mark over.
  m_cancel.setExecuting(pconn);
  m_cancel.setWaiting(true);
  bool received = false;
  bool stray = false;
  {
    ExpectedReply expected(sentSessionID, sentPacketCount);
    received = pconn->receive(replyData, replyLength, allocator, runtimeError, &expected);
    stray = expected.refused();
    expected.describeRefusal(runtimeError);
  }
  if (received) count(RECEIVESIZE, static_cast<std::uint64_t>(replyLength));
  m_cancel.setWaiting(false);
  m_cancel.clearExecuting();
  traceAt(runtime, kTraceSql, [&](TraceOStream& os) { os << "RECV TIME: " << pconn->getLastReceiveTime() << " USEC\n"; });
  if (stray) return endOutOfStep();
  if (!received)
    return traceReturn(onSplitCommunicationError(pconn, runtimeError, false, execError, requestMayWrite),
                       TROBIX_TRACE_FRAME);
  if (!replyAnswersRequest(replyData, replyLength, sentSessionID, sentPacketCount, runtimeError)) {
    takeReply(*this, pconn->getClientConnectionID(), requestPacket, replyPacket, replyData, capacity, true);
    return endOutOfStep();
  }

  takeReply(*this, pconn->getClientConnectionID(), requestPacket, replyPacket, replyData, capacity, true);
  if (replyLength > 0x7FFFFFFFu || !replyPacket.validate(static_cast<unsigned>(replyLength)) ||
      !replyPacket.GetFirstSegment().isValid()) {
    runtimeError.setError(static_cast<std::int32_t>(ERR_TROBIX_PROTOCOL_ERROR.get().error_no()), kInvalidReplyText);
    return endOutOfStep();
  }
  traceAt(runtime, kTracePacket, [&](TraceOStream& os) { os << static_cast<const P::ReplyPacket&>(replyPacket); });
  if (isLogonReply(replyPacket.GetFirstSegment(), runtimeError)) return endOutOfStep();
  dropDeferredStatements();
  ReplySegment segment(replyPacket.GetFirstSegment());
  if (segment.isErrorSegment() && malformedErrorPart(segment, runtimeError)) return endOutOfStep();
  if (!segment.getSQLError(execError, *this)) {
    // A topology row the reply gets wrong leaves the known topology in
    // place; the statement's own result still stands.
    (void)updateTopology(pconn, segment);
  } else if (isFatalReply("sqlareceive(release)", execError)) {
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  segment.getStatementContext(m_statementcontext);
  // The connection's mode is set from the same part by updateTransactionFlags.
  bool ddlcommit = m_session.getDDLAutoCommit();
  const TransactionAction action = segment.getTransactionAction(
      isautocommit, m_features.isPrepareNonTransactional(), ddlcommit, flags, requestMessageType, execError);
  P::TransactionFlagPart transactionFlags(segment.FindPart(P::PartKind_TransactionFlags));
  updateTransactionFlags(transactionFlags);
  bool localReceiveFailed = false;
  const TROBIX_Retcode status = updateTransactionStatus(replyPacket.getClientConnectionID(), action, execError,
                                                        localReceiveFailed, !flags.has(EXECUTE_NO_RECONNECT));
  if (status != TROBIX_OK) return traceReturn(status, TROBIX_TRACE_FRAME);
  if (execError.getTotalErrorCount() != 0 && execError.getSeverity(Error::NPOS) == TROBIX_ERROR_SEVERITY_WARNING)
    return traceReturn(TROBIX_SUCCESS_WITH_INFO, TROBIX_TRACE_FRAME);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
