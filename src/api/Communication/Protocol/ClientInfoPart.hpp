#pragma once
// `ClientInfoPart`: client information properties as pairs of variable-length
// fields (see Part::AddVariableField): a property name, then its value, which
// may be the NULL indicator 255. One argument per pair. Example, the pair
// "APP" = "x" followed by "USER" = NULL:
//   03 41 50 50 | 01 78 | 04 55 53 45 52 | FF
//
// Reading walks the pairs with rewind / nextClientInfo; a pair that does not
// lie wholly within the data ends the walk with PI_NOT_OK.

#include <cstdint>

#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

class ClientInfoPart : public Part {
 public:
  ClientInfoPart() noexcept { rewind(); }
  explicit ClientInfoPart(RawPart* raw) noexcept : Part(raw) { rewind(); }
  explicit ClientInfoPart(const Part& part) noexcept : Part(part) { rewind(); }

  // Appends one pair and counts it; a null `value` writes the NULL
  // indicator. The whole pair or nothing: PI_BUFFER_FULL without room.
  PI_Retcode addClientInfo(const char* name, unsigned nameLength, const char* value, unsigned valueLength) noexcept;
  // PI_OK when `length` bytes are free, else PI_BUFFER_FULL.
  PI_Retcode reserve(unsigned length) const noexcept;
  // Bytes a pair occupies: both fields with their length indicators.
  static std::uint64_t getClientInfoSize(unsigned nameLength, const char* value, unsigned valueLength) noexcept;

  // Back before the first pair.
  void rewind() noexcept;
  // Makes the next pair current. PI_NO_DATA_FOUND after the last counted
  // pair; PI_NOT_OK for a pair that is malformed or cut short (a NULL name
  // is malformed).
  PI_Retcode nextClientInfo() noexcept;
  // The current pair's name and value; the value is null for NULL (and
  // isClientInfoValueNull is then true).
  const char* getClientInfoName(unsigned& length) const noexcept;
  const char* getClientInfoValue(unsigned& length) const noexcept;
  bool isClientInfoValueNull() const noexcept { return m_currentProperty != nullptr && m_currentValue == nullptr; }

 private:
  unsigned m_currentOffset;       // offset of the next pair
  unsigned m_currentPropertyLen;
  unsigned m_currentValueLen;
  const unsigned char* m_currentProperty;  // into the part's data; null before the first pair
  const unsigned char* m_currentValue;     // null for a NULL value
  int m_currentArg;                         // 1-based index of the current pair, 0 before the first
};

}  // namespace Protocol
}  // namespace Communication
