// Transactions: what each reply says about the transaction, the sessions
// that join it, the isolation level on every session, and reconnect.
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <mutex>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementStorage.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/support/EncodedString.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

namespace {

namespace P = Communication::Protocol;

constexpr char kSessionClosedText[] = "Session closed by the server";
// Why the request after sessions lost in a write transaction fails.
constexpr char kWritesLostText[] = "Session lost in a write transaction: its changes are gone";

// A reply that starts a transaction while the record has none and names no
// primary session: the statement's session was chosen before a commit or
// rollback of another thread ended the transaction it was chosen in (that
// end, like this reply, runs under the round-trip lock), and the server ran
// the statement in a new transaction on that session, which is thus its
// starter. A primary session chosen anew is left alone: there the record
// refuses a start on another session, as ever.
void adoptStarterOfNewTransaction(Connection& conn, ClientConnectionID id) {
  const Transaction& record = conn.transaction().record();
  if (record.getState() == TROBIX_Connection::NO_TRANSACTION && record.getPrimaryConnection() == 0) {
    static_cast<void>(conn.updatePrimaryConnection(id));  // whether it changed does not matter: it is `id` now
  }
}

// A commit or rollback answered by a session that takes no part in the
// record's transaction ended none of the connection's work. It went to the
// primary session of what the connection held when the caller chose it, and
// before it was sent another thread's statement started the transaction the
// record holds now on its own session: the end comes first, and the new
// transaction is left to its own commit or rollback.
bool endsNoneOfTheTransaction(const Transaction& record, ClientConnectionID id) {
  return record.getState() != TROBIX_Connection::NO_TRANSACTION && id != record.getPrimaryConnection() &&
         !record.isTransactionParticipant(id);
}

// Records that the server ended the session and no reconnect took its place.
void recordSessionClosed(Connection& conn, Error& error) {
  error.setRuntimeError(conn, TROBIX_ERR_CONNECTION_DOWN_IIS, 0, static_cast<int>(sizeof kSessionClosedText - 1),
                        kSessionClosedText);
}

const char* const kActionNames[] = {"TA_NONE",
                                   "TA_WRITETRANS",
                                   "TA_READTRANS",
                                   "TA_COMMIT",
                                   "TA_ROLLBACK",
                                   "TA_CLOSE_SESSION",
                                   "TA_COMMIT_WITH_READTRANS",
                                   "TA_COMMIT_WITH_WRITETRANS",
                                   "TA_ROLLBACK_WITH_READTRANS",
                                   "TA_ROLLBACK_WITH_WRITETRANS"};

void traceAction(Runtime& runtime, TransactionAction action, const Transaction& record) {
  TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
  if (os == nullptr) return;
  *os << "TRANSACTION ACTION ";
  if (action >= 0 && action <= TA_ROLLBACK_WITH_WRITETRANS) {
    *os << kActionNames[action];
  } else {
    *os << "INVALID(" << static_cast<int>(action) << ")";
  }
  *os << '\n' << record;
  os->flush();
}

void traceRecord(Runtime& runtime, const char* label, const Transaction& record) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << label << '\n' << record;
    os->flush();
  }
}

void traceMember(Runtime& runtime, ClientConnectionID id) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << "TRANSACTION: " << id << " IS ALREADY MEMBER\n";
    os->flush();
  }
}

void traceEvent(Connection& c, const char* label) {
  if (TraceOStream* os = connectionTraceStream(c.runtime, kTraceDistribution)) {
    *os << label << internal::currenttime_print() << " [" << static_cast<const void*>(&c) << "]\n";
    os->flush();
  }
}

}  // namespace

template <class F>
void Connection::forEachStatement(F f) {
  if (m_statements == nullptr) return;
  m_statements->lock();
  try {
    m_statements->forEachLocked([&f](TROBIX_StatementStorage& storage) {
      if (ConnectionItem* statement = storage.getStatement()) f(*statement);
    });
  } catch (...) {
    m_statements->unlock();
    throw;
  }
  m_statements->unlock();
}

bool Connection::refuseCommitOfWaitingStatement() {
  const std::int64_t transaction = m_transaction.count();
  bool waiting = false;
  // Its text, as the application wrote it, tells which statement to finish.
  // The statement may be another thread's: only its wait and the copy of its
  // text are read, while the list keeps it alive.
  EncodedString text(TROBIX_StringEncodingType::UTF8, getAllocator());
  forEachStatement([&](const ConnectionItem& statement) {
    if (waiting || !statement.awaitsDataIn(transaction)) return;
    waiting = true;
    if (!statement.appendWaitingSQL(text)) text.set("?", TROBIX_StringEncodingType::UTF8);
  });
  if (!waiting) return false;
  error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_DATA_EXPECTED_S, text.buffer());
  return true;
}

