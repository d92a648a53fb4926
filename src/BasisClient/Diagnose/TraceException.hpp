#pragma once
// Tracing instead of raising, for the places that must not raise: a
// destructor that finds misuse while another exception unwinds, a scope
// guard whose release fails, the edge of a thread body.
//
// Both functions write one TRACE_BASIS line at level Error when the topic
// admits it, mark a traced viz::exception processed, and never throw: a
// failure while tracing (memory, say) drops the line.

namespace Diagnose {

// Traces the exception being handled; call it only inside a catch block.
// The line reads "<what>: <exception text>".
void traceCaughtException(const char* file, int line, const char* what) noexcept;

// Traces the misuse `what` (an assertion that cannot be raised now).
void traceMisuse(const char* file, int line, const char* what) noexcept;

}  // namespace Diagnose
