// Double to decimal digits and to a short text. The digits are correctly
// rounded to the count asked for (the C library's conversion of the exact
// binary value does the digit work), so 0.3 with 12 digits is 300000000000,
// not 299999999999. dtoa never writes past bSize: when the text does not fit
// it asks for fewer digits, and an exponent form replaces a fixed form that
// would otherwise lose the magnitude.

#include "viz/base/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace viz {

namespace {

// A double has at most 767 significant decimal digits; later ones are zeros.
constexpr int kMaxExactDigits = 780;

void copyText(const char* text, char* out) {
  while ((*out++ = *text++) != '\0') {
  }
}

// Appends the decimal form of a non-negative value; returns the end.
char* appendInt(char* out, int value) {
  char scratch[16];
  int count = 0;
  do {
    scratch[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = scratch[--count];
  return out;
}

// Rounds the `count` correctly rounded digits in d to count - 1 in place.
// That equals rounding the exact value unless the dropped digit is 5 (the
// exact value may lie on either side of the half) or the carry runs through
// every digit (the decimal position moves); then it returns false and leaves
// d for an exact conversion.
bool dropLastDigit(char* d, int count) {
  const char last = d[count - 1];
  if (last == '5') return false;
  int i = count - 1;
  d[i] = '\0';
  if (last < '5') return true;
  while (--i >= 0 && d[i] == '9') d[i] = '0';
  if (i < 0) return false;
  ++d[i];
  return true;
}

// The text of |value| with `digits` significant digits in the form dtoa
// chooses for them, without sign, in out (which holds digits + 16 bytes).
// Returns the length.
int formatMagnitude(double value, int digits, char* out) {
  char d[kMaxExactDigits + 2];
  int p = 0;
  int sign = 0;
  ecvt_r(value, digits, &p, &sign, d, sizeof d);
  char* o = out;
  const bool finite = std::isfinite(value);
  const bool zero = value == 0.0;
  if (!finite || zero || p == 0) {
    *o++ = '0';
    *o++ = '.';
    for (const char* s = d; *s != '\0'; ++s) *o++ = *s;
  } else if (p > 0 && p < digits) {
    const char* s = d;
    for (int i = 0; i < p; ++i) *o++ = *s++;
    *o++ = '.';
    while (*s != '\0') *o++ = *s++;
  } else if (p < 0) {
    // The exponent form below 1 keeps one digit less than asked for.
    if (digits < 2) return -1;
    if (!dropLastDigit(d, digits)) ecvt_r(value, digits - 1, &p, &sign, d, sizeof d);
    *o++ = '0';
    *o++ = '.';
    for (const char* s = d; *s != '\0'; ++s) *o++ = *s;
    if (p < 0) {
      *o++ = 'e';
      *o++ = '-';
      o = appendInt(o, -p);
    }
  } else {
    const char* s = d;
    *o++ = *s++;
    *o++ = '.';
    while (*s != '\0') *o++ = *s++;
    *o++ = 'e';
    *o++ = '+';
    o = appendInt(o, p - 1);
  }
  *o = '\0';
  return static_cast<int>(o - out);
}

}  // namespace

char* ecvt_r(double value, int nDigit, int* decimalPtr, int* pSign, char* pBuffer,
             std::size_t bSize) {
  *pSign = std::signbit(value) ? 1 : 0;
  *decimalPtr = 0;
  if (bSize < 2) return nullptr;
  int count = nDigit;
  if (count < 0) count = 0;
  if (static_cast<std::size_t>(count) > bSize - 1) count = static_cast<int>(bSize - 1);

  if (std::isnan(value) || std::isinf(value)) {
    if (bSize <= 4) return nullptr;
    const char* text;
    if (std::isinf(value)) {
      text = bSize <= 8 ? "Inf" : "Infinity";
    } else {
      std::uint64_t bits;
      std::memcpy(&bits, &value, sizeof bits);
      text = (bits >> 51) & 1 ? "QNaN" : "SNaN";
    }
    copyText(text, pBuffer);
    return pBuffer;
  }
  if (value == 0.0) {
    if (count == 0) {
      pBuffer[0] = '\0';
    } else {
      copyText("0", pBuffer);
    }
    return pBuffer;
  }
  if (count == 0) {
    pBuffer[0] = '\0';
    return pBuffer;
  }

  // The scientific form d.ddd...e+X, correctly rounded and independent of
  // the locale; beyond the exact digits the rest are zeros and are appended
  // here.
  const int exact = count < kMaxExactDigits ? count : kMaxExactDigits;
  char text[kMaxExactDigits + 32];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific, exact - 1);
  const char* s = text;
  char* out = pBuffer;
  *out++ = *s++;
  if (exact > 1) {
    ++s;  // the decimal point
    std::memcpy(out, s, static_cast<std::size_t>(exact - 1));
    out += exact - 1;
    s += exact - 1;
  }
  for (int written = exact; written < count; ++written) *out++ = '0';
  *out = '\0';
  int exponent = 0;
  if (s < r.ptr && *s == 'e') {
    ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    for (; s < r.ptr && *s >= '0' && *s <= '9'; ++s) exponent = exponent * 10 + (*s - '0');
    if (negative) exponent = -exponent;
  }
  *decimalPtr = exponent + 1;
  return pBuffer;
}

char* dtoa(double value, int nDigit, char* pBuffer, std::size_t bSize) {
  if (bSize <= 2 || nDigit <= 1) return nullptr;
  const bool negative = std::signbit(value) && !std::isnan(value);
  int digits = nDigit;
  if (digits > kMaxExactDigits) digits = kMaxExactDigits;
  if (static_cast<std::size_t>(digits) > bSize) digits = static_cast<int>(bSize);
  char text[kMaxExactDigits + 24];
  for (; digits >= 1; --digits) {
    const int length = formatMagnitude(value, digits, text);
    if (length < 0) continue;
    const std::size_t needed = static_cast<std::size_t>(length) + (negative ? 1 : 0) + 1;
    if (needed > bSize) continue;
    char* out = pBuffer;
    if (negative) *out++ = '-';
    copyText(text, out);
    return pBuffer;
  }
  return nullptr;
}

}  // namespace viz
