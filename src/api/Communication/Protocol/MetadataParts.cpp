/*
 * Writes and reads the descriptions of parameters, result columns and table partitions inside a
 * part's buffer. Parameter and column parts hold an array of fixed-size records, one per argument,
 * followed by a name area of length-prefixed names that the records refer to by offset. The
 * argument count fixes where the name area starts, so it must be set before the first add and stay
 * unchanged; the add methods fill the records in order and never raise it. Readers derive the same
 * start from the count and check records and names against the data length. The partition part has
 * no names: a header with two counts comes first, then the parameter records, then the
 * assignments, and it must be written in that order.
 */
#include "api/Communication/Protocol/MetadataParts.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

namespace {

// A stored name is preceded by a single length byte, which cannot express more than 255.
constexpr unsigned kMaxNameLength = 255;

// Reads the name at `offset` of the name area that starts at `areaStart`.
PI_Retcode readName(const Part& part, std::uint64_t areaStart, std::uint32_t offset, const unsigned char*& name,
                    unsigned& length) noexcept {
  // Cleared first, so a failed read leaves a null name of length 0 instead of old values.
  name = nullptr;
  length = 0;
  // The marker for an absent name is not a position, so it is sorted out before the range checks
  // and reported as missing data, not as an error.
  if (offset == kNoNameOffset) return PI_NO_DATA_FOUND;
  const std::uint64_t bufferLength = part.getLength();
  // Keeps the subtraction below from wrapping when the record array alone would exceed the data.
  if (areaStart > bufferLength) return PI_NOT_OK;
  const std::uint64_t area = bufferLength - areaStart;
  // At least the length byte must lie in the area before p[0] may be read.
  if (offset >= area) return PI_NOT_OK;
  const unsigned char* p = part.getReadData() + areaStart + offset;
  // With an area of 10 bytes and offset 6, 3 bytes remain after the length byte: a name of 3 fits,
  // one of 4 is refused. The subtraction cannot wrap because offset is below area.
  if (p[0] > area - offset - 1) return PI_NOT_OK;
  name = p + 1;
  length = p[0];
  return PI_OK;
}

// Copies record `index` of `size` bytes from the record array at the data
// start, after checking the whole array against the data.
PI_Retcode readRecord(const Part& part, int index, unsigned size, void* record) noexcept {
  if (!part.isValid()) return PI_NOT_OK;
  const int count = part.getArgumentCount();
  if (index < 0 || index >= count) return PI_NO_DATA_FOUND;
  // The count is above 0 here, since index is not negative and lies below it, so the cast keeps
  // its value. The 64-bit product cannot wrap, and checking the whole array also covers the record
  // copied below.
  if (std::uint64_t{size} * static_cast<std::uint64_t>(count) > part.getLength()) return PI_NOT_OK;
  // Copying the bytes avoids any demand on the alignment of the buffer.
  std::memcpy(record, part.getReadData() + std::uint64_t{size} * static_cast<std::uint64_t>(index), size);
  return PI_OK;
}

bool validNameLength(int length) noexcept { return length >= 0 && length <= static_cast<int>(kMaxNameLength); }

// An empty name takes no room, not even a length byte, while a name of 3 bytes takes 4.
std::uint64_t nameSize(int length) noexcept { return length > 0 ? 1 + static_cast<std::uint64_t>(length) : 0; }

}  // namespace

// ---- ParameterMetadataPart ----

