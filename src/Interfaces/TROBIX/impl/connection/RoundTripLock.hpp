#pragma once
// TROBIX::RoundTripLock: a connection's round-trip lock, a recursive runtime
// mutex that serialises one round trip, the transaction record, a reconnect
// (which runs inside the round trip that met the lost session and holds it
// throughout) and readers that need the connection's state whole. Beside
// the mutex it keeps the thread that holds it and the number of that
// thread's open holds, so that a hold within a hold costs no call.
//
// TROBIX::RoundTripScope is one hold. Work that needs the status lock, which
// comes first, asks whether it may run now or must wait until the outermost
// hold of that connection's lock has ended. Only the first hold of a thread
// takes the mutex; a hold within it counts itself and takes nothing, and
// whichever hold ends last lets the mutex go, in whatever order they end.
//
// The lock is made and destroyed while no other thread uses it (the
// connection's construction and destruction).

#include <atomic>
#include <cstdint>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

class RoundTripLock {
 public:
  // `runtime` makes, takes and destroys the mutex; it must outlive the lock.
  explicit RoundTripLock(Runtime& runtime) noexcept : m_runtime(runtime) {}
  RoundTripLock(const RoundTripLock&) = delete;
  RoundTripLock& operator=(const RoundTripLock&) = delete;

  // Makes the mutex from `allocator`; false when it cannot be had. destroy
  // gives it back (nothing without one) and must get the same allocator.
  bool create(viz::allocator& allocator);
  void destroy(viz::allocator& allocator);
  bool isMade() const noexcept { return m_handle != nullptr; }

  // Whether this thread holds this lock. Another connection's lock held
  // does not count: the status lock of this one may be taken under it.
  bool heldByThisThread() const noexcept {
    // Only the holder writes its own id there, and clears it before it
    // lets the mutex go: another thread's id or 0 is all any other thread
    // can read.
    return m_owner.load(std::memory_order_relaxed) == thisThread();
  }

 private:
  friend class RoundTripScope;

  // The calling thread as the lock's owner; never 0. The token the system
  // mutexes use: a register read, where pthread_self is a call.
  static std::uintptr_t thisThread() noexcept {
    return reinterpret_cast<std::uintptr_t>(Synchronization::impl::currentThreadToken());
  }
  // The first hold of a thread takes the mutex, and the last lets it go.
  // In line: a call would be handed the lock's address, which its callers,
  // members of the connection, would compute and keep beside their own.
  void acquire() const {
    // False only for a mutex that was never made, which leaves the
    // connection unusable: its creator destroys it unused.
    (void)m_runtime.lockMutex(m_handle);
    m_owner.store(thisThread(), std::memory_order_relaxed);
    m_holds = 1;
  }
  void release() const {
    m_owner.store(0, std::memory_order_relaxed);
    (void)m_runtime.releaseMutex(m_handle);  // as the lock above
  }

  void* m_handle = nullptr;
  // The thread that holds the mutex (0: none), set after the mutex is taken
  // and cleared before it is let go, so a thread finds its own id here only
  // while it holds it; and the number of its open holds, read and written
  // by the holding thread alone.
  mutable std::atomic<std::uintptr_t> m_owner{0};
  mutable std::int32_t m_holds = 0;
  Runtime& m_runtime;
};

// One hold of a round-trip lock, for a scope. A hold within one (a round
// trip inside a send's hold) is counted in line.
class RoundTripScope {
 public:
  explicit RoundTripScope(const RoundTripLock& lock) : m_lock(lock) {
    if (lock.m_owner.load(std::memory_order_relaxed) == RoundTripLock::thisThread()) {
      ++lock.m_holds;
      return;
    }
    lock.acquire();
  }
  ~RoundTripScope() {
    if (--m_lock.m_holds != 0) return;
    m_lock.release();
  }
  RoundTripScope(const RoundTripScope&) = delete;
  RoundTripScope& operator=(const RoundTripScope&) = delete;

 private:
  const RoundTripLock& m_lock;
};

}  // namespace TROBIX
