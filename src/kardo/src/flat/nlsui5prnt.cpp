/*
 * Formats text into bounded buffers and extracts decimal digits from a double. The variadic
 * functions only open a va_list and pass it to their v forms, which call the formatter and turn
 * its result into the promised one. The snprintf and sprintf families differ in how they report a
 * cut: the byte forms give n and -1. nlsui_ecvt instead prints in exponent notation into a shared
 * buffer and rearranges the text there.
 */
#include "kardo/src/flat/nlsui5prnt.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kardo/src/i18n/zemu16/u16_prnt.h"

namespace {

constexpr int kMaxDigits = 502;
// "-d." + 501 digits + "e+308" and the terminator.
char ecvt_buffer[510];

}  // namespace

extern "C" {

// For -1234.5 and 3 digits the text is "-1.23e+03"; the result is "123" with *decpt 4 and *sign 1.
// The + flag always prints a sign, so the digits start at index 1.
char* nlsui_ecvt(double value, int ndigit, int* decpt, int* sign) {
  const int p = ndigit > kMaxDigits ? kMaxDigits : ndigit;
  if (p > 0)
    snprintf(ecvt_buffer, sizeof ecvt_buffer, "%-+#*.*e", p + 7, p - 1, value);
  else
    snprintf(ecvt_buffer, sizeof ecvt_buffer, "%-+#*.*e", 8, 0, value);
  *sign = ecvt_buffer[0] == '-' ? 1 : 0;
  const char* e = strchr(ecvt_buffer, 'e');
  // Taken from the printed text, so it includes rounding: 9.99 to 2 digits prints 1.0e+01 and
  // gives *decpt 2. It must be read before the text is cut below. Infinity and NaN have no 'e' and
  // count as 0.
  const int exponent = e != nullptr ? atoi(e + 1) : 0;
  *decpt = value != 0.0 ? exponent + 1 : exponent;
  // The mantissa moves to the front: the digit before the point and those
  // after it (for infinity and NaN their letters).
  size_t out = 0;
  if (p > 0) {
    // out always stays behind i, so moving in place never overwrites unread text. The blank test
    // stops at the padding after infinity or NaN.
    for (size_t i = 1; ecvt_buffer[i] != '\0' && ecvt_buffer[i] != 'e' && ecvt_buffer[i] != ' '; ++i)
      if (ecvt_buffer[i] != '.') ecvt_buffer[out++] = ecvt_buffer[i];
  }
  ecvt_buffer[out] = '\0';
  return ecvt_buffer;
}

int vsnprintf_sRFB(char* s, size_t n, const char* format, va_list ap) {
  if (n == 0) return 0;
  const int r = vsnprintf(s, n, format, ap);
  if (r >= 0 && static_cast<size_t>(r) < n) return r;
  // Also reached on a formatting error, which is thus reported as n, like a cut.
  s[n - 1] = '\0';
  return static_cast<int>(n);
}

int snprintf_sRFB(char* s, size_t n, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vsnprintf_sRFB(s, n, format, ap);
  va_end(ap);
  return r;
}

int vsprintf_sRFB(char* s, size_t s1max, const char* format, va_list ap) {
  if (s1max == 0) return -1;
  const int r = vsnprintf(s, s1max, format, ap);
  if (r >= 0 && static_cast<size_t>(r) < s1max) return r;
  s[s1max - 1] = '\0';
  return -1;
}

int sprintf_sRFB(char* s, size_t s1max, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vsprintf_sRFB(s, s1max, format, ap);
  va_end(ap);
  return r;
}

int vsnprintf_sU16(ZEM_UTF16* s, size_t n, const ZEM_UTF16* format, va_list ap) {
  if (n == 0) return 0;
  const int r = vvfprintfU16(nullptr, s, &n, format, ap);
  if (r < 0 || static_cast<size_t>(r) >= n) s[n - 1] = 0;
  // A negative result is passed on as it is, unlike in vsnprintf_sRFB.
  return r;
}

int snprintf_sU16(ZEM_UTF16* s, size_t n, const ZEM_UTF16* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vsnprintf_sU16(s, n, format, ap);
  va_end(ap);
  return r;
}

int vsprintf_sU16(ZEM_UTF16* s, size_t s1max, const ZEM_UTF16* format, va_list ap) {
  if (s1max == 0) return -1;
  const int r = vvfprintfU16(nullptr, s, &s1max, format, ap);
  return r >= 0 && static_cast<size_t>(r) < s1max ? r : -1;
}

int sprintf_sU16(ZEM_UTF16* s, size_t s1max, const ZEM_UTF16* format, ...) {
  va_list ap;
  va_start(ap, format);
  const int r = vsprintf_sU16(s, s1max, format, ap);
  va_end(ap);
  return r;
}

}  // extern "C"
