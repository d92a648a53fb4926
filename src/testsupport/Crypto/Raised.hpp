#pragma once
// What a call raised: the error number and the "ErrorText" argument of the
// viz exception it threw (0 and "" when it threw nothing). For tests that
// check the crypto layer's error texts.

#include <string>

#include "viz/base/exception.hpp"

namespace testsupport {

struct Raised {
  int number = 0;
  std::string text;
};

template <class F>
Raised raisedBy(F f) {
  Raised raised;
  try {
    f();
  } catch (viz::exception& e) {
    e.mark_processed();
    raised.number = e.error_no();
    const char* text = e.get_msgarg_by_name("ErrorText");
    raised.text = text != nullptr ? text : "";
  }
  return raised;
}

}  // namespace testsupport
