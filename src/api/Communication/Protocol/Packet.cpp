#include "api/Communication/Protocol/Packet.hpp"

#include <cstddef>
#include <cstring>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication {
namespace Protocol {

namespace {

constexpr std::size_t kPacketOptionsOffset = offsetof(PacketHeader, m_PacketOptions);

constexpr std::size_t kSegmentLengthOffset = offsetof(ReplySegmentHeader, m_SegmentLength);
constexpr std::size_t kSegmentOffsetOffset = offsetof(ReplySegmentHeader, m_SegmentOffset);
constexpr std::size_t kNumberOfPartsOffset = offsetof(ReplySegmentHeader, m_NumberOfParts);

constexpr std::size_t kPartBufferLengthOffset = offsetof(PartHeader, m_BufferLength);
constexpr std::size_t kPartBufferSizeOffset = offsetof(PartHeader, m_BufferSize);

// Received packets are limited to what a signed 32-bit length can describe.
constexpr unsigned kMaxRawLength = 0x7FFFFFFF;

}  // namespace

// ---- Packet ----

unsigned char* Packet::segmentAt(std::uint64_t offset) const noexcept {
  const std::uint64_t length = getVarPartLength();
  if (!rawPacket || getNumberOfSegments() == 0 || offset > length || kSegmentHeaderSize > length - offset)
    return nullptr;
  return varPart() + offset;
}

unsigned char* Packet::nextSegment(const Segment& segment) const noexcept {
  if (!rawPacket || !segment.isValid()) return nullptr;
  const unsigned segmentLength = segment.getLength();
  if (segmentLength < kSegmentHeaderSize || segment.GetRawSegment() < varPart()) return nullptr;
  const std::uint64_t offset = static_cast<std::uint64_t>(segment.GetRawSegment() - varPart());
  return segmentAt(offset + segmentLength);
}

void Packet::ReplaceRawPacketPointer(RawPacket* raw, unsigned length) noexcept {
  rawPacket = raw;
  if (!rawPacket) return;
  const unsigned newSize = length >= kPacketHeaderSize ? length - kPacketHeaderSize : 0;
  // Unsigned wrap-around turns a shrink into a subtraction as well.
  const unsigned growth = newSize - getVarPartSize();
  setVarPartSize(newSize);
  addToRoomFrom(varPart(), growth);
}

void Packet::addToRoomFrom(const unsigned char* from, unsigned change) noexcept {
  unsigned char* segment = segmentAt(0);
  for (unsigned s = 0, n = getNumberOfSegments(); s < n && segment != nullptr; ++s) {
    const Segment view(segment);
    for (const Part& part : view) {
      if (reinterpret_cast<const unsigned char*>(part.GetRawPart()) < from) continue;
      Part writable(part.GetRawPart());
      writable.setBufferSize(writable.getBufferSize() + change);
    }
    segment = nextSegment(view);
  }
}

// ---- RequestPacket ----

RequestSegment RequestPacket::GetNextSegment(const RequestSegment& segment) const noexcept {
  return RequestSegment(nextSegment(segment));
}

void RequestPacket::UpdateSegmentPointer(RequestSegment& segment, short number) const noexcept {
  RequestSegment s = getFirstSegment();
  for (unsigned i = 0, n = getNumberOfSegments(); i < n && s.isValid(); ++i, s = GetNextSegment(s)) {
    if (s.getSegmentNumber() == number) {
      segment = s;
      return;
    }
  }
  segment.Invalidate();
}

int RequestPacket::setStatementID(const unsigned char (&statementID)[8]) noexcept {
  const RequestSegment segment = getFirstSegment();
  if (!segment.isValid()) return 1;
  Part part = segment.FindPart(PartKind_StatementID);
  if (!part.isValid() || part.getBufferSize() < sizeof statementID) return 1;
  std::memcpy(const_cast<unsigned char*>(part.getReadData()), statementID, sizeof statementID);
  return 0;
}

int RequestPacket::storeProfile(long lastSendTime, long lastReceiveTime) noexcept {
  const RequestSegment segment = getFirstSegment();
  if (!segment.isValid()) return 1;
  const Part part = segment.FindPart(PartKind_Profile);
  if (!part.isValid()) return 1;
  return storeProfileValues(part, lastSendTime, lastReceiveTime);
}

int RequestPacket::storeProfileValues(const Part& part, long lastSendTime, long lastReceiveTime) noexcept {
  const unsigned length = part.getLength();
  unsigned char* data = const_cast<unsigned char*>(part.getReadData());
  unsigned char* sendValue = nullptr;
  unsigned char* receiveValue = nullptr;
  unsigned offset = 0;
  while (offset < length) {
    if (length - offset < 2) return 100;
    const unsigned key = data[offset];
    const unsigned type = data[offset + 1];
    if (type == TypeCode_NULL) break;
    // The options part's own walk sizes the option; a value that runs past
    // the part ends the walk as a cut one.
    std::uint64_t size = 0;
    if (impl::optionSize(data, length, offset, size) != PI_OK || size > length - offset) return 100;
    if (key == ProfileElement_SendTime || key == ProfileElement_ReceiveTime) {
      if (type != TypeCode_BIGINT) return 1;
      (key == ProfileElement_SendTime ? sendValue : receiveValue) = data + offset + 2;
    }
    offset += static_cast<unsigned>(size);
  }
  if (sendValue == nullptr || receiveValue == nullptr) return 100;
  impl::store<std::int64_t>(sendValue, lastSendTime);
  impl::store<std::int64_t>(receiveValue, lastReceiveTime);
  return 0;
}

PI_Retcode RequestPacket::replacePart(const RequestSegment& segment, const Part& part, const void* replacement,
                                      unsigned size) noexcept {
  const unsigned char* with = static_cast<const unsigned char*>(replacement);
  if (!rawPacket || !segment.isValid() || !part.isValid()) return PI_NOT_OK;
  if (size != 0 && (with == nullptr || size < kPartHeaderSize ||
                    impl::load<std::uint32_t>(with + kPartBufferLengthOffset) != size - kPartHeaderSize))
    return PI_NOT_OK;
  // Only a part the walks reach is moved: the lengths that place it are then
  // the ones every later walk goes by.
  const unsigned segments = getNumberOfSegments();
  unsigned index = 0;
  RequestSegment target = getFirstSegment();
  while (index < segments && target.isValid() && target.GetRawSegment() != segment.GetRawSegment()) {
    target = GetNextSegment(target);
    ++index;
  }
  if (index == segments || !target.isValid()) return PI_NOT_OK;
  bool found = false;
  for (const Part& each : target) {
    if (each.GetRawPart() != part.GetRawPart()) continue;
    found = true;
    break;
  }
  if (!found) return PI_NOT_OK;

  unsigned char* at = reinterpret_cast<unsigned char*>(part.GetRawPart());
  const std::uint64_t oldSpan = kPartHeaderSize + paddedLength(part.getLength());
  const std::uint64_t newSpan = size == 0 ? 0 : kPartHeaderSize + paddedLength(size - kPartHeaderSize);
  const unsigned length = getVarPartLength();
  // The walk puts the header within the segment, and the segment header
  // within the var part; the data must be there too.
  const std::uint64_t inSegment = static_cast<std::uint64_t>(at - target.GetRawSegment());
  const std::uint64_t inVarPart = static_cast<std::uint64_t>(at - varPart());
  if (inSegment + oldSpan > target.getLength() || inVarPart + oldSpan > length) return PI_NOT_OK;
  const unsigned room = length > getVarPartSize() ? 0 : getVarPartSize() - length;
  if (newSpan > oldSpan && newSpan - oldSpan > room) return PI_BUFFER_FULL;
  // Unsigned wrap-around turns a shrink into a subtraction, as in
  // ReplaceRawPacketPointer.
  const unsigned change = static_cast<unsigned>(newSpan - oldSpan);

  // Rooms and offsets are set while the walks still find the old layout.
  unsigned char* behind = at + oldSpan;
  addToRoomFrom(behind, 0u - change);
  RequestSegment later = GetNextSegment(target);
  for (unsigned i = index + 1; i < segments && later.isValid(); ++i, later = GetNextSegment(later))
    later.setOffsetField(later.getOffset() + change);

  const unsigned char* end = varPart() + length;
  std::memmove(at + newSpan, behind, static_cast<std::size_t>(end - behind));
  if (size != 0) {
    // The header but its room, then the data and zeros up to the padded end.
    std::memcpy(at, with, kPartBufferSizeOffset);
    std::memcpy(at + kPartHeaderSize, with + kPartHeaderSize, size - kPartHeaderSize);
    std::memset(at + size, 0, static_cast<std::size_t>(newSpan - size));
  } else {
    target.setNumberOfParts(static_cast<unsigned>(target.getNumberOfParts()) - 1u);
  }
  target.setLengthField(target.getLength() + change);
  setVarPartLength(length + change);
  return PI_OK;
}

bool RequestPacket::validate(unsigned rawLen, bool isByteSwapNeeded) const noexcept {
  // Requests of the other byte order are never converted by this client.
  if (isByteSwapNeeded || !rawPacket || rawLen < kPacketHeaderSize) return false;
  const std::uint64_t remaining = rawLen - kPacketHeaderSize;
  const std::uint64_t varpartLength = getVarPartLength();
  const std::uint64_t segments = getNumberOfSegments();
  if (getVarPartSize() < varpartLength || varpartLength > remaining ||
      segments * kSegmentHeaderSize > remaining)
    return false;
  const std::uint64_t end = rawLen;
  std::uint64_t pos = kPacketHeaderSize;
  for (std::uint64_t s = 0; s < segments; ++s) {
    const unsigned char* segment = bytes() + pos;
    if (end - pos < kSegmentHeaderSize) return false;
    const std::uint64_t segmentLength = impl::load<std::uint32_t>(segment + kSegmentLengthOffset);
    if (segmentLength < kSegmentHeaderSize || segmentLength > end - pos) return false;
    const int parts = impl::load<std::int16_t>(segment + kNumberOfPartsOffset);
    if (parts < 0) return false;
    const std::uint64_t segmentEnd = pos + segmentLength;
    std::uint64_t p = pos + kSegmentHeaderSize;
    for (int i = 0; i < parts; ++i) {
      if (segmentEnd - p < kPartHeaderSize) return false;
      const std::uint64_t padded = paddedLength(impl::load<std::uint32_t>(bytes() + p + kPartBufferLengthOffset));
      p += kPartHeaderSize;
      if (padded > segmentEnd - p) return false;
      p += padded;
    }
    pos = segmentEnd;
  }
  return true;
}

// ---- ReplyPacket ----

ReplyPacket::ReplyPacket(RawPacket* raw, unsigned length) noexcept : Packet(raw, Endianness_LittleEndian) {
  if (!rawPacket) return;
  setVarPartLength(0);
  setNumberOfSegments(0);
  bytes()[kPacketOptionsOffset] = 0;
  setVarPartSize(length >= kPacketHeaderSize ? length - kPacketHeaderSize : 0);
}

bool ReplyPacket::Init(std::uint64_t sessionID, int packetCount) noexcept {
  setSessionID(sessionID);
  setPacketCount(packetCount);
  setVarPartLength(0);
  setNumberOfSegments(0);
  return true;
}

bool ReplyPacket::Init(const RequestPacket& request) noexcept {
  if (!rawPacket || !request.isValid()) return false;
  const unsigned ownSize = getVarPartSize();
  std::memmove(bytes(), request.GetRawPacket(), kPacketHeaderSize);
  setVarPartLength(0);
  setNumberOfSegments(0);
  setVarPartSize(ownSize);
  return true;
}

ReplySegment ReplyPacket::AddSegment(bool isReadTransaction) noexcept {
  if (!rawPacket) return ReplySegment();
  const unsigned length = getVarPartLength();
  const unsigned size = getVarPartSize();
  if (length > size || size - length <= kSegmentHeaderSize) return ReplySegment();
  const unsigned count = getNumberOfSegments() + 1;
  setNumberOfSegments(count);
  ReplySegment segment(varPart() + length);
  segment.Init(length, static_cast<short>(count), isReadTransaction);
  return segment;
}

ReplySegment ReplyPacket::GetNextSegment(const ReplySegment& segment) const noexcept {
  return ReplySegment(nextSegment(segment));
}

void ReplyPacket::UpdateSegmentPointer(ReplySegment& segment, short number) const noexcept {
  ReplySegment s = GetFirstSegment();
  for (unsigned i = 0, n = getNumberOfSegments(); i < n && s.isValid(); ++i, s = GetNextSegment(s)) {
    if (s.getSegmentNumber() == number) {
      segment = s;
      return;
    }
  }
  segment.Invalidate();
}

namespace {

// The part loop of ReplyPacket::validate over the `parts` parts of one
// segment from `part` on, `end` being the end of what was received: checks
// each part, sets its buffer size and hands it to `onPart`. The end of the
// last part in `after`; false at the first part that fails. On pointers
// that never pass `end`, so that each step keeps to a few registers.
template <class OnPart>
[[gnu::always_inline]] inline bool checkParts(unsigned char* part, unsigned char* const end, int parts,
                                              bool lastSegment, unsigned char*& after, OnPart onPart) noexcept {
  for (int i = 0; i < parts; ++i) {
    const std::uint64_t left = static_cast<std::uint64_t>(end - part);
    if (left < kPartHeaderSize) return false;
    const std::uint64_t room = left - kPartHeaderSize;
    const std::uint64_t bufferLength = impl::load<std::uint32_t>(part + kPartBufferLengthOffset);
    if (bufferLength > room) return false;
    impl::store<std::uint32_t>(part + kPartBufferSizeOffset, static_cast<std::uint32_t>(room));
    onPart(part[impl::kKindOffset], part);
    const std::uint64_t padded = paddedLength(bufferLength);
    if (padded <= room) {
      part += kPartHeaderSize + padded;
    } else {
      // Only the very last part of a reply may lack its final padding.
      if (!lastSegment || i + 1 != parts) return false;
      part = end;
    }
  }
  after = part;
  return true;
}

}  // namespace

template <class OnFirstSegmentPart>
[[gnu::always_inline]] inline bool ReplyPacket::validateWith(unsigned rawLen, OnFirstSegmentPart onPart) noexcept {
  // Every length is compared with what is left (`length > end - at`), so no
  // value from the reply can make a sum wrap or a pointer pass the end.
  if (!rawPacket || rawLen < kPacketHeaderSize || rawLen > kMaxRawLength) return false;
  const std::uint64_t remaining = rawLen - kPacketHeaderSize;
  const unsigned varpartLength = getVarPartLength();
  if (varpartLength > remaining) return false;
  if (getVarPartSize() < varpartLength) setVarPartSize(varpartLength);
  const std::uint64_t segments = getNumberOfSegments();
  if (segments * kSegmentHeaderSize > remaining) return false;

  // Taken once: the stores below write through a char pointer, after which
  // the packet pointer would be read again for every part.
  unsigned char* const start = varPart();
  unsigned char* const end = bytes() + rawLen;
  unsigned char* segment = start;
  for (std::uint64_t s = 0; s < segments; ++s) {
    const bool lastSegment = s + 1 == segments;
    const std::uint64_t available = static_cast<std::uint64_t>(end - segment);
    if (available < kSegmentHeaderSize) return false;
    std::uint64_t segmentLength = impl::load<std::uint32_t>(segment + kSegmentLengthOffset);
    if (segmentLength > available) {
      // A segment that claims more than arrived: the next one would start
      // beyond the reply, and the last one is cut to what was received.
      if (!lastSegment) return false;
      segmentLength = available;
    }
    if (segmentLength < kSegmentHeaderSize) return false;
    const int parts = impl::load<std::int16_t>(segment + kNumberOfPartsOffset);
    if (parts < 0) return false;
    // Readers find the packet start through the offset; make it true.
    impl::store<std::uint32_t>(segment + kSegmentOffsetOffset, static_cast<std::uint32_t>(segment - start));

    // Only the first segment's parts are noted.
    unsigned char* after = nullptr;
    const bool held =
        s == 0 ? checkParts(segment + kSegmentHeaderSize, end, parts, lastSegment, after, onPart)
               : checkParts(segment + kSegmentHeaderSize, end, parts, lastSegment, after,
                            [](std::uint8_t, unsigned char*) {});
    if (!held) return false;
    // Parts reaching beyond the stated length widen the segment to cover
    // them, but never beyond the bytes received.
    const std::uint64_t computed = static_cast<std::uint64_t>(after - segment);
    if (segmentLength < computed) segmentLength = computed;
    impl::store<std::uint32_t>(segment + kSegmentLengthOffset, static_cast<std::uint32_t>(segmentLength));
    segment += segmentLength;
  }
  return true;
}

bool ReplyPacket::validate(unsigned rawLen) noexcept {
  return validateWith(rawLen, [](std::uint8_t, unsigned char*) {});
}

bool ReplyPacket::validate(unsigned rawLen, FirstParts& first) noexcept {
  return validateWith(rawLen, first.noter());
}

}  // namespace Protocol
}  // namespace Communication
