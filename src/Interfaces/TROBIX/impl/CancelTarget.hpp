#pragma once
// TROBIX::CancelTarget: what a cancel from another thread needs to reach the
// statement a connection is running: the session its round trip is on, whether
// that round trip waits for the reply, and whether a cancel asked to
// disconnect the session instead of stopping the statement.
//
// The session is guarded by a spin lock that the connection creates and
// releases with its other locks (createLock, releaseLock), so the order in
// which the connection makes and gives back its locks stays its own. Without
// the lock (not created, or its creation failed) the session is used unlocked,
// as only a connection that never connected has none.
//
// The flags are atomics read without a lock; each is a value of its own.

#include <atomic>

#include "Interfaces/TROBIX/impl/Runtime.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/smart_ptr.hpp"

namespace TROBIX {

class PhysicalConnection;

class CancelTarget {
 public:
  CancelTarget();
  ~CancelTarget();
  CancelTarget(const CancelTarget&) = delete;
  CancelTarget& operator=(const CancelTarget&) = delete;

  // False when the runtime has no lock to give.
  bool createLock(Runtime& runtime, viz::allocator& allocator);
  // Drops the session under the lock, then gives the lock back; nothing
  // without one.
  void releaseLock(Runtime& runtime, viz::allocator& allocator);
  bool hasLock() const { return m_lock != nullptr; }

  // The session a round trip is about to send on; a cancel aims at it.
  void setExecuting(const viz::smart_ptr<PhysicalConnection>& session);
  // A copy taken under the lock: the round trip may clear it meanwhile.
  viz::smart_ptr<PhysicalConnection> executing() const;
  // Forgets the session. The reference goes after the lock is released: it
  // may be the last one, and the session's end must not run under a spin lock.
  void clearExecuting();

  // True while the round trip waits for its reply: only then is there a
  // statement on the server to cancel.
  void setWaiting(bool waiting) { m_waiting.store(waiting); }
  bool isWaiting() const { return m_waiting.load(); }

  // A cancel asked the server to disconnect the session: the communication
  // error that follows is its doing, not the network's.
  void setDisconnecting(bool disconnecting) { m_disconnecting.store(disconnecting); }
  bool isDisconnecting() const { return m_disconnecting.load(); }

 private:
  std::atomic<bool> m_waiting;
  // Guarded by m_lock.
  viz::smart_ptr<PhysicalConnection> m_executing;
  Runtime::Spinlock* m_lock;
  std::atomic<bool> m_disconnecting;
};

}  // namespace TROBIX
