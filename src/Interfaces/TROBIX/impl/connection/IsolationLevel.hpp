#pragma once
// TROBIX::IsolationLevel: the isolation level a connection's sessions run
// at, and the level a reply announced that the other sessions still have to
// take.
//
// A reply may announce a new level (a SET TRANSACTION its statement ran).
// The round trip that reads it holds the connection's round-trip lock, and
// the other sessions may have to join a write transaction to take the level,
// which takes the status lock, which comes first: so the level waits here
// until the thread has let the round-trip lock go. Meanwhile the application
// may set a level of its own; that one is newer, and an announcement older
// than it must not be set over it. Each level the application sets begins a
// new generation, and an announcement remembers the generation it came in.
//
// Thread-safety: any thread. The level in force is an atomic, read without a
// lock; who changes it is the connection's to serialise (the status lock, or
// a reconnect under the round-trip lock). The announcement and the
// generation change under this object's own lock, which is innermost:
// nothing is taken while it is held.

#include <atomic>
#include <cstdint>
#include <mutex>

#include "Interfaces/TROBIX/impl/topology/SessionIDs.hpp"

namespace TROBIX {

class IsolationLevel {
 public:
  // The level of a new session.
  static constexpr std::int32_t kDefault = 1;

  // The level's name in SQL: 0 and 1 are both READ COMMITTED, a level
  // outside 0 to 3 reads as the default's.
  static const char* nameOf(std::int32_t level);
  // "SET TRANSACTION ISOLATION LEVEL " and the level's name.
  static void statementFor(std::int32_t level, char (&statement)[64]);

  IsolationLevel() = default;
  IsolationLevel(const IsolationLevel&) = delete;
  IsolationLevel& operator=(const IsolationLevel&) = delete;

  // The level the sessions run at.
  std::int32_t current() const { return m_current.load(); }
  // The sessions run at `level` now.
  void setCurrent(std::int32_t level) { m_current.store(level); }

  // A level a reply announced, and the session whose reply it was, which
  // runs at it already. `level` -1: none.
  struct Announced {
    std::int32_t level;
    ClientConnectionID session;
    std::uint64_t generation;
  };
  // The reply of `session` announced `level`; it replaces one still
  // waiting.
  void announce(std::int32_t level, ClientConnectionID session);
  // Takes the waiting announcement out (level -1 when none waits).
  Announced takeAnnounced();
  // Whether an announcement may be waiting, without the lock: false only
  // when none was made since the last take, as the calling thread sees it
  // (its own announcements always count).
  bool mayHaveAnnounced() const { return m_waiting.load(std::memory_order_acquire); }
  // The level waiting to be taken, -1 for none.
  std::int32_t announcedLevel() const;
  // The application sets a level: every announcement made before now is
  // outdated, whether still waiting or taken out already.
  void supersedeAnnounced();
  // Whether the application set a level after `announced` came.
  bool isOutdated(const Announced& announced) const;

 private:
  std::atomic<std::int32_t> m_current{kDefault};
  mutable std::mutex m_lock;
  Announced m_announced{-1, 0, 0};  // under m_lock
  // m_announced.level >= 0, written with it under m_lock.
  std::atomic<bool> m_waiting{false};
  std::uint64_t m_generation = 0;   // under m_lock
};

}  // namespace TROBIX
