/*
 * Gathers activity counts from connections, through their environments, into one array for the
 * runtime. Counts are moved upwards, not copied: each step reads and zeroes the source in one
 * exchange, so no count is added twice. Two tables map an environment's small and large counters
 * to their places in the flat array. getCounter shows only what the last collect brought in, so
 * current numbers need a collect first.
 */
#include "Interfaces/TROBIX/impl/runtime/Profile.hpp"

#include "Interfaces/TROBIX/impl/runtime/ListedEnvironment.hpp"

namespace TROBIX {
namespace {

// Callers read these names; "PARSINFOMISSCOUNT" is spelled as they expect.
const char* const kCounterNames[TROBIX_PROFILE_MAX] = {
    "ALLOCATECOUNT",        "DEALLOCATECOUNT",      "CONNECTIONCOUNT",       "COMMITCOUNT",
    "ROLLBACKCOUNT",        "SETISOLATIONCOUNT",    "SENDCOUNT",             "SENDSIZE",
    "RECEIVESIZE",          "CANCELCOUNT",          "STATEMENTCOUNT",        "PREPAREDSTATEMENTCOUNT",
    "NOTSELECTFETCHOPTIMIZED", "DROPPARSEIDCOUNT",  "DROPCURSORCOUNT",       "DROPLONGDESCCOUNT",
    "PREPARECOUNT",         "PARSEINFOHITCOUNT",    "PARSINFOMISSCOUNT",     "PARSEAGAINCOUNT",
    "PARSEINFOSQUEEZECOUNT", "EXECUTECOUNT",        "INSERTCOUNT",           "UPDATECOUNT",
    "SELECTCOUNT",          "CALLDBPROCEDURECOUNT", "DELETECOUNT",           "FETCHCOUNT",
    "SQLERRORCOUNT",        "ROWNOTFOUNDCOUNT",     "FETCHROWCOUNT",         "DATAREADSIZE",
    "DATAWRITESIZE",        "LONGDATAREADSIZE",     "LONGDATAWRITESIZE",     "DISTRIBUTEDTRANSCOUNT",
};

// Where each small counter of an environment lands among the 36.
const TROBIX_ProfileCountValues kSmallTarget[ProfileCounters::COUNTER_COUNT] = {
    TROBIX_CONNECTIONCOUNT,       TROBIX_COMMITCOUNT,          TROBIX_ROLLBACKCOUNT,
    TROBIX_SETISOLATIONCOUNT,     TROBIX_SENDCOUNT,            TROBIX_CANCELCOUNT,
    TROBIX_STATEMENTCOUNT,        TROBIX_PREPAREDSTATEMENTCOUNT, TROBIX_NOTSELECTFETCHOPTIMIZED,
    TROBIX_DROPPARSEIDCOUNT,      TROBIX_DROPCURSORCOUNT,      TROBIX_DROPLONGDESCCOUNT,
    TROBIX_PREPARECOUNT,          TROBIX_PARSEINFOHITCOUNT,    TROBIX_PARSINFOMISSCOUNT,
    TROBIX_PARSEAGAINCOUNT,       TROBIX_PARSEINFOSQUEEZECOUNT, TROBIX_EXECUTECOUNT,
    TROBIX_INSERTCOUNT,           TROBIX_UPDATECOUNT,          TROBIX_SELECTCOUNT,
    TROBIX_CALLDBPROCEDURECOUNT,  TROBIX_DELETECOUNT,          TROBIX_FETCHCOUNT,
    TROBIX_SQLERRORCOUNT,         TROBIX_ROWNOTFOUNDCOUNT,     TROBIX_FETCHROWCOUNT,
    TROBIX_DISTRIBUTEDTRANSCOUNT,
};
// Indexed by the position in the large group, so the order must match ProfileCounters; a swapped
// pair would report under the wrong name. The two tables fill 28 + 6 = 34 of the 36 places. The
// allocate and deallocate counts have no source in them.
const TROBIX_ProfileCountValues kLargeTarget[ProfileCounters::LARGE_COUNTER_COUNT] = {
    TROBIX_SENDSIZE,         TROBIX_RECEIVESIZE,       TROBIX_DATAREADSIZE,
    TROBIX_DATAWRITESIZE,    TROBIX_LONGDATAREADSIZE,  TROBIX_LONGDATAWRITESIZE,
};

}  // namespace

const char* profilecountvalues_tostr(TROBIX_ProfileCountValues value) {
  // Checked as an int, so a number cast to the enum from outside the range cannot index past the
  // table.
  const int index = static_cast<int>(value);
  if (index < 0 || index >= TROBIX_PROFILE_MAX) return "UNKNOWN";
  return kCounterNames[index];
}

void ProfileCounters::resetCounters() {
  for (auto& c : m_counter_8) c.store(0, std::memory_order_relaxed);
  for (auto& c : m_counter_4) c.store(0, std::memory_order_relaxed);
}

// Adds to the target: with 5 here and 7 there, the target ends at 12 and this side at 0. Relaxed
// order is enough because each counter stands alone; the set as a whole is no snapshot of one
// moment.
void ProfileCounters::submitCounters(ProfileCounters& target) {
  // exchange, not load then store: a count landing in between stays here
  // for the next collection instead of being lost.
  for (std::size_t i = 0; i < LARGE_COUNTER_COUNT; ++i)
    target.m_counter_8[i].fetch_add(m_counter_8[i].exchange(0, std::memory_order_relaxed),
                                    std::memory_order_relaxed);
  for (std::size_t i = 0; i < COUNTER_COUNT; ++i)
    target.m_counter_4[i].fetch_add(m_counter_4[i].exchange(0, std::memory_order_relaxed),
                                    std::memory_order_relaxed);
}

// Works for plain and atomic arrays, since += is defined for both and is an atomic add on the
// latter. `counters` must have room for TROBIX_PROFILE_MAX entries and is added to, not cleared.
template <class Counter>
void EnvironmentProfile::submitTo(Counter* counters) {
  for (std::size_t i = 0; i < LARGE_COUNTER_COUNT; ++i)
    counters[kLargeTarget[i]] += m_counter_8[i].exchange(0, std::memory_order_relaxed);
  for (std::size_t i = 0; i < COUNTER_COUNT; ++i)
    counters[kSmallTarget[i]] += m_counter_4[i].exchange(0, std::memory_order_relaxed);
}

void EnvironmentProfile::submitCounters(std::uint64_t* counters) { submitTo(counters); }

void EnvironmentProfile::submitCounters(std::atomic<std::uint64_t>* counters) { submitTo(counters); }

// Keeps a pointer to the list head, not a copy of the list. With null, collect does nothing and
// the counters stay 0.
Profile::Profile(Runtime::EnvironmentList* environments) : m_environments(environments) {
  for (auto& c : m_counter) c.store(0, std::memory_order_relaxed);
}

std::uint64_t Profile::getCounter(TROBIX_ProfileCountValues index) const {
  const int i = static_cast<int>(index);
  return (i < 0 || i >= TROBIX_PROFILE_MAX) ? 0 : m_counter[i].load(std::memory_order_relaxed);
}

void Profile::collect() {
  if (m_environments == nullptr) return;
  Runtime* runtime = m_environments->runtime;
  // The lock, when there is one, is held for the whole walk, including the calls into each
  // environment.
  void* lock = m_environments->lock;
  if (lock != nullptr) runtime->lockMutex(lock);
  bool first = true;
  // The list is circular and its head belongs to no environment, so the walk starts after the head
  // and stops on reaching it.
  for (Runtime::EnvironmentList* i = m_environments->next; i != m_environments; i = i->next) {
    // Runs once per walk, and not for an empty list. The other counters keep their totals from one
    // collect to the next.
    if (first) {
      m_counter[TROBIX_ALLOCATECOUNT].store(0, std::memory_order_relaxed);
      m_counter[TROBIX_DEALLOCATECOUNT].store(0, std::memory_order_relaxed);
      first = false;
    }
    ListedEnvironment& environment = ListedEnvironment::fromListLink(i);
    // Connections must give up their counts first; the other way round, those counts would wait in
    // the environment until the next collect.
    environment.collectCounters();
    environment.submitCounters(m_counter);
  }
  if (lock != nullptr) runtime->releaseMutex(lock);
}

void Profile::reset() {
  // Draining before zeroing matters: 5 counts still held by an environment would otherwise turn up
  // in the first collect after the reset.
  collect();
  for (auto& c : m_counter) c.store(0, std::memory_order_relaxed);
}

}  // namespace TROBIX
