// Commit, rollback and close: the end of a transaction and of a connection.
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <chrono>
#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

constexpr int kEndFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;
// Sent twice, ending a transaction without writes or rolling back changes
// nothing, so a lost exchange may report a reconnect instead of a loss.
constexpr int kRepeatable = Connection::EXECUTE_REPEATABLE;
constexpr int kCloseWaitMs = 1000;
constexpr char kAbortedText[] = "Session aborted by close";
// Connection::m_closes counts the closes releasing the sessions under way
// below this, and those ended in units of it.
constexpr std::uint64_t kCloseEnded = std::uint64_t{1} << 32;

// "<label><time> [<address>]" on a line of its own in the trace of `level`.
void traceEvent(Connection& c, unsigned int level, const char* label) {
  if (TraceOStream* os = connectionTraceStream(c.runtime, level)) {
    *os << '\n' << label << internal::currenttime_print() << " [" << static_cast<const void*>(&c) << "]\n";
    os->flush();
  }
}

// Adds the entries of the error part of a segment that is not an error
// segment to `error`; true when there were any.
bool readWarnings(const P::ReplySegment& segment, Error& error) {
  if (!segment.isValid() || segment.isErrorSegment()) return false;
  const P::ErrorPart part(segment.FindPart(P::PartKind_Error));
  if (!part.isValid()) return false;
  bool read = false;
  // The iterator stops at the first entry that does not lie within the part.
  for (P::ErrorPart::ConstIterator entry = part.begin(); entry.isValid(); ++entry) {
    char sqlstate[P::ErrorPart::kSQLStateSize + 1] = {};
    std::memcpy(sqlstate, entry.getSQLState(), P::ErrorPart::kSQLStateSize);
    error.addSQLError(entry.getErrorCode(), entry.getErrorLevel(), static_cast<int>(entry.getErrorPosition()), sqlstate,
                      entry.getErrorText(), entry.getErrorTextLength(), TROBIX_StringEncodingType::UTF8);
    read = true;
  }
  return read;
}

}  // namespace

