/*
 * Turns decimal128 values and the digit arrays of row slots into the host type the caller asked
 * for. The entry points reduce the column's metadata to a precision, a scale and a marker for
 * floating columns, then meet in one dispatch on the host type; a decimal float skips the
 * metadata. The integer, floating, packed and text writers work on the value split into digits,
 * exponent and sign, while decimal floats and the ODBC numeric take the decimal itself. Dropped
 * digits are reported as TROBIX_DATA_TRUNC beside a written result, not as a failure.
 */
#include "Interfaces/TROBIX/impl/conversion/DecimalOutputConverter.hpp"

#include <cmath>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using DataConversion::ConversionOptions;
using DataConversion::HostValue;

// Fraction value that marks a column without a fixed scale. It is no real scale, so columnShape
// turns it into scale 0 and the callers test the untouched fraction instead.
constexpr int kFloatingScale = 32767;

// Bytes needed for 10^p - 1, p = 0..20.
const unsigned char kDigitArrayBytes[21] = {0, 1, 1, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 7, 7, 8, 8, 8, 9};

// The digits of a value with its exponent and sign.
struct Digits {
  // Left uninitialised: d[0] to d[n - 1] hold the digits, most significant first, and nothing past
  // them may be read.
  unsigned char d[Decimal::kMaxDigits + 2];
  long n = 0;
  int exponent = 0;
  bool negative = false;
};

Digits digitsOf(const Decimal& value) {
  Digits g;
  g.n = value.isZero() ? 0 : static_cast<long>(value.getDigits(g.d));
  // A zero has no digits, so its exponent places nothing: taken as it is, a
  // zero read back with a scale (0.00) would look like dropped fraction
  // digits and 0E100 like a hundred integer digits.
  g.exponent = g.n == 0 ? 0 : value.getExponent();
  // The sign goes with the digits: a negative zero leaves here as a plain zero, so unsigned
  // targets accept it and text shows no minus.
  g.negative = value.isNegative() && g.n > 0;
  return g;
}

// Trailing zero digits only move into the exponent: dropping them loses
// nothing and must not count as truncation.
Digits normalized(const Decimal& value) {
  // With 500E-2 two zeros are stripped and 5E0 remains, an exact integer; 12345E-2 stays as it is,
  // and its negative exponent then proves that a non-zero digit lies behind the point.
  Digits g = digitsOf(value);
  while (g.n > 0 && g.d[g.n - 1] == 0) {
    --g.n;
    ++g.exponent;
  }
  return g;
}

// Tests the three bits below the sign in the high word. A finite value stays clear of the pattern,
// as its largest biased exponent, 12287 for 10^6111, shifted to bit 49 gives 101 there.
bool isNaN(const Decimal& value) {
  std::uint64_t w[2];
  std::memcpy(w, value.data(), sizeof w);
  return ((w[1] >> 60) & 7) == 7;
}

[[gnu::cold, gnu::noinline]] TROBIX_Retcode overflowOf(const Decimal& value, const ConversionOptions& options) {
  char text[Decimal::kSimpleStringSize];
  value.toSimpleString(text);
  return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
}

// TROBIX_OK for a finite value; the failure of an infinity or a NaN otherwise.
TROBIX_Retcode checkSpecial(const Decimal& value, const ConversionOptions& options) {
  if (value.isInfinity()) return overflowOf(value, options);
  if (isNaN(value)) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
  return TROBIX_OK;
}

