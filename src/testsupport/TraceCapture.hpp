#pragma once
// Collects the client trace of the process while it lives: the client
// runtime's trace goes to an external writer that appends to text(), with
// the given trace options; both are reset at the end. One capture at a
// time. Header-only; for tests only.

#include <cstddef>
#include <string>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"

namespace TROBIX {
namespace testsupport {

class TraceCapture {
 public:
  explicit TraceCapture(const char* options) : m_runtime(*static_cast<ClientRuntime*>(GetClientRuntime())) {
    collected().clear();
    m_runtime.setExternalTracewriter(&collect);
    m_runtime.setTraceOptions(options);
  }
  ~TraceCapture() {
    m_runtime.setTraceOptions(static_cast<const char*>(nullptr));
    m_runtime.setExternalTracewriter(nullptr);
  }
  TraceCapture(const TraceCapture&) = delete;
  TraceCapture& operator=(const TraceCapture&) = delete;

  // What was traced so far (also after the capture ended).
  static const std::string& text() { return collected(); }

 private:
  static std::string& collected() {
    static std::string trace;
    return trace;
  }
  static void collect(const char* text, std::size_t length) { collected().append(text, length); }

  ClientRuntime& m_runtime;
};

}  // namespace testsupport
}  // namespace TROBIX
