#pragma once
// `OptionsPart<E>`: the view of a part that carries a list of typed options,
// one key enumeration E per part kind.
//
// Option encoding (options follow one another without padding; the part's
// argument count is the number of options):
//   byte 0   key: an enumerator of E
//   byte 1   type code
//   byte 2.. value by type code:
//     3  TypeCode_INT      4-byte signed                   option size 6
//     4  TypeCode_BIGINT   8-byte signed                   option size 10
//     7  TypeCode_DOUBLE   8-byte IEEE 754                 option size 10
//     28 TypeCode_BOOLEAN  1 byte, non-zero is true        option size 3
//     29 TypeCode_STRING   2-byte signed length n, n bytes option size 4 + n
//     30 TypeCode_NSTRING  as STRING                       option size 4 + n
//     33 TypeCode_BSTRING  as STRING, binary bytes         option size 4 + n
//     0  TypeCode_NULL     ends the list for readers
// Example: key 1 as INT 7, then key 2 as BOOLEAN true:
//   01 03 07 00 00 00 | 02 1C 01
//
// Reading: the cursor stands on the current option (offset and 1-based
// index); a fresh or rewound part stands on the first one. Readers never look
// beyond the buffer length: a value that would reach beyond it reads as 0,
// false or null, and a malformed list ends the iteration.
//
// Writing: the generic writers append one whole option or nothing
// (PI_BUFFER_FULL) and do not count it; the part-specific writers of the
// concrete parts count one argument per option. Text and binary values are
// limited to 32767 bytes, the largest length the signed 2-byte field holds.

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

namespace impl {

// Size of the option that starts at `offset` of `length` data bytes. PI_OK
// with `size`; PI_NO_DATA_FOUND for the list end (type 0) or a length field
// that is negative or not within the data; PI_NOT_OK for an unknown type.
// The key and type bytes must lie within the data.
PI_Retcode optionSize(const unsigned char* data, std::uint64_t length, std::uint64_t offset,
                      std::uint64_t& size) noexcept;

// The text or binary value of the option that starts at `offset` of `length`
// data bytes: its bytes from offset + 4, with the 2-byte length at offset + 2
// in `valueLength`. Null and 0 when the length is negative or the value does
// not lie within the data.
const unsigned char* optionStringValue(const unsigned char* data, std::uint64_t length, std::uint64_t offset,
                                       unsigned& valueLength) noexcept;

// The largest text or binary value an option can carry.
constexpr unsigned kMaxOptionStringLength = 0x7FFF;

}  // namespace impl

// The key-independent body of OptionsPart<E>.
class OptionsPartBase : public Part {
 public:
  OptionsPartBase() noexcept : m_currentOffset(0), m_currentArg(1) {}
  explicit OptionsPartBase(RawPart* raw) noexcept : Part(raw), m_currentOffset(0), m_currentArg(1) {}
  explicit OptionsPartBase(const Part& part) noexcept : Part(part), m_currentOffset(0), m_currentArg(1) {}

  // Back to the first option.
  void rewind() noexcept;
  // Moves to the next option. PI_OK; PI_NO_DATA_FOUND at the end of the list
  // (past the argument count, at a type 0, or when the list is cut short);
  // PI_NOT_OK, without moving, at an unknown type code.
  PI_Retcode nextOption() noexcept;
  // True when the cursor stands on an option whose key and type lie within
  // the data and whose index is within the argument count.
  bool hasCurrentOption() const noexcept;

  // The current option's key and type bytes (0 without a current option).
  int getOptionKey() const noexcept;
  DataTypeCodeEnum getOptionType() const noexcept;
  int getOptionIntValue() const noexcept;
  long getOptionLongValue() const noexcept;
  bool getOptionBoolValue() const noexcept;
  double getOptionDoubleValue() const noexcept;
  // The text at offset + 4 and its length from offset + 2; null and length 0
  // when the length is negative or the text would reach beyond the data.
  const unsigned char* getOptionStringValue(unsigned& length) const noexcept;
  const unsigned char* getOptionBinaryValue(unsigned& length) const noexcept { return getOptionStringValue(length); }

