// Cancel: another thread stops the statement this connection is running.
#include <cstdio>
#include <mutex>
#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

namespace {

template <class Write>
void sqlTrace(Runtime& runtime, Write write) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    write(*os);
    os->flush();
  }
}

TROBIX_Retcode nothingToCancel(Runtime& runtime) {
  sqlTrace(runtime, [](TraceOStream& os) { os << "RETURN : TROBIX_NO_DATA_FOUND\n"; });
  return TROBIX_NO_DATA_FOUND;
}

// The temporary connection of one cancel, gone on every way out.
class TemporaryConnection {
 public:
  explicit TemporaryConnection(Connection& source) : m_allocator(source.allocator) {
    void* memory = m_allocator.allocateNoThrow(sizeof(Connection));
    if (memory == nullptr) return;
    bool ok = true;
    try {
      m_connection = new (memory) Connection(source, ok);
    } catch (viz::exception& e) {
      e.mark_processed();
      ok = false;
    } catch (std::bad_alloc&) {
      ok = false;
    }
    if (!ok && m_connection != nullptr) {
      // Its error says what it could not allocate.
      source.error().assign(m_connection->error());
      release();
    } else if (!ok) {
      m_allocator.deallocate(memory);
    }
  }
  ~TemporaryConnection() { release(); }
  TemporaryConnection(const TemporaryConnection&) = delete;
  TemporaryConnection& operator=(const TemporaryConnection&) = delete;

  Connection* get() const { return m_connection; }

 private:
  void release() {
    if (m_connection == nullptr) return;
    m_connection->~Connection();
    m_allocator.deallocate(m_connection);
    m_connection = nullptr;
  }

  viz::allocator& m_allocator;
  Connection* m_connection = nullptr;
};

}  // namespace

TROBIX_Retcode Connection::cancel(bool force) {
  TROBIX_TRACE_METHOD(this, "Connection::cancel");
  // Cancel takes no lock of the connection that a call holds while it waits
  // for its reply: its errors go into the connection's list under the
  // list's own lock, not setError's status lock.
  const viz::smart_ptr<PhysicalConnection> executing = m_cancel.executing();
  if (!executing.is_valid()) return traceReturn(TROBIX_NO_DATA_FOUND, TROBIX_TRACE_FRAME);
  const std::int32_t serverConnectionId = executing->getServerConnectionID();
  sqlTrace(runtime, [&](TraceOStream& os) {
    internal::trace_ts now;
    internal::settrace_ts(now);
    os << "\n::CANCEL " << now << " [" << static_cast<const void*>(this) << "]\n"
       << "SESSION ID   : " << executing->getSessionID() << "\nCONNECTION ID: " << serverConnectionId << '\n';
  });
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  try {
    if (!m_physical_connections.isConnected()) {
      Error local(runtime.createSpinlock(allocator), allocator);
      local.setRuntimeError(*this, TROBIX_ERR_SESSION_NOT_CONNECTED);
      error().assign(local);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (serverConnectionId == -1) return traceReturn(nothingToCancel(runtime), TROBIX_TRACE_FRAME);
    count(CANCELCOUNT);
    // The server may hold the whole request while its write has yet to
    // return: once the write is over, the round trip waits for the reply.
    m_cancel.settleSend();
    // Read without the status lock: a commit or rollback holds it for its
    // whole round trip, and a cancel must not wait for the reply of the
    // very request it is to stop.
    if (!m_cancel.isWaiting()) return traceReturn(nothingToCancel(runtime), TROBIX_TRACE_FRAME);

    TemporaryConnection temporary(*this);
    if (temporary.get() == nullptr) {
      if (error().getTotalErrorCount() == 0) {
        Error local(runtime.createSpinlock(allocator), allocator);
        local.addMemoryAllocationFailed(sizeof(Connection));
        error().assign(local);
      }
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    Connection& other = *temporary.get();
    ConnectProperties properties(allocator);
    viz::string username(allocator);
    viz::string password(allocator);
    {
      // A reconnect on another thread may rewrite both meanwhile.
      std::lock_guard<std::mutex> logon(m_logonlock);
      properties = m_properties;
      m_logon.credentialsAsUTF8(username, password);
    }
    properties.erase("KEY");
    properties.setProperty("DISTRIBUTION", "OFF", TROBIX_StringEncodingType::Ascii);
    // The cancel logs on where its session was connected through: the
    // program's address, or a host the topology led the session to. The
    // address the server reports for itself may lie past a tunnel or a
    // forwarder, and the credentials go nowhere the program did not send
    // them before.
    const viz::string host(executing->getDialled(), allocator);
    if (host.empty()) return traceReturn(nothingToCancel(runtime), TROBIX_TRACE_FRAME);
    const TROBIX_Retcode connected =
        other.connect(host.c_str(), static_cast<TROBIX_Length>(host.size()), "", 0, username.c_str(),
                      static_cast<TROBIX_Length>(username.size()), password.c_str(),
                      static_cast<TROBIX_Length>(password.size()), TROBIX_StringEncodingType::UTF8, properties,
                      nullptr);
    // A warning at connect still leaves a session to cancel from.
    if (connected != TROBIX_OK && connected != TROBIX_SUCCESS_WITH_INFO) {
      error().assign(other.error());
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    char command[128];
    std::snprintf(command, sizeof command,
                  force ? "ALTER SYSTEM DISCONNECT SESSION '%d'" : "ALTER SYSTEM CANCEL SESSION '%d'",
                  static_cast<int>(serverConnectionId));
    if (force) m_cancel.setDisconnecting(true);
    rc = executeSqlInternal(other, command, other.getPrimaryConnection());
  } catch (const viz::exception& e) {
    Error local(runtime.createSpinlock(allocator), allocator);
    local.setUnexpectedException(*this, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
    error().assign(local);
    rc = TROBIX_NOT_OK;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

}  // namespace TROBIX