// Cuts toward zero. After normalising, n + exponent is the number of digits before the point:
// 12345E-2 has 5 - 2 = 3, so 123 is written and the negative exponent reports the loss. The
// magnitude is built and range-checked before host.data is touched.
template <class T>
TROBIX_Retcode toInteger(const Decimal& value, const HostValue& host, const ConversionOptions& options) {
  const TROBIX_Retcode special = checkSpecial(value, options);
  if (special != TROBIX_OK) return special;
  const Digits g = normalized(value);
  // Refused on the sign alone, before cutting: -0.7 into an unsigned type is an overflow, although
  // its integer part is 0.
  if (g.negative && !std::numeric_limits<T>::is_signed) return overflowOf(value, options);
  TROBIX_Retcode rc = TROBIX_OK;
  long integerDigits = g.n + g.exponent;
  if (g.exponent < 0) rc = TROBIX_DATA_TRUNC;  // after normalising, a dropped digit is not zero
  if (integerDigits < 0) integerDigits = 0;
  // Magnitudes are built unsigned; 20 digits exceed every 64-bit range.
  if (integerDigits > 20) return overflowOf(value, options);
  std::uint64_t magnitude = 0;
  for (long i = 0; i < integerDigits; ++i) {
    const unsigned digit = i < g.n ? g.d[i] : 0;
    // Asks before multiplying, since the product would wrap. For 18446744073709551615 the last
    // step compares 1844674407370955161 with (max - 5) / 10, the same number, and passes; a final
    // 6 would fail.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return overflowOf(value, options);
    magnitude = magnitude * 10 + digit;
  }
  const std::uint64_t limit = g.negative ? static_cast<std::uint64_t>(std::numeric_limits<T>::max()) + 1
                                         : static_cast<std::uint64_t>(std::numeric_limits<T>::max());
  if (magnitude > limit) return overflowOf(value, options);
  // Negating magnitude - 1 and then subtracting 1 keeps 2^63 within int64: 128 becomes -127 - 1 =
  // -128. A magnitude of 0, from -0.7, wraps to -1 in the cast and comes out as 1 - 1 = 0.
  const T out = g.negative ? static_cast<T>(-static_cast<std::int64_t>(magnitude - 1) - 1) : static_cast<T>(magnitude);
  std::memcpy(host.data, &out, sizeof out);
  *host.indicator = sizeof out;
  return rc;
}

// The digits go to decimalToDouble whole, so trailing zeros need no stripping; the range checks
// then run on the double, and host.data is written after they pass.
template <class T>
TROBIX_Retcode toFloating(const Decimal& value, const HostValue& host, const ConversionOptions& options) {
  const TROBIX_Retcode special = checkSpecial(value, options);
  if (special != TROBIX_OK) return special;
  const Digits g = digitsOf(value);
  double d = 0.0;
  if (g.n > 0) {
    if (!impl::decimalToDouble(g.d, static_cast<std::size_t>(g.n), g.exponent, g.negative, d)) {
      return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
    }
  }
  T out = static_cast<T>(d);
  const double magnitude = d < 0 ? -d : d;
  // A value the target cannot hold is refused, never read as an infinity;
  // one below every double reads as zero with truncation reported.
  const bool belowDoubles = g.n > 0 && magnitude == 0;
  // A float is checked against its largest and smallest normal values, bounds included, so a
  // subnormal result such as 1E-40 is refused. belowDoubles is refused here as well, which leaves
  // the truncation code at the end to doubles.
  if (sizeof(T) == 4) {
    if (magnitude >= 3.4028234663852886e38 || belowDoubles || (magnitude != 0 && magnitude <= 1.1754943508222875e-38)) {
      return overflowOf(value, options);
    }
  } else if (std::isinf(magnitude)) {
    return overflowOf(value, options);
  }
  std::memcpy(host.data, &out, sizeof out);
  *host.indicator = sizeof out;
  return belowDoubles ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

TROBIX_Retcode toPacked(const Decimal& value, const HostValue& host, const PackedDecimalFormat& format,
                        const ConversionOptions& options) {
  // Unlike in checkSpecial, both special values are reported as an overflow and without their
  // text.
  if (value.isInfinity() || isNaN(value)) return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW());
  const Digits g = normalized(value);
  return GenericOutputConverter::translateDecimalOutputData(g.d, static_cast<std::size_t>(g.n), g.exponent,
                                                            g.negative, host, format, false, options);
}

// A packed decimal of fixed shape with three fraction digits. The precision fills the bytes
// exactly: 15 digits and a sign nibble make 8 bytes, 29 and a sign nibble make 15.
TROBIX_Retcode toQiv(const Decimal& value, const HostValue& host, int precision, TROBIX_Length bytes,
                     const ConversionOptions& options) {
  if (host.length < bytes) return conversionFailed(options, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH());
  PackedDecimalFormat format;
  format.precision = precision;
  format.scale = 3;
  format.outputLength = bytes;
  return toPacked(value, host, format, options);
}

