#pragma once

// The one concrete allocator of the toolkit, over malloc, posix_memalign,
// realloc and free. The process singleton ("VizMallocAllocator") is reached
// through `instance()` and the process-wide accessors; it is never destroyed.
// Block allocators made by createBlockAllocator live in memory of their
// parent and return it there when their last reference is released.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "viz/base/allocator.hpp"

namespace viz_extern {

class VizMallocAllocator : public viz::allocator {
 public:
  // The process singleton, made on first use.
  static VizMallocAllocator& instance();

  // `name` is kept, not copied: it must outlive the allocator. `alignment`
  // 0 means plain malloc.
  VizMallocAllocator(const char* name, VizMallocAllocator* parent, std::size_t alignment) noexcept;

  void release() override;
  void addReference() override;
  const viz::allocator_statistics& getStatistics() const override;
  const char* getName() const override;
  handle createBlockAllocator(const char* name, std::size_t block_size,
                              const viz::tesk_component& component) override;
  allocator* getParentAllocator() const override;
  std::size_t getBlockSize(const void* block) const override;
  std::size_t getAlignmentSize() const override;
  void* allocateNoThrowImpl(std::size_t n, const void* caller) noexcept override;
  void* allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment,
                                   const void* caller) noexcept override;
  void deallocateImpl(void* block, const void* caller) noexcept override;
  void addBadAllocInfo(viz::exception& e, std::size_t n, std::size_t alignment) override;
  void* reallocImpl(void* block, std::size_t n, const void* caller) override;

 protected:
  ~VizMallocAllocator() override = default;

 private:
  const char* pName_;
  VizMallocAllocator* pParent_;  // holds this allocator's memory; null for the singleton
  std::atomic<std::uint64_t> refCount_;
  std::size_t alignment_;        // of every block; 0 = plain malloc
};

}  // namespace viz_extern
