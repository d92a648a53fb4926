#pragma once
// Binary values (BINARY, VARBINARY, BSTRING, the spatial types, KUVOSTRUCT)
// as raw bytes or hexadecimal text; KUVOSTRUCT also as raw UCS-2 bytes.

#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

namespace TROBIX {
namespace Conversion {

// Code 12 serves BINARY and ASCII (hexadecimal), code 49 adds the UCS-2
// host types, whose bytes are copied unchanged.
template <int Code>
struct BinaryOutputConverter {
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options);
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
};

extern template struct BinaryOutputConverter<12>;
extern template struct BinaryOutputConverter<49>;

}  // namespace Conversion
}  // namespace TROBIX
