#pragma once
// TROBIX::SplitBufferPool: the request buffers of a session's packet size
// that a prepared statement's split executions left behind, taken again by
// its next split execution: its requests then write into memory already
// mapped instead of faulting in megabytes of fresh pages on every call.
// Owns what it holds and frees it when it goes. One thread at a time, as
// its statement.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class SplitBufferPool {
 public:
  // At most this many buffers wait for the next execution.
  static constexpr std::size_t kMaxBuffers = 16;

  // Every buffer handed in comes from `allocator`, which must outlive this.
  explicit SplitBufferPool(viz::allocator& allocator) : m_allocator(allocator) {}
  ~SplitBufferPool();
  SplitBufferPool(const SplitBufferPool&) = delete;
  SplitBufferPool& operator=(const SplitBufferPool&) = delete;

  // Takes over `buffer` of `size` bytes (null: nothing): kept when it is of
  // `packetsize` bytes and there is room, else freed at once, so that a
  // buffer grown for a large row is never kept.
  void giveBack(void* buffer, std::uint32_t size, std::uint64_t packetsize) noexcept;
  // A kept buffer of `packetsize` bytes, the caller's from here on; null
  // when there is none. Kept buffers of another size (the session's packet
  // size changed) are freed on the way.
  void* take(std::uint64_t packetsize) noexcept;
  std::size_t size() const { return m_buffers.size(); }

 private:
  viz::allocator& m_allocator;
  std::vector<std::pair<void*, std::uint32_t>> m_buffers;  // owned, with their sizes
};

}  // namespace TROBIX