// In line: only this file's replies commit, and the commit of every
// autocommit reply comes here.
[[gnu::always_inline]] inline void Connection::onCommit() {
  count(COMMITCOUNT);
  // Every reply in autocommit commits, mostly a record that holds nothing.
  m_transaction.record().endSerialised();
}

void Connection::onRollback() {
  count(ROLLBACKCOUNT);
  m_transaction.record().end();
  if (m_trobix_connection != nullptr) forEachStatement([](ConnectionItem& statement) { statement.onRollback(); });
}

TROBIX_Retcode Connection::updateTransactionStatus(ClientConnectionID connectionId, TransactionAction action,
                                                   Error& localError, bool& receiveFailed, bool reconnectAllowed) {
  // Every reply in autocommit commits, and mostly no transaction is open:
  // nothing to refuse and no session it could end none of. Untraced, that
  // is the whole of it, and it saves no registers for the rest.
  if (action == TA_COMMIT && !isTraceEnabled() && m_transaction.status() == TROBIX_Connection::NO_TRANSACTION) {
    onCommit();
    return TROBIX_OK;
  }
  return applyTransactionAction(connectionId, action, localError, receiveFailed, reconnectAllowed);
}

TROBIX_Retcode Connection::applyTransactionAction(ClientConnectionID connectionId, TransactionAction action,
                                                  Error& localError, bool& receiveFailed, bool reconnectAllowed) {
  traceAction(runtime, action, m_transaction.record());
  if (action == TA_COMMIT && m_transaction.status() == TROBIX_Connection::NO_TRANSACTION) {
    onCommit();
    traceRecord(runtime, "TRANSACTION UPDATED:", m_transaction.record());
    return TROBIX_OK;
  }
  try {
    switch (action) {
      case TA_NONE:
        traceRecord(runtime, "TRANSACTION NOT UPDATED:", m_transaction.record());
        return TROBIX_OK;
      case TA_WRITETRANS:
        adoptStarterOfNewTransaction(*this, connectionId);
        m_transaction.record().onWriteTransactionStarted(connectionId);
        traceRecord(runtime, "TRANSACTION UPDATED:", m_transaction.record());
        return TROBIX_OK;
      case TA_READTRANS:
        adoptStarterOfNewTransaction(*this, connectionId);
        m_transaction.record().onReadTransactionStarted(connectionId);
        traceRecord(runtime, "TRANSACTION UPDATED:", m_transaction.record());
        return TROBIX_OK;
      case TA_COMMIT:
      case TA_ROLLBACK:
        if (endsNoneOfTheTransaction(m_transaction.record(), connectionId)) {
          count(action == TA_COMMIT ? COMMITCOUNT : ROLLBACKCOUNT);
          traceRecord(runtime, "TRANSACTION NOT UPDATED:", m_transaction.record());
          return TROBIX_OK;
        }
        if (action == TA_COMMIT) {
          onCommit();
        } else {
          onRollback();
        }
        traceRecord(runtime, "TRANSACTION UPDATED:", m_transaction.record());
        return TROBIX_OK;
      case TA_COMMIT_WITH_READTRANS:
      case TA_COMMIT_WITH_WRITETRANS:
      case TA_ROLLBACK_WITH_READTRANS:
      case TA_ROLLBACK_WITH_WRITETRANS: {
        const bool committed = action == TA_COMMIT_WITH_READTRANS || action == TA_COMMIT_WITH_WRITETRANS;
        const bool write = action == TA_COMMIT_WITH_WRITETRANS || action == TA_ROLLBACK_WITH_WRITETRANS;
        if (committed) {
          onCommit();
        } else {
          onRollback();
        }
        // Gives back the session it was handed; only making it primary counts.
        (void)startTransaction(connectionId, write, localError);
        if (write) {
          m_transaction.record().onWriteTransactionStarted(connectionId);
        } else {
          m_transaction.record().onReadTransactionStarted(connectionId);
        }
        traceRecord(runtime, "TRANSACTION UPDATED:", m_transaction.record());
        return TROBIX_OK;
      }
      case TA_CLOSE_SESSION:
      default:
        break;
    }
  } catch (const viz::exception& e) {
    localError.setUnexpectedException(*this, e, TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS);
    return TROBIX_NOT_OK;
  }

  // The server closed the session: everything it held is gone.
  receiveFailed = true;
  // release only closes what is open and always returns TROBIX_OK.
  (void)release(false, false);
  if (reconnectAllowed && !m_connection_closing.load() && m_reconnect) {
    const LossOutcome outcome = reconnectAfterLoss(connectionId, localError);
    if (outcome != LossOutcome::NotReconnected) {
      if (outcome == LossOutcome::Reconnected) {
        m_transaction.record().end();
        traceEvent(*this, "::RECONNECT ERROR SET - updateTransactionStatus - ");
      }
      error().assign(localError);
      return TROBIX_NOT_OK;
    }
  }
  // No session took its place: the statement failed, whatever the server
  // said before. The transaction went with the sessions; a record still
  // naming them would send every later statement to a session that is gone.
  m_transaction.forgetReleasedSessions(m_session.getAutoCommit());
  recordSessionClosed(*this, localError);
  return TROBIX_NOT_OK;
}

