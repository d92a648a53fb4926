#pragma once
// Child processes for tests. Every wait is a plain blocking wait for the
// child's end: a child that hangs shows as a test that does not end.
//   waitForChildStatus waits for a child and gives its wait status
//   waitForChild       the same, giving its exit code
//   runCommand         runs a program (by path) with text on its standard
//                      input and its output appended to a log file
//   runTestInOwnProcess runs one test of the running test executable again
//                      in a process of its own, for code whose process-wide
//                      state never resets (singletons that load a library
//                      once). The test is named in full and is normally
//                      DISABLED_, so only the child runs it.
// All but waitForChildStatus answer the child's exit code, or -1 when it
// could not be started or died by a signal.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Waits for child `pid` to end and stores its wait status; false when the
// child cannot be waited for (status is then 0).
inline bool waitForChildStatus(pid_t pid, int& status) {
  status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      status = 0;
      return false;
    }
  }
  return true;
}

// The child's exit code, or -1 when it died by a signal or cannot be
// waited for.
inline int waitForChild(pid_t pid) {
  int status = 0;
  if (!waitForChildStatus(pid, status) || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Starts args[0] (a path) with args; its standard input reads input, its
// standard output and error append to logPath. Answers the pid, or -1.
inline pid_t startCommand(const std::vector<std::string>& args, const std::string& input,
                          const std::string& logPath) {
  std::vector<char*> argv;
  std::vector<std::string> copies(args);
  for (std::string& a : copies) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  int in[2];
  if (pipe2(in, O_CLOEXEC) != 0) return -1;
  // Our own pipe, closed once: a close can lose nothing here.
  const auto closePipe = [&in] {
    (void)close(in[0]);
    (void)close(in[1]);
  };
  // Written before the child starts (a short input fits the pipe), so a
  // child that never reads cannot leave us with a broken pipe.
  if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    closePipe();
    return -1;
  }
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) {
    closePipe();
    return -1;
  }
  pid_t pid = 0;
  int rc = posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  if (rc == 0)
    rc = posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (rc == 0) rc = posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (rc == 0) rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  (void)posix_spawn_file_actions_destroy(&actions);  // initialised above: cannot fail
  closePipe();
  return rc == 0 ? pid : -1;
}

inline int runCommand(const std::vector<std::string>& args, const std::string& input,
                      const std::string& logPath) {
  const pid_t pid = startCommand(args, input, logPath);
  if (pid < 0) return -1;
  return waitForChild(pid);
}

inline int runTestInOwnProcess(const char* testName) {
  std::string filter = std::string("--gtest_filter=") + testName;
  char exe[] = "/proc/self/exe";
  char also[] = "--gtest_also_run_disabled_tests";
  char* argv[] = {exe, &filter[0], also, nullptr};
  // The child runs exactly the named test: a shard of the parent's run
  // would otherwise leave it out.
  std::vector<char*> env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "GTEST_TOTAL_SHARDS=", 19) != 0 && std::strncmp(*e, "GTEST_SHARD_INDEX=", 18) != 0) {
      env.push_back(*e);
    }
  }
  env.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, exe, nullptr, nullptr, argv, env.data()) != 0) return -1;
  return waitForChild(pid);
}

}  // namespace testsupport
