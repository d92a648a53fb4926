// The connection's session settings: autocommit, SQL mode, current schema and
// the DDL commit mode reported by the server.

#include <cstring>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

constexpr TROBIX_Length kMaxSchemaBytes = 127;

bool isPlainIdentifierByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '$' ||
         c == '#' || c >= 0x80;
}

// One plain identifier, or one double-quoted identifier whose inner quotes
// are doubled. Anything else could end the statement or start another one.
bool isSafeIdentifier(const unsigned char* text, std::size_t length) {
  if (length == 0) return false;
  if (text[0] != '"') {
    if (text[0] >= '0' && text[0] <= '9') return false;
    for (std::size_t i = 0; i < length; ++i)
      if (!isPlainIdentifierByte(text[i])) return false;
    return true;
  }
  if (length < 3 || text[length - 1] != '"') return false;
  for (std::size_t i = 1; i + 1 < length; ++i) {
    if (text[i] == '\0') return false;
    if (text[i] != '"') continue;
    // An inner quote must be doubled; the pair stands for one quote.
    if (i + 2 >= length || text[i + 1] != '"') return false;
    ++i;
  }
  return true;
}

}  // namespace

void Connection::setAutoCommit(bool autocommit) {
  TROBIX_TRACE_METHOD(this, "Connection::setAutoCommit");
  traceArgument(TROBIX_TRACE_FRAME, "autocommit", autocommit);
  clearError();
  setAutoCommitInternal(autocommit);
}

void Connection::setAutoCommitInternal(bool autocommit) {
  m_autocommit = autocommit;
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << (autocommit ? "::SET AUTOCOMMIT ON " : "::SET AUTOCOMMIT OFF ") << internal::currenttime_print() << " "
        << tracepointer(this) << viz::endl;
  }
}

void Connection::setSQLMode(TROBIX_SQLMode sqlmode) {
  clearError();
  m_client_sqlmode = sqlmode;
}

TROBIX_Retcode Connection::checkCurrentSchema() {
  if (m_currentschema.isEmpty()) return TROBIX_OK;
  const char* schema = m_currentschema.buffer();
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << "CURRENT SCHEMA: " << traceencodedstring(m_currentschema.encoding(), schema,
                                                     static_cast<std::size_t>(m_currentschema.length()))
        << viz::endl;
  const TROBIX_Length length = m_currentschema.length();
  const unsigned char* bytes = reinterpret_cast<const unsigned char*>(schema);
  // A name a reply reported (only a reply stores one as CESU-8) goes out
  // quoted, so any character but the terminator can be part of it.
  const bool fromServer = m_currentschema.encoding() == TROBIX_StringEncodingType::CESU8;
  const bool wellFormed =
      fromServer ? std::memchr(bytes, '\0', static_cast<std::size_t>(length)) == nullptr
                 : isSafeIdentifier(bytes, static_cast<std::size_t>(length));
  if (length > kMaxSchemaBytes || !wellFormed) {
    error().setRuntimeError(*this, TROBIX_ERR_CONNECTFAILED_INVALID_SCHEMA_S, schema);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

void Connection::getCurrentSchema(char* currentSchema, TROBIX_StringEncodingType::Encoding encoding,
                                  TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  // The result is not reported: the caller reads the length it needs.
  const TROBIX_Retcode rc = m_currentschema.convert(currentSchema, encoding, bufferSize, bufferLength, nullptr, true);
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
  if (flags.findOption(Communication::Protocol::TransactionFlag_DDLCommitModeChanged) !=
      Communication::Protocol::PI_OK)
    return;
  m_ddlautocommit = flags.getOptionBoolValue();
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << "::DDL AUTOCOMMIT: " << (m_ddlautocommit ? "ON" : "OFF") << viz::endl;
}

}  // namespace TROBIX
