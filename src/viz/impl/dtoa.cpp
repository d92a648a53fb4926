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

// Copies n bytes to out, which may overlap text from below (out <= text):
// each piece is loaded before it is stored. Inline, in pieces of eight: the
// texts are a few dozen bytes, too short to pay for a call.
void copyForward(char* out, const char* text, std::size_t n) {
  for (; n >= 8; n -= 8, out += 8, text += 8) {
    std::uint64_t piece;
    std::memcpy(&piece, text, 8);
    std::memcpy(out, &piece, 8);
  }
  if (n >= 4) {
    std::uint32_t piece;
    std::memcpy(&piece, text, 4);
    std::memcpy(out, &piece, 4);
    n -= 4;
    out += 4;
    text += 4;
  }
  for (; n > 0; --n) *out++ = *text++;
}

// The correctly rounded digits of |value| (finite, not zero), `count` of them
// (1 to kMaxExactDigits), NUL-terminated in d, which holds count + 8 bytes.
// Returns the decimal position as ecvt_r sets it.
int significantDigits(double value, int count, char* d) {
  // The scientific form d.ddd...e+X, correctly rounded and independent of the
  // locale, written in place; the point is then closed up.
  const std::to_chars_result r =
      std::to_chars(d, d + count + 8, std::fabs(value), std::chars_format::scientific, count - 1);
  const char* s = d + (count > 1 ? count + 1 : 1);
  int exponent = 0;
  if (s < r.ptr && *s == 'e') {
    ++s;
    const bool negative = *s == '-';
    if (*s == '-' || *s == '+') ++s;
    for (; s < r.ptr && *s >= '0' && *s <= '9'; ++s) exponent = exponent * 10 + (*s - '0');
    if (negative) exponent = -exponent;
  }
  if (count > 1) copyForward(d + 1, d + 2, static_cast<std::size_t>(count - 1));
  d[count] = '\0';
  return exponent + 1;
}

// Appends n bytes of text from another buffer; returns the end. Pieces of
// eight, the last one overlapping the one before, so no byte loop is left.
char* append(char* out, const char* text, std::size_t n) {
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      std::uint64_t piece;
      std::memcpy(&piece, text + i, 8);
      std::memcpy(out + i, &piece, 8);
    }
    std::uint64_t last;
    std::memcpy(&last, text + n - 8, 8);
    std::memcpy(out + n - 8, &last, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, text, 4);
    std::memcpy(&tail, text + n - 4, 4);
    std::memcpy(out, &head, 4);
    std::memcpy(out + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) out[i] = text[i];
  }
  return out + n;
}

// Appends "0.".
char* appendZeroPoint(char* out) {
  out[0] = '0';
  out[1] = '.';
  return out + 2;
}

// The longest text formatMagnitude writes beyond the digits, with its NUL.
constexpr int kFormExtra = 16;

// Up to this many digits the forms are laid out from one scientific text.
constexpr int kDirectDigits = 40;

// The scientific text "d.ddd...e+XX" of |value| with `digits` digits (2 to
// kDirectDigits) in t; sets *exponent. False when to_chars did not give that
// form.
bool scientificText(double value, int digits, char (&t)[kDirectDigits + 8], int* exponent) {
  const std::to_chars_result r =
      std::to_chars(t, t + sizeof t, std::fabs(value), std::chars_format::scientific, digits - 1);
  const char* e = t + digits + 1;
  if (r.ec != std::errc() || e + 2 >= r.ptr || *e != 'e') return false;
  int x = 0;
  for (const char* s = e + 2; s < r.ptr; ++s) x = x * 10 + (*s - '0');
  *exponent = e[1] == '-' ? -x : x;
  return true;
}

