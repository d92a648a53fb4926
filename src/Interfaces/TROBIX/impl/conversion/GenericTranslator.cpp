/*
 * Turns host values into parameter fields, and decimal digits into packed-decimal buffers.
 * Integers funnel into integerInput, decimal formats are first decoded into a Decimal for
 * putDecimalField, and text goes through one template that measures it and skips leading blanks.
 * For a fixed-scale DECIMAL column, integers and decimals that may not fit are judged by
 * refuseUnfitDecimal as 0.d1...dn x 10^e before a field is added. In the other direction the Qiv
 * outputs supply a fixed length code to translateDecimalOutput, and translateDecimalOutputData
 * lays out the nibbles. The methods are const; errors are recorded in the TranslatorItem.
 */
#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/TextInput.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorItem.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace Conversion {

using namespace Communication::Protocol;

namespace {

// The fixed packed forms of the Qiv host types.
constexpr TROBIX_Length kQivPacked_8_3 = 0x40000F03;
constexpr TROBIX_Length kQivPacked_15_3 = 0x40001D03;
constexpr TROBIX_Length kQivTimestamp = 0x40000F00;
// Both 64-bit inputs compare against this: the signed one sends this single value as DECIMAL, the
// unsigned one this value and those above it.
constexpr std::int64_t kBigIntTop = 9223372036854775807LL;  // BIGINT never carries this value

}  // namespace

// Checks the value against the column in two stages: a cheap comparison of the raw coefficient,
// then refuseUnfitDecimalValue for whatever does not pass it. The value is sent as given, not
// rounded to the scale, since the server does that.
TROBIX_Retcode GenericTranslator::putDecimalField(ParametersPart& datapart, TranslatorItem& citem,
                                                  const Decimal& value, TROBIX_HostType hosttype) const {
  // Zero has no digits that could be too many. For other values the mask keeps the low 49 bits of
  // the upper word, which with the 64 bits of the lower word make a 113-bit coefficient, wide
  // enough for 34 digits; the 15 bits above them must stay out of the comparison.
  if (getDataType() == TypeCode_DECIMAL && !isDecimalFloat() && !value.isZero()) {
    // A value without digits past the scale is the one the column keeps,
    // its 34 digits at most: only its integer digits can be too many.
    const conversion_impl::uint128 coefficient =
        static_cast<conversion_impl::uint128>(value.m_data[1] & ((std::uint64_t{1} << 49) - 1)) << 64 |
        value.m_data[0];
    const int exponent = value.getExponent();
    const int scale = static_cast<int>(getFraction(true));
    // The digits the coefficient may have: below 10^room.
    const int room = getLength() - scale - exponent;
    // Into DECIMAL(10,2), 123.45 is 12345 x 10^-2, so room is 10 - 2 + 2 = 10, and 12345 < 10^10
    // passes. The tests of room against 0 and kMaxDigits must come before the table lookup, as
    // they bound its index.
    const bool fits = exponent >= -scale && room > 0 &&
                      (room > Decimal::kMaxDigits ||
                       coefficient < conversion_impl::kPow10[room]);
    // Failing the quick test is not yet a refusal: 1.500 held as 1500 x 10^-3 fails it at scale 2,
    // yet the full check drops the trailing zeros and returns TROBIX_OK.
    if (!fits) {
      const TROBIX_Retcode rc = refuseUnfitDecimalValue(citem, value, hosttype);
      if (rc != TROBIX_OK) return rc;
    }
  }
  return putFixedField(datapart, citem, TypeCode_DECIMAL, value.data(), 16, hosttype);
}

// Restates coefficient x 10^exponent as 0.d1...dn x 10^e by adding the digit count to the
// exponent: 12345 x 10^-2 has n = 5, so e = 3, and 0.12345 x 10^3 is 123.45.
TROBIX_Retcode GenericTranslator::refuseUnfitDecimalValue(TranslatorItem& citem, const Decimal& value,
                                                          TROBIX_HostType hosttype) const {
  unsigned char digits[40];
  const std::size_t n = value.getDigits(digits);
  return refuseUnfitDecimal(citem, digits, n, static_cast<long>(n) + value.getExponent(), value.isNegative(),
                            hosttype);
}

