#pragma once
// The error number a call ends with: 0 when it returns, the registered
// number of the viz exception it raises otherwise (marked processed).
// Header-only; for tests only.

#include "viz/base/exception.hpp"

namespace TROBIX {
namespace testsupport {

template <class F>
int errorOf(F f) {
  try {
    f();
    return 0;
  } catch (viz::exception& e) {
    e.mark_processed();
    return e.error_no();
  }
}

}  // namespace testsupport
}  // namespace TROBIX
