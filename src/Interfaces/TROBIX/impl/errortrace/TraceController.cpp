/*
 * Answers each trace question by asking the runtime it refers to, and keeps no copy of flags or
 * context here.
 */
#include "Interfaces/TROBIX/impl/errortrace/TraceController.hpp"

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"

namespace TROBIX {

Runtime::TaskTraceContext* TraceController::traceflags() const { return traceflagsOf(&m_runtime); }

Runtime::TraceContext* TraceController::getTraceContext() const { return m_runtime.getTraceContext(); }

TraceOStream* TraceController::getTraceStream(int level) {
  if (!isTraceEnabled()) return nullptr;
  const Runtime::TaskTraceContext* flags = traceflags();
  // One shared bit is enough: level 0x30 passes with flags 0x10, while level 0 never passes.
  if (flags == nullptr || (flags->flags & static_cast<unsigned int>(level)) == 0) return nullptr;
  return getTraceStream();
}

TraceOStream* TraceController::getTraceStream() {
  Runtime::TraceContext* context = getTraceContext();
  return context == nullptr ? nullptr : context->getTraceStream();
}

void TraceController::finalize() { m_runtime.flushTrace(); }

}  // namespace TROBIX
