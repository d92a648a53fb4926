#include "BasisClient/Synchronization/SpinLock.hpp"

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Execution/Yield.hpp"

namespace Synchronization {
namespace impl {

void SpinLock::lock() {
  std::uint64_t failures = 0;
  while (!tryLock()) {
    ++failures;
    if (failures % kTriesPerYield == 0) Execution::yield();
  }
}

void SpinLock::unlock() {
  std::uint32_t expected = SpinLockUsed;
  if (!m_count.compare_exchange_strong(expected, SpinLockFree, std::memory_order_release,
                                       std::memory_order_relaxed)) {
    Diagnose::AssertError::triggerAssert("m_count == SpinLockUsed", __FILE__, __LINE__);
  }
}

}  // namespace impl
}  // namespace Synchronization
