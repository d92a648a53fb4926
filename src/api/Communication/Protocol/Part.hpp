#pragma once
// `Part`: the view of one part (16-byte header plus data) inside a packet
// buffer, with the generic writers and readers of part data.
//
// A view owns nothing: it holds a pointer into a buffer owned by whoever built
// or received the packet, and a null pointer marks an invalid view. Views may
// be copied freely and dangle when the buffer is freed or moved. Typed parts
// derive from `Part` and view the same bytes; a typed part that has data to
// account for when it is closed overrides `close`.
//
// Writers never write past the part's buffer size and report PI_BUFFER_FULL.
// Readers never read past the buffer length: positions and lengths taken from
// the data are checked, and a failed check yields 0, null or PI_NOT_OK.
// No operation allocates or throws. Views have no locks.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication {
namespace Protocol {

namespace impl {

// Offsets of the part header fields, for the inline readers and writers.
constexpr std::size_t kKindOffset = offsetof(PartHeader, m_PartKind);
constexpr std::size_t kAttributesOffset = offsetof(PartHeader, m_PartAttributes);
constexpr std::size_t kArgumentCountOffset = offsetof(PartHeader, m_ArgumentCount);
constexpr std::size_t kBigArgumentCountOffset = offsetof(PartHeader, m_BigArgumentCount);
constexpr std::size_t kBufferLengthOffset = offsetof(PartHeader, m_BufferLength);
constexpr std::size_t kBufferSizeOffset = offsetof(PartHeader, m_BufferSize);

// The largest count the 16-bit field holds for writers that count one
// argument at a time; the next one moves the count into the 32-bit field.
constexpr std::int16_t kMaxSmallArgumentCount = 32767;

}  // namespace impl

// Result of part and segment operations. The library's build defines
// TROBIX_CHECK_RESULTS, so that none of its calls drops one (tests and test
// tooling are built without it).
#if defined(TROBIX_CHECK_RESULTS)
#define PROTOCOL_CHECKED_RESULT [[nodiscard]]
#else
#define PROTOCOL_CHECKED_RESULT
#endif
enum PROTOCOL_CHECKED_RESULT PI_Retcode : int {
  PI_OK = 0,
  PI_NOT_OK = 1,
  PI_BUFFER_FULL = 2,
  PI_NO_DATA_FOUND = 100,
};

class Part {
 public:
  Part() noexcept : rawPart(nullptr) {}
  // `raw` must stay valid while the view is used.
  explicit Part(RawPart* raw) noexcept : rawPart(raw) {}
  Part(const Part&) = default;
  Part& operator=(const Part&) = default;
  virtual ~Part() = default;

  // Accounts for data that a typed part keeps outside the buffer length; the
  // segment calls it from ClosePart. The plain part has nothing to do.
  virtual void close() {}

  bool isValid() const noexcept { return rawPart != nullptr; }
  bool IsValid() const noexcept { return isValid(); }
  void invalidate() noexcept { rawPart = nullptr; }
  RawPart* GetRawPart() const noexcept { return rawPart; }
  // Points the view at another raw part (null makes it invalid).
  void setRawPart(RawPart* raw) noexcept { rawPart = raw; }

  // Writes the header of a new part: the kind, no attributes, counts 0,
  // buffer length 0 and buffer size segmSize - 16 (0 when segmSize < 16).
  // The second argument is not used.
  void Init(PartKindEnum kind, unsigned unused, unsigned segmSize) noexcept;

