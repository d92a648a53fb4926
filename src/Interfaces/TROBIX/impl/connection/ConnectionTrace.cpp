/*
 * Checks the calling thread's trace flags against a level and hands out its stream, or null when
 * there are no flags.
 */
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

namespace TROBIX {

TraceOStream* connectionTraceStreamWhileOn(Runtime& runtime, unsigned int level) {
  Runtime::TaskTraceContext* flags = traceflagsOf(&runtime);
  if (flags == nullptr) return nullptr;
  unsigned int accepted = level;
  if (level == kTraceDistribution) accepted |= kTraceSql;
  if ((flags->flags & accepted) == 0) return nullptr;
  // The stream is asked for with the caller's own level, not the widened mask.
  return traceStreamFor(traceContextOf(&runtime), flags, static_cast<int>(level));
}

}  // namespace TROBIX
