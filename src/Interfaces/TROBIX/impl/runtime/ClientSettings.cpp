/*
 * Turns the texts of a connection's properties into typed settings and puts them back to their
 * unconnected values. Small helpers parse one text each; three read steps store the results in the
 * order of a connect. A later step may store a field that an earlier one wrote, as with split
 * batch commands, so the order of the calls decides the final value. Fields are stored one by one,
 * so another thread can see new and old values side by side during a step.
 */
#include "Interfaces/TROBIX/impl/runtime/ClientSettings.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/support/PropertyText.hpp"

namespace TROBIX {
namespace {

// An unsigned number in C notation (decimal, 0x hexadecimal, 0 octal) and
// nothing else: no sign, no blank, no text after the digits. A number too
// large for 32 bits is held at the largest, not wrapped into a short
// time-out. False for any other text, which must not pass as no limit.
bool parseTimeout(const char* text, std::uint32_t& value) {
  // strtoull itself skips blanks and takes a sign, and would turn "-5" into a huge number, so the
  // first character must be a digit.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  // strtoull leaves errno alone on success; a stale ERANGE would turn "5" into the largest value.
  errno = 0;
  const unsigned long long number = std::strtoull(text, &end, 0);
  // Parsing stops at the first character that does not fit: at the 8 of "08", the x of "0x", the s
  // of "5s".
  if (end == text || *end != '\0') return false;
  // ERANGE covers numbers beyond 64 bits, the comparison those between: "4294967296" becomes
  // 4294967295, where a plain cast would give 0, no limit.
  value = errno == ERANGE || number > std::numeric_limits<std::uint32_t>::max()
              ? std::numeric_limits<std::uint32_t>::max()
              : static_cast<std::uint32_t>(number);
  return true;
}

// An empty value means no limit, like "0"; the connect has refused a
// malformed one before the time-outs are read (malformedTimeout).
std::uint32_t timeoutOf(const ConnectProperties& properties, const char* key) {
  const char* text = properties.getProperty(key, "0");
  std::uint32_t value = 0;
  if (text == nullptr || !parseTimeout(text, value)) return 0;
  return value;
}

// The order counts: readAtConnectStart picks the keys by index, and malformedTimeout reports the
// first bad one in this order.
const char* const kTimeoutKeys[] = {ConnectKey::CONNECTTIMEOUT, ConnectKey::NODECONNECTTIMEOUT};

// Held within 32 bits rather than wrapped into another number.
std::int64_t thresholdOf(const ConnectProperties& properties) {
  const char* text = properties.getProperty(ConnectKey::SPLITBATCHTHRESHOLD, "0");
  // Reads leading decimal digits and ignores what follows: "12abc" gives 12, "abc" gives 0. A
  // negative number is kept.
  const long value = text == nullptr ? 0 : std::strtol(text, nullptr, 10);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return value;
}

// Matches without regard to ASCII case; a text that names neither strategy below selects
// STRATEGY_SELECTONE.
ClientSettings::PartitionSelectionStrategy strategyOf(const ConnectProperties& properties) {
  const char* strategy = properties.getProperty(ConnectKey::PARTITIONSELECTSTRATEGY);
  if (::support::equalsIgnoringAsciiCase(strategy, "FIRSTFIT")) return ClientSettings::STRATEGY_FIRSTFIT;
  if (::support::equalsIgnoringAsciiCase(strategy, "ROUNDROBIN")) return ClientSettings::STRATEGY_ROUNDROBIN;
  return ClientSettings::STRATEGY_SELECTONE;
}

}  // namespace

// Must run before readAtConnectStart, which reads "abc" as 0 and would so lift the limit. The
// parsed number is dropped; the result is the key, not its text.
const char* ClientSettings::malformedTimeout(const ConnectProperties& properties) {
  for (const char* key : kTimeoutKeys) {
    const char* text = properties.getProperty(key);
    std::uint32_t value = 0;
    if (text != nullptr && !parseTimeout(text, value)) return key;
  }
  return nullptr;
}

void ClientSettings::reset(bool clearConnectDetails) {
  // The time-outs go only with the connect details; the spatial switch
  // stays until the next connect reads it again.
  if (clearConnectDetails) {
    m_connecttimeout.store(0, kRelaxed);
    // Cleared together with the time-out: a flag left true beside a 0 would make getConnectBound
    // return no limit instead of the default bound.
    m_connecttimeout_given.store(false, kRelaxed);
    m_nodeconnecttimeout.store(0, kRelaxed);
  }
  m_isassociatedwithconnection.store(false, kRelaxed);
  m_chopblanks_input.store(false, kRelaxed);
  m_spaceoption.store(false, kRelaxed);
  m_decfloatscale.store(false, kRelaxed);
  m_mapdatatypes.store(false, kRelaxed);
  m_disablekuvotime.store(false, kRelaxed);
  // This flag and split batch commands are on by default; readAfterAnchorReply uses the same
  // defaults for absent keys.
  m_simulate_nodatafound.store(true, kRelaxed);
  m_chopblanks.store(false, kRelaxed);
  m_kuvotimeformat.store(false, kRelaxed);
  m_splitbatchcommands.store(true, kRelaxed);
  m_decimalseparator.store('.', kRelaxed);
  m_splitbatchthreshold.store(0, kRelaxed);
  m_partitionselectionstrategy.store(STRATEGY_SELECTONE, kRelaxed);
  m_scrollableresultset.store(false, kRelaxed);
}

void ClientSettings::readAtConnectStart(const ConnectProperties& p) {
  m_splitbatchthreshold.store(thresholdOf(p), kRelaxed);
  // Without the key nothing is stored, so the value of an earlier connect stays until
  // readAfterAnchorReply.
  if (p.containsProperty(ConnectKey::SPLITBATCHCOMMANDS))
    m_splitbatchcommands.store(p.getBooleanProperty(ConnectKey::SPLITBATCHCOMMANDS, true), kRelaxed);
  m_partitionselectionstrategy.store(strategyOf(p), kRelaxed);
  m_connecttimeout.store(timeoutOf(p, kTimeoutKeys[0]), kRelaxed);
  // An absent key and "0" both store 0 above; this flag tells them apart for getConnectBound.
  const char* connectTimeout = p.getProperty(kTimeoutKeys[0]);
  m_connecttimeout_given.store(connectTimeout != nullptr && connectTimeout[0] != '\0', kRelaxed);
  m_nodeconnecttimeout.store(timeoutOf(p, kTimeoutKeys[1]), kRelaxed);
  const char* separator = p.getProperty(ConnectKey::DECIMALPOINTSEPARATOR, ".");
  // Only the first character counts: ",x" gives ','.
  m_decimalseparator.store(separator == nullptr ? '\0' : separator[0], kRelaxed);
  // The presence of the key decides; its value is not read here.
  m_isassociatedwithconnection.store(p.containsProperty(ConnectKey::ASSOCIATEDCONNECTIONID), kRelaxed);
}

// Stores every flag below, given or not. It must run before refuseSplitBatchCommands and
// setScrollableResultSet, whose results it would otherwise overwrite.
void ClientSettings::readAfterAnchorReply(const ConnectProperties& p) {
  m_chopblanks_input.store(p.getBooleanProperty(ConnectKey::CHOPBLANKSINPUT, false), kRelaxed);
  m_spaceoption.store(p.getBooleanProperty(ConnectKey::SPACEOPTION, false), kRelaxed);
  m_simulate_nodatafound.store(p.getBooleanProperty(ConnectKey::SIMULATE_NODATAFOUND, true), kRelaxed);
  m_chopblanks.store(p.getBooleanProperty(ConnectKey::CHOPBLANKS, false), kRelaxed);
  m_kuvotimeformat.store(p.getBooleanProperty(ConnectKey::KUVOTIMEFORMAT, false), kRelaxed);
  m_decfloatscale.store(p.getBooleanProperty(ConnectKey::REPORTDECFLOATSCALE, false), kRelaxed);
  m_mapdatatypes.store(p.getBooleanProperty(ConnectKey::COMPATIBLEMETADATA, false), kRelaxed);
  m_disablekuvotime.store(p.getBooleanProperty(ConnectKey::DISABLEDATETOCHARACTER, false), kRelaxed);
  m_splitbatchcommands.store(p.getBooleanProperty(ConnectKey::SPLITBATCHCOMMANDS, true), kRelaxed);
  m_scrollableresultset.store(p.getBooleanProperty(ConnectKey::SCROLLABLERESULT, false), kRelaxed);
}

void ClientSettings::readRequestedFeatures(const ConnectProperties& p) {
  m_spatialsupport.store(p.getBooleanProperty(ConnectKey::SPATIALTYPES, false), kRelaxed);
}

}  // namespace TROBIX
