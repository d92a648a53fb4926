/*
 * Writes and reads client information pairs on top of the variable-length fields of Part. Writing
 * checks the room for a whole pair first, then appends name and value and raises the argument
 * count; reading uses that count to know when to stop and keeps its position in the m_current
 * fields.
 */
#include "api/Communication/Protocol/ClientInfoPart.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

namespace {

// Length indicator plus data: 1, 3 or 5 bytes of indicator depending on the length, so "APP" takes
// 4. The sum is 64-bit so that a length near the unsigned maximum cannot wrap.
std::uint64_t fieldSize(unsigned length) noexcept {
  if (length <= DataLengthIndicator_Max1ByteLength) return 1 + std::uint64_t{length};
  if (length <= 0xFFFFu) return 3 + std::uint64_t{length};
  return 5 + std::uint64_t{length};
}

}  // namespace

// A NULL value costs only its indicator byte: "USER" with NULL takes 5 + 1 = 6 bytes.
std::uint64_t ClientInfoPart::getClientInfoSize(unsigned nameLength, const char* value, unsigned valueLength) noexcept {
  return fieldSize(nameLength) + (value == nullptr ? 1 : fieldSize(valueLength));
}

// Only tests the room; nothing is set aside for later calls.
PI_Retcode ClientInfoPart::reserve(unsigned length) const noexcept {
  return isValid() && length <= getRemainingBytes() ? PI_OK : PI_BUFFER_FULL;
}

PI_Retcode ClientInfoPart::addClientInfo(const char* name, unsigned nameLength, const char* value,
                                         unsigned valueLength) noexcept {
  if (name == nullptr && nameLength != 0) return PI_NOT_OK;
  // AddVariableField asks for 5 spare bytes beyond each field; check the
  // whole pair under that rule so that neither field is written alone.
  const std::uint64_t needed = fieldSize(nameLength) + (value == nullptr ? 0 : std::uint64_t{valueLength}) + 5;
  // For "APP" = "x" this asks for 4 + 1 + 5 = 10 free bytes, although the pair occupies 6.
  if (!isValid() || needed > getRemainingBytes()) return PI_BUFFER_FULL;
  // Cannot fail: the room for the pair was checked above.
  (void)AddVariableFieldData(reinterpret_cast<const unsigned char*>(name), nameLength);
  // The pointer decides, not the length: a non-null value of length 0 is written as an empty
  // string, not as NULL.
  if (value == nullptr)
    AddVariableField(0, true);
  else
    (void)AddVariableFieldData(reinterpret_cast<const unsigned char*>(value), valueLength);
  incrementArgumentCount();
  return PI_OK;
}

void ClientInfoPart::rewind() noexcept {
  m_currentOffset = 0;
  m_currentPropertyLen = 0;
  m_currentValueLen = 0;
  m_currentProperty = nullptr;
  m_currentValue = nullptr;
  m_currentArg = 0;
}

// Parses into locals and stores them only at the end, so a failed call leaves the previous pair
// and position in place.
PI_Retcode ClientInfoPart::nextClientInfo() noexcept {
  if (!isValid() || m_currentArg >= getArgumentCount()) return PI_NO_DATA_FOUND;
  unsigned offset = m_currentOffset;
  unsigned nameLength = 0;
  unsigned valueLength = 0;
  const unsigned char* name = getNextVariableLengthString(offset, nameLength);
  if (name == nullptr) return PI_NOT_OK;
  // The name used up the data, so its value is missing.
  if (offset >= getLength()) return PI_NOT_OK;
  const unsigned char* value = getNextVariableLengthString(offset, valueLength);
  // A null pointer stands for both NULL and a malformed field; only the length 0xFFFFFFFF marks a
  // real NULL.
  if (value == nullptr && valueLength != 0xFFFFFFFFu) return PI_NOT_OK;
  m_currentProperty = name;
  m_currentPropertyLen = nameLength;
  m_currentValue = value;
  m_currentValueLen = value == nullptr ? 0 : valueLength;
  m_currentOffset = offset;
  ++m_currentArg;
  return PI_OK;
}

// The text is followed directly by the next field, so callers must use the length.
const char* ClientInfoPart::getClientInfoName(unsigned& length) const noexcept {
  length = m_currentPropertyLen;
  return reinterpret_cast<const char*>(m_currentProperty);
}

const char* ClientInfoPart::getClientInfoValue(unsigned& length) const noexcept {
  length = m_currentValueLen;
  return reinterpret_cast<const char*>(m_currentValue);
}

}  // namespace Protocol
}  // namespace Communication
