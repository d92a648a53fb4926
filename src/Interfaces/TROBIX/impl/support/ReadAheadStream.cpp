/*
 * Serves receives from a block that one receive of the predecessor fills. Both public forms end in
 * receiveFrom, which turns to the predecessor only when m_begin equals m_end. The other methods
 * move the same two indices, and keep overwrites the block from its front, so it must find nothing
 * kept.
 */
#include "Interfaces/TROBIX/impl/support/ReadAheadStream.hpp"

#include <cstring>

namespace Communication {
namespace Raw {

std::size_t ReadAheadStream::receive(void* data, std::size_t length, std::int64_t& time) {
  return receiveFrom(data, length, ModeBlocking, false, time);
}

std::size_t ReadAheadStream::receive(void* data, std::size_t length, Mode mode, std::int64_t& time) {
  return receiveFrom(data, length, mode, true, time);
}

void ReadAheadStream::fill(std::int64_t& time) {
  time = 0;
  if (m_begin != m_end) return;
  // Reset before the receive: new bytes land at the front of the buffer, and if the receive
  // throws, nothing counts as kept.
  m_begin = 0;
  m_end = 0;
  m_end = m_predecessor.receive(m_buffer, kCapacity, time);
}

void ReadAheadStream::keep(const void* data, std::size_t n) noexcept {
  std::memcpy(m_buffer, data, n);
  m_begin = 0;
  m_end = n;
}

std::size_t ReadAheadStream::receiveFrom(void* data, std::size_t length, Mode mode, bool withMode,
                                         std::int64_t& time) {
  if (length == 0) {
    time = 0;
    return 0;
  }
  if (m_begin == m_end) {
    // Only what a single receive of the predecessor gives: asking it for
    // more would block on bytes that may never come.
    if (length >= kCapacity) {
      return withMode ? m_predecessor.receive(data, length, mode, time) : m_predecessor.receive(data, length, time);
    }
    m_begin = 0;
    m_end = 0;
    const std::size_t got = withMode ? m_predecessor.receive(m_buffer, kCapacity, mode, time)
                                     : m_predecessor.receive(m_buffer, kCapacity, time);
    // Only a non-blocking predecessor answers 0.
    if (got == 0) return 0;
    m_end = got;
  } else {
    time = 0;
  }
  // With 90 bytes kept, a request for 200 gets 90, without a second receive.
  const std::size_t n = length < m_end - m_begin ? length : m_end - m_begin;
  if (n > 0) std::memcpy(data, m_buffer + m_begin, n);
  m_begin += n;
  return n;
}

}  // namespace Raw
}  // namespace Communication
