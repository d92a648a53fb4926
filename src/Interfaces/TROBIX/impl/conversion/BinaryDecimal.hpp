#pragma once
// The decimal a binary floating-point number (REAL, DOUBLE) becomes in a
// decimal float host variable. Internal to the conversion code.

#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

// Writes into `out` the finite `value` (a REAL's float widened, when
// `real`) as a decimal of at most `digits` significant digits (16 for the
// 8-byte decimal floats, 34 for the 16-byte ones): its exact value where
// that has no more digits, else the exact value cut toward zero after the
// last digit that fits. An exact value keeps the exponent a REAL (-7) or a
// DOUBLE (17 significant digits) has always been given, as far as `digits`
// allow, so such values read as they always did; a zero keeps its sign.
// The exponent always lies within the decimal64 range.
// Returns TROBIX_OK for the exact value, TROBIX_DATA_TRUNC where digits that
// are not zero were cut, TROBIX_NOT_OK for a NaN or an infinity (`out` not
// written). `digits` is at most 34.
TROBIX_Retcode decimalOfBinary(double value, bool real, int digits, Decimal& out);

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