PI_Retcode ParameterMetadataPart::addParameterMetaData(ParameterOptionEnum option, DataTypeCodeEnum datatype,
                                                       ParameterModeEnum mode, unsigned short frac, short length,
                                                       const char* parameterName, int parameterNameLength,
                                                       unsigned short fieldOffset,
                                                       unsigned short idxInGroup) noexcept {
  if (!isValid()) return PI_BUFFER_FULL;
  const int count = getArgumentCount();
  // Refuses an add beyond the argument count, because its record would overwrite the start of the
  // name area. A null name is accepted only with length 0, which means an unnamed parameter.
  if (m_currentIndex >= count || !validNameLength(parameterNameLength) ||
      (parameterName == nullptr && parameterNameLength != 0))
    return PI_NOT_OK;
  // Room for the records of the full count, not only those added so far, because the names start
  // behind the whole array.
  const std::uint64_t records = std::uint64_t{sizeof(RawParameterMetaData)} * static_cast<std::uint64_t>(count);
  // This is the last check and nothing has been written yet, so a refused add leaves the part as
  // it was.
  if (records + static_cast<std::uint64_t>(m_nextParameterOffset) + nameSize(parameterNameLength) > getBufferSize())
    return PI_BUFFER_FULL;

  RawParameterMetaData record = {};
  // The option is a bit number: option 1 is stored as 0x02. The mask keeps the shift within the
  // single byte of the field.
  record.m_parameterOptions = static_cast<std::uint8_t>(1u << (option & 7));
  record.m_datatype = static_cast<std::uint8_t>(datatype);
  record.m_parameterMode = static_cast<std::uint8_t>(mode);
  record.m_length = length;
  record.m_frac = frac;
  record.m_fieldOffset = fieldOffset;
  record.m_idxInGroup = idxInGroup;
  // Stays in place for an unnamed parameter, so getParameterName reports PI_NO_DATA_FOUND for it.
  record.m_parameterNameOffset = kNoNameOffset;
  if (parameterNameLength > 0) {
    // Relative to the name area, not to the data start. If the first name is "ID", it gets offset
    // 0 and takes 3 bytes, so the next name gets offset 3.
    record.m_parameterNameOffset = static_cast<std::uint32_t>(m_nextParameterOffset);
    unsigned char* name = data() + records + m_nextParameterOffset;
    name[0] = static_cast<unsigned char>(parameterNameLength);
    std::memcpy(name + 1, parameterName, static_cast<std::size_t>(parameterNameLength));
    m_nextParameterOffset += 1 + parameterNameLength;
  }
  std::memcpy(data() + sizeof(RawParameterMetaData) * static_cast<std::size_t>(m_currentIndex), &record, sizeof record);
  // The length covers the whole record array from the first add on, so the part is complete only
  // once count records have been added.
  setBufferLength(static_cast<unsigned>(records + static_cast<std::uint64_t>(m_nextParameterOffset)));
  ++m_currentIndex;
  return PI_OK;
}

PI_Retcode ParameterMetadataPart::getParameterMetaData(int index, RawParameterMetaData& record) const noexcept {
  return readRecord(*this, index, sizeof record, &record);
}

PI_Retcode ParameterMetadataPart::getParameterName(int index, const unsigned char*& name,
                                                   unsigned& length) const noexcept {
  // Needed here as well, because a failing record read returns before readName can clear them.
  name = nullptr;
  length = 0;
  RawParameterMetaData record;
  const PI_Retcode rc = getParameterMetaData(index, record);
  if (rc != PI_OK) return rc;
  // Must match the start used by addParameterMetaData, which is why the count may not change after
  // the first add.
  const std::uint64_t areaStart = std::uint64_t{sizeof record} * static_cast<std::uint64_t>(getArgumentCount());
  return readName(*this, areaStart, record.m_parameterNameOffset, name, length);
}

// ---- ResultSetMetaDataPart ----

PI_Retcode ResultSetMetaDataPart::storeName(const char* name, int nameLength, std::uint32_t& lastOffset,
                                            std::uint32_t& offset) noexcept {
  // An empty name gets the marker and leaves lastOffset alone, so the next column can still share
  // the name before it.
  offset = kNoNameOffset;
  if (nameLength == 0) return PI_OK;
  const std::uint64_t areaStart =
      std::uint64_t{sizeof(RawResultSetMetaData)} * static_cast<std::uint64_t>(getArgumentCount());
  unsigned char* area = data() + areaStart;
  // Only the name last stored through this lastOffset is compared: tables A, A, B store A once,
  // while A, B, A store it twice. The length is compared first, so memcmp stays within the stored
  // name. Column and display name are passed the same lastOffset, so a display name equal to its
  // column name shares its bytes.
  if (lastOffset != kNoNameOffset && area[lastOffset] == nameLength &&
      std::memcmp(area + lastOffset + 1, name, static_cast<std::size_t>(nameLength)) == 0) {
    offset = lastOffset;
    return PI_OK;
  }
  // Nothing is checked here: the caller must have made sure that the length fits one byte and that
  // the name area has room.
  area[m_nextIdentiferOffset] = static_cast<unsigned char>(nameLength);
  std::memcpy(area + m_nextIdentiferOffset + 1, name, static_cast<std::size_t>(nameLength));
  offset = lastOffset = m_nextIdentiferOffset;
  m_nextIdentiferOffset += 1 + static_cast<std::uint32_t>(nameLength);
  return PI_OK;
}

