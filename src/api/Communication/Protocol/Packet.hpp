#pragma once
// Packet views: `Packet` over a caller's buffer, `RequestPacket` for building
// a request in place and `ReplyPacket` for reading (and, in tests and fakes,
// building) a reply. The layout is in RawLayout.hpp.
//
// No view owns memory, allocates or throws. A request is built in one pass:
// reset, addSegment, then per part AddPart, writes, ClosePart; at every moment
// the var-part length is the sum of the segment lengths. A received reply is
// validated once with ReplyPacket::validate, which checks every header,
// count and length against the bytes received and adjusts part buffer sizes
// and segment lengths; only then may it be walked. Packets are little endian;
// a packet of the other byte order is refused, not converted.

#include <array>
#include <cstddef>
#include <cstdint>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"
#include "api/Communication/Protocol/Segment.hpp"

namespace Communication {
namespace Protocol {

class Packet {
 public:
  Packet() noexcept : rawPacket(nullptr), packetEndianness(Endianness_LittleEndian) {}
  // `raw` must stay valid while the view is used.
  Packet(RawPacket* raw, EndiannessEnum endianness) noexcept : rawPacket(raw), packetEndianness(endianness) {}

  bool isValid() const noexcept { return rawPacket != nullptr; }
  void invalidate() noexcept { rawPacket = nullptr; }
  RawPacket* GetRawPacket() const noexcept { return rawPacket; }
  bool isByteSwapNeeded() const noexcept { return packetEndianness != Endianness_LittleEndian; }
  EndiannessEnum getEndianness() const noexcept { return packetEndianness; }

  // Header fields; getters give 0 for an invalid view, setters do nothing.
  std::uint64_t getSessionID() const noexcept;
  void setSessionID(std::uint64_t sessionID) noexcept;
  int getPacketCount() const noexcept;
  void setPacketCount(int packetCount) noexcept;
  unsigned getVarPartLength() const noexcept;
  void setVarPartLength(unsigned length) noexcept;
  unsigned getVarPartSize() const noexcept;
  void setVarPartSize(unsigned size) noexcept;
  unsigned getNumberOfSegments() const noexcept;
  unsigned GetNoOfSegments() const noexcept { return getNumberOfSegments(); }
  void setNumberOfSegments(unsigned count) noexcept;
  std::uint8_t getPacketOptions() const noexcept;
  // Var-part length + 32.
  unsigned getLength() const noexcept;

  // After the caller copied the packet into a larger buffer of `length`
  // bytes: points the view at it, sets the var-part size to length - 32 and
  // adds the growth to the buffer size of every part of every segment.
  void ReplaceRawPacketPointer(RawPacket* raw, unsigned length) noexcept;

 protected:
  // Adds `change` (wrapping, so that it also takes away) to the buffer size
  // of every part of every segment whose header lies at `from` or behind.
  void addToRoomFrom(const unsigned char* from, unsigned change) noexcept;
  unsigned char* bytes() const noexcept { return reinterpret_cast<unsigned char*>(rawPacket); }
  unsigned char* varPart() const noexcept { return bytes() + kPacketHeaderSize; }
  // The segment header at var-part offset `offset`, or null when its 24
  // bytes would not lie within the var-part length.
  unsigned char* segmentAt(std::uint64_t offset) const noexcept;
  // segmentAt(0) in line, on the header read once.
  unsigned char* firstSegment() const noexcept;
  // The segment after `segment` under the rules of GetNextSegment.
  unsigned char* nextSegment(const Segment& segment) const noexcept;

  RawPacket* rawPacket;  // borrowed; null marks an invalid view
  EndiannessEnum packetEndianness;
};

class RequestPacket : public Packet {
 public:
  RequestPacket() noexcept = default;
  explicit RequestPacket(RawPacket* raw, EndiannessEnum endianness = Endianness_LittleEndian) noexcept
      : Packet(raw, endianness) {}

  // Marks the packet little endian and sets session id, packet count,
  // var-part length, segment count, packet options and the fillers (bytes
  // 22-31) to 0 and, when packetsize is not 0, the var-part size to
  // packetsize - 32.
  void reset(unsigned packetsize) noexcept;

  // Appends a segment at the var-part end and initialises it with
  // RequestSegment::Init (messageType, sp1sm_internal, false, offset, new
  // count). Invalid when fewer than 24 var-part bytes are free.
  RequestSegment addSegment(MessageTypeEnum messageType) noexcept;