TROBIX_Retcode toDecFloat(const Decimal& value, bool intel, const HostValue& host, const ConversionOptions& options) {
  const TROBIX_Retcode rc =
      GenericOutputConverter::writeDecFloat(value, intel, host, Conversion__ERR_UNSUPPORTED_DECFLOAT_LENGTH(), options);
  if (rc == TROBIX_OVERFLOW) return overflowOf(value, options);
  return rc;
}

// The structure holds scales 0 to 38 only; a zero keeps its own scale where
// it fits and otherwise takes the nearest one, since no digit is lost either
// way.
Decimal numericScaleZero(const Decimal& value) {
  if (!value.isZero() || isNaN(value) || value.isInfinity()) return value;
  constexpr int kMaxNumericScale = 38;
  int exponent = value.getExponent();
  if (exponent > 0) exponent = 0;
  // A zero with exponent -6176 becomes scale 38, 0E100 has become scale 0 above, and 0.00 keeps
  // its 2.
  if (exponent < -kMaxNumericScale) exponent = -kMaxNumericScale;
  std::uint64_t w[2] = {0, static_cast<std::uint64_t>(exponent + Decimal::kExponentBias) << 49};
  if (value.isNegative()) w[1] |= std::uint64_t{1} << 63;
  return Decimal(w);
}

// The text of a value and its length; `cut` is set when fraction digits
// were dropped. 0, as no text is empty, when the value has more integer
// digits than `precision` allows in the fixed layout.
std::size_t textOf(const Decimal& value, int precision, int fixedScale, char* text, bool& cut) {
  cut = false;
  std::size_t p = 0;
  if (fixedScale >= 0) {
    const Digits g = normalized(value);
    const long s = fixedScale;
    const long integerDigits = g.n + g.exponent;
    if (g.n > 0 && integerDigits > precision) return 0;
    if (g.n == 0) {
      text[p++] = '0';
      if (s > 0) text[p++] = '.';
      for (long i = 0; i < s; ++i) text[p++] = '0';
      return p;
    }
    if (g.negative) text[p++] = '-';
    if (integerDigits <= 0) text[p++] = '0';
    for (long i = 0; i < integerDigits; ++i) text[p++] = static_cast<char>('0' + (i < g.n ? g.d[i] : 0));
    if (s > 0) text[p++] = '.';
    for (long k = 0; k < s; ++k) {
      // Index of the digit for this fraction place; a negative one stands for a zero between the
      // point and the first digit. 5E-3 at scale 3 has -2 integer digits, so i runs -2, -1, 0 and
      // gives 005.
      const long i = integerDigits + k;
      text[p++] = static_cast<char>('0' + (i >= 0 && i < g.n ? g.d[i] : 0));
    }
    // The difference is the number of fraction digits held: 1234E-3 has 3, so scale 2 cuts the 4.
    // With trailing zeros gone, a cut loses something non-zero; 1230E-3 has become 123E-2 and is
    // not cut.
    cut = g.n - integerDigits > s;
    return p;
  }
  // The floating layout keeps the coefficient's trailing zeros, so 500E-2 reads 5.00.
  // integerDigits places the point and, with the exponent, picks the form.
  const Digits g = digitsOf(value);
  if (g.n == 0) {
    text[p++] = '0';
    return p;
  }
  if (g.negative) text[p++] = '-';
  const long e = g.exponent;
  const long integerDigits = g.n + e;
  auto digits = [&](long from, long to) {
    for (long i = from; i < to; ++i) text[p++] = static_cast<char>('0' + g.d[i]);
  };
  // Plain notation down to exponent -64: 5E-3 has -2 integer digits, so two zeros go before the 5
  // and the text is 0.005.
  if (integerDigits <= 0 && e >= -64) {
    text[p++] = '0';
    text[p++] = '.';
    for (long i = 0; i < -integerDigits; ++i) text[p++] = '0';
    digits(0, g.n);
  } else if (integerDigits <= 0) {
    text[p++] = '0';
    text[p++] = '.';
    digits(0, g.n);
    text[p++] = 'E';
    p = static_cast<std::size_t>(conversion_impl::putInt(text + p, integerDigits) - text);
  } else if (integerDigits < g.n) {
    digits(0, integerDigits);
    text[p++] = '.';
    digits(integerDigits, g.n);
  } else if (integerDigits <= 64) {
    digits(0, g.n);
    for (long i = g.n; i < integerDigits; ++i) text[p++] = '0';
  } else {
    // One digit stands before the point, so the exponent is one less than integerDigits: 1234E62
    // has 66 integer digits and reads 1.234E65. The point stays when no digit follows, as in
    // 1.E70.
    digits(0, 1);
    text[p++] = '.';
    digits(1, g.n);
    text[p++] = 'E';
    p = static_cast<std::size_t>(conversion_impl::putInt(text + p, integerDigits - 1) - text);
  }
  return p;
}

}  // namespace

