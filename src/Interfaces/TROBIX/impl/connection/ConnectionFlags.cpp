// The connection's flags from its connect properties.

#include <cstdlib>
#include <cstring>

#include "Interfaces/TROBIX/impl/runtime/ConnectPropertyKeys.hpp"
#include "Interfaces/TROBIX/impl/support/PropertyText.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

namespace TROBIX {
namespace {

bool isZemkalo(const ConnectProperties& properties) {
  // Only the exact text counts; callers rely on "zemkalo" staying INTERNAL.
  const char* mode = properties.getProperty(ConnectKey::SQLMODE, "INTERNAL");
  // A property whose text is null counts as not ZEMKALO, and the test keeps that null out of
  // strcmp.
  return mode != nullptr && std::strcmp(mode, "ZEMKALO") == 0;
}

}  // namespace

// Writes forced values and defaults back into the property map, so it has to run before
// setFlagsFromConnectionProperties, which reads them from there. A bare put overrides what was
// given; one behind containsProperty keeps it.
void Connection::checkProperties() {
  ConnectProperties& p = m_properties;
  p.put("COMPLETEARRAYEXECUTION", "1");
  p.put("LARGENUMBEROFPARAMETERSUPPORT", "1");
  const bool zemkalo = isZemkalo(p);
  if (zemkalo) {
    if (p.containsProperty(ConnectKey::DATAFORMATSUPPORT)) {
      // With "4" the level is above 2 and DISABLEDATETOCHARACTER is added unless given; "2" adds
      // nothing, and text without leading digits reads as 0.
      const char* text = p.getProperty(ConnectKey::DATAFORMATSUPPORT, "1");
      const long level = text == nullptr ? 0 : std::strtol(text, nullptr, 10);
      if (level > 2 && !p.containsProperty(ConnectKey::DISABLEDATETOCHARACTER)) p.put("DISABLEDATETOCHARACTER", "1");
    } else if (!p.containsProperty(ConnectKey::COMPATIBLEMETADATA)) {
      p.put("COMPATIBLEMETADATA", "1");
    }
    p.put("TABLEOUTPUTPARAMETERSUPPORT", "1");
    p.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
  }
  if (!p.containsProperty(ConnectKey::RECONNECT)) p.put("RECONNECT", "1");
  if (!p.containsProperty(ConnectKey::DISTRIBUTION)) p.put("DISTRIBUTION", "STATEMENT");
  // A missing key was filled with STATEMENT just above, so only unmatched text, such as
  // "STATMENT", falls through to DISTRIBUTION_OFF.
  const char* distribution = p.getProperty(ConnectKey::DISTRIBUTION);
  if (::support::equalsIgnoringAsciiCase(distribution, "CONNECTION")) {
    m_distributionmode = DISTRIBUTION_CONNECTION;
  } else if (::support::equalsIgnoringAsciiCase(distribution, "STATEMENT")) {
    m_distributionmode = DISTRIBUTION_STATEMENT_CONNECTION;
  } else if (::support::equalsIgnoringAsciiCase(distribution, "STATEMENT_ONLY")) {
    m_distributionmode = DISTRIBUTION_STATEMENT_ONLY;
  } else {
    m_distributionmode = DISTRIBUTION_OFF;
  }
  // Comes last so that the settings see the values put above.
  m_settings.readAtConnectStart(p);
}

void Connection::setFlagsFromConnectionProperties(bool reconnect) {
  ConnectProperties& p = m_properties;
  if (isZemkalo(p)) {
    p.put("CHOPBLANKSINPUT", "1");
    p.put("SPACEOPTION", "0");
    p.put("SIMULATE_NODATAFOUND", "0");
    p.put("KUVOTIMEFORMAT", "1");
    p.put("REPORTDECFLOATSCALE", "1");
    p.put("TABLEOUTPUTPARAMETERSUPPORT", "1");
    p.put("DESCRIBETABLEOUTPUTPARAMETER", "1");
    m_session.setSQLMode(TROBIX_ZEMKALO);
  }
  m_settings.readAfterAnchorReply(p);
  // Without AUTOCOMMIT the session keeps the value it has.
  m_session.setAutoCommit(p.getBooleanProperty(ConnectKey::AUTOCOMMIT, m_session.getAutoCommit()));
  m_reconnect = p.getBooleanProperty(ConnectKey::RECONNECT, false);
  // On a reconnect the session's schema stays; reading it again would replace it with the one in
  // the properties.
  if (reconnect) return;
  m_session.readCurrentSchema(p);
}

ClientInfo* Connection::getClientInfo() {
  clearError();
  return &m_clientInfo;
}

}  // namespace TROBIX
