#pragma once
// Helpers for the tests of the basis layer: the expanded text and the named
// arguments of a caught exception, a check that a call raises
// Diagnose::AssertError with a given error number, a guard that runs a test
// under another process time zone, and what tryLock gives on another thread.

#include <stdlib.h>
#include <time.h>

#include <functional>
#include <string>
#include <thread>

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

// Runs a test under another process zone (TZ) and restores the old one.
class ZoneGuard {
 public:
  explicit ZoneGuard(const char* tz) {
    const char* old = ::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~ZoneGuard() {
    if (had_)
      ::setenv("TZ", old_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_;
  std::string old_;
};

// Answers what tryLock gives on another thread (releasing what it took).
template <class M>
bool otherThreadGets(M& mutex) {
  bool got = false;
  std::thread other([&] {
    got = mutex.tryLock();
    if (got) mutex.unlock();
  });
  other.join();
  return got;
}

}  // namespace BasisTest
