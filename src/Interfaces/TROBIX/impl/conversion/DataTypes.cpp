/*
 * Gives the type and encoding values of a conversion readable text, and prints an ODBC numeric
 * structure to a trace stream. An encoding takes two steps to become text: hostTypeOfEncoding
 * picks the matching host type, and hosttype_tostr names it. Both name functions first turn away
 * values above the bound of their enumeration and look up the rest in a switch, whose default
 * catches gaps in the numbering. The text they return is constant and lives as long as the
 * program, so a caller need not copy or free it.
 */
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"

#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

namespace {
// Shared by the range checks and the switch defaults of both name functions, so a value beyond the
// bound and a gap below it give the same text.
const char kUnknown[] = "UNKNOWN";
}  // namespace

// UCS2 stands for the big-endian form and UCS2Swapped for the little-endian one, while the UCS4
// and UTF16 encodings carry their byte order in the name. The result is a plain character type and
// not one of the CLOB host types, even when the text came from a LOB.
TROBIX_HostType hostTypeOfEncoding(TROBIX_StringEncodingType::Encoding encoding) {
  typedef TROBIX_StringEncodingType E;
  switch (encoding) {
    case E::Ascii:
      return TROBIX_HOSTTYPE_ASCII;
    case E::UTF8:
      return TROBIX_HOSTTYPE_UTF8;
    case E::CESU8:
      return TROBIX_HOSTTYPE_CESU8;
    case E::UCS2:
      return TROBIX_HOSTTYPE_UCS2_BE;
    case E::UCS2Swapped:
      return TROBIX_HOSTTYPE_UCS2_LE;
    case E::UCS4BE:
      return TROBIX_HOSTTYPE_UCS4_BE;
    case E::UCS4LE:
      return TROBIX_HOSTTYPE_UCS4_LE;
    case E::UTF16BE:
      return TROBIX_HOSTTYPE_UTF16_BE;
    case E::UTF16LE:
      return TROBIX_HOSTTYPE_UTF16_LE;
    // An encoding without a case is not an error here. Passed on to hosttype_tostr, the result
    // reads "*** NOT SET ***" and not "UNKNOWN".
    default:
      return TROBIX_HOSTTYPE_PARAMETER_NOTSET;
  }
}

