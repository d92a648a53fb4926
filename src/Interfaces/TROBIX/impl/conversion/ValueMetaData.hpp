#pragma once
// TROBIX::Conversion::ValueMetaData: the wire metadata of one column or
// parameter value (type code, declared length or precision, scale, row
// offset, index in group), as the translators keep it. A plain value type.

#include <cstdint>

#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

typedef std::uint16_t ParamFractionType;
typedef std::uint16_t FieldOffsetType;
typedef std::uint16_t IdxInGroupType;

class ValueMetaData {
 public:
  // The scale of a decimal without fixed scale (a decimal float).
  static constexpr ParamFractionType kFloatingFraction = 32767;
  // The declared length of LOB values.
  static constexpr std::int32_t kLobLength = 2147483647;

  ValueMetaData() = default;
  ValueMetaData(std::uint8_t typecode, std::int32_t length, ParamFractionType fraction, bool spatialsupport);
  ValueMetaData(std::uint8_t typecode, std::int32_t length, ParamFractionType fraction, FieldOffsetType fieldoffset,
                IdxInGroupType idxingroup, bool spatialsupport);

  // The length kept for a raw type code: LOB types 2147483647, DOUBLE 15,
  // REAL 7, the declared length otherwise.
  static std::int32_t setLength(std::uint8_t typecode, std::int32_t length);
  // The type code kept for a raw code: spatial types travel as VARBINARY
  // unless the connection supports them.
  static std::uint8_t mapDatatype(std::uint8_t typecode, bool spatialsupport);
  // True for the raw codes of LOB values (and their NULL variants).
  static bool isLobTypeCode(std::uint8_t typecode);

  Communication::Protocol::DataTypeCodeEnum getDataType() const { return datatype.getValue(); }
  std::int32_t getLength() const { return length; }
  // The scale; 0 in place of the floating marker unless it is asked for.
  ParamFractionType getFraction(bool reportfloatingscale) const {
    return (fraction == kFloatingFraction && !reportfloatingscale) ? 0 : fraction;
  }
  FieldOffsetType getFieldOffset() const { return fieldOffset; }
  IdxInGroupType getIdxInGroup() const { return idxInGroup; }
  bool isDecimalFloat() const { return fraction == kFloatingFraction; }
  const char* getDataTypeName() const { return sqltype_tostr(static_cast<TROBIX_SQLType>(datatype.getByte())); }
  // The estimated byte size of a value in a row.
  std::int32_t getEstimatedColumnSize() const;

  Communication::Protocol::DataTypeCodeType datatype;
  std::int32_t length = 0;
  ParamFractionType fraction = 0;
  FieldOffsetType fieldOffset = 0;
  IdxInGroupType idxInGroup = 0;
};

}  // namespace Conversion
}  // namespace TROBIX
