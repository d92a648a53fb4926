/*
 * Gives the objects of a connection their common state: an error list, a chain of warnings and a
 * mark set when the connection is reconnected. The assert methods test the connection or the mark,
 * record the error in the list themselves and return TROBIX_NOT_OK, so a caller only has to pass
 * the code on. Warnings hang on an atomic head that addWarning fills and clearWarnings empties.
 * The virtual hooks are mostly empty here, for derived classes to override.
 */
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

// Walks to the end, so warnings keep the order they were added in. The links are plain pointers,
// so two threads must not append to one chain at once.
void SQLWarning::addWarning(SQLWarning* warning) {
  SQLWarning* last = this;
  while (last->m_nextwarning != nullptr) last = last->m_nextwarning;
  last->m_nextwarning = warning;
}

TROBIX_SQLWarning::TROBIX_SQLWarning(SQLWarning* warning) : m_warning(warning) {}

TROBIX_SQLWarningCode TROBIX_SQLWarning::getWarningCode() const { return m_warning->getWarningCode(); }

TROBIX_SQLWarning* TROBIX_SQLWarning::getNextWarning() const {
  SQLWarning* next = m_warning->getNextWarning();
  return next == nullptr ? nullptr : next->handle();
}

ConnectionItem::ConnectionItem(Connection& connection)
    : m_error(connection.runtime.createSpinlock(connection.allocator), connection.allocator),
      m_connection(&connection),
      m_sqlwarning(nullptr),
      m_allocator(&connection.allocator),
      m_reconnected(false) {}

// The chain is made of raw pointers, so the records would leak without this.
ConnectionItem::~ConnectionItem() { clearWarnings(); }

ReadLOBHost* ConnectionItem::getGetvalHost() { return nullptr; }

WriteLOBHost* ConnectionItem::getPutvalHost() { return nullptr; }

void ConnectionItem::onReconnect() {
  m_reconnected.store(true, std::memory_order_relaxed);
}

void ConnectionItem::onRollback() {}

void ConnectionItem::submitProfileCounters(ConnectionProfile&) {}

void ConnectionItem::reportLOBError(const void*) {}

bool ConnectionItem::awaitsDataIn(std::int64_t) const { return false; }

bool ConnectionItem::appendWaitingSQL(EncodedString&) const { return false; }

Error& ConnectionItem::lobErrors() { return error(); }

viz::allocator& ConnectionItem::lobAllocator() const { return getAllocator(); }

Runtime* ConnectionItem::lobTraceRuntime() const { return traceRuntimeOf(this); }

void ConnectionItem::addWarning(SQLWarning* warning) {
  if (warning == nullptr) return;
  SQLWarning* first = nullptr;
  // Succeeds only on an empty list, where `warning` becomes the head. Otherwise the failed
  // exchange loads the present head into `first`, and the warning is appended behind it.
  if (m_sqlwarning.compare_exchange_strong(first, warning, std::memory_order_acq_rel)) return;
  first->addWarning(warning);
}

void ConnectionItem::clearWarnings() {
  SQLWarning* next = m_sqlwarning.exchange(nullptr, std::memory_order_acq_rel);
  while (next != nullptr) {
    SQLWarning* current = next;
    // The link is read before its record is destroyed.
    next = current->getNextWarning();
    // The destructor is called by hand because deallocate only returns the memory.
    current->~SQLWarning();
    m_allocator->deallocate(current);
  }
}

namespace {

// Apart, so that the test every statement call makes needs no frame.
[[gnu::noinline, gnu::cold]] TROBIX_Retcode refuseNotConnected(ConnectionItem& item, Error& error) {
  error.setRuntimeError(item, TROBIX_ERR_SESSION_NOT_CONNECTED);
  return TROBIX_NOT_OK;
}

}  // namespace

TROBIX_Retcode ConnectionItem::assertOpenForLOB(const void* key) {
  // assertOpen has already recorded the error in this item's list; reportLOBError then lets a
  // derived class pass it on to the object the application can ask.
  if (assertOpen() == TROBIX_OK) return TROBIX_OK;
  reportLOBError(key);
  return TROBIX_NOT_OK;
}

TROBIX_Retcode ConnectionItem::assertOpen() {
  if (m_connection == nullptr || !m_connection->takesCalls()) return refuseNotConnected(*this, error());
  return TROBIX_OK;
}

TROBIX_Retcode ConnectionItem::assertNotReconnected() const {
  return isReconnected() ? reconnectError("assertNotReconnected") : TROBIX_OK;
}

TROBIX_Retcode ConnectionItem::assertOpenNotReconnected() {
  return isReconnected() ? reconnectError("assertOpenNotReconnected") : TROBIX_OK;
}

TROBIX_Retcode ConnectionItem::reconnectError(const char* where) const {
  // The connection is needed only for the trace; the error is set with or without it.
  if (m_connection != nullptr) {
    if (TraceOStream* os = connectionTraceStream(m_connection->runtime, kTraceDistribution)) {
      *os << "::RECONNECT ERROR SET - " << where << " - " << internal::currenttime_print() << " "
          << tracepointer(m_connection) << viz::endl;
    }
  }
  errorList().setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
  return TROBIX_NOT_OK;
}

// Keeps the worst result of a series: DATA_TRUNC followed by OVERFLOW gives OVERFLOW, and a later
// DATA_TRUNC or OK leaves that as it is.
void ConnectionItem::computeReturnCode(TROBIX_Retcode& rc, TROBIX_Retcode next) {
  if (rc == TROBIX_NOT_OK) return;
  switch (next) {
    case TROBIX_NOT_OK:
      rc = TROBIX_NOT_OK;
      break;
    case TROBIX_OVERFLOW:
      if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) rc = TROBIX_OVERFLOW;
      break;
    case TROBIX_DATA_TRUNC:
      if (rc == TROBIX_OK) rc = TROBIX_DATA_TRUNC;
      break;
    // Any other code, OK included, leaves the accumulated result alone.
    default:
      break;
  }
}

// Null when there is no item or no connection; otherwise the pointer refers into the connection
// and lasts no longer than it.
Runtime* traceRuntimeOf(const ConnectionItem* item) {
  if (item == nullptr || item->getConnection() == nullptr) return nullptr;
  return &item->getConnection()->runtime;
}

}  // namespace TROBIX
