/*
 * Turns one bound host value of a row into its field in the parameters part. Control enters at
 * translateInput, which settles unset parameters first, then the NULL and default indicators, then
 * missing data pointers, and only then hands the value to the conversion for its host type. NULLs,
 * the table placeholder and the integer writers end in putFixedField, which appends a type code
 * and value bytes at the part's row offset. That offset and the part's open-field marks are the
 * state carried from one value to the next. Problems with the value go to the item's error object,
 * while a full buffer is reported by return code alone.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

constexpr TROBIX_Length kIndicatorNull = -1;
constexpr TROBIX_Length kIndicatorDataAtExecute = -2;
constexpr TROBIX_Length kIndicatorDefault = -5;
// This is an upper bound, not a single value: an indicator at or below it means data at execute,
// so -150 counts, while -99 does not.
constexpr TROBIX_Length kIndicatorDataAtExecuteHint = -100;
constexpr std::uint8_t kKuvoItabPlaceholder = TypeCode_KUVO_ITAB;

// Takes the indicator's value, so a caller must first make sure that there is an indicator to
// read.
bool isDataAtExecute(TROBIX_Length indicator) {
  return indicator == kIndicatorDataAtExecute || indicator <= kIndicatorDataAtExecuteHint;
}

// The NULL type code of a value of `datatype` bound as a text or other
// host type without a NULL code of its own.
std::uint8_t nullCodeOfDatatype(std::uint8_t datatype) {
  // Codes below LONGDATE have their NULL code 128 higher, so NVARCHAR, code 11, gives 139.
  if (datatype < TypeCode_LONGDATE) return static_cast<std::uint8_t>(datatype + 128);
  // The newer date and time types have no NULL code at plus 128 here; they share those of the
  // older types. LONGDATE and SECONDDATE give 144, DAYDATE 142 and SECONDTIME 143. Other codes
  // from LONGDATE upwards follow the plus 128 rule again.
  switch (datatype) {
    case TypeCode_LONGDATE:
    case TypeCode_SECONDDATE:
      return TypeCode_TIMESTAMP_NULL;
    case TypeCode_DAYDATE:
      return TypeCode_DATE_NULL;
    case TypeCode_SECONDTIME:
      return TypeCode_TIME_NULL;
    default:
      return static_cast<std::uint8_t>(datatype + 128);
  }
}

// The host type decides first, and the column's type matters only in the default case. A FLOAT
// bound to a DOUBLE column therefore sends the REAL code, 134, while a text bound to a LONGDATE
// column sends the TIMESTAMP code, 144.
std::uint8_t nullCode(TROBIX_HostType hosttype, std::uint8_t datatype) {
  switch (hosttype) {
    case TROBIX_HOSTTYPE_PARAMETER_NOTSET:
      return TypeCode_NULL_NULL;
    case TROBIX_HOSTTYPE_BINARY:
    case TROBIX_HOSTTYPE_GUID:
      return TypeCode_BINARY_NULL;
    // Integers of every width and sign share one NULL code, 129; a NULL has no value bytes, so the
    // width makes no difference to the field's size.
    case TROBIX_HOSTTYPE_UINT1:
    case TROBIX_HOSTTYPE_INT1:
    case TROBIX_HOSTTYPE_UINT2:
    case TROBIX_HOSTTYPE_INT2:
    case TROBIX_HOSTTYPE_UINT4:
    case TROBIX_HOSTTYPE_INT4:
    case TROBIX_HOSTTYPE_UINT8:
    case TROBIX_HOSTTYPE_INT8:
      return TypeCode_TINYINT_NULL;
    case TROBIX_HOSTTYPE_DOUBLE:
      return TypeCode_DOUBLE_NULL;
    case TROBIX_HOSTTYPE_FLOAT:
      return TypeCode_REAL_NULL;
    case TROBIX_HOSTTYPE_ODBCDATE:
    case TROBIX_HOSTTYPE_ODBCTIME:
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP:
      return TypeCode_TIMESTAMP_NULL;
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
    case TROBIX_HOSTTYPE_DECIMAL:
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3:
    case TROBIX_HOSTTYPE_QIV_PACKED_15_3:
    case TROBIX_HOSTTYPE_QIV_TIMESTAMP:
      return TypeCode_DECIMAL_NULL;
    case TROBIX_HOSTTYPE_BLOB:
      return TypeCode_BLOB_NULL;
    case TROBIX_HOSTTYPE_ASCII_CLOB:
      return TypeCode_CLOB_NULL;
    case TROBIX_HOSTTYPE_UTF8_CLOB:
    case TROBIX_HOSTTYPE_UCS2_BE_CLOB:
    case TROBIX_HOSTTYPE_UCS2_LE_CLOB:
    case TROBIX_HOSTTYPE_UTF16_BE_CLOB:
    case TROBIX_HOSTTYPE_UTF16_LE_CLOB:
    case TROBIX_HOSTTYPE_CESU8_CLOB:
      return TypeCode_NCLOB_NULL;
    default:
      return nullCodeOfDatatype(datatype);
  }
}

// Copies byte by byte because the address may not be aligned for T, where reading through a T
// pointer would be undefined behaviour.
template <class T>
T loadValue(const unsigned char* data) {
  T value;
  std::memcpy(&value, data, sizeof value);
  return value;
}

// The LOB handle a LOB host variable holds.
LOBData& lobAt(const unsigned char* data) { return *reinterpret_cast<LOBData*>(const_cast<unsigned char*>(data)); }

}  // namespace

// Sets the conversion error with the parameter's index, the host type and the column type, and
// returns TROBIX_NOT_OK so that a caller can return the result directly.
TROBIX_Retcode Translator::failOpenField(TranslatorItem& citem, TROBIX_HostType hosttype) const {
  citem.getError().setRuntimeError(citem, TROBIX_ERR_CONVERSION_FAILED_ISS, static_cast<int>(m_index),
                                   hosttype_tostr(hosttype), getDataTypeName());
  return TROBIX_NOT_OK;
}

// Reads precision and scale out of a length indicator that carries them as a code instead of a
// length. Both outputs are written only when the result is true; a missing indicator and a
// malformed code set different errors.
bool Translator::decimalLengthCode(TranslatorItem& citem, const TROBIX_Length* lengthindicator, int& precision,
                                   int& scale) const {
  if (lengthindicator == nullptr) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_DECIMAL_INDICATOR_I, static_cast<int>(m_index));
    return false;
  }
  if (!isDecimalLengthCode(*lengthindicator)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECIMAL_INDICATOR_CORRUPT_I, static_cast<int>(m_index));
    return false;
  }
  precision = static_cast<int>(decimalCodePrecision(*lengthindicator));
  scale = static_cast<int>(decimalCodeScale(*lengthindicator));
  return true;
}

bool Translator::readPackedDecimal(TranslatorItem& citem, const unsigned char* data, TROBIX_Length datalength,
                                   int precision, int scale, Decimal& decimal) const {
  // A packed decimal has one half-byte for each digit and one for the sign, rounded up to whole
  // bytes. Precision 5 needs 6 halves, so (5 + 2) / 2 = 3 bytes; precision 4 needs 5 halves and
  // also takes 3.
  const TROBIX_Length bytes = (precision + 2) / 2;
  // Checked before the digits are read, so that a short buffer is not read past its end. A longer
  // one is accepted, and only the computed bytes are used.
  if (datalength < bytes) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECIMAL_BUFFER_TOO_SHORT_I, static_cast<int>(m_index));
    return false;
  }
  if (!decimal.fromPackedDecimal(data, static_cast<std::size_t>(bytes), precision, scale)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     hosttype_tostr(TROBIX_HOSTTYPE_DECIMAL), getDataTypeName());
    return false;
  }
  return true;
}

// Appends a complete field, the type code and then `size` value bytes, or nothing at all. The host
// type serves only the error text. TROBIX_BUFFER_FULL leaves the row offset where it was and sets
// no error, so the caller can tell lack of room from a bad value.
TROBIX_Retcode Translator::putFixedField(ParametersPart& datapart, TranslatorItem& citem, std::uint8_t typecode,
                                         const void* value, unsigned size, TROBIX_HostType hosttype) const {
  // A non-zero field size means that an earlier field is still open; writing here would put a new
  // type code in the middle of it.
  if (datapart.m_fieldsize != 0) return failOpenField(citem, hosttype);
  const unsigned needed = 1 + size;
  // The offset is compared with the remaining bytes before it is subtracted from them, so the
  // difference cannot wrap below zero. With 64 bytes remaining, offset 59 leaves 5, enough for an
  // INT field of 1 + 4 bytes; offset 60 does not.
  if (!datapart.isValid() || datapart.m_rowOffset > datapart.getRemainingBytes() ||
      needed > datapart.getRemainingBytes() - datapart.m_rowOffset) {
    datapart.m_fielddataoffset = 0;
    datapart.m_fieldsize = 0;
    return TROBIX_BUFFER_FULL;
  }
  unsigned char* field = datapart.getWriteData() + datapart.m_rowOffset;
  field[0] = typecode;
  // Fields without a value pass a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size != 0) std::memcpy(field + 1, value, size);
  // Moved on only after the bytes are in place; the next field of the row starts here.
  datapart.m_rowOffset += needed;
  datapart.m_fielddataoffset = 0;
  datapart.m_fieldsize = 0;
  return TROBIX_OK;
}

// A NULL is its type code alone, one byte, with no value behind it.
TROBIX_Retcode Translator::translateNullInput(ParametersPart& datapart, const Parameter& parameter,
                                              TranslatorItem& citem) const {
  return putFixedField(datapart, citem, nullCode(parameter.m_hosttype, datatype.getByte()), nullptr, 0,
                       parameter.m_hosttype);
}

// Writes just the one-byte placeholder; nothing of the bound data goes into the row.
TROBIX_Retcode Translator::translateKuvoItabInput(ParametersPart& datapart, const Parameter& parameter,
                                                  TranslatorItem& citem) const {
  return putFixedField(datapart, citem, kKuvoItabPlaceholder, nullptr, 0, parameter.m_hosttype);
}

// Writes 5 bytes with the INT type code whatever the column's own type is. A value of -2 becomes
// 03 FE FF FF FF.
TROBIX_Retcode Translator::addIntegerParameter(ParametersPart& datapart, TranslatorItem& citem, int value) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::addIntegerParameter");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  unsigned char bytes[4];
  const std::uint32_t v = static_cast<std::uint32_t>(value);
  // Little-endian, as the host is (the wire views insist on it): one store.
  Communication::Protocol::impl::store(bytes, v);
  return traceReturn(putFixedField(datapart, citem, TypeCode_INT, bytes, 4, TROBIX_HOSTTYPE_INT4),
                     TROBIX_TRACE_FRAME);
}

// The 64-bit counterpart: 9 bytes, the BIGINT type code and then the value with its lowest byte
// first.
TROBIX_Retcode Translator::addBigIntegerParameter(ParametersPart& datapart, TranslatorItem& citem,
                                                  std::int64_t value) const {
  TROBIX_TRACE_METHOD(&citem, "Translator::addBigIntegerParameter");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  unsigned char bytes[8];
  const std::uint64_t v = static_cast<std::uint64_t>(value);
  // Little-endian, as the host is (the wire views insist on it): one store.
  Communication::Protocol::impl::store(bytes, v);
  return traceReturn(putFixedField(datapart, citem, TypeCode_BIGINT, bytes, 8, TROBIX_HOSTTYPE_INT8),
                     TROBIX_TRACE_FRAME);
}

// The C-type and structure values, handed on by reference: in place
// where they are aligned (the frame then holds nothing the stack protector
// checks), else a copy, apart.
template <class T>
[[gnu::noinline]] TROBIX_Retcode Translator::translateCopied(ParametersPart& datapart, TranslatorItem& citem,
                                                             const unsigned char* data) const {
  // The copy is a temporary that lives until the call returns, so the reference passed on is valid
  // for the conversion but not after it.
  return translateInput(datapart, citem, loadValue<T>(data), nullptr);
}

// T selects the translateInput overload, so it must be exactly the type that the conversion takes.
// Bound rows may place a value at any address: an int at an address that leaves 2 when divided by
// 4 goes through the copy, one that leaves 0 is read where it lies.
template <class T>
TROBIX_Retcode Translator::translateFixed(ParametersPart& datapart, TranslatorItem& citem,
                                          const unsigned char* data) const {
  if (reinterpret_cast<std::uintptr_t>(data) % alignof(T) != 0) return translateCopied<T>(datapart, citem, data);
  return translateInput(datapart, citem, *reinterpret_cast<const T*>(data), nullptr);
}

// Handles the host types whose value lies directly in the bound buffer. The result says whether
// the host type was one of them, not whether the conversion worked; that is in `rc`, which stays
// untouched when the result is false. For text and binary types `data` may be null.
bool Translator::translateWholeValue(ParametersPart& datapart, TranslatorItem& citem, TROBIX_HostType hosttype,
                                     const unsigned char* data, const TROBIX_Length* ind, TROBIX_Length len,
                                     bool terminate, unsigned int scale, TROBIX_Retcode& rc) const {
  switch (hosttype) {
    case TROBIX_HOSTTYPE_BINARY: rc = translateBinaryInput(datapart, citem, data, ind, len); break;
    case TROBIX_HOSTTYPE_ASCII:
      rc = translateAsciiInput(datapart, citem, data, ind, len, terminate, false);
      break;
    // Differs from plain ASCII only in the last argument, which forces 7-bit text.
    case TROBIX_HOSTTYPE_QIV_ASCII:
      rc = translateAsciiInput(datapart, citem, data, ind, len, terminate, true);
      break;
    case TROBIX_HOSTTYPE_UTF8: rc = translateUTF8Input(datapart, citem, data, ind, len, terminate); break;
    case TROBIX_HOSTTYPE_UCS2_BE:
      rc = translateUCS2BEInput(datapart, citem, data, ind, len, terminate);
      break;
    case TROBIX_HOSTTYPE_UCS2_LE:
      rc = translateUCS2LEInput(datapart, citem, data, ind, len, terminate);
      break;
    case TROBIX_HOSTTYPE_UINT1: rc = translateFixed<unsigned char>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_INT1: rc = translateFixed<signed char>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_UINT2: rc = translateFixed<unsigned short>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_INT2: rc = translateFixed<short>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_UINT4: rc = translateFixed<unsigned int>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_INT4: rc = translateFixed<int>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_UINT8: rc = translateFixed<std::uint64_t>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_INT8: rc = translateFixed<std::int64_t>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_DOUBLE: rc = translateFixed<double>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_FLOAT: rc = translateFixed<float>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_ODBCDATE: rc = translateFixed<SQL_DATE_STRUCT>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_ODBCTIME: rc = translateFixed<SQL_TIME_STRUCT>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_ODBCTIMESTAMP: rc = translateFixed<SQL_TIMESTAMP_STRUCT>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_ODBCNUMERIC:
      // Bytes only: any address holds one in place.
      static_assert(alignof(SQL_NUMERIC_STRUCT) == 1, "a numeric structure is bytes");
      rc = translateInput(datapart, citem, *reinterpret_cast<const SQL_NUMERIC_STRUCT*>(data), scale, nullptr);
      break;
    case TROBIX_HOSTTYPE_GUID: rc = translateFixed<GUID>(datapart, citem, data); break;
    case TROBIX_HOSTTYPE_DECIMAL: rc = translateDecimalInput(datapart, citem, data, ind, len, nullptr); break;
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3:
      rc = translateQivPacked_8_3_Input(datapart, citem, data, ind, len, nullptr);
      break;
    case TROBIX_HOSTTYPE_QIV_PACKED_15_3:
      rc = translateQivPacked_15_3_Input(datapart, citem, data, ind, len, nullptr);
      break;
    case TROBIX_HOSTTYPE_QIV_TIMESTAMP:
      rc = translateQivTimestampInput(datapart, citem, data, ind, len, nullptr);
      break;
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
      rc = translateIBMDecFloatInput(datapart, citem, reinterpret_cast<const TROBIX_DecFloat*>(data), ind, len,
                                     nullptr);
      break;
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      rc = translateIntelDecFloatInput(datapart, citem, reinterpret_cast<const TROBIX_DecFloat*>(data), ind, len,
                                       nullptr);
      break;
    default:
      return false;
  }
  return true;
}

// Makes the binding for this one call. A caller with many rows can build an InputBinding once and
// use the other overload; the binding points to the parameter, which must therefore outlive it.
TROBIX_Retcode Translator::translateInput(ParametersPart& datapart, const Parameter& parameter,
                                          TranslatorItem& citem, TROBIX_Length arrayoffset, TROBIX_Length rowsize,
                                          unsigned int scale) {
  return translateInput(datapart, impl::InputBinding(parameter, rowsize), citem, arrayoffset, scale);
}

TROBIX_Retcode Translator::translateInput(ParametersPart& datapart, const impl::InputBinding& binding,
                                          TranslatorItem& citem, TROBIX_Length arrayoffset, unsigned int scale) {
  TROBIX_TRACE_METHOD(&citem, "Translator::translateInput");
  traceArgument(TROBIX_TRACE_FRAME, "arrayoffset", arrayoffset);
  traceArgument(TROBIX_TRACE_FRAME, "rowsize", binding.rowsize);
  const Parameter& parameter = *binding.parameter;
  const TROBIX_HostType hosttype = parameter.m_hosttype;
  // Comes before the indicator is looked at, so an unset parameter is an error even when its
  // indicator says NULL or default.
  if (hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_PARAMETER_NOT_SET_I, static_cast<int>(m_index));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }

  const TROBIX_Length* ind = binding.indicators.at(arrayoffset);
  if (ind != nullptr) {
    // NULL and default are settled before the data address is computed, so neither needs a data
    // pointer, and a NULL works even for host types that the dispatch below rejects.
    if (*ind == kIndicatorNull) return traceReturn(translateNullInput(datapart, parameter, citem), TROBIX_TRACE_FRAME);
    if (*ind == kIndicatorDefault) {
      return traceReturn(translateDefaultInput(datapart, parameter, citem), TROBIX_TRACE_FRAME);
    }
  }
  const TROBIX_Length len = binding.length;
  const unsigned char* data = binding.data.at(arrayoffset);
  if (data == nullptr) {
    // A missing pointer stands only for an empty text or binary value. A
    // data-at-execute row is excused too, but only where a conversion can
    // live without data: fixed-size host types always read their value.
    const bool emptyValue =
        impl::mayBeEmptyWithoutData(hosttype) && (parameter.getBytesLength() == 0 || (ind != nullptr && *ind == 0));
    // An INT4 with indicator -2 and no data is refused here, since its conversion would read
    // through the null pointer; an ASCII text with the same indicator goes on.
    const bool dataAtExecute = ind != nullptr && isDataAtExecute(*ind) && impl::mayBeEmptyWithoutData(hosttype);
    if (!emptyValue && !dataAtExecute) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_NULL_PARAMETERADDR_I, static_cast<int>(m_index));
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
  }

  // Left unset because translateWholeValue fills it whenever it returns true, and otherwise each
  // case of the switch below does, the default included. A new case must assign it too.
  TROBIX_Retcode rc;
  if (translateWholeValue(datapart, citem, hosttype, data, ind, len, parameter.m_terminate, scale, rc)) {
    return traceReturn(rc, TROBIX_TRACE_FRAME);
  }
  // What remains are UCS4 texts, LOB handles, streams and tables. The LOB cases turn `data` into a
  // reference to the caller's handle, which relies on the null check above not excusing LOB host
  // types.
  switch (hosttype) {
    case TROBIX_HOSTTYPE_UCS4_BE:
      rc = translateUCS4BEInput(datapart, citem, data, ind, len, parameter.m_terminate);
      break;
    case TROBIX_HOSTTYPE_UCS4_LE:
      rc = translateUCS4LEInput(datapart, citem, data, ind, len, parameter.m_terminate);
      break;
    case TROBIX_HOSTTYPE_BLOB: rc = translateBinaryLOBInput(datapart, citem, lobAt(data), ind, arrayoffset); break;
    case TROBIX_HOSTTYPE_ASCII_CLOB:
      rc = translateAsciiLOBInput(datapart, citem, lobAt(data), ind, arrayoffset);
      break;
    case TROBIX_HOSTTYPE_UTF8_CLOB: rc = translateUTF8LOBInput(datapart, citem, lobAt(data), ind, arrayoffset); break;
    case TROBIX_HOSTTYPE_UCS2_BE_CLOB:
      rc = translateUCS2BELOBInput(datapart, citem, lobAt(data), ind, arrayoffset);
      break;
    case TROBIX_HOSTTYPE_UCS2_LE_CLOB:
      rc = translateUCS2LELOBInput(datapart, citem, lobAt(data), ind, arrayoffset);
      break;
    case TROBIX_HOSTTYPE_UTF16_BE_CLOB:
      rc = translateUTF16BELOBInput(datapart, citem, lobAt(data), ind, arrayoffset);
      break;
    case TROBIX_HOSTTYPE_UTF16_LE_CLOB:
      rc = translateUTF16LELOBInput(datapart, citem, lobAt(data), ind, arrayoffset);
      break;
    case TROBIX_HOSTTYPE_CESU8_CLOB:
      rc = translateCESU8LOBInput(datapart, citem, lobAt(data), ind, arrayoffset);
      break;
    case TROBIX_HOSTTYPE_STREAM:
      rc = translateKuvoStreamInput(datapart, citem, const_cast<unsigned char*>(data), ind, len);
      break;
    case TROBIX_HOSTTYPE_KUVO_ITAB: rc = translateKuvoItabInput(datapart, parameter, citem); break;
    // Reached by unknown numbers and by known host types without an input conversion, such as
    // RAWHEX and CESU8.
    default:
      citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_HOSTTYPE_SI, hosttype_tostr(hosttype),
                                       static_cast<int>(m_index));
      rc = TROBIX_NOT_OK;
      break;
  }
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

}  // namespace Conversion
}  // namespace TROBIX
