#pragma once
// Metadata parts: parameter metadata, result-set (column) metadata and
// partition information. The server writes them; the writers here define the
// layout the readers expect. Readers check every record, offset and name
// against the buffer length and report a malformed part with PI_NOT_OK.
//
// Parameter metadata: count = parameters; 16-byte records, then a name area.
//   0  1    m_parameterOptions   bit set of ParameterOptionEnum
//   1  1    m_datatype           wire type code
//   2  1    m_parameterMode      ParameterModeEnum
//   3  1    m_filler1            0
//   4  4 u  m_parameterNameOffset  offset in the name area, 0xFFFFFFFF for none
//   8  2 s  m_length
//   10 2 u  m_frac
//   12 2 u  m_fieldOffset
//   14 2 u  m_idxInGroup
// Result-set metadata: count = columns; 24-byte records, then a name area.
//   0  1    m_parameterOptions
//   1  1    m_datatype
//   2  2 u  m_frac
//   4  2 s  m_length
//   6  2 u  m_fieldOffset
//   8  4 u  m_tableNameOffset
//   12 4 u  m_schemaNameOffset
//   16 4 u  m_columnNameOffset
//   20 4 u  m_columnDisplayNameOffset
// In both name areas a name is one length byte and the name's bytes; offsets
// count from the name area's start, right after the last record. Example, one
// INT parameter "P" of mode input:
//   01 03 01 00 | 00 00 00 00 | 0A 00 | 00 00 | 00 00 | 00 00 || 01 50
//
// Partition information: a 16-byte header (partitionMethod 1, reserved 7,
// numParameters 4 u, numPartitions 4 u), numParameters records of 8 bytes
// (parameterIndex 4 s, parameterFunction 1, attributeType 1, reserved 2),
// then numPartitions records of 8 bytes (partitionNumber 4, volumeid 4, both
// read as unsigned).

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace Communication {
namespace Protocol {

struct RawParameterMetaData {
  std::uint8_t m_parameterOptions;
  std::uint8_t m_datatype;
  std::uint8_t m_parameterMode;
  std::uint8_t m_filler1;
  std::uint32_t m_parameterNameOffset;
  std::int16_t m_length;
  std::uint16_t m_frac;
  std::uint16_t m_fieldOffset;
  std::uint16_t m_idxInGroup;
};
static_assert(sizeof(RawParameterMetaData) == 16, "16 bytes on the wire");

struct RawResultSetMetaData {
  std::uint8_t m_parameterOptions;
  std::uint8_t m_datatype;
  std::uint16_t m_frac;
  std::int16_t m_length;
  std::uint16_t m_fieldOffset;
  std::uint32_t m_tableNameOffset;
  std::uint32_t m_schemaNameOffset;
  std::uint32_t m_columnNameOffset;
  std::uint32_t m_columnDisplayNameOffset;
};
static_assert(sizeof(RawResultSetMetaData) == 24, "24 bytes on the wire");

// The name offset of a record without a name.
constexpr std::uint32_t kNoNameOffset = 0xFFFFFFFF;

class ParameterMetadataPart : public Part {
 public:
  using Part::Part;
  explicit ParameterMetadataPart(const Part& part) noexcept : Part(part) {}

  // Fills record m_currentIndex and appends the name (none for length 0).
  // The argument count must already hold the number of parameters.
  // PI_NOT_OK when every record is filled or a name is longer than 255 bytes
  // or negative in length; PI_BUFFER_FULL without room.
  PI_Retcode addParameterMetaData(ParameterOptionEnum option, DataTypeCodeEnum datatype, ParameterModeEnum mode,
                                  unsigned short frac, short length, const char* parameterName,
                                  int parameterNameLength, unsigned short fieldOffset,
                                  unsigned short idxInGroup) noexcept;

  // Copies record `index`. PI_NOT_OK for an invalid part or when the records
  // do not fit the data; PI_NO_DATA_FOUND for an index outside the count.
  PI_Retcode getParameterMetaData(int index, RawParameterMetaData& record) const noexcept;
  // The name of parameter `index`: PI_OK with its bytes, PI_NO_DATA_FOUND
  // when it has none (or the index is outside), PI_NOT_OK when the name
  // does not lie within the name area.
  PI_Retcode getParameterName(int index, const unsigned char*& name, unsigned& length) const noexcept;

 private:
  int m_currentIndex = 0;
  int m_nextParameterOffset = 0;  // bytes of the name area in use
};

class ResultSetMetaDataPart : public Part {
 public:
  using Part::Part;
  explicit ResultSetMetaDataPart(const Part& part) noexcept : Part(part) {}

  // Fills the next record and appends the four names. A name equal to the
  // last name stored of its kind (table, schema, column-or-display) is not
  // stored again: the record gets the earlier offset. Empty names get
  // kNoNameOffset. PI_BUFFER_FULL when the records and every non-empty name
  // would not fit; PI_NOT_OK when every record is filled or a name length is
  // negative or above 255.
  PI_Retcode addOutputColumnMetaData(ParameterOptionEnum option, DataTypeCodeEnum datatype, unsigned short frac,
                                     short length, const char* tableName, int tableNameLength,
                                     const char* schemaName, int schemaNameLength, const char* columnName,
                                     int columnNameLength, const char* columnDisplayName,
                                     int columnDisplayNameLength, unsigned short fieldOffset) noexcept;

  PI_Retcode getColumnMetaData(int index, RawResultSetMetaData& record) const noexcept;
  PI_Retcode getTableName(int index, const unsigned char*& name, unsigned& length) const noexcept;
  PI_Retcode getSchemaName(int index, const unsigned char*& name, unsigned& length) const noexcept;
  PI_Retcode getColumnName(int index, const unsigned char*& name, unsigned& length) const noexcept;
  PI_Retcode getColumnDisplayName(int index, const unsigned char*& name, unsigned& length) const noexcept;

 private:
  PI_Retcode storeName(const char* name, int nameLength, std::uint32_t& lastOffset, std::uint32_t& offset) noexcept;

  int m_currentIndex = 0;
  std::uint32_t m_currentTableOffset = kNoNameOffset;   // last table name stored
  std::uint32_t m_currentSchemaOffset = kNoNameOffset;  // last schema name stored
  std::uint32_t m_currentColumnOffset = kNoNameOffset;  // last column or display name stored
  std::uint32_t m_nextIdentiferOffset = 0;              // bytes of the name area in use
};

struct PartitionInformationData {
  std::uint8_t partitionMethod;
  std::uint8_t reserved1[7];
  std::uint32_t numParameters;
  std::uint32_t numPartitions;
};
static_assert(sizeof(PartitionInformationData) == 16, "16 bytes on the wire");

struct PartitionParameterInfo {
  std::int32_t parameterIndex;
  std::uint8_t parameterFunction;
  std::uint8_t attributeType;
  std::uint8_t reserved[2];
};
static_assert(sizeof(PartitionParameterInfo) == 8, "8 bytes on the wire");

struct PartitionAssignmentInfo {
  std::uint32_t partitionNumber;
  std::uint32_t volumeid;
};
static_assert(sizeof(PartitionAssignmentInfo) == 8, "8 bytes on the wire");

class PartitionInformationPart : public Part {
 public:
  using Part::Part;
  explicit PartitionInformationPart(const Part& part) noexcept : Part(part) {}

  // Copies the header. PI_NOT_OK for an invalid part, or when the header
  // and the records it announces do not lie within the data.
  PI_Retcode getPartitionInformation(PartitionInformationData& header) const noexcept;
  // Record `index` of the parameters / partitions; PI_NO_DATA_FOUND outside
  // the announced count, PI_NOT_OK for a malformed part.
  PI_Retcode getParameterInfo(unsigned index, PartitionParameterInfo& info) const noexcept;
  PI_Retcode getPartitionAssignment(unsigned index, PartitionAssignmentInfo& info) const noexcept;

  // Writers: the header first, then the announced records in order.
  PI_Retcode setPartitionInformation(PartitionMethodEnum method, unsigned numParameters,
                                     unsigned numPartitions) noexcept;
  PI_Retcode addParameterInfo(int parameterIndex, PartitionParameterFunctionEnum function,
                              unsigned char attributeType) noexcept;
  PI_Retcode addPartitionAssignment(unsigned partitionNumber, unsigned volumeID) noexcept;
};

}  // namespace Protocol
}  // namespace Communication
