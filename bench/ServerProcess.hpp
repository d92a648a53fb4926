#pragma once
// The loopback test server in a child process, for benchmarks that must not
// count its CPU as the client's: started with the given arguments, its first
// port read from its first line of output, ended by closing its input.

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

class ServerProcess {
 public:
  // `argument` is passed when not null (e.g. "--echo").
  explicit ServerProcess(const char* argument = nullptr)
      : ServerProcess(argument == nullptr ? std::vector<std::string>() : std::vector<std::string>{argument}) {}
  // The server with `arguments`.
  explicit ServerProcess(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>("trobix_testserver"));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int out[2], in[2];
    if (pipe(out) != 0 || pipe(in) != 0) std::abort();
    m_pid = fork();
    if (m_pid == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      execv(TROBIX_TESTSERVER_PATH, argv.data());
      _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    m_stdin = in[1];
    char line[64] = {};
    const ssize_t n = ::read(out[0], line, sizeof line - 1);
    ::close(out[0]);
    m_port = n > 0 ? static_cast<std::uint16_t>(std::atoi(line)) : 0;
  }
  ~ServerProcess() {
    ::close(m_stdin);  // the server ends when its input closes
    int status = 0;
    waitpid(m_pid, &status, 0);
  }
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return m_port; }

  // User plus system CPU of the server process so far, in microseconds.
  double cpuMicros() const {
    std::ifstream stat("/proc/" + std::to_string(m_pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields from the third on: utime is the 14th, stime the 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
      if (i == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    return static_cast<double>(utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
  }

 private:
  pid_t m_pid;
  int m_stdin;
  std::uint16_t m_port;
};
