#pragma once

// A test allocator over malloc that counts what passes through it, records
// the last request, and honours the failure-injection counter, so tests can
// prove that objects go back to the allocator they came from and that failure
// paths leak nothing. For tests only.

#include <malloc.h>
#include <stdlib.h>

#include <atomic>
#include <cstddef>

#include "viz/base/allocator.hpp"

namespace viz {
namespace testing {

class BlockCountingAllocator : public allocator {
 public:
  // With `knows_block_sizes` false, getBlockSize answers 0 like the base.
  explicit BlockCountingAllocator(bool knows_block_sizes = true)
      : knows_block_sizes_(knows_block_sizes) {}
  ~BlockCountingAllocator() override = default;

  void release() override { refs_.fetch_sub(1); }
  void addReference() override { refs_.fetch_add(1); }
  const allocator_statistics& getStatistics() const override { return stats_; }
  const char* getName() const override { return "BlockCountingAllocator"; }
  std::size_t getBlockSize(const void* block) const override {
    if (!knows_block_sizes_ || block == nullptr) return 0;
    return malloc_usable_size(const_cast<void*>(block));
  }

  void* allocateNoThrowImpl(std::size_t n, const void*) noexcept override {
    last_size_ = n;
    last_alignment_ = 0;
    if (reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter()) return nullptr;
    return count(malloc(n));
  }
  void* allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment,
                                   const void*) noexcept override {
    last_size_ = n;
    last_alignment_ = alignment;
    if (reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter()) return nullptr;
    void* p = nullptr;
    return count(posix_memalign(&p, alignment, n) == 0 ? p : nullptr);
  }
  void deallocateImpl(void* block, const void*) noexcept override {
    if (block == nullptr) return;
    last_freed_ = block;
    deallocations_.fetch_add(1);
    free(block);
  }
  void addBadAllocInfo(exception&, std::size_t, std::size_t) override {}

  long allocations() const { return allocations_.load(); }
  long deallocations() const { return deallocations_.load(); }
  long liveBlocks() const { return allocations() - deallocations(); }
  long refs() const { return refs_.load(); }
  std::size_t lastSize() const { return last_size_; }
  std::size_t lastAlignment() const { return last_alignment_; }
  const void* lastFreed() const { return last_freed_; }

 private:
  void* count(void* p) {
    if (p != nullptr) allocations_.fetch_add(1);
    return p;
  }

  const bool knows_block_sizes_;
  allocator_statistics stats_;
  std::atomic<long> allocations_{0};
  std::atomic<long> deallocations_{0};
  std::atomic<long> refs_{0};  // references taken beyond the owner's own
  std::atomic<std::size_t> last_size_{0};
  std::atomic<std::size_t> last_alignment_{0};
  std::atomic<const void*> last_freed_{nullptr};
};

}  // namespace testing
}  // namespace viz
