#pragma once
// TROBIX::ClientSettings: how a connection treats data on the client side,
// as its connect properties ask: blanks and empty strings of text, the
// decimal separator, date and time texts, decimal float scales, metadata
// mapping, simulated no-data-found, batch splitting, result-set scrolling,
// spatial types, the choice of a partition's session, the connect
// time-outs and whether the connection is associated with another one.
//
// The connection holds one; only connect writes it, and a reconnect's
// connect does so from inside another thread's round trip while statements
// of any thread read it without a lock. Every field is therefore an atomic
// read and written relaxed: each is a decision of its own (a strategy, a
// threshold, a separator, one flag) that publishes no other memory, so a
// reader gets the value before or after a write, never a torn one. What
// must be read as one (the connection's list of features) is read under
// the round-trip lock, which a reconnect holds throughout. Not copyable.
//
// Filled from the properties in three steps, each at its point of connect:
// readAtConnectStart before any session is opened (the fields connect
// needs), readAfterAnchorReply once the anchor session answered, and
// readRequestedFeatures once it is in place. The server may then refuse
// split batch commands and scrollable result sets. Each step reads only the
// properties; the map is amended by the connection, before the step.

#include <atomic>
#include <cstdint>

namespace TROBIX {

class ConnectProperties;

class ClientSettings {
 public:
  enum PartitionSelectionStrategy {
    STRATEGY_FIRSTFIT = 1,
    STRATEGY_ROUNDROBIN = 2,
    STRATEGY_SELECTONE = 3,
  };

  // The settings of an unconnected connection.
  ClientSettings() { reset(true); }
  ClientSettings(const ClientSettings&) = delete;
  ClientSettings& operator=(const ClientSettings&) = delete;

  // Back to the unconnected settings. The time-outs go only with the
  // connect details (`clearConnectDetails`); the spatial switch stays
  // until the next connect reads it again.
  void reset(bool clearConnectDetails);

  // The key of the first time-out property (CONNECTTIMEOUT,
  // NODECONNECTTIMEOUT) whose value is no unsigned number in C notation;
  // null when both are absent, empty or well-formed. A connect refuses such
  // a value rather than run without the limit it was asked for.
  static const char* malformedTimeout(const ConnectProperties& properties);

  // Split-batch threshold, split batch commands (only when given),
  // partition strategy, both time-outs, decimal separator and the
  // association with another connection. Never fails: unknown values
  // fall back to the defaults, numbers that do not parse read as 0 (a
  // connect has refused malformed time-outs before, see malformedTimeout).
  void readAtConnectStart(const ConnectProperties& properties);
  // The per-connection behaviour flags; never fails.
  void readAfterAnchorReply(const ConnectProperties& properties);
  // The spatial types switch.
  void readRequestedFeatures(const ConnectProperties& properties);

  // The server does not split batch commands: they stay whole.
  void refuseSplitBatchCommands() { m_splitbatchcommands.store(false, kRelaxed); }
  // The server decides whether result sets scroll, whatever was asked.
  void setScrollableResultSet(bool granted) { m_scrollableresultset.store(granted, kRelaxed); }

  char getDecimalSeparator() const { return m_decimalseparator.load(kRelaxed); }
  bool getChopBlanks() const { return m_chopblanks.load(kRelaxed); }
  bool getChopBlanksOnInput() const { return m_chopblanks_input.load(kRelaxed); }
  bool getSpaceOption() const { return m_spaceoption.load(kRelaxed); }
  bool isNoDataFoundSimulated() const { return m_simulate_nodatafound.load(kRelaxed); }
  bool isKuvoTimeFormat() const { return m_kuvotimeformat.load(kRelaxed); }
  bool getDisableKuvoTime() const { return m_disablekuvotime.load(kRelaxed); }
  bool getReportDecfloatScale() const { return m_decfloatscale.load(kRelaxed); }
  bool getMapDataTypes() const { return m_mapdatatypes.load(kRelaxed); }
  // Always false: nothing switches the 7-bit mode on.
  bool is7BitAscii() const { return false; }
  bool getSplitBatchCommands() const { return m_splitbatchcommands.load(kRelaxed); }
  std::int64_t getSplitBatchThreshold() const { return m_splitbatchthreshold.load(kRelaxed); }
  bool getResultSetIsScrollable() const { return m_scrollableresultset.load(kRelaxed); }
  bool isSpatialTypesSupported() const { return m_spatialsupport.load(kRelaxed); }
  PartitionSelectionStrategy getPartitionSelectionStrategy() const {
    return m_partitionselectionstrategy.load(kRelaxed);
  }
  // Time-outs in the properties' unit; 0 is no limit.
  std::uint32_t getConnectTimeout() const { return m_connecttimeout.load(kRelaxed); }
  std::uint32_t getNodeConnectTimeout() const { return m_nodeconnecttimeout.load(kRelaxed); }
  // A connect without a time-out of its own still ends: a server that never
  // answers the logon (one that waits for a TLS hello, say) would otherwise
  // hold the caller for ever.
  static constexpr std::uint32_t kDefaultConnectBound = 60000;
  // The limit a connect runs under: CONNECTTIMEOUT as given, 0 (no limit)
  // included, or the default bound where it is not given or empty.
  std::uint32_t getConnectBound() const {
    return m_connecttimeout_given.load(kRelaxed) ? getConnectTimeout() : kDefaultConnectBound;
  }
  bool isAssociatedWithOtherConnection() const { return m_isassociatedwithconnection.load(kRelaxed); }

 private:
  static constexpr std::memory_order kRelaxed = std::memory_order_relaxed;

  std::atomic<std::uint32_t> m_connecttimeout;
  // CONNECTTIMEOUT holds a number of its own: "0" asks for no limit.
  std::atomic<bool> m_connecttimeout_given;
  std::atomic<std::uint32_t> m_nodeconnecttimeout;
  std::atomic<bool> m_isassociatedwithconnection;
  std::atomic<bool> m_chopblanks_input;
  std::atomic<bool> m_spaceoption;
  std::atomic<bool> m_decfloatscale;
  std::atomic<bool> m_mapdatatypes;
  std::atomic<bool> m_disablekuvotime;
  std::atomic<bool> m_simulate_nodatafound;
  std::atomic<bool> m_chopblanks;
  std::atomic<bool> m_kuvotimeformat;
  std::atomic<bool> m_splitbatchcommands;
  std::atomic<char> m_decimalseparator;
  std::atomic<std::int64_t> m_splitbatchthreshold;
  std::atomic<PartitionSelectionStrategy> m_partitionselectionstrategy;
  std::atomic<bool> m_scrollableresultset;
  std::atomic<bool> m_spatialsupport{false};

  // A relaxed load is a plain load on the targets we build for: the
  // getters stay as cheap as the plain fields were.
  static_assert(std::atomic<std::int64_t>::is_always_lock_free, "threshold read with a lock");
  static_assert(std::atomic<PartitionSelectionStrategy>::is_always_lock_free, "strategy read with a lock");
};

}  // namespace TROBIX
