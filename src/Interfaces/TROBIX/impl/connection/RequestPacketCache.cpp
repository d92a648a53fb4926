// The connection's one slot of request buffers.

#include "Interfaces/TROBIX/impl/connection/RequestPacketCache.hpp"

#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

namespace {

// take's end where a buffer is to be made or the packet holds one: apart,
// so that the usual taking of the cached buffer into an empty packet calls
// nothing.
[[gnu::noinline]] void adoptAllocated(RequestPacket& packet, void* buffer, std::uint64_t size) {
  if (buffer == nullptr) buffer = packet.allocator.allocate(static_cast<std::size_t>(size));
  packet.adoptBuffer(buffer, static_cast<std::size_t>(size));
}

}  // namespace

void RequestPacketCache::take(RequestPacket& packet, std::uint32_t packetsize, std::uint64_t sessionSize) {
  const std::uint64_t size = packetsize == 0 ? sessionSize : packetsize;
  void* buffer = nullptr;
  // Exchange, so that a cached buffer has exactly one taker.
  if (size == sessionSize) buffer = m_slot.exchange(nullptr);
  if (buffer == nullptr || packet.GetRawPacket() != nullptr) {
    adoptAllocated(packet, buffer, size);
  } else {
    packet.adoptBuffer(buffer, static_cast<std::size_t>(size));
  }
}

void RequestPacketCache::give(void* buffer, std::uint32_t size, std::uint64_t sessionSize) noexcept {
  if (buffer == nullptr) return;
  if (size == sessionSize) buffer = m_slot.exchange(buffer);
  if (buffer != nullptr) m_allocator.deallocate(buffer);
}

void RequestPacketCache::clear() noexcept {
  if (void* buffer = m_slot.exchange(nullptr)) m_allocator.deallocate(buffer);
}

}  // namespace TROBIX
