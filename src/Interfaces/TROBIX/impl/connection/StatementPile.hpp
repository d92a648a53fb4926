#pragma once
// TROBIX::StatementPile: the ids of prepared statements whose drop waits
// for the reply another thread awaits on the connection. Any thread piles;
// the round trip that gets the reply takes the whole pile and drops it.
// The pile is guarded by its own spin lock, a leaf; whether it holds any
// stands beside it as an atomic, written with it under the lock, so that
// every round trip can ask without the lock and nearly always finds nothing.

#include <atomic>

#include "Interfaces/TROBIX/impl/topology/ResultSetID.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/runtime/SpinScope.hpp"
#include "viz/base/vector.hpp"

namespace TROBIX {

class StatementPile {
 public:
  explicit StatementPile(viz::allocator& allocator) : m_ids(allocator) {}
  StatementPile(const StatementPile&) = delete;
  StatementPile& operator=(const StatementPile&) = delete;

  // Makes the spin lock; false when it cannot be had. destroy gives it
  // back; both run while no other thread uses the pile.
  bool create(Runtime& runtime, viz::allocator& allocator);
  void destroy(Runtime& runtime, viz::allocator& allocator);
  bool isMade() const { return m_lock != nullptr; }

  // Adds `id`; never throws: an id that finds no room is not piled (its
  // statement goes on the server with its session).
  void pile(const StatementID& id) noexcept;
  // Whether ids may be piled; a pile made after this look waits for the
  // next one. In line: every round trip asks.
  bool mayHoldAny() const { return m_piled.load(std::memory_order_acquire); }
  // Moves every piled id into `into` (empty); false when none was piled.
  // In line: out of line, the caller's vector would have its address taken
  // and the caller's frame the stack protector's check, on every round trip.
  bool takeAll(viz::vector<StatementID>& into) {
    SpinScope scope(m_lock);
    if (m_ids.empty()) return false;
    into.swap(m_ids);
    m_piled.store(false, std::memory_order_relaxed);
    return true;
  }

 private:
  Runtime::Spinlock* m_lock = nullptr;
  viz::vector<StatementID> m_ids;
  // !m_ids.empty(), written with it under m_lock.
  std::atomic<bool> m_piled{false};
};

}  // namespace TROBIX
