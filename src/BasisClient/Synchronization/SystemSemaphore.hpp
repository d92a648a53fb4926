#pragma once
// Counting semaphores private to the process.
//
// SystemSemaphore offers wait, try-wait and signal; SystemTimedSemaphore adds
// waits with a time-out (microseconds; 0 waits without limit; true when the
// time ran out) and multi-unit signals. A wait for several units is all or
// nothing: what it took is given back when it fails or times out.
//
// Failing system calls raise Diagnose::AssertError with the ERR_SYS_SEM_*
// codes. Any thread may use a semaphore; it must outlive its waiters.

#include <cstdint>

namespace Synchronization {

namespace impl {

class SemaphoreBase {
 public:
  SemaphoreBase(const SemaphoreBase&) = delete;
  SemaphoreBase& operator=(const SemaphoreBase&) = delete;

  void wait();
  // Takes one unit when one is free at once.
  bool tryWait();
  // Takes `count` units at once or none (0 answers true).
  bool tryWait(std::uint64_t count);
  void signal();

 protected:
  explicit SemaphoreBase(std::uint64_t initialCount);
  // Raises ERR_SYS_SEM_DESTROY when the system object cannot be released
  // (while an exception is being unwound it is traced instead).
  ~SemaphoreBase() noexcept(false);

  void* sem() { return m_SemSpace; }

 private:
  alignas(void*) unsigned char m_SemSpace[32];
};

}  // namespace impl

class SystemSemaphore : public impl::SemaphoreBase {
 public:
  explicit SystemSemaphore(std::uint64_t initialCount) : SemaphoreBase(initialCount) {}
};

class SystemTimedSemaphore : public impl::SemaphoreBase {
 public:
  explicit SystemTimedSemaphore(std::uint64_t initialCount) : SemaphoreBase(initialCount) {}

  using SemaphoreBase::signal;
  void signal(std::uint64_t count);
  bool timedWait(std::uint64_t timeoutUs);
  bool timedWait(std::uint64_t timeoutUs, std::uint64_t count);
  // True when no unit is free.
  bool isInUse();
};

}  // namespace Synchronization
