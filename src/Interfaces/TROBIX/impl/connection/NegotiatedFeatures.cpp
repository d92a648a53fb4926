#include "Interfaces/TROBIX/impl/connection/NegotiatedFeatures.hpp"

#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

constexpr std::int32_t kLargeBulkRecords = 2147483647;
constexpr std::memory_order kAlone = std::memory_order_relaxed;  // each field stands alone

// Sets `flag` when the server grants it, and says so in the trace; a grant
// missing from this reply leaves the flag as it was.
void grant(bool granted, std::atomic<bool>& flag, TraceOStream* trace, const char* line) {
  if (!granted) return;
  flag.store(true, kAlone);
  if (trace != nullptr) *trace << line << viz::endl;
}

}  // namespace

void NegotiatedFeatures::reset() {
  m_dataformatversion.store(1, kAlone);
  m_maxNumberOfRecordsInBatch.store(kDefaultMaxRecordsInBatch, kAlone);
  m_ignoreunknownparts.store(false, kAlone);
  m_kuvovarcharmode.store(false, kAlone);
  m_bdxenabled.store(false, kAlone);
  m_kuvoitabparameter.store(false, kAlone);
  m_clientinfo_nullvaluesupported.store(false, kAlone);
  m_preparenontransactional.store(false, kAlone);
  m_implicitlobstreaming.store(false, kAlone);
  m_isServerBigEndian.store(false, kAlone);
  m_distribution_no_serversupport.store(false, kAlone);
}

void NegotiatedFeatures::readFormat(P::ConnectOptionsPart& options, TraceOStream* trace) {
  m_dataformatversion.store(static_cast<std::uint8_t>(options.getDataFormat()), kAlone);
  if (options.getSupportsLargeBulkOperations()) {
    m_maxNumberOfRecordsInBatch.store(kLargeBulkRecords, kAlone);
    if (trace != nullptr) *trace << "LARGE BULK OPERATIONS SUPPORTED" << viz::endl;
  }
  // Not grants to keep: they describe the server answering now, which must
  // not be sent parts or varchar values that only an earlier host took.
  const bool ignoreunknownparts = options.getIgnoreUnknownParts();
  m_ignoreunknownparts.store(ignoreunknownparts, kAlone);
  if (ignoreunknownparts && trace != nullptr) *trace << "SERVER IGNORES UNKNOWN SEGMENT PARTS" << viz::endl;
  const bool kuvovarcharmode = options.getKuvoVarcharMode();
  m_kuvovarcharmode.store(kuvovarcharmode, kAlone);
  if (kuvovarcharmode && trace != nullptr) *trace << "KUVO VARCHAR MODE ENABLED" << viz::endl;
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
  const bool bigendian = options.getEndiannes() == 0;
  m_isServerBigEndian.store(bigendian, kAlone);
  if (bigendian && trace != nullptr) *trace << "SERVER IS BIG ENDIAN" << viz::endl;
}

void NegotiatedFeatures::readNoOptions() {
  m_dataformatversion.store(0, kAlone);
  m_maxNumberOfRecordsInBatch.store(kDefaultMaxRecordsInBatch, kAlone);
  m_isServerBigEndian.store(false, kAlone);
}

}  // namespace TROBIX
