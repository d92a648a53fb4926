#include "Interfaces/TROBIX/impl/connection/ClientInfo.hpp"

#include "Interfaces/TROBIX/impl/connection/PhysicalConnectionSet.hpp"

namespace TROBIX {

void ClientInfo::setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) {
  ConnectProperties::setProperty(key, value, encoding);
  m_physicalConns.signalChangeOfClientInfo();
}

void ClientInfo::setProperty(const char* key, const char* value, TROBIX_Length length,
                             TROBIX_StringEncoding encoding) {
  ConnectProperties::setProperty(key, value, length, encoding);
  m_physicalConns.signalChangeOfClientInfo();
}

TROBIX_Retcode ClientInfo::getProperty(const char* key, char* buffer, TROBIX_Length* lengthIndicator,
                                       TROBIX_Length size, TROBIX_StringEncoding encoding, bool terminate) const {
  const EncodedString* value = getValue(key);
  if (value == nullptr) return TROBIX_NO_DATA_FOUND;
  if (value->length() == 0) {
    if (lengthIndicator != nullptr) *lengthIndicator = -1;
    return TROBIX_OK;
  }
  return value->convert(buffer, encoding, size, lengthIndicator, nullptr, terminate);
}

}  // namespace TROBIX
