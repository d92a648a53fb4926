/*
 * Stamps times through a locked pair of helpers and formats the last failure, for which it takes
 * no lock itself.
 */
#include "Interfaces/TROBIX/impl/connection/CommunicationRecord.hpp"

#include <cstdio>

namespace TROBIX {

void CommunicationRecord::note(internal::trace_ts& at) {
  internal::trace_ts now;
  internal::settrace_ts(now);
  std::lock_guard<std::mutex> guard(m_timesLock);
  at = now;
}

internal::trace_ts CommunicationRecord::read(const internal::trace_ts& at) const {
  std::lock_guard<std::mutex> guard(m_timesLock);
  return at;
}

void CommunicationRecord::noteError(int code, const char* text) {
  internal::settrace_ts(m_lasterrortime);
  // Enough for any 32-bit code: "-2147483648 : " takes 14 characters and a terminator.
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%d : ", code);
  m_lasterror.assign(prefix);
  m_lasterror.append(text != nullptr ? text : "");
}

}  // namespace TROBIX