  // ---- Header fields ----
  PartKindEnum getPartKind() const noexcept;
  std::uint8_t getAttributes() const noexcept;
  // The argument count in either form; a negative count from the wire is 0.
  int getArgumentCount() const noexcept;
  // The argument count as the wire has it, negative counts kept (the Kuvo
  // stream requests send -2 for RESET).
  int getSignedArgumentCount() const noexcept;
  // Sets a whole count: below 32767 in the 16-bit field, otherwise -1 there
  // and the count in the 32-bit field. A negative count is stored as 0.
  void setArgumentCount(int count) noexcept;
  // Sets both count fields as they are, for writers with their own form.
  void setArgumentCountFields(std::int16_t argumentCount, std::int32_t bigArgumentCount) noexcept;
  // Counts one argument: 32767 stays in the 16-bit field, the step to 32768
  // writes -1 there and 32768 into the 32-bit field, which then counts on.
  // The count stops at the largest 32-bit value rather than wrap.
  void incrementArgumentCount() noexcept;
  // Buffer length: data bytes in use, without padding.
  unsigned getLength() const noexcept;
  // Buffer size: data bytes available after the header.
  unsigned getBufferSize() const noexcept;
  void setBufferSize(unsigned size) noexcept;
  // Free data bytes (buffer size - buffer length, 0 when the length exceeds it).
  unsigned getRemainingBytes() const noexcept;

  void setAttributes(PartAttributesEnum attribute) noexcept;
  void setLastPart() noexcept { setAttributes(PartAttr_LastPacket); }
  void setNextPart() noexcept { setAttributes(PartAttr_NextPacket); }
  void setFirstPart() noexcept { setAttributes(PartAttr_FirstPacket); }
  // hasAttribute for an attributes byte read already.
  static bool attributeIn(std::uint8_t attributes, PartAttributesEnum attribute) noexcept {
    return (attributes >> attribute & 1u) != 0;
  }
  bool isLastPart() const noexcept { return hasAttribute(PartAttr_LastPacket); }
  bool IsLastPart() const noexcept { return isLastPart(); }
  bool isNextPart() const noexcept { return hasAttribute(PartAttr_NextPacket); }
  bool isFirstPart() const noexcept { return hasAttribute(PartAttr_FirstPacket); }
  bool isRowNotFound() const noexcept { return hasAttribute(PartAttr_Row_not_found); }
  bool isResultSetClosed() const noexcept { return hasAttribute(PartAttr_ResultSetClosed); }

  // ---- Writing: each appends at the buffer length and advances it, or
  // returns PI_BUFFER_FULL without writing (also for an invalid view). ----
  PI_Retcode AddInt1(signed char value) noexcept;
  PI_Retcode AddInt2(short value) noexcept;
  PI_Retcode AddInt4(int value) noexcept;
  PI_Retcode AddInt8(long value) noexcept;
  PI_Retcode AddDouble(double value) noexcept;
  PI_Retcode AddData(const void* data, unsigned length) noexcept;
  // AddData (skipped for a null pointer) and counts one argument; the
  // argument is counted even when the data did not fit. Returns AddData's
  // result.
  PI_Retcode AddArgument(const void* data, int length) noexcept;
  // Reserves `length` bytes for an argument, counts it and returns where its
  // bytes go; null (nothing reserved or counted) when they do not fit.
  unsigned char* addArgument(int length) noexcept;
  // Writes the length indicator of a variable-length field and returns where
  // its `length` data bytes go; a null field is the single byte 255 and gives
  // null. Needs length + 5 free bytes, else returns null and writes nothing.
  // Indicators: < 246 one byte; < 65536 byte 246 and 2 bytes; else byte 247
  // and 4 bytes.
  unsigned char* AddVariableField(unsigned length, bool isNull) noexcept;
  // AddVariableField and copies the data; PI_NOT_OK when there is no room.
  PI_Retcode AddVariableFieldData(const unsigned char* data, unsigned length) noexcept;
  // Adds `increment` to the buffer length when at least increment -
  // extraBufferSize bytes are free; else PI_BUFFER_FULL.
  PI_Retcode ExtendLength(unsigned increment, int extraBufferSize = 0) noexcept;
  // Subtracts from the buffer length (stops at 0).
  void ShrinkLength(unsigned decrement) noexcept;
  // Sets the buffer length (negative values are ignored).
  void setLength(int length) noexcept;
  // Where the next appended byte goes (data start + buffer length); null for
  // an invalid view.
  unsigned char* getWriteData() const noexcept;