PI_Retcode ResultSetMetaDataPart::addOutputColumnMetaData(
    ParameterOptionEnum option, DataTypeCodeEnum datatype, unsigned short frac, short length, const char* tableName,
    int tableNameLength, const char* schemaName, int schemaNameLength, const char* columnName, int columnNameLength,
    const char* columnDisplayName, int columnDisplayNameLength, unsigned short fieldOffset) noexcept {
  if (!isValid()) return PI_BUFFER_FULL;
  const int count = getArgumentCount();
  // All four names are checked before anything is written, so a bad one cannot leave a half-stored
  // column behind.
  if (m_currentIndex >= count || !validNameLength(tableNameLength) || !validNameLength(schemaNameLength) ||
      !validNameLength(columnNameLength) || !validNameLength(columnDisplayNameLength))
    return PI_NOT_OK;
  if ((tableName == nullptr && tableNameLength != 0) || (schemaName == nullptr && schemaNameLength != 0) ||
      (columnName == nullptr && columnNameLength != 0) ||
      (columnDisplayName == nullptr && columnDisplayNameLength != 0))
    return PI_NOT_OK;
  const std::uint64_t records = std::uint64_t{sizeof(RawResultSetMetaData)} * static_cast<std::uint64_t>(count);
  // An upper bound that counts names in full even when storeName will share them. Names of 5, 3, 2
  // and 2 bytes count as 6 + 4 + 3 + 3 = 16, although an equal display name would save 3. An add
  // can therefore report a full buffer shortly before the space is used up.
  const std::uint64_t needed = records + m_nextIdentiferOffset + nameSize(tableNameLength) +
                               nameSize(schemaNameLength) + nameSize(columnNameLength) +
                               nameSize(columnDisplayNameLength);
  if (needed > getBufferSize()) return PI_BUFFER_FULL;

  RawResultSetMetaData record = {};
  record.m_parameterOptions = static_cast<std::uint8_t>(1u << (option & 7));
  record.m_datatype = static_cast<std::uint8_t>(datatype);
  record.m_frac = frac;
  record.m_length = length;
  record.m_fieldOffset = fieldOffset;
  // Cannot fail: `needed` above counts every name.
  (void)storeName(tableName, tableNameLength, m_currentTableOffset, record.m_tableNameOffset);
  (void)storeName(schemaName, schemaNameLength, m_currentSchemaOffset, record.m_schemaNameOffset);
  (void)storeName(columnName, columnNameLength, m_currentColumnOffset, record.m_columnNameOffset);
  (void)storeName(columnDisplayName, columnDisplayNameLength, m_currentColumnOffset, record.m_columnDisplayNameOffset);
  // Copied only now, because storeName has just filled in the four name offsets.
  std::memcpy(data() + sizeof(RawResultSetMetaData) * static_cast<std::size_t>(m_currentIndex), &record, sizeof record);
  // Uses the offset after the names were stored, so shared names do not lengthen the data.
  setBufferLength(static_cast<unsigned>(records + m_nextIdentiferOffset));
  ++m_currentIndex;
  return PI_OK;
}

PI_Retcode ResultSetMetaDataPart::getColumnMetaData(int index, RawResultSetMetaData& record) const noexcept {
  return readRecord(*this, index, sizeof record, &record);
}

namespace {

// The template argument selects which name offset of the record is followed, so the four getters
// below share one lookup and the same checks.
template <std::uint32_t RawResultSetMetaData::*Field>
PI_Retcode columnName(const ResultSetMetaDataPart& part, int index, const unsigned char*& name,
                      unsigned& length) noexcept {
  name = nullptr;
  length = 0;
  RawResultSetMetaData record;
  const PI_Retcode rc = part.getColumnMetaData(index, record);
  if (rc != PI_OK) return rc;
  const std::uint64_t areaStart = std::uint64_t{sizeof record} * static_cast<std::uint64_t>(part.getArgumentCount());
  return readName(part, areaStart, record.*Field, name, length);
}

}  // namespace

