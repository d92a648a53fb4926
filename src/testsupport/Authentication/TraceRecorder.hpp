#pragma once
// TraceRecorder: collects the text written to the "Authentication" trace
// topic while installed, at the level given (the previous handler and level
// come back when it goes). One per test; not for use across threads.

#include "Authentication/Common/Tracing.hpp"
#include "testsupport/TopicTraceRecorder.hpp"

namespace testsupport {

class TraceRecorder : public TopicTraceRecorder {
 public:
  explicit TraceRecorder(Diagnose::TraceLevel level) : TopicTraceRecorder({&TRACE_AUTHENTICATION}, level) {}
};

}  // namespace testsupport
