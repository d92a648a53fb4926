/*
 * Converts a stored 4-byte or 8-byte binary floating point column value into the host type a
 * caller asks for. The value is first loaded into a double; text targets are handled next, and a
 * switch on the host type then picks a helper for integers, floats, packed decimals, decimal
 * floats or ODBC numerics. Helpers write to the host buffer and set its indicator, either directly
 * or through the generic output converter. Values out of range meet in one error path that quotes
 * the number, while lost digits are returned as truncation with the shortened value stored.
 */
#include "Interfaces/TROBIX/impl/conversion/FloatOutputConverter.hpp"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/BinaryDecimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using DataConversion::ConversionOptions;
using DataConversion::HostValue;

// Out-of-range, infinite and NaN inputs end here, with six significant digits of the value in the
// message. Being cold and not inlined keeps the text buffer out of the callers' normal path.
[[gnu::cold, gnu::noinline]] TROBIX_Retcode overflowOf(double v, const ConversionOptions& options) {
  char text[128];
  impl::formatGeneral(v, 6, text);
  return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
}

// Integers take the value cut toward zero; the value itself must lie within
// the type (127.5 does not fit a signed byte). A dropped fraction is
// reported as truncation.
template <class T>
TROBIX_Retcode toInteger(double v, const HostValue& host, const ConversionOptions& options) {
  const double low = static_cast<double>(std::numeric_limits<T>::min());
  // 2^(bits) exactly, for the 8-byte types whose maximum a double cannot hold.
  const double above = 2.0 * (static_cast<double>(std::numeric_limits<T>::max() / 2) + 1.0);
  // For the 8-byte types this rounds up to 2^63 or 2^64, one more than the true maximum.
  const double high = static_cast<double>(std::numeric_limits<T>::max());
  // With v <= high, an 8-byte target would let 2^63 through and the cast below would be undefined,
  // hence the strict bound there. The check is on the uncut value, so -0.5 into an unsigned type
  // is an overflow, not 0.
  const bool inRange = sizeof(T) == 8 ? (v >= low && v < above) : (v >= low && v <= high);
  if (std::isnan(v) || !inRange) return overflowOf(v, options);
  const double whole = std::trunc(v);
  T out = 0;
  // Values from 2^63 up are converted without their top bit, which is then set again: 2^63 + 2048
  // is converted as 2048. Only the unsigned 8-byte type can get here after the range check.
  if (!std::numeric_limits<T>::is_signed && whole >= 9223372036854775808.0) {
    out = static_cast<T>(static_cast<std::uint64_t>(whole - 9223372036854775808.0) | (std::uint64_t{1} << 63));
  } else {
    out = static_cast<T>(whole);
  }
  // memcpy asks no alignment of the host buffer.
  std::memcpy(host.data, &out, sizeof out);
  *host.indicator = sizeof out;
  return whole != v ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

TROBIX_Retcode toFloat(double v, const HostValue& host, const ConversionOptions& options) {
  const float f = static_cast<float>(v);
  // Every float converts, FLT_MAX included; only what rounds beyond it fails.
  if (std::isinf(f) && !std::isinf(v)) return overflowOf(v, options);
  // An infinite double is refused too, although a DOUBLE target takes it unchanged.
  if (std::isinf(v)) return overflowOf(v, options);
  std::memcpy(host.data, &f, sizeof f);
  *host.indicator = sizeof f;
  // Only a value that vanishes is reported, such as 1e-60. Ordinary rounding to float precision
  // returns TROBIX_OK.
  return (f == 0.0f && v != 0.0) ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

// The exact value cut toward zero at the target's scale; digits cut that
// are not zeros are reported as truncation.
TROBIX_Retcode toPacked(double v, const HostValue& host, const PackedDecimalFormat& format,
                        const ConversionOptions& options) {
  // Infinity and NaN have no digits, so they must be turned away before exactDigits.
  if (!std::isfinite(v)) return overflowOf(v, options);
  unsigned char digits[impl::kExactDigits];
  int exponent = 0;
  const std::size_t count = impl::exactDigits(v, digits, exponent);
  // The sign comes from v < 0, so -0.0 is passed on as a positive zero.
  return GenericOutputConverter::translateDecimalOutputData(digits, count, exponent, v < 0, host, format, false,
                                                            options);
}

// `v` as a decimal into `d`: TROBIX_OK, or the failure ERR_INVALID_NUMERIC_VALUE.
TROBIX_Retcode decimalOf(double v, Decimal& d, const ConversionOptions& options) {
  bool invalid = false;
  d = Decimal(v, invalid);
  if (invalid || std::isnan(v)) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
  return TROBIX_OK;
}

// "%.15f" without trailing zeros inside (1e-15, 1e15), "%.15G" outside.
std::size_t textOf(double v, char (&text)[128]) {
  const double magnitude = std::fabs(v);
  // Zero and NaN fail this test and take the general format below.
  if (magnitude > 1e-15 && magnitude < 1e15) {
    std::size_t n = impl::formatFixed(v, 15, text);
    while (n > 0 && text[n - 1] == '0') --n;
    // Zeros are stripped only as far as the point: 100.000000000000000 becomes "100." and then
    // "100", with its own zeros untouched.
    if (n > 0 && text[n - 1] == '.') --n;
    text[n] = '\0';
    return n;
  }
  return impl::formatGeneral(v, 15, text);
}

}  // namespace

// The result refers to the column's own bytes without converting them. NULL is stored as a value
// with all bits set, and it is returned as a null pointer with the usual width. Other NaN patterns
// pass through as data.
template <int Code>
PlainPayload FloatingOutputConverter<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                         const ConversionOptions& options) {
  constexpr TROBIX_Length width = Code == 7 ? 8 : 4;
  // The size has to be checked first, because the comparison below reads the full width.
  if (value.size < width) return PlainPayload::failure(Conversion__ERR_CONVERSION_FAILED(), options);
  static const unsigned char kNull[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  return {std::memcmp(value.data, kNull, static_cast<std::size_t>(width)) == 0 ? nullptr : value.data, width};
}

template <int Code>
TROBIX_Retcode FloatingOutputConverter<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                      TROBIX_Length size, const HostValue& host,
                                                      const ConversionOptions& options) {
  constexpr bool isReal = Code == 6;
  if (size < (isReal ? 4 : 8)) return conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  double v = 0;
  float f = 0;
  // Widening a REAL to double is exact, so the helpers need only one input type. The float itself
  // is kept for the FLOAT target.
  if (isReal) {
    std::memcpy(&f, data, sizeof f);
    v = f;
  } else {
    std::memcpy(&v, data, sizeof v);
  }
  if (GenericOutputConverter::isTextHostType(hostType)) {
    char text[128];
    // A REAL is formatted as its widened value, so 0.1 appears as 0.100000001490116.
    const std::size_t n = textOf(v, text);
    return GenericOutputConverter::writeAsciiTextAs(hostType, text, n, host, options);
  }
  switch (hostType) {
    case TROBIX_HOSTTYPE_UINT1:
      return toInteger<std::uint8_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT1:
      return toInteger<std::int8_t>(v, host, options);
    case TROBIX_HOSTTYPE_UINT2:
      return toInteger<std::uint16_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT2:
      return toInteger<std::int16_t>(v, host, options);
    case TROBIX_HOSTTYPE_UINT4:
      return toInteger<std::uint32_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT4:
      return toInteger<std::int32_t>(v, host, options);
    case TROBIX_HOSTTYPE_UINT8:
      return toInteger<std::uint64_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT8:
      return toInteger<std::int64_t>(v, host, options);
    case TROBIX_HOSTTYPE_DOUBLE:
      std::memcpy(host.data, &v, sizeof v);
      *host.indicator = sizeof v;
      return TROBIX_OK;
    case TROBIX_HOSTTYPE_FLOAT:
      // Copying the bytes hands over infinities and NaNs unchanged, where toFloat would refuse an
      // infinity.
      if (isReal) {
        std::memcpy(host.data, &f, sizeof f);
        *host.indicator = sizeof f;
        return TROBIX_OK;
      }
      return toFloat(v, host, options);
    case TROBIX_HOSTTYPE_DECIMAL: {
      PackedDecimalFormat format;
      const TROBIX_Retcode rc =
          GenericOutputConverter::checkIndicatorAndLength(host.length, host.indicator, format, options);
      if (rc != TROBIX_OK) return rc;
      return toPacked(v, host, format, options);
    }
    case TROBIX_HOSTTYPE_QIV_PACKED_8_3: {
      // A longer buffer is accepted, but only eight bytes are used: 15 digits and a sign make 16
      // nibbles.
      if (host.length < 8) return conversionFailed(options, Conversion__ERR_INVALID_OUTPUT_BUFFER_LENGTH());
      PackedDecimalFormat format;
      format.precision = 15;
      format.scale = 3;
      format.outputLength = 8;
      return toPacked(v, host, format, options);
    }
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL: {
      // The width is checked before the value, so a wrong buffer length
      // is what a NaN into it reports.
      int width = 0;
      TROBIX_Retcode rc = GenericOutputConverter::decFloatWidth(
          host.length, Conversion__ERR_UNSUPPORTED_DECFLOAT_LENGTH(), width, options);
      if (rc != TROBIX_OK) return rc;
      // The exact value cut after the 16 or 34 digits the target holds,
      // as the classic rows give it, a REAL's in its own form.
      Decimal d;
      const TROBIX_Retcode exact = impl::decimalOfBinary(v, isReal, width == 8 ? 16 : 34, d);
      // Other results go on: a truncation is remembered in exact and returned only after the write
      // has succeeded.
      if (exact == TROBIX_NOT_OK) return conversionFailed(options, Conversion__ERR_INVALID_NUMERIC_VALUE());
      rc = GenericOutputConverter::writeDecFloat(d, hostType == TROBIX_HOSTTYPE_DECFLOAT_INTEL, host,
                                                 Conversion__ERR_UNSUPPORTED_DECFLOAT_LENGTH(), options);
      if (rc == TROBIX_OVERFLOW) return overflowOf(v, options);
      return rc != TROBIX_OK ? rc : exact;
    }
    default:
      break;
  }
  // Only the 8-byte type converts to an ODBC numeric. A REAL falls through to the unsupported
  // error at the end.
  if (!isReal) {
    switch (hostType) {
      case TROBIX_HOSTTYPE_ODBCNUMERIC: {
        // These defaults apply when the caller supplies no metadata for the value.
        int precision = 38, scale = 32767;
        if (options.valueMetaData != nullptr) {
          precision = options.valueMetaData->getLength();
          scale = options.valueMetaData->getFraction(true);
        }
        Decimal d;
        TROBIX_Retcode rc = decimalOf(v, d, options);
        if (rc != TROBIX_OK) return rc;
        SQL_NUMERIC_STRUCT numeric{};
        rc = SQLNumeric::decimalToNumeric(numeric, d, precision, scale);
        if (rc == TROBIX_OVERFLOW) return overflowOf(v, options);
        const TROBIX_Retcode written =
            GenericOutputConverter::writeStructure(host, &numeric, sizeof numeric, options);
        // A failed write takes precedence; otherwise the outcome of the conversion, such as a
        // truncation, is returned.
        return written != TROBIX_OK ? written : rc;
      }
      default:
        break;
    }
  }
  return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
}

// The member bodies are in this source file, so a code without an instantiation here would not
// link.
template struct FloatingOutputConverter<6>;
template struct FloatingOutputConverter<7>;

}  // namespace Conversion
}  // namespace TROBIX
