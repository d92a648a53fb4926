/*
 * Builds reply packets in place inside a byte buffer and reads the first two header fields of a
 * request. A writer lays its packet over its own buffer or one the caller lends, and opens one
 * segment to be filled before finish() takes the bytes out. A lent buffer is zeroed over its used
 * length when the writer is destroyed, which is why sized() can keep it as it is.
 */
#include "Replies.hpp"

#include <cstring>
#include <utility>

#include "api/Communication/Protocol/Enumerations.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

// A zeroed buffer of `capacity` bytes, kept when it has that size already.
Bytes& sized(Bytes& buffer, std::size_t capacity) {
  if (buffer.size() != capacity) buffer.assign(capacity, 0);
  return buffer;
}

}  // namespace

ReplyWriter::ReplyWriter(std::uint64_t sessionId, int packetCount, std::size_t capacity)
    : m_own(capacity, 0),
      m_buffer(m_own),
      m_packet(reinterpret_cast<P::RawPacket*>(m_buffer.data()), static_cast<unsigned>(m_buffer.size())) {
  m_packet.Init(sessionId, packetCount);
  m_segment = m_packet.AddSegment(false);
}

ReplyWriter::ReplyWriter(std::uint64_t sessionId, int packetCount, Bytes& buffer, std::size_t capacity)
    : m_buffer(sized(buffer, capacity)),
      m_packet(reinterpret_cast<P::RawPacket*>(m_buffer.data()), static_cast<unsigned>(m_buffer.size())) {
  m_packet.Init(sessionId, packetCount);
  m_segment = m_packet.AddSegment(false);
}

ReplyWriter::~ReplyWriter() {
  if (&m_buffer == &m_own) return;
  const std::size_t used = m_packet.getLength();
  std::memset(m_buffer.data(), 0, used < m_buffer.size() ? used : m_buffer.size());
}

Bytes ReplyWriter::finish() {
  // The own buffer is moved out, so finish() works once; a lent one is copied and stays in place
  // for the destructor to clear.
  if (&m_buffer == &m_own) {
    m_own.resize(m_packet.getLength());
    return std::move(m_own);
  }
  return Bytes(m_buffer.begin(), m_buffer.begin() + static_cast<std::ptrdiff_t>(m_packet.getLength()));
}

Bytes errorReply(std::uint64_t sessionId, int packetCount, int code, const char* sqlState, const std::string& text,
                 P::ErrorLevelEnum level) {
  // The 256 bytes beyond the text hold the headers and the fixed error fields.
  ReplyWriter writer(sessionId, packetCount, text.size() + 256);
  writer.segment().addErrorPart(code, 0, static_cast<unsigned>(text.size()), level, sqlState,
                                reinterpret_cast<const unsigned char*>(text.data()));
  return writer.finish();
}

std::uint64_t requestSessionId(const Bytes& request) {
  std::uint64_t id = 0;
  if (request.size() >= 8) {
    // Little-endian, read from the top byte down: 34 12 and six zeros give 0x1234.
    for (int i = 7; i >= 0; --i) id = id << 8 | request[static_cast<std::size_t>(i)];
  }
  return id;
}

int requestPacketCount(const Bytes& request) {
  if (request.size() < 12) return 0;
  std::uint32_t v = 0;
  // Bytes 8 to 11, low byte first: 02 01 00 00 gives 258.
  for (int i = 11; i >= 8; --i) v = v << 8 | request[static_cast<std::size_t>(i)];
  return static_cast<int>(v);
}

}  // namespace TestServer
