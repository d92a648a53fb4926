// BatchPrepare requests: several texts, each in a segment of its own, to be
// prepared or executed at once. Each segment is answered as the Prepare or
// ExecuteDirect request of its text would be, and the reply packet holds
// those reply segments in request order.
#include <cstring>

#include "SqlSession.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

void store16(Bytes& bytes, std::size_t at, std::uint16_t value) { std::memcpy(&bytes[at], &value, 2); }
void store32(Bytes& bytes, std::size_t at, std::uint32_t value) { std::memcpy(&bytes[at], &value, 4); }
std::uint32_t load32(const Bytes& bytes, std::size_t at) {
  std::uint32_t value = 0;
  std::memcpy(&value, &bytes[at], 4);
  return value;
}

// A request of `messageType` with `segment`'s header data and `text` in a
// command part; the packet header (session id, packet count) of `request`.
Bytes singleRequest(const Bytes& request, const P::RequestSegment& segment, P::MessageTypeEnum messageType,
                    const unsigned char* text, unsigned length) {
  const std::size_t padded = (length + 7u) / 8u * 8u;
  const std::size_t segmentLength = P::kSegmentHeaderSize + P::kPartHeaderSize + padded;
  Bytes out(P::kPacketHeaderSize + segmentLength, 0);
  std::memcpy(out.data(), request.data(), 12);
  store32(out, 12, static_cast<std::uint32_t>(segmentLength));
  store32(out, 16, static_cast<std::uint32_t>(segmentLength));
  store16(out, 20, 1);
  const std::size_t s = P::kPacketHeaderSize;
  store32(out, s, static_cast<std::uint32_t>(segmentLength));
  store16(out, s + 8, 1);
  store16(out, s + 10, 1);
  out[s + 12] = 1;
  out[s + 13] = static_cast<unsigned char>(messageType);
  out[s + 14] = segment.isAutoCommit() ? 1 : 0;
  const std::size_t p = s + P::kSegmentHeaderSize;
  out[p] = P::PartKind_Command;
  store16(out, p + 2, 1);
  store32(out, p + 8, length);
  store32(out, p + 12, static_cast<std::uint32_t>(padded));
  if (length != 0) std::memcpy(&out[p + P::kPartHeaderSize], text, length);
  return out;
}

}  // namespace

Bytes SqlSession::batchPrepare(const Bytes& request, std::uint64_t sessionId) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  Bytes out;
  std::uint16_t number = 0;
  for (P::RequestSegment segment = packet.getFirstSegment(); segment.isValid();
       segment = packet.GetNextSegment(segment)) {
    P::Part text = segment.FindPart(P::PartKind_Batch_Prepare);
    P::MessageTypeEnum type = P::MessageType_Prepare;
    if (!text.isValid()) {
      text = segment.FindPart(P::PartKind_Batch_Execute);
      type = P::MessageType_ExecuteDirect;
    }
    if (!text.isValid() || text.getReadData() == nullptr)
      return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "batch segment without text");
    const Bytes single = singleRequest(request, segment, type, text.getReadData(), text.getLength());
    const Bytes reply = type == P::MessageType_Prepare ? prepare(single, sessionId) : executeDirect(single, sessionId);
    // The first segment of each reply, numbered and placed anew.
    const std::uint32_t length = load32(reply, P::kPacketHeaderSize);
    if (out.empty()) out.assign(reply.begin(), reply.begin() + P::kPacketHeaderSize);
    const std::size_t at = out.size();
    out.insert(out.end(), reply.begin() + P::kPacketHeaderSize, reply.begin() + P::kPacketHeaderSize + length);
    store32(out, at + 4, static_cast<std::uint32_t>(at - P::kPacketHeaderSize));
    store16(out, at + 10, ++number);
  }
  if (out.empty()) return errorReply(sessionId, requestPacketCount(request), 2, "HY000", "batch without segments");
  const std::uint32_t varpart = static_cast<std::uint32_t>(out.size() - P::kPacketHeaderSize);
  store32(out, 12, varpart);
  store32(out, 16, varpart);
  store16(out, 20, number);
  return out;
}

}  // namespace TestServer
