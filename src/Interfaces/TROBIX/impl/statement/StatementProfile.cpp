#include "Interfaces/TROBIX/impl/statement/StatementProfile.hpp"

#include "Interfaces/TROBIX/impl/Profile.hpp"

namespace TROBIX {

void StatementProfile::resetCounters() {
  for (std::uint64_t& c : m_counter_8) c = 0;
  for (std::uint32_t& c : m_counter_4) c = 0;
}

void StatementProfile::submitCounters(ConnectionProfile& connection) {
  // The large counters sit two places further on at the connection (after
  // its send and receive sizes); the statement counts from PREPARECOUNT on
  // keep their order there.
  for (int i = 0; i < LARGE_COUNTER_COUNT_STMT; ++i) {
    if (m_counter_8[i] != 0)
      connection.count(static_cast<ProfileCounters::LargeProfileCounter>(ProfileCounters::DATAREADSIZE + i),
                       m_counter_8[i]);
  }
  if (m_counter_4[NOTSELECTFETCHOPTIMIZED_STMT] != 0)
    connection.count(ProfileCounters::NOTSELECTFETCHOPTIMIZED, m_counter_4[NOTSELECTFETCHOPTIMIZED_STMT]);
  for (int i = PREPARECOUNT_STMT; i < COUNTER_COUNT_STMT; ++i) {
    if (m_counter_4[i] != 0)
      connection.count(static_cast<ProfileCounters::ProfileCounter>(ProfileCounters::PREPARECOUNT + i - 1),
                       m_counter_4[i]);
  }
  resetCounters();
}

}  // namespace TROBIX
