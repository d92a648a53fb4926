#pragma once
// A TLS-speaking peer on a free 127.0.0.1 port for tests: one thread accepts
// one connection and runs the acceptor side of Crypto::SSL::Filter over it,
// then serves `script` (called with the established filter). Errors of the
// peer are kept for the test to inspect.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Crypto/SSL/Filter.hpp"
#include "Interfaces/TROBIX/impl/support/Stream.hpp"
#include "viz/base/exception.hpp"

namespace testsupport {

// A blocking stream over a connected socket descriptor (not owned).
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
    const ssize_t n = ::recv(m_fd, data, length, 0);
    if (n <= 0) throw std::runtime_error("peer receive: connection ended");
    return static_cast<std::size_t>(n);
  }
  std::size_t receive(void* data, std::size_t length, Mode, std::int64_t& time) override {
    return receive(data, length, time);
  }
  void shutdown() override {}
  Mode getMode() const override { return ModeBlocking; }
  bool isEncrypted() const override { return false; }
  void waitMessage(std::uint32_t milliseconds) override {
    pollfd p{m_fd, POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(milliseconds));
  }

 private:
  int m_fd;
};

// A listening socket on a free 127.0.0.1 port; `port` receives the port.
inline int listenOnLoopback(unsigned& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("listen on loopback failed");
  }
  port = ntohs(address.sin_port);
  return listener;
}

// A socket connected to 127.0.0.1:`port`.
inline int connectToLoopback(unsigned port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    throw std::runtime_error("connect to loopback failed");
  }
  return fd;
}

class TlsLoopbackPeer {
 public:
  typedef std::function<void(Communication::Raw::Stream& tls, Communication::Raw::Stream& plain)> Script;

  // `configuration` supplies the acceptor's key file and trust settings.
  TlsLoopbackPeer(const Crypto::ConfigurationHndl& configuration, Script script)
      : m_configuration(configuration), m_script(std::move(script)) {
    m_listener = listenOnLoopback(m_port);
    m_thread = std::thread([this] { serve(); });
  }
  ~TlsLoopbackPeer() {
    ::shutdown(m_listener, SHUT_RDWR);
    if (m_thread.joinable()) m_thread.join();
    ::close(m_listener);
  }

  unsigned port() const { return m_port; }
  // Empty while the peer saw no failure.
  std::string error() {
    if (m_thread.joinable()) m_thread.join();
    return m_error;
  }

 private:
  void serve() {
    const int fd = ::accept(m_listener, nullptr, nullptr);
    if (fd < 0) return;
    FdStream plain(fd);
    viz::allocator& a = viz::allocator::global_allocator();
    Crypto::SSL::Filter* filter = nullptr;
    try {
      filter = Crypto::SSL::Filter::create(plain, Crypto::SSL::Filter::TypeAcceptor, Crypto::SSL::EXTERNAL,
                                           m_configuration, a);
      filter->accept(nullptr, 0);
      m_script(*filter, plain);
    } catch (viz::exception& e) {
      e.mark_processed();
      m_error = "viz error " + std::to_string(e.error_no());
    } catch (std::exception& e) {
      m_error = e.what();
    }
    if (filter != nullptr) {
      filter->~Filter();
      a.deallocate(filter);
    }
    ::close(fd);
  }

  Crypto::ConfigurationHndl m_configuration;
  Script m_script;
  int m_listener = -1;
  unsigned m_port = 0;
  std::string m_error;
  std::thread m_thread;
};

}  // namespace testsupport
