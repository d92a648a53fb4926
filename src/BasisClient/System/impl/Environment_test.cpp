/*
 * Checks the environment lookups, the program name and the process id against what the C library
 * and the kernel report for the test process itself. Tests that change variables go through a
 * guard that records the old value first and puts it back on scope exit. The program name is
 * compared with a separate read of /proc/self/cmdline.
 */
#include "BasisClient/System/Environment.hpp"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BasisClient/System/ProcessID.hpp"

namespace System {
namespace {

// Sets or clears variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const char* value) {
    remember(name);
    if (value != nullptr)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~EnvGuard() {
    for (auto& s : saved_) {
      if (s.had)
        ::setenv(s.name.c_str(), s.value.c_str(), 1);
      else
        ::unsetenv(s.name.c_str());
    }
  }

 private:
  struct Saved { std::string name; bool had; std::string value; };
  void remember(const char* name) {
    const char* v = ::getenv(name);
    saved_.push_back({name, v != nullptr, v != nullptr ? v : ""});
  }
  std::vector<Saved> saved_;
};

TEST(Environment, GetenvDefaults) {
  EnvGuard env;
  env.set("SYSTIME_UNSET", nullptr);
  // A variable that is set but empty counts as present, so the default applies only to a missing
  // one.
  env.set("SYSTIME_EMPTY", "");
  EXPECT_STREQ("d", Environment::getenv("SYSTIME_UNSET", "d"));
  EXPECT_STREQ("", Environment::getenv("SYSTIME_EMPTY", "d"));
}

TEST(Environment, GlobalDir) {
  struct Case { const char* dir; const char* zem; const char* expected; };
  // An empty first variable falls through to the second, but the second is returned as it stands:
  // two empty values yield an empty string, not null.
  const Case cases[] = {
      {"/a", "/g", "/a"}, {"", nullptr, nullptr}, {nullptr, "/g", "/g"},
      {"", "", ""},       {nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    EnvGuard env;
    env.set("DIR_GLOBAL", c.dir);
    env.set("ZEM_DIR_GLOBAL", c.zem);
    const char* got = Environment::getGlobalDir();
    if (c.expected == nullptr)
      EXPECT_EQ(nullptr, got);
    else
      EXPECT_STREQ(c.expected, got);
  }
}

TEST(Environment, PutenvSetsTheVariable) {
  EnvGuard env;
  env.set("SYSTIME_PUT", nullptr);
  // Static because the C library's putenv puts this array itself into the environment, not a copy,
  // so it must outlive the entry.
  static char entry[] = "SYSTIME_PUT=yes";
  EXPECT_TRUE(Environment::putenv(entry));
  EXPECT_STREQ("yes", Environment::getenv("SYSTIME_PUT", nullptr));
}

std::string firstArgumentFromProc() {
  const int fd = ::open("/proc/self/cmdline", O_RDONLY);
  char buf[4096] = {};
  const ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  // Arguments are separated by zero bytes, so the string ends after the first; the zeroed buffer
  // and the byte held back guarantee a terminator.
  return n > 0 ? std::string(buf) : std::string();
}

TEST(Environment, ExecutableIsTheFirstArgument) {
  const char* path = Environment::getExecutable(false);
  ASSERT_NE(nullptr, path);
  EXPECT_EQ(firstArgumentFromProc(), path);
  const char* base = Environment::getExecutable(true);
  EXPECT_STREQ(impl::baseNameOf(path), base);
  // Compares pointers, not texts: the second call must return the cached pointer.
  EXPECT_EQ(base, Environment::getExecutable(true));
  // The fallback for a loader without an argument vector yields the same.
  const char* from_proc = impl::programArgumentFromProc();
  EXPECT_STREQ(path, from_proc);
  ::free(const_cast<char*>(from_proc));
}

TEST(Environment, BaseName) {
  EXPECT_STREQ("app", impl::baseNameOf("/usr/bin/app"));
  EXPECT_STREQ("app", impl::baseNameOf("app"));
  EXPECT_STREQ("", impl::baseNameOf("/usr/bin/"));
}

TEST(ProcessInformation, IsTheCurrentProcess) {
  EXPECT_EQ(::getpid(), ProcessInformation::getProcessID());
}

}  // namespace
}  // namespace System
