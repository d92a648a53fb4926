#pragma once
// TROBIX::ClientSettings: how a connection treats data on the client side,
// as its connect properties ask: blanks and empty strings of text, the
// decimal separator, date and time texts, decimal float scales, metadata
// mapping, simulated no-data-found, batch splitting, result-set scrolling,
// spatial types, the choice of a partition's session, the connect
// time-outs and whether the connection is associated with another one.
//
// A value: no locks, copied freely. The connection holds one and reads it
// where it reads its other flags; only connect writes it.
//
// Filled from the properties in three steps, each at its point of connect:
// readAtConnectStart before any session is opened (the fields connect
// needs), readAfterAnchorReply once the anchor session answered, and
// readRequestedFeatures once it is in place. The server may then refuse
// split batch commands and scrollable result sets. Each step reads only the
// properties; the map is amended by the connection, before the step.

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
  ClientSettings() = default;

  // Back to the unconnected settings. The time-outs go only with the
  // connect details (`clearConnectDetails`); the spatial switch stays
  // until the next connect reads it again.
  void reset(bool clearConnectDetails);

  // Split-batch threshold, split batch commands (only when given),
  // partition strategy, both time-outs, decimal separator and the
  // association with another connection. Never fails: unknown values
  // fall back to the defaults, numbers that do not parse read as 0.
  void readAtConnectStart(const ConnectProperties& properties);
  // The per-connection behaviour flags; never fails.
  void readAfterAnchorReply(const ConnectProperties& properties);
  // The spatial types switch.
  void readRequestedFeatures(const ConnectProperties& properties);

  // The server does not split batch commands: they stay whole.
  void refuseSplitBatchCommands() { m_splitbatchcommands = false; }
  // The server decides whether result sets scroll, whatever was asked.
  void setScrollableResultSet(bool granted) { m_scrollableresultset = granted; }

  char getDecimalSeparator() const { return m_decimalseparator; }
  bool getChopBlanks() const { return m_chopblanks; }
  bool getChopBlanksOnInput() const { return m_chopblanks_input; }
  bool getSpaceOption() const { return m_spaceoption; }
  bool isNoDataFoundSimulated() const { return m_simulate_nodatafound; }
  bool isKuvoTimeFormat() const { return m_kuvotimeformat; }
  bool getDisableKuvoTime() const { return m_disablekuvotime; }
  bool getReportDecfloatScale() const { return m_decfloatscale; }
  bool getMapDataTypes() const { return m_mapdatatypes; }
  // Always false: nothing switches the 7-bit mode on.
  bool is7BitAscii() const { return m_7bitascii; }
  bool getSplitBatchCommands() const { return m_splitbatchcommands; }
  std::int64_t getSplitBatchThreshold() const { return m_splitbatchthreshold; }
  bool getResultSetIsScrollable() const { return m_scrollableresultset; }
  bool isSpatialTypesSupported() const { return m_spatialsupport; }
  PartitionSelectionStrategy getPartitionSelectionStrategy() const { return m_partitionselectionstrategy; }
  // Time-outs in the properties' unit; 0 is no limit.
  std::uint32_t getConnectTimeout() const { return m_connecttimeout; }
  std::uint32_t getNodeConnectTimeout() const { return m_nodeconnecttimeout; }
  bool isAssociatedWithOtherConnection() const { return m_isassociatedwithconnection; }

 private:
  std::uint32_t m_connecttimeout = 0;
  std::uint32_t m_nodeconnecttimeout = 0;
  bool m_isassociatedwithconnection = false;
  bool m_7bitascii = false;
  bool m_chopblanks_input = false;
  bool m_spaceoption = false;
  bool m_decfloatscale = false;
  bool m_mapdatatypes = false;
  bool m_disablekuvotime = false;
  bool m_simulate_nodatafound = true;
  bool m_chopblanks = false;
  bool m_kuvotimeformat = false;
  bool m_splitbatchcommands = true;
  char m_decimalseparator = '.';
  std::int64_t m_splitbatchthreshold = 0;
  PartitionSelectionStrategy m_partitionselectionstrategy = STRATEGY_SELECTONE;
  bool m_scrollableresultset = false;
  bool m_spatialsupport = false;
};

}  // namespace TROBIX
