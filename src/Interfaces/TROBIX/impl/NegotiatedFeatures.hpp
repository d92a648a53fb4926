#pragma once
// TROBIX::NegotiatedFeatures: what the server granted a connection in the
// connect reply of its anchor session: the data format values travel in,
// how many rows one batch may carry, which parts and modes it understands
// (unknown parts, Kuvo varchar mode, BDX and internal tables as parameters,
// null client information, prepare outside a transaction, implicit LOB
// streaming), its byte order, and whether it knows distribution at all.
//
// A value: no locks, copied freely. The connection holds one. Its connect
// writes it from the anchor session's reply, and its init (reset) on close,
// kill and construction; a reconnect does both, under the round-trip lock,
// from inside a round trip. Statements read the plain fields through the
// const getters without a lock, so a statement of another thread that reads
// them outside a round trip while a reconnect runs reads a field being
// written. What the client asked for (the connect properties) is in
// ClientSettings; the distribution mode, which both sides narrow, stays
// with the connection.

#include <cstdint>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"

namespace Communication {
namespace Protocol {
class ConnectOptionsPart;
}  // namespace Protocol
}  // namespace Communication

namespace TROBIX {

class NegotiatedFeatures {
 public:
  // Rows of one batch when the server does not grant large bulk operations.
  static constexpr std::int32_t kDefaultMaxRecordsInBatch = 32767;

  // What an unconnected connection assumes: data format 1, nothing granted.
  NegotiatedFeatures() = default;

  // Back to the unconnected values, for a connection that connects anew.
  void reset() { *this = NegotiatedFeatures(); }

  // The pieces of the anchor session's connect reply, each called where the
  // connect writes its trace lines, so the trace keeps its order. A grant is
  // only ever added: a connect that starts over on another host keeps what
  // an earlier reply of the same connect granted, until reset; the data
  // format, unknown parts, the varchar mode and the byte order follow every
  // reply. Each grant found writes one line to `trace` (may be null).
  //
  // The data format, the batch size, unknown parts and the varchar mode.
  void readFormat(Communication::Protocol::ConnectOptionsPart& options, TraceOStream* trace);
  // The reply named no distribution mode.
  void setDistributionWithoutServerSupport() { m_distribution_no_serversupport = true; }
  // BDX, and internal tables as parameters with it.
  void readBdx(Communication::Protocol::ConnectOptionsPart& options, TraceOStream* trace);
  // Null client information, prepare outside a transaction, implicit LOB
  // streaming and the byte order.
  void readServerSupport(Communication::Protocol::ConnectOptionsPart& options, TraceOStream* trace);
  // A reply without options: data format 0, the default batch size, and a
  // little-endian server.
  void readNoOptions();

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
