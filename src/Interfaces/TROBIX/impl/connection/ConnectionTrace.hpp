#pragma once
// The trace stream of one trace level for the connection's code: null
// unless tracing is on and the calling thread's flags hold the level (a
// distribution line also goes to the SQL trace while that is on). Costs
// one relaxed load, in line, while all tracing is off. traceLine writes one
// line of text to it.

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

namespace TROBIX {

// connectionTraceStream once some trace is on.
TraceOStream* connectionTraceStreamWhileOn(Runtime& runtime, unsigned int level);

inline TraceOStream* connectionTraceStream(Runtime& runtime, unsigned int level) {
  return isTraceEnabled() ? connectionTraceStreamWhileOn(runtime, level) : nullptr;
}

// Calls `write(TraceOStream&)` and ends the line when the stream of `level`
// is there; nothing else is done while it is not.
template <class Write>
void traceLine(Runtime& runtime, unsigned int level, Write write) {
  if (TraceOStream* os = connectionTraceStream(runtime, level)) {
    write(*os);
    *os << '\n';
    os->flush();
  }
}

}  // namespace TROBIX
