#include "Interfaces/TROBIX/impl/connection/CancelTarget.hpp"

#include <thread>
#include <utility>

#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/runtime/SpinScope.hpp"

namespace TROBIX {

CancelTarget::CancelTarget() : m_waiting(false), m_executing(), m_lock(nullptr), m_disconnecting(false) {}

CancelTarget::~CancelTarget() = default;

bool CancelTarget::createLock(Runtime& runtime, viz::allocator& allocator) {
  m_lock = runtime.createSpinlock(allocator);
  return m_lock != nullptr;
}

template <class Write>
void CancelTarget::writeLocked(Write write) {
  // A reader or another writer is at it: under the lock, which keeps the
  // readers out, once the writer at it (which waits for nobody) is done.
  SpinScope scope(m_lock);
  while (m_writing.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  write();
  m_writing.store(false, std::memory_order_release);
}

void CancelTarget::releaseLock(Runtime& runtime, viz::allocator& allocator) {
  if (m_lock == nullptr) return;
  clearExecuting();
  // A lock the runtime refuses to take back is lost either way; the pointer
  // is forgotten so that nothing takes it again.
  (void)runtime.releaseSpinlock(allocator, m_lock);
  m_lock = nullptr;
}

void CancelTarget::setExecutingLocked(const viz::smart_ptr<PhysicalConnection>& session) {
  writeLocked([&] { m_executing = session; });
}

viz::smart_ptr<PhysicalConnection> CancelTarget::executing() const {
  viz::smart_ptr<PhysicalConnection> session;
  {
    SpinScope scope(m_lock);
    m_readers.fetch_add(1, std::memory_order_seq_cst);
    while (m_writing.load(std::memory_order_seq_cst)) std::this_thread::yield();
    session = m_executing;
    m_readers.fetch_sub(1, std::memory_order_release);
  }
  return session;
}

void CancelTarget::settleSend() const {
  // The round trip marks the wait before it clears the write: a write seen
  // over has either its wait marked or its reply in.
  const auto settled = [this] { return m_waiting.load() || !m_sending.load(); };
  if (settled()) return;
  m_settlers.fetch_add(1);
  {
    std::unique_lock<std::mutex> lock(m_settleMutex);
    m_settled.wait(lock, settled);
  }
  m_settlers.fetch_sub(1);
}

template <class Wait>
bool CancelTarget::sleepUntilEnded(std::uint64_t seen, Wait wait) const {
  const auto over = [this, seen] { return m_ended.load() != seen; };
  if (over()) return true;
  m_settlers.fetch_add(1);
  bool ended = false;
  {
    std::unique_lock<std::mutex> lock(m_settleMutex);
    ended = wait(lock, over);
  }
  m_settlers.fetch_sub(1);
  return ended;
}

bool CancelTarget::waitForEnd(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const {
  return sleepUntilEnded(seen, [this, deadline](std::unique_lock<std::mutex>& lock, const auto& over) {
    return m_settled.wait_until(lock, deadline, over);
  });
}

void CancelTarget::waitForEnd(std::uint64_t seen) const {
  (void)sleepUntilEnded(seen, [this](std::unique_lock<std::mutex>& lock, const auto& over) {
    m_settled.wait(lock, over);
    return true;
  });  // true: it returns only once ended
}

void CancelTarget::wakeSettlersNow() {
  // Taken, so that a settler between its test and its sleep has gone to
  // sleep before the wake-up.
  { const std::lock_guard<std::mutex> lock(m_settleMutex); }
  m_settled.notify_all();
}

void CancelTarget::clearExecutingLocked(viz::smart_ptr<PhysicalConnection>& last) {
  writeLocked([&] { last = std::move(m_executing); });
}

}  // namespace TROBIX
