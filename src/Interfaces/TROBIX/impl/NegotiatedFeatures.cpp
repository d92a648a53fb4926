#include "Interfaces/TROBIX/impl/NegotiatedFeatures.hpp"

#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

constexpr std::int32_t kLargeBulkRecords = 2147483647;

// Sets `flag` when the server grants it, and says so in the trace; a grant
// missing from this reply leaves the flag as it was.
void grant(bool granted, bool& flag, TraceOStream* trace, const char* line) {
  if (!granted) return;
  flag = true;
  if (trace != nullptr) *trace << line << viz::endl;
}

}  // namespace

void NegotiatedFeatures::readFormat(P::ConnectOptionsPart& options, TraceOStream* trace) {
  m_dataformatversion = static_cast<std::uint8_t>(options.getDataFormat());
  if (options.getSupportsLargeBulkOperations()) {
    m_maxNumberOfRecordsInBatch = kLargeBulkRecords;
    if (trace != nullptr) *trace << "LARGE BULK OPERATIONS SUPPORTED" << viz::endl;
  }
  // Not grants to keep: they describe the server answering now, which must
  // not be sent parts or varchar values that only an earlier host took.
  m_ignoreunknownparts = options.getIgnoreUnknownParts();
  if (m_ignoreunknownparts && trace != nullptr) *trace << "SERVER IGNORES UNKNOWN SEGMENT PARTS" << viz::endl;
  m_kuvovarcharmode = options.getKuvoVarcharMode();
  if (m_kuvovarcharmode && trace != nullptr) *trace << "KUVO VARCHAR MODE ENABLED" << viz::endl;
}

void NegotiatedFeatures::readBdx(P::ConnectOptionsPart& options, TraceOStream* trace) {
  if (!options.getBdxEnabled()) return;
  grant(true, m_bdxenabled, trace, "BDX SUPPORTED");
  grant(options.getItabParameterSupported(), m_kuvoitabparameter, trace, "KUVO ITAB AS PARAMETER SUPPORTED");
}

void NegotiatedFeatures::readServerSupport(P::ConnectOptionsPart& options, TraceOStream* trace) {
  grant(options.getClientInfoNullValueSupport(), m_clientinfo_nullvaluesupported, trace,
        "SERVER CAN HANDLE NULL VALUES FOR CLIENT INFO");
  grant(options.getNonTransactionalPrepareSupported(), m_preparenontransactional, trace,
        "PREPARE DOES NOT START TRANSACTION");
  grant(options.getImplicitLobStreamingSupport(), m_implicitlobstreaming, trace, "IMPLICIT LOB STREAMING SUPPORTED");
  // Written from every reply: a flag kept from an earlier big-endian server
  // would swap the bytes of a little-endian one's columnar results.
  m_isServerBigEndian = options.getEndiannes() == 0;
  if (m_isServerBigEndian && trace != nullptr) *trace << "SERVER IS BIG ENDIAN" << viz::endl;
}

void NegotiatedFeatures::readNoOptions() {
  m_dataformatversion = 0;
  m_maxNumberOfRecordsInBatch = kDefaultMaxRecordsInBatch;
  m_isServerBigEndian = false;
}

}  // namespace TROBIX
