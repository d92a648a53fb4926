#include "Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.hpp"

#include <cstdio>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/OutputConversionException.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"

namespace TROBIX {
namespace Conversion {

namespace {

[[noreturn]] void overflow(std::int32_t v) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", v);
  TROBIX_CONVERSION_THROW(Conversion__ERR_NUMERIC_OVERFLOW(), text, TROBIX_NOT_OK);
}

template <class T>
TROBIX_Retcode store(std::int32_t v, const DataConversion::HostValue& host) {
  if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
      static_cast<std::int64_t>(v) > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
    overflow(v);
  }
  const T out = static_cast<T>(v);
  std::memcpy(host.data, &out, sizeof(out));
  *host.indicator = sizeof(out);
  return TROBIX_OK;
}

template <class T>
TROBIX_Retcode storeFloating(std::int32_t v, const DataConversion::HostValue& host) {
  const T out = static_cast<T>(static_cast<double>(v));
  std::memcpy(host.data, &out, sizeof(out));
  *host.indicator = sizeof(out);
  return TROBIX_OK;
}

// Every integer fits a decimal64.
TROBIX_Retcode toDecFloat(std::int32_t v, bool intel, const DataConversion::HostValue& host) {
  return GenericOutputConverter::writeDecFloat(Decimal(static_cast<std::int64_t>(v)), intel, host,
                                               Conversion__ERR_UNSUPPORTED_DECFLOAT_LENGTH());
}

TROBIX_Retcode toPacked(std::int32_t v, const DataConversion::HostValue& host) {
  const PackedDecimalFormat format = GenericOutputConverter::checkIndicatorAndLength(host.length, host.indicator);
  const Decimal d(static_cast<std::int64_t>(v));
  unsigned char digits[40];
  const std::size_t n = d.isZero() ? 0 : d.getDigits(digits);
  return GenericOutputConverter::translateDecimalOutputData(digits, n, 0, v < 0, host, format, false);
}

}  // namespace

TROBIX_Retcode convertIntegerValue(std::int32_t v, int precision, TROBIX_HostType hostType,
                                   const DataConversion::HostValue& host,
                                   const DataConversion::ConversionOptions& options) {
  if (GenericOutputConverter::isTextHostType(hostType)) {
    char text[32];
    const int n = std::snprintf(text, sizeof(text), "%d", v);
    return GenericOutputConverter::writeAsciiTextAs(hostType, text, static_cast<std::size_t>(n), host, options);
  }
  switch (hostType) {
    case TROBIX_HOSTTYPE_UINT1:
      return store<std::uint8_t>(v, host);
    case TROBIX_HOSTTYPE_INT1:
      return store<std::int8_t>(v, host);
    case TROBIX_HOSTTYPE_UINT2:
      return store<std::uint16_t>(v, host);
    case TROBIX_HOSTTYPE_INT2:
      return store<std::int16_t>(v, host);
    case TROBIX_HOSTTYPE_UINT4:
      return store<std::uint32_t>(v, host);
    case TROBIX_HOSTTYPE_INT4:
      return store<std::int32_t>(v, host);
    case TROBIX_HOSTTYPE_UINT8:
      if (v < 0) overflow(v);
      return store<std::int64_t>(v, host);
    case TROBIX_HOSTTYPE_INT8:
      return store<std::int64_t>(v, host);
    case TROBIX_HOSTTYPE_DOUBLE:
      return storeFloating<double>(v, host);
    case TROBIX_HOSTTYPE_FLOAT:
      return storeFloating<float>(v, host);
    case TROBIX_HOSTTYPE_ODBCNUMERIC: {
      SQL_NUMERIC_STRUCT numeric{};
      const TROBIX_Retcode rc =
          SQLNumeric::decimalToNumeric(numeric, Decimal(static_cast<std::int64_t>(v)), precision, 0);
      GenericOutputConverter::writeStructure(host, &numeric, sizeof numeric);
      return rc;
    }
    case TROBIX_HOSTTYPE_DECIMAL:
      return toPacked(v, host);
    case TROBIX_HOSTTYPE_DECFLOAT_IBM:
      return toDecFloat(v, false, host);
    case TROBIX_HOSTTYPE_DECFLOAT_INTEL:
      return toDecFloat(v, true, host);
    default:
      TROBIX_CONVERSION_THROW(Conversion__ERR_CONVERSION_NOT_SUPPORTED(), nullptr, TROBIX_NOT_OK);
  }
}

template <int Code>
const unsigned char* IntegerOutputConverterImpl<Code>::plainPayload(const DataConversion::DatabaseValue& value,
                                                                    TROBIX_Length& size) {
  if (value.size < 1) TROBIX_CONVERSION_THROW(Conversion__ERR_CONVERSION_FAILED(), nullptr, TROBIX_NOT_OK);
  if (value.data[0] == 0) return nullptr;
  size = value.size - 1;
  return value.data + 1;
}

template <int Code>
TROBIX_Retcode IntegerOutputConverterImpl<Code>::convert(TROBIX_HostType hostType, const unsigned char* data,
                                                         TROBIX_Length size, const DataConversion::HostValue& host,
                                                         const DataConversion::ConversionOptions& options) {
  // A value shorter than its type would be read past the row.
  if (size < kWidth) TROBIX_CONVERSION_THROW(Conversion__ERR_CONVERSION_FAILED(), nullptr, TROBIX_NOT_OK);
  std::int32_t v = 0;
  if (kWidth == 2) {
    v = static_cast<std::int16_t>(static_cast<std::uint16_t>(data[0] | (data[1] << 8)));
  } else {
    const std::uint32_t u = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
                            (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    v = static_cast<std::int32_t>(u);
  }
  return convertIntegerValue(v, Code == 2 ? 5 : 10, hostType, host, options);
}

template struct IntegerOutputConverterImpl<2>;
template struct IntegerOutputConverterImpl<3>;

}  // namespace Conversion
}  // namespace TROBIX
