// Releasing server objects (prepared statements, cursors) and the
// connection's own SQL. A release never reconnects: an object on a lost
// session is gone with it anyway.
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace {

constexpr int kInternalSqlFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;
// Releases, and the settings a connect sends on the session it has just
// made, never reconnect: an object on a lost session is gone with it, and a
// connect must not start another from inside itself.
constexpr int kNoReconnectFlags = kInternalSqlFlags | Connection::EXECUTE_NO_RECONNECT;

}  // namespace

// A failed exchange also lands in the connection's own list, which may hold
// an earlier error or belong to a round trip this drop runs inside: it is
// put back as it was.
TROBIX_Retcode Connection::releaseExchange(ClientConnectionID connID, RequestPacket& request, Error& err) {
  Error saved(runtime.createSpinlock(getAllocator()), getAllocator());
  saved.assign(error());
  ReplyPacket reply;
  bool receiveFailed = false;
  const TROBIX_Retcode rc = exchange(connID, request, reply, kNoReconnectFlags, err, receiveFailed);
  error().assign(saved);
  return rc;
}

void Connection::dropStatement(const StatementID& statementid) {
  TROBIX_TRACE_METHOD(this, "Connection::dropStatement");
  if (!m_physical_connections.isConnected() || !isValidForConnection(statementid.m_cstamp)) return;
  // Destructors call this: nothing may leave it. A drop that could not go
  // out waits on the pile for the next exchange; when even the pile cannot
  // grow, the statement stays on the server until its session ends, which
  // frees it there.
  if (m_cancel.isWaiting()) {
    // Another thread waits for a reply on this connection; its round trip
    // sends the drop as soon as the reply is in.
    m_statementpile.pile(statementid);
    return;
  }
  RequestPacket request(*this);
  bool done = false;
  try {
    // The drop's errors are its own: the connection's list may belong to a
    // round trip in progress on this thread.
    Error local(runtime.createSpinlock(getAllocator()), getAllocator());
    if (getRequestPacket(request, local, 0) == TROBIX_OK) {
      const impl::Built built = impl::addDropStatementSegment(request, *this, statementid);
      if (built != impl::Built::NoSegment) count(DROPPARSEIDCOUNT);
      // A drop has no caller to tell: a statement the server did not free
      // goes there with its session.
      if (built == impl::Built::Ok) (void)releaseExchange(statementid.m_cstamp, request, local);
    }
    done = true;
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();  // what it means is said below
  } catch (const std::bad_alloc&) {
    // Whether the request left is unknown when the exchange itself ran out:
    // a second drop of an id the server already freed only earns an error,
    // which a drop discards; a statement never dropped holds server memory.
  }
  impl::returnRequestBuffer(*this, request);
  if (!done) m_statementpile.pile(statementid);
}

void Connection::dropDeferredStatements() {
  // A drop piled by another thread after this look waits for the next
  // exchange, as one piled after the lock below was had always did.
  if (!m_statementpile.mayHoldAny()) return;
  viz::vector<StatementID> piled(getAllocator());
  if (!m_statementpile.takeAll(piled)) return;
  for (const StatementID& id : piled) dropStatement(id);
}

TROBIX_Retcode Connection::dropCursor(const ResultSetID& resultsetid, Error& err) {
  TROBIX_TRACE_METHOD(this, "Connection::dropCursor");
  if (!m_physical_connections.isConnected() || !isValidForConnection(resultsetid.m_cstamp))
    return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  RequestPacket request(*this);
  TROBIX_Retcode rc = getRequestPacket(request, err, 0);
  if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  const impl::Built built = impl::addCloseResultSetSegment(request, *this, resultsetid);
  if (built == impl::Built::NoSegment) {
    impl::returnRequestBuffer(*this, request);
    err.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  count(DROPCURSORCOUNT);
  rc = TROBIX_NOT_OK;
  if (built == impl::Built::Ok) {
    rc = releaseExchange(resultsetid.m_cstamp, request, err);
  } else {
    err.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
  }
  impl::returnRequestBuffer(*this, request);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::closeCursor(const ResultSetID& resultsetid, Error& err) {
  TROBIX_TRACE_METHOD(this, "Connection::closeCursor");
  if (!m_lobhost.closeResultSetDropsCursor(resultsetid)) return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
  return traceReturn(dropCursor(resultsetid, err), TROBIX_TRACE_FRAME);
}

TROBIX_Retcode Connection::executeSqlInternal(Connection& connection, const char* statement,
                                              ClientConnectionID connID) {
  return executeSqlInternal(connection, statement, connID, kInternalSqlFlags);
}

TROBIX_Retcode Connection::executeConnectSql(const char* sql) {
  // Named, never 0: the round trip would answer session 0 with a reconnect.
  const ClientConnectionID anchor = m_physical_connections.getAnchorConnection();
  if (anchor == 0) {
    // Every session went, the anchor with them: this reason replaces what
    // the loss left, as a refused statement's would.
    error().clear();
    error().setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
    return TROBIX_NOT_OK;
  }
  return executeSqlInternal(*this, sql, anchor, kNoReconnectFlags);
}

TROBIX_Retcode Connection::executeSqlInternal(Connection& connection, const char* statement,
                                              ClientConnectionID connID, int flags) {
  TROBIX_TRACE_METHOD(this, "Connection::executeSqlInternal");
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  RequestPacket request(connection);
  try {
    Error local(runtime.createSpinlock(getAllocator()), getAllocator());
    rc = connection.getRequestPacket(request, local, 0);
    if (rc == TROBIX_OK) {
      const impl::Built built = impl::addExecuteDirectSegment(request, connection, statement, connID);
      if (built == impl::Built::Ok) {
        ReplyPacket reply;
        bool receiveFailed = false;
        rc = connection.exchange(connID, request, reply, flags, local, receiveFailed);
      } else {
        local.setRuntimeError(*this, built == impl::Built::NoSegment ? TROBIX_ERR_INVALID_REQUESTPACKET
                                                                      : TROBIX_ERR_PACKET_EXHAUSTED);
        rc = TROBIX_NOT_OK;
      }
    }
    // A refused statement (an error entry in an evaluated reply) is a
    // failure too; a warning is not.
    const bool refused = local && !local.isWarning();
    if (rc == TROBIX_SUCCESS_WITH_INFO || (rc == TROBIX_OK && !refused)) {
      rc = TROBIX_OK;
    } else {
      rc = TROBIX_NOT_OK;
      // Without the status lock: a reconnect, or a reply that announces an
      // isolation level, runs this under the round-trip lock, which comes
      // after the status lock. The list has its own lock, as the round
      // trip's writes into it rely on.
      if (refused) error().assign(local);
    }
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();
    error().addMemoryAllocationFailed(1);
    rc = TROBIX_NOT_OK;
  } catch (const viz::exception& e) {
    // Whoever runs this inside a reconnect must still see a failed
    // setting, not an exception that skips the release of the session.
    error().setUnexpectedException(*this, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
    rc = TROBIX_NOT_OK;
  }
  impl::returnRequestBuffer(connection, request);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
