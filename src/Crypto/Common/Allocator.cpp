#include "Crypto/Common/Allocator.hpp"

#include <atomic>

#include "BasisClient/Execution/RunOnce.hpp"
#include "viz/base/allocator.hpp"

namespace Crypto {

namespace {

// The component tag of system memory.
constexpr viz::tesk_component kSystemMemoryComponent = static_cast<viz::tesk_component>(5);

std::atomic<bool> s_AllocatorCreated{false};
std::atomic<viz::allocator*> s_pAllocator{nullptr};

void createAllocator(void*) {
  viz::allocator::handle h =
      viz::allocator::global_allocator().createSubAllocator("Crypto", kSystemMemoryComponent);
  // The reference is kept for the life of the process.
  s_pAllocator.store(h.release(), std::memory_order_release);
}

}  // namespace

viz::allocator& getAllocator() {
  viz::allocator* p = s_pAllocator.load(std::memory_order_acquire);
  if (p == nullptr) {
    Execution::runOnceUnchecked(&createAllocator, nullptr, s_AllocatorCreated);
    p = s_pAllocator.load(std::memory_order_acquire);
  }
  return *p;
}

}  // namespace Crypto
