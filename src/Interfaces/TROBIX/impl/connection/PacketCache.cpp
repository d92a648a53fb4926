// The connection's one-slot cache of request buffers.

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

std::uint64_t Connection::getPacketSize() const { return m_physical_connections.getPacketSize(); }

namespace {

// getRequestPacket's end where a buffer is to be made or the packet holds
// one: apart, so that the usual taking of the cached buffer into an empty
// packet calls nothing.
[[gnu::noinline]] void adoptAllocated(RequestPacket& packet, void* buffer, std::uint64_t size) {
  if (buffer == nullptr) buffer = packet.allocator.allocate(static_cast<std::size_t>(size));
  packet.adoptBuffer(buffer, static_cast<std::size_t>(size));
}

}  // namespace

TROBIX_Retcode Connection::getRequestPacket(RequestPacket& packet, Error&, std::uint32_t packetsize) {
  const std::uint64_t sessionSize = getPacketSize();
  const std::uint64_t size = packetsize == 0 ? sessionSize : packetsize;
  void* buffer = nullptr;
  // Exchange, so that a cached buffer has exactly one taker.
  if (size == sessionSize) buffer = m_cachedpacket.exchange(nullptr);
  if (buffer == nullptr || packet.GetRawPacket() != nullptr) {
    adoptAllocated(packet, buffer, size);
  } else {
    packet.adoptBuffer(buffer, static_cast<std::size_t>(size));
  }
  return TROBIX_OK;
}

void Connection::releasePacket(void* buffer, std::uint32_t size) {
  if (buffer == nullptr) return;
  if (size == getPacketSize()) buffer = m_cachedpacket.exchange(buffer);
  if (buffer != nullptr) allocator.deallocate(buffer);
}

}  // namespace TROBIX