// The text of formatMagnitude for a finite value other than zero and 2 to
// kDirectDigits digits, laid out from to_chars' scientific text without
// closing up the digits first. Returns the length, or 0 with nothing
// written where the general path decides.
int formatFromScientific(double value, int digits, char* out) {
  char t[kDirectDigits + 8];
  int exponent = 0;
  if (!scientificText(value, digits, t, &exponent)) return 0;
  // t: the first digit, the point, the other digits from t + 2, then 'e'.
  int p = exponent + 1;
  char* o = out;
  if (p >= digits) {
    o = append(o, t, static_cast<std::size_t>(digits + 1));
    *o++ = 'e';
    *o++ = '+';
    o = appendInt(o, exponent);
  } else if (p > 0) {
    *o++ = t[0];
    o = append(o, t + 2, static_cast<std::size_t>(p - 1));
    *o++ = '.';
    o = append(o, t + p + 1, static_cast<std::size_t>(digits - p));
  } else if (p == 0) {
    o = appendZeroPoint(o);
    *o++ = t[0];
    o = append(o, t + 2, static_cast<std::size_t>(digits - 1));
  } else {
    // The exponent form below 1 keeps one digit less than asked for. The
    // digits given round once more to it unless the dropped one is 5 (the
    // value may lie on either side of the half) or the carry runs through
    // all of them (the decimal position moves): then the value itself is
    // converted to one digit less, whose position may also be 0.
    const char last = t[digits];
    bool rounded = last != '5';
    if (rounded && last > '5') {
      char* d = t + digits - 1;
      for (; d >= t + 2 && *d == '9'; --d) *d = '0';
      if (d >= t + 2) {
        ++*d;
      } else if (t[0] != '9') {
        ++t[0];
      } else {
        rounded = false;
      }
    }
    if (!rounded) {
      if (digits < 3 || !scientificText(value, digits - 1, t, &exponent)) return 0;
      p = exponent + 1;
    }
    o = appendZeroPoint(o);
    *o++ = t[0];
    o = append(o, t + 2, static_cast<std::size_t>(digits - 2));
    if (p < 0) {
      *o++ = 'e';
      *o++ = '-';
      o = appendInt(o, -p);
    }
  }
  *o = '\0';
  return static_cast<int>(o - out);
}

// The text of |value| with `digits` significant digits in the form dtoa
// chooses for them, without sign, in out (which holds digits + kFormExtra
// bytes); writes nothing when it fails. Returns the length, or -1.
int formatMagnitude(double value, int digits, char* out) {
  const bool finite = std::isfinite(value);
  const bool zero = value == 0.0;
  if (finite && !zero && digits >= 2 && digits <= kDirectDigits) {
    const int length = formatFromScientific(value, digits, out);
    if (length > 0) return length;
  }
  char d[kMaxExactDigits + 8];
  int p = 0;
  if (finite && !zero) {
    p = significantDigits(value, digits, d);
  } else {
    int sign = 0;
    ecvt_r(value, digits, &p, &sign, d, sizeof d);
  }
  char* o = out;
  if (!finite || zero || p == 0) {
    o = appendZeroPoint(o);
    o = append(o, d, finite && !zero ? static_cast<std::size_t>(digits) : std::strlen(d));
  } else if (p > 0 && p < digits) {
    o = append(o, d, static_cast<std::size_t>(p));
    *o++ = '.';
    o = append(o, d + p, static_cast<std::size_t>(digits - p));
  } else if (p < 0) {
    // The exponent form below 1 keeps one digit less than asked for.
    if (digits < 2) return -1;
    if (!dropLastDigit(d, digits)) p = significantDigits(value, digits - 1, d);
    o = appendZeroPoint(o);
    o = append(o, d, static_cast<std::size_t>(digits - 1));
    if (p < 0) {
      *o++ = 'e';
      *o++ = '-';
      o = appendInt(o, -p);
    }
  } else {
    *o++ = d[0];
    *o++ = '.';
    o = append(o, d + 1, static_cast<std::size_t>(digits - 1));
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

  // Beyond the exact digits the rest are zeros and are appended here.
  const int exact = count < kMaxExactDigits ? count : kMaxExactDigits;
  char text[kMaxExactDigits + 8];
  *decimalPtr = significantDigits(value, exact, text);
  std::memcpy(pBuffer, text, static_cast<std::size_t>(exact));
  char* out = pBuffer + exact;
  for (int written = exact; written < count; ++written) *out++ = '0';
  *out = '\0';
  return pBuffer;
}

char* dtoa(double value, int nDigit, char* pBuffer, std::size_t bSize) {
  if (bSize <= 2 || nDigit <= 1) return nullptr;
  const bool negative = std::signbit(value) && !std::isnan(value);
  int digits = nDigit;
  if (digits > kMaxExactDigits) digits = kMaxExactDigits;
  if (static_cast<std::size_t>(digits) > bSize) digits = static_cast<int>(bSize);
  char text[kMaxExactDigits + kFormExtra];
  char* const out = pBuffer + (negative ? 1 : 0);
  const std::size_t room = bSize - (negative ? 1 : 0);
  for (; digits >= 1; --digits) {
    // Where the longest text of this many digits fits, it is written in place.
    const bool inPlace = room >= static_cast<std::size_t>(digits + kFormExtra);
    const int length = formatMagnitude(value, digits, inPlace ? out : text);
    if (length < 0) continue;
    if (static_cast<std::size_t>(length) + 1 > room) continue;
    if (negative) pBuffer[0] = '-';
    if (!inPlace) std::memcpy(out, text, static_cast<std::size_t>(length) + 1);
    return pBuffer;
  }
  return nullptr;
}

}  // namespace viz
