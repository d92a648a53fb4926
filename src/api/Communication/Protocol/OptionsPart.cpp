#include "api/Communication/Protocol/OptionsPart.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

namespace impl {

PI_Retcode optionSize(const unsigned char* data, std::uint64_t length, std::uint64_t offset,
                      std::uint64_t& size) noexcept {
  size = 0;
  if (offset >= length || length - offset < 2) return PI_NO_DATA_FOUND;
  switch (data[offset + 1]) {
    case TypeCode_INT:
      size = 6;
      return PI_OK;
    case TypeCode_BIGINT:
    case TypeCode_DOUBLE:
      size = 10;
      return PI_OK;
    case TypeCode_BOOLEAN:
      size = 3;
      return PI_OK;
    case TypeCode_STRING:
    case TypeCode_NSTRING:
    case TypeCode_BSTRING: {
      if (length - offset < 4) return PI_NO_DATA_FOUND;
      const std::int16_t n = load<std::int16_t>(data + offset + 2);
      if (n < 0) return PI_NO_DATA_FOUND;
      size = 4 + static_cast<std::uint64_t>(n);
      return PI_OK;
    }
    case TypeCode_NULL:
      return PI_NO_DATA_FOUND;
    default:
      return PI_NOT_OK;
  }
}

const unsigned char* optionStringValue(const unsigned char* data, std::uint64_t length, std::uint64_t offset,
                                       unsigned& valueLength) noexcept {
  valueLength = 0;
  if (offset > length || length - offset < 4) return nullptr;
  const std::int16_t n = load<std::int16_t>(data + offset + 2);
  if (n < 0 || static_cast<std::uint64_t>(n) > length - offset - 4) return nullptr;
  valueLength = static_cast<unsigned>(n);
  return data + offset + 4;
}

}  // namespace impl

void OptionsPartBase::rewind() noexcept {
  m_currentOffset = 0;
  m_currentArg = 1;
}

bool OptionsPartBase::hasCurrentOption() const noexcept {
  return isValid() && m_currentArg >= 1 && m_currentArg <= getArgumentCount() && fits(m_currentOffset, 2);
}

PI_Retcode OptionsPartBase::nextOption() noexcept {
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

int OptionsPartBase::getOptionKey() const noexcept { return hasCurrentOption() ? data()[m_currentOffset] : 0; }

DataTypeCodeEnum OptionsPartBase::getOptionType() const noexcept {
  return hasCurrentOption() ? static_cast<DataTypeCodeEnum>(data()[m_currentOffset + 1]) : TypeCode_NULL;
}

int OptionsPartBase::getOptionIntValue() const noexcept {
  return hasCurrentOption() ? getInt4(static_cast<int>(m_currentOffset + 2)) : 0;
}

long OptionsPartBase::getOptionLongValue() const noexcept {
  return hasCurrentOption() ? getInt8(static_cast<int>(m_currentOffset + 2)) : 0;
}

bool OptionsPartBase::getOptionBoolValue() const noexcept {
  return hasCurrentOption() && getInt1(static_cast<int>(m_currentOffset + 2)) != 0;
}

double OptionsPartBase::getOptionDoubleValue() const noexcept {
  return hasCurrentOption() ? getDouble(static_cast<int>(m_currentOffset + 2)) : 0.0;
}

const unsigned char* OptionsPartBase::getOptionStringValue(unsigned& length) const noexcept {
  length = 0;
  return hasCurrentOption() ? impl::optionStringValue(data(), getLength(), m_currentOffset, length) : nullptr;
}

PI_Retcode OptionsPartBase::findOptionKey(int key) noexcept {
  rewind();
  for (;;) {
    // A type 0 ends the list, whatever its key.
    if (!hasCurrentOption() || getOptionType() == TypeCode_NULL) return PI_NO_DATA_FOUND;
    if (getOptionKey() == key) return PI_OK;
    const PI_Retcode rc = nextOption();
    if (rc != PI_OK) return rc;
  }
}

namespace {

// Appends key, type and value as one piece, so that a full part never keeps
// half an option that the next reader would take for a whole one.
PI_Retcode appendOption(Part& part, int key, DataTypeCodeEnum type, const void* value, unsigned valueLength) noexcept {
  if (!part.isValid() || static_cast<std::uint64_t>(valueLength) + 2 > part.getRemainingBytes())
    return PI_BUFFER_FULL;
  unsigned char head[2] = {static_cast<unsigned char>(key), static_cast<unsigned char>(type)};
  // Cannot fail: the room for the whole option was checked above.
  (void)part.AddData(head, sizeof head);
  return part.AddData(value, valueLength);
}

}  // namespace

PI_Retcode OptionsPartBase::addIntOptionKey(int key, int value) noexcept {
  return appendOption(*this, key, TypeCode_INT, &value, sizeof value);
}

PI_Retcode OptionsPartBase::addBigIntOptionKey(int key, long value) noexcept {
  const std::int64_t v = value;
  return appendOption(*this, key, TypeCode_BIGINT, &v, sizeof v);
}

PI_Retcode OptionsPartBase::addDoubleOptionKey(int key, double value) noexcept {
  return appendOption(*this, key, TypeCode_DOUBLE, &value, sizeof value);
}

PI_Retcode OptionsPartBase::addBoolOptionKey(int key, bool value) noexcept {
  const unsigned char v = value ? 1 : 0;
  return appendOption(*this, key, TypeCode_BOOLEAN, &v, sizeof v);
}

PI_Retcode OptionsPartBase::addStringOptionKey(int key, DataTypeCodeEnum type, const void* value,
                                               unsigned length) noexcept {
  // A longer value would read back as a negative length and end the list.
  if (length > impl::kMaxOptionStringLength || (value == nullptr && length != 0)) return PI_NOT_OK;
  if (!isValid() || static_cast<std::uint64_t>(length) + 4 > getRemainingBytes()) return PI_BUFFER_FULL;
  unsigned char head[4] = {static_cast<unsigned char>(key), static_cast<unsigned char>(type), 0, 0};
  impl::store<std::int16_t>(head + 2, static_cast<std::int16_t>(length));
  // Cannot fail: the room for the whole option was checked above.
  (void)AddData(head, sizeof head);
  return AddData(value, length);
}

PI_Retcode OptionsPartBase::setBigIntOptionKey(int key, long value) noexcept {
  const PI_Retcode rc = findOptionKey(key);
  if (rc != PI_OK) return rc;
  if (getOptionType() != TypeCode_BIGINT || !fits(static_cast<std::uint64_t>(m_currentOffset) + 2, 8))
    return PI_NOT_OK;
  impl::store<std::int64_t>(data() + m_currentOffset + 2, value);
  return PI_OK;
}

PI_Retcode OptionsPartBase::counted(PI_Retcode rc) noexcept {
  if (rc == PI_OK) incrementArgumentCount();
  return rc;
}

}  // namespace Protocol
}  // namespace Communication
