#pragma once
// Child processes for tests, always bounded in time:
//   waitForChildStatus waits for a child and gives its wait status, killing
//                      it after a time-out
//   waitForChild       the same, giving its exit code
//   runCommand         runs a program (by path) with text on its standard
//                      input and its output appended to a log file
//   runTestInOwnProcess runs one test of the running test executable again
//                      in a process of its own, for code whose process-wide
//                      state never resets (singletons that load a library
//                      once). The test is named in full and is normally
//                      DISABLED_, so only the child runs it.
// All but waitForChildStatus answer the child's exit code, or -1 when it
// could not be started, died by a signal or ran past its time (it is then
// killed).

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace testsupport {

// Waits up to `timeoutSeconds` for child `pid` to end and stores its wait
// status. Past the bound kills and reaps it and answers false; false also
// when the child cannot be waited for (status is then 0).
inline bool waitForChildStatus(pid_t pid, int& status, int timeoutSeconds) {
  status = 0;
  // A process descriptor lets the time bound work without a polling loop;
  // without one (an old kernel), or should its poll fail, the child's state
  // is polled instead. ready: 1 ended, 0 timed out, -1 not known yet.
  int ready = -1;
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    do {
      ready = poll(&p, 1, timeoutSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    (void)close(pidfd);  // only polled: nothing to lose
  }
  if (ready < 0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
      const pid_t ended = waitpid(pid, &status, WNOHANG);
      if (ended == pid) return true;
      if (ended < 0 && errno != EINTR) return false;
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ready = 0;
  }
  // Our own unreaped child: the kill cannot fail, and the reap below ends.
  if (ready == 0) (void)kill(pid, SIGKILL);
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return ready != 0;
}

// The child's exit code, or -1 when it ran past `timeoutSeconds`, died by a
// signal or cannot be waited for.
inline int waitForChild(pid_t pid, int timeoutSeconds) {
  int status = 0;
  if (!waitForChildStatus(pid, status, timeoutSeconds) || !WIFEXITED(status)) return -1;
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
  // Written before the child starts (a short input fits the pipe), so a
  // child that never reads cannot leave us with a broken pipe.
  if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    close(in[0]);
    close(in[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in[0]);
  close(in[1]);
  return rc == 0 ? pid : -1;
}

inline int runCommand(const std::vector<std::string>& args, const std::string& input,
                      const std::string& logPath, int timeoutSeconds) {
  const pid_t pid = startCommand(args, input, logPath);
  if (pid < 0) return -1;
  return waitForChild(pid, timeoutSeconds);
}

inline int runTestInOwnProcess(const char* testName, int timeoutSeconds) {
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
  return waitForChild(pid, timeoutSeconds);
}

}  // namespace testsupport
