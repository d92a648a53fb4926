#pragma once
// TROBIX::StatementProfile: the profile counters of one statement. Only the
// statement's own thread counts, but a profile collection may move them into
// the connection's counters (submitCounters) from another thread while the
// statement runs, so they are atomics: a count that lands meanwhile is
// either taken or left for the next collection.

#include <atomic>
#include <cstdint>

namespace TROBIX {

class ConnectionProfile;

class StatementProfile {
 public:
  enum LargeProfileCounter {
    DATAREADSIZE_STMT = 0,
    DATAWRITESIZE_STMT = 1,
    LONGDATAREADSIZE_STMT = 2,
    LONGDATAWRITESIZE_STMT = 3,
    LARGE_COUNTER_COUNT_STMT = 4,
  };
  enum ProfileCounter {
    NOTSELECTFETCHOPTIMIZED_STMT = 0,
    PREPARECOUNT_STMT = 1,
    PARSEINFOHITCOUNT_STMT = 2,
    PARSINFOMISSCOUNT_STMT = 3,
    PARSEAGAINCOUNT_STMT = 4,
    PARSEINFOSQUEEZECOUNT_STMT = 5,
    EXECUTECOUNT_STMT = 6,
    INSERTCOUNT_STMT = 7,
    UPDATECOUNT_STMT = 8,
    SELECTCOUNT_STMT = 9,
    CALLDBPROCEDURECOUNT_STMT = 10,
    DELETECOUNT_STMT = 11,
    FETCHCOUNT_STMT = 12,
    SQLERRORCOUNT_STMT = 13,
    ROWNOTFOUNDCOUNT_STMT = 14,
    FETCHROWCOUNT_STMT = 15,
    COUNTER_COUNT_STMT = 16,
  };

  StatementProfile() { resetCounters(); }
  StatementProfile(const StatementProfile&) = delete;
  StatementProfile& operator=(const StatementProfile&) = delete;

  void resetCounters();
  // Adds every counter into the connection's (data sizes, the fetch
  // optimisation miss and the statement counts at their connection
  // positions) and zeroes them here.
  void submitCounters(ConnectionProfile& connection);

  std::uint32_t getCounter(ProfileCounter counter) const {
    return m_counter_4[counter].load(std::memory_order_relaxed);
  }
  std::uint64_t getCounter(LargeProfileCounter counter) const {
    return m_counter_8[counter].load(std::memory_order_relaxed);
  }
  // The addresses the statement's result sets and fetch chunks count into.
  std::atomic<std::uint32_t>* getFetchCountCounter() { return &m_counter_4[FETCHCOUNT_STMT]; }
  std::atomic<std::uint32_t>* getFetchRowCountCounter() { return &m_counter_4[FETCHROWCOUNT_STMT]; }
  std::atomic<std::uint64_t>* getDataReadSizeCounter() { return &m_counter_8[DATAREADSIZE_STMT]; }

 protected:
  void count(ProfileCounter counter) { m_counter_4[counter].fetch_add(1, std::memory_order_relaxed); }
  void count(LargeProfileCounter counter, std::uint64_t n) {
    m_counter_8[counter].fetch_add(n, std::memory_order_relaxed);
  }

  std::atomic<std::uint64_t> m_counter_8[LARGE_COUNTER_COUNT_STMT];
  std::atomic<std::uint32_t> m_counter_4[COUNTER_COUNT_STMT];
};

}  // namespace TROBIX
