#pragma once
// Helpers for the tests of the basis layer: the expanded text and the named
// arguments of a caught exception, and a check that a call raises
// Diagnose::AssertError with a given error number.

#include <functional>
#include <string>

#include "BasisClient/Diagnose/Assert.hpp"
#include "gtest/gtest.h"
#include "viz/base/exception.hpp"

namespace BasisTest {

// The first message with its arguments filled in.
inline std::string messageOf(const viz::exception& e) {
  viz::exception copy(e);
  char text[2048];
  viz::exception_node* node = copy.first_node();
  if (node == nullptr) return std::string();
  node->expand(text, sizeof(text));
  copy.mark_processed();
  return text;
}

inline std::string argOf(const viz::exception& e, const char* name) {
  return e.get_msgarg_by_name(name);
}

// Runs `call`, which must raise an AssertError; answers it (or a default one
// after a failed expectation).
inline Diagnose::AssertError raisedBy(const std::function<void()>& call) {
  try {
    call();
  } catch (const Diagnose::AssertError& e) {
    e.mark_processed();
    return e;
  }
  ADD_FAILURE() << "no Diagnose::AssertError raised";
  return Diagnose::AssertError();
}

}  // namespace BasisTest
