#pragma once
// TROBIX::NegotiatedFeatures: what the server granted a connection in the
// connect reply of its anchor session: the data format values travel in,
// how many rows one batch may carry, which parts and modes it understands
// (unknown parts, Kuvo varchar mode, BDX and internal tables as parameters,
// null client information, prepare outside a transaction, implicit LOB
// streaming), its byte order, and whether it knows distribution at all.
//
// A value: no locks, copied freely. The connection holds one; only its
// connect writes it, and every other reader asks it through the const
// getters. What the client asked for (the connect properties) is in
// ClientSettings; the distribution mode, which both sides narrow, stays
// with the connection.

#include <cstdint>

namespace viz {
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;
}  // namespace viz

namespace Communication {
namespace Protocol {
class ConnectOptionsPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

typedef viz::basic_ostream<char, viz::char_traits<char>> TraceOStream;

class NegotiatedFeatures {
 public:
  // Rows of one batch when the server does not grant large bulk operations.
  static constexpr std::int32_t kDefaultMaxRecordsInBatch = 32767;

  // What an unconnected connection assumes: data format 1, nothing granted.
  NegotiatedFeatures() = default;

  // Back to the unconnected values, for a connection that connects anew.
  // The server's byte order alone is kept: once a big-endian server was
  // seen it is never cleared (a known fault, kept while this class only
  // gathers what the connection held).
  void reset();

  // Takes what the anchor session's connect reply grants; an invalid view
  // (the reply had no options) means data format 0 and the default batch
  // size. A grant is only ever added here: a connect that starts over on
  // another host keeps what an earlier reply of the same connect granted,
  // until reset. Each grant found writes one line to `trace` (may be null).
  void readAnchorReply(Communication::Protocol::ConnectOptionsPart& options, TraceOStream* trace);

  // The data format version values are sent and read in.
  std::uint8_t getDataFormatVersion() const { return m_dataformatversion; }
  std::int32_t getMaxNumberOfRecordsInBatch() const { return m_maxNumberOfRecordsInBatch; }
  // The server skips parts it does not know: the client may send them.
  bool getIgnoreUnknownParts() const { return m_ignoreunknownparts; }
  bool getKuvoVarcharMode() const { return m_kuvovarcharmode; }
  bool isBdxEnabled() const { return m_bdxenabled; }
  // Internal tables as parameters: granted only together with BDX.
  bool getKuvoItabParameter() const { return m_kuvoitabparameter; }
  bool isClientInfoNullValueSupported() const { return m_clientinfo_nullvaluesupported; }
  bool isPrepareNonTransactional() const { return m_preparenontransactional; }
  bool getImplicitLobStreaming() const { return m_implicitlobstreaming; }
  // Columnar images carry their numbers big-endian.
  bool isServerBigEndian() const { return m_isServerBigEndian; }
  // The reply named no distribution mode: the server cannot distribute.
  bool isDistributionWithoutServerSupport() const { return m_distribution_no_serversupport; }

 private:
  std::uint8_t m_dataformatversion = 1;
  std::int32_t m_maxNumberOfRecordsInBatch = kDefaultMaxRecordsInBatch;
  bool m_ignoreunknownparts = false;
  bool m_kuvovarcharmode = false;
  bool m_bdxenabled = false;
  bool m_kuvoitabparameter = false;
  bool m_clientinfo_nullvaluesupported = false;
  bool m_preparenontransactional = false;
  bool m_implicitlobstreaming = false;
  bool m_isServerBigEndian = false;
  bool m_distribution_no_serversupport = false;
};

}  // namespace TROBIX