PI_Retcode ResultSetMetaDataPart::getTableName(int index, const unsigned char*& name, unsigned& length) const noexcept {
  return columnName<&RawResultSetMetaData::m_tableNameOffset>(*this, index, name, length);
}
PI_Retcode ResultSetMetaDataPart::getSchemaName(int index, const unsigned char*& name, unsigned& length) const noexcept {
  return columnName<&RawResultSetMetaData::m_schemaNameOffset>(*this, index, name, length);
}
PI_Retcode ResultSetMetaDataPart::getColumnName(int index, const unsigned char*& name, unsigned& length) const noexcept {
  return columnName<&RawResultSetMetaData::m_columnNameOffset>(*this, index, name, length);
}
PI_Retcode ResultSetMetaDataPart::getColumnDisplayName(int index, const unsigned char*& name,
                                                       unsigned& length) const noexcept {
  return columnName<&RawResultSetMetaData::m_columnDisplayNameOffset>(*this, index, name, length);
}

// ---- PartitionInformationPart ----

PI_Retcode PartitionInformationPart::getPartitionInformation(PartitionInformationData& header) const noexcept {
  // The header is already filled when the size check below fails, so callers may use its counts
  // only after PI_OK.
  if (getData(&header, 0, sizeof header) != PI_OK) return PI_NOT_OK;
  // Both counts come from the reply; 64-bit sums cannot wrap.
  const std::uint64_t needed = sizeof header + std::uint64_t{sizeof(PartitionParameterInfo)} * header.numParameters +
                               std::uint64_t{sizeof(PartitionAssignmentInfo)} * header.numPartitions;
  // Bytes beyond the announced records are accepted; only missing ones are an error.
  return needed <= getLength() ? PI_OK : PI_NOT_OK;
}

PI_Retcode PartitionInformationPart::getParameterInfo(unsigned index, PartitionParameterInfo& info) const noexcept {
  PartitionInformationData header;
  // Success proves that all announced records lie within the data, so an index below the count
  // gives a position inside it and the cast below loses nothing.
  if (getPartitionInformation(header) != PI_OK) return PI_NOT_OK;
  if (index >= header.numParameters) return PI_NO_DATA_FOUND;
  return getData(&info, static_cast<unsigned>(sizeof header + sizeof info * std::uint64_t{index}), sizeof info);
}

PI_Retcode PartitionInformationPart::getPartitionAssignment(unsigned index,
                                                            PartitionAssignmentInfo& info) const noexcept {
  PartitionInformationData header;
  if (getPartitionInformation(header) != PI_OK) return PI_NOT_OK;
  if (index >= header.numPartitions) return PI_NO_DATA_FOUND;
  // The assignments start behind all parameter records. With 2 parameters, assignment 1 lies after
  // the header, two parameter records and one assignment.
  const std::uint64_t position = sizeof header + sizeof(PartitionParameterInfo) * std::uint64_t{header.numParameters} +
                                 sizeof info * std::uint64_t{index};
  return getData(&info, static_cast<unsigned>(position), sizeof info);
}

// Must be the first write, as the header is read at position 0. The counts are promises: if fewer
// records follow, the readers find the data too short and return PI_NOT_OK.
PI_Retcode PartitionInformationPart::setPartitionInformation(PartitionMethodEnum method, unsigned numParameters,
                                                             unsigned numPartitions) noexcept {
  PartitionInformationData header = {};
  header.partitionMethod = static_cast<std::uint8_t>(method);
  header.numParameters = numParameters;
  header.numPartitions = numPartitions;
  return AddData(&header, sizeof header);
}

// To be called numParameters times, before the first assignment, since readers find records by
// position alone and nothing here checks the order.
PI_Retcode PartitionInformationPart::addParameterInfo(int parameterIndex, PartitionParameterFunctionEnum function,
                                                      unsigned char attributeType) noexcept {
  PartitionParameterInfo info = {};
  info.parameterIndex = parameterIndex;
  info.parameterFunction = static_cast<std::uint8_t>(function);
  info.attributeType = attributeType;
  return AddData(&info, sizeof info);
}

// Comes after the last parameter record, once per partition announced in the header.
PI_Retcode PartitionInformationPart::addPartitionAssignment(unsigned partitionNumber, unsigned volumeID) noexcept {
  const PartitionAssignmentInfo info = {partitionNumber, volumeID};
  return AddData(&info, sizeof info);
}

}  // namespace Protocol
}  // namespace Communication