  RequestSegment getFirstSegment() const noexcept;
  // What getFirstSegment() gives for getMessageType() and isAutoCommit()
  // (MessageType_Nil and false without a segment), read in one look: a
  // round trip reads both before every send.
  struct FirstRequest {
    MessageTypeEnum messageType;
    bool autoCommit;
  };
  FirstRequest firstRequest() const noexcept;
  // The segment that follows `segment`, or an invalid one (see Packet).
  RequestSegment GetNextSegment(const RequestSegment& segment) const noexcept;
  // Points `segment` at the segment numbered `number`; invalid when no
  // segment has it.
  void UpdateSegmentPointer(RequestSegment& segment, short number) const noexcept;

  // Overwrites the first 8 data bytes of the statement-id part of the first
  // segment. 0, or 1 when there is no segment or no such part.
  int setStatementID(const unsigned char (&statementID)[8]) noexcept;
  // Overwrites the BIGINT values of ProfileElement_SendTime and
  // ProfileElement_ReceiveTime in the profile part of the first segment.
  // 0 on success; 1 without segment or profile part or when an option is of
  // another type; 100 when an option is missing or the part is malformed.
  int storeProfile(long lastSendTime, long lastReceiveTime) noexcept;
  // storeProfile's writes into `part`, a profile part (its results).
  static int storeProfileValues(const Part& part, long lastSendTime, long lastReceiveTime) noexcept;

  // Puts another part in the place of `part`, one of the parts of `segment`,
  // or takes `part` out, and leaves the packet as a build with that change
  // would have it:
  //
  //   replacement  the new part: its 16-byte header, then its data, `size` =
  //                16 + the header's buffer length bytes in all (the padding
  //                is written here, as zeros). Its buffer size is not taken:
  //                the part keeps the room it had. Not within this packet.
  //   size 0       `part` is taken out; `replacement` is not read.
  //
  // Whatever follows the part in the packet moves by the change of its span
  // (16 + padded length): every part behind it has that much less room, the
  // segments behind it that much more offset, and the segment and the var
  // part that much more length; a part taken out lowers the segment's count
  // of parts by one. `part` then views the new part, or what moved into its
  // place. PI_OK; PI_BUFFER_FULL, nothing changed, when the var part has no
  // room for the growth; PI_NOT_OK, nothing changed, when `segment` is not a
  // segment of this packet, `part` not one of its parts as the segment walks
  // them (or reaching beyond it), or `size` not as above.
  //
  // Worked example: a segment at var-part offset 0 of a packet with var-part
  // size 88 holds part A of 9 bytes, then part B of 1 byte. A is replaced by
  // a part of 17 bytes: its span grows from 16 + 16 to 16 + 24, and B moves
  // by 8 bytes.
  //   before  var-part length 50 00 00 00 | segment length 50 00 00 00, 2 parts
  //           A 03 00 01 00 00 00 00 00 | 09 00 00 00 | 30 00 00 00   segment byte 24
  //           B 20 00 01 00 00 00 00 00 | 01 00 00 00 | 10 00 00 00   segment byte 56
  //   after   var-part length 58 00 00 00 | segment length 58 00 00 00, 2 parts
  //           A 27 00 02 00 00 00 00 00 | 11 00 00 00 | 30 00 00 00   room kept
  //           B 20 00 01 00 00 00 00 00 | 01 00 00 00 | 08 00 00 00   segment byte 64
  PI_Retcode replacePart(const RequestSegment& segment, const Part& part, const void* replacement,
                         unsigned size) noexcept;

  // Checks a packet of rawLen received bytes without changing it. A packet
  // that needs a byte swap is refused (false).
  bool validate(unsigned rawLen, bool isByteSwapNeeded) const noexcept;
};

class ReplyPacket : public Packet {
 public:
  // The first part of each of a few kinds in a reply's first segment,
  // noted by validate as its check passes over the parts: a reader of those
  // kinds then walks the reply no second time. What it notes is what
  // Segment::FindPart would give on the first segment once the reply is
  // accepted; after a refusal it means nothing.
  class FirstParts {
   public:
    static constexpr int kMaxKinds = 4;
    // Per kind byte, 1 + the index of the kind among those asked for; 0
    // for a kind not asked for. Made once, at compile time, by slotsFor.
    using Slots = std::array<std::uint8_t, 256>;
    template <std::size_t N>
    static constexpr Slots slotsFor(const PartKindEnum (&kinds)[N]) noexcept {
      static_assert(N <= kMaxKinds, "FirstParts notes at most kMaxKinds kinds");
      Slots slots{};
      for (std::size_t i = 0; i < N; ++i) slots[static_cast<std::uint8_t>(kinds[i])] = static_cast<std::uint8_t>(i + 1);
      return slots;
    }

