#pragma once
// The byte channel of one server session: the accepted socket, or TLS over
// it once startTls has run the server side of the handshake with the
// filter's acceptor. Faults that act on the connection itself (shutdown,
// reset) use fd() in either mode.

#include <cstddef>
#include <string>

namespace Crypto {
namespace SSL {
class Filter;
}  // namespace SSL
}  // namespace Crypto

namespace testsupport {
class FdStream;
}  // namespace testsupport

namespace TestServer {

class Channel {
 public:
  explicit Channel(int fd);
  ~Channel();
  Channel(const Channel&) = delete;
  Channel& operator=(const Channel&) = delete;

  // The server side of a TLS handshake through `provider` with `keyFile`
  // (key block, then certificates; a PSE for "ambrelcipher") and
  // `trustFile`; false with the reason in `error`.
  bool startTls(const std::string& provider, const std::string& keyFile, const std::string& trustFile,
                std::string& error);
  // Exactly `size` bytes; false when the peer goes or fails.
  bool readAll(unsigned char* data, std::size_t size);
  bool writeAll(const unsigned char* data, std::size_t size);
  int fd() const { return m_fd; }

 private:
  int m_fd;
  testsupport::FdStream* m_socket = nullptr;  // the stream under the filter
  Crypto::SSL::Filter* m_tls = nullptr;
};

}  // namespace TestServer
