#pragma once
// SMALLINT (2) and INTEGER (3) values into every numeric and text host type.

#include "Interfaces/TROBIX/impl/conversion/ConversionErrors.hpp"
#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

namespace TROBIX {
namespace Conversion {

// Wire code 2 or 3: 2 or 4 little-endian bytes; in the plain form after a
// marker byte (0: NULL).
template <int Code>
struct IntegerOutputConverterImpl {
  static constexpr int kWidth = Code == 2 ? 2 : 4;
  // The payload of a plain value; see PlainPayload. Inline: out of line,
  // the dispatch keeps the host value on the stack across the call, which
  // costs about a quarter of converting an integer.
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options) {
    if (value.size < 1) return PlainPayload::failure(Conversion__ERR_CONVERSION_FAILED(), options);
    if (value.data[0] == 0) return PlainPayload::null();
    return {value.data + 1, value.size - 1};
  }
  // Converts `size` payload bytes into `hostType`; an unserved host type
  // fails with ERR_CONVERSION_NOT_SUPPORTED (ConversionErrors.hpp).
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
};

template <int Code>
struct SmallIntOutputConverter : IntegerOutputConverterImpl<Code> {};
template <int Code>
struct IntegerOutputConverter : IntegerOutputConverterImpl<Code> {};

extern template struct IntegerOutputConverterImpl<2>;
extern template struct IntegerOutputConverterImpl<3>;

// An integer value into the numeric and text host types that integers,
// SMALLINT, INTEGER and BOOLEAN alike, serve; `precision` is the ODBC
// numeric precision. Fails with ERR_CONVERSION_NOT_SUPPORTED for other types.
TROBIX_Retcode convertIntegerValue(std::int32_t v, int precision, TROBIX_HostType hostType,
                                   const DataConversion::HostValue& host,
                                   const DataConversion::ConversionOptions& options);

}  // namespace Conversion
}  // namespace TROBIX
