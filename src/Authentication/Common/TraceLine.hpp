#pragma once
// One trace line on the "Authentication" topic, built only when the topic
// admits the level:
//   AUTH_TRACE_TEXT(Diagnose::Trace_Info, "text");
//   authTrace(Diagnose::Trace_Debug, __FILE__, __LINE__, [&](Diagnose::TraceStream& ts) { ts << x;
//   });

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"

namespace Authentication {
namespace impl {

template <class F>
void authTrace(Diagnose::TraceLevel level, const char* file, int line, F&& fill) {
  if (!TRACE_AUTHENTICATION.isTraceActive(level)) return;
  Diagnose::TraceStream ts(TRACE_AUTHENTICATION, level, file, line);
  fill(ts);
}

inline void authTraceText(Diagnose::TraceLevel level, const char* file, int line,
                          const char* text) {
  authTrace(level, file, line, [text](Diagnose::TraceStream& ts) { ts << text; });
}

}  // namespace impl
}  // namespace Authentication

#define AUTH_TRACE_TEXT(level, text) \
  ::Authentication::impl::authTraceText((level), __FILE__, __LINE__, (text))
