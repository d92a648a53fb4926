// Transactions, reconnect and the end of a connection. Interim bodies: they
// keep the record and the sessions consistent for the round trip and connect
// until the full transaction handling replaces them.
#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

// An action that only changes transaction state returns from the switch with receiveFailed
// untouched. TA_CLOSE_SESSION and unknown values break out to the code below it, which sets
// receiveFailed, releases the connection and may reconnect. Without a successful reconnect that
// path still returns TROBIX_OK, so the caller has to look at receiveFailed as well.
TROBIX_Retcode Connection::updateTransactionStatus(ClientConnectionID connectionId, TransactionAction action,
                                                   Error& localError, bool& receiveFailed) {
  try {
    switch (action) {
      case TA_NONE:
        return TROBIX_OK;
      case TA_WRITETRANS:
        m_transaction.onWriteTransactionStarted(connectionId);
        return TROBIX_OK;
      case TA_READTRANS:
        m_transaction.onReadTransactionStarted(connectionId);
        return TROBIX_OK;
      case TA_COMMIT:
        onCommit();
        return TROBIX_OK;
      case TA_ROLLBACK:
        onRollback();
        return TROBIX_OK;
      case TA_COMMIT_WITH_READTRANS:
      case TA_COMMIT_WITH_WRITETRANS:
      case TA_ROLLBACK_WITH_READTRANS:
      // The old transaction ends before the new one starts on the same connection:
      // TA_ROLLBACK_WITH_READTRANS runs onRollback, updatePrimaryConnection and then
      // onReadTransactionStarted.
      case TA_ROLLBACK_WITH_WRITETRANS: {
        if (action == TA_COMMIT_WITH_READTRANS || action == TA_COMMIT_WITH_WRITETRANS) {
          onCommit();
        } else {
          onRollback();
        }
        updatePrimaryConnection(connectionId);
        if (action == TA_COMMIT_WITH_WRITETRANS || action == TA_ROLLBACK_WITH_WRITETRANS) {
          m_transaction.onWriteTransactionStarted(connectionId);
        } else {
          m_transaction.onReadTransactionStarted(connectionId);
        }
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
  receiveFailed = true;
  release(false, false);
  if (!m_connection_closing.load() && m_reconnect) {
    // Must be read before reconnect, which ends the transaction and with it the state asked for
    // here.
    const bool writeWithCommands = isWriteTransactionInProgress() && existsCommandInCurrentTransaction();
    ClientConnectionID newId = 0;
    if (reconnect(connectionId, newId) == TROBIX_OK) {
      // With no commands in a write transaction the caller gets TROBIX_ERR_SESSION_RECONNECTED
      // instead of the first error. Otherwise localError stays as it came in, so the lost work is
      // reported with it.
      if (!writeWithCommands) {
        m_transaction.end();
        localError.clear();
        localError.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
      }
      // Set last because reconnect clears the connection's error on its way.
      error().assign(localError);
      return TROBIX_NOT_OK;
    }
  }
  return TROBIX_OK;
}

// Opens a new session with the old one's credentials, properties, isolation level and autocommit.
// The open transaction is ended, not carried over. newConnectionId is handed to connect to fill
// in.
TROBIX_Retcode Connection::reconnect(ClientConnectionID lostConnectionId, ClientConnectionID& newConnectionId) {
  TROBIX_TRACE_METHOD(this, "Connection::reconnect");
  clearError();
  m_transaction.end();
  const std::int32_t isolationlevel = m_isolationlevel;
  const bool autocommit = m_autocommit;
  viz::allocator& alloc = getAllocator();
  // Copies, taken before close runs init on this object, so that connect does not read its
  // arguments from the members it works on.
  EncodedString hostname(m_hostname, alloc);
  EncodedString sid(m_SID, alloc);
  EncodedString username(m_username, alloc);
  EncodedString password(m_password, alloc);
  ConnectProperties properties(m_properties, alloc);
  // The result is ignored: a connection that is already down makes close fail early, and connect
  // is tried all the same.
  close(false, true, true);
  TROBIX_Retcode rc = connect(hostname.buffer(), hostname.length(), sid.buffer(), sid.length(), username.buffer(),
                              username.length(), password.buffer(), password.length(), username.encoding(),
                              properties, true, &newConnectionId);
  if (rc == TROBIX_OK) {
    // A failure here becomes the result of reconnect, though the new session exists by then;
    // autocommit is put back either way.
    rc = setTransactionIsolation(isolationlevel, false);
    setAutoCommitInternal(autocommit);
  }
  // Runs whether or not connect succeeded; 0 means there is no lost connection to remove.
  if (lostConnectionId != 0) m_physical_connections.removeConnection(lostConnectionId);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

// Only the last flag has an effect; it is passed to release and, inverted, to init. A connection
// that is not connected fails before the lock is taken.
TROBIX_Retcode Connection::close(bool, bool, bool forReconnect) {
  TROBIX_TRACE_METHOD(this, "Connection::close");
  clearError();
  if (!m_physical_connections.isConnected()) {
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  // Held until return, so release and init run as one step for others that take this lock.
  Runtime::MutexScope scope(runtime, m_sqlaexecute_lock);
  release(true, forReconnect);
  init(false, !forReconnect, true);
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

void Connection::onCommit() {
  count(COMMITCOUNT);
  m_transaction.end();
}

void Connection::onRollback() {
  count(ROLLBACKCOUNT);
  m_transaction.end();
}

// Setting the current level again succeeds even without a connection, because that test comes
// first. The new level is only stored in the member here.
TROBIX_Retcode Connection::setTransactionIsolation(int isolationlevel, bool) {
  if (isolationlevel == m_isolationlevel) return TROBIX_OK;
  if (!m_physical_connections.isConnected()) {
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  // The cast lets one comparison reject both ends: -1 turns into a huge unsigned value, and 0 to 3
  // pass.
  if (static_cast<unsigned>(isolationlevel) > 3) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_ISOLATIONLEVEL_I, isolationlevel);
    return TROBIX_NOT_OK;
  }
  m_isolationlevel = isolationlevel;
  return TROBIX_OK;
}

void Connection::dropDeferredStatements() {}

}  // namespace TROBIX
