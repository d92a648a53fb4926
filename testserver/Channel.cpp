/*
 * Carries a connection's bytes over a file descriptor, in plain form at first and through a TLS
 * filter once startTls has created one. Both readAll and writeAll choose the path by whether m_tls
 * is set. The TLS calls report failure by exceptions, which guarded turns into a false result, so
 * callers see the same bool on either path.
 */
#include "Channel.hpp"

#include <cstdint>
#include <exception>

#include "Crypto/Configuration/Configuration.hpp"
#include "Crypto/SSL/Filter.hpp"
#include "Socket.hpp"
#include "testsupport/FdStream.hpp"
#include "viz/base/exception.hpp"

namespace TestServer {

namespace {

viz::allocator& allocator() { return viz::allocator::global_allocator(); }

// Runs `step`; false with the reason in `error` when it raises.
template <class Step>
bool guarded(Step step, std::string& error) {
  try {
    step();
    return true;
  } catch (viz::exception& e) {
    // The text is optional: with error number 5 the result is "error 5: " and the text, or just
    // "error 5" without one. Exceptions of types not caught here pass through to the caller.
    e.mark_processed();
    const char* text = e.get_msgarg_by_name("ErrorText");
    error = "error " + std::to_string(e.error_no()) + (text != nullptr ? std::string(": ") + text : "");
  } catch (std::exception& e) {
    error = e.what();
  }
  return false;
}

}  // namespace

Channel::Channel(int fd) : m_fd(fd) {}

Channel::~Channel() {
  if (m_tls != nullptr) {
    // The filter lives in memory from the allocator, so it is destroyed and deallocated by hand
    // rather than with delete. It goes before the socket because it was created on top of it.
    m_tls->~Filter();
    allocator().deallocate(m_tls);
  }
  delete m_socket;
}

bool Channel::startTls(const std::string& provider, const std::string& keyFile, const std::string& trustFile,
                       std::string& error) {
  // A channel that already has its filter keeps it, so a repeated call starts no second handshake.
  if (m_tls != nullptr) return true;
  m_socket = new testsupport::FdStream(m_fd);
  return guarded(
      [&] {
        Crypto::ConfigurationHndl configuration = Crypto::Configuration::create(allocator());
        configuration->setNewExternalConfiguration(provider.c_str(), keyFile.c_str(), trustFile.c_str());
        configuration->setExternalCertificateVerificationRequired(false);
        m_tls = Crypto::SSL::Filter::create(*m_socket, Crypto::SSL::Filter::TypeAcceptor, Crypto::SSL::EXTERNAL,
                                            configuration, allocator());
        // The server's side of the handshake; when it raises, the reason ends up in error.
        m_tls->accept(nullptr, 0);
      },
      error);
}

bool Channel::readAll(unsigned char* data, std::size_t size) {
  if (m_tls == nullptr) return TestServer::readAll(m_fd, data, size);
  std::string error;
  return guarded(
      [&] {
        std::int64_t time = 0;
        // One receive may deliver less than asked for: with size 10 and 4 bytes delivered, the
        // next call asks for 6 at data + 4.
        for (std::size_t got = 0; got < size;) got += m_tls->receive(data + got, size - got, time);
      },
      error);
}

bool Channel::writeAll(const unsigned char* data, std::size_t size) {
  if (m_tls == nullptr) return TestServer::writeAll(m_fd, data, size);
  // The reason is dropped here; the caller learns only that the write failed.
  std::string error;
  return guarded(
      [&] {
        std::int64_t time = 0;
        if (size > 0) m_tls->send(data, size, time);
      },
      error);
}

}  // namespace TestServer
