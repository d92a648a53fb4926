/*
 * Builds 16-byte decimals from integers, doubles, floats, packed BCD and text, and turns them back
 * into digits, text or C numbers. Most inputs are first reduced to a coefficient, an exponent and
 * a sign, which setWords packs into the two words; the double, BCD and text paths check the biased
 * exponent before that. The conversions to numbers and text test for infinity and NULL first,
 * because those patterns sit in the exponent bits and would otherwise be read as ordinary values.
 * Failures come back as a flag or a return code.
 */
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using conversion_impl::uint128;
using conversion_impl::kPow10;
using conversion_impl::putInt;

namespace {

constexpr std::uint64_t kCoefficientHighMask = 0x0001FFFFFFFFFFFFull;

// Ignores the exponent and sign bits, so it yields a number for the NULL and infinity patterns
// too; callers to whom this matters test for them first.
uint128 coefficientOf(const std::uint64_t* w) { return (uint128{w[1] & kCoefficientHighMask} << 64) | w[0]; }

// Expects a biased exponent from 0 to 12287; a larger one could run into the sign bit. Exponent 0
// is stored as 6176, which shifted by 49 gives 0x3040000000000000, the same word as kZeroWord1.
void setWords(std::uint64_t* w, uint128 coefficient, int biasedExponent, bool negative) {
  w[0] = static_cast<std::uint64_t>(coefficient);
  w[1] = (static_cast<std::uint64_t>(coefficient >> 64) & kCoefficientHighMask) |
         (static_cast<std::uint64_t>(biasedExponent) << 49) | (negative ? std::uint64_t{1} << 63 : 0);
}

using conversion_impl::isDigit;
using conversion_impl::isSpace;

// The exponent part of a decimal text: blanks, then nothing, or E, an
// optional sign, digits, blanks. An E followed only by blanks reads as 0;
// an E at the very end, or a sign without digits, is no number.
bool parseExponent(const char* p, long& exponent) {
  exponent = 0;
  while (isSpace(*p)) ++p;
  if (*p == '\0') return true;
  if (*p != 'E' && *p != 'e') return false;
  ++p;
  if (*p == '\0') return false;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
    if (!isDigit(*p)) return false;
  }
  // Read exactly; a value this large is out of every range anyway.
  constexpr long kCap = 1000000000L;
  while (isDigit(*p)) {
    exponent = exponent < kCap ? exponent * 10 + (*p - '0') : kCap;
    ++p;
  }
  while (isSpace(*p)) ++p;
  if (*p != '\0') return false;
  if (negative) exponent = -exponent;
  return true;
}

// The value of a double or float rounded to 34 significant digits (to
// nearest, a tie to even), read from its "%.33e" text.
bool roundedTo34Digits(double value, uint128& coefficient, int& exponent, bool& negative) {
  char text[64];
  // One digit before the point and 33 after it make the 34 digits. The last byte of the buffer is
  // held back for the terminator written below, as to_chars writes none.
  const std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, 33);
  if (r.ec != std::errc()) return false;
  *r.ptr = '\0';
  const char* p = text;
  negative = *p == '-';
  if (negative) ++p;
  if (!isDigit(*p)) return false;
  coefficient = static_cast<unsigned>(*p++ - '0');
  while (*p != '\0' && !isDigit(*p) && *p != 'e') ++p;
  int digits = 1;
  while (isDigit(*p)) {
    coefficient = coefficient * 10 + static_cast<unsigned>(*p++ - '0');
    ++digits;
  }
  long e = 0;
  if (*p != 'e' || !parseExponent(p, e)) return false;
  // The digits were read as one integer, so the exponent drops by the number of digits after the
  // point: 1.5 reads as 15 followed by 32 zeros, with exponent 0 - 33 = -33.
  exponent = static_cast<int>(e) - (digits - 1);
  return true;
}

