#include "Interfaces/TROBIX/impl/statement/StatementProfile.hpp"

#include "Interfaces/TROBIX/impl/runtime/Profile.hpp"

namespace TROBIX {

void StatementProfile::resetCounters() {
  for (auto& c : m_counter_8) c.store(0, std::memory_order_relaxed);
  for (auto& c : m_counter_4) c.store(0, std::memory_order_relaxed);
}

void StatementProfile::submitCounters(ConnectionProfile& connection) {
  // The large counters sit two places further on at the connection (after
  // its send and receive sizes); the statement counts from PREPARECOUNT on
  // keep their order there. Each count is taken out in one step, so one
  // landing meanwhile is neither lost nor moved twice.
  for (int i = 0; i < LARGE_COUNTER_COUNT_STMT; ++i) {
    const std::uint64_t n = m_counter_8[i].exchange(0, std::memory_order_relaxed);
    if (n != 0) connection.count(static_cast<ProfileCounters::LargeProfileCounter>(ProfileCounters::DATAREADSIZE + i), n);
  }
  const std::uint32_t misses = m_counter_4[NOTSELECTFETCHOPTIMIZED_STMT].exchange(0, std::memory_order_relaxed);
  if (misses != 0) connection.count(ProfileCounters::NOTSELECTFETCHOPTIMIZED, misses);
  for (int i = PREPARECOUNT_STMT; i < COUNTER_COUNT_STMT; ++i) {
    const std::uint32_t n = m_counter_4[i].exchange(0, std::memory_order_relaxed);
    if (n != 0) connection.count(static_cast<ProfileCounters::ProfileCounter>(ProfileCounters::PREPARECOUNT + i - 1), n);
  }
}

}  // namespace TROBIX
