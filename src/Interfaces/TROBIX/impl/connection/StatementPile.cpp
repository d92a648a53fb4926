// The statement ids whose drop waits for an awaited reply.

#include "Interfaces/TROBIX/impl/connection/StatementPile.hpp"

#include <new>

#include "Interfaces/TROBIX/impl/runtime/SpinScope.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

bool StatementPile::create(Runtime& runtime, viz::allocator& allocator) {
  m_lock = runtime.createSpinlock(allocator);
  return m_lock != nullptr;
}

void StatementPile::destroy(Runtime& runtime, viz::allocator& allocator) {
  if (m_lock == nullptr) return;
  // False only for a lock the runtime never made; it is forgotten either way.
  (void)runtime.releaseSpinlock(allocator, m_lock);
  m_lock = nullptr;
}

void StatementPile::pile(const StatementID& id) noexcept {
  SpinScope scope(m_lock);
  try {
    m_ids.push_back(id);
    m_piled.store(true, std::memory_order_release);
  } catch (const viz::bad_alloc& e) {
    e.mark_processed();  // not piled, as said in the header
  } catch (const std::bad_alloc&) {
    // Not piled, as said in the header.
  }
}

}  // namespace TROBIX
