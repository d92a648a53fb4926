#pragma once
// Synchronization::SystemReadWriteLock: a read/write lock of the system
// level. Shared holds belong to nobody; an exclusive hold belongs to a thread
// and can be detached from it and attached to another thread, which then
// releases it. Readers are preferred: a reader gets in whenever no writer
// holds the lock.
//
// It is built on a mutex and a condition variable instead of a POSIX
// read/write lock, because a POSIX write lock cannot be released by another
// thread than the one that took it.
//
// Time-outs are microseconds (0: without limit); timed operations answer
// true when the time ran out. Misuse raises Diagnose::AssertError with
// ERR_SYS_RW_LOCKED_UNEXPECTED or ERR_SYS_RW_LOCK.

#include <atomic>
#include <cstdint>

#include "BasisClient/Diagnose/TraceException.hpp"

namespace Synchronization {

class SystemReadWriteLock;

// The two modes as views of the lock.
class SystemSharedLock {
 public:
  void lock();
  bool tryLock();
  bool timedWaitLock(std::uint64_t timeoutUs);
  void unlock();
  SystemReadWriteLock& getOwner();

 protected:
  SystemSharedLock() = default;
  ~SystemSharedLock() = default;
};

class SystemExclusiveLock {
 public:
  void lock();
  bool tryLock();
  bool timedWaitLock(std::uint64_t timeoutUs);
  void unlock();
  SystemReadWriteLock& getOwner();

 protected:
  SystemExclusiveLock() = default;
  ~SystemExclusiveLock() = default;
};

class SystemReadWriteLock : public SystemExclusiveLock, public SystemSharedLock {
 public:
  SystemReadWriteLock();
  // Raises ERR_SYS_RW_LOCKED_UNEXPECTED when the lock is still held (never
  // while an exception is being unwound: then it is traced instead).
  ~SystemReadWriteLock() noexcept(false);
  SystemReadWriteLock(const SystemReadWriteLock&) = delete;
  SystemReadWriteLock& operator=(const SystemReadWriteLock&) = delete;

  void lockShared();
  bool tryLockShared();
  bool timedWaitLockShared(std::uint64_t timeoutUs);
  void unlockShared();
  void lockExclusive();
  bool tryLockExclusive();
  bool timedWaitLockExclusive(std::uint64_t timeoutUs);
  void unlockExclusive();

  // Only while held exclusively: the calling thread gives the hold up / takes
  // a detached hold over.
  void detachFromCurrentContext();
  void attachToCurrentContext();

  bool isLockedShared() const { return m_Counter.load(std::memory_order_relaxed) > 0; }
  bool isLockedExclusive() const { return m_Counter.load(std::memory_order_relaxed) < 0; }
  // Shared holds, -1 while held exclusively, 0 when free.
  std::int64_t getCounter() const { return m_Counter.load(std::memory_order_relaxed); }

  SystemSharedLock& getSharedLock() { return *this; }
  SystemExclusiveLock& getExclusiveLock() { return *this; }

 private:
  // The waits: true when the deadline passed (timeoutUs 0: no deadline).
  bool acquire(bool exclusive, bool wait, std::uint64_t timeoutUs);

  // The exclusive holder's thread (pthread_self), null otherwise, the value
  // -1 while an exclusive hold is detached.
  std::atomic<void*> m_pOwner;
  // Changed only under m_Guard.
  std::atomic<std::int64_t> m_Counter;
  alignas(void*) unsigned char m_Guard[40];
  alignas(void*) unsigned char m_Changed[48];
};

// A shared hold on a SystemReadWriteLock, released by the destructor.
class SystemUncheckedSharedHandle {
 public:
  SystemUncheckedSharedHandle() : m_pLock(nullptr) {}
  // Takes a shared hold on `lock`, which must outlive the handle.
  explicit SystemUncheckedSharedHandle(SystemSharedLock& lock);
  SystemUncheckedSharedHandle(SystemUncheckedSharedHandle&& other) noexcept
      : m_pLock(other.m_pLock) {
    other.m_pLock = nullptr;
  }
  SystemUncheckedSharedHandle(const SystemUncheckedSharedHandle&) = delete;
  SystemUncheckedSharedHandle& operator=(const SystemUncheckedSharedHandle&) = delete;
  // Never raises: a failing release is traced (see Diagnose::TraceException).
  ~SystemUncheckedSharedHandle() {
    try {
      reset();
    } catch (...) {
      Diagnose::traceCaughtException(__FILE__, __LINE__, "SystemUncheckedSharedHandle: release failed");
    }
  }

  // A new handle with one more shared hold on the same lock.
  SystemUncheckedSharedHandle copy() const;
  void reset();
  SystemSharedLock* get() const { return m_pLock; }

 private:
  struct AdoptTag {};
  SystemUncheckedSharedHandle(SystemSharedLock* lock, AdoptTag) : m_pLock(lock) {}

  SystemSharedLock* m_pLock;
};

}  // namespace Synchronization