bool Connection::noteTransactionLostWithPrimary(Error& error) {
  const viz::smart_ptr<PhysicalConnection> primary =
      m_physical_connections.getConnection(m_transaction.record().getPrimaryConnection());
  if (!primary.is_valid() || !primary->isEndedByServer()) return false;
  m_transaction.noteWritesOfEnding(m_session.getAutoCommit());
  error.clear();
  error.setRuntimeError(*this, TROBIX_ERR_CONNECTION_DOWN_IIS, 0, static_cast<int>(sizeof kWritesLostText - 1),
                        kWritesLostText);
  return true;
}

Connection::LossOutcome Connection::reconnectAfterLoss(ClientConnectionID lostConnectionId, Error& error) {
  // Read before the reconnect, which ends the record; writes of sessions
  // released earlier are known from their release. They stay lost until
  // the application rolls back.
  m_transaction.noteWritesOfEnding(m_session.getAutoCommit());
  const bool lostWrites = m_transaction.isLost();
  // A connection the application closes is not opened again behind it.
  if (m_connection_closing.load()) return LossOutcome::NotReconnected;
  ClientConnectionID newId = 0;
  if (reconnect(lostConnectionId, newId) != TROBIX_OK) return LossOutcome::NotReconnected;
  if (lostWrites) {
    if (!error) {
      error.setRuntimeError(*this, TROBIX_ERR_CONNECTION_DOWN_IIS, 0, static_cast<int>(sizeof kWritesLostText - 1),
                            kWritesLostText);
    }
    return LossOutcome::WritesLost;
  }
  error.clear();
  error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
  return LossOutcome::Reconnected;
}

bool Connection::isReplacedSession(ClientConnectionID connectionId) const {
  // Ids are never handed out twice: one the set does not hold went with a
  // reconnect or a release, while the connection has sessions or is to
  // reconnect (a reconnect of another thread may be under way).
  return !m_physical_connections.isValid(connectionId) &&
         (m_physical_connections.isConnected() || m_reconnect.load());
}

bool Connection::isConnectedAfterReconnect() {
  if (!m_reconnect.load()) return false;
  // A reconnect closes every session before it connects anew, under the
  // round-trip lock: had with it, the lock says how that ended.
  RoundTripScope settled(m_roundTrip);
  return m_physical_connections.isConnected();
}

ClientConnectionID Connection::startTransaction(ClientConnectionID connectionId, bool, Error&) {
  updatePrimaryConnection(connectionId);
  return connectionId;
}

ClientConnectionID Connection::joinToReadTransaction(ClientConnectionID connectionId, bool isForWriteCommand,
                                                     Error&) {
  if (isForWriteCommand) {
    updatePrimaryConnection(connectionId);
    m_transaction.record().switchToWriteTransaction(connectionId);
  } else if (m_transaction.record().isTransactionParticipant(connectionId)) {
    traceMember(runtime, connectionId);
  } else {
    m_transaction.record().onJoinToReadTransaction(connectionId);
  }
  return connectionId;
}