// Rewrites the number with the exponent target and returns false if it would then need more than
// 34 digits. Going down multiplies: 15E-1 with target -7 becomes 15000000E-7.
bool quantizeTo(uint128& coefficient, int& exponent, int target) {
  if (target >= exponent) {
    const int up = target - exponent;
    // Dropping digits: round to nearest, ties to even.
    coefficient = conversion_impl::divideRounded(coefficient, up);
  } else {
    const int down = exponent - target;
    // Compares by division before multiplying, so the product cannot overflow. The test on down
    // comes first because it keeps the index within kPow10.
    if (down > Decimal::kMaxDigits || coefficient > (kPow10[Decimal::kMaxDigits] - 1) / kPow10[down]) return false;
    coefficient *= kPow10[down];
  }
  exponent = target;
  return coefficient < kPow10[Decimal::kMaxDigits];
}

}  // namespace

Decimal::Decimal(const unsigned char* bytes) { std::memcpy(m_data, bytes, sizeof m_data); }

Decimal::Decimal(std::int64_t v) {
  // Negates in unsigned arithmetic, since the smallest int64 has no positive counterpart in its
  // own type; its magnitude comes out as 2^63.
  const std::uint64_t magnitude = v < 0 ? 0ull - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  m_data[0] = magnitude;
  m_data[1] = kZeroWord1 | (v < 0 ? std::uint64_t{1} << 63 : 0);
}

Decimal::Decimal(double d, bool& invalid) : m_data{0, 0} {
  invalid = false;
  uint128 c = 0;
  int e = 0;
  bool negative = false;
  if (!std::isfinite(d) || !roundedTo34Digits(d, c, e, negative)) {
    invalid = true;
    return;
  }
  // Seventeen significant digits: enough to tell every double apart.
  const int digits = conversion_impl::digitCount(c);
  // Leaves 17 digits. For 0.1 the 34-digit form has exponent -34, so target is -17 and the result
  // is 10000000000000001E-17. A zero has no digits to drop and keeps its exponent.
  const int target = digits == 0 ? e : e + digits - 17;
  if (!quantizeTo(c, e, target) || e + kExponentBias < 0 || e + kExponentBias > kMaxBiasedExponent) {
    invalid = true;
    return;
  }
  setWords(m_data, c, e + kExponentBias, negative);
}

Decimal::Decimal(float f, bool& invalid) : m_data{0, 0} {
  invalid = false;
  uint128 c = 0;
  int e = 0;
  bool negative = false;
  // Seven places after the point leave 27 of the 34 digits for the integer part, hence the limit
  // of 1e27. For example, 0.1f becomes 1000000E-7.
  if (!std::isfinite(f) || !roundedTo34Digits(static_cast<double>(f), c, e, negative) || !quantizeTo(c, e, -7)) {
    invalid = true;
    return;
  }
  setWords(m_data, c, -7 + kExponentBias, negative);
}

void Decimal::store(unsigned char* bytes) const { std::memcpy(bytes, m_data, sizeof m_data); }

// Replaces only the 14 exponent bits; the coefficient and sign stay as they are. There is no range
// check, so the caller must pass an exponent from -6176 to 6111.
void Decimal::setExponent(int exponent) {
  m_data[1] = (m_data[1] & ~(std::uint64_t{0x3FFF} << 49)) |
              (static_cast<std::uint64_t>((exponent + kExponentBias) & 0x3FFF) << 49);
}

void Decimal::getMantissa(std::uint64_t* words) const {
  words[0] = m_data[0];
  words[1] = m_data[1] & kCoefficientHighMask;
}

std::size_t Decimal::getDigits(unsigned char* digits) const {
  return conversion_impl::toDigits(coefficientOf(m_data), digits);
}

void Decimal::normalizeMantissa(int ceiling) {
  uint128 c = coefficientOf(m_data);
  // Zero is divisible by 10 forever, so without this return the loops below would only stop at the
  // ceiling.
  if (c == 0) return;
  const int start = getExponent();
  int e = start;
  // Divides in 128 bits only until the coefficient fits one word; the second loop does the rest.
  // With ceiling 0, 1500E-1 becomes 150E0 and stops there, although another zero is left.
  while (e < ceiling && (c >> 64) != 0 && c % 10 == 0) {
    c /= 10;
    ++e;
  }
  // Up to 19 digits the coefficient divides in one word: a multiplication,
  // where the two-word division is a call.
  if ((c >> 64) == 0) {
    std::uint64_t small = static_cast<std::uint64_t>(c);
    while (e < ceiling && small % 10 == 0) {
      small /= 10;
      ++e;
    }
    c = small;
  }
  if (e != start) setWords(m_data, c, e + kExponentBias, isNegative());
}

