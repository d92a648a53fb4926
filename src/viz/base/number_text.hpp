#pragma once
// Number <-> text conversions of the toolkit, independent of the C library's
// locale. Integers go to text in radix 2-36 (write_integer, itoa), doubles to
// decimal digits (ecvt_r) and a short text (dtoa), and text back to floating
// point (strtod, strtof, strtold, always with the "C" decimal point).
// Nothing here allocates or throws; failures are a null result or, for text to
// number, a clamped value. All functions are reentrant.

#include <charconv>
#include <cstddef>

namespace viz {
namespace impl {

// Format flags of write_integer; combine with |.
enum FmtFlags : unsigned int {
  FmtFlags_uppercase = 4,  // upper-case hexadecimal digits and prefix
  FmtFlags_showbase = 8,   // prefix "0" (octal) or "0x"/"0X" (hexadecimal)
  FmtFlags_showpos = 32,   // "+" before non-negative decimal numbers
  FmtFlags_dec = 512,
  FmtFlags_oct = 1024,
  FmtFlags_hex = 2048,
  FmtFlags_basefield = 3584  // mask of the three radix bits
};

inline constexpr FmtFlags operator|(FmtFlags a, FmtFlags b) {
  return static_cast<FmtFlags>(static_cast<unsigned int>(a) | static_cast<unsigned int>(b));
}

// Size of the scratch area in which digits are built from the right.
constexpr int convert_buf_size = 64;

// "0123456789ABCDEFX" or "0123456789abcdefx": index 0-15 is the digit, index
// 16 the letter of the hexadecimal prefix.
const char* hexCharTable(bool upper_case);

// Writes value to buf in the radix chosen by (flags >> 9) & 7 (2 octal, 4
// hexadecimal, else decimal). width 0 writes the whole text and a NUL; width
// w > 0 writes exactly w characters and no NUL: the last w characters of a
// longer text, or the text left-padded with '0' (sign and prefix stay after
// the zeros: -42 in width 6 is "000-42"). A char is formatted as unsigned; a
// negative int or long in octal or hexadecimal prints its two's complement.
// buf must hold max(width, 64) characters. Returns buf.
char* write_integer(char value, char* buf, FmtFlags flags, int width);
char* write_integer(unsigned char value, char* buf, FmtFlags flags, int width);
char* write_integer(unsigned short value, char* buf, FmtFlags flags, int width);
char* write_integer(int value, char* buf, FmtFlags flags, int width);
char* write_integer(unsigned int value, char* buf, FmtFlags flags, int width);
char* write_integer(long value, char* buf, FmtFlags flags, int width);
char* write_integer(unsigned long value, char* buf, FmtFlags flags, int width);

}  // namespace impl

// Writes value in radix 2-36 (digits 0-9 then lower-case a-f for radix 16,
// upper-case A-Z for the other radixes above 10). Radix 8, 10 and 16 behave as
// write_integer with plain flags; in the other radixes a width smaller than
// the number of digits keeps the most significant digits, and a negative
// signed value is written with a leading "-". Width 0 adds a NUL, a width
// w > 0 writes exactly w characters. Returns buf, or null for a radix outside
// 2-36. buf must hold max(width, 66) characters.
char* itoa(char value, char* buf, int radix, int width);
char* itoa(unsigned char value, char* buf, int radix, int width);
char* itoa(unsigned short value, char* buf, int radix, int width);
char* itoa(unsigned int value, char* buf, int radix, int width);
char* itoa(unsigned long value, char* buf, int radix, int width);

namespace impl {
// itoa of a signed value in every radix and width (number_text's itoa.cpp).
char* itoaSigned(int value, char* buf, int radix, int width);
char* itoaSigned(long value, char* buf, int radix, int width);
}  // namespace impl

// The plain decimal text of a signed value, the usual call, comes straight
// from the standard library in line: the general route's sign, magnitude
// and width steps and the call to them cost a third again as much as the
// digits themselves.
inline char* itoa(int value, char* buf, int radix, int width) {
  if (radix != 10 || width > 0) return impl::itoaSigned(value, buf, radix, width);
  *std::to_chars(buf, buf + 24, value).ptr = '\0';
  return buf;
}
inline char* itoa(long value, char* buf, int radix, int width) {
  if (radix != 10 || width > 0) return impl::itoaSigned(value, buf, radix, width);
  *std::to_chars(buf, buf + 24, value).ptr = '\0';
  return buf;
}

// Decimal digits of value: writes at most min(nDigit, bSize - 1) digits and a
// NUL to pBuffer, sets *decimalPtr so that the value is 0.DIGITS x 10^position
// and *pSign to the sign bit. The digits are correctly rounded to the count
// (a carry moves the decimal position: 9.96 to 2 digits is "10", position 2).
// NaN gives "QNaN"/"SNaN", infinity "Infinity" (or "Inf" when bSize
// is 8 or less). Returns pBuffer, or null when bSize is below 2 (below 5 for
// NaN and infinity).
char* ecvt_r(double value, int nDigit, int* decimalPtr, int* pSign, char* pBuffer,
             std::size_t bSize);

// Short text of value with nDigit significant digits: fixed form
// ("1.00000000000") while the decimal position allows, otherwise an exponent
// form ("1.00000000000e+12", "0.12300000000e-2"). Writes a NUL. Returns
// pBuffer, or null when bSize <= 2, nDigit <= 1 or the exponent does not fit.
char* dtoa(double value, int nDigit, char* pBuffer, std::size_t bSize);

// Text to number: optional "+"/"-", digits with at most one ".", then an
// optional exponent ("e"/"E", sign "+", "-" or a blank, digits). No white
// space is skipped and the rest of the text after the longest such prefix is
// ignored. The result is correctly rounded; no digits at all give +0.0, "-0"
// gives -0.0, overflow gives infinity with the sign, underflow zero with the
// sign. There is no error indication. text must not be null.
double strtod(const char* text);
float strtof(const char* text);
long double strtold(const char* text);

}  // namespace viz
