#include "api/Communication/Protocol/Part.hpp"

#include <cstddef>
#include <cstring>
#include <limits>

namespace Communication {
namespace Protocol {

namespace {

constexpr std::size_t kKindOffset = offsetof(PartHeader, m_PartKind);
constexpr std::size_t kAttributesOffset = offsetof(PartHeader, m_PartAttributes);
constexpr std::size_t kArgumentCountOffset = offsetof(PartHeader, m_ArgumentCount);
constexpr std::size_t kBigArgumentCountOffset = offsetof(PartHeader, m_BigArgumentCount);
constexpr std::size_t kBufferLengthOffset = offsetof(PartHeader, m_BufferLength);
constexpr std::size_t kBufferSizeOffset = offsetof(PartHeader, m_BufferSize);

// The largest count the 16-bit field holds for writers that count one
// argument at a time; the next one moves the count into the 32-bit field.
constexpr std::int16_t kMaxSmallArgumentCount = 32767;

}  // namespace

void Part::Init(PartKindEnum kind, unsigned, unsigned segmSize) noexcept {
  if (!rawPart) return;
  unsigned char* p = bytes();
  p[kKindOffset] = static_cast<unsigned char>(kind);
  p[kAttributesOffset] = 0;
  impl::store<std::int16_t>(p + kArgumentCountOffset, 0);
  impl::store<std::int32_t>(p + kBigArgumentCountOffset, 0);
  impl::store<std::uint32_t>(p + kBufferLengthOffset, 0);
  impl::store<std::uint32_t>(p + kBufferSizeOffset, segmSize >= kPartHeaderSize ? segmSize - kPartHeaderSize : 0);
}

PartKindEnum Part::getPartKind() const noexcept {
  return rawPart ? static_cast<PartKindEnum>(bytes()[kKindOffset]) : sp1pk_nil;
}

std::uint8_t Part::getAttributes() const noexcept { return rawPart ? bytes()[kAttributesOffset] : 0; }

int Part::getArgumentCount() const noexcept {
  if (!rawPart) return 0;
  const std::int16_t small = impl::load<std::int16_t>(bytes() + kArgumentCountOffset);
  const std::int32_t count = small == -1 ? impl::load<std::int32_t>(bytes() + kBigArgumentCountOffset) : small;
  return count < 0 ? 0 : count;
}

void Part::setArgumentCount(int count) noexcept {
  if (count < 0) count = 0;
  if (count < kMaxSmallArgumentCount)
    setArgumentCountFields(static_cast<std::int16_t>(count), 0);
  else
    setArgumentCountFields(-1, count);
}

void Part::setArgumentCountFields(std::int16_t argumentCount, std::int32_t bigArgumentCount) noexcept {
  if (!rawPart) return;
  impl::store<std::int16_t>(bytes() + kArgumentCountOffset, argumentCount);
  impl::store<std::int32_t>(bytes() + kBigArgumentCountOffset, bigArgumentCount);
}

void Part::incrementArgumentCount() noexcept {
  if (!rawPart) return;
  const std::int16_t small = impl::load<std::int16_t>(bytes() + kArgumentCountOffset);
  if (small == -1) {
    const std::int32_t big = impl::load<std::int32_t>(bytes() + kBigArgumentCountOffset);
    if (big < std::numeric_limits<std::int32_t>::max())
      impl::store<std::int32_t>(bytes() + kBigArgumentCountOffset, big + 1);
  } else if (small >= kMaxSmallArgumentCount) {
    setArgumentCountFields(-1, static_cast<std::int32_t>(kMaxSmallArgumentCount) + 1);
  } else {
    // A negative count other than -1 never comes from a writer; count from 0.
    impl::store<std::int16_t>(bytes() + kArgumentCountOffset, static_cast<std::int16_t>(small < 0 ? 1 : small + 1));
  }
}

unsigned Part::getLength() const noexcept {
  return rawPart ? impl::load<std::uint32_t>(bytes() + kBufferLengthOffset) : 0;
}

unsigned Part::getBufferSize() const noexcept {
  return rawPart ? impl::load<std::uint32_t>(bytes() + kBufferSizeOffset) : 0;
}

void Part::setBufferSize(unsigned size) noexcept {
  if (rawPart) impl::store<std::uint32_t>(bytes() + kBufferSizeOffset, size);
}

void Part::setBufferLength(unsigned length) noexcept {
  if (rawPart) impl::store<std::uint32_t>(bytes() + kBufferLengthOffset, length);
}

unsigned Part::getRemainingBytes() const noexcept {
  const unsigned size = getBufferSize();
  const unsigned length = getLength();
  return length >= size ? 0 : size - length;
}

void Part::setAttributes(PartAttributesEnum attribute) noexcept {
  if (!rawPart || attribute < 0 || attribute > 7) return;
  bytes()[kAttributesOffset] = static_cast<unsigned char>(bytes()[kAttributesOffset] | (1u << attribute));
}

bool Part::hasAttribute(PartAttributesEnum attribute) const noexcept {
  return (getAttributes() >> attribute & 1u) != 0;
}

PI_Retcode Part::AddData(const void* source, unsigned length) noexcept {
  if (!rawPart || length > getRemainingBytes()) return PI_BUFFER_FULL;
  if (length != 0) std::memcpy(getWriteData(), source, length);
  setBufferLength(getLength() + length);
  return PI_OK;
}

PI_Retcode Part::AddInt1(signed char value) noexcept { return AddData(&value, sizeof value); }
PI_Retcode Part::AddInt2(short value) noexcept { return AddData(&value, sizeof value); }
PI_Retcode Part::AddInt4(int value) noexcept { return AddData(&value, sizeof value); }
PI_Retcode Part::AddInt8(long value) noexcept { return AddData(&value, sizeof value); }
PI_Retcode Part::AddDouble(double value) noexcept { return AddData(&value, sizeof value); }

PI_Retcode Part::AddArgument(const void* source, int length) noexcept {
  PI_Retcode rc = PI_OK;
  if (source != nullptr) rc = length < 0 ? PI_BUFFER_FULL : AddData(source, static_cast<unsigned>(length));
  incrementArgumentCount();
  return rc;
}

unsigned char* Part::addArgument(int length) noexcept {
  if (!rawPart || length < 0 || static_cast<unsigned>(length) > getRemainingBytes()) return nullptr;
  unsigned char* where = getWriteData();
  setBufferLength(getLength() + static_cast<unsigned>(length));
  incrementArgumentCount();
  return where;
}

unsigned char* Part::AddVariableField(unsigned length, bool isNull) noexcept {
  if (!rawPart || static_cast<std::uint64_t>(length) + 5 > getRemainingBytes()) return nullptr;
  unsigned char* p = getWriteData();
  if (isNull) {
    p[0] = DataLengthIndicator_NullValue;
    setBufferLength(getLength() + 1);
    return nullptr;
  }
  unsigned indicatorSize;
  if (length <= DataLengthIndicator_Max1ByteLength) {
    p[0] = static_cast<unsigned char>(length);
    indicatorSize = 1;
  } else if (length <= 0xFFFFu) {
    p[0] = DataLengthIndicator_2ByteLength;
    impl::store<std::uint16_t>(p + 1, static_cast<std::uint16_t>(length));
    indicatorSize = 3;
  } else {
    p[0] = DataLengthIndicator_4ByteLength;
    impl::store<std::uint32_t>(p + 1, length);
    indicatorSize = 5;
  }
  setBufferLength(getLength() + indicatorSize + length);
  return p + indicatorSize;
}

PI_Retcode Part::AddVariableFieldData(const unsigned char* source, unsigned length) noexcept {
  unsigned char* where = AddVariableField(length, false);
  if (where == nullptr) return PI_NOT_OK;
  if (length != 0) std::memcpy(where, source, length);
  return PI_OK;
}

PI_Retcode Part::ExtendLength(unsigned increment, int extraBufferSize) noexcept {
  if (!rawPart) return PI_BUFFER_FULL;
  const long long needed = static_cast<long long>(increment) - extraBufferSize;
  if (needed > static_cast<long long>(getRemainingBytes())) return PI_BUFFER_FULL;
  setBufferLength(getLength() + increment);
  return PI_OK;
}

void Part::ShrinkLength(unsigned decrement) noexcept {
  const unsigned length = getLength();
  setBufferLength(decrement > length ? 0 : length - decrement);
}

void Part::setLength(int length) noexcept {
  if (length >= 0) setBufferLength(static_cast<unsigned>(length));
}

unsigned char* Part::getWriteData() const noexcept { return rawPart ? data() + getLength() : nullptr; }

bool Part::fits(long long position, unsigned size) const noexcept {
  return rawPart && position >= 0 && position <= getLength() && size <= getLength() - position;
}

signed char Part::getInt1(int position) const noexcept {
  return fits(position, 1) ? impl::load<signed char>(data() + position) : 0;
}
short Part::getInt2(int position) const noexcept {
  return fits(position, 2) ? impl::load<short>(data() + position) : 0;
}
int Part::getInt4(int position) const noexcept {
  return fits(position, 4) ? impl::load<int>(data() + position) : 0;
}
long Part::getInt8(int position) const noexcept {
  return fits(position, 8) ? impl::load<long>(data() + position) : 0;
}
double Part::getDouble(int position) const noexcept {
  return fits(position, 8) ? impl::load<double>(data() + position) : 0.0;
}

PI_Retcode Part::getData(void* dest, unsigned position, unsigned length) const noexcept {
  const unsigned bufferLength = getLength();
  if (!rawPart || position >= bufferLength || length > bufferLength - position) return PI_NOT_OK;
  if (length != 0) std::memcpy(dest, data() + position, length);
  return PI_OK;
}

const unsigned char* Part::getReadData() const noexcept { return rawPart ? data() : nullptr; }

const unsigned char* Part::getReadData(unsigned position) const noexcept {
  return rawPart && position <= getLength() ? data() + position : nullptr;
}

const unsigned char* Part::getNextVariableLengthString(unsigned& offset, unsigned& dataLength) const noexcept {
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