// Works out what rounding to the scale would leave, without changing the digits, and tests two
// limits: the places up to the scale against the precision, and the significant digits against
// kMaxDigits. TROBIX_OK means only that no refusal is due here; zero and columns that are not
// judged get it too.
TROBIX_Retcode GenericTranslator::refuseUnfitDecimal(TranslatorItem& citem, const unsigned char* digits,
                                                     std::size_t n, long e, bool negative,
                                                     TROBIX_HostType hosttype) const {
  // Trailing zeros are no digits of 0.d1...dn: 1000, "1000.00" and 1E3 are
  // all 0.1E4, judged and named alike.
  while (n > 0 && digits[n - 1] == 0) --n;
  const long precision = getLength();
  const long scale = static_cast<long>(getFraction(true));
  // Only a fixed-scale DECIMAL of a sound precision is judged here; the
  // server judges the rest.
  if (getDataType() != TypeCode_DECIMAL || isDecimalFloat() || precision <= 0 || precision > 38 ||
      scale > precision || n == 0) {
    return TROBIX_OK;
  }
  // The digits the value keeps at the scale; fewer than none round to zero.
  const long kept = e + scale;
  // For DECIMAL(5,2), 123.45 has e = 3 and keeps 5 digits, which fits; 1234.5 has e = 4 and would
  // need 6 places, which does not.
  bool fits = kept <= precision;
  // At scale 2, 0.0009 has e = -3, so kept is -1 and no digit can round up. With kept at 0 the
  // first digit still decides: 0.005 becomes 0.01.
  if (fits && kept >= 0) {
    // If the value has fewer digits than it may keep, the places after them are zeros and do not
    // count as significant.
    long significant = std::min(kept, static_cast<long>(n));
    // digits[kept] is the first dropped digit, so the comparison with n guards the read.
    if (kept < static_cast<long>(n) && digits[kept] >= 5) {
      // Rounded up: the nines before the first dropped digit carry.
      long i = kept - 1;
      while (i >= 0 && digits[i] == 9) --i;
      // Nines that carry turn into zeros, so the significant digits end at the one raised; if all
      // were nines, a single 1 remains one place further left. 999.995 into DECIMAL(5,2) keeps
      // five nines and becomes 1000.00, which needs 6 places and is refused although kept was
      // within the precision.
      significant = i < 0 ? 1 : i + 1;
      fits = i >= 0 || kept + 1 <= precision;
    } else {
      while (significant > 0 && digits[significant - 1] == 0) --significant;
    }
    // A DECIMAL(38,0) has places for 35 significant digits, but the wire form does not, so such a
    // value is refused; 10^37 passes with its single significant digit.
    fits = fits && significant <= Decimal::kMaxDigits;
  }
  if (fits) return TROBIX_OK;
  // The value as 0.<digits>E<e>, as a DECIMAL's overflow names it.
  char text[64];
  char* out = text;
  if (negative) *out++ = '-';
  *out++ = '0';
  *out++ = '.';
  // The cap bounds the text: sign, "0." and 40 digits take at most 43 of the 64 bytes, and
  // snprintf confines the suffix to the rest. The digits shown are those before rounding.
  const std::size_t shown = std::min<std::size_t>(n, 40);
  for (std::size_t i = 0; i < shown; ++i) *out++ = static_cast<char>('0' + digits[i]);
  std::snprintf(out, static_cast<std::size_t>(text + sizeof text - out), "%sE%ld", shown < n ? "..." : "", e);
  citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, static_cast<int>(m_index),
                                   hosttype_tostr(hosttype), getDataTypeName(), text);
  return TROBIX_OVERFLOW;
}

// Common end of the integer inputs whose value goes as BIGINT. The host type serves only to name
// the value in an error, and a refusal returns before a field is added.
TROBIX_Retcode GenericTranslator::integerInput(ParametersPart& datapart, TranslatorItem& citem, std::int64_t value,
                                               TROBIX_HostType hosttype) const {
  if (getDataType() == TypeCode_DECIMAL && !isDecimalFloat()) {
    const TROBIX_Retcode rc = refuseUnfitInteger(citem, value, hosttype);
    if (rc != TROBIX_OK) return rc;
  }
  return addBigIntegerParameter(datapart, citem, value);
}