// Each byte holds two digits, except the last, which holds a digit and the sign. The bytes 12 3C
// with precision 3 and scale 2 give coefficient 123 and biased exponent 6174, that is 1.23.
bool Decimal::fromPackedDecimal(const unsigned char* bcd, std::size_t length, int precision, int scale) {
  if (bcd == nullptr || length == 0) return false;
  // An even precision leaves a pad nibble before the first digit; it lies
  // in the first byte, which zero bytes skipped here take with them.
  const bool padded = static_cast<long>(2 * length - 1) > precision;
  bool skipped = false;
  while (length > 1 && *bcd == 0) {
    ++bcd;
    --length;
    skipped = true;
  }
  // Bytes that are all zero read as zero here, before the sign nibble is examined; 0 would not be
  // accepted as a sign below.
  if (length == 1 && *bcd == 0) {
    *this = zero();
    return true;
  }
  uint128 c = 0;
  int significant = 0;
  const auto append = [&](unsigned digit) {
    if (digit > 9) return false;
    // Leading zeros do not count towards the 34 digits. The limit also keeps the coefficient
    // within its 113 bits, as 10^34 is less than 2^113.
    if (c != 0 || digit != 0) ++significant;
    if (significant > kMaxDigits) return false;
    c = c * 10 + digit;
    return true;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned high = bcd[i] >> 4;
    const unsigned low = bcd[i] & 0x0F;
    const bool pad = i == 0 && padded && !skipped;
    if (!pad && !append(high)) return false;
    if (i + 1 < length) {
      if (!append(low)) return false;
    } else {
      bool negative;
      switch (low) {
        case 0xA: case 0xC: case 0xE: case 0xF: negative = false; break;
        case 0xB: case 0xD: negative = true; break;
        default: return false;
      }
      const int biased = kExponentBias - scale;
      if (biased < 0 || biased > kMaxBiasedExponent) return false;
      setWords(m_data, c, biased, negative);
    }
  }
  return true;
}

