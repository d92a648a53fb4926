/*
 * Writes caught exceptions and misuse reports as Error lines of TRACE_BASIS. Both functions are
 * noexcept, so whatever the tracing itself throws is swallowed by an outer catch.
 */
#include "BasisClient/Diagnose/TraceException.hpp"

#include <exception>

#include "BasisClient/Diagnose/TraceStream.hpp"
#include "viz/base/exception.hpp"

namespace Diagnose {

// Call this only from inside a catch handler: the bare throw re-raises the current exception to
// find its type, and without one it ends the process through std::terminate, which the outer catch
// cannot stop.
void traceCaughtException(const char* file, int line, const char* what) noexcept {
  try {
    try {
      throw;
    } catch (const viz::exception& e) {
      // Seen here even when the topic stays silent, so that the exception
      // is not reported once more as forgotten.
      e.mark_processed();
      if (TRACE_BASIS.isTraceActive(Trace_Error)) {
        TraceStream ts(TRACE_BASIS, Trace_Error, file, line);
        ts << what << ": " << e;
      }
    } catch (const std::exception& e) {
      if (TRACE_BASIS.isTraceActive(Trace_Error)) {
        TraceStream ts(TRACE_BASIS, Trace_Error, file, line);
        ts << what << ": " << e.what();
      }
    } catch (...) {
      if (TRACE_BASIS.isTraceActive(Trace_Error)) {
        TraceStream ts(TRACE_BASIS, Trace_Error, file, line);
        ts << what << ": unknown exception";
      }
    }
  } catch (...) {
  }
}

void traceMisuse(const char* file, int line, const char* what) noexcept {
  try {
    if (TRACE_BASIS.isTraceActive(Trace_Error)) {
      TraceStream ts(TRACE_BASIS, Trace_Error, file, line);
      ts << what;
    }
  } catch (...) {
  }
}

}  // namespace Diagnose
