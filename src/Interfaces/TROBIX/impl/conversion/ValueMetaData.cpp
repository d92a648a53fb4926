/*
 * Normalises a column's or parameter's raw type code and declared length once, at construction,
 * and later derives a row size estimate from the result. Both constructors end in the same
 * initialiser list, which passes the raw code to mapDatatype and setLength separately. The
 * estimate sees only the mapped code, so a type turned into VARBINARY is sized by its length like
 * other binary data.
 */
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"

#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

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

bool ValueMetaData::isLobTypeCode(std::uint8_t typecode) { return isLOBValueCode(typecode); }

std::int32_t ValueMetaData::setLength(std::uint8_t typecode, std::int32_t len) {
  // Codes from 128 up skip this test and keep their declared length, even where isLobTypeCode
  // accepts them.
  if (typecode < 128 && isLobTypeCode(typecode)) return kLobLength;
  if (typecode == TypeCode_DOUBLE) return 15;
  if (typecode == TypeCode_REAL) return 7;
  return len;
}

std::uint8_t ValueMetaData::mapDatatype(std::uint8_t typecode, bool spatialsupport) {
  return !spatialsupport && typeCodeFacts(typecode).binaryWithoutSpatialTypes ? std::uint8_t{TypeCode_VARBINARY}
                                                                               : typecode;
}

std::int32_t ValueMetaData::getEstimatedColumnSize() const {
  const DataTypeCodeFacts& facts = typeCodeFacts(datatype.getByte());
  if (facts.row == RowForm::kLobDescriptor || facts.family == TypeFamily::kSpatial) return 1056;
  switch (facts.family) {
    case TypeFamily::kNumber:
    case TypeFamily::kDateTime:
      return facts.rowSize;
    case TypeFamily::kCharacter:
    case TypeFamily::kBinary: {
      // The overhead grows with the length: 245 gives 246, 246 gives 249 and 247 gives 252.
      std::int32_t size = length < 246 ? length + 1 : (length == 246 ? 249 : length + 5);
      // ALPHANUM takes one byte more, so length 10 gives 12.
      return datatype == TypeCode_ALPHANUM ? size + 1 : size;
    }
    default:
      return 5000;
  }
}

}  // namespace Conversion
}  // namespace TROBIX