 protected:
  PI_Retcode findOptionKey(int key) noexcept;
  PI_Retcode addIntOptionKey(int key, int value) noexcept;
  PI_Retcode addBigIntOptionKey(int key, long value) noexcept;
  PI_Retcode addDoubleOptionKey(int key, double value) noexcept;
  PI_Retcode addBoolOptionKey(int key, bool value) noexcept;
  PI_Retcode addStringOptionKey(int key, DataTypeCodeEnum type, const void* value, unsigned length) noexcept;
  PI_Retcode setBigIntOptionKey(int key, long value) noexcept;
  // Counts one argument when rc is PI_OK; returns rc.
  PI_Retcode counted(PI_Retcode rc) noexcept;

  unsigned m_currentOffset;  // offset of the current option in the data
  int m_currentArg;          // 1-based index of the current option
};

template <class E>
class OptionsPart : public OptionsPartBase {
 public:
  OptionsPart() noexcept = default;
  explicit OptionsPart(RawPart* raw) noexcept : OptionsPartBase(raw) {}
  explicit OptionsPart(const Part& part) noexcept : OptionsPartBase(part) {}

  // Rewinds and moves forward to the first option with `key`. PI_OK when
  // found, else PI_NO_DATA_FOUND (end of list) or PI_NOT_OK (unknown type).
  PI_Retcode findOption(const E& key) noexcept { return findOptionKey(static_cast<int>(key)); }
  E getOptionName() const noexcept { return static_cast<E>(getOptionKey()); }

  PI_Retcode addIntOption(const E& key, int value) noexcept { return addIntOptionKey(key, value); }
  PI_Retcode addBigIntOption(const E& key, long value) noexcept { return addBigIntOptionKey(key, value); }
  PI_Retcode addDoubleOption(const E& key, double value) noexcept { return addDoubleOptionKey(key, value); }
  PI_Retcode addBoolOption(const E& key, bool value) noexcept { return addBoolOptionKey(key, value); }
  // PI_NOT_OK for a value longer than 32767 bytes.
  PI_Retcode addStringOption(const E& key, const char* value, unsigned length) noexcept {
    return addStringOptionKey(key, TypeCode_STRING, value, length);
  }
  PI_Retcode addBinaryOption(const E& key, const char* value, unsigned length) noexcept {
    return addStringOptionKey(key, TypeCode_BSTRING, value, length);
  }
  PI_Retcode addBinaryOption(const E& key, const unsigned char* value, unsigned length) noexcept {
    return addStringOptionKey(key, TypeCode_BSTRING, value, length);
  }
  // Overwrites the 8-byte value of the BIGINT option `key` in place. The
  // result of findOption when it is absent; PI_NOT_OK when it has another
  // type or its value is cut short.
  PI_Retcode setBigIntOption(const E& key, long value) noexcept { return setBigIntOptionKey(key, value); }
};

// The readers are inline: a reply's option parts are read option by option
// on every round trip.

