// The connection's one slot of request buffers.

#include "Interfaces/TROBIX/impl/connection/RequestPacketCache.hpp"

#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "viz/base/allocator.hpp"

#include <cstring>

namespace TROBIX {

namespace {

// take's end where a buffer is to be made or the packet holds one: apart,
// so that the usual taking of the cached buffer into an empty packet calls
// nothing.
[[gnu::noinline]] void adoptAllocated(RequestPacket& packet, void* buffer, std::uint64_t size) {
  if (buffer == nullptr) buffer = packet.allocator.allocate(static_cast<std::size_t>(size));
  packet.adoptBuffer(buffer, static_cast<std::size_t>(size));
}

// A buffer in the slot carries in its first bytes the size it was made
// with: the session packet size may have changed since it went in (the
// lowest session went, or the next connect's anchor session was granted
// another), and a smaller buffer taken for the new size would be written
// beyond its end. A buffer below this size is never kept.
constexpr std::uint64_t kSizeMark = sizeof(std::uint64_t);

std::uint64_t keptSize(const void* buffer) noexcept {
  std::uint64_t size;
  std::memcpy(&size, buffer, sizeof size);
  return size;
}

}  // namespace

void RequestPacketCache::take(RequestPacket& packet, std::uint32_t packetsize, std::uint64_t sessionSize) {
  const std::uint64_t size = packetsize == 0 ? sessionSize : packetsize;
  void* buffer = nullptr;
  // Exchange, so that a cached buffer has exactly one taker.
  if (size == sessionSize) buffer = m_slot.exchange(nullptr);
  if (buffer != nullptr && keptSize(buffer) != size) buffer = dropStale(buffer);
  if (buffer == nullptr || packet.GetRawPacket() != nullptr) {
    adoptAllocated(packet, buffer, size);
  } else {
    packet.adoptBuffer(buffer, static_cast<std::size_t>(size));
  }
}

void RequestPacketCache::give(void* buffer, std::uint32_t size, std::uint64_t sessionSize) noexcept {
  if (buffer == nullptr) return;
  if (size == sessionSize && size >= kSizeMark) {
    const std::uint64_t mark = size;
    std::memcpy(buffer, &mark, sizeof mark);
    buffer = m_slot.exchange(buffer);
  }
  if (buffer != nullptr) m_allocator.deallocate(buffer);
}

void* RequestPacketCache::dropStale(void* buffer) noexcept {
  m_allocator.deallocate(buffer);
  return nullptr;
}

void RequestPacketCache::clear() noexcept {
  if (void* buffer = m_slot.exchange(nullptr)) m_allocator.deallocate(buffer);
}

}  // namespace TROBIX
