#include "viz/base/impl/VizMallocAllocator.hpp"

#include <malloc.h>
#include <stdlib.h>

#include <new>

namespace viz_extern {
namespace {

bool isPowerOfTwo(std::size_t n) { return n != 0 && (n & (n - 1)) == 0; }

// posix_memalign refuses alignments below the size of a pointer, which malloc
// satisfies anyway. Other invalid alignments fail here like exhausted memory
// (a checking runtime would treat the call itself as an error).
void* alignedBlock(std::size_t n, std::size_t alignment) {
  if (!isPowerOfTwo(alignment)) return nullptr;
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* p = nullptr;
  return posix_memalign(&p, alignment, n) == 0 ? p : nullptr;
}

}  // namespace

VizMallocAllocator& VizMallocAllocator::instance() {
  // Built in static storage and never destroyed: other objects may still
  // free memory through it while the process ends.
  alignas(VizMallocAllocator) static unsigned char storage[sizeof(VizMallocAllocator)];
  static VizMallocAllocator* const singleton =
      new (storage) VizMallocAllocator("VizMallocAllocator", nullptr, 0);
  return *singleton;
}

VizMallocAllocator::VizMallocAllocator(const char* name, VizMallocAllocator* parent,
                                       std::size_t alignment) noexcept
    : pName_(name), pParent_(parent), refCount_(1), alignment_(alignment) {}

void VizMallocAllocator::release() {
  std::uint64_t count = refCount_.load(std::memory_order_acquire);
  while (count > 1) {
    if (refCount_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                        std::memory_order_acquire)) {
      return;
    }
  }
  // The last reference. The singleton has no parent and stays.
  if (pParent_ != nullptr) {
    VizMallocAllocator* parent = pParent_;
    this->~VizMallocAllocator();
    parent->deallocate(this);
  }
}

void VizMallocAllocator::addReference() { refCount_.fetch_add(1, std::memory_order_relaxed); }

const viz::allocator_statistics& VizMallocAllocator::getStatistics() const {
  static const viz::allocator_statistics empty;
  return empty;
}

const char* VizMallocAllocator::getName() const { return pName_; }

viz::allocator::handle VizMallocAllocator::createBlockAllocator(const char* name,
                                                                std::size_t block_size,
                                                                const viz::tesk_component&) {
  void* memory = allocate(sizeof(VizMallocAllocator));
  const std::size_t alignment =
      block_size == 0 ? 4096 : (isPowerOfTwo(block_size) ? block_size : 0);
  // The child takes no reference on its parent; it must not outlive it.
  return handle(new (memory) VizMallocAllocator(name, this, alignment));
}

viz::allocator* VizMallocAllocator::getParentAllocator() const { return pParent_; }

std::size_t VizMallocAllocator::getBlockSize(const void* block) const {
  return block == nullptr ? 0 : malloc_usable_size(const_cast<void*>(block));
}

std::size_t VizMallocAllocator::getAlignmentSize() const { return alignment_; }

void* VizMallocAllocator::allocateNoThrowImpl(std::size_t n, const void*) noexcept {
  return alignment_ != 0 ? alignedBlock(n, alignment_) : malloc(n);
}

void* VizMallocAllocator::allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment,
                                                     const void*) noexcept {
  return alignedBlock(n, alignment);
}

void VizMallocAllocator::deallocateImpl(void* block, const void*) noexcept { free(block); }

void VizMallocAllocator::addBadAllocInfo(viz::exception& e, std::size_t n, std::size_t) {
  viz::impl::addMallocBadAllocArguments(e, n, getName(), "VizMallocAllocator");
}

void* VizMallocAllocator::reallocImpl(void* block, std::size_t n, const void* caller) {
  if (n == 0) {
    deallocate(block, caller);
    return nullptr;
  }
  if (block == nullptr) return allocateNoThrow(n, caller);
  // Plain blocks grow in place where the C library can; aligned ones move
  // through the generic path, which keeps their alignment.
  if (alignment_ == 0) return ::realloc(block, n);
  return allocator::reallocImpl(block, n, caller);
}

}  // namespace viz_extern
