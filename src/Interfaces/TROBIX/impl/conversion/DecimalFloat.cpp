#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/conversion/DecimalArithmetic.hpp"

// The decimal floating-point interchange formats of IEEE 754-2008 beside
// decimal128 BID: BID64 and the densely packed forms DPD64 and DPD128.
//
//   BID64:  sign | 10-bit exponent (bias 398) | 53-bit coefficient, or, when
//           bits 62-61 are 11: sign | 11 | exponent | 51 bits (+ 2^53)
//   DPD:    sign | 5-bit combination (2 exponent bits and the leading digit)
//           | exponent continuation (8 / 12 bits) | declets of 3 digits
//           (5 / 11 declets); bias 398 / 6176; combination 1111x is an
//           infinity or NaN.

namespace TROBIX {

using conversion_impl::kPow10;
using conversion_impl::uint128;

namespace {

constexpr int kBias64 = 398;
constexpr int kMaxExponent64 = 369;  // largest exponent of a 16-digit coefficient
constexpr int kDigits64 = 16;

std::uint64_t load64(const unsigned char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

void store64(unsigned char* p, std::uint64_t v) { std::memcpy(p, &v, 8); }

// Three digits of a declet (10 bits).
unsigned decodeDeclet(unsigned d) {
  const unsigned p = d >> 9 & 1, q = d >> 8 & 1, r = d >> 7 & 1, s = d >> 6 & 1, t = d >> 5 & 1, u = d >> 4 & 1;
  const unsigned v = d >> 3 & 1, w = d >> 2 & 1, x = d >> 1 & 1, y = d & 1;
  unsigned d2, d1, d0;
  if (v == 0) {
    d2 = d >> 7 & 7, d1 = d >> 4 & 7, d0 = d & 7;
  } else if (w == 0 && x == 0) {
    d2 = d >> 7 & 7, d1 = d >> 4 & 7, d0 = 8 + y;
  } else if (w == 0 && x == 1) {
    d2 = d >> 7 & 7, d1 = 8 + u, d0 = s << 2 | t << 1 | y;
  } else if (w == 1 && x == 0) {
    d2 = 8 + r, d1 = d >> 4 & 7, d0 = p << 2 | q << 1 | y;
  } else if (s == 0 && t == 0) {
    d2 = 8 + r, d1 = 8 + u, d0 = p << 2 | q << 1 | y;
  } else if (s == 0 && t == 1) {
    d2 = 8 + r, d1 = p << 2 | q << 1 | u, d0 = 8 + y;
  } else if (s == 1 && t == 0) {
    d2 = d >> 7 & 7, d1 = 8 + u, d0 = 8 + y;
  } else {
    d2 = 8 + r, d1 = 8 + u, d0 = 8 + y;
  }
  return d2 * 100 + d1 * 10 + d0;
}

// The canonical declet of each number 0-999: the smallest declet decoding
// to it (its don't-care bits are 0).
struct DecletTable {
  unsigned short encode[1000];
  DecletTable() {
    for (unsigned short& e : encode) e = 0xFFFF;
    for (unsigned d = 0; d < 1024; ++d) {
      const unsigned v = decodeDeclet(d);
      if (encode[v] == 0xFFFF) encode[v] = static_cast<unsigned short>(d);
    }
  }
};
const DecletTable kDeclets;

// A finite value as coefficient, exponent and sign.
struct Parts {
  uint128 coefficient;
  int exponent;
  bool negative;
};

Parts partsOf(const Decimal& d) {
  std::uint64_t w[2];
  d.getMantissa(w);
  return {(uint128{w[1]} << 64) | w[0], d.getExponent(), d.isNegative()};
}

Decimal decimalOf(const Parts& p) {
  std::uint64_t w[2] = {static_cast<std::uint64_t>(p.coefficient), static_cast<std::uint64_t>(p.coefficient >> 64)};
  w[1] |= static_cast<std::uint64_t>(p.exponent + Decimal::kExponentBias) << 49;
  if (p.negative) w[1] |= std::uint64_t{1} << 63;
  return Decimal(w);
}

// The value rounded to 16 digits within the decimal64 exponent range;
// false when it is too large.
bool narrowTo64(Parts& p) {
  int n = conversion_impl::digitCount(p.coefficient);
  if (n > kDigits64) {
    p.coefficient = conversion_impl::divideRounded(p.coefficient, n - kDigits64);
    p.exponent += n - kDigits64;
    if (p.coefficient == kPow10[kDigits64]) {
      p.coefficient /= 10;
      ++p.exponent;
    }
  }
  if (p.exponent < -kBias64) {
    p.coefficient = conversion_impl::divideRounded(p.coefficient, -kBias64 - p.exponent);
    p.exponent = -kBias64;
  }
  if (p.coefficient == 0 && p.exponent > kMaxExponent64) p.exponent = kMaxExponent64;
  while (p.exponent > kMaxExponent64 && p.coefficient * 10 < kPow10[kDigits64]) {
    p.coefficient *= 10;
    --p.exponent;
  }
  return p.exponent <= kMaxExponent64;
}

std::uint64_t encodeBid64(const Parts& p) {
  const std::uint64_t c = static_cast<std::uint64_t>(p.coefficient);
  const std::uint64_t e = static_cast<std::uint64_t>(p.exponent + kBias64);
  const std::uint64_t sign = p.negative ? std::uint64_t{1} << 63 : 0;
  if (c < (std::uint64_t{1} << 53)) return sign | e << 53 | c;
  return sign | std::uint64_t{3} << 61 | e << 51 | (c & ((std::uint64_t{1} << 51) - 1));
}

// DPD with `declets` declets and `continuation` exponent bits after the
// combination field; the words are the high and low 64 bits (one word for
// DPD64: high 0).
uint128 encodeDpd(const Parts& p, int declets, int continuation, int bias) {
  uint128 c = p.coefficient;
  uint128 trailing = 0;
  for (int i = 0; i < declets; ++i) {
    trailing |= uint128{kDeclets.encode[static_cast<unsigned>(c % 1000)]} << (10 * i);
    c /= 1000;
  }
  const unsigned lead = static_cast<unsigned>(c);  // the leading digit, 0-9
  const unsigned e = static_cast<unsigned>(p.exponent + bias);
  const unsigned top = e >> continuation;  // the 2 exponent bits of the combination
  const unsigned combination = lead < 8 ? (top << 3 | lead) : (0x18 | top << 1 | (lead & 1));
  const int trailingBits = 10 * declets;
  uint128 v = trailing;
  v |= uint128{e & ((1u << continuation) - 1)} << trailingBits;
  v |= uint128{combination} << (trailingBits + continuation);
  if (p.negative) v |= uint128{1} << (trailingBits + continuation + 5);
  return v;
}

Parts decodeDpd(uint128 v, int declets, int continuation, int bias) {
  const int trailingBits = 10 * declets;
  const unsigned combination = static_cast<unsigned>(v >> (trailingBits + continuation)) & 0x1F;
  const unsigned econt = static_cast<unsigned>(v >> trailingBits) & ((1u << continuation) - 1);
  unsigned top, lead;
  if ((combination >> 3) != 3) {
    top = combination >> 3, lead = combination & 7;
  } else {
    top = combination >> 1 & 3, lead = 8 + (combination & 1);
  }
  uint128 c = lead;
  for (int i = declets - 1; i >= 0; --i) c = c * 1000 + decodeDeclet(static_cast<unsigned>(v >> (10 * i)) & 0x3FF);
  Parts p;
  p.coefficient = c;
  p.exponent = static_cast<int>(top << continuation | econt) - bias;
  p.negative = (v >> (trailingBits + continuation + 5) & 1) != 0;
  return p;
}

uint128 load128(const unsigned char* data) {
  std::uint64_t w[2];
  std::memcpy(w, data, 16);
  return (uint128{w[1]} << 64) | w[0];
}

void store128(unsigned char* data, uint128 v) {
  const std::uint64_t w[2] = {static_cast<std::uint64_t>(v), static_cast<std::uint64_t>(v >> 64)};
  std::memcpy(data, w, 16);
}

}  // namespace

bool Decimal::isSpecialDecFloat(const unsigned char* data, std::size_t length) {
  // Both encodings mark infinities and NaNs with 1111 after the sign bit.
  const unsigned char top = data[length - 1];
  return (top & 0x78) == 0x78;
}

TROBIX_Retcode Decimal::fromSmallDecimal(const unsigned char* bid64) {
  const std::uint64_t v = load64(bid64);
  Parts p;
  p.negative = (v >> 63) != 0;
  if ((v >> 61 & 3) != 3) {
    p.exponent = static_cast<int>(v >> 53 & 0x3FF) - kBias64;
    p.coefficient = v & ((std::uint64_t{1} << 53) - 1);
  } else {
    p.exponent = static_cast<int>(v >> 51 & 0x3FF) - kBias64;
    p.coefficient = (std::uint64_t{1} << 53) | (v & ((std::uint64_t{1} << 51) - 1));
    if (p.coefficient >= kPow10[kDigits64]) p.coefficient = 0;  // non-canonical: zero
  }
  *this = decimalOf(p);
  return TROBIX_OK;
}

TROBIX_Retcode Decimal::toSmallDecimal(unsigned char* bid64) const {
  Parts p = partsOf(*this);
  if (!narrowTo64(p)) return TROBIX_OVERFLOW;
  store64(bid64, encodeBid64(p));
  return TROBIX_OK;
}

TROBIX_Retcode Decimal::fromDPD64(const unsigned char* dpd64) {
  *this = decimalOf(decodeDpd(load64(dpd64), 5, 8, kBias64));
  return TROBIX_OK;
}

TROBIX_Retcode Decimal::toDPD64(unsigned char* dpd64) const {
  Parts p = partsOf(*this);
  if (!narrowTo64(p)) return TROBIX_OVERFLOW;
  store64(dpd64, static_cast<std::uint64_t>(encodeDpd(p, 5, 8, kBias64)));
  return TROBIX_OK;
}

TROBIX_Retcode Decimal::fromDPD128(const unsigned char* dpd128) {
  *this = decimalOf(decodeDpd(load128(dpd128), 11, 12, kExponentBias));
  return TROBIX_OK;
}

TROBIX_Retcode Decimal::toDPD128(unsigned char* dpd128) const {
  Parts p = partsOf(*this);
  if (p.coefficient >= kPow10[kMaxDigits]) p.coefficient = 0;  // non-canonical: zero
  store128(dpd128, encodeDpd(p, 11, 12, kExponentBias));
  return TROBIX_OK;
}

}  // namespace TROBIX
