#pragma once
// DOUBLE (7) and REAL (6) values into every numeric and text host type.

#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

namespace TROBIX {
namespace Conversion {

// Wire code 7 (8-byte binary64) or 6 (4-byte binary32), little-endian. A
// plain DOUBLE of eight 0xFF bytes is NULL; plain REAL values are not served.
template <int Code>
struct FloatingOutputConverter {
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options);
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
};

template <int Code>
struct DoubleOutputConverter : FloatingOutputConverter<Code> {};
template <int Code>
struct RealOutputConverter : FloatingOutputConverter<Code> {};

extern template struct FloatingOutputConverter<6>;
extern template struct FloatingOutputConverter<7>;

}  // namespace Conversion
}  // namespace TROBIX
