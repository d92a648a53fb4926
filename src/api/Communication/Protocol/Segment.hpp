#pragma once
// Segment views: `Segment` with its part walk and part building, and the
// request and reply flavours of the header's second half (see RawLayout.hpp).
//
// A segment view points at a segment header inside a packet buffer it does
// not own; it reaches its packet's header through its own offset (segment
// address - offset - 32), so the segment's offset must be right before any
// operation that changes lengths. A null pointer marks an invalid view.
//
// Building: AddPart puts a part header at the segment end and extends the
// segment by 16 only; ClosePart accounts for the part's padded data. Fill one
// part completely and close it before adding the next.
//
// Walking: getFirstPart / GetNextPart / FindPart and the iterator never step
// beyond the segment's length nor past its number of parts. On a received
// reply this is only safe once ReplyPacket::validate has accepted it.

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/Containers.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication {
namespace Protocol {

namespace impl {

// Offsets of the header fields the inline segment code uses.
constexpr std::size_t kSegmentLengthOffset = offsetof(RequestSegmentHeader, m_SegmentLength);
constexpr std::size_t kSegmentOffsetOffset = offsetof(RequestSegmentHeader, m_SegmentOffset);
constexpr std::size_t kSegmentPartsOffset = offsetof(RequestSegmentHeader, m_NumberOfParts);
constexpr std::size_t kVarpartLengthOffset = offsetof(PacketHeader, m_VarpartLength);
constexpr std::size_t kVarpartSizeOffset = offsetof(PacketHeader, m_VarpartSize);
// The smallest segment that can hold a part: its header and one part header.
constexpr unsigned kMinSegmentWithPart = kSegmentHeaderSize + kPartHeaderSize;
constexpr std::size_t kSegmentNumberOffset = offsetof(RequestSegmentHeader, m_SegmentNumber);
constexpr std::size_t kSegmentKindOffset = offsetof(RequestSegmentHeader, m_SegmentKind);
constexpr std::size_t kMessageTypeOffset = offsetof(RequestSegmentHeader, m_MessageType);
constexpr std::size_t kCommitImmediatelyOffset = offsetof(RequestSegmentHeader, m_isCommitImmediately);
constexpr std::size_t kSegmentFillerOffset = offsetof(RequestSegmentHeader, m_Filler1_F);
constexpr std::size_t kFunctionCodeOffset = offsetof(ReplySegmentHeader, m_FunctionCode);

}  // namespace impl

class ClientContextPart;
class ConnectOptionsPart;
class ErrorPart;
class FindLOBReplyPart;
class LOBFlagPart;
class OutputParametersPart;
class ParameterMetadataPart;
class ParametersPart;
class PartitionInformationPart;
class ReadLOBReplyPart;
class ReadLOBRequestPart;
class ResultSetMetaDataPart;
class ResultSetPart;
class RowsAffectedPart;
class SessionContextPart;
class StreamDataPart;
class TableLocationPart;
class TopologyInformationPart;
class TransactionFlagPart;
class TransactionIDPart;
class WriteLOBReplyPart;

class Segment {
 public:
  class PartIterator;
  class PartHeaders;

  Segment() noexcept : rawSegment(nullptr) {}
  // `raw` points at a segment header and must stay valid while the view is used.
  explicit Segment(void* raw) noexcept : rawSegment(static_cast<unsigned char*>(raw)) {}

  bool isValid() const noexcept { return rawSegment != nullptr; }
  bool IsValid() const noexcept { return isValid(); }
  void Invalidate() noexcept { rawSegment = nullptr; }

  unsigned char* GetRawSegment() const noexcept { return rawSegment; }
  unsigned char* GetRawHeader() const noexcept { return rawSegment; }
  // The start of the packet: segment address - segment offset - 32.
  RawPacket* GetRawPacket() const noexcept;

  // ---- Common header fields (0 for an invalid view) ----
  unsigned getLength() const noexcept;
  unsigned getOffset() const noexcept;
  int getNumberOfParts() const noexcept;
  short getSegmentNumber() const noexcept;
  // In line: asked of every reply, and a call would take the address of
  // the caller's view (the stack protector then checks the caller's frame).
  SegmentKindEnum getSegmentKind() const noexcept {
    return rawSegment ? static_cast<SegmentKindEnum>(rawSegment[impl::kSegmentKindOffset]) : sp1sk_nil;
  }

  // Bytes this segment may grow to: var-part size - segment offset.
  unsigned getSize() const noexcept;
  // getSize() - segment length.
  unsigned getRemainingBytes() const noexcept;
  // Adds `increment` to the segment length and to the packet's var-part
  // length. PI_NOT_OK for an invalid view, PI_BUFFER_FULL when the segment
  // would grow beyond getSize().
  PI_Retcode ExtendLength(unsigned increment) noexcept;
  // Sets the segment length to `length` rounded up to 8 and changes the
  // var-part length by the same difference.
  void SetLength(unsigned length) noexcept;

  // Adds a part of `kind` at the segment end. Invalid part for an invalid
  // segment or when fewer than 16 var-part bytes are free (nothing written);
  // otherwise the part's buffer size is every byte left in the packet after
  // its header, and the segment grows by 16.
  Part AddPart(PartKindEnum kind) noexcept;
  Part addPart(PartKindEnum kind) noexcept { return AddPart(kind); }
  // The same, pointing `part` (often a typed part) at the new part. PI_OK,
  // PI_NOT_OK for an invalid segment, PI_BUFFER_FULL without room; `part` is
  // invalid after a failure.
  PI_Retcode AddPart(PartKindEnum kind, Part& part) noexcept;
  PI_Retcode addPart(PartKindEnum kind, Part& part) noexcept { return AddPart(kind, part); }
  // Calls the part's close, then extends the segment by its padded buffer
  // length. Returns the result of ExtendLength.
  PI_Retcode ClosePart(Part& part);
  PI_Retcode close(Part& part) { return ClosePart(part); }

  // The part at segment byte 24, when the segment is valid, has a part and
  // is at least 40 bytes long; otherwise an invalid part.
  Part getFirstPart() const noexcept;
  // The part after `part` (the first part for an invalid `part`). Invalid for
  // a one-part segment, or when the next part header would not lie wholly
  // inside the segment.
  Part GetNextPart(const Part& part) const noexcept;
  // The first part of `kind` within the segment's number of parts, or an
  // invalid part. The kind goes by value: a reference to the one a caller
  // names would be a temporary in its frame, whose address goes out (and
  // the stack protector would check that frame).
  Part FindPart(PartKind kind) const noexcept;
  Part findPart(PartKind kind) const noexcept { return FindPart(kind); }

  PartIterator begin() const noexcept;
  PartIterator end() const noexcept;

  // ---- Fixed-size parts: each adds the part, writes it and closes it. ----
  // PartKind_FetchSize with one 4-byte argument. PI_NOT_OK for an invalid
  // segment or when the part cannot be added or written.
  PI_Retcode addFetchSize(int fetchSize);
  // PartKind_OStream_Result with one 4-byte argument; errors as addFetchSize.
  PI_Retcode addStreamResult(int streamResult);
  // PartKind_FetchOptions with the option FetchOption_ResultSetPosition as a
  // BIGINT; one argument. PI_NOT_OK for an invalid segment or when the part
  // cannot be added, else the first failing write or PI_OK.
  PI_Retcode addFetchOffset(long offset);
  // PartKind_StatementID / PartKind_ResultSetID with one 8-byte id. PI_NOT_OK
  // for an invalid segment, PI_BUFFER_FULL when there is no room.
  PI_Retcode AddStatementIDPart(const unsigned char (&id)[8]);
  PI_Retcode AddResultSetIDPart(const unsigned char (&id)[8]);

 protected:
  // A request packet that replaces a part moves what follows it and sets
  // these fields of the segments it moved (RequestPacket::replacePart).
  friend class RequestPacket;

  // The first part's header as getFirstPart finds it, or null.
  const unsigned char* firstPartBytes() const noexcept;
  // The header after `part`'s padded data when it lies wholly within the
  // segment's `length`, or null.
  const unsigned char* nextPartBytes(const unsigned char* part, std::uint64_t length) const noexcept;

  void setLengthField(unsigned length) noexcept;
  void setOffsetField(unsigned offset) noexcept;
  void setNumberOfParts(unsigned count) noexcept;
  // Writes a whole new header: offset, number, kind, `kindByte` in byte 13
  // (the message type of a request, the options of a reply), everything else
  // zero; then extends the segment by 24 as ExtendLength would, finding the
  // packet through `offset`.
  void initHeader(unsigned offset, short number, SegmentKindEnum kind, std::uint8_t kindByte) noexcept;
  PI_Retcode addIdPart(PartKindEnum kind, const unsigned char (&id)[8]);
  PI_Retcode addIntPart(PartKindEnum kind, int value);

  unsigned char* rawSegment;  // borrowed; null marks an invalid view
};

// Walks the parts of a segment: at most getNumberOfParts() steps, and never
// beyond the segment length. Equal iterators view the same part.
class Segment::PartIterator {
 public:
  PartIterator(const Segment& segment, const Part& current, std::uint16_t partno) noexcept
      : m_segment(segment), m_currentpart(current), m_partno(partno) {}

  const Part& operator*() const noexcept { return m_currentpart; }
  const Part* operator->() const noexcept { return &m_currentpart; }
  PartIterator& operator++() noexcept;
  bool operator==(const PartIterator& o) const noexcept {
    return m_currentpart.GetRawPart() == o.m_currentpart.GetRawPart();
  }
  bool operator!=(const PartIterator& o) const noexcept { return !(*this == o); }

 private:
  Segment m_segment;
  Part m_currentpart;
  std::uint16_t m_partno;
};

// The part headers of a segment in order, as GetNextPart steps over them
// (at most the segment's number of parts, never beyond its length), with
// the count and the length read once: a reader that looks at every part of
// a reply pays a few loads a step. The segment must outlive the walk.
class Segment::PartHeaders {
 public:
  explicit PartHeaders(const Segment& segment) noexcept
      : m_segment(segment),
        m_part(segment.firstPartBytes()),
        m_length(segment.getLength()),
        m_left(segment.getNumberOfParts()) {}

  // False past the last part.
  bool isValid() const noexcept { return m_part != nullptr; }
  // The current part's kind byte; only while isValid.
  std::uint8_t kind() const noexcept { return m_part[impl::kKindOffset]; }
  // The current part, invalid past the last.
  Part part() const noexcept { return Part(reinterpret_cast<RawPart*>(const_cast<unsigned char*>(m_part))); }
  void next() noexcept { m_part = --m_left > 0 ? m_segment.nextPartBytes(m_part, m_length) : nullptr; }

 private:
  const Segment& m_segment;
  const unsigned char* m_part;
  std::uint64_t m_length;
  int m_left;
};

class RequestSegment : public Segment {
 public:
  RequestSegment() noexcept = default;
  explicit RequestSegment(void* raw) noexcept : Segment(raw) {}

  // Zeroes the 24 header bytes, sets offset, segment number = index, kind 1
  // and the message type, then extends the segment by 24 (which also adds 24
  // to the var-part length). The SQL mode and parsingAgain are not written.
  // The caller ensures that 24 bytes are free.
  void Init(MessageTypeEnum messType, const SQLModeEnum& sqlMode, bool parsingAgain, int offset,
            int index) noexcept;
  void MassInit(MessageTypeEnum messType, const SQLModeEnum& sqlMode, bool parsingAgain, int offset,
                int index) noexcept {
    Init(messType, sqlMode, parsingAgain, offset, index);
  }

  // In line, with isAutoCommit: a round trip reads both before every send.
  MessageTypeEnum getMessageType() const noexcept {
    return rawSegment ? static_cast<MessageTypeEnum>(rawSegment[impl::kMessageTypeOffset]) : MessageType_Nil;
  }
  void AddCommandOption(CommandOptionEnum option) noexcept;
  CommandOptions GetCommandOptions() const noexcept;
  bool isAutoCommit() const noexcept { return rawSegment && rawSegment[impl::kCommitImmediatelyOffset] != 0; }
  void setAutoCommit(bool on) noexcept;
  bool isCursorHoldOverCommit() const noexcept;
  void setCursorHoldOverCommit(bool on) noexcept;
  bool isExecuteLocally() const noexcept;
  void setExecuteLocally(bool on) noexcept;
  bool isScrollInsensitive() const noexcept;
  void setScrollInsensitive(bool on) noexcept;

  // ---- Open typed request parts (RequestSegmentParts.cpp); each view holds
  // no part when the header does not fit ----
  ParametersPart addParametersPart();
  SessionContextPart addSessionContextPart();
  ClientContextPart addClientContextInfoPart();
  LOBFlagPart addLOBFlagPart();
  ReadLOBRequestPart addReadLOBPart();

 private:
  void setCommandOption(CommandOptionEnum option, bool on) noexcept;
};

class ReplySegment : public Segment {
 public:
  ReplySegment() noexcept = default;
  explicit ReplySegment(void* raw) noexcept : Segment(raw) {}

  // Zeroes the header, sets offset, number, kind 2, options byte 1 for a
  // read transaction else 0, no parts, then extends the segment by 24.
  void Init(unsigned offset, short number, bool isReadTransaction) noexcept;

  // In line, as getSegmentKind.
  FunctionCodeEnum GetFunctionCode() const noexcept {
    return rawSegment ? static_cast<FunctionCodeEnum>(impl::load<std::int16_t>(rawSegment + impl::kFunctionCodeOffset))
                      : FunctionCode_Nil;
  }
  FunctionCodeEnum getFunctionCode() const noexcept { return GetFunctionCode(); }
  void SetFunctionCode(FunctionCodeEnum code) noexcept;
  std::uint8_t getReplySegmentOptions() const noexcept;
  bool isErrorSegment() const noexcept { return getSegmentKind() == SegmentKind_Error; }

  // Sets all `count` parts invalid, then stores in parts[i] the last part
  // whose kind equals partKinds[i] (the lowest such i). Returns how many
  // parts matched; 0 when the segment has no parts or is shorter than 40.
  int FindParts(int count, const PartKind* partKinds, Part* parts) const noexcept;

  // ---- Typed reply parts (defined with the parts, ReplySegmentParts.cpp) ----
  // Open parts of a fixed kind; each view holds no part when the header does
  // not fit.
  OutputParametersPart addOutputParametersPart();
  ResultSetPart addRowSlotImageResultSetPart();
  ResultSetPart addColumnResultSetPart();
  ResultSetPart addResultSetPart();
  ParameterMetadataPart addRowSlotImageParamMetaDataPart();
  ParameterMetadataPart addParameterMetaDataPart();
  TransactionIDPart addTransactionIDPart();
  TransactionFlagPart addTransactionFlagPart();
  TableLocationPart addTableLocationPart();
  TopologyInformationPart addTopologyInformationPart();
  ConnectOptionsPart addConnectOptionsPart();
  FindLOBReplyPart addFindLOBPart();
  WriteLOBReplyPart addWriteLOBPart();
  ReadLOBReplyPart addReadLOBPart();
  PartitionInformationPart addPartitionInfoPart();
  StreamDataPart addStreamDataPart();
  // An open rows-affected part; invalid without room.
  RowsAffectedPart addRowsAffectedPart();
  // A closed rows-affected part holding one count.
  PI_Retcode addRowsAffectedPart(int rows);
  // Marks the segment SegmentKind_Error and opens an empty error part.
  ErrorPart addErrorPart();
  // Marks the segment SegmentKind_Error and adds a closed error part with one
  // entry (5 SQLSTATE bytes from sqlState). PI_BUFFER_FULL, nothing changed,
  // when the part with its entry does not fit the segment.
  PI_Retcode addErrorPart(int ErrorCode, unsigned ErrorPosition, unsigned ErrorTextLen, ErrorLevelEnum ErrorLevel,
                          const char* sqlState, const unsigned char* ErrorText);
  // An open result-set metadata part with the argument count set to the
  // number of columns; invalid when 24 x columns + 16 bytes are not left.
  ResultSetMetaDataPart addResultSetMetaDataPart(int numberOfOutputColumns);
  // Closed Kuvo stream parts: table id, then the mask. The input stream
  // counts `rows` (32767 stays in the 16-bit field), the output stream 1.
  // PI_BUFFER_FULL, nothing changed, without room.
  PI_Retcode addKuvoIStreamPart(int tableId, const void* mask, int masklength, int rows);
  PI_Retcode addKuvoOStreamPart(int tableId, const void* mask, int masklength);
};

// The part building and walking below is inline, so that building a request
// costs a few loads and stores per step.

inline RawPacket* Segment::GetRawPacket() const noexcept {
  if (!rawSegment) return nullptr;
  return reinterpret_cast<RawPacket*>(rawSegment - getOffset() - kPacketHeaderSize);
}

inline unsigned Segment::getLength() const noexcept {
  return rawSegment ? impl::load<std::uint32_t>(rawSegment + impl::kSegmentLengthOffset) : 0;
}

inline unsigned Segment::getOffset() const noexcept {
  return rawSegment ? impl::load<std::uint32_t>(rawSegment + impl::kSegmentOffsetOffset) : 0;
}

inline int Segment::getNumberOfParts() const noexcept {
  return rawSegment ? impl::load<std::uint16_t>(rawSegment + impl::kSegmentPartsOffset) : 0;
}

inline void Segment::setLengthField(unsigned length) noexcept {
  impl::store<std::uint32_t>(rawSegment + impl::kSegmentLengthOffset, length);
}

inline void Segment::setOffsetField(unsigned offset) noexcept {
  impl::store<std::uint32_t>(rawSegment + impl::kSegmentOffsetOffset, offset);
}

inline void Segment::setNumberOfParts(unsigned count) noexcept {
  impl::store<std::uint16_t>(rawSegment + impl::kSegmentPartsOffset, static_cast<std::uint16_t>(count));
}

inline unsigned Segment::getSize() const noexcept {
  if (!rawSegment) return 0;
  const unsigned size = impl::load<std::uint32_t>(reinterpret_cast<unsigned char*>(GetRawPacket()) + impl::kVarpartSizeOffset);
  const unsigned offset = getOffset();
  return offset >= size ? 0 : size - offset;
}

inline unsigned Segment::getRemainingBytes() const noexcept {
  const unsigned size = getSize();
  const unsigned length = getLength();
  return length >= size ? 0 : size - length;
}

inline PI_Retcode Segment::ExtendLength(unsigned increment) noexcept {
  if (!rawSegment) return PI_NOT_OK;
  if (increment > getRemainingBytes()) return PI_BUFFER_FULL;
  setLengthField(getLength() + increment);
  unsigned char* packet = reinterpret_cast<unsigned char*>(GetRawPacket());
  impl::store<std::uint32_t>(packet + impl::kVarpartLengthOffset,
                             impl::load<std::uint32_t>(packet + impl::kVarpartLengthOffset) + increment);
  return PI_OK;
}

inline PI_Retcode Segment::AddPart(PartKindEnum kind, Part& part) noexcept {
  part.invalidate();
  if (!rawSegment) return PI_NOT_OK;
  // Each header field is read once; the bounds below are getRemainingBytes
  // worked out from them.
  const unsigned offset = impl::load<std::uint32_t>(rawSegment + impl::kSegmentOffsetOffset);
  const unsigned length = impl::load<std::uint32_t>(rawSegment + impl::kSegmentLengthOffset);
  unsigned char* packet = rawSegment - offset - kPacketHeaderSize;
  const unsigned varpartSize = impl::load<std::uint32_t>(packet + impl::kVarpartSizeOffset);
  const unsigned varpartLength = impl::load<std::uint32_t>(packet + impl::kVarpartLengthOffset);
  if (varpartLength > varpartSize || varpartSize - varpartLength < kPartHeaderSize) return PI_BUFFER_FULL;
  // The part goes at the segment end, which must also be the packet end.
  const unsigned size = offset >= varpartSize ? 0 : varpartSize - offset;
  const unsigned left = length >= size ? 0 : size - length;
  if (left < kPartHeaderSize) return PI_BUFFER_FULL;
  impl::store<std::uint32_t>(packet + impl::kVarpartLengthOffset, varpartLength + kPartHeaderSize);
  setLengthField(length + kPartHeaderSize);
  setNumberOfParts(impl::load<std::uint16_t>(rawSegment + impl::kSegmentPartsOffset) + 1u);
  // The part header is written last, so that the writers which follow read
  // its length and size straight from these stores.
  unsigned char* raw = rawSegment + length;
  impl::storeNewPartHeader(raw, kind, left - kPartHeaderSize);
  part.setRawPart(reinterpret_cast<RawPart*>(raw));
  return PI_OK;
}

inline Part Segment::AddPart(PartKindEnum kind) noexcept {
  Part part;
  // A part that did not fit stays invalid, which is how this form reports it.
  (void)AddPart(kind, part);
  return part;
}

inline PI_Retcode Segment::ClosePart(Part& part) {
  part.close();
  const unsigned length = part.getLength();
  const unsigned padded = static_cast<unsigned>(paddedLength(length));
  const PI_Retcode rc = ExtendLength(padded);
  // The padding goes on the wire; never send stale buffer contents. At most
  // seven bytes: stores of 4, 2 and 1, where a memset would be a call.
  if (rc == PI_OK && padded != length) {
    // A length other than 0 means the part is valid; its data end is known
    // without reading the length back.
    unsigned char* pad = reinterpret_cast<unsigned char*>(part.GetRawPart()) + kPartHeaderSize + length;
    const unsigned n = padded - length;
    if (n & 4u) {
      impl::store<std::uint32_t>(pad, 0);
      pad += 4;
    }
    if (n & 2u) {
      impl::store<std::uint16_t>(pad, 0);
      pad += 2;
    }
    if (n & 1u) *pad = 0;
  }
  return rc;
}

// Inline: a request builds a segment per round trip, and the calls cost more
// than the few stores they make. The header goes out as three 8-byte stores,
// after the packet's var-part length, so that the part writers that follow
// read it back from those stores.
inline void Segment::initHeader(unsigned offset, short number, SegmentKindEnum kind, std::uint8_t kindByte) noexcept {
  static_assert(impl::kSegmentLengthOffset == 0 && impl::kSegmentOffsetOffset == 4 && impl::kSegmentPartsOffset == 8 &&
                    impl::kSegmentNumberOffset == 10 && impl::kSegmentKindOffset == 12 &&
                    impl::kMessageTypeOffset == 13 && offsetof(ReplySegmentHeader, m_ReplySegmentOptions) == 13 &&
                    impl::kSegmentFillerOffset == 16 && offsetof(ReplySegmentHeader, m_Filler6_F) == 16,
                "the header words below follow the segment header layout");
  // ExtendLength on the zeroed header: the room is what the var part has
  // beyond the offset.
  unsigned char* packet = rawSegment - offset - kPacketHeaderSize;
  const unsigned varpartSize = impl::load<std::uint32_t>(packet + impl::kVarpartSizeOffset);
  const bool fits = offset < varpartSize && varpartSize - offset >= kSegmentHeaderSize;
  if (fits) {
    impl::store<std::uint32_t>(packet + impl::kVarpartLengthOffset,
                               impl::load<std::uint32_t>(packet + impl::kVarpartLengthOffset) + kSegmentHeaderSize);
  }
  const std::uint64_t length = fits ? kSegmentHeaderSize : 0;
  impl::store<std::uint64_t>(rawSegment, length | static_cast<std::uint64_t>(offset) << 32);
  impl::store<std::uint64_t>(rawSegment + impl::kSegmentPartsOffset,
                             static_cast<std::uint64_t>(static_cast<std::uint16_t>(number)) << 16 |
                                 static_cast<std::uint64_t>(static_cast<std::uint8_t>(kind)) << 32 |
                                 static_cast<std::uint64_t>(kindByte) << 40);
  impl::store<std::uint64_t>(rawSegment + impl::kSegmentFillerOffset, 0);
}

inline void RequestSegment::Init(MessageTypeEnum messType, const SQLModeEnum&, bool, int offset, int index) noexcept {
  if (!rawSegment) return;
  // The caller made room for the header; without it the length stays 0.
  initHeader(static_cast<unsigned>(offset), static_cast<short>(index), sp1sk_cmd, static_cast<std::uint8_t>(messType));
}

inline const unsigned char* Segment::firstPartBytes() const noexcept {
  if (!rawSegment || getNumberOfParts() < 1 || getLength() < impl::kMinSegmentWithPart) return nullptr;
  return rawSegment + kSegmentHeaderSize;
}

inline const unsigned char* Segment::nextPartBytes(const unsigned char* part, std::uint64_t length) const noexcept {
  const std::uint64_t next = static_cast<std::uint64_t>(part - rawSegment) + kPartHeaderSize +
                             paddedLength(impl::load<std::uint32_t>(part + impl::kBufferLengthOffset));
  if (next >= length || kPartHeaderSize > length - next) return nullptr;
  return rawSegment + next;
}

inline Part Segment::getFirstPart() const noexcept {
  return Part(reinterpret_cast<RawPart*>(const_cast<unsigned char*>(firstPartBytes())));
}

// Inline: every reply is walked part by part, by the round trip and by the
// statement that reads it.
inline Part Segment::GetNextPart(const Part& part) const noexcept {
  if (!part.isValid()) return getFirstPart();
  if (!rawSegment || getNumberOfParts() <= 1) return Part();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(part.GetRawPart());
  if (p <= rawSegment) return Part();
  return Part(reinterpret_cast<RawPart*>(const_cast<unsigned char*>(nextPartBytes(p, getLength()))));
}

}  // namespace Protocol
}  // namespace Communication