namespace impl {

inline PI_Retcode optionSize(const unsigned char* data, std::uint64_t length, std::uint64_t offset,
                             std::uint64_t& size) noexcept {
  size = 0;
  if (offset >= length || length - offset < 2) return PI_NO_DATA_FOUND;
  const std::uint8_t type = data[offset + 1];
  if (type == TypeCode_NULL) return PI_NO_DATA_FOUND;
  const DataTypeCodeFacts& facts = typeCodeFacts(type);
  if (facts.option == OptionForm::kFixed) {
    size = 2 + std::uint64_t{facts.optionSize};
    return PI_OK;
  }
  if (facts.option != OptionForm::kPrefixed) return PI_NOT_OK;
  if (length - offset < 4) return PI_NO_DATA_FOUND;
  const std::int16_t n = load<std::int16_t>(data + offset + 2);
  if (n < 0) return PI_NO_DATA_FOUND;
  size = 4 + static_cast<std::uint64_t>(n);
  return PI_OK;
}

inline const unsigned char* optionStringValue(const unsigned char* data, std::uint64_t length, std::uint64_t offset,
                                              unsigned& valueLength) noexcept {
  valueLength = 0;
  if (offset > length || length - offset < 4) return nullptr;
  const std::int16_t n = load<std::int16_t>(data + offset + 2);
  if (n < 0 || static_cast<std::uint64_t>(n) > length - offset - 4) return nullptr;
  valueLength = static_cast<unsigned>(n);
  return data + offset + 4;
}

}  // namespace impl

inline void OptionsPartBase::rewind() noexcept {
  m_currentOffset = 0;
  m_currentArg = 1;
}

inline bool OptionsPartBase::hasCurrentOption() const noexcept {
  return isValid() && m_currentArg >= 1 && m_currentArg <= getArgumentCount() && fits(m_currentOffset, 2);
}

inline PI_Retcode OptionsPartBase::nextOption() noexcept {
  if (!isValid()) return PI_NO_DATA_FOUND;
  const int count = getArgumentCount();
  if (m_currentArg >= count) return PI_NO_DATA_FOUND;
  const std::uint64_t length = getLength();
  std::uint64_t size = 0;
  const PI_Retcode rc = impl::optionSize(data(), length, m_currentOffset, size);
  if (rc == PI_NOT_OK) return PI_NOT_OK;
  // Only move when the next option's key and type bytes lie within the
  // data; a list that ends early is treated as ended.
  if (rc != PI_OK || size + 2 > length - m_currentOffset) {
    m_currentArg = count;
    return PI_NO_DATA_FOUND;
  }
  m_currentOffset += static_cast<unsigned>(size);
  ++m_currentArg;
  return PI_OK;
}

inline int OptionsPartBase::getOptionKey() const noexcept { return hasCurrentOption() ? data()[m_currentOffset] : 0; }

inline DataTypeCodeEnum OptionsPartBase::getOptionType() const noexcept {
  return hasCurrentOption() ? static_cast<DataTypeCodeEnum>(data()[m_currentOffset + 1]) : TypeCode_NULL;
}

inline int OptionsPartBase::getOptionIntValue() const noexcept {
  return hasCurrentOption() ? getInt4(static_cast<int>(m_currentOffset + 2)) : 0;
}

inline long OptionsPartBase::getOptionLongValue() const noexcept {
  return hasCurrentOption() ? getInt8(static_cast<int>(m_currentOffset + 2)) : 0;
}

inline bool OptionsPartBase::getOptionBoolValue() const noexcept {
  return hasCurrentOption() && getInt1(static_cast<int>(m_currentOffset + 2)) != 0;
}

inline double OptionsPartBase::getOptionDoubleValue() const noexcept {
  return hasCurrentOption() ? getDouble(static_cast<int>(m_currentOffset + 2)) : 0.0;
}

inline const unsigned char* OptionsPartBase::getOptionStringValue(unsigned& length) const noexcept {
  length = 0;
  return hasCurrentOption() ? impl::optionStringValue(data(), getLength(), m_currentOffset, length) : nullptr;
}

inline PI_Retcode OptionsPartBase::findOptionKey(int key) noexcept {
  rewind();
  for (;;) {
    // A type 0 ends the list, whatever its key.
    if (!hasCurrentOption() || getOptionType() == TypeCode_NULL) return PI_NO_DATA_FOUND;
    if (getOptionKey() == key) return PI_OK;
    const PI_Retcode rc = nextOption();
    if (rc != PI_OK) return rc;
  }
}

}  // namespace Protocol
}  // namespace Communication
