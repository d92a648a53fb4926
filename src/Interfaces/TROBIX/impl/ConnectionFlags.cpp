// The connection's flags from its connect properties.

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <strings.h>

#include "Interfaces/TROBIX/impl/Connection.hpp"

namespace TROBIX {
namespace {

// Turns the connection's text properties into its member flags in two steps. checkProperties puts
// defaults and derived settings into m_properties and reads the distribution, batch, time-out and
// separator members from it; setFlagsFromConnectionProperties then reads the boolean flags and,
// except on a reconnect, the current schema. The two share m_properties, so what the first puts
// there decides what the second reads: RECONNECT counts as on by default just because
// checkProperties has put it. Both ask isZemkalo whether the mode's own settings apply.
bool isZemkalo(const ConnectProperties& properties) {
  // Only the exact text counts; callers rely on "zemkalo" staying INTERNAL.
  const char* mode = properties.getProperty("SQLMODE", "INTERNAL");
  return mode != nullptr && std::strcmp(mode, "ZEMKALO") == 0;
}

// A null value matches nothing, so a property without a value ends in the last branch of the
// comparisons below.
bool equalsNoCase(const char* value, const char* text) {
  return value != nullptr && strcasecmp(value, text) == 0;
}

// An unsigned number in C notation (decimal, 0x hexadecimal, 0 octal); an
// empty value means no limit, like "0". A number too large for 32 bits is
// held at the largest, not wrapped into a short time-out.
std::uint32_t timeoutOf(const ConnectProperties& properties, const char* key) {
  const char* text = properties.getProperty(key, "0");
  if (text == nullptr) return 0;
  // strtoull sets errno on overflow but does not clear it on success; an ERANGE left by an earlier
  // call would otherwise turn a good value into the largest.
  errno = 0;
  const unsigned long long value = std::strtoull(text, nullptr, 0);
  // Two tests are needed: 5000000000 fits 64 bits and raises no ERANGE, yet exceeds 4294967295.
  // Both kinds of overflow end at that largest value.
  if (errno == ERANGE || value > std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace

void Connection::checkProperties() {
  ConnectProperties& p = m_properties;
  // Put without asking whether the property exists, unlike RECONNECT and DISTRIBUTION below, which
  // give way to the caller's choice.
  p.put("COMPLETEARRAYEXECUTION", "1");
  p.put("LARGENUMBEROFPARAMETERSUPPORT", "1");
  const bool zemkalo = isZemkalo(p);
  if (zemkalo) {
    if (p.containsProperty("DATAFORMATSUPPORT")) {
      const char* text = p.getProperty("DATAFORMATSUPPORT", "1");
      const long level = text == nullptr ? 0 : std::strtol(text, nullptr, 10);
      // Level 3 and above asks for this, level 2 does not. Text that is no number counts as 0, and
      // a value the caller set for DISABLEDATETOCHARACTER stays.
      if (level > 2 && !p.containsProperty("DISABLEDATETOCHARACTER")) p.put("DISABLEDATETOCHARACTER", "1");
    } else if (!p.containsProperty("COMPATIBLEMETADATA")) {
      // Reached only without DATAFORMATSUPPORT: a caller who names a format level does not get the
      // compatible metadata by default.
      p.put("COMPATIBLEMETADATA", "1");
    }
    p.put("TABLEOUTPUTPARAMETERSUPPORT", "1");
    p.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
  }
  // This put is what makes reconnecting the default, since the later read of RECONNECT falls back
  // to false.
  if (!p.containsProperty("RECONNECT")) p.put("RECONNECT", "1");
  if (!p.containsProperty("DISTRIBUTION")) p.put("DISTRIBUTION", "STATEMENT");
  const char* distribution = p.getProperty("DISTRIBUTION");
  if (equalsNoCase(distribution, "CONNECTION")) {
    m_distributionmode = DISTRIBUTION_CONNECTION;
  } else if (equalsNoCase(distribution, "STATEMENT")) {
    // STATEMENT selects the combined statement and connection mode; statement routing alone has
    // its own word, STATEMENT_ONLY.
    m_distributionmode = DISTRIBUTION_STATEMENT_CONNECTION;
  } else if (equalsNoCase(distribution, "STATEMENT_ONLY")) {
    m_distributionmode = DISTRIBUTION_STATEMENT_ONLY;
  } else {
    // Text that matches none of the words switches distribution off without an error.
    m_distributionmode = DISTRIBUTION_OFF;
  }

  const char* threshold = p.getProperty("SPLITBATCHTHRESHOLD", "0");
  const long value = threshold == nullptr ? 0 : std::strtol(threshold, nullptr, 10);
  // Held within 32 bits rather than wrapped into another number.
  if (value > std::numeric_limits<std::int32_t>::max()) {
    m_splitbatchthreshold = std::numeric_limits<std::int32_t>::max();
  } else if (value < std::numeric_limits<std::int32_t>::min()) {
    m_splitbatchthreshold = std::numeric_limits<std::int32_t>::min();
  } else {
    m_splitbatchthreshold = value;
  }
  // Leaves the member as it is when the property is absent; setFlagsFromConnectionProperties reads
  // the property again, with true as its default.
  if (p.containsProperty("SPLITBATCHCOMMANDS"))
    m_splitbatchcommands = p.getBooleanProperty("SPLITBATCHCOMMANDS", true);

  const char* strategy = p.getProperty("PARTITIONSELECTSTRATEGY");
  if (equalsNoCase(strategy, "FIRSTFIT")) {
    m_partitionselectionstrategy = STRATEGY_FIRSTFIT;
  } else if (equalsNoCase(strategy, "ROUNDROBIN")) {
    m_partitionselectionstrategy = STRATEGY_ROUNDROBIN;
  } else {
    m_partitionselectionstrategy = STRATEGY_SELECTONE;
  }

  m_connecttimeout = timeoutOf(p, "CONNECTTIMEOUT");
  m_nodeconnecttimeout = timeoutOf(p, "NODECONNECTTIMEOUT");
  const char* separator = p.getProperty("DECIMALPOINTSEPARATOR", ".");
  // One character counts: a value of ",x" gives a comma. An empty value gives the terminator, the
  // same as null.
  m_decimalseparator = separator == nullptr ? '\0' : separator[0];
  // Presence alone decides; the value is not looked at.
  m_isassociatedwithconnection = p.containsProperty("ASSOCIATEDCONNECTIONID");
}

void Connection::setFlagsFromConnectionProperties(bool reconnect) {
  ConnectProperties& p = m_properties;
  if (isZemkalo(p)) {
    // The mode's values go into the properties first, so the reads below need no special case:
    // SIMULATE_NODATAFOUND, true by default, comes out false here.
    p.put("CHOPBLANKSINPUT", "1");
    p.put("SPACEOPTION", "0");
    p.put("SIMULATE_NODATAFOUND", "0");
    p.put("KUVOTIMEFORMAT", "1");
    p.put("REPORTDECFLOATSCALE", "1");
    p.put("TABLEOUTPUTPARAMETERSUPPORT", "1");
    p.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
    m_client_sqlmode = TROBIX_ZEMKALO;
  }
  m_chopblanks_input = p.getBooleanProperty("CHOPBLANKSINPUT", false);
  m_spaceoption = p.getBooleanProperty("SPACEOPTION", false);
  m_simulate_nodatafound = p.getBooleanProperty("SIMULATE_NODATAFOUND", true);
  m_chopblanks = p.getBooleanProperty("CHOPBLANKS", false);
  // The fallback is the current value, so without an AUTOCOMMIT property a setting made on the
  // connection outlives a reconnect.
  m_autocommit = p.getBooleanProperty("AUTOCOMMIT", m_autocommit);
  m_kuvotimeformat = p.getBooleanProperty("KUVOTIMEFORMAT", false);
  m_reconnect = p.getBooleanProperty("RECONNECT", false);
  m_decfloatscale = p.getBooleanProperty("REPORTDECFLOATSCALE", false);
  m_mapdatatypes = p.getBooleanProperty("COMPATIBLEMETADATA", false);
  m_disablekuvotime = p.getBooleanProperty("DISABLEDATETOCHARACTER", false);
  m_splitbatchcommands = p.getBooleanProperty("SPLITBATCHCOMMANDS", true);
  m_scrollableresultset = p.getBooleanProperty("SCROLLABLERESULT", false);
  // A reconnect must stop here: the schema in use may have changed since connect, and reading the
  // property again would put the old one back.
  if (reconnect) return;
  // CURRENTSCHEMA wins when both names are present; CS is looked at only without it.
  const char* key = p.containsProperty("CURRENTSCHEMA") ? "CURRENTSCHEMA" : "CS";
  if (p.containsProperty(key)) {
    const char* schema = p.getProperty(key);
    m_currentschema.set(schema == nullptr ? "" : schema, TROBIX_StringEncodingType::Ascii);
  } else {
    // Clears what an earlier connect on this object may have left.
    m_currentschema.clear(TROBIX_StringEncodingType::Ascii);
  }
}

ClientInfo* Connection::getClientInfo() {
  // Starts with a clean error like a call of its own. The pointer returned is to a member, so it
  // is valid as long as the connection and must not be freed.
  clearError();
  return &m_clientInfo;
}

}  // namespace TROBIX
