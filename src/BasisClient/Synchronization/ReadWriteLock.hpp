#pragma once
// Synchronization::ReadWriteLock: the read/write lock of the basis layer,
// owned by execution contexts, with three modes:
//
//   shared     any number of holders read at the same time;
//   intent     one holder that reads and may later upgrade; it coexists with
//              shared holders but excludes other intent and exclusive holders;
//   exclusive  one holder alone.
//
// promoteToExclusive turns intent into exclusive, and demoteToShared turns
// exclusive or intent into one shared hold, without letting a writer in
// between. Every operation that takes a context has a twin without one that
// uses Execution::Context::self(). Time-outs are microseconds (0: without
// limit); timed operations answer true when the time ran out. Holds are not
// recursive. Misuse raises Diagnose::AssertError (codes ERR_RWLOCK_* and
// ERR_SYS_RW_*) and leaves the lock as it was.
//
// Layout of the lock word (getLockBits):
//
//   bits 0-55   RWL_SHRD_MASK     shared holds (an intent holder's own hold
//                                 is not counted)
//   bit 58      RWL_EXCL_LOCK     held exclusively
//   bit 59      RWL_INTD_LOCK     held for intent
//   bit 60      RWL_INTD_PROMO    defined, never set
//   bit 61      RWL_HAVE_WAITERS  defined, never set
//   bits 56-57, 62-63             always 0
//
// Valid words: 0 (free), n (n shared holds), RWL_INTD_LOCK + n (an intent
// holder beside n shared holds), RWL_EXCL_LOCK alone. For example an intent
// holder beside two readers reads 0x0800000000000002.

#include <atomic>
#include <cstdint>

#include "BasisClient/Diagnose/TraceException.hpp"
#include "BasisClient/Synchronization/SystemEvent.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "BasisClient/Synchronization/SystemRWLock.hpp"
#include "viz/base/allocator.hpp"

namespace Execution {
class Context;
}  // namespace Execution

namespace Synchronization {

namespace impl {
constexpr std::uint64_t RWL_SHRD_MASK = 0x00FFFFFFFFFFFFFFull;
constexpr std::uint64_t RWL_EXCL_LOCK = 0x0400000000000000ull;
constexpr std::uint64_t RWL_INTD_LOCK = 0x0800000000000000ull;
constexpr std::uint64_t RWL_INTD_PROMO = 0x1000000000000000ull;
constexpr std::uint64_t RWL_HAVE_WAITERS = 0x2000000000000000ull;
constexpr std::uint64_t RWL_LOCK_MASK = RWL_EXCL_LOCK | RWL_INTD_LOCK;
}  // namespace impl

class ReadWriteLock;

// The three modes as views of the lock (a count of 1 for shared).
class SharedLock {
 public:
  void lock();
  void lock(const Execution::Context& context);
  bool tryLock();
  bool tryLock(const Execution::Context& context);
  bool timedWaitLock(std::uint64_t timeoutUs);
  bool timedWaitLock(const Execution::Context& context, std::uint64_t timeoutUs);
  void unlock();
  void unlock(const Execution::Context& context);
  ReadWriteLock& getOwner();

 protected:
  SharedLock() = default;
  ~SharedLock() = default;
};

class IntentLock {
 public:
  void lock();
  void lock(const Execution::Context& context);
  bool tryLock();
  bool tryLock(const Execution::Context& context);
  bool timedWaitLock(std::uint64_t timeoutUs);
  bool timedWaitLock(const Execution::Context& context, std::uint64_t timeoutUs);
  void unlock();
  void unlock(const Execution::Context& context);
  ReadWriteLock& getOwner();

 protected:
  IntentLock() = default;
  ~IntentLock() = default;
};

class ExclusiveLock {
 public:
  void lock();
  void lock(const Execution::Context& context);
  bool tryLock();
  bool tryLock(const Execution::Context& context);
  bool timedWaitLock(std::uint64_t timeoutUs);
  bool timedWaitLock(const Execution::Context& context, std::uint64_t timeoutUs);
  void unlock();
  void unlock(const Execution::Context& context);
  ReadWriteLock& getOwner();

