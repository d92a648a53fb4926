#pragma once
// Waits on state for the socket and thread tests. Some states (a thread
// asleep in the kernel, a connection gone from the table) raise no event to
// wait on, so they are read again and again, yielding the processor between
// reads. None has a time bound: a state that never comes shows as a test
// that does not end.
//   currentThreadId   the kernel's id of the calling thread
//   waitUntilAsleep   until a thread of this process sleeps in the kernel
//   waitUntilBlocked  until a thread of this process sleeps inside one of
//                     the given system calls, optionally on a given object
//   waitUntilNoClient until no established IPv4 loopback connection goes to
//                     a port
//   RefusingPort      a loopback port that refuses connects for its lifetime
// Children are waited for by testsupport/ChildProcess.hpp.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

inline pid_t currentThreadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// True once the thread `tid` of this process sleeps in the kernel (state S
// or D), where a wait on a futex, a semaphore or a pipe puts it. False when
// the thread has ended.
inline bool waitUntilAsleep(pid_t tid) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
  for (;;) {
    std::ifstream in(path);
    std::string stat;
    if (!std::getline(in, stat)) return false;  // the thread has ended
    // The state follows the name, which is in parentheses and may hold any
    // character: the last ')' ends it.
    const std::string::size_type close = stat.rfind(')');
    if (close != std::string::npos && close + 2 < stat.size()) {
      const char state = stat[close + 2];
      if (state == 'S' || state == 'D') return true;
    }
    std::this_thread::yield();
  }
}

// The system calls a receive blocks in, plain or timed.
inline std::vector<long> receiveCalls() {
  return {SYS_recvfrom, SYS_recvmsg, SYS_read, SYS_ppoll, SYS_pselect6,
#ifdef SYS_poll
          SYS_poll,
#endif
  };
}

// The values a blocked call's first argument may have, `low` to `high`
// inclusive: a descriptor, or the bytes of an object whose lock word the
// call waits on, wherever inside the object that word lies.
struct ArgumentRange {
  std::uintptr_t low;
  std::uintptr_t high;
};
inline ArgumentRange exactly(std::uintptr_t value) { return {value, value}; }
inline ArgumentRange within(const void* object, std::size_t size) {
  const auto begin = reinterpret_cast<std::uintptr_t>(object);
  return {begin, begin + size - 1};
}
inline ArgumentRange anyArgument() { return {0, UINTPTR_MAX}; }

// True once thread `tid` sleeps inside one of `calls` with a first argument
// in `first`; a running or runnable thread shows no system call, so a match
// means it is blocked there. With any argument, a wait on a lock of the
// runtime underneath (a sanitizer's, the allocator's) matches too: where the
// object waited on is known, name it (the descriptor of a receive, the
// futex word of a lock). False when the thread has ended.
inline bool waitUntilBlocked(pid_t tid, const std::vector<long>& calls, ArgumentRange first = anyArgument()) {
  const std::string path = "/proc/self/task/" + std::to_string(tid) + "/syscall";
  for (;;) {
    std::ifstream in(path);
    if (!in) return false;  // the thread has ended
    long number = -1;
    std::string argument;  // hexadecimal, with "0x"
    if (in >> number >> argument) {
      const std::uintptr_t value = std::strtoull(argument.c_str(), nullptr, 16);
      for (long c : calls) {
        if (c == number && first.low <= value && value <= first.high) return true;
      }
    }
    std::this_thread::yield();
  }
}

namespace detail {

// 127.0.0.1 as /proc/net/tcp writes it: the address in network order,
// printed as a number of this host.
inline std::string loopbackInProcTable() {
  char text[9];
  (void)std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)));  // fits: 8 digits
  return text;
}

// Splits "ADDRESS:PORT" of /proc/net/tcp; false when it is not one.
inline bool addressAndPort(const std::string& field, std::string& address, unsigned long& port) {
  const std::size_t colon = field.find(':');
  if (colon == std::string::npos) return false;
  address = field.substr(0, colon);
  port = std::stoul(field.substr(colon + 1), nullptr, 16);
  return true;
}

}  // namespace detail

// True once no connection from 127.0.0.1 to 127.0.0.1:`port` is in state
// ESTABLISHED: every client socket to that port has seen its peer's reset
// (a reset socket leaves the table at once) or was closed. IPv4 loopback
// only. False when the table cannot be read.
inline bool waitUntilNoClient(std::uint16_t port) {
  const std::string loopback = detail::loopbackInProcTable();
  for (;;) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    if (!std::getline(in, line)) return false;  // the heading: no table to read
    bool found = false;
    while (!found && std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, address;
      unsigned long remotePort = 0;
      if (!(fields >> slot >> local >> remote >> state)) continue;
      if (!detail::addressAndPort(remote, address, remotePort)) continue;
      found = address == loopback && remotePort == port && state == "01";
    }
    if (!found) return true;
    std::this_thread::yield();
  }
}

// A port of 127.0.0.1 bound without listening, for as long as the object
// lives: connects to it are refused, and no other socket can take it (the
// bind shares it with none), as could happen to a port merely freed.
// port() is 0 when no port could be had.
class RefusingPort {
 public:
  RefusingPort() : m_fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (m_fd < 0) return;
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
      m_port = ntohs(address.sin_port);
  }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort() {
    if (m_fd >= 0) (void)::close(m_fd);  // never listened: nothing to lose
  }
  std::uint16_t port() const { return m_port; }

 private:
  int m_fd;
  std::uint16_t m_port = 0;
};

}  // namespace testsupport
