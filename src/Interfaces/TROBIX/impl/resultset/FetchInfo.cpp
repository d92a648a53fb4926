/*
 * Turns a cursor's fetch calls into requests sent through its host and keeps the column
 * translators its metadata is answered from. First, next and absolute fetches differ only in
 * message type and offset and meet in executeFetchCommand, which counts the request, checks the
 * connection, sends it and lets the error list decide the result. addFetchParts writes such a
 * request into a segment. Translators are scanned for LOB columns when they are taken, and freed
 * here only if owned.
 */
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using namespace Communication::Protocol;

// Parts go in the order id, size, offset; the first code other than PI_OK ends the writing and is
// returned. An offset of 0 writes no offset part, so an absolute fetch with offset 0 carries the
// same parts as a next fetch.
int addFetchParts(RequestSegment& segment, const FetchRequest& request) {
  PI_Retcode rc = segment.AddResultSetIDPart(request.id.id());
  if (rc == PI_OK) rc = segment.addFetchSize(static_cast<std::int32_t>(static_cast<std::uint32_t>(request.size)));
  if (rc == PI_OK && request.offset != 0) rc = segment.addFetchOffset(static_cast<long>(request.offset));
  return rc;
}

Runtime* traceRuntimeOf(const FetchInfo* info) { return &info->host().getRuntime(); }

FetchInfo::FetchInfo(CursorHost& host, FetchCounters& counters, const ResultSetID& id,
                     Conversion::TranslatorCollection* translators, bool sharedtranslators,
                     viz::allocator& allocator)
    : ResultSetMetaData(host.getReportDecfloatScale(), host.getMapDataTypes()),
      m_host(host),
      m_counters(counters),
      m_allocator(allocator),
      m_error(host.getRuntime().createSpinlock(allocator), allocator),
      m_resultsetid(id),
      m_translators(translators),
      m_own_translators(!sharedtranslators),
      m_haslobcolumn(false) {
  readTranslators();
}

FetchInfo::~FetchInfo() { freeTranslators(); }

void FetchInfo::freeTranslators() noexcept {
  // An owned collection is destroyed through the allocator it carries itself; a shared one is
  // merely let go. Clearing the pointer in both cases makes a second call do nothing.
  if (m_own_translators && m_translators != nullptr) deleteFrom(m_translators->getAllocator(), m_translators);
  m_translators = nullptr;
}

void FetchInfo::readTranslators() noexcept {
  // Cleared first because reset calls this again for another collection, and a true left from the
  // old one would survive a scan that finds no LOB.
  m_haslobcolumn = false;
  if (m_translators == nullptr) return;
  for (std::uint8_t type : m_translators->m_datatypes) {
    if (Conversion::ValueMetaData::isLobTypeCode(type)) {
      m_haslobcolumn = true;
      return;
    }
  }
}

TROBIX_Retcode FetchInfo::executeFetchFirst(std::int64_t size, Communication::Protocol::ReplyPacket& reply) {
  return executeFetchCommand(MessageType_FetchFirst, size, reply, 0);
}

TROBIX_Retcode FetchInfo::executeFetchNext(std::int64_t size, Communication::Protocol::ReplyPacket& reply) {
  return executeFetchCommand(MessageType_FetchNext, size, reply, 0);
}

TROBIX_Retcode FetchInfo::executeFetchAbsolute(std::int64_t offset, std::int64_t size, Communication::Protocol::ReplyPacket& reply) {
  return executeFetchCommand(MessageType_FetchAbsolute, size, reply, offset);
}

TROBIX_Retcode FetchInfo::executeFetchCommand(MessageTypeEnum command, std::int64_t size, Communication::Protocol::ReplyPacket& reply,
                                              std::int64_t offset) {
  TROBIX_TRACE_METHOD(this, "FetchInfo::executeFetchCommand");
  // Counted before the connection check, so a refused fetch adds one too.
  ++m_counters.fetches();
  TraceOStream* os = connectionTraceStream(m_host.getRuntime(), kTraceSql);
  if (!m_host.isValidForConnection(m_resultsetid.getClientConnectionID())) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    if (os != nullptr)
      *os << "::FETCH FAILURE - RESULT SET ID: " << m_resultsetid << " IS NOT VALID FOR CONNECTION ["
          << static_cast<const void*>(&m_host) << "] - MUST HAVE RECONNECTED" << viz::endl
          << "::RECONNECT ERROR SET - executeFetchCommand - " << internal::currenttime_print() << " ["
          << static_cast<const void*>(&m_host) << "]" << viz::endl;
    return TROBIX_NOT_OK;
  }
  if (os != nullptr) {
    *os << viz::endl
        << "::FETCH " << m_resultsetid << " " << internal::currenttime_print() << viz::endl
        << "FETCH TYPE: " << static_cast<int>(command) << viz::endl
        << "FETCH SIZE: " << size << viz::endl;
    if (offset != 0) *os << "FETCH OFFSET: " << offset << viz::endl;
  }
  const FetchRequest request = {command, m_resultsetid, size, offset};
  TROBIX_Retcode rc = m_host.executeFetch(request, reply, m_error);
  const int code = m_error.getErrorCode();
  if (code != 0) {
    // A warning leaves the host's result as it is. Any other severity replaces it, so error 314
    // gives TROBIX_OVERFLOW even if the host reported success.
    if (m_error.getSeverity(Error::NPOS) != TROBIX_ERROR_SEVERITY_WARNING) rc = isOverflowNumber(code) ? TROBIX_OVERFLOW : TROBIX_NOT_OK;
  }
  return rc;
}

}  // namespace TROBIX
