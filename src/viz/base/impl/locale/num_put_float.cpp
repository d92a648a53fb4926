/*
 * Turns a floating-point value into stream text in two stages. The first picks a notation from the
 * flags, has snprintf produce rounded decimal digits, and lays them out as narrow text with '.' as
 * the point, returning the index just after the integer part. The second uses that index to put in
 * the locale's decimal point and digit grouping, widens the text when the stream is wide, and
 * hands it to copyAndFill for width and fill. The digits pass between the steps as a Digits value
 * that points into a stack buffer of the caller. Rounding money amounts to whole units reuses the
 * same fixed conversion.
 */
#include "viz/base/impl/locale/num_put_float.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "viz/base/num_put.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/string.hpp"

namespace viz {
namespace impl {

namespace {

// Limits of the digits asked of the conversions, and conversion buffers
// large enough for the longest fixed text those limits allow (the integer
// digits of the largest finite value, the point, the fraction, the NUL).
template <class T>
struct FloatLimits;
template <>
struct FloatLimits<double> {
  // The conversions are not asked for more digits than these limits. digitAt answers '0' past the
  // last digit, so a larger stream precision lengthens the text but not the buffer.
  static constexpr int kSignificant = 17;
  static constexpr int kFixedFractionAboveOne = 17;
  static constexpr int kFixedFractionBelowOne = 324;
  static constexpr size_t kBufferSize = 309 + 1 + 324 + 8;
  static double largest() { return DBL_MAX; }
  static int print(char* buf, size_t size, const char* fmt, int prec, double v) {
    return std::snprintf(buf, size, fmt, prec, v);
  }
  static constexpr const char* kFixedFormat = "%.*f";
  static constexpr const char* kScientificFormat = "%.*e";
};
template <>
struct FloatLimits<long double> {
  static constexpr int kSignificant = 20;
  static constexpr int kFixedFractionAboveOne = 20;
  static constexpr int kFixedFractionBelowOne = 4951;
  static constexpr size_t kBufferSize = 4933 + 1 + 4951 + 8;
  static long double largest() { return LDBL_MAX; }
  static int print(char* buf, size_t size, const char* fmt, int prec, long double v) {
    return std::snprintf(buf, size, fmt, prec, v);
  }
  // The L modifier has to match the long double that print passes; with a plain "%.*f" snprintf
  // would read the wrong argument type.
  static constexpr const char* kFixedFormat = "%.*Lf";
  static constexpr const char* kScientificFormat = "%.*Le";
};

// A rounded decimal digit string without point or sign: the value is
// 0.d1d2... times ten to the decpt.
struct Digits {
  // Points into the conversion buffer passed by the caller, so it is valid while that buffer
  // lives. The end is given by count, not by a NUL.
  const char* digits;
  size_t count;
  int decpt;
};

// Fixed notation with ndigit digits after the point, rounded by the C
// library. Leading zeros are removed from a nonzero value (all of them when
// it rounds to zero, leaving no digits); zero gives "0" with decpt 1.
template <class T>
Digits fixedDigits(T magnitude, int ndigit, char* buf) {
  const int n = FloatLimits<T>::print(buf, FloatLimits<T>::kBufferSize,
                                      FloatLimits<T>::kFixedFormat, ndigit, magnitude);
  Digits d{buf, 0, 0};
  if (n <= 0 || static_cast<size_t>(n) >= FloatLimits<T>::kBufferSize) {
    // Cannot happen with the buffer sized for the largest value; answer zero
    // rather than a text cut short.
    buf[0] = '0';
    d.count = 1;
    d.decpt = 1;
    return d;
  }
  size_t len = static_cast<size_t>(n);
  char* point = static_cast<char*>(std::memchr(buf, '.', len));
  // The integer digits before the point give decpt: "1234.50" has decpt 4. With ndigit 0 snprintf
  // writes no point, so the whole length counts.
  int decpt = static_cast<int>(point != nullptr ? point - buf : n);
  if (point != nullptr) {
    // Closes the gap left by the point, so that "12.50" becomes the digit run "1250".
    std::memmove(point, point + 1, len - static_cast<size_t>(point - buf) - 1);
    --len;
  }
  size_t first = 0;
  if (magnitude != 0) {
    // Each zero dropped moves the point one place left relative to the digits. For 0.05 with two
    // fraction digits, "0.05" becomes "005" with decpt 1, then "5" with decpt -1, which is 0.5
    // times ten to the -1.
    while (first < len && buf[first] == '0') {
      ++first;
      --decpt;
    }
  } else {
    // One '0' is enough for a true zero, since digitAt supplies the zeros of the fraction.
    len = 1;
    decpt = 1;
  }
  d.digits = buf + first;
  d.count = len - first;
  d.decpt = decpt;
  return d;
}

// ndig significant digits (1 or more), rounded by the C library. Zero gives
// zeros with decpt 1.
template <class T>
Digits significantDigits(T magnitude, int ndig, char* buf) {
  const int n = FloatLimits<T>::print(buf, FloatLimits<T>::kBufferSize,
                                      FloatLimits<T>::kScientificFormat, ndig - 1, magnitude);
  Digits d{buf, 0, 1};
  if (n <= 0 || static_cast<size_t>(n) >= FloatLimits<T>::kBufferSize) {
    buf[0] = '0';
    d.count = 1;
    return d;
  }
  const size_t len = static_cast<size_t>(n);
  const char* e = static_cast<const char*>(std::memchr(buf, 'e', len));
  const size_t mantissa_end = e != nullptr ? static_cast<size_t>(e - buf) : len;
  size_t count = 0;
  // Packs the mantissa digits in place. count does not run ahead of i, so no unread character is
  // overwritten, and the exponent text that e points at stays intact for the parse below.
  for (size_t i = 0; i < mantissa_end; ++i) {
    if (buf[i] != '.') buf[count++] = buf[i];
  }
  int exponent = 0;
  if (e != nullptr) {
    int sign = 1;
    const char* p = e + 1;
    if (*p == '-' || *p == '+') sign = *p++ == '-' ? -1 : 1;
    for (; *p >= '0' && *p <= '9'; ++p) exponent = exponent * 10 + (*p - '0');
    exponent *= sign;
  }
  d.count = count;
  // snprintf puts one digit before the point while Digits puts none, hence the added one: 1234.5
  // prints as "1.234e+03" for four digits and gets decpt 4.
  d.decpt = magnitude != 0 ? exponent + 1 : 1;
  return d;
}

// The next digit of d at position i, '0' once the digits are used up.
char digitAt(const Digits& d, long i) {
  return i >= 0 && static_cast<size_t>(i) < d.count ? d.digits[i] : '0';
}

// Lays d out as integer part, point and precision fraction digits. precision may be negative when
// general notation calls this: 100 arrives with decpt 3 and precision -2, and then neither point
// nor fraction is written. Returns the index in text after the integer digits, which is where
// grouping has to stop.
size_t formatFloatFixed(basic_string<char>& text, const Digits& d, bool negative,
                        ios_base::fmtflags flags, int precision) {
  // A negative value that rounds to zero gets no sign.
  if (negative && d.decpt > -precision && d.count != 0) {
    text.push_back('-');
  } else if (flags & ios_base::showpos) {
    text.push_back('+');
  }
  long next = 0;
  if (d.decpt <= 0) {
    text.push_back('0');
  } else {
    for (; next < d.decpt; ++next) text.push_back(digitAt(d, next));
  }
  const size_t group_pos = text.size();
  if ((flags & ios_base::showpoint) || precision > 0) text.push_back('.');
  // Fraction positions left of the first digit (negative decpt) are zeros.
  for (long i = 0; i < precision; ++i) {
    // For 0.05 at precision 2, decpt is -1: position 0 maps to index -1 and gives '0', position 1
    // maps to index 0 and gives '5'.
    const long digit_index = static_cast<long>(d.decpt) + i;
    text.push_back(digit_index < 0 ? '0' : digitAt(d, digit_index));
  }
  return group_pos;
}

// Writes d1.d2d3... with a signed exponent of at least two digits. The returned index lies after
// the single leading digit, so grouping touches neither the fraction nor the exponent.
size_t formatFloatScientific(basic_string<char>& text, const Digits& d, bool negative, bool zero,
                             ios_base::fmtflags flags, int precision) {
  if (negative) {
    text.push_back('-');
  } else if (flags & ios_base::showpos) {
    text.push_back('+');
  }
  text.push_back(digitAt(d, 0));
  const size_t group_pos = text.size();
  if (precision != 0 || (flags & ios_base::showpoint)) text.push_back('.');
  for (long i = 1; i <= precision; ++i) text.push_back(digitAt(d, i));
  text.push_back((flags & ios_base::uppercase) ? 'E' : 'e');
  // decpt counts from a point before the first digit, the mantissa has its point after it, so the
  // exponent is one less.
  const int exponent = zero ? 0 : d.decpt - 1;
  text.push_back(exponent >= 0 ? '+' : '-');
  unsigned magnitude =
      exponent >= 0 ? static_cast<unsigned>(exponent) : 0u - static_cast<unsigned>(exponent);
  char buf[12];
  int n = 0;
  // The digits come out lowest first and are pushed in reverse. An exponent of 5 is stored as '5',
  // then padded with '0', and reads "05".
  do {
    buf[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (n < 2) buf[n++] = '0';
  while (n > 0) text.push_back(buf[--n]);
  return group_pos;
}

size_t formatNanOrInf(basic_string<char>& text, ios_base::fmtflags flags, double value) {
  if (std::signbit(value)) {
    text.push_back('-');
  } else if (flags & ios_base::showpos) {
    text.push_back('+');
  }
  // Taken before the name is appended, so that grouping sees no integer digits and does not split
  // "inf" or "nan".
  const size_t group_pos = text.size();
  const bool upper = (flags & ios_base::uppercase) != 0;
  if (std::isnan(value)) {
    text.append(upper ? "NaN" : "nan");
  } else {
    text.append(upper ? "Inf" : "inf");
  }
  return group_pos;
}

template <class T>
size_t writeFloatT(basic_string<char>& text, ios_base::fmtflags flags, int precision, T value) {
  // A NaN fails both comparisons and needs its own test; an infinity lies beyond the largest
  // finite value. Neither may reach the digit code, which expects numerals from snprintf.
  if (std::isnan(value) || value > FloatLimits<T>::largest() ||
      value < -FloatLimits<T>::largest()) {
    return formatNanOrInf(text, flags, static_cast<double>(value));
  }
  // signbit also reports the sign of -0.0, which a comparison with zero would miss.
  const bool negative = std::signbit(value);
  const T magnitude = negative ? -value : value;
  const bool zero = magnitude == 0;
  char buf[FloatLimits<T>::kBufferSize];
  // The whole field is compared below, so having both fixed and scientific set, like having
  // neither, selects general notation.
  const ios_base::fmtflags floatfield = flags & ios_base::floatfield;

  if (floatfield == ios_base::fixed) {
    // Large values need room for their integer digits, values below one for their leading zeros.
    // The text still gets the full precision: 1e20 at precision 30 asks snprintf for 17 fraction
    // digits and formatFloatFixed adds 13 zeros.
    const int limit = magnitude >= 1 ? FloatLimits<T>::kFixedFractionAboveOne
                                     : FloatLimits<T>::kFixedFractionBelowOne;
    int ndigit = precision < limit ? precision : limit;
    if (ndigit < 0) ndigit = 0;
    const Digits d = fixedDigits(magnitude, ndigit, buf);
    return formatFloatFixed(text, d, negative, flags, precision);
  }

  // As in C formatting, a negative precision stands for the default.
  if (precision < 0) precision = 6;
  if (floatfield == ios_base::scientific) {
    // Comparing before adding keeps precision + 1 from overflowing when precision is the largest
    // int.
    const int ndig =
        precision < FloatLimits<T>::kSignificant ? precision + 1 : FloatLimits<T>::kSignificant;
    const Digits d = significantDigits(magnitude, ndig, buf);
    return formatFloatScientific(text, d, negative, zero, flags, precision);
  }

  // General notation. A precision of 0 means 6 unless showpoint asks for
  // the point, in which case it means 1.
  const bool showpoint = (flags & ios_base::showpoint) != 0;
  int p = precision > 0 ? precision : (showpoint ? 1 : 6);
  const int ndig = p < FloatLimits<T>::kSignificant ? p : FloatLimits<T>::kSignificant;
  const Digits d = significantDigits(magnitude, ndig, buf);
  // kk is the number of significant digits to show. Without showpoint, trailing zeros go: 1234.5
  // at precision 6 gives "123450", so kk becomes 5. The cut to d.count comes first because the
  // loop reads d.digits[kk - 1].
  long kk = p;
  if (!showpoint) {
    if (static_cast<size_t>(kk) > d.count) kk = static_cast<long>(d.count);
    while (kk > 0 && d.digits[kk - 1] == '0') --kk;
  }
  // The test uses the exponent after rounding. 0.0001 has decpt -3 and stays fixed, 0.00001 has -4
  // and turns scientific; 999999.5 rounds to 1.00000e+06, whose decpt 7 exceeds p = 6.
  if (d.decpt < -3 || d.decpt > p) {
    const long sp = kk > 0 ? kk - 1 : 0;
    return formatFloatScientific(text, d, negative, zero, flags, static_cast<int>(sp));
  }
  return formatFloatFixed(text, d, negative, flags, static_cast<int>(kk - d.decpt));
}

// Puts the locale's decimal point and grouping into a narrow text.
void localise(basic_string<char>& text, size_t group_pos, const basic_string<char>& grouping,
              char sep, char point) {
  // The point has to be replaced before grouping, because inserted separators move it away from
  // group_pos. The check for '.' leaves a text such as "1e+06" alone, where that index holds the
  // 'e'.
  if (group_pos < text.size() && text[group_pos] == '.') text[group_pos] = point;
  if (!grouping.empty()) insertGrouping(text, group_pos, grouping, sep, '+', '-', 0);
}

}  // namespace

// Appends to text and returns an index into the whole of it, so whatever text held before is
// counted in.
size_t writeFloat(basic_string<char>& text, ios_base::fmtflags flags, int precision, double value) {
  return writeFloatT(text, flags, precision, value);
}

size_t writeFloat(basic_string<char>& text, ios_base::fmtflags flags, int precision,
                  long double value) {
  return writeFloatT(text, flags, precision, value);
}

void getMoneyDigitsAux(allocator& ma, basic_string<char>& digits, ios_base& ios,
                       long double amount) {
  (void)ma;
  (void)ios;
  // The sign follows the unrounded amount, so -0.3 gives "-0" and not "0".
  if (amount < 0) digits.push_back('-');
  const long double magnitude = amount < 0 ? -amount : amount;
  char buf[FloatLimits<long double>::kBufferSize];
  const Digits d = fixedDigits(magnitude, 0, buf);
  // A nonzero amount that rounds to zero comes back from fixedDigits without digits, so its single
  // '0' is written here.
  if (d.decpt <= 0 || d.count == 0) {
    digits.push_back('0');
    return;
  }
  for (long i = 0; i < d.decpt; ++i) digits.push_back(digitAt(d, i));
}

namespace {

int streamPrecision(const ios_base& f) {
  const streamsize p = f.precision();
  // Clamping keeps a wide streamsize from wrapping in the cast. The lower bound is one above the
  // smallest int, so that negating the precision, as formatFloatFixed does, cannot overflow.
  if (p > 0x7FFFFFFF) return 0x7FFFFFFF;
  if (p < -0x7FFFFFFF) return -0x7FFFFFFF;
  return static_cast<int>(p);
}

// The punctuation comes from the locale of f, not from the facet's own locale.
template <class C, class Iter, class T>
Iter doPutFloatT(Iter s, ios_base& f, C fill, allocator& ma, T v) {
  basic_string<char> text(ma);
  const size_t group_pos = writeFloat(text, f.flags(), streamPrecision(f), v);
  const numpunct<C>& np = use_facet<numpunct<C>>(f.getloc());
  basic_string<char> grouping(ma);
  np.grouping(grouping);
  const C sep = np.thousands_sep();
  const C point = np.decimal_point();
  if constexpr (sizeof(C) == 1) {
    localise(text, group_pos, grouping, sep, point);
    return copyAndFill(s, f, fill, text.c_str(), text.c_str() + text.size(), false);
  } else {
    basic_string<C> wide(ma);
    bool point_done = false;
    // Widening is one character to one character, so group_pos from the narrow text is equally
    // valid in wide as long as grouping is inserted afterwards.
    for (size_t i = 0; i < text.size(); ++i) {
      C c = static_cast<C>(static_cast<unsigned char>(text[i]));
      if (!point_done && text[i] == '.') {
        c = point;
        point_done = true;
      }
      wide.push_back(c);
    }
    if (!grouping.empty()) {
      insertGrouping(wide, group_pos, grouping, sep, static_cast<C>('+'), static_cast<C>('-'), 0);
    }
    // Taken after the grouping, since inserting may move the string's storage.
    const C* first = wide.c_str();
    return copyAndFill(s, f, fill, first, first + wide.size(), false);
  }
}

}  // namespace

template <class C, class Iter>
Iter doPutFloat(Iter s, ios_base& f, C fill, allocator& ma, double v) {
  return doPutFloatT<C, Iter, double>(s, f, fill, ma, v);
}

template <class C, class Iter>
Iter doPutFloat(Iter s, ios_base& f, C fill, allocator& ma, long double v) {
  return doPutFloatT<C, Iter, long double>(s, f, fill, ma, v);
}

typedef ostreambuf_iterator<char, char_traits<char>> OutC;
typedef ostreambuf_iterator<wchar_t, char_traits<wchar_t>> OutW;
// The template bodies live in this source file, so other character or iterator types would need an
// instantiation added here.
template OutC doPutFloat<char, OutC>(OutC, ios_base&, char, allocator&, double);
template OutC doPutFloat<char, OutC>(OutC, ios_base&, char, allocator&, long double);
template OutW doPutFloat<wchar_t, OutW>(OutW, ios_base&, wchar_t, allocator&, double);
template OutW doPutFloat<wchar_t, OutW>(OutW, ios_base&, wchar_t, allocator&, long double);

}  // namespace impl
}  // namespace viz