ClientConnectionID Connection::joinToWriteTransaction(ClientConnectionID connectionId, bool isForWriteCommand,
                                                      Error& error) {
  // The XA requests take the status lock, which comes before the round-trip
  // lock: it is taken first and held over the test and the join. Commit and
  // rollback hold it too; a reconnect, which ends the transaction under the
  // round-trip lock alone, is told by the record's count.
  Runtime::MutexScope status(runtime, m_status_lock);
  std::int64_t transaction = 0;
  {
    RoundTripScope roundTrip(m_roundTrip);
    transaction = m_transaction.count();
    // Ended, or joined, while the status lock was waited for.
    if (m_transaction.status() != TROBIX_Connection::WRITE_TRANSACTION)
      return joinToCurrentTransaction(connectionId, isForWriteCommand, error);
    if (m_transaction.record().isWriteTransactionParticipant(connectionId)) {
      traceMember(runtime, connectionId);
      return connectionId;
    }
  }
  // A second writer makes the transaction distributed; a failed start or
  // join fails the command, which must not run outside the transaction.
  bool ended = false;
  if (!m_transaction.isDistributed() && xaStart(error, &ended) != TROBIX_OK) {
    // The transaction to distribute ended meanwhile (a reply or another
    // thread's reconnect ended it): the session joins what there is now.
    if (ended) return joinToCurrentTransaction(connectionId, isForWriteCommand, error);
    traceRecord(runtime, "TRANSACTION: XASTART FAILED", m_transaction.record());
    return 0;
  }
  ClientConnectionID joined = connectionId;
  if (xaJoin(joined, transaction, error, ended) != TROBIX_OK) {
    // A reconnect ended the transaction before the join was recorded: the
    // session joins what there is now, as after a start that met the end.
    if (ended) return joinToCurrentTransaction(joined, isForWriteCommand, error);
    traceRecord(runtime, "TRANSACTION: XAJOIN FAILED", m_transaction.record());
    return 0;
  }
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << "TRANSACTION: XAJOIN OF " << joined << '\n' << m_transaction.record();
    os->flush();
  }
  return joined;
}

ClientConnectionID Connection::joinToCurrentTransaction(ClientConnectionID connectionId, bool isForWriteCommand,
                                                        Error& error) {
  {
    // The replies change the record under this lock: a choice made under it
    // is never half seen by one, nor outdated between its test and its change.
    RoundTripScope roundTrip(m_roundTrip);
    // Chosen before this lock was had, the session may have gone with a
    // reconnect of another thread since: it must not enter the record.
    if (isReplacedSession(connectionId)) return 0;
    switch (m_transaction.status()) {
      case TROBIX_Connection::NO_TRANSACTION:
        return startTransaction(connectionId, isForWriteCommand, error);
      case TROBIX_Connection::READ_TRANSACTION:
        return joinToReadTransaction(connectionId, isForWriteCommand, error);
      case TROBIX_Connection::WRITE_TRANSACTION:
        if (!m_transaction.record().isWriteTransactionParticipant(connectionId)) break;
        traceMember(runtime, connectionId);
        return connectionId;
      default:
        error.setRuntimeError(*this, TROBIX_ERR_INVALID_TRANSACTION_STATE);
        return 0;
    }
  }
  // Out of the round-trip lock: the join takes the status lock first.
  return joinToWriteTransaction(connectionId, isForWriteCommand, error);
}

bool Connection::enlistForRequest(ClientConnectionID connectionId, bool isForWriteCommand) {
  RoundTripScope roundTrip(m_roundTrip);
  return enlistHeld(connectionId, isForWriteCommand, false);
}

bool Connection::enlistHeld(ClientConnectionID connectionId, bool isForWriteCommand, bool inSet) {
  // As in joinToCurrentTransaction: a session gone meanwhile enlists nowhere.
  if (!inSet && isReplacedSession(connectionId)) return false;
  switch (m_transaction.status()) {
    case TROBIX_Connection::NO_TRANSACTION:
      // Whoever chose another primary session since has sent nothing yet
      // (its reply would have started the transaction): it enlists again
      // when it sends. Mostly the choice just made it primary: nothing to tell.
      if (connectionId != m_transaction.record().getPrimaryConnection())
        static_cast<void>(updatePrimaryConnection(connectionId));  // changed or not, it is `connectionId` now
      return true;
    case TROBIX_Connection::READ_TRANSACTION:
      // The primary session's own write start moves the record when its
      // reply comes; any other session must be made primary before.
      if (!m_transaction.record().isTransactionParticipant(connectionId) ||
          (isForWriteCommand && connectionId != m_transaction.record().getPrimaryConnection()))
        joinReadTransactionRecord(connectionId, isForWriteCommand);
      return true;
    case TROBIX_Connection::WRITE_TRANSACTION:
      return m_transaction.record().isWriteTransactionParticipant(connectionId);
  }
  return false;
}

