/*
 * Answers questions about result columns and statement parameters from the Translator that
 * translatorAt finds for a number. Where there is none, the getters give a neutral answer
 * (unknown, 0 or false), and the name getters give TROBIX_NOT_OK. Both classes share one type
 * mapping and one helper for writing names. Two flags fixed at construction steer the answers: one
 * takes part in type mapping, the other is passed on when the scale is asked for.
 */
#include "Interfaces/TROBIX/impl/resultset/ResultSetMetaData.hpp"

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

namespace TROBIX {

using namespace Communication::Protocol;
using Conversion::Translator;

namespace {

// The mapping both sides share; the caller handles its own special codes.
TROBIX_SQLType mapCommon(std::uint8_t typecode, bool mapdatatypes) {
  // With the flag set, server-specific codes are folded into general SQL types: LONGDATE and
  // SECONDDATE both become TIMESTAMP, so the caller can no longer tell them apart.
  if (mapdatatypes) {
    switch (typecode) {
      case TypeCode_TEXT:
      case TypeCode_BINTEXT:
        return TROBIX_SQLTYPE_NCLOB;
      case TypeCode_SHORTTEXT:
      case TypeCode_ALPHANUM:
        return TROBIX_SQLTYPE_NVARCHAR;
      case TypeCode_LONGDATE:
      case TypeCode_SECONDDATE:
        return TROBIX_SQLTYPE_TIMESTAMP;
      case TypeCode_DAYDATE:
        return TROBIX_SQLTYPE_DATE;
      case TypeCode_SECONDTIME:
        return TROBIX_SQLTYPE_TIME;
      // Codes without a substitute leave the switch and are reported as they are, just as with the
      // flag off.
      default:
        break;
    }
  }
  // The cast works without a table because TROBIX_SQLType is taken to use the server's numbers; a
  // type code without an enumerator passes through as its bare number.
  return static_cast<TROBIX_SQLType>(typecode);
}

// The Translator's name getters share this signature, so one helper can do the null check for all
// of them.
typedef TROBIX_Retcode (Translator::*NameGetter)(char*, TROBIX_StringEncoding, TROBIX_Length, TROBIX_Length*,
                                                 const CodePage*) const;

// Without a translator neither the buffer nor bufferLength is touched, so callers must look at the
// return code before using them. The code page comes third here but last in the getter's own
// argument list.
TROBIX_Retcode writeName(const Translator* t, NameGetter getter, const CodePage* codepage, char* buffer,
                         TROBIX_StringEncoding encoding, TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  if (t == nullptr) return TROBIX_NOT_OK;
  return (t->*getter)(buffer, encoding, bufferSize, bufferLength, codepage);
}

}  // namespace

ResultSetMetaData::ResultSetMetaData(bool decfloatscale, bool mapdatatypes) {
  m_flags.decfloatscale = decfloatscale ? 1 : 0;
  m_flags.mapdatatypes = mapdatatypes ? 1 : 0;
}

// Result columns need no special codes beyond the shared mapping, so NSTRING keeps its own type
// here even with mapping on, unlike in ParameterMetaData.
TROBIX_SQLType ResultSetMetaData::mapDataType(std::uint8_t typecode, bool mapdatatypes) {
  return mapCommon(typecode, mapdatatypes);
}

// Takes a reference, as scaleOf does: the caller has already dealt with a missing translator.
TROBIX_SQLType ResultSetMetaData::typeOf(const Translator& t) const {
  return mapDataType(t.datatype.getByte(), m_flags.mapdatatypes);
}

// The flag is only handed on; the translator decides what it means for its type.
int ResultSetMetaData::scaleOf(const Translator& t) const { return t.getFraction(m_flags.decfloatscale); }

TROBIX_SQLType ResultSetMetaData::getColumnType(int column) const {
  const Translator* t = translatorAt(column);
  return t == nullptr ? TROBIX_SQLTYPE_UNKNOWN : typeOf(*t);
}

// Three answers, so that a column without a translator is not mistaken for one that forbids NULL.
ResultSetMetaData::ColumnNullBehavior ResultSetMetaData::isNullable(int column) const {
  const Translator* t = translatorAt(column);
  if (t == nullptr) return columnNullableUnknown;
  return t->isNullable() ? columnNullable : columnNoNulls;
}

// false also stands for a column that has no translator.
bool ResultSetMetaData::isIdentity(int column) const {
  const Translator* t = translatorAt(column);
  return t != nullptr && t->isIdentity();
}

// 0 is a valid scale too, so it does not by itself show that the column exists.
int ResultSetMetaData::getScale(int column) const {
  const Translator* t = translatorAt(column);
  return t == nullptr ? 0 : scaleOf(*t);
}

int ResultSetMetaData::getPrecision(int column) const {
  const Translator* t = translatorAt(column);
  return t == nullptr ? 0 : t->getLength();
}

// Both lengths are the translator's length, the same number as the precision, so a change to
// getPrecision changes all three.
int ResultSetMetaData::getColumnLength(int column) const { return getPrecision(column); }
int ResultSetMetaData::getPhysicalLength(int column) const { return getPrecision(column); }

TROBIX_Retcode ResultSetMetaData::getColumnName(int column, char* buffer, TROBIX_StringEncoding encoding,
                                                TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const {
  return writeName(translatorAt(column), &Translator::getColumnName, getCodePage(), buffer, encoding, bufferSize,
                   bufferLength);
}

// The label is asked from the translator separately from the column name, so the two may differ.
TROBIX_Retcode ResultSetMetaData::getColumnLabelName(int column, char* buffer, TROBIX_StringEncoding encoding,
                                                     TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const {
  return writeName(translatorAt(column), &Translator::getColumnLabelName, getCodePage(), buffer, encoding,
                   bufferSize, bufferLength);
}

TROBIX_Retcode ResultSetMetaData::getSchemaName(int column, char* buffer, TROBIX_StringEncoding encoding,
                                                TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const {
  return writeName(translatorAt(column), &Translator::getSchemaName, getCodePage(), buffer, encoding, bufferSize,
                   bufferLength);
}

TROBIX_Retcode ResultSetMetaData::getTableName(int column, char* buffer, TROBIX_StringEncoding encoding,
                                               TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const {
  return writeName(translatorAt(column), &Translator::getTableName, getCodePage(), buffer, encoding, bufferSize,
                   bufferLength);
}

// There is no column argument: the name comes from column 1 and stands for the whole result. If
// column 1 has no translator, the answer is TROBIX_NOT_OK.
TROBIX_Retcode ResultSetMetaData::getTableLiteralName(char* buffer, TROBIX_StringEncoding encoding,
                                                      TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const {
  return writeName(translatorAt(1), &Translator::getTableLiteralName, getCodePage(), buffer, encoding, bufferSize,
                   bufferLength);
}

ParameterMetaData::ParameterMetaData(bool decfloatscale, bool mapdatatypes) {
  m_flags.decfloatscale = decfloatscale ? 1 : 0;
  m_flags.mapdatatypes = mapdatatypes ? 1 : 0;
}

// Two codes are settled before the shared mapping. The table type comes first and ignores the
// flag, so it is unknown with mapping on or off.
TROBIX_SQLType ParameterMetaData::mapDataType(std::uint8_t typecode, bool mapdatatypes) {
  // A table-typed parameter has no SQL type a caller could bind.
  if (typecode == TypeCode_TABLE) return TROBIX_SQLTYPE_UNKNOWN;
  // With the flag off, NSTRING falls through to mapCommon and keeps its own code.
  if (mapdatatypes && typecode == TypeCode_NSTRING) return TROBIX_SQLTYPE_NVARCHAR;
  return mapCommon(typecode, mapdatatypes);
}

TROBIX_SQLType ParameterMetaData::getParameterType(int param) const {
  const Translator* t = translatorAt(param);
  return t == nullptr ? TROBIX_SQLTYPE_UNKNOWN : mapDataType(t->datatype.getByte(), m_flags.mapdatatypes);
}

// As for columns, a missing translator gives the unknown value and not a claim about NULL.
ParameterMetaData::ParameterNullBehavior ParameterMetaData::isNullable(int param) const {
  const Translator* t = translatorAt(param);
  if (t == nullptr) return parameterNullableUnknown;
  return t->isNullable() ? parameterNullable : parameterNoNulls;
}

bool ParameterMetaData::isIdentity(int param) const {
  const Translator* t = translatorAt(param);
  return t != nullptr && t->isIdentity();
}

// Follows the same rule as ResultSetMetaData::scaleOf, so a change to how the flag is used belongs
// in both places.
int ParameterMetaData::getScale(int param) const {
  const Translator* t = translatorAt(param);
  return t == nullptr ? 0 : t->getFraction(m_flags.decfloatscale);
}

int ParameterMetaData::getPrecision(int param) const {
  const Translator* t = translatorAt(param);
  return t == nullptr ? 0 : t->getLength();
}

// As for columns, both lengths repeat the precision.
int ParameterMetaData::getParameterLength(int param) const { return getPrecision(param); }
int ParameterMetaData::getPhysicalLength(int param) const { return getPrecision(param); }

// The test for both directions must come first, or an in/out parameter would be reported as input
// only. Whatever is not input counts as output, even if the translator says neither.
ParameterMetaData::ParameterMode ParameterMetaData::getParameterMode(int param) const {
  const Translator* t = translatorAt(param);
  if (t == nullptr) return parameterModeUnknown;
  if (t->isInput() && t->isOutput()) return parameterModeInOut;
  if (t->isInput()) return parameterModeIn;
  return parameterModeOut;
}

// A parameter's name is kept where a column's name would be, hence the column getter.
TROBIX_Retcode ParameterMetaData::getParameterName(int param, char* buffer, TROBIX_StringEncoding encoding,
                                                   TROBIX_Length bufferSize, TROBIX_Length* bufferLength) const {
  return writeName(translatorAt(param), &Translator::getColumnName, getCodePage(), buffer, encoding, bufferSize,
                   bufferLength);
}

}  // namespace TROBIX
