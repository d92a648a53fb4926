/*
 * Wraps the POSIX socket calls for loopback TCP so that callers see either complete success or a
 * plain failure. The read and write loops turn partial transfers into whole ones, and the three
 * functions that open a socket share one address builder and close the descriptor on any later
 * error. A returned descriptor belongs to the caller, who must close it.
 */
#include "Socket.hpp"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace TestServer {

bool readAll(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::recv(fd, data, size, 0);
    if (n < 0 && errno == EINTR) continue;
    // 0 means the peer closed, and an expired receive time-out comes as a negative result, so both
    // end here. Bytes already received stay in `data`, but their number is not reported.
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
    // default end the process; now it returns an error.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

namespace {

// The loopback address of the family with `port`; its length.
socklen_t loopbackAddress(bool ipv6, std::uint16_t port, struct sockaddr_storage& storage) {
  std::memset(&storage, 0, sizeof storage);
  if (ipv6) {
    auto* sa = reinterpret_cast<struct sockaddr_in6*>(&storage);
    sa->sin6_family = AF_INET6;
    sa->sin6_addr = in6addr_loopback;
    sa->sin6_port = htons(port);
    return sizeof *sa;
  }
  auto* sa = reinterpret_cast<struct sockaddr_in*>(&storage);
  sa->sin_family = AF_INET;
  sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa->sin_port = htons(port);
  return sizeof *sa;
}

}  // namespace

int connectLoopback(std::uint16_t port, bool ipv6, unsigned timeoutMs) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  // 1500 ms becomes 1 s and 500,000 µs, keeping the microseconds below one million.
  struct timeval tv = {static_cast<time_t>(timeoutMs / 1000), static_cast<suseconds_t>(timeoutMs % 1000 * 1000)};
  const int on = 1;
  struct sockaddr_storage storage;
  const socklen_t length = loopbackAddress(ipv6, port, storage);
  // Callers count on the time-out to end a read from a hung server, and on
  // the small packets going out at once, so a socket without them is none.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0 ||
      ::connect(fd, reinterpret_cast<struct sockaddr*>(&storage), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int listenOnLoopback(bool ipv6, std::uint16_t& port) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_storage storage;
  socklen_t length = loopbackAddress(ipv6, port, storage);
  if (port != 0) {
    // A wished port may still have connections of an earlier server in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  }
  // With port 0 the system picks the port during bind, so getsockname must follow it to learn the
  // number. `port` is changed only when all three calls succeed.
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&storage), length) != 0 ||
      ::getsockname(fd, reinterpret_cast<struct sockaddr*>(&storage), &length) != 0 || ::listen(fd, 64) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(ipv6 ? reinterpret_cast<struct sockaddr_in6*>(&storage)->sin6_port
                    : reinterpret_cast<struct sockaddr_in*>(&storage)->sin_port);
  return fd;
}

int holdPortOnLoopback(bool ipv6, std::uint16_t port) {
  const int fd = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  struct sockaddr_storage storage;
  const socklen_t length = loopbackAddress(ipv6, port, storage);
  // SO_REUSEADDR is not set here, so a port with connections still in TIME_WAIT can fail to bind
  // and give -1.
  if (::bind(fd, reinterpret_cast<struct sockaddr*>(&storage), length) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace TestServer
