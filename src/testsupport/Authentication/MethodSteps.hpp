#pragma once
// For the authentication tests only: runs one evaluate step of a method and
// keeps its result, output bytes and status.

#include <memory>

#include "Authentication/Manager/Manager.hpp"
#include "Authentication/Manager/Method.hpp"
#include "testsupport/ScramTestServer.hpp"

namespace Authentication {
namespace testing {

struct StepResult {
  bool ok;
  Bytes output;
  Manager::Status status;
};

inline StepResult step(Method& method, const Bytes& input,
                       Manager::Status before = Manager::StatusInitial) {
  void* out = nullptr;
  std::size_t outLength = 0;
  StepResult r{false, Bytes(), before};
  r.ok = method.evaluate(input.empty() ? nullptr : input.data(), input.size(), out, outLength,
                         r.status);
  if (out != nullptr) {
    const unsigned char* p = static_cast<const unsigned char*>(out);
    r.output.assign(p, p + outLength);
  }
  return r;
}

// A method from a factory, destroyed with the pointer.
struct MethodDeleter {
  void operator()(Method* m) const { Method::destroy(m); }
};
using MethodPtr = std::unique_ptr<Method, MethodDeleter>;

inline MethodPtr makeInitiator(MethodType type, const char* logonName = "") {
  return MethodPtr(Method::create(type, logonName, alloc()));
}
inline MethodPtr makeAcceptor(MethodType type, bool forced = false) {
  return MethodPtr(Method::create(type, alloc(), forced));
}

}  // namespace testing
}  // namespace Authentication
