#pragma once
// TROBIX::NegotiatedFeatures: what the server granted a connection in the
// connect reply of its anchor session: the data format values travel in,
// how many rows one batch may carry, which parts and modes it understands
// (unknown parts, Kuvo varchar mode, BDX and internal tables as parameters,
// null client information, prepare outside a transaction, implicit LOB
// streaming), its byte order, and whether it knows distribution at all.
//
// The connection holds one. Its connect writes it from the anchor session's
// reply, and its init (reset) on close, kill and construction; a reconnect
// does both, under the round-trip lock, from inside another thread's round
// trip. Statements of any thread read the getters without a lock: every
// field is an atomic (see the fields for why relaxed is enough). What the
// client asked for (the connect properties) is in ClientSettings; the
// distribution mode, which both sides narrow, stays with the connection.

#include <atomic>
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
  NegotiatedFeatures() { reset(); }
  // The connection's one copy is read by other threads: nothing copies it.
  NegotiatedFeatures(const NegotiatedFeatures&) = delete;
  NegotiatedFeatures& operator=(const NegotiatedFeatures&) = delete;

  // Back to the unconnected values, for a connection that connects anew.
  void reset();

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
  void setDistributionWithoutServerSupport() {
    m_distribution_no_serversupport.store(true, std::memory_order_relaxed);
  }
  // BDX, and internal tables as parameters with it.
  void readBdx(Communication::Protocol::ConnectOptionsPart& options, TraceOStream* trace);
  // Null client information, prepare outside a transaction, implicit LOB
  // streaming and the byte order.
  void readServerSupport(Communication::Protocol::ConnectOptionsPart& options, TraceOStream* trace);
  // A reply without options: data format 0, the default batch size, and a
  // little-endian server.
  void readNoOptions();

  // The data format version values are sent and read in.
  std::uint8_t getDataFormatVersion() const { return m_dataformatversion.load(std::memory_order_relaxed); }
  std::int32_t getMaxNumberOfRecordsInBatch() const {
    return m_maxNumberOfRecordsInBatch.load(std::memory_order_relaxed);
  }
  // The server skips parts it does not know: the client may send them.
  bool getIgnoreUnknownParts() const { return m_ignoreunknownparts.load(std::memory_order_relaxed); }
  bool getKuvoVarcharMode() const { return m_kuvovarcharmode.load(std::memory_order_relaxed); }
  bool isBdxEnabled() const { return m_bdxenabled.load(std::memory_order_relaxed); }
  // Internal tables as parameters: granted only together with BDX.
  bool getKuvoItabParameter() const { return m_kuvoitabparameter.load(std::memory_order_relaxed); }
  bool isClientInfoNullValueSupported() const {
    return m_clientinfo_nullvaluesupported.load(std::memory_order_relaxed);
  }
  bool isPrepareNonTransactional() const { return m_preparenontransactional.load(std::memory_order_relaxed); }
  bool getImplicitLobStreaming() const { return m_implicitlobstreaming.load(std::memory_order_relaxed); }
  // Columnar images carry their numbers big-endian.
  bool isServerBigEndian() const { return m_isServerBigEndian.load(std::memory_order_relaxed); }
  // The reply named no distribution mode: the server cannot distribute.
  bool isDistributionWithoutServerSupport() const {
    return m_distribution_no_serversupport.load(std::memory_order_relaxed);
  }

 private:
  // Read and written relaxed: each value is a decision of its own (a byte
  // order, a batch size, one flag) that publishes no other memory, and no
  // statement takes two fields as one state, so there is nothing to order.
  // A reader during a reconnect gets the value before or after a write,
  // never a torn one. Only the list of connection features reads several
  // at once, and a copy goes field by field: taken during a reconnect,
  // either may show some of each reply. Set by reset().
  std::atomic<std::uint8_t> m_dataformatversion;
  std::atomic<std::int32_t> m_maxNumberOfRecordsInBatch;
  std::atomic<bool> m_ignoreunknownparts;
  std::atomic<bool> m_kuvovarcharmode;
  std::atomic<bool> m_bdxenabled;
  std::atomic<bool> m_kuvoitabparameter;
  std::atomic<bool> m_clientinfo_nullvaluesupported;
  std::atomic<bool> m_preparenontransactional;
  std::atomic<bool> m_implicitlobstreaming;
  std::atomic<bool> m_isServerBigEndian;
  std::atomic<bool> m_distribution_no_serversupport;

  // Lock-free, a relaxed load is a plain load on the targets we build for:
  // the getters stay as cheap as the plain fields were.
  static_assert(std::atomic<std::uint8_t>::is_always_lock_free, "data format read with a lock");
  static_assert(std::atomic<std::int32_t>::is_always_lock_free, "batch size read with a lock");
  static_assert(std::atomic<bool>::is_always_lock_free, "flags read with a lock");
};

}  // namespace TROBIX
