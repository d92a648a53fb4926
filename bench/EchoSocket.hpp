#pragma once
// A plain blocking socket to the loopback server in echo mode, past its
// handshake: the floor a round trip of the client is measured against.
// Header-only; for benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "ServerProcess.hpp"

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace benchsupport {

class EchoSocket {
 public:
  // Connected to `echo` (a server started with "--echo"); ok() false when
  // the connect or the handshake failed.
  explicit EchoSocket(const ServerProcess& echo) : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(echo.port());
    unsigned char handshake[14] = {0xFF, 0xFF, 0xFF, 0xFF, 4, 0, 0x14, 4, 0, 1, 0, 1, 1, 1};
    unsigned char version[8];
    m_ok = m_fd >= 0 && ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
           ::send(m_fd, handshake, sizeof handshake, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof handshake) &&
           ::recv(m_fd, version, sizeof version, MSG_WAITALL) == static_cast<ssize_t>(sizeof version);
  }
  ~EchoSocket() {
    if (m_fd >= 0) static_cast<void>(::close(m_fd));  // the benchmark is over; a failed close changes no figure
  }
  EchoSocket(const EchoSocket&) = delete;
  EchoSocket& operator=(const EchoSocket&) = delete;

  bool ok() const { return m_ok; }
  // Sends `length` bytes and waits for their echo into `reply` (room for as many).
  bool roundTrip(const void* bytes, std::size_t length, void* reply) const {
    return ::send(m_fd, bytes, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length) &&
           ::recv(m_fd, reply, length, MSG_WAITALL) == static_cast<ssize_t>(length);
  }

 private:
  int m_fd;
  bool m_ok = false;
};

// Writes into `bytes` (`size` bytes, 8-byte aligned) a packet of one
// ExecuteDirect segment with `text` as its command part, as an execute
// sends it; its length.
inline std::size_t commandRequest(const char* text, std::size_t length, unsigned char* bytes, std::size_t size) {
  namespace P = Communication::Protocol;
  std::memset(bytes, 0, size);
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(bytes));
  packet.reset(size);
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect);
  P::Part command = segment.AddPart(P::PartKind_Command);
  command.AddArgument(text, length);
  segment.ClosePart(command);
  return packet.getLength();
}

}  // namespace benchsupport
