/*
 * Reads and writes a part made of lines, each a 2-byte option count followed by its options.
 * Reading keeps a cursor, a byte offset with 1-based line and option indexes: rewind places it,
 * nextOption and nextLine advance it, and the getters read at it. Writing uses a separate mark,
 * the offset of the open line's count, which newLine sets and appendOption needs to raise that
 * count.
 */
#include "api/Communication/Protocol/MultiLineOptionsPart.hpp"

#include "api/Communication/Protocol/OptionsPart.hpp"

namespace Communication {
namespace Protocol {

namespace {

constexpr unsigned kLineCountSize = 2;

}  // namespace

// Leaves no current option when the data is too short for a line count. The argument count is not
// looked at here; hasCurrentOption compares the line index with it.
void MultiLineOptionsPartBase::rewind() noexcept {
  m_currentOffset = 0;
  m_currentLine = 1;
  m_optionsInLine = 0;
  m_currentOptionCount = 1;
  if (fits(0, kLineCountSize)) {
    const std::int16_t count = impl::load<std::int16_t>(data());
    // A negative count is taken as an empty line.
    m_optionsInLine = count < 0 ? 0 : count;
    m_currentOffset = kLineCountSize;
  }
}

bool MultiLineOptionsPartBase::hasCurrentOption() const noexcept {
  return isValid() && m_currentLine >= 1 && m_currentLine <= getArgumentCount() && m_currentOptionCount >= 1 &&
         m_currentOptionCount <= m_optionsInLine && fits(m_currentOffset, 2);
}

PI_Retcode MultiLineOptionsPartBase::nextOption() noexcept {
  if (!isValid() || m_currentOptionCount >= m_optionsInLine) return PI_NO_DATA_FOUND;
  const std::uint64_t length = getLength();
  std::uint64_t size = 0;
  const PI_Retcode rc = impl::optionSize(data(), length, m_currentOffset, size);
  if (rc == PI_NOT_OK) return PI_NOT_OK;
  // The move needs the whole current option and 2 more bytes, the key and type of the next. In the
  // header's 14-byte example the option at 2 has size 6, and 6 + 2 is within the 12 bytes left, so
  // the cursor goes to 8.
  if (rc != PI_OK || size + 2 > length - m_currentOffset) {
    // Marks the line as used up, so further calls return at the first check. The offset stays on
    // the option last reached.
    m_currentOptionCount = m_optionsInLine;
    return PI_NO_DATA_FOUND;
  }
  m_currentOffset += static_cast<unsigned>(size);
  ++m_currentOptionCount;
  return PI_OK;
}

PI_Retcode MultiLineOptionsPartBase::nextLine() noexcept {
  if (!isValid() || m_currentLine >= getArgumentCount()) return PI_NO_DATA_FOUND;
  // The next line starts after the last option of this one: walk the options
  // not yet passed. A line whose options do not fit ends the walk.
  const std::uint64_t length = getLength();
  // For an empty line the loop does not run, and this offset already lies just behind its count.
  std::uint64_t end = m_currentOffset;
  for (int i = m_currentOptionCount; i <= m_optionsInLine; ++i) {
    std::uint64_t size = 0;
    if (impl::optionSize(data(), length, end, size) != PI_OK || size > length - end) return PI_NO_DATA_FOUND;
    end += size;
  }
  if (end > length || length - end < 3) return PI_NO_DATA_FOUND;
  const std::int16_t count = impl::load<std::int16_t>(data() + end);
  if (count < 0) return PI_NO_DATA_FOUND;
  // The cursor changes only from here on, so a failed call leaves the current line and option in
  // place.
  ++m_currentLine;
  m_optionsInLine = count;
  m_currentOptionCount = 1;
  m_currentOffset = static_cast<unsigned>(end + kLineCountSize);
  return PI_OK;
}

int MultiLineOptionsPartBase::getOptionKey() const noexcept {
  return hasCurrentOption() ? data()[m_currentOffset] : 0;
}

DataTypeCodeEnum MultiLineOptionsPartBase::getOptionType() const noexcept {
  return hasCurrentOption() ? static_cast<DataTypeCodeEnum>(data()[m_currentOffset + 1]) : TypeCode_NULL;
}

// The value starts after the key and type bytes, hence + 2. The type code is not consulted, so the
// caller chooses the getter by getOptionType.
int MultiLineOptionsPartBase::getOptionIntValue() const noexcept {
  return hasCurrentOption() ? getInt4(static_cast<int>(m_currentOffset + 2)) : 0;
}

long MultiLineOptionsPartBase::getOptionLongValue() const noexcept {
  return hasCurrentOption() ? getInt8(static_cast<int>(m_currentOffset + 2)) : 0;
}

bool MultiLineOptionsPartBase::getOptionBoolValue() const noexcept {
  return hasCurrentOption() && getInt1(static_cast<int>(m_currentOffset + 2)) != 0;
}

double MultiLineOptionsPartBase::getOptionDoubleValue() const noexcept {
  return hasCurrentOption() ? getDouble(static_cast<int>(m_currentOffset + 2)) : 0.0;
}

const unsigned char* MultiLineOptionsPartBase::getOptionStringValue(unsigned& length) const noexcept {
  length = 0;
  return hasCurrentOption() ? impl::optionStringValue(data(), getLength(), m_currentOffset, length) : nullptr;
}

PI_Retcode MultiLineOptionsPartBase::newLine() noexcept {
  if (!isValid() || getRemainingBytes() < kLineCountSize) return PI_BUFFER_FULL;
  // Taken before the append, while the length is still the position of the new count: 14 after one
  // line of 14 bytes.
  m_writeLineOffset = getLength();
  // Cannot fail: the room was checked above.
  (void)AddInt2(0);
  incrementArgumentCount();
  return PI_OK;
}

// Makes its checks before the first write, so a refused option changes neither the data nor the
// line's count. Strings take 2 extra bytes for their length: abc needs 2 + 2 + 3 = 7.
PI_Retcode MultiLineOptionsPartBase::appendOption(int key, DataTypeCodeEnum type, const void* value,
                                                  unsigned length, bool withLength) noexcept {
  if (!isValid() || m_writeLineOffset < 0 || !fits(m_writeLineOffset, kLineCountSize)) return PI_NOT_OK;
  if (withLength && (length > impl::kMaxOptionStringLength || (value == nullptr && length != 0))) return PI_NOT_OK;
  const std::uint64_t size = 2 + (withLength ? 2 : 0) + static_cast<std::uint64_t>(length);
  if (size > getRemainingBytes()) return PI_BUFFER_FULL;
  // Options without a length field write just the first 2 of these bytes.
  unsigned char head[4] = {static_cast<unsigned char>(key), static_cast<unsigned char>(type), 0, 0};
  impl::store<std::int16_t>(head + 2, static_cast<std::int16_t>(length));
  // Cannot fail: the room for both was checked above.
  (void)AddData(head, withLength ? 4 : 2);
  (void)AddData(value, length);
  unsigned char* count = data() + m_writeLineOffset;
  impl::store<std::int16_t>(count, static_cast<std::int16_t>(impl::load<std::int16_t>(count) + 1));
  return PI_OK;
}

PI_Retcode MultiLineOptionsPartBase::addIntOptionKey(int key, int value) noexcept {
  return appendOption(key, TypeCode_INT, &value, sizeof value, false);
}

PI_Retcode MultiLineOptionsPartBase::addDoubleOptionKey(int key, double value) noexcept {
  return appendOption(key, TypeCode_DOUBLE, &value, sizeof value, false);
}

PI_Retcode MultiLineOptionsPartBase::addBoolOptionKey(int key, bool value) noexcept {
  // The option's value is one byte, whereas the size of bool is left to the platform.
  const unsigned char v = value ? 1 : 0;
  return appendOption(key, TypeCode_BOOLEAN, &v, sizeof v, false);
}

PI_Retcode MultiLineOptionsPartBase::addStringOptionKey(int key, const char* value, unsigned length) noexcept {
  return appendOption(key, TypeCode_STRING, value, length, true);
}

PI_Retcode TopologyInformationPart::addHostInfo(int volumeID, const char* hostName, unsigned hostNameLength,
                                                int portNumber, const char* tenantName, unsigned tenantNameLength,
                                                double Loadfactor, bool isMaster, bool isStandby,
                                                bool isCurrentSession, int serviceType) noexcept {
  // Checked up front because appendOption would refuse such a name only after the line had been
  // started.
  if (hostNameLength > impl::kMaxOptionStringLength || tenantNameLength > impl::kMaxOptionStringLength)
    return PI_NOT_OK;
  // Each set flag adds 3 bytes: key, type and value. For host h1, tenant T and master alone the
  // line takes 2 + 6 + 6 + 6 + 5 + 10 + 3 + 6 = 44.
  const unsigned flags = (isMaster ? 1u : 0u) + (isStandby ? 1u : 0u) + (isCurrentSession ? 1u : 0u);
  // Line count, volume, host, port, tenant, load factor, flags, service type.
  const std::uint64_t lineSize = kLineCountSize + 6 + (4 + std::uint64_t{hostNameLength}) + 6 +
                                 (4 + std::uint64_t{tenantNameLength}) + 10 + 3 * flags + 6;
  if (!isValid() || lineSize > getRemainingBytes()) return PI_BUFFER_FULL;
  // Cannot fail: the room for the whole line was checked above.
  (void)newLine();
  (void)addIntOption(TopologyInformation_VolumeID, volumeID);
  (void)addStringOption(TopologyInformation_HostName, hostName, hostNameLength);
  (void)addIntOption(TopologyInformation_HostPortNumber, portNumber);
  (void)addStringOption(TopologyInformation_TenantName, tenantName, tenantNameLength);
  (void)addDoubleOption(TopologyInformation_LoadFactor, Loadfactor);
  // A flag that is not set is left out, as the size above assumes; writing it as false would
  // outgrow the room checked.
  if (isMaster) (void)addBoolOption(TopologyInformation_IsMaster, true);
  if (isStandby) (void)addBoolOption(TopologyInformation_IsStandby, true);
  if (isCurrentSession) (void)addBoolOption(TopologyInformation_IsCurrentSession, true);
  return addIntOption(TopologyInformation_ServiceType, serviceType);
}

}  // namespace Protocol
}  // namespace Communication
