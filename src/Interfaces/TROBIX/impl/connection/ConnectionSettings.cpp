// The connection's session settings: autocommit, SQL mode, current schema and
// the DDL commit mode reported by the server.

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

void Connection::setAutoCommit(bool autocommit) {
  TROBIX_TRACE_METHOD(this, "Connection::setAutoCommit");
  traceArgument(TROBIX_TRACE_FRAME, "autocommit", autocommit);
  clearError();
  // Auto-commit would store each later statement on its own, as if the
  // lost transaction's rows were never missed: refused until rollback, as
  // a commit is.
  if (autocommit && m_transaction.refuse(*this, Communication::Protocol::MessageType_Commit, false, error())) return;
  setAutoCommitInternal(autocommit);
}

void Connection::setAutoCommitInternal(bool autocommit) {
  m_session.setAutoCommit(autocommit);
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << (autocommit ? "::SET AUTOCOMMIT ON " : "::SET AUTOCOMMIT OFF ") << internal::currenttime_print() << " "
        << tracepointer(this) << viz::endl;
  }
}

void Connection::setSQLMode(TROBIX_SQLMode sqlmode) {
  clearError();
  m_session.setSQLMode(sqlmode);
}

TROBIX_Retcode Connection::checkCurrentSchema() {
  // A copy: a reply of another thread's round trip may replace the schema.
  const EncodedString currentschema = m_session.getCurrentSchema(allocator);
  if (currentschema.isEmpty()) return TROBIX_OK;
  const char* schema = currentschema.buffer();
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << "CURRENT SCHEMA: " << traceencodedstring(currentschema.encoding(), schema,
                                                     static_cast<std::size_t>(currentschema.length()))
        << viz::endl;
  // The copy traced and named in the error is the one checked.
  if (!SessionSettings::isSendable(currentschema)) {
    error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_INVALID_SCHEMA_S, schema);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

void Connection::getCurrentSchema(char* currentSchema, TROBIX_StringEncodingType::Encoding encoding,
                                  TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  // The result is not reported: the caller reads the length it needs.
  const TROBIX_Retcode rc =
      m_session.getCurrentSchema(allocator).convert(currentSchema, encoding, bufferSize, bufferLength, nullptr, true);
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << "GET CURRENT SCHEMA: ";
    if (rc != TROBIX_NOT_OK && currentSchema != nullptr && bufferSize > 0)
      *os << trobix_traceencodedstring(encoding, currentSchema, -3);
    *os << " " << internal::currenttime_print() << " " << tracepointer(this) << viz::endl;
  }
}

std::int32_t Connection::getKernelVersion() const {
  TROBIX_TRACE_METHOD(this, "Connection::getKernelVersion");
  return traceReturn(m_kernelversion, TROBIX_TRACE_FRAME);
}

int Connection::getTransactionIsolation() const {
  TROBIX_TRACE_METHOD(this, "Connection::getTransactionIsolation");
  return traceReturn(m_isolation.current(), TROBIX_TRACE_FRAME);
}

void Connection::updateTransactionFlags(Communication::Protocol::TransactionFlagPart& flags) {
  if (!m_session.takeTransactionFlags(flags)) return;
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << "::DDL AUTOCOMMIT: " << (m_session.getDDLAutoCommit() ? "ON" : "OFF") << viz::endl;
}

}  // namespace TROBIX