// Splits the magnitude into decimal digits for refuseUnfitDecimal. An integer of n digits is
// 0.d1...dn x 10^n, so e is the digit count: 1234 is 0.1234 x 10^4.
TROBIX_Retcode GenericTranslator::refuseUnfitInteger(TranslatorItem& citem, std::int64_t value,
                                                     TROBIX_HostType hosttype) const {
  // Negating in unsigned arithmetic keeps the lowest int64_t defined: its magnitude
  // 9223372036854775808 does not fit the signed type.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  unsigned char digits[20];
  std::size_t n = 0;
  // Division yields the last digit first, hence the reversal afterwards. Zero runs no turn and
  // leaves n at 0, which counts as fitting.
  for (; magnitude != 0; magnitude /= 10) digits[n++] = static_cast<unsigned char>(magnitude % 10);
  std::reverse(digits, digits + n);
  return refuseUnfitDecimal(citem, digits, n, static_cast<long>(n), value < 0, hosttype);
}

// ---- Integers ----

TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const signed char& value, WriteLOB*) const {
  // Widening to int64_t is exact here and in the other overloads up to 32 bits, signed or
  // unsigned, so none of them needs the DECIMAL route.
  return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_INT1);
}
TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem, const short& value,
                                                 WriteLOB*) const {
  return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_INT2);
}
TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem, const int& value,
                                                 WriteLOB*) const {
  return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_INT4);
}
TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const unsigned char& value, WriteLOB*) const {
  return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_UINT1);
}
TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const unsigned short& value, WriteLOB*) const {
  return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_UINT2);
}
TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const unsigned int& value, WriteLOB*) const {
  return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_UINT4);
}

TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const std::int64_t& value, WriteLOB*) const {
  // What remains after this line is the positive top value, so the cast to uint64_t below cannot
  // change it.
  if (value != kBigIntTop) return integerInput(datapart, citem, value, TROBIX_HOSTTYPE_INT8);
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateInput(int64_t)");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  return traceReturn(putDecimalField(datapart, citem, Decimal(static_cast<std::uint64_t>(value)), TROBIX_HOSTTYPE_INT8),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const std::uint64_t& value, WriteLOB*) const {
  // The comparison is made unsigned, before the cast: below the top value int64_t holds the number
  // exactly. From there on it goes as DECIMAL, whose 34 digits have room for the 20 a uint64_t can
  // have.
  if (value < static_cast<std::uint64_t>(kBigIntTop)) {
    return integerInput(datapart, citem, static_cast<std::int64_t>(value), TROBIX_HOSTTYPE_UINT8);
  }
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateInput(uint64_t)");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  return traceReturn(putDecimalField(datapart, citem, Decimal(value), TROBIX_HOSTTYPE_UINT8), TROBIX_TRACE_FRAME);
}

// ---- Binary floating point, sent bit for bit ----

TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem, const double& value,
                                                 WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateInput(double)");
  traceArgument(TROBIX_TRACE_FRAME, "value", value);
  // The byte count must agree with both the type code and the object behind the pointer. No fit
  // against a DECIMAL column is tested for floating point; the conversion is left to the server.
  return traceReturn(putFixedField(datapart, citem, TypeCode_DOUBLE, &value, 8, TROBIX_HOSTTYPE_DOUBLE),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem, const float& value,
                                                 WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateInput(float)");
  // Widened for the trace alone; the field takes the four bytes of the float itself.
  traceArgument(TROBIX_TRACE_FRAME, "value", static_cast<double>(value));
  return traceReturn(putFixedField(datapart, citem, TypeCode_REAL, &value, 4, TROBIX_HOSTTYPE_FLOAT),
                     TROBIX_TRACE_FRAME);
}

// ---- Decimals ----