int decimalDigitArrayBytes(int precision) {
  return precision < 0 || precision > 20 ? -1 : kDigitArrayBytes[precision];
}

bool decimalDigitArrayToDecimalFloat(const unsigned char* data, TROBIX_Length size, int precision, int scale,
                                     Decimal& value, bool plainFraction) {
  if (precision < 0 || precision > 20 || size < 1 + kDigitArrayBytes[precision]) return false;
  // Zero-filled, so that a shorter coefficient widens to two words; its 9 bytes at most leave the
  // exponent and sign bits of the high word clear.
  unsigned char bytes[16] = {};
  std::memcpy(bytes, data + 1, kDigitArrayBytes[precision]);
  std::uint64_t w[2];
  std::memcpy(w, bytes, sizeof w);
  const bool zero = w[0] == 0 && w[1] == 0;
  const bool negative = (data[0] & 0x80) != 0 && !zero;
  // A zero has no fraction digits to show.
  if (plainFraction && zero && scale > 0) scale = 0;
  // 22560 is 6176 + 16384, and 16384 shifted by 49 is bit 63, so bias and sign are added in one
  // step. 0.25 stored as 250000 at scale 6 gets the exponent field 6170.
  w[1] += static_cast<std::uint64_t>((negative ? 22560 : 6176) - scale) << 49;
  value = Decimal(w);
  if (plainFraction) value.normalizeMantissa(0);
  return true;
}

TROBIX_Retcode convertDecimalValue(const Decimal& value, TROBIX_HostType hostType, int precision, int scale,
                                   int fixedScale, const HostValue& host, const ConversionOptions& options) {
  if (GenericOutputConverter::isTextHostType(hostType)) {
    // A floating text needs at most 67 characters: sign, 0, point and 64 fraction digits. A fixed
    // one needs up to precision + scale + 2, so 78 for DECIMAL(38,38); a caller must keep its
    // shape within this buffer.
    char text[160];
    bool cut = false;
    const std::size_t n = textOf(value, precision, fixedScale, text, cut);
    if (n == 0) return overflowOf(value, options);
    const TROBIX_Retcode rc = GenericOutputConverter::writeAsciiTextAs(hostType, text, n, host, options);
    return cut ? TROBIX_DATA_TRUNC : rc;
  }
  switch (hostType) {
    case TROBIX_HOSTTYPE_UINT1:
      return toInteger<std::uint8_t>(value, host, options);
    case TROBIX_HOSTTYPE_INT1:
      return toInteger<std::int8_t>(value, host, options);
    case TROBIX_HOSTTYPE_UINT2:
      return toInteger<std::uint16_t>(value, host, options);
    case TROBIX_HOSTTYPE_INT2:
      return toInteger<std::int16_t>(value, host, options);
    case TROBIX_HOSTTYPE_UINT4:
      return toInteger<std::uint32_t>(value, host, options);
    case TROBIX_HOSTTYPE_INT4:
      return toInteger<std::int32_t>(value, host, options);
    case TROBIX_HOSTTYPE_UINT8:
      return toInteger<std::uint64_t>(value, host, options);
    case TROBIX_HOSTTYPE_INT8:
      return toInteger<std::int64_t>(value, host, options);
    case TROBIX_HOSTTYPE_DOUBLE:
      return toFloating<double>(value, host, options);
    case TROBIX_HOSTTYPE_FLOAT:
      return toFloating<float>(value, host, options);
    case TROBIX_HOSTTYPE_ODBCNUMERIC: {
      SQL_NUMERIC_STRUCT numeric{};
      const TROBIX_Retcode rc = SQLNumeric::decimalToNumeric(numeric, numericScaleZero(value), precision, scale);
      if (rc == TROBIX_OVERFLOW) return overflowOf(value, options);
      const TROBIX_Retcode written = GenericOutputConverter::writeStructure(host, &numeric, sizeof numeric, options);
      if (written != TROBIX_OK) return written;
      return rc == TROBIX_DATA_TRUNC ? TROBIX_DATA_TRUNC : TROBIX_OK;
    }
    case TROBIX_HOSTTYPE_DECIMAL: {
      PackedDecimalFormat format;
      const TROBIX_Retcode rc =
          GenericOutputConverter::checkIndicatorAndLength(host.length, host.indicator, format, options);
      if (rc != TROBIX_OK) return rc;
      return toPacked(value, host, format, options);
    }
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3:
      return toQiv(value, host, 15, 8, options);
    case TROBIX_HOSTTYPE_QIV_PACKED_15_3:
      return toQiv(value, host, 29, 15, options);
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
      return toDecFloat(value, false, host, options);
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      return toDecFloat(value, true, host, options);
    default:
      return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
  }
}

