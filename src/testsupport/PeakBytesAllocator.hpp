#pragma once

// A counting allocator that also records the most bytes held at once, for
// checks that a connection's memory stays flat however much data passes
// through it. For tests and benchmarks only.

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>

#include "testsupport/BlockCountingAllocator.hpp"

namespace viz {
namespace testing {

class PeakBytesAllocator : public BlockCountingAllocator {
 public:
  void* allocateNoThrowImpl(std::size_t n, const void* caller) noexcept override {
    return held(BlockCountingAllocator::allocateNoThrowImpl(n, caller));
  }
  void* allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment, const void* caller) noexcept override {
    return held(BlockCountingAllocator::allocateAlignedNoThrowImpl(n, alignment, caller));
  }
  void deallocateImpl(void* block, const void* caller) noexcept override {
    if (block != nullptr) m_live.fetch_sub(malloc_usable_size(block));
    BlockCountingAllocator::deallocateImpl(block, caller);
  }
  // The peak since the last call, above what was held then.
  std::size_t takePeak() {
    const std::size_t live = m_live.load();
    const std::size_t peak = m_peak.exchange(live);
    return peak - std::min(peak, m_base.exchange(live));
  }

 private:
  void* held(void* block) {
    if (block == nullptr) return block;
    const std::size_t size = malloc_usable_size(block);
    const std::size_t live = m_live.fetch_add(size) + size;
    std::size_t peak = m_peak.load();
    while (live > peak && !m_peak.compare_exchange_weak(peak, live)) {
    }
    return block;
  }
  std::atomic<std::size_t> m_live{0};
  std::atomic<std::size_t> m_peak{0};
  std::atomic<std::size_t> m_base{0};
};

}  // namespace testing
}  // namespace viz