void Connection::joinReadTransactionRecord(ClientConnectionID connectionId, bool isForWriteCommand) {
  Error unused(runtime.createSpinlock(allocator), allocator);
  // Changes the record only: no request, no error.
  static_cast<void>(joinToReadTransaction(connectionId, isForWriteCommand, unused));
}

bool Connection::enlistAllForRequest(const ClientConnectionIDSet& sessions, bool isForWriteCommand) {
  // No session (0): the round trip reconnects, as sendOnPrimary's does.
  if (sessions.size() == 1) return *sessions.begin() == 0 || enlistForRequest(*sessions.begin(), isForWriteCommand);
  if (isForWriteCommand) {
    // Enlisting one writer after another would make each the primary of a
    // transaction of its own in turn: only the joins make them branches of one.
    if (m_transaction.status() != TROBIX_Connection::WRITE_TRANSACTION) return false;
    for (const ClientConnectionID session : sessions)
      if (!m_transaction.record().isWriteTransactionParticipant(session)) return false;
    return true;
  }
  for (const ClientConnectionID session : sessions)
    if (!enlistForRequest(session, false)) return false;
  return true;
}

void Connection::noteNotEnlisted(Error& error) {
  if (error.getTotalErrorCount() != 0 && error.isWarning()) error.clear();
  if (error.getTotalErrorCount() == 0) error.setRuntimeError(*this, TROBIX_ERR_INVALID_TRANSACTION_STATE);
}

bool Connection::transactionEndedSince(std::int64_t transactioncount) {
  // Commit and rollback hold the status lock until the transaction ended on
  // every session: had, it says how they ended.
  Runtime::MutexScope status(runtime, m_status_lock);
  return m_transaction.count() != transactioncount;
}

bool Connection::noteReplacedSession(ClientConnectionID session, Error& error) {
  if (error.getTotalErrorCount() != 0 && !error.isWarning()) return false;
  if (!isReplacedSession(session)) return false;
  error.clear();
  // Only a reconnect that connected again replaced the session: after one
  // that failed there is no session to send on until a call connects.
  error.setRuntimeError(*this, isConnectedOnceSettled() ? TROBIX_ERR_SESSION_RECONNECTED
                                                        : TROBIX_ERR_SESSION_NOT_CONNECTED);
  return true;
}

TROBIX_Retcode Connection::setTransactionIsolation(int isolationlevel, bool skipPrimaryConnection) {
  // Taken before the primary session is read: commit and rollback, which
  // end the transaction it belongs to, hold it too.
  Runtime::MutexScope status(runtime, m_status_lock);
  // A level announced before now is older than this one: it must not be
  // set over it, by this thread's own round trips below or by another's.
  m_isolation.supersedeAnnounced();
  return setIsolationLevelExcept(isolationlevel, skipPrimaryConnection ? getPrimaryConnection() : 0);
}

