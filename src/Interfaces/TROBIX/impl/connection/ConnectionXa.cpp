// Distributed transactions: the token of a write transaction that reaches a
// second session, asked from the primary session, and the join of each
// further session with it.
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <mutex>

#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

constexpr int kXaStartFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;
// A lost join is retried here on a fresh session, not by a reconnect that
// would end the transaction being joined.
constexpr int kXaJoinFlags = kXaStartFlags | Connection::EXECUTE_NO_RECONNECT;

bool succeeded(TROBIX_Retcode rc) { return rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO; }

// "<label><time> [<address>]" in the distribution trace; `more` writes
// between label and time.
template <class More>
void traceJoin(Connection& c, const char* label, More more) {
  if (TraceOStream* os = connectionTraceStream(c.runtime, kTraceDistribution)) {
    *os << label;
    more(*os);
    *os << ' ' << internal::currenttime_print() << " [" << static_cast<const void*>(&c) << "]\n";
    os->flush();
  }
}

}  // namespace

TROBIX_Retcode Connection::xaStart(Error& error, bool* ended) {
  TROBIX_TRACE_METHOD(this, "Connection::xaStart");
  if (ended != nullptr) *ended = false;
  Runtime::MutexScope status(runtime, m_status_lock);
  // Replies and a reconnect end the record under the round-trip lock
  // only, and may have ended it since the caller looked. The transaction
  // and its primary session are read under one hold: a reconnect between
  // two reads would pair the transaction with a session of another.
  std::int64_t transaction = 0;
  bool writing = false;
  ClientConnectionID primary = 0;
  bool connected = false;
  {
    RoundTripScope roundTrip(m_roundTrip);
    transaction = m_transaction.count();
    writing = m_transaction.status() == TROBIX_Connection::WRITE_TRANSACTION;
    primary = m_transaction.record().getPrimaryConnection();
    // Asked under the same hold: another thread's reconnect closes every
    // session and connects anew under this lock, and ends the record with
    // them. Asked outside it, the set could look unconnected halfway
    // through such a reconnect, and a start whose transaction that
    // reconnect ended would fail as not connected.
    connected = m_physical_connections.isConnected();
  }
  // Every end of the record, a reconnect's too, advances its count.
  const auto over = [this, transaction] {
    RoundTripScope roundTrip(m_roundTrip);
    return m_transaction.count() != transaction;
  };
  if (ended != nullptr && !writing) {
    *ended = true;
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (!connected) {
    error.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // A start is sent only for a write bound for a further session, which a
  // transaction lost with its session refuses: the start is refused with
  // it, before it goes out, and rolls nothing back (that is the
  // application's to do).
  if (m_transaction.refuse(*this, P::MessageType_XA_Start, m_session.getAutoCommit(), error))
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  count(DISTRIBUTEDTRANSCOUNT);
  RequestPacket request(*this);
  TROBIX_Retcode rc = getRequestPacket(request, error, 0);
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  if (impl::addXaStartSegment(request, *this, primary) != impl::Built::Ok) {
    impl::returnRequestBuffer(*this, request);
    error.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  ReplyPacket reply;
  bool receiveFailed = false;
  rc = exchange(primary, request, reply, kXaStartFlags, error, receiveFailed);
  impl::returnRequestBuffer(*this, request);
  if (!succeeded(rc)) {
    if (over()) {
      // A reconnect (another thread's, or this exchange's own) ended the
      // transaction before its start was answered: nothing of it is left to
      // roll back, and the record may hold another thread's transaction by
      // now, which is not this start's to end. Its session gone before
      // anything was sent (not found, or closed while this thread waited
      // for the round-trip lock), the start is simply over; a lost exchange
      // is reported as lost.
      if (ended != nullptr && (error.getErrorCode() == errorNumber(TROBIX_ERR_SESSION_NOT_CONNECTED) || error.isReconnect()) &&
          isReplacedSession(primary)) {
        *ended = true;
        error.clear();
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      return traceReturn(rc == TROBIX_OK ? TROBIX_NOT_OK : rc, TROBIX_TRACE_FRAME);
    }
    // Whatever the transaction wrote cannot be made distributed any more.
    // The rollback clears the connection's list, which may be `error`.
    if (!isClosed() && !isReconnected()) {
      Error kept(runtime.createSpinlock(getAllocator()), getAllocator());
      kept.assign(error);
      // The start's failure is what the caller gets; the rollback's own
      // error would only hide it, and `error` is put back below.
      (void)rollback();
      error.assign(kept);
    }
    return traceReturn(rc == TROBIX_OK ? TROBIX_NOT_OK : rc, TROBIX_TRACE_FRAME);
  }
  if (error) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  if (ended != nullptr && over()) {
    // Its token would name a transaction that is over.
    *ended = true;
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const P::ReplySegment segment = reply.GetFirstSegment();
  if (!segment.isValid()) {
    error.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const P::Part part = segment.FindPart(P::PartKind_TransactionID);
  if (!part.isValid()) {
    error.setRuntimeError(*this, TROBIX_ERR_NO_TRANSID_FOUND);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  unsigned offset = 0;
  unsigned length = 0;
  const unsigned char* token = part.getLength() == 0 ? nullptr : part.getNextVariableLengthString(offset, length);
  // An empty token would leave the transaction undistributed, and every
  // join would then fail for want of one.
  if (token == nullptr || length == 0) {
    error.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  try {
    m_transaction.record().setToken(primary, token, length);
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    error.addMemoryAllocationFailed(1);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  } catch (const viz::exception& e) {
    error.setUnexpectedException(*this, e, TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << "START DISTRIBUTED TRANSACTION: " << m_transaction.record().getToken() << '\n';
    os->flush();
  }
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::xaJoin(ClientConnectionID& clientConnectionID, std::int64_t transaction, Error& error,
                                  bool& ended) {
  TROBIX_TRACE_METHOD(this, "Connection::joinDistributedTransaction");
  ended = false;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  for (int attempt = 1; attempt <= MAX_RETRY_COUNT; ++attempt) {
    Runtime::MutexScope status(runtime, m_status_lock);
    RequestPacket request(*this);
    rc = getRequestPacket(request, error, 0);
    if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
    enum class Step { Joined, Failed, Ended, Lost };
    Step step = Step::Failed;
    {
      // Tested, built, sent and recorded under one hold of the round-trip
      // lock, under which every end of the record happens: a reconnect of
      // another thread ends the transaction either before the test, and
      // nothing is sent, or after the join is recorded, never between the
      // reply and the record, which would then name a transaction that is
      // over.
      RoundTripScope roundTrip(m_roundTrip);
      const TransactionToken& token = m_transaction.record().getToken();
      if (m_transaction.count() != transaction) {
        step = Step::Ended;
      } else if (!token.isValid()) {
        error.setRuntimeError(*this, TROBIX_ERR_JOIN_TRANSACTION_TOKEN_INVALID);
        rc = TROBIX_NOT_OK;
      } else if (isReplacedSession(clientConnectionID)) {
        // Released since it was chosen, the transaction going on: nothing
        // is sent, and the volume's session of now is joined instead.
        step = Step::Ended;
      } else if (impl::addXaJoinSegment(request, *this, clientConnectionID, token.getToken(), token.getSize()) !=
                 impl::Built::Ok) {
        error.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
        rc = TROBIX_NOT_OK;
      } else {
        bool receiveFailed = false;
        {
          ReplyPacket reply;
          rc = exchange(clientConnectionID, request, reply, kXaJoinFlags, error, receiveFailed);
        }
        if (!succeeded(rc)) {
          if (error.isConnectionLoss()) step = Step::Lost;
        } else if (error) {
          // A refused join leaves the session outside, so the next command
          // there asks again. Refused because the server ended the
          // transaction with its primary session, it is that loss.
          rc = TROBIX_NOT_OK;
          (void)noteTransactionLostWithPrimary(error);  // the error says which it was
        } else if (m_transaction.count() != transaction) {
          // The reply itself ended the transaction.
          step = Step::Ended;
        } else {
          try {
            m_transaction.record().onJoinToWriteTransaction(clientConnectionID);
            step = Step::Joined;
            traceJoin(*this, "::JOIN DISTRIBUTED TRANSACTION WITH CONNECTION ID: ", [&](TraceOStream& os) {
              os << clientConnectionID << " AND TRANS ID: " << m_transaction.record().getToken();
            });
          } catch (viz::bad_alloc& e) {
            e.mark_processed();
            error.addMemoryAllocationFailed(1);
            rc = TROBIX_NOT_OK;
          }
        }
      }
    }
    impl::returnRequestBuffer(*this, request);
    // A level the reply announced reaches the other sessions out of the
    // round-trip lock, as after any round trip.
    applyAnnouncedIsolation();
    switch (step) {
      case Step::Joined:
        return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
      case Step::Ended:
        error.clear();
        ended = true;
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      case Step::Failed:
        return traceReturn(rc == TROBIX_OK ? TROBIX_NOT_OK : rc, TROBIX_TRACE_FRAME);
      case Step::Lost:
        break;
    }

    traceJoin(*this, "::JOIN DISTRIBUTED TRANSACTION LOST CONNECTION, ATTEMPTING RECONNECT WITHOUT ERROR",
              [](TraceOStream&) {});
    Error lost(runtime.createSpinlock(getAllocator()), getAllocator());
    lost.assign(error);
    error.clear();
    const VolumeID volume = m_physical_connections.getVolumeID(clientConnectionID);
    m_physical_connections.removeConnection(clientConnectionID);
    // After the last attempt no fresh session is opened: it would not have
    // joined, and the command must not run outside the transaction.
    ClientConnectionID fresh = 0;
    if (volume != kUnknownVolume && attempt != MAX_RETRY_COUNT) {
      // The logon writes the connection's user name, as a statement's
      // thread opening a session of its volume does at the same time.
      std::lock_guard<std::mutex> opening(m_opensession_lock);
      fresh = openConnection(volume, error);
    }
    if (fresh == 0) {
      error.assign(lost);
      traceJoin(*this, "::JOIN DISTRIBUTED TRANSACTION FAILED TO RECONNECT: ", [&](TraceOStream& os) {
        const char* text = error.getErrorText(Error::NPOS);
        os << error.getErrorCode() << ' ' << (text != nullptr ? text : "");
      });
      return traceReturn(rc, TROBIX_TRACE_FRAME);
    }
    clientConnectionID = fresh;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