  // ---- Reading: positions are byte offsets from the data start. ----
  // The value at `position`; 0 when it would reach beyond the buffer length.
  signed char getInt1(int position) const noexcept;
  short getInt2(int position) const noexcept;
  int getInt4(int position) const noexcept;
  long getInt8(int position) const noexcept;
  double getDouble(int position) const noexcept;
  // Copies len bytes at position when position < buffer length and len <=
  // buffer length - position; else PI_NOT_OK.
  PI_Retcode getData(void* dest, unsigned position, unsigned length) const noexcept;
  // Data start (null for an invalid view).
  const unsigned char* getReadData() const noexcept;
  // Data start + position when position <= buffer length, else null.
  const unsigned char* getReadData(unsigned position) const noexcept;
  // Reads the variable-length field at `offset` (which must be below the
  // buffer length): returns its data and sets `dataLength` and advances
  // `offset` past it. A NULL field (255) gives null, dataLength 0xFFFFFFFF and
  // advances by 1. An unknown indicator or a field that does not end within
  // the buffer gives null, dataLength 0 and leaves `offset` unchanged.
  const unsigned char* getNextVariableLengthString(unsigned& offset, unsigned& dataLength) const noexcept;

 protected:
  unsigned char* bytes() const noexcept { return reinterpret_cast<unsigned char*>(rawPart); }
  unsigned char* data() const noexcept { return bytes() + kPartHeaderSize; }
  void setBufferLength(unsigned length) noexcept;
  bool hasAttribute(PartAttributesEnum attribute) const noexcept;
  // True when `size` bytes at `position` lie within the buffer length.
  bool fits(long long position, unsigned size) const noexcept;

