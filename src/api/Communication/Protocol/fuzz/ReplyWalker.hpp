#pragma once
// Drives a received reply through ReplyPacket::validate and, when it is
// accepted, through every walker of packets, segments and parts, for the
// libFuzzer target (ReplyWalker_fuzz.cc) and for the deterministic mutation
// test that runs in every build (ReplyWalker_test.cpp).
//
// The input is the reply itself, copied into a buffer of exactly its size so
// that a sanitizer sees any read beyond it. Besides "no crash, no over-read",
// an accepted reply must keep these promises, which walkReply checks:
// validating it again accepts it and changes nothing; every segment and part
// the walkers hand out, and every data byte, lies within the received bytes;
// each segment finds its packet through its offset; a part's buffer size
// covers its length; and the reply copied into a larger buffer
// (ReplaceRawPacketPointer) keeps all of that. The request validator sees the
// same bytes first: it must not write, and what it accepts must walk within
// them too.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/PacketTrace.hpp"

namespace Communication {
namespace Protocol {
namespace fuzz {

struct ReplyWalk {
  bool accepted = false;    // ReplyPacket::validate said yes
  bool consistent = true;   // every promise above held
  std::uint64_t sum = 0;    // folded from every byte read
};

namespace walker {

// Fold of the bytes read, so that the compiler keeps every read.
inline void fold(ReplyWalk& walk, const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  for (std::size_t i = 0; i < n; ++i) walk.sum = walk.sum * 31 + b[i];
}
inline void fold(ReplyWalk& walk, std::uint64_t v) { walk.sum = walk.sum * 131 + v; }

inline bool within(const unsigned char* begin, const unsigned char* end, const void* p, std::size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  return b >= begin && b <= end && n <= static_cast<std::size_t>(end - b);
}

// Reads one part's header and data the way the typed readers do. Only a
// validated reply has trustworthy buffer sizes (checkSize).
inline void walkPart(ReplyWalk& walk, const Part& part, const unsigned char* begin, const unsigned char* end,
                     bool checkSize = true) {
  if (!within(begin, end, part.GetRawPart(), kPartHeaderSize)) {
    walk.consistent = false;
    return;
  }
  const unsigned length = part.getLength();
  const unsigned char* data = part.getReadData();
  if (!within(begin, end, data, length) ||
      (checkSize && (part.getBufferSize() < length || !within(begin, end, data, part.getBufferSize())))) {
    walk.consistent = false;
    return;
  }
  fold(walk, static_cast<std::uint64_t>(part.getPartKind()) << 8 | part.getAttributes());
  fold(walk, static_cast<std::uint64_t>(part.getArgumentCount()));
  fold(walk, data, length);
  fold(walk, static_cast<std::uint64_t>(part.getInt8(0)));
  fold(walk, static_cast<std::uint64_t>(part.getInt4(4)) ^ static_cast<std::uint64_t>(part.getInt2(2)) ^
                 static_cast<std::uint64_t>(part.getInt1(1)));
  fold(walk, static_cast<std::uint64_t>(part.getInt8(static_cast<int>(length) - 8)));
  unsigned offset = 0;
  while (offset < length) {
    unsigned fieldLength = 0;
    const unsigned before = offset;
    const unsigned char* field = part.getNextVariableLengthString(offset, fieldLength);
    if (offset <= before) break;
    if (field) {
      if (!within(data, data + length, field, fieldLength)) walk.consistent = false;
      fold(walk, field, fieldLength);
    }
  }
}

// Walks every segment and part with each of the walkers a reader uses.
inline void walkReply(ReplyWalk& walk, const ReplyPacket& packet, const unsigned char* begin,
                      const unsigned char* end) {
  static const PartKind kinds[] = {PartKind(PartKind_ResultSetID), PartKind(PartKind_ResultSet),
                                   PartKind(PartKind_Error), PartKind(PartKind_RowsAffected),
                                   PartKind(PartKind_StatementID)};
  constexpr int kKinds = sizeof kinds / sizeof kinds[0];
  fold(walk, packet.getSessionID() + static_cast<std::uint64_t>(packet.getPacketCount()) + packet.getLength());
  const unsigned segments = packet.getNumberOfSegments();
  ReplySegment segment = packet.GetFirstSegment();
  for (unsigned s = 0; s < segments && segment.isValid(); ++s) {
    if (!within(begin, end, segment.GetRawSegment(), kSegmentHeaderSize) ||
        reinterpret_cast<const unsigned char*>(segment.GetRawPacket()) != begin) {
      walk.consistent = false;
      return;
    }
    fold(walk, segment.getLength() ^ segment.getSize() ^ segment.getRemainingBytes());
    fold(walk, static_cast<std::uint64_t>(segment.getSegmentNumber()) << 16 | segment.getSegmentKind());
    fold(walk, static_cast<std::uint64_t>(segment.GetFunctionCode()) << 8 | segment.getReplySegmentOptions());

    const int parts = segment.getNumberOfParts();
    int iterated = 0;
    for (const Part& part : segment) {
      walkPart(walk, part, begin, end);
      if (++iterated > parts) {
        walk.consistent = false;
        return;
      }
    }
    Part part = segment.getFirstPart();
    for (int i = 0; i < parts && part.isValid(); ++i) {
      walkPart(walk, part, begin, end);
      part = segment.GetNextPart(part);
    }
    for (const PartKind& kind : kinds) {
      const Part found = segment.FindPart(kind);
      if (found.isValid()) walkPart(walk, found, begin, end);
    }
    Part foundParts[kKinds];
    fold(walk, static_cast<std::uint64_t>(segment.FindParts(kKinds, kinds, foundParts)));
    for (const Part& found : foundParts)
      if (found.isValid()) walkPart(walk, found, begin, end);

    ReplySegment numbered;
    packet.UpdateSegmentPointer(numbered, segment.getSegmentNumber());
    if (!numbered.isValid()) walk.consistent = false;
    segment = packet.GetNextSegment(segment);
  }
}

// Walks a packet the request validator accepted, as the request side does.
inline void walkRequest(ReplyWalk& walk, const RequestPacket& packet, const unsigned char* begin,
                        const unsigned char* end) {
  const unsigned segments = packet.getNumberOfSegments();
  RequestSegment segment = packet.getFirstSegment();
  for (unsigned s = 0; s < segments && segment.isValid(); ++s) {
    if (!within(begin, end, segment.GetRawSegment(), kSegmentHeaderSize)) {
      walk.consistent = false;
      return;
    }
    fold(walk, static_cast<std::uint64_t>(segment.getMessageType()) << 8 | segment.GetCommandOptions().getRaw());
    fold(walk, segment.isAutoCommit() + 2u * segment.isScrollInsensitive());
    for (const Part& part : segment) walkPart(walk, part, begin, end, false);
    const Part found = segment.FindPart(PartKind(PartKind_Command));
    if (found.isValid()) walkPart(walk, found, begin, end, false);
    RequestSegment numbered;
    packet.UpdateSegmentPointer(numbered, segment.getSegmentNumber());
    if (!numbered.isValid()) walk.consistent = false;
    segment = packet.GetNextSegment(segment);
  }
}

}  // namespace walker

inline ReplyWalk exerciseReply(const std::uint8_t* input, std::size_t size) {
  ReplyWalk walk;
  if (size > 0x7FFFFFFF) return walk;
  const unsigned rawLen = static_cast<unsigned>(size);
  std::vector<unsigned char> buffer(input, input + size);
  unsigned char* begin = buffer.data();
  unsigned char* end = begin + size;

  // The request validator only looks.
  if (size >= kPacketHeaderSize) {
    RequestPacket request(reinterpret_cast<RawPacket*>(begin));
    const bool requestAccepted = request.validate(rawLen, false);
    if (std::memcmp(begin, input, size) != 0) walk.consistent = false;
    if (requestAccepted) walker::walkRequest(walk, request, begin, end);
  }

  ReplyPacket packet(size == 0 ? nullptr : reinterpret_cast<RawPacket*>(begin));
  walk.accepted = packet.validate(rawLen);
  if (!walk.accepted) return walk;

  const std::vector<unsigned char> validated(buffer);
  if (!packet.validate(rawLen) || buffer != validated) walk.consistent = false;
  walker::walkReply(walk, packet, begin, end);
  std::ostringstream trace;
  trace << packet;
  walker::fold(walk, trace.str().size());

  // The packet moved into a larger buffer, as a builder does when it runs out
  // of room. A packet's owner knows its buffer, so the var-part size stated by
  // the peer is replaced by the true one first.
  constexpr unsigned kGrowth = 40;
  packet.setVarPartSize(rawLen - kPacketHeaderSize);
  std::vector<unsigned char> larger(size + kGrowth);
  std::memcpy(larger.data(), begin, size);
  packet.ReplaceRawPacketPointer(reinterpret_cast<RawPacket*>(larger.data()), rawLen + kGrowth);
  walker::walkReply(walk, packet, larger.data(), larger.data() + larger.size());
  return walk;
}

}  // namespace fuzz
}  // namespace Protocol
}  // namespace Communication
