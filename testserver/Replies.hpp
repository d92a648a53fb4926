#pragma once
// Writing reply packets: one reply segment in a buffer of its own, and the
// error reply the server sends for a refused request.

#include <cstdint>
#include <string>
#include <vector>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TestServer {

using Bytes = std::vector<unsigned char>;

class ReplyWriter {
 public:
  // A packet of up to `capacity` bytes with one reply segment.
  ReplyWriter(std::uint64_t sessionId, int packetCount, std::size_t capacity = 65536);
  ReplyWriter(const ReplyWriter&) = delete;
  ReplyWriter& operator=(const ReplyWriter&) = delete;

  Communication::Protocol::ReplySegment& segment() { return m_segment; }
  // The packet bytes as they stand.
  Bytes finish();

 private:
  Bytes m_buffer;
  Communication::Protocol::ReplyPacket m_packet;
  Communication::Protocol::ReplySegment m_segment;
};

// A reply whose segment holds one error entry of level Error.
Bytes errorReply(std::uint64_t sessionId, int packetCount, int code, const char* sqlState, const std::string& text);

// The session id and packet count of a request header.
std::uint64_t requestSessionId(const Bytes& request);
int requestPacketCount(const Bytes& request);

}  // namespace TestServer