    // `slots` (from slotsFor) must outlive this.
    explicit FirstParts(const Slots& slots) noexcept : m_slots(slots) {}
    // The part noted for the kind at `index` of those asked for; invalid
    // when the segment has none.
    Part operator[](int index) const noexcept { return Part(reinterpret_cast<RawPart*>(m_parts[index])); }
    // What validate calls on each part of the first segment: notes `part`,
    // of kind byte `kind`, when it is the first of a kind asked for. Held
    // by value, so that the table and the slots stay in registers while the
    // check writes through byte pointers.
    struct Noter {
      const std::uint8_t* slots;
      unsigned char** parts;
      void operator()(std::uint8_t kind, unsigned char* part) const noexcept {
        const unsigned slot = slots[kind];
        if (slot != 0 && parts[slot - 1] == nullptr) parts[slot - 1] = part;
      }
    };
    Noter noter() noexcept { return Noter{m_slots.data(), m_parts}; }

   private:
    const Slots& m_slots;
    unsigned char* m_parts[kMaxKinds] = {};
  };

  ReplyPacket() noexcept = default;
  explicit ReplyPacket(RawPacket* raw) noexcept : Packet(raw, Endianness_LittleEndian) {}
  // Prepares `length` bytes at `raw` for writing a reply: var-part length 0,
  // no segments, options byte 0, var-part size length - 32 (0 below 32).
  ReplyPacket(RawPacket* raw, unsigned length) noexcept;

  // Sets session id and packet count, var-part length 0, no segments.
  bool Init(std::uint64_t sessionID, int packetCount) noexcept;
  // Copies the request's header, then var-part length 0, no segments and
  // this packet's own var-part size. False when either has no buffer.
  bool Init(const RequestPacket& request) noexcept;

  // Appends a reply segment when more than 24 var-part bytes are free;
  // otherwise an invalid segment.
  ReplySegment AddSegment(bool isReadTransaction) noexcept;

  ReplySegment GetFirstSegment() const noexcept;
  ReplySegment GetNextSegment(const ReplySegment& segment) const noexcept;
  void UpdateSegmentPointer(ReplySegment& segment, short number) const noexcept;

  // Checks a received reply of rawLen bytes (header included, at most
  // 0x7FFFFFFF) against what was received, without reading beyond rawLen,
  // and readies it for reading. False at the first failed check: a header,
  // count or length that points past the received bytes, a negative part
  // count, a segment shorter than its header, a non-last segment reaching
  // past the end, or a part other than the very last one without its padding.
  // Accepted and adjusted: the var-part size is raised to the var-part
  // length; each part's buffer size becomes the bytes received after its
  // header; the final padding of the last part of the last segment may be
  // missing; a last segment claiming more than was received is cut to what
  // was received; a segment shorter than its parts is widened to cover them;
  // each segment offset is set to the segment's true position.
  bool validate(unsigned rawLen) noexcept;
  // The same, noting in `first` the parts of the first segment it asks for.
  bool validate(unsigned rawLen, FirstParts& first) noexcept;