// For "-12.50E3" the coefficient is 1250 and the scale 2, so the biased exponent is 3 - 2 + 6176 =
// 6177 and the value is -1250E1.
TROBIX_Retcode Decimal::fromString(const char* text) {
  const char* p = text;
  while (isSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  if (*p == '\0') return TROBIX_NOT_OK;
  while (*p == '0') ++p;
  // Text made up only of zeros gives the canonical zero, so a minus sign before it is lost.
  if (*p == '\0') {
    *this = zero();
    return TROBIX_OK;
  }
  uint128 c = 0;
  int scale = 0;
  const char* rest = nullptr;
  switch (conversion_impl::parsePlainNumber(p, kMaxDigits, c, scale, rest)) {
    case conversion_impl::PlainNumber::NotANumber: return TROBIX_NOT_OK;
    case conversion_impl::PlainNumber::TooManyDigits: return TROBIX_OVERFLOW;
    case conversion_impl::PlainNumber::Ok: break;
  }
  long exponentPart = 0;
  if (!parseExponent(rest, exponentPart)) return TROBIX_NOT_OK;
  const long biased = exponentPart - scale + kExponentBias;
  if (biased < 0 || biased > kMaxBiasedExponent) return TROBIX_OVERFLOW;
  setWords(m_data, c, static_cast<int>(biased), negative);
  return TROBIX_OK;
}

void Decimal::toSimpleString(char* buffer) const {
  if (isInfinity()) {
    std::strcpy(buffer, "inf");
    return;
  }
  if (isNull()) {
    std::strcpy(buffer, "null");
    return;
  }
  char* out = buffer;
  if (isNegative()) *out++ = '-';
  unsigned char digits[40];
  const std::size_t n = getDigits(digits);
  if (n == 0) {
    *out++ = '0';
  } else {
    *out++ = '0';
    *out++ = '.';
    for (std::size_t i = 0; i < n; ++i) *out++ = static_cast<char>('0' + digits[i]);
    *out++ = 'E';
    // The point stands before the first digit, so the printed exponent is the stored one plus the
    // digit count: 15E-1 prints as 0.15E1.
    out = putInt(out, static_cast<long>(n) + getExponent());
  }
  *out = '\0';
}

template <class T>
TROBIX_Retcode Decimal::to(T& value) const {
  if (isInfinity()) return TROBIX_OVERFLOW;
  if (isNull()) return TROBIX_NOT_OK;
  if (isZero()) {
    value = 0;
    return TROBIX_OK;
  }
  const bool negative = isNegative();
  // Fast path: a 64-bit coefficient with a small exponent needs no digits.
  const int exponent = getExponent();
  // The limit of 19 is set by the scale: 10^19 is the largest power of ten that fits 64 bits.
  if ((m_data[1] & kCoefficientHighMask) == 0 && exponent >= -19 && exponent <= 19) {
    const std::uint64_t c = m_data[0];
    const std::uint64_t scale = static_cast<std::uint64_t>(kPow10[exponent < 0 ? -exponent : exponent]);
    std::uint64_t magnitude;
    bool truncated = false;
    if (exponent >= 0) {
      if (c > std::numeric_limits<std::uint64_t>::max() / scale) return TROBIX_OVERFLOW;
      magnitude = c * scale;
    } else {
      // Division cuts towards zero and the remainder tells whether anything was lost: 127E-1 gives
      // 12 and TROBIX_DATA_TRUNC.
      magnitude = c / scale;
      truncated = c % scale != 0;
    }
    if (negative) {
      // An unsigned target takes a negative value only if its integer part is 0: -0.5 is stored as
      // 0 with TROBIX_DATA_TRUNC, while -1 overflows.
      if (!std::numeric_limits<T>::is_signed) {
        if (magnitude != 0) return TROBIX_OVERFLOW;
        value = 0;
        return truncated ? TROBIX_DATA_TRUNC : TROBIX_OK;
      }
      // The magnitude of T's minimum, computed without negating the minimum itself: for signed
      // char -(-128 + 1) + 1 = 128. A magnitude equal to it is assigned directly below, because T
      // cannot hold it as a positive number.
      const std::uint64_t limit = static_cast<std::uint64_t>(-(std::numeric_limits<T>::min() + 1)) + 1;
      if (magnitude > limit) return TROBIX_OVERFLOW;
      value = magnitude == limit ? std::numeric_limits<T>::min() : static_cast<T>(-static_cast<T>(magnitude));
    } else {
      if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return TROBIX_OVERFLOW;
      value = static_cast<T>(magnitude);
    }
    return truncated ? TROBIX_DATA_TRUNC : TROBIX_OK;
  }
  unsigned char digits[40];
  const int n = static_cast<int>(getDigits(digits));
  const int e = exponent;
  // Zero or negative when the value is below 1: 5E-30 has n = 1 and whole = -29, so every digit
  // counts as lost and the result is 0.
  const int whole = e >= 0 ? n : n + e;  // digits of the integer part
  bool lost = false;
  for (int i = whole < 0 ? 0 : whole; i < n; ++i) lost = lost || digits[i] != 0;
  if (negative && !std::numeric_limits<T>::is_signed && whole > 0) return TROBIX_OVERFLOW;
  // Accumulated negatively for a negative value, so that T's minimum fits.
  T result = 0;
  // A positive exponent appends zeros after the stored digits. The first digit is not 0, so a huge
  // exponent soon hits the overflow test instead of running through all its zeros.
  for (int i = 0; i < whole + (e > 0 ? e : 0); ++i) {
    const int digit = i < n ? digits[i] : 0;
    if (negative) {
      // Tests before multiplying. For signed char, -12 followed by 8 passes, as (-128 + 8) / 10 =
      // -12, and gives -128; followed by 9 the bound is -11 and it overflows.
      if (result < (std::numeric_limits<T>::min() + digit) / 10) return TROBIX_OVERFLOW;
      result = static_cast<T>(result * 10 - digit);
    } else {
      if (result > (std::numeric_limits<T>::max() - digit) / 10) return TROBIX_OVERFLOW;
      result = static_cast<T>(result * 10 + digit);
    }
  }
  value = result;
  return lost ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

template <>
TROBIX_Retcode Decimal::to<double>(double& value) const {
  if (isInfinity()) return TROBIX_OVERFLOW;
  if (isNull()) return TROBIX_NOT_OK;
  if (isZero()) {
    value = 0.0;
    return TROBIX_OK;
  }
  // Fast path: a coefficient below 2^53 and a power of ten up to 10^22 are
  // both exact doubles, so one multiplication or division rounds correctly.
  static const double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  const int exponent = getExponent();
  if ((m_data[1] & kCoefficientHighMask) == 0 && m_data[0] <= (std::uint64_t{1} << 53) && exponent >= -22 &&
      exponent <= 22) {
    const double c = static_cast<double>(m_data[0]);
    // A negative exponent divides by the exact power, since 0.1 and its like are not exact
    // doubles: 15E-1 is computed as 15 / 10.
    const double magnitude = exponent >= 0 ? c * kExactPowers[exponent] : c / kExactPowers[-exponent];
    value = isNegative() ? -magnitude : magnitude;
    return TROBIX_OK;
  }
  unsigned char digits[40];
  const std::size_t n = getDigits(digits);
  double parsed = 0;
  if (!Conversion::impl::decimalToDouble(digits, n, exponent, isNegative(), parsed)) return TROBIX_NOT_OK;
  if (std::isinf(parsed)) return TROBIX_OVERFLOW;
  value = parsed;
  // Below every double: the zero read is not the value.
  return parsed == 0 ? TROBIX_DATA_TRUNC : TROBIX_OK;
}

template <>
TROBIX_Retcode Decimal::to<float>(float& value) const {
  double d = 0;
  const TROBIX_Retcode rc = to<double>(d);
  if (rc == TROBIX_DATA_TRUNC) return TROBIX_OVERFLOW;  // below every double, so below every float
  if (rc != TROBIX_OK) return rc;
  // Must come before the cast, whose behaviour is undefined for a value outside the range of
  // float.
  if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return TROBIX_OVERFLOW;
  const float f = static_cast<float>(d);
  if (f == 0.0f && d != 0.0) return TROBIX_OVERFLOW;  // below every float
  value = f;
  return TROBIX_OK;
}

// The body of the template is only in this file, so each integer type that others convert to needs
// its line here, matching the extern declaration in the header.
template TROBIX_Retcode Decimal::to<signed char>(signed char&) const;
template TROBIX_Retcode Decimal::to<short>(short&) const;
template TROBIX_Retcode Decimal::to<int>(int&) const;
template TROBIX_Retcode Decimal::to<std::int64_t>(std::int64_t&) const;
template TROBIX_Retcode Decimal::to<unsigned char>(unsigned char&) const;
template TROBIX_Retcode Decimal::to<unsigned short>(unsigned short&) const;
template TROBIX_Retcode Decimal::to<unsigned int>(unsigned int&) const;
template TROBIX_Retcode Decimal::to<std::uint64_t>(std::uint64_t&) const;

TraceOStream& operator<<(TraceOStream& os, const Decimal& value) {
  if (value.isInfinity()) return os << "inf";
  if (value.isNull()) return os << "null";
  if (value.isNegative()) os << "-";
  unsigned char digits[40];
  // A zero coefficient gives no digits and leaves text empty, so the canonical zero is traced as
  // 0.E0.
  const std::size_t n = value.getDigits(digits);
  char text[40];
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('0' + digits[i]);
  text[n] = '\0';
  os << "0." << text << "E" << static_cast<int>(static_cast<int>(n) + value.getExponent());
  return os;
}

}  // namespace TROBIX
