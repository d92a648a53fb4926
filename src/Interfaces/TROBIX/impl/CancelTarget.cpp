/*
 * Shares the session of a running round trip between the thread that runs it and a thread that
 * cancels it. Setting, copying and clearing the session all pass through one spin lock. The
 * pointer to that lock is itself unguarded, so createLock must come before the sharing starts and
 * releaseLock after it ends.
 */
#include "Interfaces/TROBIX/impl/CancelTarget.hpp"

#include <utility>

#include "Interfaces/TROBIX/impl/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/SpinScope.hpp"

namespace TROBIX {

CancelTarget::CancelTarget() : m_waiting(false), m_executing(), m_lock(nullptr), m_disconnecting(false) {}

CancelTarget::~CancelTarget() = default;

bool CancelTarget::createLock(Runtime& runtime, viz::allocator& allocator) {
  m_lock = runtime.createSpinlock(allocator);
  return m_lock != nullptr;
}

void CancelTarget::releaseLock(Runtime& runtime, viz::allocator& allocator) {
  if (m_lock == nullptr) return;
  {
    // The inner block ends this scope before the lock is given back; otherwise the scope would
    // unlock a lock already returned.
    SpinScope scope(m_lock);
    m_executing = viz::smart_ptr<PhysicalConnection>();
  }
  // A lock the runtime refuses to take back is lost either way; the pointer
  // is forgotten so that nothing takes it again.
  (void)runtime.releaseSpinlock(allocator, m_lock);
  m_lock = nullptr;
}

void CancelTarget::setExecuting(const viz::smart_ptr<PhysicalConnection>& session) {
  SpinScope scope(m_lock);
  m_executing = session;
}

viz::smart_ptr<PhysicalConnection> CancelTarget::executing() const {
  viz::smart_ptr<PhysicalConnection> session;
  {
    SpinScope scope(m_lock);
    session = m_executing;
  }
  return session;
}

void CancelTarget::clearExecuting() {
  // Declared before the scope and so destroyed after it, as locals go in reverse order.
  viz::smart_ptr<PhysicalConnection> last;
  SpinScope scope(m_lock);
  last = std::move(m_executing);
}

}  // namespace TROBIX
