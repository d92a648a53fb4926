#include "api/Communication/Protocol/ParametersPart.hpp"

#include <cstring>

namespace Communication {
namespace Protocol {

bool ParametersPart::isVariableLength(std::uint8_t typecode) noexcept {
  switch (typecode) {
    case TypeCode_CHAR:
    case TypeCode_VARCHAR1:
    case TypeCode_NCHAR:
    case TypeCode_NVARCHAR:
    case TypeCode_BINARY:
    case TypeCode_VARBINARY:
    case TypeCode_STRING:
    case TypeCode_NSTRING:
    case TypeCode_BSTRING:
    case TypeCode_VARCHAR2:
    case TypeCode_KUVOSTREAM:
    case TypeCode_KUVOSTRUCT:
    case TypeCode_TEXT:
    case TypeCode_SHORTTEXT:
    case TypeCode_BINTEXT:
    case TypeCode_ALPHANUM:
    case TypeCode_ST_GEOMETRY:
    case TypeCode_ST_POINT:
    case TypeCode_ST_POINTZ:
      return true;
    default:
      return false;
  }
}

unsigned ParametersPart::fixedValueSize(std::uint8_t typecode) noexcept {
  switch (typecode) {
    case TypeCode_TINYINT:
    case TypeCode_BOOLEAN:
      return 1;
    case TypeCode_SMALLINT:
      return 2;
    case TypeCode_INT:
    case TypeCode_REAL:
    case TypeCode_DATE:
    case TypeCode_TIME:
    case TypeCode_DAYDATE:
    case TypeCode_SECONDTIME:
      return 4;
    case TypeCode_BIGINT:
    case TypeCode_DOUBLE:
    case TypeCode_TIMESTAMP:
    case TypeCode_LONGDATE:
    case TypeCode_SECONDDATE:
      return 8;
    case TypeCode_DECIMAL:
      return 16;
    case TypeCode_CLOB:
    case TypeCode_NCLOB:
    case TypeCode_BLOB:
      return 9;
    default:
      return 0;
  }
}

PI_Retcode ParametersPart::addParameter(const DataTypeCodeType& typecode, unsigned valuelength, bool forExpansion,
                                        bool) noexcept {
  if (m_fieldsize != 0) return PI_NOT_OK;
  const std::uint8_t code = typecode.getByte();
  unsigned header = 1;
  unsigned size = fixedValueSize(code);
  unsigned char indicator[5] = {0, 0, 0, 0, 0};
  if (isVariableLength(code)) {
    size = valuelength;
    if (!forExpansion && valuelength <= DataLengthIndicator_Max1ByteLength) {
      header = 2;
      indicator[0] = static_cast<unsigned char>(valuelength);
    } else if (!forExpansion && valuelength <= 0xFFFFu) {
      header = 4;
      indicator[0] = DataLengthIndicator_2ByteLength;
      impl::store<std::uint16_t>(indicator + 1, static_cast<std::uint16_t>(valuelength));
    } else {
      header = 6;
      indicator[0] = DataLengthIndicator_4ByteLength;
      impl::store<std::uint32_t>(indicator + 1, valuelength);
    }
  }
  if (!isValid() || std::uint64_t{m_rowOffset} + header + size > getRemainingBytes()) {
    m_fielddataoffset = 0;
    m_fieldsize = 0;
    return PI_BUFFER_FULL;
  }
  unsigned char* field = getWriteData() + m_rowOffset;
  field[0] = code;
  std::memcpy(field + 1, indicator, header - 1);
  m_fielddataoffset = header;
  m_fieldsize = size;
  return PI_OK;
}

unsigned char* ParametersPart::getCurrentFieldData() const noexcept {
  return isValid() ? getWriteData() + m_rowOffset + m_fielddataoffset : nullptr;
}

void ParametersPart::commitCurrentField() noexcept {
  m_rowOffset += m_fielddataoffset + m_fieldsize;
  m_fielddataoffset = 0;
  m_fieldsize = 0;
}

PI_Retcode ParametersPart::commitCurrentRow() noexcept {
  if (ExtendLength(m_rowOffset) != PI_OK) return PI_BUFFER_FULL;
  m_rowOffset = 0;
  return PI_OK;
}

PI_Retcode ParametersPart::addRawData(const void* bytes, unsigned length) noexcept {
  if (!isValid() ||
      std::uint64_t{m_rowOffset} + m_fielddataoffset + m_fieldsize + length > getRemainingBytes()) {
    m_fielddataoffset = 0;
    m_fieldsize = 0;
    return PI_BUFFER_FULL;
  }
  if (length != 0) std::memcpy(getWriteData() + m_rowOffset, bytes, length);
  m_rowOffset += length;
  m_fielddataoffset = 0;
  m_fieldsize = 0;
  return PI_OK;
}

}  // namespace Protocol
}  // namespace Communication