// A new host type needs its own case below and a value no greater than TROBIX_HOSTTYPE_MAX; above
// that bound the function returns before it reaches the switch.
const char* hosttype_tostr(TROBIX_HostType type) {
  // One unsigned comparison sends negative values to "UNKNOWN" with the large ones.
  if (static_cast<std::uint32_t>(type) > static_cast<std::uint32_t>(TROBIX_HOSTTYPE_MAX)) return kUnknown;
  switch (type) {
    case TROBIX_HOSTTYPE_PARAMETER_NOTSET: return "*** NOT SET ***";
    case TROBIX_HOSTTYPE_BINARY: return "BINARY";
    case TROBIX_HOSTTYPE_ASCII: return "ASCII";
    case TROBIX_HOSTTYPE_UTF8: return "UTF8";
    case TROBIX_HOSTTYPE_UINT1: return "UINT1";
    case TROBIX_HOSTTYPE_INT1: return "INT1";
    case TROBIX_HOSTTYPE_UINT2: return "UINT2";
    case TROBIX_HOSTTYPE_INT2: return "INT2";
    case TROBIX_HOSTTYPE_UINT4: return "UINT4";
    case TROBIX_HOSTTYPE_INT4: return "INT4";
    case TROBIX_HOSTTYPE_UINT8: return "UINT8";
    case TROBIX_HOSTTYPE_INT8: return "INT8";
    case TROBIX_HOSTTYPE_DOUBLE: return "DOUBLE";
    case TROBIX_HOSTTYPE_FLOAT: return "FLOAT";
    // The names of the ODBC types leave out the prefix, so "DATE", "TIME" and "TIMESTAMP" read the
    // same as the results of sqltype_tostr. A message that shows both kinds has to say which is
    // which.
    case TROBIX_HOSTTYPE_ODBCDATE: return "DATE";
    case TROBIX_HOSTTYPE_ODBCTIME: return "TIME";
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP: return "TIMESTAMP";
    case TROBIX_HOSTTYPE_ODBCNUMERIC: return "NUMERIC";
    case TROBIX_HOSTTYPE_GUID: return "GUID";
    case TROBIX_HOSTTYPE_UCS2_BE: return "UCS2 (BE)";
    case TROBIX_HOSTTYPE_UCS2_LE: return "UCS2 (LE)";
    case TROBIX_HOSTTYPE_BLOB: return "BLOB";
    case TROBIX_HOSTTYPE_ASCII_CLOB: return "ASCII CLOB";
    case TROBIX_HOSTTYPE_UTF8_CLOB: return "UTF8 CLOB";
    case TROBIX_HOSTTYPE_UCS2_BE_CLOB: return "UCS2 CLOB (BE)";
    case TROBIX_HOSTTYPE_UCS2_LE_CLOB: return "UCS2 CLOB (LE)";
    case TROBIX_HOSTTYPE_STREAM: return "KUVO STREAM";
    case TROBIX_HOSTTYPE_RAWHEX: return "RAW HEX";
    case TROBIX_HOSTTYPE_DECIMAL: return "DECIMAL";
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3: return "PACKED(8,3)";
    case TROBIX_HOSTTYPE_QIV_PACKED_15_3: return "PACKED(15,3)";
    case TROBIX_HOSTTYPE_QIV_TIMESTAMP: return "QIVTIMESTAMP";
    case TROBIX_HOSTTYPE_DECFLOAT_IBM: return "DECFLOAT(IBM)";
    // Named too, though no conversion takes them: a refusal that called
    // them UNKNOWN did not say which host type was refused.
    case TROBIX_HOSTTYPE_UTF16_BE: return "UTF16 BE";
    case TROBIX_HOSTTYPE_UTF16_LE: return "UTF16 LE";
    case TROBIX_HOSTTYPE_CESU8: return "CESU8";
    case TROBIX_HOSTTYPE_UTF16_BE_CLOB: return "UTF16 CLOB (BE)";
    case TROBIX_HOSTTYPE_UTF16_LE_CLOB: return "UTF16 CLOB (LE)";
    case TROBIX_HOSTTYPE_CESU8_CLOB: return "CESU8 CLOB";
    case TROBIX_HOSTTYPE_UCS4_BE: return "UCS4 BE";
    case TROBIX_HOSTTYPE_UCS4_LE: return "UCS4 LE";
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL: return "DECFLOAT(INTEL)";
    case TROBIX_HOSTTYPE_KUVO_ITAB: return "KUVO ITAB";
    case TROBIX_HOSTTYPE_USERDEFINED: return "USERDEFINED";
    // Reached by values within the bound that have no case, such as 3, 33 and 45.
    default: return kUnknown;
  }
}

