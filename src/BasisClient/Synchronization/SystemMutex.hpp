#pragma once
// Thread-owned recursive mutexes.
//
// Synchronization::SystemMutex is the workhorse lock of the client: recursive
// by owning thread and count, so a thread may lock it again and must unlock
// it as often. TimedSystemMutex adds a lock with a time-out. Both can be
// detached from the owning thread (the lock stays taken by nobody) and
// attached to another thread, which then owns and unlocks it.
//
// The lock underneath is a POSIX semaphore rather than a POSIX mutex: a
// POSIX mutex may only be released by the thread that took it, which a lock
// handed from one thread to another would break. SystemMutex counts its
// claims in an atomic first and goes to the semaphore (then with no unit)
// only when another thread holds the lock, so a lock nobody else wants costs
// one atomic operation each way; TimedSystemMutex, whose waits may give up,
// keeps one unit in the semaphore and takes it on every lock.
//
// Misuse (unlock by a thread that does not own the lock, detach or attach in
// the wrong state) and failed system calls raise Diagnose::AssertError with
// the codes of BasisClient/impl/BasisDefines.hpp; the lock is left as it was.
//
// SystemMutex's lock and unlock are inline: a lock nobody else holds costs
// the owner check and one atomic operation each way, without a call.

#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace Synchronization {

class SystemCondVariable;

namespace impl {

#if defined(__has_builtin)
#if __has_builtin(__builtin_thread_pointer) && (defined(__x86_64__) || defined(__aarch64__))
#define SYNCHRONIZATION_THREAD_POINTER_TOKEN 1
#endif
#endif

// The calling thread as a lock's owner: never null, unique among the live
// threads, and the same value on every call of one thread. The thread
// pointer is one register read where the compiler offers it; pthread_self
// (a library call) otherwise.
inline void* currentThreadToken() noexcept {
#ifdef SYNCHRONIZATION_THREAD_POINTER_TOKEN
  return __builtin_thread_pointer();
#else
  return reinterpret_cast<void*>(pthread_self());
#endif
}

// The state both mutex classes share.
class SystemMutexBase {
 public:
  SystemMutexBase(const SystemMutexBase&) = delete;
  SystemMutexBase& operator=(const SystemMutexBase&) = delete;

  // Whether the calling thread owns the lock.
  bool isLockedByMe() const;
  // Recursion depth; 0 when free. Only meaningful to the owner.
  std::int32_t getLockCount() const { return m_lockCount.load(std::memory_order_relaxed); }

  // Owner value of a detached lock.
  static void* const DetachedOwner;

 protected:
  // `counted`: the claims are counted in m_claims and the semaphore starts
  // with no unit (SystemMutex); otherwise it starts with one unit and every
  // lock waits on it (TimedSystemMutex). A counted lock clears the
  // semaphore storage before it is initialised.
  explicit SystemMutexBase(bool counted);
  ~SystemMutexBase();

  void lockImpl(bool checkFree) {
    void* const self = currentThreadToken();
    if (m_pOwner.load(std::memory_order_relaxed) == self) {
      m_lockCount.fetch_add(1, std::memory_order_relaxed);
      return;
    }
    acquireUnit();
    if (checkFree && (m_pOwner.load(std::memory_order_relaxed) != nullptr ||
                      m_lockCount.load(std::memory_order_relaxed) != 0))
      failNotFree();
    m_lockCount.store(1, std::memory_order_relaxed);
    m_pOwner.store(self, std::memory_order_relaxed);
  }
  bool tryLockImpl(bool checkFree);
  void unlockImpl() {
    void* const owner = m_pOwner.load(std::memory_order_relaxed);
    if (owner != currentThreadToken()) failNotOwner(owner);
    if (m_lockCount.fetch_sub(1, std::memory_order_relaxed) - 1 > 0) return;
    m_lockCount.store(0, std::memory_order_relaxed);
    m_pOwner.store(nullptr, std::memory_order_relaxed);
    releaseUnit();
  }
  // Out of line, as the rare ends of the two above: a lock taken while its
  // state says it is held (the unit given back, then raised), and an unlock
  // by a thread that does not own the lock (raised).
  [[noreturn]] void failNotFree();
  [[noreturn]] void failNotOwner(void* owner) const;
  void detachImpl();
  // Takes the lock over after the waits below succeeded.
  void becomeOwner();
  // Blocking wait for the unit; raises on a failing system call. On a
  // counted lock that nobody else holds the claim alone takes it: no call.
  void acquireUnit() {
    if (m_counted && m_claims.fetch_add(1, std::memory_order_acquire) == 0) return;
    waitUnit();
  }
  // Nobody waits on a counted lock: it is free once the claim is gone.
  void releaseUnit() {
    if (m_counted && m_claims.fetch_sub(1, std::memory_order_release) == 1) return;
    postUnit();
  }
  // The semaphore's side of the two above.
  void waitUnit();
  void postUnit();
  void* semaphore() { return m_CSobj; }

  // The owning thread (currentThreadToken), null when free, DetachedOwner while
  // detached. Written only by the thread that holds the lock, or by the
  // attaching thread; read by others to detect recursion.
  std::atomic<void*> m_pOwner;
  std::atomic<std::int32_t> m_lockCount;
  // Counted locks only: the holder plus the threads waiting for the unit.
  // Taking the lock adds one (acquire), releasing it takes one (release);
  // only a release that leaves claims behind posts the unit, and only a
  // claim that found others waits for it (a try takes such a unit only
  // when it finds it posted, and claims after it).
  std::atomic<std::int32_t> m_claims;
  const bool m_counted;
  alignas(void*) unsigned char m_CSobj[32];

  friend class Synchronization::SystemCondVariable;
};

}  // namespace impl

class SystemMutex : public impl::SystemMutexBase {
 public:
  SystemMutex();
  // Releases the system object; a lock still held is not reported.
  ~SystemMutex();

  void lock() { lockImpl(true); }
  // False at once when another thread holds the lock.
  bool tryLock();
  void unlock() { unlockImpl(); }
  // The calling thread must hold the lock exactly once; afterwards nobody
  // owns it and it stays taken.
  void detachFromCurrentContext();
  // The lock must be detached; the calling thread becomes its owner.
  void attachToCurrentContext();
};

class TimedSystemMutex : public impl::SystemMutexBase {
 public:
  TimedSystemMutex();
  ~TimedSystemMutex();

  void lock();
  bool tryLock();
  void unlock();
  // Waits at most `timeoutUs` microseconds (0: without limit). True when the
  // time ran out, false when the lock was taken (or was already owned).
  bool timedWaitLock(std::uint64_t timeoutUs);
  void detachFromCurrentContext();
  void attachToCurrentContext();
};

}  // namespace Synchronization
