#pragma once
// The loopback test server executable (TROBIX_TESTSERVER_PATH, which the
// including test target defines) in a process of its own, with the
// environment of this process and the given arguments: its first port comes
// from its first line of output, and closing its input ends it. Every wait
// is bounded. Header-only; for tests only.

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/ChildProcess.hpp"

namespace testsupport {

class ServerProcess {
 public:
  explicit ServerProcess(const std::vector<std::string>& args) {
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    if (pipe2(in, O_CLOEXEC) != 0) {
      ::close(out[0]);
      ::close(out[1]);
      return;
    }
    std::vector<std::string> copies{TROBIX_TESTSERVER_PATH};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    std::string line;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (m_pid > 0 && poll(&p, 1, 30000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    m_port = static_cast<std::uint16_t>(std::atoi(line.c_str()));
  }
  ~ServerProcess() {
    if (m_stdin >= 0) ::close(m_stdin);
    if (m_pid > 0) waitForChild(m_pid, 30);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The first volume's port; 0 when the server did not start.
  std::uint16_t port() const { return m_port; }
  std::string location() const { return "127.0.0.1:" + std::to_string(m_port); }

 private:
  pid_t m_pid = -1;
  int m_stdin = -1;
  std::uint16_t m_port = 0;
};

}  // namespace testsupport