 protected:
  ExclusiveLock() = default;
  ~ExclusiveLock() = default;
};

class ReadWriteLock : public ExclusiveLock, public IntentLock, public SharedLock {
 public:
  enum StatsSpec { StatsNone = 0 };

  // The name, component and statistics choice are not kept.
  ReadWriteLock(const char* name, viz::tesk_component component);
  explicit ReadWriteLock(StatsSpec stats);
  ReadWriteLock(const ReadWriteLock&) = delete;
  ReadWriteLock& operator=(const ReadWriteLock&) = delete;
  // Raises ERR_RWLOCK_LOCKED_UNEXPECTED when the lock is still held (never
  // while an exception is being unwound: then it is traced instead).
  ~ReadWriteLock() noexcept(false);

  // Shared: `count` must be 1, except for unlockShared.
  void lockShared(const Execution::Context& context, std::uint64_t count = 1);
  void lockShared(std::uint64_t count = 1);
  bool tryLockShared(const Execution::Context& context, std::uint64_t count = 1);
  bool tryLockShared(std::uint64_t count = 1);
  bool timedWaitLockShared(const Execution::Context& context, std::uint64_t timeoutUs,
                           std::uint64_t count = 1);
  bool timedWaitLockShared(std::uint64_t timeoutUs);
  void unlockShared(const Execution::Context& context, std::uint64_t count = 1);
  void unlockShared(std::uint64_t count = 1);

  void lockIntent(const Execution::Context& context);
  void lockIntent();
  bool tryLockIntent(const Execution::Context& context);
  bool tryLockIntent();
  bool timedWaitLockIntent(const Execution::Context& context, std::uint64_t timeoutUs);
  bool timedWaitLockIntent(std::uint64_t timeoutUs);
  void unlockIntent(const Execution::Context& context);
  void unlockIntent();

  void lockExclusive(const Execution::Context& context);
  void lockExclusive();
  bool tryLockExclusive(const Execution::Context& context);
  bool tryLockExclusive();
  bool timedWaitLockExclusive(const Execution::Context& context, std::uint64_t timeoutUs);
  bool timedWaitLockExclusive(std::uint64_t timeoutUs);
  void unlockExclusive(const Execution::Context& context);
  void unlockExclusive();

  // Intent to exclusive, after the readers inside have left; new readers
  // wait meanwhile.
  void promoteToExclusive(const Execution::Context& context);
  void promoteToExclusive();
  // Exclusive or intent to one shared hold; `count` must be 1.
  void demoteToShared(const Execution::Context& context, std::uint64_t count = 1);
  void demoteToShared(std::uint64_t count = 1);

  bool isLocked() const {
    return (getLockBits() & (impl::RWL_SHRD_MASK | impl::RWL_LOCK_MASK)) != 0;
  }
  bool isLockedShared() const { return (getLockBits() & impl::RWL_SHRD_MASK) != 0; }
  bool isLockedIntent() const { return (getLockBits() & impl::RWL_INTD_LOCK) != 0; }
  bool isLockedExclusive() const { return (getLockBits() & impl::RWL_EXCL_LOCK) != 0; }
  std::uint64_t getLockBits() const { return m_LockBits.load(std::memory_order_acquire); }
  const Execution::Context* getOwnerContext() const {
    return m_pOwner.load(std::memory_order_acquire);
  }

  // Hand an intent or exclusive hold from the current context to another
  // one; with neither held they do nothing.
  void detachFromCurrentContext();
  void attachToCurrentContext();

  SharedLock& getSharedLock() { return *this; }
  IntentLock& getIntentLock() { return *this; }
  ExclusiveLock& getExclusiveLock() { return *this; }

