#pragma once
// 128-bit coefficient arithmetic shared by the decimal value and the ODBC
// numeric conversions. Internal to the conversion code.

#include <cstddef>
#include <cstdint>

#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace conversion_impl {

__extension__ typedef unsigned __int128 uint128;

// 10^0 to 10^38 (10^38 < 2^128).
struct Pow10Table {
  uint128 v[39];
  constexpr Pow10Table() : v() {
    uint128 p = 1;
    for (int i = 0; i < 39; ++i) {
      v[i] = p;
      p *= 10;
    }
  }
  constexpr uint128 operator[](int i) const { return v[i]; }
};
constexpr Pow10Table kPow10;

// The number of decimal digits of c (0 for 0).
inline int digitCount(uint128 c) {
  int n = 0;
  while (n < 39 && c >= kPow10[n]) ++n;
  return n;
}

// c / 10^k rounded to nearest, ties to even.
inline uint128 divideRounded(uint128 c, int k) {
  if (k <= 0) return c;
  if (k > 38) return 0;
  const uint128 q = c / kPow10[k];
  const uint128 r = c % kPow10[k];
  const uint128 half = 5 * kPow10[k - 1];
  return (r > half || (r == half && (q & 1) != 0)) ? q + 1 : q;
}

// The digits of c (values 0-9, most significant first); 0 digits for 0.
inline std::size_t toDigits(uint128 c, unsigned char* digits) {
  unsigned char reversed[40];
  std::size_t n = 0;
  while (c > UINT64_MAX) {
    reversed[n++] = static_cast<unsigned char>(c % 10);
    c /= 10;
  }
  // The rest in 64 bits, where dividing by 10 is a multiplication instead
  // of a 128-bit division; every DECIMAL(18) coefficient starts here.
  for (std::uint64_t low = static_cast<std::uint64_t>(c); low != 0; low /= 10)
    reversed[n++] = static_cast<unsigned char>(low % 10);
  for (std::size_t i = 0; i < n; ++i) digits[i] = reversed[n - 1 - i];
  return n;
}

// White space and digits as the C locale knows them, whatever the host's locale.
inline bool isSpace(char c) { return ::viz::isCSpace(static_cast<unsigned char>(c)); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Writes `value` in decimal at `out` (no terminator); returns the end.
inline char* putInt(char* out, long value) {
  char digits[24];
  int n = 0;
  unsigned long m = value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
  do {
    digits[n++] = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  if (value < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  return out;
}

// What parsePlainNumber found.
enum class PlainNumber { Ok, NotANumber, TooManyDigits };

// The digits of a decimal text from `p` (past sign and leading zeros): an
// integer part, and when a point follows somewhere, a fraction whose
// trailing zeros are dropped and whose further digits are cut (not
// rounded) at `maxDigits` in all. `rest` is where the digits end.
inline PlainNumber parsePlainNumber(const char* p, int maxDigits, uint128& coefficient, int& scale,
                                    const char*& rest) {
  coefficient = 0;
  scale = 0;
  int kept = 0;
  const char* point = p;
  while (*point != '\0' && *point != '.') ++point;
  if (*point == '.') {
    if (point - p > maxDigits) return PlainNumber::TooManyDigits;
    for (; p < point; ++p) {
      if (!isDigit(*p)) return PlainNumber::NotANumber;
      coefficient = coefficient * 10 + static_cast<unsigned>(*p - '0');
      ++kept;
    }
    const char* fraction = point + 1;
    const char* end = fraction;
    while (isDigit(*end)) ++end;
    rest = end;
    while (end > fraction && end[-1] == '0') --end;
    for (const char* f = fraction; f < end && kept < maxDigits; ++f) {
      coefficient = coefficient * 10 + static_cast<unsigned>(*f - '0');
      ++kept;
      ++scale;
    }
    return PlainNumber::Ok;
  }
  const char* start = p;
  while (isDigit(*p)) ++p;
  if (p - start > maxDigits) return PlainNumber::TooManyDigits;
  for (const char* d = start; d < p; ++d) coefficient = coefficient * 10 + static_cast<unsigned>(*d - '0');
  rest = p;
  return PlainNumber::Ok;
}

}  // namespace conversion_impl
}  // namespace TROBIX
