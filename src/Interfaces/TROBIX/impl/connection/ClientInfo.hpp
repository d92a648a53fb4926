#pragma once
// TROBIX::ClientInfo: a connection's client information, a ConnectProperties
// map whose every stored value marks all sessions of the connection, so that
// the next request of each carries the client information again. Erasing
// does not mark them.

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"

namespace TROBIX {

class PhysicalConnectionSet;

class ClientInfo : public ConnectProperties {
 public:
  // `sessions` and `allocator` must outlive the map.
  ClientInfo(viz::allocator& allocator, PhysicalConnectionSet& sessions)
      : ConnectProperties(allocator), m_physicalConns(sessions) {}

  void setProperty(const char* key, const char* value, TROBIX_StringEncoding encoding) override;
  void setProperty(const char* key, const char* value, TROBIX_Length length, TROBIX_StringEncoding encoding) override;
  using ConnectProperties::getProperty;
  // Converts the value into `buffer` (`size` bytes) in `encoding`:
  // TROBIX_NO_DATA_FOUND for an absent key (nothing touched); TROBIX_OK with
  // *lengthIndicator -1 for an empty value; else the conversion's result
  // (TROBIX_DATA_TRUNC with the full length, TROBIX_NOT_OK on failure).
  TROBIX_Retcode getProperty(const char* key, char* buffer, TROBIX_Length* lengthIndicator, TROBIX_Length size,
                             TROBIX_StringEncoding encoding, bool terminate) const;

 private:
  PhysicalConnectionSet& m_physicalConns;
};

}  // namespace TROBIX
