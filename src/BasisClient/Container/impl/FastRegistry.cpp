/*
 * Passes one wake-up from a reader to a writer through a single atomic word, whichever of the two
 * comes first. Both sides change the word by compare-and-swap, so exactly one of them finds it
 * null and the other sees what was left there.
 */
#include "BasisClient/Container/FastRegistry.hpp"

#include <cstdint>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Synchronization/SystemEvent.hpp"
#include "viz/base/message_argument.hpp"

namespace Container {
namespace impl {

namespace {

Synchronization::SimpleSystemEvent* const kCleanedBarrier =
    reinterpret_cast<Synchronization::SimpleSystemEvent*>(std::uintptr_t{1});

}  // namespace

void FastRegistryLockEvent::waitOnBarrier() {
  Synchronization::SimpleSystemEvent event(false, false);
  Synchronization::SimpleSystemEvent* expected = nullptr;
  // When this exchange fails, the word was not null: setBarrier() has already stored 1, and
  // waiting would never end.
  if (m_pBarrier.compare_exchange_strong(expected, &event, std::memory_order_acq_rel)) {
    event.wait();
  }
  Synchronization::SimpleSystemEvent* const oldbarrier = m_pBarrier.load(std::memory_order_acquire);
  if (oldbarrier != kCleanedBarrier) {
    Diagnose::AssertError e(
        __FILE__, __LINE__,
        "Invalid registry $reg$ state, expected cleared barrier, found $barrier$",
        "oldbarrier == (Synchronization::SimpleSystemEvent*) 1");
    e << viz::msgarg_ptr("barrier", oldbarrier) << viz::msgarg_ptr("reg", this);
    viz::tThrow(e);
  }
  m_pBarrier.store(nullptr, std::memory_order_release);
}

void FastRegistryLockEvent::setBarrier() {
  Synchronization::SimpleSystemEvent* barrier = m_pBarrier.load(std::memory_order_acquire);
  for (;;) {
    if (barrier == kCleanedBarrier) {
      Diagnose::AssertError e(
          __FILE__, __LINE__,
          "Invalid registry $reg$ state, expected unset or set barrier, found cleaned barrier",
          "barrier != (Synchronization::SimpleSystemEvent*) 1");
      e << viz::msgarg_ptr("reg", this);
      viz::tThrow(e);
    }
    // A failed exchange reloads `barrier`, so the cleaned check above runs again on the fresh
    // value.
    if (m_pBarrier.compare_exchange_weak(barrier, kCleanedBarrier, std::memory_order_acq_rel)) break;
  }
  // Null means no writer waits yet; it will find 1 and skip its wait.
  if (barrier != nullptr) barrier->set();
}

}  // namespace impl
}  // namespace Container
