#pragma once
// A TLS-speaking peer on a free 127.0.0.1 port for tests: one thread accepts
// one connection and runs the acceptor side of Crypto::SSL::Filter over it,
// then serves `script` (called with the established filter). Errors of the
// peer are kept for the test to inspect.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "Crypto/SSL/Filter.hpp"
#include "Interfaces/TROBIX/impl/support/Stream.hpp"
#include "testsupport/FdStream.hpp"
#include "viz/base/exception.hpp"

namespace testsupport {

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
