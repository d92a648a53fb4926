/*
 * Turns an integer, given as a 32-bit value or as the little-endian payload of a 2- or 4-byte
 * column, into the host type the caller asks for. The column converter checks the payload size,
 * widens the bytes to 32 bits and joins convertIntegerValue in one shared body that branches on
 * the host type. Integer targets are range-checked before the first write, so an overflow leaves
 * the buffer and the indicator as they were. Text, packed decimal, decimal float and structures
 * are handed to GenericOutputConverter together with the host value.
 */
#include "Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.hpp"

#include <charconv>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostIntegers.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

using DataConversion::ConversionOptions;

// Out of line and cold, so that formatting the value for the error stays off the path of values
// that fit.
[[gnu::cold, gnu::noinline]] TROBIX_Retcode overflow(std::int32_t v, const ConversionOptions& options) {
  char text[32];
  impl::hostIntegerText(v, text);
  return conversionFailed(options, Conversion__ERR_NUMERIC_OVERFLOW(), text);
}

// Both limits are compared as 64-bit numbers. Compared directly with a std::uint32_t limit, -1
// would turn into 4294967295 and pass.
template <class T>
TROBIX_Retcode store(std::int32_t v, const DataConversion::HostValue& host, const ConversionOptions& options) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      static_cast<std::int64_t>(v) > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    return overflow(v, options);
  }
  const T out = static_cast<T>(v);
  // Copied as bytes, since the host address need not be aligned for T. host.length is not
  // consulted, so the buffer must hold sizeof(T) bytes.
  std::memcpy(host.data, &out, sizeof(out));
  *host.indicator = sizeof(out);
  return TROBIX_OK;
}

// Needs no range check: double holds every 32-bit integer exactly, and float only loses digits, so
// 16777217 becomes 16777216.
template <class T>
TROBIX_Retcode storeFloating(std::int32_t v, const DataConversion::HostValue& host) {
  const T out = static_cast<T>(static_cast<double>(v));
  std::memcpy(host.data, &out, sizeof(out));
  *host.indicator = sizeof(out);
  return TROBIX_OK;
}

// Every integer fits a decimal64.
TROBIX_Retcode toDecFloat(std::int32_t v, bool intel, const DataConversion::HostValue& host,
                          const ConversionOptions& options) {
  return GenericOutputConverter::writeDecFloat(Decimal(static_cast<std::int64_t>(v)), intel, host,
                                               Conversion__ERR_UNSUPPORTED_DECFLOAT_LENGTH(), options);
}

// For this host type host.length carries a precision and scale code instead of a byte count; the
// check decodes it into format, which the output step then needs.
TROBIX_Retcode toPacked(std::int32_t v, const DataConversion::HostValue& host, const ConversionOptions& options) {
  PackedDecimalFormat format;
  const TROBIX_Retcode rc =
      GenericOutputConverter::checkIndicatorAndLength(host.length, host.indicator, format, options);
  if (rc != TROBIX_OK) return rc;
  const Decimal d(static_cast<std::int64_t>(v));
  unsigned char digits[40];
  // Zero is passed on as an empty digit string. The sign travels separately as v < 0.
  const std::size_t n = d.isZero() ? 0 : d.getDigits(digits);
  return GenericOutputConverter::translateDecimalOutputData(digits, n, 0, v < 0, host, format, false, options);
}

// The body of convertIntegerValue, inlined into this file's converters: a
// call of its own costs about as much as storing the integer.
[[gnu::always_inline]] inline TROBIX_Retcode integerValue(std::int32_t v, int precision, TROBIX_HostType hostType,
                                                          const DataConversion::HostValue& host,
                                                          const ConversionOptions& options) {
  if (GenericOutputConverter::isTextHostType(hostType)) {
    // The longest text, -2147483648, has 11 characters, so to_chars cannot run out of room. It
    // writes no terminator, hence the explicit length.
    char text[16];
    const std::size_t n = static_cast<std::size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
    return GenericOutputConverter::writeAsciiTextAs(hostType, text, n, host, options);
  }
  switch (hostType) {
    case TROBIX_HOSTTYPE_UINT1:
      return store<std::uint8_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT1:
      return store<std::int8_t>(v, host, options);
    case TROBIX_HOSTTYPE_UINT2:
      return store<std::uint16_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT2:
      return store<std::int16_t>(v, host, options);
    case TROBIX_HOSTTYPE_UINT4:
      return store<std::uint32_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT4:
      return store<std::int32_t>(v, host, options);
    case TROBIX_HOSTTYPE_UINT8:
      // Once negatives are refused, the signed and unsigned 8-byte forms of the value are
      // identical, so the signed store serves.
      if (v < 0) return overflow(v, options);
      return store<std::int64_t>(v, host, options);
    case TROBIX_HOSTTYPE_INT8:
      return store<std::int64_t>(v, host, options);
    case TROBIX_HOSTTYPE_DOUBLE:
      return storeFloating<double>(v, host);
    case TROBIX_HOSTTYPE_FLOAT:
      return storeFloating<float>(v, host);
    case TROBIX_HOSTTYPE_ODBCNUMERIC: {
      SQL_NUMERIC_STRUCT numeric{};
      const TROBIX_Retcode rc =
          SQLNumeric::decimalToNumeric(numeric, Decimal(static_cast<std::int64_t>(v)), precision, 0);
      const TROBIX_Retcode written = GenericOutputConverter::writeStructure(host, &numeric, sizeof numeric, options);
      // The structure is written whatever decimalToNumeric returned; a failed write takes
      // precedence over that earlier code.
      return written != TROBIX_OK ? written : rc;
    }
    case TROBIX_HOSTTYPE_DECIMAL:
      return toPacked(v, host, options);
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
      return toDecFloat(v, false, host, options);
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      return toDecFloat(v, true, host, options);
    default:
      return conversionFailed(options, Conversion__ERR_CONVERSION_NOT_SUPPORTED());
  }
}

}  // namespace

TROBIX_Retcode convertIntegerValue(std::int32_t v, int precision, TROBIX_HostType hostType,
                                   const DataConversion::HostValue& host,
                                   const DataConversion::ConversionOptions& options) {
  return integerValue(v, precision, hostType, host, options);
}

template <int Code>
TROBIX_Retcode IntegerOutputConverterImpl<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                         TROBIX_Length size, const DataConversion::HostValue& host,
                                                         const DataConversion::ConversionOptions& options) {
  // A value shorter than its type would be read past the row.
  if (size < kWidth) return conversionFailed(options, Conversion__ERR_CONVERSION_FAILED());
  std::int32_t v = 0;
  if (kWidth == 2) {
    // Going through 16 bits restores the sign: bytes 00 80 give 0x8000, which becomes -32768 and
    // not 32768.
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[0] | (data[1] << 8)));
  } else {
    // Each byte is widened to unsigned first, because shifting a byte of 0x80 or more left by 24
    // as an int would run into the sign bit.
    const std::uint32_t u = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                            (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    v = static_cast<std::int32_t>(u);
  }
  // 5 and 10 are the digit counts of 32767 and 2147483647, the largest values of the two widths.
  return integerValue(v, Code == 2 ? 5 : 10, hostType, host, options);
}

template struct IntegerOutputConverterImpl<2>;
template struct IntegerOutputConverterImpl<3>;

}  // namespace Conversion
}  // namespace TROBIX
