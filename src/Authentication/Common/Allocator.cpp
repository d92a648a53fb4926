/*
 * Makes the component's sub-allocator on first demand and hands out the address of the static
 * pointer that holds it. getAllocator dereferences that holder. Once the holder is published, a
 * call costs one atomic load and skips the run-once step.
 */
#include "Authentication/Common/Allocator.hpp"

#include <atomic>

#include "BasisClient/Execution/RunOnce.hpp"
#include "viz/base/allocator.hpp"

namespace Authentication {

namespace {

constexpr viz::tesk_component kTC_MEM_SYSTEM = static_cast<viz::tesk_component>(5);

std::atomic<bool> s_Created{false};
viz::allocator* s_pAllocator = nullptr;
std::atomic<viz::allocator**> s_ppHolder{nullptr};

}  // namespace

namespace impl {

void create_Allocator(void* instance) {
  viz::allocator::handle h =
      viz::allocator::global_allocator().createSubAllocator("Authentication", kTC_MEM_SYSTEM);
  s_pAllocator = h.release();  // kept for the life of the process
  // Stored after s_pAllocator and with release order, so a thread whose acquire load sees the
  // holder also sees the pointer in it.
  s_ppHolder.store(&s_pAllocator, std::memory_order_release);
  if (instance != nullptr) *static_cast<viz::allocator***>(instance) = &s_pAllocator;
}

viz::allocator** get_Allocator() {
  viz::allocator** holder = s_ppHolder.load(std::memory_order_acquire);
  if (holder == nullptr) {
    Execution::runOnceUnchecked(&create_Allocator, nullptr, s_Created);
    holder = s_ppHolder.load(std::memory_order_acquire);
  }
  return holder;
}

}  // namespace impl

viz::allocator& getAllocator() { return **impl::get_Allocator(); }

}  // namespace Authentication
