#pragma once
// The parts of a request segment as a test sees them: the segment is built
// in a packet of its own by a function under test, then each part's kind,
// argument count and data are collected for comparison with bytes written
// by hand. Header-only; for tests only.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace TROBIX {
namespace testsupport {

namespace P = Communication::Protocol;
using Bytes = std::vector<std::uint8_t>;

struct SentPart {
  int kind;
  int count;
  Bytes data;
  bool operator==(const SentPart& o) const { return kind == o.kind && count == o.count && data == o.data; }
};
inline std::ostream& operator<<(std::ostream& os, const SentPart& p) {
  os << "kind " << p.kind << " count " << p.count << " data";
  for (std::uint8_t b : p.data) os << ' ' << std::hex << int{b} << std::dec;
  return os;
}

struct Request {
  Bytes buffer;
  bool built;
  int messageType;
  std::vector<SentPart> parts;
};

template <class AddParts>
Request build(Communication::Protocol::MessageTypeEnum messageType, std::uint64_t size, AddParts addParts) {
  Request r{Bytes(size, 0xEE), false, 0, {}};
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(r.buffer.data()));
  packet.reset(static_cast<unsigned>(size));
  P::RequestSegment segment = packet.addSegment(messageType);
  r.messageType = messageType;
  r.built = addParts(segment);
  for (P::Segment::PartIterator it = segment.begin(); it != segment.end(); ++it) {
    const P::Part& part = *it;
    r.parts.push_back({part.getPartKind(), part.getArgumentCount(),
                       Bytes(part.getReadData(), part.getReadData() + part.getLength())});
  }
  return r;
}

inline Bytes bytesOf(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return Bytes(b, b + n);
}

}  // namespace testsupport
}  // namespace TROBIX