TROBIX_Retcode GenericTranslator::translateInput(ParametersPart& datapart, TranslatorItem& citem,
                                                 const SQL_NUMERIC_STRUCT& value, unsigned int scale,
                                                 WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateInput(SQL_NUMERIC_STRUCT)");
  // Converted before the field opens, so that a failure leaves the part as it was.
  Decimal decimal;
  if (SQLNumeric::numericToDecimal(decimal, value, scale) != TROBIX_OK) {
    return traceReturn(failOpenField(citem, TROBIX_HOSTTYPE_ODBCNUMERIC), TROBIX_TRACE_FRAME);
  }
  return traceReturn(putDecimalField(datapart, citem, decimal, TROBIX_HOSTTYPE_ODBCNUMERIC), TROBIX_TRACE_FRAME);
}

// Takes precision and scale from the length indicator, then the packed digits into a Decimal, then
// goes through the column check in putDecimalField. Each step returns on failure before the field
// would be added.
TROBIX_Retcode GenericTranslator::translateDecimalInput(ParametersPart& datapart, TranslatorItem& citem,
                                                        const unsigned char* data,
                                                        const TROBIX_Length* lengthindicator,
                                                        TROBIX_Length datalength, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateDecimalInput");
  int precision = 0, scale = 0;
  if (!decimalLengthCode(citem, lengthindicator, precision, scale)) return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  // There cannot be more fraction digits than digits, so this is refused before the data is read.
  // Equality is allowed: precision 3 and scale 3 describe 0.123.
  if (precision < scale) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_DECIMAL_SPECIFICATION_III, static_cast<int>(m_index),
                                     precision, scale);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  Decimal decimal;
  if (!readPackedDecimal(citem, data, datalength, precision, scale, decimal))
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  return traceReturn(putDecimalField(datapart, citem, decimal, TROBIX_HOSTTYPE_DECIMAL), TROBIX_TRACE_FRAME);
}

// The host's own indicator and length are ignored: the form is fixed, so its code and byte count
// are supplied here. The other two Qiv inputs work the same way.
TROBIX_Retcode GenericTranslator::translateQivPacked_8_3_Input(ParametersPart& datapart, TranslatorItem& citem,
                                                               const unsigned char* data, const TROBIX_Length*,
                                                               TROBIX_Length, WriteLOB* writelob) const {
  return translateDecimalInput(datapart, citem, data, &kQivPacked_8_3, 8, writelob);
}

TROBIX_Retcode GenericTranslator::translateQivPacked_15_3_Input(ParametersPart& datapart, TranslatorItem& citem,
                                                                const unsigned char* data, const TROBIX_Length*,
                                                                TROBIX_Length, WriteLOB* writelob) const {
  return translateDecimalInput(datapart, citem, data, &kQivPacked_15_3, 15, writelob);
}

TROBIX_Retcode GenericTranslator::translateQivTimestampInput(ParametersPart& datapart, TranslatorItem& citem,
                                                             const unsigned char* data, const TROBIX_Length*,
                                                             TROBIX_Length, WriteLOB* writelob) const {
  return translateDecimalInput(datapart, citem, data, &kQivTimestamp, 8, writelob);
}

// Serves both decimal floating-point encodings: dpd picks the decoder and the host type named in
// errors, while the length, from the indicator if there is one, picks the 8-byte or 16-byte form.
// Each combination ends as a Decimal on the common DECIMAL path.
TROBIX_Retcode GenericTranslator::translateDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                                         const TROBIX_DecFloat* value,
                                                         const TROBIX_Length* lengthindicator,
                                                         TROBIX_Length datalength, bool dpd) const {
  const TROBIX_HostType hosttype = dpd ? TROBIX_HOSTTYPE_DECFLOAT_IBM : TROBIX_HOSTTYPE_DECFLOAT_INTEL;
  const TROBIX_Length length = lengthindicator != nullptr ? *lengthindicator : datalength;
  // The length decides how the bytes at data are read, so any other number, from the indicator or
  // from datalength, must stop here.
  if (length != 8 && length != 16) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECFLOAT_UNSUPPORTED_LENGTH_II, static_cast<int>(length),
                                     static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  const unsigned char* data = reinterpret_cast<const unsigned char*>(value);
  // An infinity or NaN has no number to send; as decimal128 it would even
  // read as NULL.
  if (Decimal::isSpecialDecFloat(data, static_cast<std::size_t>(length))) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_NUMERIC_VALUE_ISS, static_cast<int>(m_index),
                                     hosttype_tostr(hosttype), getDataTypeName());
    return TROBIX_NOT_OK;
  }
  Decimal decimal;
  // The 16-byte form without dpd is handed straight to the constructor; the other three go through
  // a conversion call.
  if (length == 16) {
    if (dpd) {
      // Cannot fail: the widening forms always give TROBIX_OK.
      (void)decimal.fromDPD128(data);
    } else {
      decimal = Decimal(data);
    }
  } else if (dpd) {
    // Cannot fail: the widening forms always give TROBIX_OK.
    (void)decimal.fromDPD64(data);
  } else {
    // Cannot fail: the widening forms always give TROBIX_OK.
    (void)decimal.fromSmallDecimal(data);
  }
  return putDecimalField(datapart, citem, decimal, hosttype);
}