// Commit and rollback differ in their segment and in whether a lost
// exchange may be passed over.
TROBIX_Retcode Connection::endTransaction(bool commit) {
  clearError();
  traceEvent(*this, kTraceSql, commit ? "::COMMIT " : "::ROLLBACK ");
  if (!isConnectedOnceSettled()) {
    // No session holds anything to roll back: the application has been
    // told, and a lost transaction is behind it.
    if (!commit) m_transaction.clearLost();
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  // Refused before anything is sent: the application finishes the
  // statement, or rolls it back with the transaction.
  if (commit && refuseCommitOfWaitingStatement()) return TROBIX_NOT_OK;
  Runtime::MutexScope status(runtime, m_status_lock);
  RequestPacket request(*this);
  TROBIX_Retcode rc = getRequestPacket(request, error(), 0);
  if (rc != TROBIX_OK) return rc;
  bool wasWriteTransaction = false;
  // A transaction the application was told is lost ended with its session:
  // the rollback it was told to call ends it, whatever the session it goes
  // to (the lost primary among them) answers.
  const bool endsLost = !commit && m_transaction.isLost();
  {
    // Statements of other threads enlist their sessions and send without
    // the status lock. Were the primary chosen apart from the send, one of
    // them could in between make its own session primary of a write
    // transaction and write there: the end would reach the old primary, a
    // reader of that transaction, whose reply ends the record while the
    // write stays open on the server, holding its locks with no one left
    // to end it. Chosen and sent under one hold of the round-trip lock, the
    // end reaches the primary of the transaction its reply ends.
    RoundTripScope roundTrip(m_roundTrip);
    // A commit now would store only what came after the loss, as if it
    // were the whole transaction.
    if (commit && m_transaction.refuse(*this, Communication::Protocol::MessageType_Commit, false, error())) {
      impl::returnRequestBuffer(*this, request);
      return TROBIX_NOT_OK;
    }
    const ClientConnectionID primary = getPrimaryConnection();
    const impl::Built built =
        commit ? impl::addCommitSegment(request, *this, primary) : impl::addRollbackSegment(request, *this, primary);
    if (built != impl::Built::Ok) {
      impl::returnRequestBuffer(*this, request);
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      return TROBIX_NOT_OK;
    }
    wasWriteTransaction = m_transaction.isWriteInProgress();
    const int flags = kEndFlags | (commit && wasWriteTransaction ? 0 : kRepeatable);
    bool receiveFailed = false;
    ReplyPacket reply;
    rc = exchange(primary, request, reply, flags, error(), receiveFailed);
    // Whatever the rollback met, nothing of the lost transaction is left.
    if (!commit) m_transaction.clearLost();
    // The round trip reads the error part of an error segment only; a
    // warning beside the ended transaction would otherwise never reach the
    // caller, who is told of it by the result.
    if (rc == TROBIX_OK && readWarnings(reply.GetFirstSegment(), error()) && error().isWarning())
      rc = TROBIX_SUCCESS_WITH_INFO;
  }
  impl::returnRequestBuffer(*this, request);
  // A level the reply announced reaches the other sessions out of the
  // round-trip lock.
  applyAnnouncedIsolation();
  // The locators ended with the transaction. The handles stay until the
  // connection goes: the application may still hold them, and a handle freed
  // here could be taken for a new one at the same address.
  m_lobhost.invalidateLOBs();
  if (error().isReconnect() && !(commit && wasWriteTransaction)) {
    // Nothing that was to be ended survived the lost session.
    traceEvent(*this, kTraceDistribution,
               commit ? "::RECONNECT ERROR CLEARED - commit/sqlaexecute - [NO WRITE TRANS] "
                      : "::RECONNECT ERROR CLEARED - rollback/sqlaexecute - ");
    clearError();
    return TROBIX_OK;
  }
  if (endsLost && error().isConnectionLoss()) {
    traceEvent(*this, kTraceDistribution, "::LOST TRANSACTION ENDED - rollback/sqlaexecute - ");
    clearError();
    return TROBIX_OK;
  }
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return rc;
  return error() ? TROBIX_NOT_OK : rc;
}

TROBIX_Retcode Connection::exchange(ClientConnectionID connID, RequestPacket& request, ReplyPacket& reply, int flags,
                                    Error& err, bool& receiveFailed) {
  ExecutionFlags executionFlags;
  executionFlags.m_flags = flags;
  return sqlaexecute(connID, request, reply, executionFlags, err, receiveFailed);
}

TROBIX_Retcode Connection::commit() {
  TROBIX_TRACE_METHOD(this, "Connection::commit");
  return traceReturn(endTransaction(true), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::rollback() {
  TROBIX_TRACE_METHOD(this, "Connection::rollback");
  return traceReturn(endTransaction(false), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::close(bool doCommit, bool sessionclosed, bool forReconnect) {
  TROBIX_TRACE_METHOD(this, "Connection::close");
  clearError();
  traceEvent(*this, kTraceDistribution, "::CLOSE CONNECTION ");
  // A close that ends without closing leaves the connection as it found it:
  // left closing, no round trip would reconnect or drop a lost session, and
  // every later call of every thread would fail on it for good. Only its
  // own mark is taken back: another thread's close may be under way.
  bool marked = false;
  const auto refused = [&] {
    if (marked) m_connection_closing.store(false);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  };
  // What the call meets on a session it broke itself is that break, not the
  // socket layer's word for the session it finds gone.
  const auto recordAborted = [&] {
    error().clear();
    error().setRuntimeError(*this, TROBIX_ERR_CONNECTION_DOWN_IIS, 0, static_cast<int>(sizeof kAbortedText - 1),
                            kAbortedText);
  };
  // Two of the application's closes at once: the one that finds the
  // connection closed (or closing) by the other has what it asked for, and
  // returns as that one does, not -10821 as a close after the end would.
  // At once is while both run, however soon one of them is done; only a
  // close that goes on to end the connection counts (from its mark of
  // closing on), so that closes meeting a connection closed before they
  // began all get -10821. Closes of the library's own (a lost session
  // dropped, a reconnect) are not the application's.
  const bool counted = !forReconnect && !m_roundTrip.heldByThisThread();
  const std::uint64_t atEntry = m_closes.load();
  struct Leaving {
    std::atomic<std::uint64_t>* closes = nullptr;
    ~Leaving() {
      if (closes != nullptr) closes->fetch_add(kCloseEnded - 1);
    }
  } leaving;
  const auto countMine = [&] {
    if (!counted || leaving.closes != nullptr) return;
    m_closes.fetch_add(1);
    leaving.closes = &m_closes;
  };
  const auto closedByAnother = [&] {
    const std::uint64_t others = m_closes.load() - (leaving.closes != nullptr ? 1 : 0);
    return counted && ((atEntry & (kCloseEnded - 1)) != 0 || others != atEntry);
  };
  // Counted before it is seen closing: a close that meets the mark finds
  // the count too.
  const auto markClosing = [&] {
    countMine();
    m_connection_closing.store(true);
    marked = true;
  };
  bool broke = false;
  // The request under way has this long to end before its session is broken.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCloseWaitMs);
  for (;;) {
    const std::uint64_t seen = m_cancel.ended();
    viz::smart_ptr<PhysicalConnection> executing = m_cancel.executing();
    if (!executing.is_valid()) break;
    // Called from inside a round trip (a lost session dropped): the
    // exchange under way is this thread's own, which ends after this.
    if (m_roundTrip.heldByThisThread()) break;
    // Woken as soon as the round trip in flight ends: close then goes
    // ahead, its locks waited for in line with the other threads' calls.
    if (broke) {
      m_cancel.waitForEnd(seen);
      continue;
    }
    if (m_cancel.waitForEnd(seen, deadline)) continue;
    // The running exchange may block in its receive for as long as the
    // server likes; breaking takes no lock, so close never hangs on it.
    // Close then waits for the broken exchange to end (its caller hears
    // the loss, and reconnects nothing while the connection closes) and
    // for any other that started meanwhile, and closes.
    markClosing();
    executing->breakConnection();
    broke = true;
  }
  // The application's close waits for a reconnect of another thread, which
  // closes every session before it connects anew, and closes what it made.
  // One that broke a running exchange closes even when that exchange took
  // the last session with it: otherwise the next call would reconnect.
  if (!broke && (sessionclosed ? !m_physical_connections.isConnected() : !isConnectedOnceSettled())) {
    if (closedByAnother()) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return refused();
  }
  if (m_status_lock == nullptr || !m_roundTrip.isMade()) {
    error().addMemoryAllocationFailed(1);
    return refused();
  }
  // Sessions known to be gone are released from inside a round trip, which
  // holds the round-trip lock: the status lock is taken only to end the
  // transaction, so the lock order against commit and rollback holds.
  if (!sessionclosed) {
    Runtime::MutexScope status(runtime, m_status_lock);
    clearError();
    // A warning on the end is no failure: the transaction did end.
    if (doCommit) {
      markClosing();
      const TROBIX_Retcode ended = commit();
      // Refused or failed, the connection stays open: the caller reads
      // why, and may finish or roll back and close again.
      if (ended != TROBIX_OK && ended != TROBIX_SUCCESS_WITH_INFO) {
        if (broke) recordAborted();
        return refused();
      }
    } else if (m_physical_connections.isConnected()) {
      markClosing();
      // Closing never commits: what is open is rolled back. A server that
      // is gone took the transaction with it; so did a primary session
      // lost before (a closing connection replaces none: -10821).
      const TROBIX_Retcode ended = rollback();
      const bool notConnected = error().getErrorCode() == errorNumber(TROBIX_ERR_SESSION_NOT_CONNECTED);
      if (ended != TROBIX_OK && ended != TROBIX_SUCCESS_WITH_INFO && !broke && !error().isConnectionLoss() &&
          !notConnected)
        return refused();
      // Another close released the sessions before the rollback reached
      // them, or broke the request under way on them: that close rolled
      // back or says what it broke, and this one has nothing to report.
      if ((notConnected || error().isConnectionLoss()) && closedByAnother()) clearError();
    }
  }
  {
    RoundTripScope execute(m_roundTrip);
    countMine();
    // release only closes what is open and always returns TROBIX_OK.
    (void)release(true, forReconnect);
    init(false, !forReconnect, true);
  }
  // Closed all the same: the entry says what became of the running request.
  // What the rollback met on the broken session is that same break.
  if (broke) recordAborted();
  m_communication.noteDisconnected();
  traceEvent(*this, kTraceDistribution, "::CLOSE CONNECTION END ");
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
