#pragma once
// The one map from a wire type code, and the form its value arrives in, to
// the output converter that serves it; nowhere else says which types a form
// converts. A type the form does not serve (None) goes elsewhere: the plain
// form hands it to its translator, the row-slot and columnar forms refuse it.
// The forms (DataConversion) dispatch on it, the translator factory gives
// the types one converter serves one translator class, a piecewise read asks
// it whether a value counts in bytes, and the columnar reader how wide a
// cell it must check before a converter reads it.

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

// The layouts a value reaches the conversion in: a reply part (its length
// prefix or NULL marker first), a row-slot image, a columnar image.
enum class ConversionForm { Plain, RowSlot, Columnar };

enum class OutputConverterKind : std::uint8_t {
  None,
  SmallInt,
  Int,
  Decimal,
  Double,
  Real,
  String,      // CESU-8 character data
  Binary,      // raw bytes
  KuvoStruct,  // raw bytes, also readable as UCS-2
  Boolean,
  Longdate,
};

namespace impl {

// The rule, type by type. Only the table below reads it.
constexpr OutputConverterKind converterRule(int type, ConversionForm form) {
  using namespace Communication::Protocol;
  switch (type) {
    case TypeCode_SMALLINT: return OutputConverterKind::SmallInt;
    case TypeCode_INT: return OutputConverterKind::Int;
    case TypeCode_DECIMAL: return OutputConverterKind::Decimal;
    case TypeCode_DOUBLE: return OutputConverterKind::Double;
    // Plain REAL and LONGDATE values keep their translator.
    case TypeCode_REAL: return form == ConversionForm::Plain ? OutputConverterKind::None : OutputConverterKind::Real;
    case TypeCode_CHAR:
    case TypeCode_VARCHAR1:
    case TypeCode_NCHAR:
    case TypeCode_NVARCHAR:
    case TypeCode_STRING:
    case TypeCode_NSTRING:
    case TypeCode_VARCHAR2:
    case TypeCode_SHORTTEXT:
      return OutputConverterKind::String;
    case TypeCode_BINARY:
    case TypeCode_VARBINARY:
    case TypeCode_BSTRING:
    case TypeCode_ST_GEOMETRY:
    case TypeCode_ST_POINT:
      return OutputConverterKind::Binary;
    case TypeCode_KUVOSTRUCT: return OutputConverterKind::KuvoStruct;
    // The row-slot layout has no field for a BOOLEAN.
    case TypeCode_BOOLEAN:
      return form == ConversionForm::RowSlot ? OutputConverterKind::None : OutputConverterKind::Boolean;
    case TypeCode_LONGDATE:
      return form == ConversionForm::Plain ? OutputConverterKind::None : OutputConverterKind::Longdate;
    default: return OutputConverterKind::None;
  }
}

// The rule laid out once as a table, so a conversion finds its converter
// by one load whatever the form.
struct ConverterTable {
  OutputConverterKind of[3][256];  // by ConversionForm, then by type code
};
constexpr ConverterTable buildConverterTable() {
  ConverterTable table{};
  for (int form = 0; form < 3; ++form) {
    for (int type = 0; type < 256; ++type) table.of[form][type] = converterRule(type, static_cast<ConversionForm>(form));
  }
  return table;
}
inline constexpr ConverterTable kConverterTable = buildConverterTable();

}  // namespace impl

// The converter of `type` in `form`; None where the form does not serve it.
constexpr OutputConverterKind outputConverterOf(int type, ConversionForm form) {
  return static_cast<unsigned>(type) < 256 ? impl::kConverterTable.of[static_cast<int>(form)][type]
                                           : OutputConverterKind::None;
}

// Values of these types are bytes: a read in pieces advances by source
// bytes. Every form serves them alike, so the answer needs no form (the
// map's tests hold it to that).
constexpr bool isByteConverted(int type) {
  const OutputConverterKind kind = outputConverterOf(type, ConversionForm::Plain);
  return kind == OutputConverterKind::Binary || kind == OutputConverterKind::KuvoStruct;
}

// The bytes of a columnar cell of `type`: the fixed width its converter
// reads, 0 where the width varies (character and binary values) and where
// the columnar form serves no converter.
constexpr std::uint32_t columnarCellSize(int type) {
  switch (outputConverterOf(type, ConversionForm::Columnar)) {
    case OutputConverterKind::Boolean: return 1;
    case OutputConverterKind::SmallInt: return 2;
    case OutputConverterKind::Int:
    case OutputConverterKind::Real:
      return 4;
    case OutputConverterKind::Double:
    case OutputConverterKind::Longdate:
      return 8;
    case OutputConverterKind::Decimal: return 16;
    case OutputConverterKind::String:
    case OutputConverterKind::Binary:
    case OutputConverterKind::KuvoStruct:
    case OutputConverterKind::None:
      return 0;
  }
  return 0;
}

}  // namespace Conversion
}  // namespace TROBIX
