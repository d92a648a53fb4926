#pragma once
// TROBIX::LocatorID: the client's name of a server LOB, the server's 8-byte
// locator together with the client connection id of the session that handed
// it out (a locator means nothing on any other session). A plain value,
// copied freely and compared byte-wise; the bytes are never interpreted.
// All-zero bytes are nil (no server LOB yet), whatever the session.

#include <cstring>

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/topology/Transaction.hpp"
#include "api/Communication/Protocol/RawExecuteLOBDescriptor.hpp"

namespace TROBIX {

class LocatorID {
 public:
  LocatorID() = default;
  explicit LocatorID(ClientConnectionID clientconnectionid) : m_clientconnectionid(clientconnectionid) {}
  // Copies 8 bytes from locator (a descriptor's or a reply's locator field).
  LocatorID(const unsigned char* locator, ClientConnectionID clientconnectionid)
      : m_clientconnectionid(clientconnectionid) {
    std::memcpy(m_locatorid, locator, sizeof m_locatorid);
  }

  const Communication::Protocol::LocatorIDType& data() const { return m_locatorid; }
  Communication::Protocol::LocatorIDType& asLocatorIDType() { return m_locatorid; }
  ClientConnectionID getClientConnectionID() const { return m_clientconnectionid; }

  bool operator==(const LocatorID& other) const {
    return m_clientconnectionid == other.m_clientconnectionid && equals(other.m_locatorid);
  }
  bool operator!=(const LocatorID& other) const { return !(*this == other); }
  bool equals(const unsigned char* locator) const { return std::memcmp(m_locatorid, locator, 8) == 0; }
  bool isNil() const {
    static const unsigned char kZero[8] = {};
    return equals(kZero);
  }

 private:
  Communication::Protocol::LocatorIDType m_locatorid = {};
  ClientConnectionID m_clientconnectionid = 0;
};

// "LOCATOR[" 24 upper-case hex digits (the 8 locator bytes, then the
// connection id's 4 bytes least significant first) ":" id "]".
TraceOStream& operator<<(TraceOStream& os, const LocatorID& id);

}  // namespace TROBIX
