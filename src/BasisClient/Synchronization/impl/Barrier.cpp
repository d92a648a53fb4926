/*
 * Lets one context wait until another signals, with a single atomic word, m_pContext, as the whole
 * state. The word holds one of three state values or the address of the waiting context. If the
 * wait comes first, it stores its context and suspends, and the signal resumes it; if the signal
 * comes first, it leaves a mark that lets the wait pass. Both orders end in
 * BARRIER_SIGNAL_AND_WAITED, from which resetForReuse starts a new cycle.
 */
#include "BasisClient/Synchronization/Barrier.hpp"

#include <exception>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "viz/base/message_argument.hpp"

namespace Synchronization {

namespace {

Execution::Context* asContext(std::uintptr_t word) {
  return reinterpret_cast<Execution::Context*>(word);
}

}  // namespace

Barrier::~Barrier() noexcept(false) {
  const std::uintptr_t word = m_pContext.load(std::memory_order_acquire);
  // Destruction is fine before a cycle starts or after it ends. A signal nobody waited for, or a
  // context still waiting, is reported.
  if (word == BARRIER_INITIAL || word == BARRIER_SIGNAL_AND_WAITED) return;
  if (std::uncaught_exceptions() != 0) {
    // Raising now would end the process.
    Diagnose::traceMisuse(__FILE__, __LINE__,
                          "Barrier not signaled and waited in destructor, during unwinding");
    return;
  }
  reportError("not signaled and waited in destructor", word);
}

void Barrier::wait() { wait(Execution::Context::self()); }

void Barrier::wait(Execution::Context& context) {
  const std::uintptr_t self = reinterpret_cast<std::uintptr_t>(&context);
  std::uintptr_t word = m_pContext.load(std::memory_order_acquire);
  // A failed exchange reloads word, so each round decides afresh on the current state; a spurious
  // failure just repeats the round.
  for (;;) {
    if (word == BARRIER_INITIAL) {
      if (m_pContext.compare_exchange_weak(word, self, std::memory_order_acq_rel)) {
        // The address is already published here, so a signal can call resume before this suspend
        // has begun.
        context.suspendForSynchronization(false);
        break;
      }
    } else if (word == BARRIER_SIGNAL_BEFORE_WAIT) {
      if (m_pContext.compare_exchange_weak(word, BARRIER_SIGNAL_AND_WAITED,
                                           std::memory_order_acq_rel)) {
        break;
      }
    } else {
      reportError("already waited", word);
    }
  }
  // The signaller sets the final state before it resumes the waiter, so any other value means a
  // wake-up without a signal. A reset must therefore not come before wait has returned.
  word = m_pContext.load(std::memory_order_acquire);
  if (word == BARRIER_INITIAL) {
    Diagnose::AssertError::triggerAssert("getCurrentContextPtr() != 0", __FILE__, __LINE__);
  }
  if (word != BARRIER_SIGNAL_AND_WAITED) reportError("not signaled and waited", word);
}

void Barrier::signal() { signalImpl(nullptr); }

void Barrier::signal(Execution::Context& context) { signalImpl(&context); }

void Barrier::signalImpl(Execution::Context* signaller) {
  std::uintptr_t word = m_pContext.load(std::memory_order_acquire);
  for (;;) {
    if (word == BARRIER_SIGNAL_BEFORE_WAIT || word == BARRIER_SIGNAL_AND_WAITED) {
      reportError("signaled twice", word);
    }
    if (word == BARRIER_INITIAL) {
      if (m_pContext.compare_exchange_weak(word, BARRIER_SIGNAL_BEFORE_WAIT,
                                           std::memory_order_acq_rel)) {
        return;
      }
      continue;
    }
    // The word is now the waiter's address. After this exchange the barrier is not touched again,
    // so the resumed waiter may destroy it.
    if (m_pContext.compare_exchange_weak(word, BARRIER_SIGNAL_AND_WAITED,
                                         std::memory_order_acq_rel)) {
      // Only now is the signaller's context needed.
      if (signaller == nullptr) signaller = &Execution::Context::self();
      asContext(word)->resumeForSynchronization(signaller);
      return;
    }
  }
}

void Barrier::resetForReuse() {
  std::uintptr_t word = m_pContext.load(std::memory_order_acquire);
  for (;;) {
    if (word != BARRIER_INITIAL && word != BARRIER_SIGNAL_AND_WAITED) {
      reportError("cannot be reset while being used", word);
    }
    if (m_pContext.compare_exchange_weak(word, BARRIER_INITIAL, std::memory_order_acq_rel)) return;
  }
}

void Barrier::reportError(const char* message, std::uintptr_t context) const {
  const char* name;
  switch (context) {
    case BARRIER_INITIAL:
      name = "<null>";
      break;
    case BARRIER_SIGNAL_BEFORE_WAIT:
      name = "<signal_before_wait>";
      break;
    case BARRIER_SIGNAL_AND_WAITED:
      name = "<signal_and_waited>";
      break;
    default:
      // Here the word is taken as a context's address and its name is read through it, so that
      // context must still exist.
      name = asContext(context)->getExecutionContextName();
      break;
  }
  Diagnose::AssertError e(__FILE__, __LINE__, "Invalid use of barrier: $msg$, context $ctx$ ($name$)",
                          "0");
  e << viz::msgarg_text("msg",
                        message != nullptr ? message : "signal without wait or use in wrong thread")
    << viz::msgarg_ptr("ctx", reinterpret_cast<const void*>(context))
    << viz::msgarg_text("name", name);
  viz::tThrow(e);
}

}  // namespace Synchronization
