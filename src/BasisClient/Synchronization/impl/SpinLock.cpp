#include "BasisClient/Synchronization/SpinLock.hpp"

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Execution/Yield.hpp"

namespace Synchronization {
namespace impl {

void SpinLock::lock() {
  // Waiters read until the lock looks free and only then try to take it: a
  // waiter that kept writing the word would fight the holder's release for
  // its cache line (and, under a race checker, for the checker's lock).
  std::uint64_t failures = 0;
  while (!tryLock()) {
    do {
      ++failures;
      if (failures % kTriesPerYield == 0) Execution::yield();
    } while (isLocked());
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
