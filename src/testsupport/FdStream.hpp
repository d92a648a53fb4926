#pragma once
// testsupport::FdStream: a blocking Communication::Raw::Stream over a
// connected socket descriptor (not owned), for the peers of tests and of the
// loopback test server. A failed send or a receive that finds the connection
// ended or the time-out passed raises std::runtime_error. Header only, without GoogleTest, so the
// test server can use it.

#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/uio.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "Interfaces/TROBIX/impl/support/Stream.hpp"

namespace testsupport {

class FdStream : public Communication::Raw::Stream {
 public:
  explicit FdStream(int fd) : m_fd(fd) {}
  void connect() override {}
  void accept(const void*, std::size_t) override {}
  std::size_t send(const void* data, std::size_t length, std::int64_t& time) override {
    time = 0;
    const char* p = static_cast<const char*>(data);
    std::size_t sent = 0;
    while (sent < length) {
      const ssize_t n = ::send(m_fd, p + sent, length - sent, MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("peer send failed");
      sent += static_cast<std::size_t>(n);
    }
    return length;
  }
  std::size_t send(const struct iovec* buffers, int count, std::int64_t& time) override {
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) total += send(buffers[i].iov_base, buffers[i].iov_len, time);
    return total;
  }
  std::size_t receive(void* data, std::size_t length, std::int64_t& time) override {
    time = 0;
    for (;;) {
      const ssize_t n = ::recv(m_fd, data, length, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) throw std::runtime_error("peer receive: timed out");
      if (n <= 0) throw std::runtime_error("peer receive: connection ended");
      return static_cast<std::size_t>(n);
    }
  }
  std::size_t receive(void* data, std::size_t length, Mode, std::int64_t& time) override {
    return receive(data, length, time);
  }
  void shutdown() override {}
  Mode getMode() const override { return ModeBlocking; }
  bool isEncrypted() const override { return false; }
  // Bounds each later send and receive; 0 means none.
  void setTimeout(std::uint32_t milliseconds) override {
    timeval limit{static_cast<time_t>(milliseconds / 1000), static_cast<suseconds_t>(milliseconds % 1000 * 1000)};
    // Unset, a bound would leave the peer blocked where its test expects a
    // time-out: say so rather than hang.
    if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0 ||
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0)
      throw std::runtime_error("peer time-out not set");
  }
  // Returns once a message is there, the connection ended or the time is up;
  // the receive that follows tells them apart.
  void waitMessage(std::uint32_t milliseconds) override {
    pollfd p{m_fd, POLLIN, 0};
    while (::poll(&p, 1, static_cast<int>(milliseconds)) < 0) {
      if (errno != EINTR) throw std::runtime_error("peer wait failed");
    }
  }

 private:
  int m_fd;
};

}  // namespace testsupport
