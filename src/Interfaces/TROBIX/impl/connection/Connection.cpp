#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <sys/time.h>

#include <cstdio>
#include <mutex>

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

constexpr char kCursorPrefix[] = "SQLCURS_";

std::int64_t currentTimeMillis() {
  timeval now{};
  gettimeofday(&now, nullptr);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
}

void clearMap(ConnectProperties& properties) {
  while (!properties.empty()) properties.erase(properties.begin()->first.c_str());
}

}  // namespace

Connection::Connection(Environment& environment, Runtime& rt, viz::allocator& alloc, bool distributeUpdates,
                       bool& memory_ok)
    : RuntimeItem(rt, alloc),
      ConnectionItem(*this),
      m_threadErrors(rt, alloc, error()),
      m_environment(environment),
      m_trobix_connection(nullptr),
      m_properties(alloc),
      m_clientInfo(alloc, m_physical_connections),
      m_logon(alloc),
      m_session(alloc),
      m_cursorprefix(kCursorPrefix, TROBIX_StringEncodingType::Ascii, alloc),
      m_cursorcount(0),
      m_avoidSlaveFirstConnection(false),
      m_kernelversion(0),
      m_systemindex(0),
      m_physical_connections(error(), memory_ok, rt, alloc),
      m_distributionmode(DISTRIBUTION_OFF),
      m_distribute_update_statements(distributeUpdates),
      m_roundTrip(rt),
      m_status_lock(nullptr),
      m_serialize_conn(nullptr),
      m_connection_closing(false),
      m_clientconnection_counter(0),
      m_random(currentTimeMillis()),
      m_cancel(),
      m_transaction(alloc),
      m_statementcontext(alloc),
      m_TableTypeCache(nullptr),
      m_requestpackets(alloc),
      m_communication(alloc),
      m_statementpile(alloc),
      m_lobhost(*this, alloc, m_status_lock) {
  keepErrorsByThread(&m_threadErrors);
}

Connection::Connection(Environment& environment, viz::allocator& alloc, bool& memory_ok)
    : Connection(environment, environment.runtime, alloc, true, memory_ok) {
  TROBIX_TRACE_METHOD(this, "Connection::Connection");
  construct(memory_ok);
  if (memory_ok) count(CONNECTIONCOUNT);
}

Connection::Connection(Connection& source, bool& memory_ok)
    : Connection(source.m_environment, source.runtime, source.allocator, source.m_distribute_update_statements,
                 memory_ok) {
  TROBIX_TRACE_METHOD(this, "Connection::Connection(clone)");
  construct(memory_ok);
}

void Connection::construct(bool& memory_ok) {
  if (!memory_ok) return;
  try {
    (void)m_cancel.createLock(runtime, allocator);  // checked with the others below
    init(true, true, true);
    memory_ok = createMutexObjects();
    (void)m_statementpile.create(runtime, allocator);  // checked with the others below
  } catch (...) {
    // Give the locks back at once; the destructor that follows finds none.
    destroyLocks();
    throw;
  }
  if (!m_cancel.hasLock() || !m_statementpile.isMade()) memory_ok = false;
}

Connection::~Connection() {
  try {
    // What was not committed is rolled back, never committed. A close
    // that failed leaves sessions, which are broken, not closed: a close
    // would wait for a server that did not answer.
    // The pile's lock comes last in construction: without it nothing was connected.
    if (m_statementpile.isMade() && m_physical_connections.isConnected()) {
      (void)close(false, false, false);
      if (m_physical_connections.isConnected()) m_physical_connections.breakAll();
    }
  } catch (...) {
    // Nothing of the close may stop the destruction.
  }
  try {
    init(true, true, false);
  } catch (...) {
    // Nothing of the reset may stop the destruction.
  }
  destroyLocks();
}

void Connection::destroyLocks() {
  m_roundTrip.destroy(allocator);
  void** handles[] = {&m_status_lock, &m_serialize_conn};
  for (void** handle : handles) {
    if (*handle != nullptr) runtime.destroyMutex(*handle, allocator);
    *handle = nullptr;
  }
  m_cancel.releaseLock(runtime, allocator);
  m_statementpile.destroy(runtime, allocator);
  m_requestpackets.clear();
}

bool Connection::createMutexObjects() {
  if (!m_roundTrip.create(allocator)) {
    error().addMemoryAllocationFailed(1);
    return false;
  }
  void** handles[] = {&m_status_lock, &m_serialize_conn};
  for (void** handle : handles) {
    if (!runtime.createMutex(*handle, allocator) || *handle == nullptr) {
      error().addMemoryAllocationFailed(1);
      return false;
    }
  }
  return true;
}

void Connection::init(bool, bool clearConnectDetails, bool endTransaction) {
  if (clearConnectDetails) {
    {
      std::lock_guard<std::mutex> logon(m_logonlock);
      m_logon.clear();
      clearMap(m_properties);
    }
    m_session.clearCurrentSchema();
    m_clientInfo.clear();
  }
  m_cancel.setWaiting(false);
  m_connection_closing.store(false);
  m_cancel.clearExecuting();
  m_isolation.setCurrent(IsolationLevel::kDefault);
  m_cancel.setDisconnecting(false);
  if (clearConnectDetails) {
    // What the client asked for and where it connects. A reconnect keeps
    // them: it connects with the same properties, to the same system, and
    // statements of other threads read them without the round-trip lock
    // while it runs. Put back to the defaults meanwhile, they would see a
    // connection that may not reconnect, routes nothing and runs without
    // autocommit, and fail or send on that.
    m_session.reset();
    m_reconnect = false;
    m_settings.reset(clearConnectDetails);
    m_systemindex = 0;
    m_distributionmode = DISTRIBUTION_OFF;
  } else {
    // The new sessions start in the server's default DDL commit mode.
    m_session.resetDDLAutoCommit();
  }
  m_features.reset();
  m_kernelversion = 0;
  if (endTransaction) m_transaction.record().end();
  m_requestpackets.clear();
}

void Connection::kill() {
  m_physical_connections.breakAll();
  init(true, true, true);
}

void Connection::killForForkedProcess() {
  m_physical_connections.breakAll();
  init(true, true, false);
}

TROBIX_Retcode Connection::release(bool, bool forReconnect) {
  TROBIX_TRACE_METHOD(this, "Connection::release");
  m_physical_connections.closeAll();
  if (!forReconnect) m_logon.clearSessionCookie();
  return traceReturn(TROBIX_OK, TROBIX_TRACE_FRAME);
}

void Connection::clearError() {
  Runtime::MutexScope scope(runtime, m_serialize_conn);
  ConnectionItem::clearError();
}

void Connection::setTableTypesOnce(void* cache) {
  Runtime::MutexScope scope(runtime, m_serialize_conn);
  if (m_TableTypeCache == nullptr) m_TableTypeCache = cache;
}

void Connection::setError(const Error& e) {
  Runtime::MutexScope scope(runtime, m_status_lock);
  error().assign(e);
}

void Connection::getNextCursorName(EncodedString& target) {
  target.set(m_cursorprefix);
  const std::uint32_t number = m_cursorcount.fetch_add(1) + 1;
  char digits[16];
  const int length = std::snprintf(digits, sizeof digits, "%u", static_cast<unsigned>(number));
  target.append(digits, TROBIX_StringEncodingType::Ascii, length);
}

bool Connection::isValidForConnection(ClientConnectionID cstamp) const {
  // Looked at in the set, not taken from it: asked every execute.
  return m_physical_connections.isValid(cstamp);
}

}  // namespace TROBIX
