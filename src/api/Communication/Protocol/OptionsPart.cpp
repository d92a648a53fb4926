#include "api/Communication/Protocol/OptionsPart.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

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
