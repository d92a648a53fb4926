#pragma once
// Synchronization::SystemCondVariable: a condition variable that works with
// the recursive SystemMutex. A wait releases the mutex completely, even when
// the caller holds it several times, and returns with the caller's full
// depth restored. Signals are not lost when the signaller holds the mutex
// while it changes the condition and signals.
//
// Failing system calls raise Diagnose::AssertError with the
// ERR_SYS_CONDVAR_* codes; a wait that fails still returns the mutex held.

#include <cstdint>

namespace Synchronization {

class SystemMutex;

class SystemCondVariable {
 public:
  SystemCondVariable();
  // Raises ERR_SYS_CONDVAR_DESTROY when the system object cannot be released
  // (while an exception is being unwound it is traced instead).
  ~SystemCondVariable() noexcept(false);
  SystemCondVariable(const SystemCondVariable&) = delete;
  SystemCondVariable& operator=(const SystemCondVariable&) = delete;

  // The caller must hold `mutex`.
  void wait(SystemMutex& mutex);
  // As wait, for at most `timeoutUs` microseconds (0: without limit). True
  // when the time ran out.
  bool timedWait(SystemMutex& mutex, std::uint64_t timeoutUs);
  void signal();
  void broadcast();

 private:
  // Releases `mutex` completely under m_Guard and answers its depth.
  std::int32_t releaseForWait(SystemMutex& mutex);
  void reacquireAfterWait(SystemMutex& mutex, std::int32_t depth);

  alignas(void*) unsigned char m_CVobj[48];
  // Held from the release of the caller's mutex until the wait has begun,
  // and by every signal, so that no signal falls in between.
  alignas(void*) unsigned char m_Guard[40];
};

}  // namespace Synchronization
