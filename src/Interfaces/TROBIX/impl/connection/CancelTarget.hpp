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
// A round trip sets and clears the session twice a statement, a cancel or a
// close reads it seldom: a write takes the lock only while a reader is at
// it. A reader holds the lock for its copy and counts itself in m_readers;
// a writer marks itself in m_writing. Each marks itself before it looks at
// the other's mark (sequentially consistent), so at least one of the two
// sees the other: a writer that sees a reader writes under the lock, a
// reader that sees a writer waits until that writer's few steps are done.
//
// The flags are atomics read without a lock; each is a value of its own.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>

#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/smart_ptr.hpp"

namespace TROBIX {

class CancelTarget {
 public:
  CancelTarget();
  ~CancelTarget();
  CancelTarget(const CancelTarget&) = delete;
  CancelTarget& operator=(const CancelTarget&) = delete;

  // False when the runtime has no lock to give.
  bool createLock(Runtime& runtime, viz::allocator& allocator);
  // Drops the session, then gives the lock back; nothing without one.
  void releaseLock(Runtime& runtime, viz::allocator& allocator);
  bool hasLock() const { return m_lock != nullptr; }

  // The session a round trip is about to send on; a cancel aims at it.
  // In line while no reader is at it, as every round trip finds it.
  void setExecuting(const viz::smart_ptr<PhysicalConnection>& session) {
    if (!beginWriteAlone()) {
      setExecutingLocked(session);
      return;
    }
    m_executing = session;
    m_writing.store(false, std::memory_order_release);
  }
  // A copy taken under the lock: the round trip may clear it meanwhile.
  viz::smart_ptr<PhysicalConnection> executing() const;
  // Forgets the session. The reference goes after the lock is released: it
  // may be the last one, and the session's end must not run under a spin lock.
  void clearExecuting() {
    viz::smart_ptr<PhysicalConnection> last;
    if (!beginWriteAlone()) {
      clearExecutingLocked(last);
    } else {
      last = std::move(m_executing);
      m_writing.store(false, std::memory_order_release);
    }
    m_ended.fetch_add(1);
    wakeSettlers();
  }
  // How many times a session was forgotten: read before executing(), it
  // tells when the round trip that one names has ended.
  std::uint64_t ended() const { return m_ended.load(); }
  // Returns true once `ended()` has moved on from `seen`, false at
  // `deadline` if it has not. A close waits so for the round trip in
  // flight, as long as it ends, and no longer.
  bool waitForEnd(std::uint64_t seen, std::chrono::steady_clock::time_point deadline) const;
  // The same without a deadline, for a round trip bound to end (its
  // session broken).
  void waitForEnd(std::uint64_t seen) const;

  // True while the round trip waits for its reply: only then is there a
  // statement on the server to cancel.
  void setWaiting(bool waiting) {
    m_waiting.store(waiting);
    if (waiting) wakeSettlers();
  }
  bool isWaiting() const { return m_waiting.load(); }

  // True while the request is being written. The server may have it whole
  // before the write returns and the round trip says it waits: a cancel
  // that finds the request on its way lets the write end first
  // (settleSend), or it would miss a statement the server runs. The round
  // trip marks its wait before it clears this.
  void setSending(bool sending) {
    m_sending.store(sending);
    if (!sending) wakeSettlers();
  }
  // Returns once no request is being written, or a reply is awaited. The
  // write ends, sent or failed, without anything of the caller's; a write
  // the peer does not read blocks it as long, asleep.
  void settleSend() const;
  // How many threads are in settleSend or waitForEnd now.
  int settling() const { return m_settlers.load(); }

  // A cancel asked the server to disconnect the session: the communication
  // error that follows is its doing, not the network's.
  void setDisconnecting(bool disconnecting) { m_disconnecting.store(disconnecting); }
  bool isDisconnecting() const { return m_disconnecting.load(); }

 private:
  // A writer's mark, when no other writer holds it and no reader is
  // counted: the write may go ahead without the lock, and the caller clears
  // the mark once done. False leaves nothing marked, for a write under the
  // lock.
  bool beginWriteAlone() {
    if (m_writing.exchange(true, std::memory_order_seq_cst)) return false;
    if (m_readers.load(std::memory_order_seq_cst) == 0) return true;
    m_writing.store(false, std::memory_order_release);
    return false;
  }
  // The writes under the lock, once the writer at it (which waits for
  // nobody) is done. A clear moves the session into `last`, which the
  // caller drops after the lock.
  template <class Write>
  void writeLocked(Write write);
  void setExecutingLocked(const viz::smart_ptr<PhysicalConnection>& session);
  void clearExecutingLocked(viz::smart_ptr<PhysicalConnection>& last);
  // One load while nobody settles: the round trip marks its send twice a
  // statement. A settler counts itself before it tests the marks under
  // m_settleMutex, a mark is changed before the count is read (both
  // sequentially consistent): either the settler sees the change, or the
  // change sees the settler and wakes it under the mutex.
  void wakeSettlers() {
    if (m_settlers.load() != 0) wakeSettlersNow();
  }
  void wakeSettlersNow();
  // Counts itself a settler and sleeps on m_settled through `wait` (given
  // the lock and the test) until ended() moves on from `seen`; `wait`'s
  // result.
  template <class Wait>
  bool sleepUntilEnded(std::uint64_t seen, Wait wait) const;

  std::atomic<bool> m_waiting;
  // Read under m_lock; written under m_writing, and under m_lock too while
  // a reader counts itself.
  viz::smart_ptr<PhysicalConnection> m_executing;
  Runtime::Spinlock* m_lock;
  std::atomic<bool> m_disconnecting;
  std::atomic<bool> m_sending{false};
  // Readers between their count and their copy's end (under m_lock).
  mutable std::atomic<int> m_readers{0};
  // A writer between its mark and its write's end.
  std::atomic<bool> m_writing{false};
  // Round trips that forgot their session; see ended().
  std::atomic<std::uint64_t> m_ended{0};
  // Threads in settleSend or waitForEnd, which sleep on m_settled until
  // the send settles or a round trip ends.
  mutable std::atomic<int> m_settlers{0};
  mutable std::mutex m_settleMutex;
  mutable std::condition_variable m_settled;
};

}  // namespace TROBIX
