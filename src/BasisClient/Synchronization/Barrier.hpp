#pragma once
// Synchronization::Barrier: a one-shot rendezvous between one waiting
// execution context and one signaller, on a single atomic word.
//
//   INITIAL --wait--> <waiting context> --signal--> SIGNAL_AND_WAITED
//   INITIAL --signal--> SIGNAL_BEFORE_WAIT --wait--> SIGNAL_AND_WAITED
//
// The waiter suspends on its context's semaphore; the signaller resumes it
// after the word holds SIGNAL_AND_WAITED, so the woken waiter always sees the
// final state. From SIGNAL_AND_WAITED only resetForReuse (back to INITIAL)
// or destruction is allowed. Misuse (a second wait or signal, a reset while
// in use) raises Diagnose::AssertError "Invalid use of barrier: ...".

#include <atomic>
#include <cstdint>

namespace Execution {
class Context;
}  // namespace Execution

namespace Synchronization {

class Barrier {
 public:
  enum : std::uintptr_t {
    BARRIER_INITIAL = 0,
    BARRIER_SIGNAL_BEFORE_WAIT = 1,
    BARRIER_SIGNAL_AND_WAITED = 2
  };

  Barrier() : m_pContext(BARRIER_INITIAL) {}
  Barrier(const Barrier&) = delete;
  Barrier& operator=(const Barrier&) = delete;
  // Reports a barrier left neither initial nor completed (never while an
  // exception is being unwound: then it is traced instead).
  ~Barrier() noexcept(false);

  void wait();
  void wait(Execution::Context& context);
  void signal();
  void signal(Execution::Context& context);
  void resetForReuse();

  // The word: one of the constants above or the waiting context's address.
  std::uintptr_t getState() const { return m_pContext.load(std::memory_order_acquire); }

  [[noreturn]] void reportError(const char* message, std::uintptr_t context) const;

 private:
  void signalImpl(Execution::Context* signaller);

  std::atomic<std::uintptr_t> m_pContext;
};

}  // namespace Synchronization
