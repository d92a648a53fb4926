#pragma once
// The byte layout of a packet: packet header, segment headers and part header.
//
// A packet is a 32-byte packet header followed by the var part, which holds
// one or more segments back to back. A segment is a 24-byte segment header
// followed by parts. A part is a 16-byte part header followed by its data,
// padded with zero bytes to a multiple of 8. Every multi-byte field is in the
// packet's byte order; this client writes and accepts little endian only.
//
// Packet header (32 bytes, offset 0 of the packet):
//   off size  field               meaning
//    0   8 u  m_SessionID         session id; 0 until the server assigned one
//    8   4 s  m_PacketCount       sequence number within the session
//   12   4 u  m_VarpartLength     var-part bytes in use (sum of segment lengths)
//   16   4 u  m_VarpartSize       var-part bytes available (buffer size - 32)
//   20   2 u  m_NumberOfSegments  segments in the var part
//   22   1    m_PacketOptions     bit 0 PacketOption_followUpPacket
//   23   1    m_filler1           reserved
//   24   8    m_filler2           reserved
//
// Segment header (24 bytes; offsets from the segment start):
//   off size  field                  meaning
//    0   4 u  m_SegmentLength        bytes of the segment, header included
//    4   4 u  m_SegmentOffset        distance from the var-part start
//    8   2 u  m_NumberOfParts        parts in the segment (signed when validating)
//   10   2 s  m_SegmentNumber        1-based number of the segment
//   request:
//   12   1    m_SegmentKind          1 (sp1sk_cmd)
//   13   1    m_MessageType          MessageTypeEnum
//   14   1    m_isCommitImmediately  1 = commit after the command
//   15   1    m_CommandOptions       bit n = CommandOptionEnum n
//   16   8    m_Filler1_F            zero
//   reply:
//   12   1    m_SegmentKind          2 (sp1sk_return) or 5 (SegmentKind_Error)
//   13   1    m_ReplySegmentOptions  bit 0 ReplySegmentOption_READ_TRANSACTION
//   14   2 s  m_FunctionCode         FunctionCodeEnum
//   16   8    m_Filler6_F            zero
//
// Part header (16 bytes; offsets from the part start):
//   off size  field               meaning
//    0   1    m_PartKind          PartKindEnum
//    1   1    m_PartAttributes    bit n = PartAttributesEnum n
//    2   2 s  m_ArgumentCount     argument count, or -1: see m_BigArgumentCount
//    4   4 s  m_BigArgumentCount  the count when m_ArgumentCount is -1, else 0
//    8   4 u  m_BufferLength      data bytes in use, padding not included
//   12   4 u  m_BufferSize        data bytes available after the header
//
// Worked example: a request with one ExecuteDirect segment holding one
// command part with the 5 bytes "HELLO", built in a 96-byte buffer:
//   packet  00 00 00 00 00 00 00 00 | 00 00 00 00 | 30 00 00 00 | 40 00 00 00
//           01 00 | 00 | 00 | 00 00 00 00 00 00 00 00     (var part 48 of 64)
//   segment 30 00 00 00 | 00 00 00 00 | 01 00 | 01 00 | 01 | 02 | 00 | 00
//           00 00 00 00 00 00 00 00                        (48 = 24 + 16 + 8)
//   part    03 | 00 | 01 00 | 00 00 00 00 | 05 00 00 00 | 18 00 00 00
//           48 45 4C 4C 4F 00 00 00                        (5 bytes + 3 padding)
// The part's buffer size 0x18 is what was left after its header when it was
// added: 64 - 0 - 24 - 16.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Communication {
namespace Protocol {

struct PacketHeader {
  std::uint64_t m_SessionID;
  std::int32_t m_PacketCount;
  std::uint32_t m_VarpartLength;
  std::uint32_t m_VarpartSize;
  std::uint16_t m_NumberOfSegments;
  std::uint8_t m_PacketOptions;
  std::uint8_t m_filler1;
  std::uint8_t m_filler2[8];
};

struct RequestSegmentHeader {
  std::uint32_t m_SegmentLength;
  std::uint32_t m_SegmentOffset;
  std::uint16_t m_NumberOfParts;
  std::int16_t m_SegmentNumber;
  std::uint8_t m_SegmentKind;
  std::uint8_t m_MessageType;
  std::uint8_t m_isCommitImmediately;
  std::uint8_t m_CommandOptions;
  std::uint8_t m_Filler1_F[8];
};

struct ReplySegmentHeader {
  std::uint32_t m_SegmentLength;
  std::uint32_t m_SegmentOffset;
  std::uint16_t m_NumberOfParts;
  std::int16_t m_SegmentNumber;
  std::uint8_t m_SegmentKind;
  std::uint8_t m_ReplySegmentOptions;
  std::int16_t m_FunctionCode;
  std::uint8_t m_Filler6_F[8];
};

struct PartHeader {
  std::uint8_t m_PartKind;
  std::uint8_t m_PartAttributes;
  std::int16_t m_ArgumentCount;
  std::int32_t m_BigArgumentCount;
  std::uint32_t m_BufferLength;
  std::uint32_t m_BufferSize;
};

// A packet buffer: the header, then m_VarpartSize bytes of var part. Only
// ever reached through a pointer into a caller's buffer; the structs above
// name the fields, and the views read them by byte copy, because a reply may
// place a header at any address.
struct RawPacket {
  PacketHeader m_PacketHeader;
};
// A part: the header, then m_BufferSize bytes of data.
struct RawPart {
  PartHeader m_PartHeader;
};

constexpr std::uint32_t kPacketHeaderSize = 32;
constexpr std::uint32_t kSegmentHeaderSize = 24;
constexpr std::uint32_t kPartHeaderSize = 16;
constexpr std::uint32_t kPartAlignment = 8;
// The socket layer reads a reply's packet header and first segment header in
// one block before the rest.
constexpr std::uint32_t kPacketHeaderAndReplySegmentHeaderSize = kPacketHeaderSize + kSegmentHeaderSize;

// Headers are written as native whole-word stores: right only on a host of
// the wire's byte order.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the wire's byte order is the host's");
static_assert(sizeof(PacketHeader) == kPacketHeaderSize, "packet header is 32 bytes");
static_assert(offsetof(PacketHeader, m_NumberOfSegments) == 20, "wire offset");
static_assert(offsetof(PacketHeader, m_PacketOptions) == 22, "wire offset");
static_assert(sizeof(RequestSegmentHeader) == kSegmentHeaderSize, "segment header is 24 bytes");
static_assert(sizeof(ReplySegmentHeader) == kSegmentHeaderSize, "segment header is 24 bytes");
static_assert(offsetof(RequestSegmentHeader, m_CommandOptions) == 15, "wire offset");
static_assert(offsetof(ReplySegmentHeader, m_FunctionCode) == 14, "wire offset");
static_assert(offsetof(RequestSegmentHeader, m_SegmentKind) == offsetof(ReplySegmentHeader, m_SegmentKind),
              "the common fields share their offsets");
static_assert(sizeof(PartHeader) == kPartHeaderSize, "part header is 16 bytes");
static_assert(offsetof(PartHeader, m_BufferSize) == 12, "wire offset");

// Rounds a part's buffer length up to the padded size it occupies. 64-bit so
// that a length near 4 GiB from a reply cannot wrap to a small value.
constexpr std::uint64_t paddedLength(std::uint64_t length) {
  return (length + kPartAlignment - 1) / kPartAlignment * kPartAlignment;
}

namespace impl {

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the wire views copy little-endian fields straight into host integers"
#endif

// Reads a field by byte copy: wire headers and values are not aligned.
template <class T>
inline T load(const void* p) noexcept {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <class T>
inline void store(void* p, T v) noexcept {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace impl
}  // namespace Protocol
}  // namespace Communication