namespace {

// Without metadata the column counts as floating with 38 digits. fraction keeps the marker, while
// scale comes out as a usable number.
void columnShape(const ConversionOptions& options, int& precision, int& scale, int& fraction) {
  precision = 38;
  fraction = kFloatingScale;
  if (options.valueMetaData != nullptr) {
    precision = options.valueMetaData->getLength();
    fraction = options.valueMetaData->getFraction(true);
  }
  scale = fraction == kFloatingScale ? 0 : fraction;
}

}  // namespace

template <int Code>
PlainPayload DecimalOutputConverter<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                        const ConversionOptions& options) {
  if (value.size < 16) return PlainPayload::failure(Conversion__ERR_CONVERSION_FAILED(), options);
  // A NaN is passed on as a null pointer, where converting the same bytes to an integer is a
  // failure; other values go out as the 16 stored bytes.
  return {isNaN(Decimal(value.data)) ? nullptr : value.data, 16};
}

template <int Code>
TROBIX_Retcode DecimalOutputConverter<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                     TROBIX_Length size, const HostValue& host,
                                                     const ConversionOptions& options) {
  if (size < 16) return conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  // A decimal float is written as the value is, whatever the column's
  // precision and scale: asking for them is spared.
  if (hostType == TROBIX_HOSTTYPE_DECFLOAT_INTEL || hostType == TROBIX_HOSTTYPE_DECFLOAT_IBM) {
    return toDecFloat(Decimal(data), hostType == TROBIX_HOSTTYPE_DECFLOAT_INTEL, host, options);
  }
  int precision = 0, scale = 0, fraction = 0;
  columnShape(options, precision, scale, fraction);
  return convertDecimalValue(Decimal(data), hostType, precision, fraction == kFloatingScale ? 32767 : scale,
                             fraction == kFloatingScale ? -1 : scale, host, options);
}

template <int Code>
TROBIX_Retcode DecimalOutputConverter<Code>::convertRowSlot(TROBIX_HostType hostType, const unsigned char* data,
                                                            TROBIX_Length size, const HostValue& host,
                                                            const ConversionOptions& options) {
  int precision = 0, scale = 0, fraction = 0;
  columnShape(options, precision, scale, fraction);
  // The slots of floating columns hold a decimal128, not a digit array, and take the other path.
  if (fraction == kFloatingScale) return convert(hostType, data, size, host, options);
  // A digit array is read as the value the server writes into classic rows
  // and columnar results, with no trailing zero in its fraction (0.25 of a
  // DECIMAL(20,6) is 25E-2 there, never 250000E-6; a zero 0E0), and shown
  // in the fixed-scale text layout as those are: every host type gets the
  // same bytes in every layout.
  Decimal value;
  if (!decimalDigitArrayToDecimalFloat(data, size, precision, scale, value, true)) {
    return conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  }
  return convertDecimalValue(value, hostType, precision, scale, scale, host, options);
}

// The header declares this instantiation extern, so its code has to be produced here.
template struct DecimalOutputConverter<5>;

}  // namespace Conversion
}  // namespace TROBIX