TROBIX_Retcode GenericTranslator::translateIBMDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                                            const TROBIX_DecFloat* data,
                                                            const TROBIX_Length* lengthindicator,
                                                            TROBIX_Length datalength, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateIBMDecFloatInput");
  return traceReturn(translateDecFloatInput(datapart, citem, data, lengthindicator, datalength, true),
                     TROBIX_TRACE_FRAME);
}

TROBIX_Retcode GenericTranslator::translateIntelDecFloatInput(ParametersPart& datapart, TranslatorItem& citem,
                                                              const TROBIX_DecFloat* data,
                                                              const TROBIX_Length* lengthindicator,
                                                              TROBIX_Length datalength, WriteLOB*) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateIntelDecFloatInput");
  return traceReturn(translateDecFloatInput(datapart, citem, data, lengthindicator, datalength, false),
                     TROBIX_TRACE_FRAME);
}

// ---- Text ----

template <int N>
TROBIX_Retcode GenericTranslator::translateTextInput(ParametersPart& datapart, TranslatorItem& citem,
                                                     const unsigned char* data,
                                                     const TROBIX_Length* lengthindicator, TROBIX_Length datalength,
                                                     bool terminate) const {
  // N stands for the encoding: the callers below use 1 for ASCII, 4 for UTF-8, 2 and 3 for big-
  // and little-endian UCS-2, and 8 and 9 likewise for UCS-4. Length and pointers count bytes, so
  // kUnit is the step from one unit to the next.
  constexpr int kUnit = impl::unitSizeOf(N);
  TROBIX_Length length = 0;
  // The end of the text depends on this length, so a failure must return before end is formed.
  if (!impl::textLength<N>(data, lengthindicator, datalength, terminate, length)) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_INVALID_LENGTHINDICATOR_I, static_cast<int>(m_index));
    return TROBIX_NOT_OK;
  }
  const unsigned char* p = data;
  // A null pointer makes p and end both null: neither loop below advances, and addCharacterData
  // receives an empty range.
  const unsigned char* end = data == nullptr ? nullptr : data + length;
  // Only p moves, so blanks after the text stay, and text of nothing but blanks ends with p ==
  // end. In the wide forms the distance is tested before the read, so that with 2-byte units a
  // single last byte stops the loop instead of being read past.
  if (kUnit == 1) {
    while (p < end && impl::isCSpace(*p)) ++p;
  } else {
    // UCS-2 and UCS-4 inputs skip only these four.
    while (end - p >= kUnit && ::viz::isSpaceTabOrLineEnd(impl::unitAt<N>(p))) p += kUnit;
  }
  // The type code is STRING whatever the column is; this method tests no fit against a DECIMAL.
  return addCharacterData<N>(datapart, citem, TypeCode_STRING, p, end, true, false, false);
}

