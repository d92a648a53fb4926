/*
 * Renders a locator as trace text, packing its bytes and session id into one local buffer for a
 * single hex run.
 */
#include "Interfaces/TROBIX/impl/lob/LocatorID.hpp"

#include <cstdint>

#include "viz/base/ostream.hpp"

namespace TROBIX {

TraceOStream& operator<<(TraceOStream& os, const LocatorID& id) {
  unsigned char bytes[12];
  std::memcpy(bytes, id.data(), 8);
  const std::uint32_t cid = static_cast<std::uint32_t>(id.getClientConnectionID());
  // Shifting, unlike memcpy, gives the same order on every host: id 258 becomes 02 01 00 00.
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<unsigned char>(cid >> (8 * i));
  os << "LOCATOR[" << tracehex(bytes, sizeof bytes) << ":" << id.getClientConnectionID() << "]";
  return os;
}

}  // namespace TROBIX
