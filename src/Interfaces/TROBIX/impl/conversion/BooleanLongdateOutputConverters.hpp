#pragma once
// BOOLEAN values (as the words TRUE, FALSE, UNKNOWN or the numbers 1, 0, 2)
// and LONGDATE values (as an ODBC timestamp).

#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

namespace TROBIX {
namespace Conversion {

// One byte: 0 FALSE, 2 TRUE, anything else unknown; the plain byte 1 is NULL.
template <int Code>
struct BooleanOutputConverter {
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options);
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
};

// Eight little-endian bytes of 100-nanosecond ticks plus one (plain: 0 and
// the upper NULL value are NULL), into ODBC TIMESTAMP only.
template <int Code>
struct LongdateOutputConverter {
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options);
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
};

extern template struct BooleanOutputConverter<28>;
extern template struct LongdateOutputConverter<61>;

}  // namespace Conversion
}  // namespace TROBIX