 private:
  template <class OnFirstSegmentPart>
  bool validateWith(unsigned rawLen, OnFirstSegmentPart onPart) noexcept;
};

// The header fields are read and written inline.

inline std::uint64_t Packet::getSessionID() const noexcept {
  return rawPacket ? impl::load<std::uint64_t>(bytes() + offsetof(PacketHeader, m_SessionID)) : 0;
}

inline void Packet::setSessionID(std::uint64_t sessionID) noexcept {
  if (rawPacket) impl::store<std::uint64_t>(bytes() + offsetof(PacketHeader, m_SessionID), sessionID);
}

inline int Packet::getPacketCount() const noexcept {
  return rawPacket ? impl::load<std::int32_t>(bytes() + offsetof(PacketHeader, m_PacketCount)) : 0;
}

inline void Packet::setPacketCount(int packetCount) noexcept {
  if (rawPacket) impl::store<std::int32_t>(bytes() + offsetof(PacketHeader, m_PacketCount), packetCount);
}

inline unsigned Packet::getVarPartLength() const noexcept {
  return rawPacket ? impl::load<std::uint32_t>(bytes() + offsetof(PacketHeader, m_VarpartLength)) : 0;
}

inline void Packet::setVarPartLength(unsigned length) noexcept {
  if (rawPacket) impl::store<std::uint32_t>(bytes() + offsetof(PacketHeader, m_VarpartLength), length);
}

inline unsigned Packet::getVarPartSize() const noexcept {
  return rawPacket ? impl::load<std::uint32_t>(bytes() + offsetof(PacketHeader, m_VarpartSize)) : 0;
}

inline void Packet::setVarPartSize(unsigned size) noexcept {
  if (rawPacket) impl::store<std::uint32_t>(bytes() + offsetof(PacketHeader, m_VarpartSize), size);
}

inline unsigned Packet::getNumberOfSegments() const noexcept {
  return rawPacket ? impl::load<std::uint16_t>(bytes() + offsetof(PacketHeader, m_NumberOfSegments)) : 0;
}

inline void Packet::setNumberOfSegments(unsigned count) noexcept {
  if (rawPacket) impl::store<std::uint16_t>(bytes() + offsetof(PacketHeader, m_NumberOfSegments), static_cast<std::uint16_t>(count));
}

inline std::uint8_t Packet::getPacketOptions() const noexcept { return rawPacket ? bytes()[offsetof(PacketHeader, m_PacketOptions)] : 0; }

inline unsigned Packet::getLength() const noexcept { return getVarPartLength() + kPacketHeaderSize; }

inline unsigned char* Packet::firstSegment() const noexcept {
  if (!rawPacket) return nullptr;
  const unsigned length = impl::load<std::uint32_t>(bytes() + offsetof(PacketHeader, m_VarpartLength));
  const unsigned segments = impl::load<std::uint16_t>(bytes() + offsetof(PacketHeader, m_NumberOfSegments));
  if (segments == 0 || kSegmentHeaderSize > length) return nullptr;
  return varPart();
}

// Inline: a round trip asks for the reply's first segment several times,
// and the statement that reads the reply once more.
inline ReplySegment ReplyPacket::GetFirstSegment() const noexcept { return ReplySegment(firstSegment()); }

// Inline: a round trip reads the request's first segment before every send.
inline RequestSegment RequestPacket::getFirstSegment() const noexcept { return RequestSegment(firstSegment()); }

inline RequestPacket::FirstRequest RequestPacket::firstRequest() const noexcept {
  const RequestSegment first = getFirstSegment();
  return FirstRequest{first.getMessageType(), first.isAutoCommit()};
}

inline void RequestPacket::reset(unsigned packetsize) noexcept {
  packetEndianness = Endianness_LittleEndian;
  if (!rawPacket) return;
  setSessionID(0);
  setPacketCount(0);
  setVarPartLength(0);
  setNumberOfSegments(0);
  // Options and fillers go on the wire too: a reused buffer must not send
  // what it held before (a stale option bit would announce a follow-up).
  impl::store<std::uint16_t>(bytes() + offsetof(PacketHeader, m_PacketOptions), 0);
  impl::store<std::uint64_t>(bytes() + offsetof(PacketHeader, m_filler2), 0);
  if (packetsize != 0) setVarPartSize(packetsize >= kPacketHeaderSize ? packetsize - kPacketHeaderSize : 0);
}

// Inline: every request opens a segment, and with the header writes in view
// the first part finds the segment's fields without reading them back.
inline RequestSegment RequestPacket::addSegment(MessageTypeEnum messageType) noexcept {
  if (!rawPacket) return RequestSegment();
  const unsigned length = getVarPartLength();
  const unsigned size = getVarPartSize();
  if (length > size || size - length < kSegmentHeaderSize) return RequestSegment();
  const unsigned count = getNumberOfSegments() + 1;
  setNumberOfSegments(count);
  RequestSegment segment(varPart() + length);
  segment.Init(messageType, sp1sm_internal, false, static_cast<int>(length), static_cast<int>(count));
  return segment;
}

}  // namespace Protocol
}  // namespace Communication
