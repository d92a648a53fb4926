#pragma once
// Number texts exactly as the C library prints them in the C locale, but
// without consulting any locale: a host (Python among them) may set
// LC_NUMERIC to a locale with a decimal comma. Internal to the conversion code.

#include <cstddef>

namespace TROBIX {
namespace Conversion {
namespace impl {

// Each writes the text of `value` into `buffer` (at least 128 bytes),
// terminated, and returns its length; NaN and infinities as "NAN", "INF".
// "%.<precision>G"
std::size_t formatGeneral(double value, int precision, char* buffer);
// "%.<precision>f"
std::size_t formatFixed(double value, int precision, char* buffer);
// "%.<precision>e"
std::size_t formatScientific(double value, int precision, char* buffer);

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
