// Text to floating point. The toolkit's own grammar is checked here and the
// accepted number is rewritten as plain digits and an exponent, which
// std::from_chars (the C library under the "C" locale for a long double)
// then converts, correctly rounded. Digits beyond
// those that can ever decide a rounding are folded into one sticky digit, so
// the rewritten text has a fixed upper size and needs no allocation.

#include "viz/base/number_text.hpp"

#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <stdlib.h>

namespace viz {

namespace {

// Significant digits kept before the sticky digit: more than any halfway
// point between two neighbours of the target type can have (767 for double,
// about 11500 for the 80-bit long double).
constexpr int kDoubleDigits = 800;
constexpr int kLongDoubleDigits = 11600;
// An exponent beyond this magnitude overflows or underflows every type.
constexpr std::int64_t kExponentLimit = 100000;
// Where the written exponent stops growing. It must stay far above any shift
// the digits can add (one per digit of the text), or a clamped exponent and
// a long run of digits would sum to the wrong sign.
constexpr std::int64_t kExponentCeiling = 100000000000000000;  // 10^17: times 10 still fits

bool isDigit(char c) { return c >= '0' && c <= '9'; }

locale_t cLocale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

// Rewrites the longest prefix of text that fits the grammar into out (which
// holds max_digits + 32 characters) as "[-]DIGITSe[-]EXP". Returns false when
// the text has no digit at all (the value is then +0.0). A number whose digits
// are all zeros becomes "0" or "-0".
bool normalise(const char* text, int max_digits, char* out) {
  const char* p = text;
  bool negative = false;
  if (*p == '+' || *p == '-') {
    negative = *p == '-';
    ++p;
  }
  char* o = out;
  if (negative) *o++ = '-';
  char* const digits = o;
  int kept = 0;
  bool any_digit = false;
  bool seen_point = false;
  bool sticky = false;
  // The value is DIGITS x 10^(shift + exponent).
  std::int64_t shift = 0;
  for (;; ++p) {
    const char c = *p;
    if (isDigit(c)) {
      any_digit = true;
      if (kept == 0 && c == '0') {
        if (seen_point) --shift;
      } else if (kept < max_digits) {
        digits[kept++] = c;
        if (seen_point) --shift;
      } else {
        if (c != '0') sticky = true;
        if (!seen_point) ++shift;
      }
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;

  std::int64_t exponent = 0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    bool exponent_negative = false;
    if (*q == '+' || *q == '-' || *q == ' ') {
      exponent_negative = *q == '-';
      ++q;
    }
    if (isDigit(*q)) {
      for (; isDigit(*q); ++q) {
        if (exponent < kExponentCeiling) exponent = exponent * 10 + (*q - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
  }
  if (kept == 0) {
    digits[0] = '0';
    digits[1] = '\0';
    return true;
  }
  if (sticky) {
    digits[kept++] = '1';
    --shift;
  }
  o = digits + kept;
  std::int64_t total = exponent + shift;
  if (total > kExponentLimit) total = kExponentLimit;
  if (total < -kExponentLimit) total = -kExponentLimit;
  *o++ = 'e';
  if (total < 0) {
    *o++ = '-';
    total = -total;
  }
  char scratch[24];
  int n = 0;
  do {
    scratch[n++] = static_cast<char>('0' + total % 10);
    total /= 10;
  } while (total != 0);
  while (n > 0) *o++ = scratch[--n];
  *o = '\0';
  return true;
}

// The C library reports overflow and underflow through errno; these functions
// have no error state, so the caller's errno is kept.
class ErrnoKeeper {
 public:
  ErrnoKeeper() : m_saved(errno) {}
  ~ErrnoKeeper() { errno = m_saved; }
  ErrnoKeeper(const ErrnoKeeper&) = delete;
  ErrnoKeeper& operator=(const ErrnoKeeper&) = delete;

 private:
  int m_saved;
};

// The value of a normalised text. Beyond the type's range from_chars
// leaves the value alone: the number is at least 10^(digits + exponent - 1),
// an overflow where that is 1 or more and an underflow otherwise, each
// with the number's sign.
template <class T>
T readNormalised(const char* buffer) {
  const char* const end = buffer + std::strlen(buffer);
  T value = 0;
  const std::from_chars_result r = std::from_chars(buffer, end, value);
  if (r.ec != std::errc::result_out_of_range) return value;
  const bool negative = *buffer == '-';
  const char* e = std::strchr(buffer, 'e');
  std::int64_t exponent = 0;
  if (e == nullptr || std::from_chars(e + 1, end, exponent).ec != std::errc()) return value;
  const std::int64_t digits = e - buffer - (negative ? 1 : 0);
  const T magnitude = digits + exponent > 0 ? std::numeric_limits<T>::infinity() : T(0);
  return negative ? -magnitude : magnitude;
}

}  // namespace

double strtod(const char* text) {
  char buffer[kDoubleDigits + 32];
  if (!normalise(text, kDoubleDigits, buffer)) return 0.0;
  return readNormalised<double>(buffer);
}

float strtof(const char* text) {
  char buffer[kDoubleDigits + 32];
  if (!normalise(text, kDoubleDigits, buffer)) return 0.0f;
  return readNormalised<float>(buffer);
}

long double strtold(const char* text) {
  char buffer[kLongDoubleDigits + 32];
  if (!normalise(text, kLongDoubleDigits, buffer)) return 0.0L;
  ErrnoKeeper keep_errno;
  const locale_t locale = cLocale();
  return locale ? ::strtold_l(buffer, nullptr, locale) : ::strtold(buffer, nullptr);
}

}  // namespace viz
