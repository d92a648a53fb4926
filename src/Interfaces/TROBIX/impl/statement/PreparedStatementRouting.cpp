// Which session a prepared statement's single row goes to.
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

ClientConnectionID PreparedStatement::selectRoutedSession(bool& localonly) {
  localonly = false;
  if (m_parseinfo->getPartitionMethod() == P::PartitionMethod_Hash) {
    std::uint32_t volume = 0xFFFFFFFFu;
    bool single = false;
    viz::string buffer(getAllocator());
    if (m_parseinfo->computeVolumeID(volume, *this, 0, m_bindingtype, buffer, single) == TROBIX_OK) {
      const ClientConnectionID session = m_parseinfo->selectPhysicalConnection(volume, error());
      // A session that is not the volume's (the primary, when the volume's
      // cannot be had) must not be told the row is its own.
      if (session != 0) localonly = single && m_parseinfo->isSessionOfVolume(session, volume);
      return session;
    }
  }
  return m_parseinfo->selectPhysicalConnection(error());
}

}  // namespace TROBIX
