#pragma once
// Collects the trace of one fake runtime while it lives: its trace goes to
// an external writer that appends to text(), with the given trace flags;
// both are reset at the end. One capture at a time. Header-only; for tests
// only.

#include <cstddef>
#include <mutex>
#include <string>

#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace testsupport {

class FakeTraceCapture {
 public:
  // `runtime` must outlive the capture.
  FakeTraceCapture(FakeRuntime& runtime, unsigned int flags) : m_runtime(runtime) {
    clear();
    m_runtime.setExternalTracewriter(&collect);
    m_runtime.flags = flags;
    refreshTraceFlags(m_runtime);
  }
  ~FakeTraceCapture() {
    m_runtime.flags = 0;
    refreshTraceFlags(m_runtime);
    m_runtime.setExternalTracewriter(nullptr);
  }
  FakeTraceCapture(const FakeTraceCapture&) = delete;
  FakeTraceCapture& operator=(const FakeTraceCapture&) = delete;

  // What was traced so far.
  static std::string text() {
    std::lock_guard<std::mutex> guard(mutex());
    return collected();
  }
  static void clear() {
    std::lock_guard<std::mutex> guard(mutex());
    collected().clear();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::string& collected() {
    static std::string trace;
    return trace;
  }
  static void collect(const char* text, std::size_t length) {
    std::lock_guard<std::mutex> guard(mutex());
    collected().append(text, length);
  }

  FakeRuntime& m_runtime;
};

}  // namespace testsupport
}  // namespace TROBIX
