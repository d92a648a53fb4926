#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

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

}  // namespace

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

}  // namespace impl
}  // namespace Conversion
}  // namespace TROBIX