// The 7-bit switch of the interface is left unnamed and has no effect here.
TROBIX_Retcode GenericTranslator::translateAsciiInput(ParametersPart& datapart, TranslatorItem& citem,
                                                      const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                      TROBIX_Length datalength, bool terminate, bool) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateAsciiInput");
  return traceReturn(translateTextInput<1>(datapart, citem, data, lengthindicator, datalength, terminate),
                     TROBIX_TRACE_FRAME);
}
TROBIX_Retcode GenericTranslator::translateUTF8Input(ParametersPart& datapart, TranslatorItem& citem,
                                                     const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                     TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateUTF8Input");
  return traceReturn(translateTextInput<4>(datapart, citem, data, lengthindicator, datalength, terminate),
                     TROBIX_TRACE_FRAME);
}
TROBIX_Retcode GenericTranslator::translateUCS2BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateUCS2BEInput");
  return traceReturn(translateTextInput<2>(datapart, citem, data, lengthindicator, datalength, terminate),
                     TROBIX_TRACE_FRAME);
}
TROBIX_Retcode GenericTranslator::translateUCS2LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateUCS2LEInput");
  return traceReturn(translateTextInput<3>(datapart, citem, data, lengthindicator, datalength, terminate),
                     TROBIX_TRACE_FRAME);
}
TROBIX_Retcode GenericTranslator::translateUCS4BEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateUCS4BEInput");
  return traceReturn(translateTextInput<8>(datapart, citem, data, lengthindicator, datalength, terminate),
                     TROBIX_TRACE_FRAME);
}
TROBIX_Retcode GenericTranslator::translateUCS4LEInput(ParametersPart& datapart, TranslatorItem& citem,
                                                       const unsigned char* data, const TROBIX_Length* lengthindicator,
                                                       TROBIX_Length datalength, bool terminate) const {
  TROBIX_TRACE_METHOD(&citem, "GenericTranslator::translateUCS4LEInput");
  return traceReturn(translateTextInput<9>(datapart, citem, data, lengthindicator, datalength, terminate),
                     TROBIX_TRACE_FRAME);
}

// ---- Packed-decimal output ----

TROBIX_Retcode GenericTranslator::translateQivOutput(const unsigned char* readdata, char* data,
                                                     TROBIX_Length datalength, TROBIX_Length* lengthindicator,
                                                     TranslatorItem& citem, TROBIX_Length code) const {
  // The packed size lands in the local code word; the host's indicator
  // receives it only when the value was written.
  TROBIX_Length local = code;
  // The indicator word does double duty: translateDecimalOutputData can read precision and scale
  // from it and later stores the byte count in it. Passing the local word lets a null
  // lengthindicator work and keeps the host's own indicator content out of the conversion.
  const TROBIX_Retcode rc = translateDecimalOutput(readdata, data, datalength, &local, citem);
  // Truncation counts as written, since the buffer then holds the value with fraction digits cut
  // off. On any other return code the host's indicator keeps its content.
  if ((rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) && lengthindicator != nullptr) *lengthindicator = local;
  return rc;
}

// The three Qiv outputs differ only in the code they pass. Unlike the inputs they hand on the
// host's datalength, so a buffer below the packed size can be refused.
TROBIX_Retcode GenericTranslator::translateQivTimestampOutput(const unsigned char* readdata, char* data,
                                                              TROBIX_Length datalength,
                                                              TROBIX_Length* lengthindicator,
                                                              TranslatorItem& citem) const {
  return translateQivOutput(readdata, data, datalength, lengthindicator, citem, kQivTimestamp);
}
TROBIX_Retcode GenericTranslator::translateQivPacked_8_3_Output(const unsigned char* readdata, char* data,
                                                                TROBIX_Length datalength,
                                                                TROBIX_Length* lengthindicator,
                                                                TranslatorItem& citem) const {
  return translateQivOutput(readdata, data, datalength, lengthindicator, citem, kQivPacked_8_3);
}
TROBIX_Retcode GenericTranslator::translateQivPacked_15_3_Output(const unsigned char* readdata, char* data,
                                                                 TROBIX_Length datalength,
                                                                 TROBIX_Length* lengthindicator,
                                                                 TranslatorItem& citem) const {
  return translateQivOutput(readdata, data, datalength, lengthindicator, citem, kQivPacked_15_3);
}