  static const Execution::Context* const s_pInvalidContextPtr;
  static const Execution::Context* const s_pDetachedContextPtr;
  static const Execution::Context* const s_pDestroyedContextPtr;

 private:
  friend class SharedHandle;

  // Adds `count` to the shared holds of the word; the caller already holds
  // them on m_LLRWLock (and gives them back when this raises).
  void addSharedHolds(std::uint64_t count);
  // For a handle copy: the word must already count shared holds.
  void addSharedHoldBeside();
  void setIntentBit();
  void clearIntentBit(const Execution::Context& context);
  bool tryLockSharedOnce();
  void checkNotOwner(const Execution::Context& context) const;
  void setOwnerPtr(const Execution::Context* newOwner, const Execution::Context* expected,
                   const Execution::Context* acting);

  SystemReadWriteLock m_LLRWLock;
  // Gate for new shared holders, reset while a promotion waits for readers.
  SystemEvent m_LLPromoEvent;
  // Held by the thread of the intent or exclusive holder.
  TimedSystemMutex m_LLIntentLock;
  std::atomic<std::uint64_t> m_LockBits;
  std::atomic<const Execution::Context*> m_pOwner;
};

// Re-lockable scope over a ReadWriteLock for the current context; releases
// whatever it holds when it ends.
class RelockableRWScope {
 public:
  enum LockType { NOT_LOCKED = 0, SHARED_LOCKED = 1, INTENT_LOCKED = 2, EXCLUSIVE_LOCKED = 3 };

  // Locks nothing.
  explicit RelockableRWScope(ReadWriteLock& lock);
  // Lock the view's mode.
  explicit RelockableRWScope(SharedLock& lock);
  explicit RelockableRWScope(IntentLock& lock);
  explicit RelockableRWScope(ExclusiveLock& lock);
  RelockableRWScope(const RelockableRWScope&) = delete;
  RelockableRWScope& operator=(const RelockableRWScope&) = delete;
  // Never raises: a failing release is traced (see Diagnose::TraceException).
  ~RelockableRWScope() {
    try {
      unlock();
    } catch (...) {
      Diagnose::traceCaughtException(__FILE__, __LINE__, "RelockableRWScope: unlock failed");
    }
  }

  // The scope must hold nothing.
  void lockShared();
  void lockIntent();
  void lockExclusive();
  // The scope must hold intent.
  void promoteToExclusive();
  // The scope must hold intent or exclusive.
  void demoteToShared();
  void unlock();

  bool isLocked() const { return m_LockType != NOT_LOCKED; }
  bool isExclusive() const { return m_LockType == EXCLUSIVE_LOCKED; }
  LockType getLockType() const { return m_LockType; }

 private:
  void requireType(bool ok, const char* condition);

  ReadWriteLock& m_Lock;
  LockType m_LockType;
  const Execution::Context* m_pContext;
};

// A shared hold on a ReadWriteLock, released by the destructor.
class SharedHandle {
 public:
  SharedHandle() : m_pLock(nullptr) {}
  // Takes a shared hold for the current context; `lock` must outlive the
  // handle.
  explicit SharedHandle(SharedLock& lock);
  SharedHandle(SharedHandle&& other) noexcept : m_pLock(other.m_pLock) { other.m_pLock = nullptr; }
  SharedHandle(const SharedHandle&) = delete;
  SharedHandle& operator=(const SharedHandle&) = delete;
  // Never raises: a failing release is traced (see Diagnose::TraceException).
  ~SharedHandle() {
    try {
      reset();
    } catch (...) {
      Diagnose::traceCaughtException(__FILE__, __LINE__, "SharedHandle: release failed");
    }
  }

  // A new handle with one more shared hold on the same lock.
  SharedHandle copy() const;
  void reset();
  SharedLock* get() const { return m_pLock; }

 private:
  struct AdoptTag {};
  SharedHandle(SharedLock* lock, AdoptTag) : m_pLock(lock) {}

  SharedLock* m_pLock;
};

}  // namespace Synchronization
