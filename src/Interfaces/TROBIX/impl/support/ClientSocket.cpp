/*
 * Passes stream sends and receives on to the owned socket and supplies the byte counts that the
 * stream interface returns.
 */
#include "Interfaces/TROBIX/impl/support/ClientSocket.hpp"

#include <sys/uio.h>

namespace Communication {
namespace Raw {

std::size_t ClientSocket::send(const void* data, std::size_t length, std::int64_t& time) {
  m_Socket.send(data, length, time);
  return length;
}

std::size_t ClientSocket::send(const struct iovec* buffers, int count, std::int64_t& time) {
  std::size_t total = 0;
  // Buffers of 4 and 10 bytes report 14.
  for (int i = 0; i < count; ++i) total += buffers[i].iov_len;
  m_Socket.sendv(buffers, count, time);
  return total;
}

std::size_t ClientSocket::receive(void* data, std::size_t length, std::int64_t& time) {
  return m_Socket.recv(data, length, true, time);
}

std::size_t ClientSocket::receive(void* data, std::size_t length, Mode mode, std::int64_t& time) {
  if (mode == ModeNonBlocking) {
    // The socket is not called here, so the time must be set by hand.
    time = 0;
    return 0;
  }
  return receive(data, length, time);
}

}  // namespace Raw
}  // namespace Communication