// Gives each digit a nibble reckoned from precision, scale and exponent. For 12.345 at precision 5
// and scale 2, the digits are 12345 and the exponent is 2, so the first digit lands at position 5
// - 2 - 2 = 1 and the bytes become 01 23 4C; the 5 is dropped and TROBIX_DATA_TRUNC returned.
TROBIX_Retcode GenericTranslator::translateDecimalOutputData(const unsigned char* digits, std::size_t digitcount,
                                                             int exponent, bool negative, char* data,
                                                             TROBIX_Length datalength,
                                                             TROBIX_Length* lengthindicator,
                                                             TranslatorItem& citem) const {
  int precision;
  int scale;
  TROBIX_Length clear;
  const int index = static_cast<int>(m_index);
  // A code in datalength takes precedence over one in the indicator. It leaves no byte count to
  // check, so the caller must provide a buffer of the packed size, and just that much is cleared.
  if (isDecimalLengthCode(datalength)) {
    precision = static_cast<int>(decimalCodePrecision(datalength));
    scale = static_cast<int>(decimalCodeScale(datalength));
    clear = (precision + 2) / 2;
  } else if (lengthindicator != nullptr && isDecimalLengthCode(*lengthindicator)) {
    precision = static_cast<int>(decimalCodePrecision(*lengthindicator));
    scale = static_cast<int>(decimalCodeScale(*lengthindicator));
    // In this branch datalength is a real byte count. The packed size is the digits plus one sign
    // nibble, rounded up to whole bytes: 5 digits need 3 bytes, and so do 4, with a spare nibble
    // in front.
    if (datalength < (precision + 2) / 2) {
      citem.getError().setRuntimeError(citem, TROBIX_ERR_DECIMAL_BUFFER_TOO_SHORT_I, index);
      return TROBIX_NOT_OK;
    }
    // Clears the whole buffer, so no old bytes remain behind the packed value.
    clear = datalength;
  } else {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_DECIMAL_INDICATOR_CORRUPT_I, index);
    return TROBIX_NOT_OK;
  }
  const int n = static_cast<int>(digitcount);
  // Precision 5 and scale 2 leave 3 integer digits, so an exponent of 4 is refused. The test also
  // keeps position in the loop below from going negative. A value without digits is exempt
  // whatever its exponent.
  if (n > 0 && exponent > precision - scale) {
    citem.getError().setRuntimeError(citem, TROBIX_ERR_NUMERIC_OVERFLOW_ISSS, index, getDataTypeName(),
                                     hosttype_tostr(TROBIX_HOSTTYPE_DECIMAL), "n/a");
    return TROBIX_OVERFLOW;
  }
  const int packed = (precision + 2) / 2;
  unsigned char* out = reinterpret_cast<unsigned char*>(data);
  // The digits are merged in with OR, and places without a digit must read as zero, so the
  // clearing has to come first.
  std::memset(out, 0, static_cast<std::size_t>(clear));
  bool lost = false;
  for (int i = 0; i < n; ++i) {
    const int position = precision - scale - exponent + i;
    if (position >= precision) {
      // Digits past the scale are cut, not rounded. Only a non-zero one counts as a loss: 1.500 at
      // scale 2 still returns TROBIX_OK.
      lost = lost || digits[i] != 0;
      continue;
    }
    // The sign must take the last nibble of a whole byte, so an even precision leaves the first
    // nibble empty: 4 digits take nibbles 1 to 4 and the sign takes nibble 5.
    const int nibble = precision % 2 == 0 ? position + 1 : position;
    unsigned char& byte = out[nibble / 2];
    byte = static_cast<unsigned char>(nibble % 2 == 0 ? (byte | digits[i] << 4) : (byte | digits[i]));
  }
  // The mask keeps the last digit in the high half. The sign follows negative even when all digits
  // were cut: -0.001 at scale 2 ends in 0D, with TROBIX_DATA_TRUNC.
  out[packed - 1] = static_cast<unsigned char>((out[packed - 1] & 0xF0) | (negative ? 0x0D : 0x0C));
  // The size replaces a code read from this same word, so a caller that reuses the indicator for
  // another call must set the code again.
  if (lengthindicator != nullptr) *lengthindicator = packed;
  return lost ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

}  // namespace Conversion
}  // namespace TROBIX
