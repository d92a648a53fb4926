/*
 * Turns the text of connect properties into typed settings. Small helpers parse numbers and the
 * partition strategy, and hold numbers within 32 bits; the read methods assign the results field
 * by field. The steps overlap: the split batch switch is read at connect start and again after the
 * anchor reply, where the later reading wins.
 */
#include "Interfaces/TROBIX/impl/ClientSettings.hpp"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <strings.h>

#include "Interfaces/TROBIX/impl/ConnectProperties.hpp"

namespace TROBIX {
namespace {

bool equalsNoCase(const char* value, const char* text) {
  return value != nullptr && strcasecmp(value, text) == 0;
}

// An unsigned number in C notation (decimal, 0x hexadecimal, 0 octal); an
// empty value means no limit, like "0". A number too large for 32 bits is
// held at the largest, not wrapped into a short time-out.
std::uint32_t timeoutOf(const ConnectProperties& properties, const char* key) {
  // An absent key gives "0" and an empty value gives null, so both end as 0. Base 0 below lets the
  // prefix choose the notation: "0x10" is 16, "010" is 8, and "5000000000" is held at 4294967295.
  const char* text = properties.getProperty(key, "0");
  if (text == nullptr) return 0;
  // strtoull sets errno only on failure, so an ERANGE left by an earlier call would otherwise pass
  // for an overflow here.
  errno = 0;
  const unsigned long long value = std::strtoull(text, nullptr, 0);
  if (errno == ERANGE || value > std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// Held within 32 bits rather than wrapped into another number.
std::int64_t thresholdOf(const ConnectProperties& properties) {
  const char* text = properties.getProperty("SPLITBATCHTHRESHOLD", "0");
  // Base 10 only, unlike the time-outs: "010" is 10, and "0x10" stops at the x and gives 0. strtol
  // itself stops at the limits of long, so the checks below also catch longer numbers.
  const long value = text == nullptr ? 0 : std::strtol(text, nullptr, 10);
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return value;
}

ClientSettings::PartitionSelectionStrategy strategyOf(const ConnectProperties& properties) {
  // Without the property this is null, which equalsNoCase takes as no match, so absent and unknown
  // names both end at STRATEGY_SELECTONE.
  const char* strategy = properties.getProperty("PARTITIONSELECTSTRATEGY");
  if (equalsNoCase(strategy, "FIRSTFIT")) return ClientSettings::STRATEGY_FIRSTFIT;
  if (equalsNoCase(strategy, "ROUNDROBIN")) return ClientSettings::STRATEGY_ROUNDROBIN;
  return ClientSettings::STRATEGY_SELECTONE;
}

}  // namespace

void ClientSettings::reset(bool clearConnectDetails) {
  // Starting from a default object means that a field not carried over below is reset, including
  // one added later.
  ClientSettings fresh;
  if (!clearConnectDetails) {
    fresh.m_connecttimeout = m_connecttimeout;
    fresh.m_nodeconnecttimeout = m_nodeconnecttimeout;
  }
  fresh.m_spatialsupport = m_spatialsupport;
  *this = fresh;
}

void ClientSettings::readAtConnectStart(const ConnectProperties& p) {
  m_splitbatchthreshold = thresholdOf(p);
  // Without the property the current value stays. A property that is present but empty sets true,
  // the default given here.
  if (p.containsProperty("SPLITBATCHCOMMANDS"))
    m_splitbatchcommands = p.getBooleanProperty("SPLITBATCHCOMMANDS", true);
  m_partitionselectionstrategy = strategyOf(p);
  m_connecttimeout = timeoutOf(p, "CONNECTTIMEOUT");
  m_nodeconnecttimeout = timeoutOf(p, "NODECONNECTTIMEOUT");
  const char* separator = p.getProperty("DECIMALPOINTSEPARATOR", ".");
  // Only the first character counts. An absent property gives '.', an empty one reads as null and
  // gives '\0'.
  m_decimalseparator = separator == nullptr ? '\0' : separator[0];
  m_isassociatedwithconnection = p.containsProperty("ASSOCIATEDCONNECTIONID");
}

void ClientSettings::readAfterAnchorReply(const ConnectProperties& p) {
  m_chopblanks_input = p.getBooleanProperty("CHOPBLANKSINPUT", false);
  m_spaceoption = p.getBooleanProperty("SPACEOPTION", false);
  m_simulate_nodatafound = p.getBooleanProperty("SIMULATE_NODATAFOUND", true);
  m_chopblanks = p.getBooleanProperty("CHOPBLANKS", false);
  m_kuvotimeformat = p.getBooleanProperty("KUVOTIMEFORMAT", false);
  m_decfloatscale = p.getBooleanProperty("REPORTDECFLOATSCALE", false);
  m_mapdatatypes = p.getBooleanProperty("COMPATIBLEMETADATA", false);
  m_disablekuvotime = p.getBooleanProperty("DISABLEDATETOCHARACTER", false);
  // Overwrites the value from connect start, and the next line does the same for scrolling, so a
  // server's refusal has to be applied after this step or it is lost.
  m_splitbatchcommands = p.getBooleanProperty("SPLITBATCHCOMMANDS", true);
  m_scrollableresultset = p.getBooleanProperty("SCROLLABLERESULT", false);
}

void ClientSettings::readRequestedFeatures(const ConnectProperties& p) {
  m_spatialsupport = p.getBooleanProperty("SPATIALTYPES", false);
}

}  // namespace TROBIX
