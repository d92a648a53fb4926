#pragma once
// DECIMAL (5) values, decimal128 on the wire or a digit array in row-slot
// data of fixed-scale columns, into every numeric and text host type.

#include "Interfaces/TROBIX/impl/conversion/OutputConverterRoutines.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"

namespace TROBIX {
namespace Conversion {

template <int Code>
struct DecimalOutputConverter {
  static PlainPayload plainPayload(const DataConversion::DatabaseValue& value,
                                   const DataConversion::ConversionOptions& options);
  static TROBIX_Retcode convert(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                const DataConversion::HostValue& host,
                                const DataConversion::ConversionOptions& options);
  // Row-slot values of fixed-scale columns are digit arrays.
  static TROBIX_Retcode convertRowSlot(TROBIX_HostType hostType, const unsigned char* data, TROBIX_Length size,
                                       const DataConversion::HostValue& host,
                                       const DataConversion::ConversionOptions& options);
};

extern template struct DecimalOutputConverter<5>;

// The digit array of a DECIMAL(precision, scale) row-slot value (sign byte
// and the coefficient in little-endian bytes) as a decimal into `value`;
// false, `value` untouched, for a precision above 20 or fewer bytes than the
// precision needs (the converter's ERR_CONVERSION_FAILED). With
// `plainFraction` the trailing zeros of the fraction go into the exponent
// (250000 at scale 6 is 25E-2, a zero 0E0), as the server writes the value
// into classic rows.
bool decimalDigitArrayToDecimalFloat(const unsigned char* data, TROBIX_Length size, int precision, int scale,
                                     Decimal& value, bool plainFraction = false);
// The coefficient bytes of a digit array for `precision` (0 to 20); -1
// outside that range.
int decimalDigitArrayBytes(int precision);

// A decimal into a numeric or text host type. `fixedScale` -1 writes text
// in the floating layout; otherwise with exactly that many fraction digits
// and at most `precision` integer digits. `precision`/`scale` also serve the
// ODBC numeric structure.
TROBIX_Retcode convertDecimalValue(const Decimal& value, TROBIX_HostType hostType, int precision, int scale,
                                   int fixedScale, const DataConversion::HostValue& host,
                                   const DataConversion::ConversionOptions& options);

}  // namespace Conversion
}  // namespace TROBIX
