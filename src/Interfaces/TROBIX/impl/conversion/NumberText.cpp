#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "viz/base/c_locale_blanks.hpp"

namespace TROBIX {
namespace Conversion {
namespace impl {

namespace {

constexpr std::size_t kBufferSize = 128;

std::size_t special(double value, bool upper, char* buffer) {
  const char* text = std::isnan(value) ? (upper ? "NAN" : "nan") : (upper ? "INF" : "inf");
  char* out = buffer;
  if (std::signbit(value)) *out++ = '-';
  std::strcpy(out, text);
  return static_cast<std::size_t>(out - buffer) + 3;
}

// std::to_chars prints as printf does in the C locale, never by the host's.
std::size_t format(double value, std::chars_format form, int precision, bool upper, char* buffer) {
  if (!std::isfinite(value)) return special(value, upper, buffer);
  const std::to_chars_result r = std::to_chars(buffer, buffer + kBufferSize - 1, value, form, precision);
  if (r.ec != std::errc()) {
    buffer[0] = '\0';
    return 0;
  }
  *r.ptr = '\0';
  const std::size_t n = static_cast<std::size_t>(r.ptr - buffer);
  if (upper) {
    for (std::size_t i = 0; i < n; ++i) {
      if (buffer[i] == 'e') buffer[i] = 'E';
    }
  }
  return n;
}

template <class T>
std::errc readText(const char* text, T& value) {
  const char* p = text;
  while (::viz::isCSpace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  std::chars_format form = std::chars_format::general;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    form = std::chars_format::hex;
    p += 2;
  }
  // from_chars takes no "+", and a second sign is no number either.
  if (*p == '+' || *p == '-') return std::errc::invalid_argument;
  const char* end = p + std::strlen(p);
  T magnitude = 0;
  const std::from_chars_result r = std::from_chars(p, end, magnitude, form);
  if (r.ec == std::errc::result_out_of_range) return r.ec;
  if (r.ec != std::errc() || r.ptr != end) return std::errc::invalid_argument;
  value = negative ? -magnitude : magnitude;
  return std::errc();
}

}  // namespace

std::errc readNumber(const char* text, double& value) { return readText(text, value); }
std::errc readNumber(const char* text, float& value) { return readText(text, value); }

std::size_t formatGeneral(double value, int precision, char* buffer) {
  return format(value, std::chars_format::general, precision, true, buffer);
}

std::size_t formatFixed(double value, int precision, char* buffer) {
  // "%.15f" of a large value is long; the callers use it below 1e15 only.
  if (std::fabs(value) >= 1e100) return format(value, std::chars_format::general, precision, true, buffer);
  return format(value, std::chars_format::fixed, precision, false, buffer);
}

std::size_t formatScientific(double value, int precision, char* buffer) {
  return format(value, std::chars_format::scientific, precision, false, buffer);
}

bool decimalToDouble(const unsigned char* digits, std::size_t n, long exponent, bool negative, double& value) {
  while (n > 0 && digits[0] == 0) {
    ++digits;
    --n;
  }
  if (n > 40) return false;
  double magnitude = 0.0;
  if (n > 0) {
    // Digits, "e" and the exponent: no point, nothing a locale could read.
    char text[64];
    char* p = text;
    for (std::size_t i = 0; i < n; ++i) *p++ = static_cast<char>('0' + digits[i]);
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, exponent).ptr;
    const std::from_chars_result r = std::from_chars(text, p, magnitude);
    if (r.ec == std::errc::result_out_of_range) {
      // Left untouched: the number is at least 10^(n + exponent - 1), so
      // it was beyond the doubles where that is 1 or more, below them
      // otherwise.
      magnitude = static_cast<long>(n) + exponent > 0 ? HUGE_VAL : 0.0;
    } else if (r.ec != std::errc() || r.ptr != p) {
      return false;
    }
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

std::size_t exactDigits(double value, unsigned char* digits, int& lastExponent) {
  lastExponent = 0;
  if (value == 0 || !std::isfinite(value)) return 0;
  // One digit, the point, kExactDigits - 1 digits and "e-308": every digit
  // after the last significant one is a zero, never a rounding.
  char text[kExactDigits + 16];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, std::fabs(value),
                                               std::chars_format::scientific, static_cast<int>(kExactDigits) - 1);
  if (r.ec != std::errc()) return 0;
  std::size_t count = 0;
  const char* p = text;
  for (; p != r.ptr && *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = static_cast<unsigned char>(*p - '0');
  }
  int exponent = 0;
  if (p != r.ptr) {
    const char* e = p + 1;
    if (*e == '+') ++e;
    if (std::from_chars(e, r.ptr, exponent).ec != std::errc()) return 0;
  }
  while (count > 0 && digits[count - 1] == 0) --count;
  lastExponent = exponent - static_cast<int>(count) + 1;
  return count;
}

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
