#pragma once
// Synchronization::impl::SpinLock: a one-word busy-waiting lock for very
// short critical sections. Not recursive, no owner, no ordering of waiters;
// a waiter yields the processor once after every 1024 failed tries. Use it
// through Synchronization::LockedScope<impl::SpinLock, false>.

#include <atomic>
#include <cstdint>

namespace Synchronization {
namespace impl {

class SpinLock {
 public:
  enum : std::uint32_t { SpinLockFree = 0, SpinLockUsed = 1 };

  SpinLock() : m_count(SpinLockFree) {}
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;

  void lock();
  bool tryLock() {
    std::uint32_t expected = SpinLockFree;
    return m_count.compare_exchange_strong(expected, SpinLockUsed, std::memory_order_acquire,
                                           std::memory_order_relaxed);
  }
  // Releases a held lock. Unlocking a free lock is a caller's bug and raises
  // Diagnose::AssertError (it would otherwise spin for ever).
  void unlock();

  bool isLocked() const { return m_count.load(std::memory_order_relaxed) != SpinLockFree; }

  // Tries between two yields of a waiter.
  static constexpr std::uint64_t kTriesPerYield = 1024;

 private:
  std::atomic<std::uint32_t> m_count;
};

}  // namespace impl
}  // namespace Synchronization
