#include "BasisClient/Container/SafePointerHolder.hpp"

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Synchronization/Barrier.hpp"
#include "BasisClient/impl/Crash.hpp"
#include "viz/base/message_argument.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace Container {
namespace impl {

namespace {

// Left in the barrier slot by the last reader of a reset that came before
// the writer's wait, so the writer does not wait at all.
void* const kBarrierDone = reinterpret_cast<void*>(static_cast<std::uintptr_t>(1));

// A null message takes the text of the plain assertion code.
[[noreturn]] void raiseHolderAssert(int line, const char* message, const char* condition) {
  if (message == nullptr) {
    Diagnose::AssertError e(__FILE__, line, viz__ERR_VIZ_ASSERT_ERROR(), condition);
    viz::tThrow(e);
  }
  Diagnose::AssertError e(__FILE__, line, message, condition);
  viz::tThrow(e);
}

}  // namespace

void* SafePointerHolderBase::acquireReference() {
  std::uintptr_t count = m_RefCount.load();
  for (;;) {
    if (count == INVALID_PATTERN) {
      raiseHolderAssert(__LINE__, nullptr, "oldValue != INVALID_PATTERN");
    }
    if ((count & RESET_BIT) != 0 || m_pObject.load() == nullptr) return nullptr;
    if (m_RefCount.compare_exchange_weak(count, count + 1)) break;
  }
  void* object = m_pObject.load();
  // A reset finished between the test and the increment: the object is gone.
  if (object == nullptr) dropReference();
  return object;
}

void SafePointerHolderBase::dropReference() {
  std::uintptr_t count = m_RefCount.load();
  for (;;) {
    if (count == INVALID_PATTERN) {
      raiseHolderAssert(__LINE__, nullptr, "oldRefCount != INVALID_PATTERN");
    }
    if (count == 0) raiseHolderAssert(__LINE__, nullptr, "oldRefCount > 0");
    if (m_RefCount.compare_exchange_weak(count, count - 1)) break;
  }
  if (count != RESET_BIT + 1) return;
  // The last reference while a writer waits: release it, or tell it not to
  // wait when it has not put its barrier in yet.
  void* old = m_pBarrier.exchange(kBarrierDone);
  if (old == kBarrierDone) {
    raiseHolderAssert(__LINE__, nullptr, "oldBarrier != (Synchronization::Barrier*)0x01");
  }
  if (old != nullptr) static_cast<Synchronization::Barrier*>(old)->signal();
}

void* SafePointerHolderBase::detach() {
  std::uintptr_t count = m_RefCount.load();
  if (count == INVALID_PATTERN) {
    raiseHolderAssert(__LINE__, nullptr, "m_RefCount != INVALID_PATTERN");
  }
  if (m_pObject.load() == nullptr) return nullptr;
  for (;;) {
    if (count == INVALID_PATTERN) {
      raiseHolderAssert(__LINE__, "trying to access already destroyed SafePointerHolder",
                        "oldValue != INVALID_PATTERN");
    }
    if ((count & RESET_BIT) != 0) {
      raiseHolderAssert(__LINE__, nullptr, "(oldValue & RESET_BIT) == 0");
    }
    if (m_RefCount.compare_exchange_weak(count, count | RESET_BIT)) break;
  }
  if (count != 0) {
    Synchronization::Barrier barrier;
    void* expected = nullptr;
    if (m_pBarrier.compare_exchange_strong(expected, &barrier)) {
      barrier.wait();
    } else if (expected != kBarrierDone) {
      Diagnose::AssertError e(__FILE__, __LINE__,
                              "this: $this$, oldPtr: $oldPtr$, m_RefCount: $m_RefCount$,  "
                              "m_pObject: $m_pObject$ ",
                              "oldPtr == 0");
      e << viz::msgarg_ptr("this", this) << viz::msgarg_ptr("oldPtr", expected)
        << viz::msgarg_uint64("m_RefCount", m_RefCount.load())
        << viz::msgarg_ptr("m_pObject", m_pObject.load());
      viz::tThrow(e);
    }
    m_pBarrier.store(nullptr);
  }
  void* object = m_pObject.exchange(nullptr);
  m_RefCount.store(0);
  return object;
}

void* SafePointerHolderBase::replace(void* object) {
  void* old = detach();
  m_pObject.store(object);
  return old;
}

SafePointerHolderBase::~SafePointerHolderBase() {
  // Readers may still point at this holder when these checks fail; the
  // process cannot go on safely, and a destructor cannot report.
  try {
    if (m_pObject.load() != nullptr) detach();
  } catch (const viz::exception& e) {
    Basis::crashImpl(__FILE__, __LINE__, e);
  }
  std::uintptr_t count = m_RefCount.load();
  if (count == INVALID_PATTERN) {
    Diagnose::AssertError e(__FILE__, __LINE__,
                            "trying to access already destroyed SafePointerHolder",
                            "m_RefCount != INVALID_PATTERN");
    Basis::crashImpl(__FILE__, __LINE__, e);
  }
  std::uintptr_t expected = 0;
  if (!m_RefCount.compare_exchange_strong(expected, INVALID_PATTERN)) {
    Diagnose::AssertError e(
        __FILE__, __LINE__,
        "destroying SafePointerHolder, but reference counter is non-zero: ", "oldRefCount == 0");
    e << viz::msgarg_uint64("ref_count", expected);
    Basis::crashImpl(__FILE__, __LINE__, e);
  }
}

}  // namespace impl
}  // namespace Container
