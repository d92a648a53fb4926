#pragma once
// The trace stream of one trace level for the connection's code: null
// unless tracing is on and the calling thread's flags hold the level (a
// distribution line also goes to the SQL trace while that is on). Costs
// one relaxed load while all tracing is off.

#include "Interfaces/TROBIX/impl/Runtime.hpp"

namespace TROBIX {

TraceOStream* connectionTraceStream(Runtime& runtime, unsigned int level);

}  // namespace TROBIX
