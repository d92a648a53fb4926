/*
 * Converts numbers between Decimal and SQL_NUMERIC_STRUCT, parses number text into that structure,
 * and hashes byte ranges. Both number forms meet in an unsigned 128-bit magnitude, with sign and
 * scale carried beside it. Outcomes come back as return codes, and a target may already be partly
 * written when a conversion fails.
 */
#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"
#include "PlixUtils/Hash.hpp"

namespace TROBIX {

using conversion_impl::kPow10;
using conversion_impl::uint128;

namespace {

constexpr int kMaxNumericDigits = 38;
constexpr unsigned kOwnScale = 64;
constexpr int kFloatingScale = 32767;

using conversion_impl::isSpace;

// Least significant byte first, whatever the host's byte order: 12345 (0x3039) gives val[0] =
// 0x39, val[1] = 0x30.
void storeMagnitude(SQL_NUMERIC_STRUCT& target, uint128 magnitude) {
  for (int i = 0; i < 16; ++i) target.val[i] = static_cast<unsigned char>(magnitude >> (8 * i));
}

}  // namespace

TROBIX_Retcode SQLNumeric::decimalToNumeric(SQL_NUMERIC_STRUCT& target, const Decimal& value, int precision,
                                            int scale) {
  if (precision > kMaxNumericDigits) return TROBIX_OVERFLOW;
  target.precision = static_cast<unsigned char>(precision);
  const int e = value.getExponent();
  if (e > kMaxNumericDigits) return TROBIX_OVERFLOW;
  std::uint64_t words[2];
  value.getMantissa(words);
  uint128 magnitude = (uint128{words[1]} << 64) | words[0];
  // Too small for 38 decimal places: only a floating scale accepts this, as a positive zero
  // reported as truncated.
  if (e < -kMaxNumericDigits) {
    if (scale != kFloatingScale) return TROBIX_OVERFLOW;
    std::memset(target.val, 0, sizeof target.val);
    target.scale = 0;
    target.sign = 1;
    return TROBIX_DATA_TRUNC;
  }
  if (e > 0) {
    // The structure gets no negative scale, so a positive exponent is multiplied out: 5 E2 becomes
    // 500 with scale 0. Dividing first catches a product that would wrap silently; at E38, 3 still
    // fits and 4 overflows.
    if (magnitude > ~uint128{0} / kPow10[e]) return TROBIX_OVERFLOW;
    magnitude *= kPow10[e];
  }
  storeMagnitude(target, magnitude);
  target.scale = static_cast<signed char>(e <= 0 ? -e : 0);
  target.sign = value.isNegative() ? 0 : 1;
  return TROBIX_OK;
}

TROBIX_Retcode SQLNumeric::numericToDecimal(Decimal& target, const SQL_NUMERIC_STRUCT& value, unsigned int scale) {
  // Limits the magnitude to 113 bits, which keeps the bits from 49 up in the high word clear for
  // the exponent and sign.
  if (value.val[15] != 0 || value.val[14] > 1) return TROBIX_OVERFLOW;
  uint128 magnitude = 0;
  for (int i = 15; i >= 0; --i) magnitude = (magnitude << 8) | value.val[i];
  unsigned effective = scale;
  if (scale == kOwnScale) {
    effective = static_cast<unsigned char>(value.scale);
  } else if (scale > static_cast<unsigned>(Decimal::kMaxDigits)) {
    return TROBIX_OVERFLOW;
  }
  std::uint64_t words[2] = {static_cast<std::uint64_t>(magnitude), static_cast<std::uint64_t>(magnitude >> 64)};
  // Scale 3 is stored as the bias minus 3, so 12345 reads as 12.345.
  words[1] |= static_cast<std::uint64_t>(Decimal::kExponentBias - static_cast<int>(effective)) << 49;
  target = Decimal(words);
  if (value.sign == 0 || value.sign == 2) target.setNegative();
  target.normalizeMantissa();
  return TROBIX_OK;
}

TROBIX_Retcode SQLNumeric::asciiStringToNumeric(SQL_NUMERIC_STRUCT& target, const char* text) {
  std::memset(&target, 0, sizeof target);
  target.sign = 1;
  target.precision = kMaxNumericDigits;
  const char* p = text;
  while (isSpace(*p)) ++p;
  if (*p == '+' || *p == '-') {
    if (*p == '-') target.sign = 0;
    ++p;
  }
  if (*p == '\0') return TROBIX_NOT_OK;
  while (*p == '0') ++p;
  // Only zeros were given, so a minus sign is dropped: "-0" becomes positive zero. Skipped leading
  // zeros also don't use up the 38 digits.
  if (*p == '\0') {
    target.sign = 1;
    return TROBIX_OK;
  }
  uint128 magnitude = 0;
  int scale = 0;
  const char* rest = nullptr;
  switch (conversion_impl::parsePlainNumber(p, kMaxNumericDigits, magnitude, scale, rest)) {
    case conversion_impl::PlainNumber::NotANumber: return TROBIX_NOT_OK;
    case conversion_impl::PlainNumber::TooManyDigits: return TROBIX_OVERFLOW;
    case conversion_impl::PlainNumber::Ok: break;
  }
  target.scale = static_cast<signed char>(scale);
  while (isSpace(*rest)) ++rest;
  if (*rest != '\0') return TROBIX_NOT_OK;
  storeMagnitude(target, magnitude);
  return TROBIX_OK;
}

const std::uint32_t ValueHash::nullHash = PlixUtils::OsHash(nullptr, 0);

// Null data and empty values share one hash.
std::uint32_t ValueHash::getHash(const void* data, long long length) {
  if (data == nullptr || length <= 0) return nullHash;
  return PlixUtils::OsHash(data, static_cast<std::uint64_t>(length));
}

}  // namespace TROBIX
