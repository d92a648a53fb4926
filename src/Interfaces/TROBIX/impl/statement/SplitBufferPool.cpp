/*
 * Stacks returned buffers with their sizes and checks the size again on reuse, since the packet
 * size may change in between.
 */
#include "Interfaces/TROBIX/impl/statement/SplitBufferPool.hpp"

#include <new>

#include "viz/base/allocator.hpp"

namespace TROBIX {

SplitBufferPool::~SplitBufferPool() {
  for (const auto& kept : m_buffers) m_allocator.deallocate(kept.first);
}

void SplitBufferPool::giveBack(void* buffer, std::uint32_t size, std::uint64_t packetsize) noexcept {
  if (buffer == nullptr) return;
  if (size == packetsize && m_buffers.size() < kMaxBuffers) {
    try {
      // Growing the vector may throw, which leaves it unchanged and the buffer still to be freed.
      m_buffers.emplace_back(buffer, size);
      return;
    } catch (const std::bad_alloc&) {
      // Freed below.
    }
  }
  m_allocator.deallocate(buffer);
}

void* SplitBufferPool::take(std::uint64_t packetsize) noexcept {
  while (!m_buffers.empty()) {
    const std::pair<void*, std::uint32_t> kept = m_buffers.back();
    // Removed before being handed out or freed, so the destructor cannot free it again.
    m_buffers.pop_back();
    if (kept.second == packetsize) return kept.first;
    m_allocator.deallocate(kept.first);
  }
  return nullptr;
}

}  // namespace TROBIX
