/*
 * Implements the part writers that are not inline: the setters for count, attributes and length,
 * and the variable-length field writer. AddVariableField writes the indicator and advances the
 * buffer length over the data at once, so its caller must still fill the returned space.
 * AddVariableFieldData does both steps.
 */
#include "api/Communication/Protocol/Part.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

void Part::setArgumentCount(int count) noexcept {
  if (count < 0) count = 0;
  // 32767 itself takes the 32-bit form here, although incrementArgumentCount keeps it in the
  // 16-bit field; getArgumentCount reads either.
  if (count < impl::kMaxSmallArgumentCount)
    setArgumentCountFields(static_cast<std::int16_t>(count), 0);
  else
    setArgumentCountFields(-1, count);
}

void Part::setAttributes(PartAttributesEnum attribute) noexcept {
  if (!rawPart || attribute < 0 || attribute > 7) return;
  bytes()[impl::kAttributesOffset] = static_cast<unsigned char>(bytes()[impl::kAttributesOffset] | (1u << attribute));
}

unsigned char* Part::AddVariableField(unsigned length, bool isNull) noexcept {
  // Room for the largest indicator is required whatever the length: 3 data bytes need 8 free
  // though 4 are used. The 64-bit sum keeps a length near 2^32 from wrapping past the check.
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

void Part::ShrinkLength(unsigned decrement) noexcept {
  const unsigned length = getLength();
  setBufferLength(decrement > length ? 0 : length - decrement);
}

void Part::setLength(int length) noexcept {
  if (length >= 0) setBufferLength(static_cast<unsigned>(length));
}

}  // namespace Protocol
}  // namespace Communication
