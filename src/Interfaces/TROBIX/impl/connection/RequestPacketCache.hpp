#pragma once
// TROBIX::RequestPacketCache: the one slot in which a connection keeps a
// request buffer of its sessions' packet size for the next request. Nearly
// every round trip takes such a buffer and gives it back; kept, the last one
// given back spares the next taker the allocation of a mebibyte.
//
// The slot holds one buffer or none, of the session packet size the caller
// named when it went in, which the buffer carries; it is exchanged
// atomically, so that any thread may take or give and a buffer has exactly
// one taker. A buffer taken for another session packet size than it was
// made with is freed, not handed out; what the slot holds at its end is
// freed.

#include <atomic>
#include <cstdint>

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class RequestPacket;

class RequestPacketCache {
 public:
  // Buffers are freed to `allocator`, which must outlive the cache.
  explicit RequestPacketCache(viz::allocator& allocator) noexcept : m_allocator(allocator) {}
  RequestPacketCache(const RequestPacketCache&) = delete;
  RequestPacketCache& operator=(const RequestPacketCache&) = delete;
  ~RequestPacketCache() { clear(); }

  // Hands `packet` an empty buffer of `packetsize` bytes (0: `sessionSize`),
  // the one in the slot when that is the session packet size; any other is
  // made with the packet's allocator. Raises viz::bad_alloc.
  void take(RequestPacket& packet, std::uint32_t packetsize, std::uint64_t sessionSize);
  // Takes `buffer` (null: nothing) of `size` bytes back: into the slot when
  // that is `sessionSize`, freeing one held there before; freed otherwise.
  void give(void* buffer, std::uint32_t size, std::uint64_t sessionSize) noexcept;
  // Frees the buffer in the slot, if any.
  void clear() noexcept;

 private:
  // Frees a buffer taken from the slot that was made for another session
  // packet size; null. Apart: sessions rarely change size.
  [[gnu::cold, gnu::noinline]] void* dropStale(void* buffer) noexcept;

  std::atomic<void*> m_slot{nullptr};
  viz::allocator& m_allocator;
};

}  // namespace TROBIX
