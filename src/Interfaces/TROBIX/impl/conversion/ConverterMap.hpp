#pragma once
// The one map from a wire type code to the output converter that serves its
// values. The conversion's forms (DataConversion) dispatch on it, the
// translator factory gives the types one converter serves one translator
// class, and a piecewise read asks it whether a value counts in bytes.
// A type code without converter (None) is converted by its translator.

#include <cstdint>

#include "api/Communication/Protocol/DataTypeCode.hpp"

namespace TROBIX {
namespace Conversion {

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

constexpr OutputConverterKind outputConverterOf(int type) {
  using namespace Communication::Protocol;
  switch (type) {
    case TypeCode_SMALLINT: return OutputConverterKind::SmallInt;
    case TypeCode_INT: return OutputConverterKind::Int;
    case TypeCode_DECIMAL: return OutputConverterKind::Decimal;
    case TypeCode_DOUBLE: return OutputConverterKind::Double;
    case TypeCode_REAL: return OutputConverterKind::Real;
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
    case TypeCode_BOOLEAN: return OutputConverterKind::Boolean;
    case TypeCode_LONGDATE: return OutputConverterKind::Longdate;
    default: return OutputConverterKind::None;
  }
}

// Values of these types are bytes: a read in pieces advances by source bytes.
constexpr bool isByteConverted(int type) {
  const OutputConverterKind kind = outputConverterOf(type);
  return kind == OutputConverterKind::Binary || kind == OutputConverterKind::KuvoStruct;
}

}  // namespace Conversion
}  // namespace TROBIX
