#pragma once
// TROBIX::TraceController: the base of every environment, through which an
// object reaches its runtime's trace state: the thread's trace flags, the
// trace context (the runtime's trace writer) and the per-level streams.

#include "Interfaces/TROBIX/impl/process/Runtime.hpp"

namespace TROBIX {

class Connection;

class TraceController : public Runtime::TraceContext {
 public:
  // `runtime` must outlive the controller.
  explicit TraceController(Runtime& runtime) : m_runtime(runtime) {}
  TraceController(const TraceController&) = delete;
  TraceController& operator=(const TraceController&) = delete;

  Runtime* getRuntime() override { return &m_runtime; }
  // Null unless tracing is on, the thread has a trace context and `level`
  // has a bit in common with its flags.
  TraceOStream* getTraceStream(int level) override;
  // The trace context's stream, or null without a trace context.
  TraceOStream* getTraceStream() override;
  // Reports an error code seen on `connection`; the environment implements it.
  virtual void traceError(int errorcode, Connection* connection) = 0;

  // The thread's task trace context; null while tracing is off.
  Runtime::TaskTraceContext* traceflags() const;
  Runtime::TraceContext* getTraceContext() const;
  // Flushes the runtime's trace.
  void finalize();

 private:
  Runtime& m_runtime;
};

// Controllers trace through their own runtime.
inline Runtime* traceRuntimeOf(const TraceController* controller) {
  return controller == nullptr ? nullptr : const_cast<TraceController*>(controller)->getRuntime();
}

}  // namespace TROBIX
