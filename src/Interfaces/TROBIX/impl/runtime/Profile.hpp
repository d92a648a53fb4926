#pragma once
// The profile counters: per connection (ConnectionProfile), per environment
// (EnvironmentProfile) and per process (Profile, 36 named counters). A
// collection moves the counts up one level and clears the level below, so
// counts are never lost and never counted twice.
//
// Counting threads and a collecting thread may meet: counters are atomics,
// incremented relaxed; a count that lands while a collection runs is either
// taken by it or left for the next one.
//
// ProfileList<T> is an intrusive, circular list of T (each derived from
// ProfileListItem<T>) whose every change and walk happens under the list's
// runtime mutex (none for a single-threaded runtime).

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/include/TROBIX_Types.hpp"

namespace TROBIX {

// The counter names of the exported profile; "UNKNOWN" outside 0..35.
const char* profilecountvalues_tostr(TROBIX_ProfileCountValues value);

template <class T>
struct ProfileListItem {
  ProfileListItem* next = nullptr;
  ProfileListItem* previous = nullptr;
};

template <class T>
class ProfileList {
 public:
  // `lock` is a mutex handle of `runtime` (null: no locking); both outlive the list.
  ProfileList(Runtime* runtime, void* lock) : m_runtime(runtime), m_lock(lock) {
    m_head.next = &m_head;
    m_head.previous = &m_head;
  }
  ProfileList(const ProfileList&) = delete;
  ProfileList& operator=(const ProfileList&) = delete;

  void lock() const {
    if (m_lock != nullptr) m_runtime->lockMutex(m_lock);
  }
  void unlock() const {
    if (m_lock != nullptr) m_runtime->releaseMutex(m_lock);
  }
  // Appends and unlinks under the lock.
  void append(T* item) {
    lock();
    ProfileListItem<T>* link = item;
    link->previous = m_head.previous;
    link->next = &m_head;
    m_head.previous->next = link;
    m_head.previous = link;
    unlock();
  }
  void remove(T* item) {
    lock();
    ProfileListItem<T>* link = item;
    if (link->next != nullptr) {
      link->previous->next = link->next;
      link->next->previous = link->previous;
      link->next = nullptr;
      link->previous = nullptr;
    }
    unlock();
  }
  // Calls `f(T&)` for every item in list order; the caller holds the lock.
  template <class F>
  void forEachLocked(F f) const {
    for (ProfileListItem<T>* i = m_head.next; i != &m_head;) {
      ProfileListItem<T>* next = i->next;
      f(*static_cast<T*>(i));
      i = next;
    }
  }
  void* getLock() const { return m_lock; }

 private:
  ProfileListItem<T> m_head;
  Runtime* const m_runtime;
  void* const m_lock;
};

// The counters of one connection or one environment: 6 large and 28 small,
// indexed alike on both levels.
class ProfileCounters {
 public:
  enum LargeProfileCounter {
    SENDSIZE = 0,
    RECEIVESIZE = 1,
    DATAREADSIZE = 2,
    DATAWRITESIZE = 3,
    LONGDATAREADSIZE = 4,
    LONGDATAWRITESIZE = 5,
    LARGE_COUNTER_COUNT = 6,
  };
  enum ProfileCounter {
    CONNECTIONCOUNT = 0,
    COMMITCOUNT = 1,
    ROLLBACKCOUNT = 2,
    SETISOLATIONCOUNT = 3,
    SENDCOUNT = 4,
    CANCELCOUNT = 5,
    STATEMENTCOUNT = 6,
    PREPAREDSTATEMENTCOUNT = 7,
    NOTSELECTFETCHOPTIMIZED = 8,
    DROPPARSEIDCOUNT = 9,
    DROPCURSORCOUNT = 10,
    DROPLONGDESCCOUNT = 11,
    PREPARECOUNT = 12,
    PARSEINFOHITCOUNT = 13,
    PARSINFOMISSCOUNT = 14,
    PARSEAGAINCOUNT = 15,
    PARSEINFOSQUEEZECOUNT = 16,
    EXECUTECOUNT = 17,
    INSERTCOUNT = 18,
    UPDATECOUNT = 19,
    SELECTCOUNT = 20,
    CALLDBPROCEDURECOUNT = 21,
    DELETECOUNT = 22,
    FETCHCOUNT = 23,
    SQLERRORCOUNT = 24,
    ROWNOTFOUNDCOUNT = 25,
    FETCHROWCOUNT = 26,
    DISTRIBUTEDTRANSCOUNT = 27,
    COUNTER_COUNT = 28,
  };

  ProfileCounters() { resetCounters(); }
  ProfileCounters(const ProfileCounters&) = delete;
  ProfileCounters& operator=(const ProfileCounters&) = delete;

  void count(ProfileCounter counter, std::uint32_t n = 1) {
    m_counter_4[counter].fetch_add(n, std::memory_order_relaxed);
  }
  void count(LargeProfileCounter counter, std::uint64_t n) {
    m_counter_8[counter].fetch_add(n, std::memory_order_relaxed);
  }
  std::uint32_t getCounter(ProfileCounter counter) const {
    return m_counter_4[counter].load(std::memory_order_relaxed);
  }
  std::uint64_t getCounter(LargeProfileCounter counter) const {
    return m_counter_8[counter].load(std::memory_order_relaxed);
  }
  void resetCounters();
  // Moves every count into the other counters (adding) and leaves these at 0.
  void submitCounters(ProfileCounters& target);

 protected:
  std::atomic<std::uint64_t> m_counter_8[LARGE_COUNTER_COUNT];
  std::atomic<std::uint32_t> m_counter_4[COUNTER_COUNT];
};

class TROBIX_StatementStorage;

// A connection's counters and the list of its live statements, whose share
// arrives when they are released or when the counters are collected.
class ConnectionProfile : public ProfileCounters {
 public:
  // Moves the counts of every listed statement into these counters.
  // Defined in connection/, where the statement list's entries are known:
  // callable from there up.
  void collectCounters();

 protected:
  ProfileList<TROBIX_StatementStorage>* m_statements = nullptr;
};

// An environment's counters and the connections it collects from.
class EnvironmentProfile : public ProfileCounters {
 public:
  // Moves the counts into the 36 process counters by their table and resets them.
  void submitCounters(std::uint64_t* counters);
  void submitCounters(std::atomic<std::uint64_t>* counters);
  using ProfileCounters::submitCounters;

 private:
  template <class Counter>
  void submitTo(Counter* counters);
};

// The process-wide counters of all environments of one runtime.
class Profile {
 public:
  // `environments` (the runtime's environment list) must outlive the profile.
  explicit Profile(Runtime::EnvironmentList* environments);

  std::uint64_t getCounter(TROBIX_ProfileCountValues index) const;
  // Moves every environment's counts (after they collected their
  // connections') into these counters, under the environment-list lock.
  void collect();
  // collect, then every counter to 0.
  void reset();

 private:
  // Read by any thread while another collects.
  std::atomic<std::uint64_t> m_counter[TROBIX_PROFILE_MAX];
  Runtime::EnvironmentList* const m_environments;
};

}  // namespace TROBIX
