#pragma once
// TraceRecorder: collects the text written to the "Authentication" trace
// topic while installed, at the level given (the previous handler and level
// come back when it goes). One per test; not for use across threads.

#include <cstddef>
#include <new>
#include <string>

#include "Authentication/Common/Tracing.hpp"
#include "BasisClient/Diagnose/TraceStream.hpp"
#include "viz/base/allocator.hpp"

namespace testsupport {

class TraceRecorder {
 public:
  explicit TraceRecorder(Diagnose::TraceLevel level) {
    viz::allocator& a = viz::allocator::global_allocator();
    m_pHandler = new (a.allocate(sizeof(Handler))) Handler(a);
    Diagnose::TraceOutputHandlerHandle handle(m_pHandler);
    m_Keep = handle.copy();
    m_Previous = Diagnose::TraceBaseOutputHandler::setOutputHandler(handle);
    m_OldLevel = TRACE_AUTHENTICATION.setGlobalTraceLevel(level);
  }
  TraceRecorder(const TraceRecorder&) = delete;
  TraceRecorder& operator=(const TraceRecorder&) = delete;
  ~TraceRecorder() {
    TRACE_AUTHENTICATION.setGlobalTraceLevel(m_OldLevel);
    Diagnose::TraceOutputHandlerHandle removed =
        Diagnose::TraceBaseOutputHandler::resetOutputHandler();
    if (m_Previous.is_valid()) Diagnose::TraceBaseOutputHandler::setOutputHandler(m_Previous);
  }

  const std::string& text() const { return m_pHandler->m_Text; }
  void clear() { m_pHandler->m_Text.clear(); }
  // How often needle occurs in the recorded text.
  std::size_t count(const std::string& needle) const {
    std::size_t n = 0;
    for (std::size_t pos = text().find(needle); pos != std::string::npos;
         pos = text().find(needle, pos + needle.size())) {
      ++n;
    }
    return n;
  }

 private:
  class Handler : public Diagnose::TraceBaseOutputHandler, public Diagnose::TraceOutputHandler {
   public:
    explicit Handler(viz::allocator& a) : Diagnose::TraceBaseOutputHandler(a) {}
    void doOutput(Diagnose::TraceStream& stream, Diagnose::TraceLevel, const char* piece) override {
      if (&stream.getTopic() == &TRACE_AUTHENTICATION) m_Text += piece;
    }
    std::string m_Text;
  };

  Handler* m_pHandler;
  Diagnose::TraceOutputHandlerHandle m_Keep;
  Diagnose::TraceOutputHandlerHandle m_Previous;
  Diagnose::TraceLevel m_OldLevel;
};

}  // namespace testsupport
