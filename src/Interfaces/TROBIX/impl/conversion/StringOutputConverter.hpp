#pragma once
// Character values (CESU-8 on the wire) into every character, numeric, date
// and time host type.

#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"

namespace TROBIX {
namespace Conversion {

// Moves `data`/`length` to the 1-based character `position` (each CESU-8
// sequence one character); TROBIX_NO_DATA_FOUND past the end, and the
// failure of a malformed sequence on the way (recorded in `options`).
TROBIX_Retcode advanceStringValueToPosition(TROBIX_Length position, const unsigned char*& data,
                                            TROBIX_Length& length, const DataConversion::ConversionOptions& options);

// A read position of the CESU-8 value `data`/`length` in the other unit: a
// 1-based byte position (`inBytes`) as a character position, or a character
// position as a byte position, in `converted`. A position past the value's
// end stays past it. False where a byte position lies inside a character, or
// a byte before it cannot lead one.
bool convertStringValuePosition(const unsigned char* data, TROBIX_Length length, TROBIX_Length position,
                                bool inBytes, TROBIX_Length& converted);

template <int Code>
struct StringOutputConverter {
  // The payload of a plain value (length prefix first); see PlainPayload.
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options);
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
};

extern template struct StringOutputConverter<11>;

}  // namespace Conversion
}  // namespace TROBIX
