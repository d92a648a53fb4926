#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

ValueMetaData::ValueMetaData(std::uint8_t typecode, std::int32_t len, ParamFractionType frac, bool spatialsupport)
    : ValueMetaData(typecode, len, frac, 0, 0, spatialsupport) {}

ValueMetaData::ValueMetaData(std::uint8_t typecode, std::int32_t len, ParamFractionType frac,
                             FieldOffsetType fieldoffset, IdxInGroupType idxingroup, bool spatialsupport)
    : datatype(DataTypeCodeType::fromByte(mapDatatype(typecode, spatialsupport))),
      length(setLength(typecode, len)),
      fraction(frac),
      fieldOffset(fieldoffset),
      idxInGroup(idxingroup) {}

bool ValueMetaData::isLobTypeCode(std::uint8_t typecode) {
  switch (typecode) {
    case TypeCode_CLOB:
    case TypeCode_NCLOB:
    case TypeCode_BLOB:
    case TypeCode_LOCATOR:
    case TypeCode_NLOCATOR:
    case TypeCode_TEXT:
    case TypeCode_BINTEXT:
    case TypeCode_CLOB_NULL:
    case TypeCode_NCLOB_NULL:
    case TypeCode_BLOB_NULL:
    case TypeCode_LOCATOR + 128:
    case TypeCode_NLOCATOR + 128:
    case TypeCode_TEXT_NULL:
    case TypeCode_BINTEXT + 128:
      return true;
    default:
      return false;
  }
}

std::int32_t ValueMetaData::setLength(std::uint8_t typecode, std::int32_t len) {
  if (typecode < 128 && isLobTypeCode(typecode)) return kLobLength;
  if (typecode == TypeCode_DOUBLE) return 15;
  if (typecode == TypeCode_REAL) return 7;
  return len;
}

std::uint8_t ValueMetaData::mapDatatype(std::uint8_t typecode, bool spatialsupport) {
  if (!spatialsupport && (typecode == TypeCode_ST_GEOMETRY || typecode == TypeCode_ST_POINT)) {
    return TypeCode_VARBINARY;
  }
  return typecode;
}

std::int32_t ValueMetaData::getEstimatedColumnSize() const {
  switch (datatype.getValue()) {
    case TypeCode_TINYINT: return 2;
    case TypeCode_SMALLINT: return 3;
    case TypeCode_INT: return 5;
    case TypeCode_BIGINT: return 9;
    case TypeCode_DECIMAL: return 16;
    case TypeCode_REAL:
    case TypeCode_DATE:
    case TypeCode_TIME:
    case TypeCode_DAYDATE:
    case TypeCode_SECONDTIME:
      return 4;
    case TypeCode_DOUBLE:
    case TypeCode_TIMESTAMP:
    case TypeCode_LONGDATE:
    case TypeCode_SECONDDATE:
      return 8;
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
    case TypeCode_SHORTTEXT:
    case TypeCode_ALPHANUM: {
      std::int32_t size = length < 246 ? length + 1 : (length == 246 ? 249 : length + 5);
      return datatype == TypeCode_ALPHANUM ? size + 1 : size;
    }
    case TypeCode_CLOB:
    case TypeCode_NCLOB:
    case TypeCode_BLOB:
    case TypeCode_LOCATOR:
    case TypeCode_NLOCATOR:
    case TypeCode_TEXT:
    case TypeCode_BINTEXT:
    case TypeCode_ST_GEOMETRY:
    case TypeCode_ST_POINT:
      return 1056;
    default:
      return 5000;
  }
}

}  // namespace Conversion
}  // namespace TROBIX