TROBIX_Retcode Connection::setIsolationLevelExcept(int isolationlevel, ClientConnectionID skipped) {
  TROBIX_TRACE_METHOD(this, "Connection::setTransactionIsolation");
  // A reconnect of another thread closes every session before it connects
  // anew: the level goes to the new sessions. Asked first, as the reconnect
  // holds the default level meanwhile and then restores the one before: a
  // level compared with the default would be taken as set and be lost.
  const bool connected = isConnectedOnceSettled();
  if (isolationlevel == m_isolation.current()) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  if (!connected) {
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (static_cast<unsigned>(isolationlevel) > 3) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_ISOLATIONLEVEL_I, isolationlevel);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  count(SETISOLATIONCOUNT);
  char statement[64];
  IsolationLevel::statementFor(isolationlevel, statement);
  const TROBIX_Retcode rc = executeSqlInternalOnAllOpenSessions(*this, statement, skipped);
  if (rc == TROBIX_OK) m_isolation.setCurrent(isolationlevel);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::executeSqlInternalOnAllOpenSessions(Connection& connection, const char* statement,
                                                               ClientConnectionID skipped) {
  ClientConnectionIDSet ids(getAllocator().smallSizeAllocator());
  m_physical_connections.getClientConnectionIDs(ids);
  const ClientConnectionID primary = getPrimaryConnection();
  const bool primarySkipped = skipped != 0 && primary == skipped;
  if (!primarySkipped && executeSqlInternal(connection, statement, primary) != TROBIX_OK) return TROBIX_NOT_OK;
  for (ClientConnectionID id : ids) {
    if (id == primary || id == skipped) continue;
    if (joinToCurrentTransaction(id, true, error()) == 0) {
      // A session another thread's reconnect replaced meanwhile joins
      // nothing and records nothing: the caller hears why all the same.
      if (!noteReplacedSession(id, error())) noteNotEnlisted(error());
      return TROBIX_NOT_OK;
    }
    if (executeSqlInternal(connection, statement, id) != TROBIX_OK) return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode Connection::reconnect(ClientConnectionID lostConnectionId, ClientConnectionID& newConnectionId) {
  TROBIX_TRACE_METHOD(this, "Connection::reconnect");
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceDistribution)) {
    *os << "::RECONNECT " << internal::currenttime_print() << " [" << static_cast<const void*>(this) << "]\n";
    distTrace(*os);
    os->flush();
  }
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  try {
    clearError();
    m_transaction.noteWritesOfEnding(m_session.getAutoCommit());
    m_transaction.record().end();
    const std::int32_t isolationlevel = m_isolation.current();
    const bool autocommit = m_session.getAutoCommit();
    const TROBIX_SQLMode sqlmode = m_session.getSQLMode();
    const bool reconnectAllowed = m_reconnect;
    viz::allocator& alloc = getAllocator();
    EncodedString hostname(alloc);
    EncodedString sid(alloc);
    viz::string username(alloc);
    viz::string password(alloc);
    ConnectProperties properties(alloc);
    {
      // A further session's logon on another thread writes the user name.
      std::lock_guard<std::mutex> logon(m_logonlock);
      hostname.set(m_logon.hostname());
      sid.set(m_logon.sid());
      m_logon.credentialsAsUTF8(username, password);
      properties = m_properties;
    }
    // The old sessions are lost already; whether one comes back is what the
    // connect below answers, and it clears whatever this close left.
    (void)close(false, true, true);
    // A mode the caller set is a client setting the session does not hold:
    // closing put it back to the default, and connect must see it as before.
    m_session.setSQLMode(sqlmode);
    rc = connect(hostname.buffer(), hostname.length(), sid.buffer(), sid.length(), username.c_str(),
                 static_cast<TROBIX_Length>(username.size()), password.c_str(),
                 static_cast<TROBIX_Length>(password.size()), TROBIX_StringEncodingType::UTF8, properties, true,
                 &newConnectionId);
    // A connect that ends with a warning has its session as well: the
    // settings go to it like after any other.
    if (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) {
      // New sessions run at the default level, whatever the connection
      // held before (a connection without sessions was not reset).
      m_isolation.setCurrent(IsolationLevel::kDefault);
      rc = TROBIX_OK;
      if (isolationlevel != IsolationLevel::kDefault) {
        // Not through setTransactionIsolation: reconnect runs inside a round
        // trip, under the round-trip lock, which serialises this; the status
        // lock taken after it would invert the order commit, rollback and
        // the LOB calls take the two in, and the threads could deadlock.
        count(SETISOLATIONCOUNT);
        char statement[64];
        IsolationLevel::statementFor(isolationlevel, statement);
        // Never reconnecting: a failure here must not start another
        // reconnect from inside this one.
        rc = executeConnectSql(statement);
        if (rc == TROBIX_OK) m_isolation.setCurrent(isolationlevel);
      }
      if (rc == TROBIX_OK) {
        setAutoCommitInternal(autocommit);
        forEachStatement([](ConnectionItem& statement) { statement.onReconnect(); });
      } else {
        // A session at another level than the connection claims would run
        // every later statement at it unnoticed: it goes, and the next
        // request reconnects and restores again.
        (void)release(false, true);  // always TROBIX_OK: it only closes sessions
        m_transaction.record().end();
        m_isolation.setCurrent(isolationlevel);
        m_session.setAutoCommit(autocommit);
      }
    } else {
      // Closing for the reconnect put the settings to their defaults; a
      // later request may try again, and restore them, only if the
      // connection still knows them.
      m_reconnect = reconnectAllowed;
      m_isolation.setCurrent(isolationlevel);
      m_session.setAutoCommit(autocommit);
    }
    if (lostConnectionId != 0) m_physical_connections.removeConnection(lostConnectionId);
  } catch (const viz::exception& e) {
    error().setUnexpectedException(*this, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
    rc = TROBIX_NOT_OK;
  }
  traceEvent(*this, "::RECONNECT END ");
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