// Works like hosttype_tostr, but also takes wire type codes, which share one number range with the
// enumerators. Two cases with the same number would not compile, so each code can have only one
// name.
const char* sqltype_tostr(TROBIX_SQLType type) {
  // As unsigned, -1 becomes 4294967295 and fails this test together with the values that are too
  // large. A case added for a value above TROBIX_SQLTYPE_DWYDE has no effect unless this bound is
  // raised too.
  if (static_cast<std::uint32_t>(type) > static_cast<std::uint32_t>(TROBIX_SQLTYPE_DWYDE)) return kUnknown;
  // Switching on int lets the plain numbers 45, 48 and 49 stand as labels beside the enumerators,
  // without tying every label to the enumeration.
  switch (static_cast<int>(type)) {
    case TROBIX_SQLTYPE_NULL: return "NULL";
    case TROBIX_SQLTYPE_TINYINT: return "TINYINT";
    case TROBIX_SQLTYPE_SMALLINT: return "SMALLINT";
    case TROBIX_SQLTYPE_INT: return "INT";
    case TROBIX_SQLTYPE_BIGINT: return "BIGINT";
    case TROBIX_SQLTYPE_DECIMAL: return "DECIMAL";
    case TROBIX_SQLTYPE_REAL: return "REAL";
    case TROBIX_SQLTYPE_DOUBLE: return "DOUBLE";
    case TROBIX_SQLTYPE_VARCHAR1: return "VARCHAR1";
    case TROBIX_SQLTYPE_NCHAR: return "NCHAR";
    case TROBIX_SQLTYPE_NVARCHAR: return "NVARCHAR";
    case TROBIX_SQLTYPE_BINARY: return "BINARY";
    case TROBIX_SQLTYPE_VARBINARY: return "VARBINARY";
    case TROBIX_SQLTYPE_DATE: return "DATE";
    case TROBIX_SQLTYPE_TIME: return "TIME";
    case TROBIX_SQLTYPE_TIMESTAMP: return "TIMESTAMP";
    case TROBIX_SQLTYPE_TIME_TZ: return "TIME_TZ";
    case TROBIX_SQLTYPE_TIME_LTZ: return "TIME_LTZ";
    case TROBIX_SQLTYPE_TIMESTAMP_TZ: return "TIMESTAMP_TZ";
    case TROBIX_SQLTYPE_TIMESTAMP_LTZ: return "TIMESTAMP_LTZ";
    case TROBIX_SQLTYPE_INTERVAL_YM: return "INTERVAL_YM";
    case TROBIX_SQLTYPE_INTERVAL_DS: return "INTERVAL_DS";
    case TROBIX_SQLTYPE_ROWID: return "ROWID";
    case TROBIX_SQLTYPE_UROWID: return "UROWID";
    case TROBIX_SQLTYPE_CLOB: return "CLOB";
    case TROBIX_SQLTYPE_NCLOB: return "NCLOB";
    case TROBIX_SQLTYPE_BLOB: return "BLOB";
    case TROBIX_SQLTYPE_BOOLEAN: return "BOOLEAN";
    case TROBIX_SQLTYPE_STRING: return "STRING";
    case TROBIX_SQLTYPE_NSTRING: return "NSTRING";
    case TROBIX_SQLTYPE_LOCATOR: return "LOCATOR";
    case TROBIX_SQLTYPE_NLOCATOR: return "NLOCATOR";
    case TROBIX_SQLTYPE_BSTRING: return "BSTRING";
    case TROBIX_SQLTYPE_DECIMAL_DIGIT_ARRAY: return "DECIMAL_DIGIT_ARRAY";
    case TROBIX_SQLTYPE_VARCHAR2: return "VARCHAR2";
    case 45: return "TABLE";       // wire type code TABLE
    case 48: return "KUVOSTREAM";  // wire type code KUVOSTREAM
    case 49: return "KUVOSTRUCT";  // wire type code KUVOSTRUCT
    case TROBIX_SQLTYPE_TEXT: return "TEXT";
    case TROBIX_SQLTYPE_SHORTTEXT: return "SHORTTEXT";
    case TROBIX_SQLTYPE_BINTEXT: return "BINTEXT";
    case TROBIX_SQLTYPE_ALPHANUM: return "ALPHANUM";
    case TROBIX_SQLTYPE_LONGDATE: return "LONGDATE";
    case TROBIX_SQLTYPE_SECONDDATE: return "SECONDDATE";
    case TROBIX_SQLTYPE_DAYDATE: return "DAYDATE";
    case TROBIX_SQLTYPE_SECONDTIME: return "SECONDTIME";
    case TROBIX_SQLTYPE_ST_GEOMETRY: return "ST_GEOMETRY";
    case TROBIX_SQLTYPE_ST_POINT: return "ST_POINT";
    // The wire code KUVO_ITAB is named, though the enumeration calls 77 CHE.
    case TROBIX_SQLTYPE_CHE: return "KUVO_ITAB";
    default: return kUnknown;
  }
}

// The fields are one byte wide and would print as characters, so each is widened to unsigned
// first. Scale is signed and goes through unsigned char before that: a scale of -2 prints as 254,
// where widening it directly would give 4294967294.
TraceOStream& operator<<(TraceOStream& os, const SQL_NUMERIC_STRUCT& value) {
  // The value is printed as all 16 bytes in storage order, lowest byte first, including trailing
  // zeros. 12345 is 0x3039 and therefore starts with 3930.
  os << "SQL_NUMERIC_STRUCT(precision=" << static_cast<unsigned>(value.precision)
     << ", scale=" << static_cast<unsigned>(static_cast<unsigned char>(value.scale))
     << ", sign=" << static_cast<unsigned>(value.sign) << ", val=" << tracehex(value.val, sizeof(value.val)) << ")";
  return os;
}

}  // namespace TROBIX
