/*
 * Turns a decimal128 with a binary coefficient into either a 64-bit coefficient with a power of
 * ten, or text. Both routes split the two words into sign, biased exponent and coefficient, drop
 * trailing zeros while raising the exponent, and only then test precision and scale. The integer
 * route gives up on coefficients it cannot hold in one word; the text route also handles two-word
 * coefficients, through a digit buffer filled from its end.
 */
#include "Interfaces/PythonDBAPI/DecimalBytes.hpp"

#include <cstdint>
#include <cstring>

namespace voredede {

namespace {

// "00" to "99": two digits a division.
constexpr char kDigitPairs[] =
    "0001020304050607080910111213141516171819202122232425262728293031323334353637383940414243444546474849"
    "5051525354555657585960616263646566676869707172737475767778798081828384858687888990919293949596979899";

// The decimal digits of `v` written backwards from `end`; where they start.
char* digitsBefore(char* end, std::uint64_t v) {
  // 12345 leaves "45", then "23", and the single digit 1 is written after the loop.
  while (v >= 100) {
    const std::uint64_t pair = v % 100;
    v /= 100;
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * pair, 2);
  }
  if (v >= 10) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * v, 2);
    return end;
  }
  *--end = static_cast<char>('0' + v);
  return end;
}

constexpr int kBias = 6176;
constexpr unsigned kMaxBiased = 12287;  // above: infinity, NaN, the NULL pattern

}  // namespace

bool scaledCoefficient(const void* bytes, int precision, int scale, ScaledCoefficient& out) {
  std::uint64_t w[2];
  std::memcpy(w, bytes, sizeof w);
  const unsigned biased = static_cast<unsigned>((w[1] >> 49) & 0x3FFF);
  // A coefficient beyond 64 bits has 20 digits at least.
  if (biased > kMaxBiased || (w[1] & 0x0001FFFFFFFFFFFFull) != 0) return false;
  std::uint64_t c = w[0];
  out.negative = false;
  out.exponent = 0;
  out.digits = 1;
  if (c == 0) {
    out.coefficient = 0;
    return true;
  }
  int exponent = static_cast<int>(biased) - kBias;
  // Zero has returned above; here it would loop forever. 1234560 with exponent -2 becomes 123456
  // with exponent -1, so a zero in the fraction does not count against the scale.
  while (c % 10 == 0) {
    c /= 10;
    ++exponent;
  }
  constexpr std::uint64_t kLimit = 10000000000000000000ull;  // 10^19: one word
  if (c >= kLimit) return false;
  // The digits from the bits: 1233 / 4096 is just below log10(2), near
  // enough that up to 64 bits the guess is the count or one less, which
  // one compare settles.
  static constexpr std::uint64_t kPowers[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                              10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                              100000000000ull, 1000000000000ull, 10000000000000ull,
                                              100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                              100000000000000000ull, 1000000000000000000ull};
  // For 999 and 1000 alike, bits is 10 and the guess 3; the compare with 1000 leaves 999 at 3 and
  // raises 1000 to 4. A guess of 19 must skip the compare, as the table ends at 10^18.
  const int bits = 64 - __builtin_clzll(c);
  int digits = (bits * 1233) >> 12;
  if (digits < 19 && c >= kPowers[digits]) ++digits;
  if (digits + exponent > precision || exponent < -scale) return false;
  // 5 with exponent 3 becomes 5000 with 4 digits. Testing against 10^18 before multiplying keeps
  // the product below 10^19.
  for (; exponent > 0; --exponent) {
    if (c >= kLimit / 10) return false;
    c *= 10;
    ++digits;
  }
  out.coefficient = c;
  out.digits = digits;
  out.exponent = exponent;
  out.negative = (w[1] >> 63) != 0;
  return true;
}

std::size_t scaledText(const void* bytes, int precision, int scale, char* out, bool* whole) {
  std::uint64_t w[2];
  std::memcpy(w, bytes, sizeof w);
  const unsigned biased = static_cast<unsigned>((w[1] >> 49) & 0x3FFF);
  if (biased > kMaxBiased) return 0;
  const std::uint64_t high = w[1] & 0x0001FFFFFFFFFFFFull;
  char digits[48];
  char* const end = digits + sizeof digits;
  char* first = nullptr;
  if (high == 0) {
    if (w[0] == 0) {
      // Every zero, whatever its sign and exponent, reads as "0".
      out[0] = '0';
      if (whole != nullptr) *whole = true;
      return 1;
    }
    first = digitsBefore(end, w[0]);
  } else {
    constexpr std::uint64_t kTen19 = 10000000000000000000ull;
    const unsigned __int128 c = (static_cast<unsigned __int128>(high) << 64) | w[0];
    // The coefficient is below 2^113, so this quotient fits 64 bits; it is at least 1, because a
    // nonzero high word means 2^64 or more.
    const std::uint64_t top = static_cast<std::uint64_t>(c / kTen19);
    std::uint64_t low = static_cast<std::uint64_t>(c % kTen19);
    first = end;
    // All 19 digits are written, leading zeros included, because the digits of the upper part go
    // directly before them.
    for (int k = 0; k < 19; ++k) {
      *--first = static_cast<char>('0' + low % 10);
      low /= 10;
    }
    first = digitsBefore(first, top);
    if (end - first > 34) return 0;  // beyond 34 digits: no value of the format
  }
  int exponent = static_cast<int>(biased) - kBias;
  char* last = end;
  while (last[-1] == '0') {
    --last;
    ++exponent;
  }
  const int n = static_cast<int>(last - first);
  // 1234567 with exponent -2 has 7 - 2 = 5 integer digits: "12345.67". 5 with exponent -2 gives
  // -1, so one zero follows the point: "0.05".
  const int integerDigits = n + exponent;
  // This must precede the writing: it bounds the zeros filled in below by precision and scale, and
  // so the room used in the caller's buffer.
  if (integerDigits > precision || exponent < -scale) return 0;
  char* p = out;
  if ((w[1] >> 63) != 0) *p++ = '-';
  if (whole != nullptr) *whole = exponent >= 0;
  if (exponent >= 0) {
    std::memcpy(p, first, static_cast<std::size_t>(n));
    p += n;
    std::memset(p, '0', static_cast<std::size_t>(exponent));
    p += exponent;
  } else if (integerDigits <= 0) {
    *p++ = '0';
    *p++ = '.';
    std::memset(p, '0', static_cast<std::size_t>(-integerDigits));
    p += -integerDigits;
    std::memcpy(p, first, static_cast<std::size_t>(n));
    p += n;
  } else {
    std::memcpy(p, first, static_cast<std::size_t>(integerDigits));
    p += integerDigits;
    *p++ = '.';
    std::memcpy(p, first + integerDigits, static_cast<std::size_t>(n - integerDigits));
    p += n - integerDigits;
  }
  return static_cast<std::size_t>(p - out);
}

}  // namespace voredede