  RawPart* rawPart;  // borrowed; null marks an invalid view
};

// The accessors, readers and writers below are inline: each value read or
// written checks its bounds once, without a chain of calls.

inline PartKindEnum Part::getPartKind() const noexcept {
  return rawPart ? static_cast<PartKindEnum>(bytes()[impl::kKindOffset]) : sp1pk_nil;
}

inline std::uint8_t Part::getAttributes() const noexcept { return rawPart ? bytes()[impl::kAttributesOffset] : 0; }

inline bool Part::hasAttribute(PartAttributesEnum attribute) const noexcept {
  return attributeIn(getAttributes(), attribute);
}

inline int Part::getArgumentCount() const noexcept {
  if (!rawPart) return 0;
  const std::int16_t small = impl::load<std::int16_t>(bytes() + impl::kArgumentCountOffset);
  const std::int32_t count = small == -1 ? impl::load<std::int32_t>(bytes() + impl::kBigArgumentCountOffset) : small;
  return count < 0 ? 0 : count;
}

inline int Part::getSignedArgumentCount() const noexcept {
  if (!rawPart) return 0;
  const std::int16_t small = impl::load<std::int16_t>(bytes() + impl::kArgumentCountOffset);
  return small == -1 ? impl::load<std::int32_t>(bytes() + impl::kBigArgumentCountOffset) : small;
}

inline void Part::setArgumentCountFields(std::int16_t argumentCount, std::int32_t bigArgumentCount) noexcept {
  if (!rawPart) return;
  impl::store<std::int16_t>(bytes() + impl::kArgumentCountOffset, argumentCount);
  impl::store<std::int32_t>(bytes() + impl::kBigArgumentCountOffset, bigArgumentCount);
}

inline void Part::incrementArgumentCount() noexcept {
  if (!rawPart) return;
  const std::int16_t small = impl::load<std::int16_t>(bytes() + impl::kArgumentCountOffset);
  if (small == -1) {
    const std::int32_t big = impl::load<std::int32_t>(bytes() + impl::kBigArgumentCountOffset);
    if (big < std::numeric_limits<std::int32_t>::max())
      impl::store<std::int32_t>(bytes() + impl::kBigArgumentCountOffset, big + 1);
  } else if (small >= impl::kMaxSmallArgumentCount) {
    setArgumentCountFields(-1, static_cast<std::int32_t>(impl::kMaxSmallArgumentCount) + 1);
  } else {
    // A negative count other than -1 never comes from a writer; count from 0.
    impl::store<std::int16_t>(bytes() + impl::kArgumentCountOffset, static_cast<std::int16_t>(small < 0 ? 1 : small + 1));
  }
}

inline unsigned Part::getLength() const noexcept {
  return rawPart ? impl::load<std::uint32_t>(bytes() + impl::kBufferLengthOffset) : 0;
}

inline unsigned Part::getBufferSize() const noexcept {
  return rawPart ? impl::load<std::uint32_t>(bytes() + impl::kBufferSizeOffset) : 0;
}

inline void Part::setBufferSize(unsigned size) noexcept {
  if (rawPart) impl::store<std::uint32_t>(bytes() + impl::kBufferSizeOffset, size);
}

inline void Part::setBufferLength(unsigned length) noexcept {
  if (rawPart) impl::store<std::uint32_t>(bytes() + impl::kBufferLengthOffset, length);
}

inline unsigned Part::getRemainingBytes() const noexcept {
  const unsigned size = getBufferSize();
  const unsigned length = getLength();
  return length >= size ? 0 : size - length;
}

// The writers read the buffer length once: read again after the copy, it
// would wait on the copied bytes, which the compiler cannot tell apart from
// the header.
inline PI_Retcode Part::AddData(const void* source, unsigned length) noexcept {
  if (!rawPart) return PI_BUFFER_FULL;
  const unsigned used = getLength();
  const unsigned size = getBufferSize();
  if (length > (used >= size ? 0 : size - used)) return PI_BUFFER_FULL;
  if (length != 0) std::memcpy(data() + used, source, length);
  setBufferLength(used + length);
  return PI_OK;
}

namespace impl {

// A new part's header as two 8-byte stores: the kind with attributes and both
// counts zero, then buffer length zero and the buffer size. A store of the
// whole word lets the writers that follow read their fields back from the
// store instead of waiting on single bytes.
inline void storeNewPartHeader(unsigned char* p, PartKindEnum kind, unsigned bufferSize) noexcept {
  static_assert(kKindOffset == 0 && kAttributesOffset == 1 && kArgumentCountOffset == 2 &&
                    kBigArgumentCountOffset == 4 && kBufferLengthOffset == 8 && kBufferSizeOffset == 12,
                "the header words below follow the part header layout");
  store<std::uint64_t>(p, static_cast<std::uint8_t>(kind));
  store<std::uint64_t>(p + kBufferLengthOffset, static_cast<std::uint64_t>(bufferSize) << 32);
}

}  // namespace impl

// Inline: every part of every request starts here.
inline void Part::Init(PartKindEnum kind, unsigned, unsigned segmSize) noexcept {
  if (!rawPart) return;
  impl::storeNewPartHeader(bytes(), kind, segmSize >= kPartHeaderSize ? segmSize - kPartHeaderSize : 0);
}

inline PI_Retcode Part::AddInt1(signed char value) noexcept { return AddData(&value, sizeof value); }

inline PI_Retcode Part::AddInt2(short value) noexcept { return AddData(&value, sizeof value); }

inline PI_Retcode Part::AddInt4(int value) noexcept { return AddData(&value, sizeof value); }

inline PI_Retcode Part::AddInt8(long value) noexcept { return AddData(&value, sizeof value); }

inline PI_Retcode Part::AddDouble(double value) noexcept { return AddData(&value, sizeof value); }

inline PI_Retcode Part::AddArgument(const void* source, int length) noexcept {
  PI_Retcode rc = PI_OK;
  if (source != nullptr) rc = length < 0 ? PI_BUFFER_FULL : AddData(source, static_cast<unsigned>(length));
  incrementArgumentCount();
  return rc;
}

inline unsigned char* Part::addArgument(int length) noexcept {
  if (!rawPart || length < 0) return nullptr;
  const unsigned used = getLength();
  const unsigned size = getBufferSize();
  if (static_cast<unsigned>(length) > (used >= size ? 0 : size - used)) return nullptr;
  setBufferLength(used + static_cast<unsigned>(length));
  incrementArgumentCount();
  return data() + used;
}

inline PI_Retcode Part::ExtendLength(unsigned increment, int extraBufferSize) noexcept {
  if (!rawPart) return PI_BUFFER_FULL;
  const long long needed = static_cast<long long>(increment) - extraBufferSize;
  if (needed > static_cast<long long>(getRemainingBytes())) return PI_BUFFER_FULL;
  setBufferLength(getLength() + increment);
  return PI_OK;
}

inline unsigned char* Part::getWriteData() const noexcept { return rawPart ? data() + getLength() : nullptr; }

inline bool Part::fits(long long position, unsigned size) const noexcept {
  return rawPart && position >= 0 && position <= getLength() && size <= getLength() - position;
}

inline signed char Part::getInt1(int position) const noexcept {
  return fits(position, 1) ? impl::load<signed char>(data() + position) : 0;
}

inline short Part::getInt2(int position) const noexcept {
  return fits(position, 2) ? impl::load<short>(data() + position) : 0;
}

inline int Part::getInt4(int position) const noexcept {
  return fits(position, 4) ? impl::load<int>(data() + position) : 0;
}

inline long Part::getInt8(int position) const noexcept {
  return fits(position, 8) ? impl::load<long>(data() + position) : 0;
}

inline double Part::getDouble(int position) const noexcept {
  return fits(position, 8) ? impl::load<double>(data() + position) : 0.0;
}

inline PI_Retcode Part::getData(void* dest, unsigned position, unsigned length) const noexcept {
  const unsigned bufferLength = getLength();
  if (!rawPart || position >= bufferLength || length > bufferLength - position) return PI_NOT_OK;
  if (length != 0) std::memcpy(dest, data() + position, length);
  return PI_OK;
}

inline const unsigned char* Part::getReadData() const noexcept { return rawPart ? data() : nullptr; }

inline const unsigned char* Part::getReadData(unsigned position) const noexcept {
  return rawPart && position <= getLength() ? data() + position : nullptr;
}

inline const unsigned char* Part::getNextVariableLengthString(unsigned& offset, unsigned& dataLength) const noexcept {
  // Field lengths and offsets stay below this so that offset + length can
  // never wrap in the callers' 32-bit arithmetic.
  constexpr std::uint64_t kMaxFieldEnd = 0x7FFFFFFA;
  dataLength = 0;
  const std::uint64_t bufferLength = getLength();
  if (!rawPart || offset >= bufferLength) return nullptr;
  const unsigned char* p = data() + offset;
  const unsigned indicator = p[0];
  std::uint64_t headerSize;
  std::uint64_t length;
  if (indicator <= DataLengthIndicator_Max1ByteLength) {
    headerSize = 1;
    length = indicator;
  } else if (indicator == DataLengthIndicator_2ByteLength) {
    headerSize = 3;
    if (headerSize > bufferLength - offset || offset > 0x7FFFFFFC) return nullptr;
    length = impl::load<std::uint16_t>(p + 1);
  } else if (indicator == DataLengthIndicator_4ByteLength) {
    headerSize = 5;
    if (headerSize > bufferLength - offset || offset > kMaxFieldEnd) return nullptr;
    length = impl::load<std::uint32_t>(p + 1);
    if (length > kMaxFieldEnd || offset + length > kMaxFieldEnd) return nullptr;
  } else if (indicator == DataLengthIndicator_NullValue) {
    dataLength = 0xFFFFFFFFu;
    offset += 1;
    return nullptr;
  } else {
    return nullptr;
  }
  if (length > bufferLength - offset - headerSize) return nullptr;
  dataLength = static_cast<unsigned>(length);
  offset += static_cast<unsigned>(headerSize + length);
  return p + headerSize;
}

}  // namespace Protocol
}  // namespace Communication
