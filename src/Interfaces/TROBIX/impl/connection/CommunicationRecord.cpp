#include "Interfaces/TROBIX/impl/connection/CommunicationRecord.hpp"

#include <cstdio>

namespace TROBIX {

void CommunicationRecord::noteError(int code, const char* text) {
  internal::settrace_ts(m_lasterrortime);
  char prefix[32];
  std::snprintf(prefix, sizeof prefix, "%d : ", code);
  m_lasterror.assign(prefix);
  m_lasterror.append(text != nullptr ? text : "");
}

}  // namespace TROBIX
