#pragma once
// Tests only: sets kArgumentsVariable (unsets it for nullptr) for one scope
// and gives back what it held, so that a run of the suites with the variable
// set keeps it for the others.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "TestServer.hpp"

namespace TestServer {

class ArgumentsVariable {
 public:
  explicit ArgumentsVariable(const char* value) {
    const char* before = std::getenv(kArgumentsVariable);
    m_had = before != nullptr;
    if (m_had) m_before = before;
    EXPECT_EQ(0, value != nullptr ? setenv(kArgumentsVariable, value, 1) : unsetenv(kArgumentsVariable));
  }
  ~ArgumentsVariable() {
    EXPECT_EQ(0, m_had ? setenv(kArgumentsVariable, m_before.c_str(), 1) : unsetenv(kArgumentsVariable));
  }
  ArgumentsVariable(const ArgumentsVariable&) = delete;
  ArgumentsVariable& operator=(const ArgumentsVariable&) = delete;

 private:
  bool m_had = false;
  std::string m_before;
};

}  // namespace TestServer
