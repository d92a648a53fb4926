#pragma once
// testsupport::OpenSSLServer: the `openssl s_server` tool as a TLS peer on a
// free 127.0.0.1 port, started by the constructor and stopped by the
// destructor. It echoes every line it receives reversed (-rev), serves one
// connection after the other and never asks for a client certificate.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
    int spawned = posix_spawn_file_actions_init(&actions);
    if (spawned == 0) {
      spawned = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
      if (spawned == 0) spawned = posix_spawn_file_actions_adddup2(&actions, out[1], 1);
      if (spawned == 0) spawned = posix_spawn_file_actions_adddup2(&actions, out[1], 2);
      if (spawned == 0) spawned = ::posix_spawnp(&m_pid, "openssl", &actions, nullptr, argv.data(), environ);
      (void)posix_spawn_file_actions_destroy(&actions);  // initialised above: cannot fail
    }
    // The child has its copy: ours goes, so the tool's end ends our reads.
    (void)::close(out[1]);
    m_output = out[0];
    if (spawned != 0) {
      m_pid = -1;
      stop();
      throw std::runtime_error("cannot start openssl s_server");
    }
    try {
      readPort();
    } catch (...) {
      stop();
      throw;
    }
  }
  ~OpenSSLServer() { stop(); }
  OpenSSLServer(const OpenSSLServer&) = delete;
  OpenSSLServer& operator=(const OpenSSLServer&) = delete;

  unsigned port() const { return m_port; }

 private:
  // Ends the tool (our own unreaped child, so the signal reaches it and
  // the wait ends; its exit status says nothing) and closes its output.
  void stop() {
    if (m_pid > 0) {
      (void)::kill(m_pid, SIGTERM);
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
      }
      m_pid = -1;
    }
    if (m_output >= 0) (void)::close(m_output);  // only read from: nothing to lose
    m_output = -1;
  }

  // Reads the tool's output up to its "ACCEPT 127.0.0.1:<port>" line; a
  // tool that ends before closes the pipe, which fails the read.
  void readPort() {
    std::string text;
    const std::string marker = "ACCEPT 127.0.0.1:";
    for (;;) {
      const std::size_t at = text.find(marker);
      if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
        m_port = static_cast<unsigned>(std::stoul(text.substr(at + marker.size())));
        return;
      }
      char buffer[512];
      ssize_t n = 0;
      do {
        n = ::read(m_output, buffer, sizeof buffer);
      } while (n < 0 && errno == EINTR);
      if (n <= 0) throw std::runtime_error("openssl s_server did not start: " + text);
      text.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t m_pid = -1;
  int m_output = -1;
  unsigned m_port = 0;
};

}  // namespace testsupport
