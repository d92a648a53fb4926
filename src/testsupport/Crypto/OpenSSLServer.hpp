#pragma once
// testsupport::OpenSSLServer: the `openssl s_server` tool as a TLS peer on a
// free 127.0.0.1 port, started by the constructor and stopped by the
// destructor. It echoes every line it receives reversed (-rev), serves one
// connection after the other and never asks for a client certificate.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class OpenSSLServer {
 public:
  // `keyFile` holds the key block and the certificate; `extra` are further
  // options of the tool (for example "-tls1_2").
  explicit OpenSSLServer(const std::string& keyFile, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {"openssl", "s_server", "-rev", "-accept", "127.0.0.1:0",
                                      "-cert",   keyFile,    "-key", keyFile};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, out[1], 2);
    const int spawned = ::posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    m_output = out[0];
    if (spawned != 0) {
      m_pid = -1;
      throw std::runtime_error("cannot start openssl s_server");
    }
    readPort();
  }
  ~OpenSSLServer() {
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
      int status = 0;
      ::waitpid(m_pid, &status, 0);
    }
    ::close(m_output);
  }
  OpenSSLServer(const OpenSSLServer&) = delete;
  OpenSSLServer& operator=(const OpenSSLServer&) = delete;

  unsigned port() const { return m_port; }

 private:
  // Reads the tool's output up to its "ACCEPT 127.0.0.1:<port>" line.
  void readPort() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string text;
    const std::string marker = "ACCEPT 127.0.0.1:";
    for (;;) {
      const std::size_t at = text.find(marker);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        m_port = static_cast<unsigned>(std::stoul(text.substr(at + marker.size())));
        return;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{m_output, POLLIN, 0};
      char buffer[512];
      ssize_t n = 0;
      if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
          (n = ::read(m_output, buffer, sizeof buffer)) <= 0) {
        throw std::runtime_error("openssl s_server did not start: " + text);
      }
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t m_pid = -1;
  int m_output = -1;
  unsigned m_port = 0;
};

}  // namespace testsupport
