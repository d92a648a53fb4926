#pragma once
// Named locales in tests: the CTest fixture compiles them into the build
// tree and runs the tests with LOCPATH pointing there. A test binary started
// by hand finds them through the directory compiled in. A missing locale is
// a failure, never a reason to skip.

#include <gtest/gtest.h>
#include <locale.h>

#include <cstdlib>
#include <string>

namespace viz {
namespace testing_locale {

inline ::testing::AssertionResult namedLocaleAvailable(const char* name) {
  const char* dir = std::getenv("LOCPATH");
#ifdef TROBIX_TEST_LOCALE_DIR
  if (dir == nullptr || *dir == '\0') {
    setenv("LOCPATH", TROBIX_TEST_LOCALE_DIR, 1);
    dir = TROBIX_TEST_LOCALE_DIR;
  }
#endif
  locale_t loc = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
  if (loc == static_cast<locale_t>(nullptr)) {
    return ::testing::AssertionFailure()
           << "locale " << name << " is not in LOCPATH=" << (dir == nullptr ? "(unset)" : dir)
           << "; the ctest fixture trobix_test_locales builds it";
  }
  freelocale(loc);
  return ::testing::AssertionSuccess();
}

// Sets (or with null unsets) an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value == nullptr) {
      unsetenv(name);
    } else {
      setenv(name, value, 1);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_.c_str(), old_.c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::string old_;
  bool had_;
};

// Runs the statements in a child process, so that the environment they
// change stays the child's: other tests read the process's own (its
// variables and where they lie). Failures inside fail the test.
#define VIZ_IN_CHILD_PROCESS(...)                         \
  EXPECT_EXIT(                                            \
      {                                                   \
        __VA_ARGS__;                                      \
        std::exit(::testing::Test::HasFailure() ? 1 : 0); \
      },                                                  \
      ::testing::ExitedWithCode(0), "")

// The sign of a comparison result.
inline int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace testing_locale
}  // namespace viz
