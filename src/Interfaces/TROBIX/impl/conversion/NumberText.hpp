#pragma once
// Number texts exactly as the C library prints them in the C locale, but
// without consulting any locale: a host (Python among them) may set
// LC_NUMERIC to a locale with a decimal comma. Internal to the conversion code.

#include <cstddef>
#include <system_error>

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

// Reads the whole of the terminated `text` as strtod (strtof) reads a number
// in the C locale: white space and one sign first, then a decimal or "0x"
// hexadecimal number, "inf", "infinity" or "nan". Returns std::errc() with the
// value, std::errc::result_out_of_range where it is beyond the type (either
// way), std::errc::invalid_argument where the text is no number or more
// follows it.
std::errc readNumber(const char* text, double& value);
std::errc readNumber(const char* text, float& value);

// The double nearest the decimal number of the `n` digits (values 0-9, most
// significant first, at most 40) times 10^exponent, negated when `negative`,
// as strtod reads "-<digits>e<exponent>": correctly rounded, an infinity
// beyond the doubles, a zero below their smallest denormal, each with the
// sign. False, `value` untouched, for more digits.
bool decimalToDouble(const unsigned char* digits, std::size_t n, long exponent, bool negative, double& value);

// Room for the significant digits of any double's exact decimal value.
constexpr std::size_t kExactDigits = 767;

// The exact decimal value of a finite `value` (every binary number has one,
// so nothing is rounded): its significant digits, most significant first,
// without leading or trailing zeros, into `digits` (kExactDigits bytes), and
// in `lastExponent` the power of ten of the last of them. Returns their
// count; 0 (and `lastExponent` 0) for zero.
std::size_t exactDigits(double value, unsigned char* digits, int& lastExponent);

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
