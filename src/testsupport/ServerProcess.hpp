#pragma once
// The loopback test server executable (TROBIX_TESTSERVER_PATH, which the
// including test target defines) in a process of its own, with the
// environment of this process and the given arguments (the server adds those
// of TROBIX_TESTSERVER_ARGS in that environment, testserver/TestServer.hpp): its first port comes
// from its first line of output, command sends it one line of standard input
// and answers its line of output (see testserver/main.cpp), and closing its
// input or finish (SIGTERM) ends it. Header-only; for tests only.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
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
      (void)::close(out[0]);  // never used: nothing to lose
      (void)::close(out[1]);
      return;
    }
    std::vector<std::string> copies{TROBIX_TESTSERVER_PATH};
    copies.insert(copies.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : copies) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    // The actions fail only for lack of memory; the spawn then fails too,
    // which leaves no server and port 0.
    (void)posix_spawn_file_actions_init(&actions);
    (void)posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    (void)posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
    (void)posix_spawn_file_actions_destroy(&actions);  // nothing left to release on failure
    (void)::close(in[0]);   // our copies of the child's ends: nothing to lose
    (void)::close(out[1]);
    m_stdin = in[1];
    m_stdout = out[0];
    if (m_pid > 0) m_port = static_cast<std::uint16_t>(std::atoi(readLine().c_str()));
  }
  ~ServerProcess() {
    // The server ends when its input closes, or (serving a port file, when
    // it does not read its input) at SIGTERM; its exit code has nothing left
    // to tell a test that is over.
    if (m_stdin >= 0) (void)::close(m_stdin);
    if (m_stdout >= 0) (void)::close(m_stdout);
    (void)finish();
  }

  // The server's process id; -1 when it did not start or has been waited for.
  pid_t pid() const { return m_pid; }

  // Ends the server with SIGTERM and waits for it: its exit code, or -1
  // when there is no server or it did not exit by itself.
  int finish() {
    if (m_pid <= 0) return -1;
    // A server that ended already stays a zombie until it is waited for:
    // the signal finds it and does nothing.
    (void)::kill(m_pid, SIGTERM);
    const int code = waitForChild(m_pid);
    m_pid = -1;
    return code;
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // The first volume's port; 0 when the server did not start.
  std::uint16_t port() const { return m_port; }
  std::string location() const { return "127.0.0.1:" + std::to_string(m_port); }

  // One command line (without its newline) to the server, and its answer
  // line (without its newline); empty when it could not be sent or no
  // answer came.
  std::string command(const std::string& text) {
    if (m_pid <= 0) return std::string();
    // A server that has ended would make the write raise SIGPIPE and end
    // the test process instead of failing the test.
    pollfd ended{m_stdin, POLLOUT, 0};
    if (poll(&ended, 1, 0) == 1 && (ended.revents & (POLLERR | POLLHUP)) != 0) return std::string();
    const std::string line = text + "\n";
    std::size_t sent = 0;
    while (sent < line.size()) {
      const ssize_t n = ::write(m_stdin, line.data() + sent, line.size() - sent);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::string();
      sent += static_cast<std::size_t>(n);
    }
    return readLine();
  }

 private:
  // A line of the server's output, up to where its output ends; a server
  // that hangs shows as a test that does not end.
  std::string readLine() {
    std::string line;
    char c = 0;
    for (;;) {
      const ssize_t n = ::read(m_stdout, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n != 1 || c == '\n') return line;
      line += c;
    }
  }

  pid_t m_pid = -1;
  int m_stdin = -1;
  int m_stdout = -1;
  std::uint16_t m_port = 0;
};

}  // namespace testsupport
