/*
 * Checks floating-point insertion through the num_put facets, and the digit helpers beneath them
 * by direct calls. The tests mostly walk tables: each case sets a fresh TestIos, writes into a
 * RecordingBuf and compares the recorded text. Where both character types are covered, the wide
 * result is compared with the same expected text widened. An insertion resets the stream's width,
 * so it is set again before the second one.
 */
#include "viz/base/impl/locale/num_put_float.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/num_put.hpp"

namespace viz {
namespace {

using testing_locale::EuroPunct;
using testing_locale::PunctLocale;
using testing_locale::RecordingBuf;
using testing_locale::TestIos;

typedef ostreambuf_iterator<char, char_traits<char>> OutC;
typedef ostreambuf_iterator<wchar_t, char_traits<wchar_t>> OutW;
typedef ios_base::fmtflags fmtflags;

// With no floatfield bit this means general notation, and with no adjustfield bit the fill goes in
// front.
const fmtflags kNone = fmtflags(0);
const fmtflags kFixed = ios_base::fixed;
const fmtflags kSci = ios_base::scientific;
const fmtflags kPoint = ios_base::showpoint;
const fmtflags kPos = ios_base::showpos;
const fmtflags kUpper = ios_base::uppercase;
const fmtflags kInternal = ios_base::internal;
const fmtflags kLeft = ios_base::left;

const double kInf = std::numeric_limits<double>::infinity();
const double kNan = std::numeric_limits<double>::quiet_NaN();

// One insertion. flags replace the stream's whole flag word, so nothing from its initial state
// leaks into a case; a width of 0 means no padding.
struct FloatCase {
  fmtflags flags;
  // Signed, because negative precisions are tested too: general notation takes them as 6, and
  // fixed notation writes no fraction.
  long precision;
  long width;
  char fill;
  double value;
  const char* expected;
};

// Several rows pin down rounding. 2.25 is an exact tie and goes to the even digit, "2.2", as
// 1234.5 does in "1.234e+03"; the double nearest 0.05 lies slightly above it, so one digit gives
// 0.1. 9.9999999 carries into a new integer digit, and 999999.5 rounds up far enough to change
// from fixed to scientific layout.
const FloatCase kFloatCases[] = {
    // General notation, precision 6.
    {kNone, 6, 0, ' ', 1234.5, "1234.5"},
    {kNone, 6, 0, ' ', 100000, "100000"},
    {kNone, 6, 0, ' ', 1000000, "1e+06"},
    {kNone, 6, 0, ' ', 0.0001, "0.0001"},
    {kNone, 6, 0, ' ', 0.00001, "1e-05"},
    {kNone, 6, 0, ' ', 0.0, "0"},
    {kNone, 6, 0, ' ', -0.0, "0"},
    {kNone, 6, 0, ' ', -1.5, "-1.5"},
    {kNone, 6, 0, ' ', 2.0 / 3.0, "0.666667"},  // rounded, not cut
    {kNone, 6, 0, ' ', 1.0 / 3.0, "0.333333"},
    {kNone, 6, 0, ' ', 123456789.0, "1.23457e+08"},
    {kNone, 6, 0, ' ', 9.9999999, "10"},
    {kNone, 6, 0, ' ', 999999.5, "1e+06"},
    {kNone, 6, 0, ' ', 1e100, "1e+100"},
    {kNone, 6, 0, ' ', 1.5e-100, "1.5e-100"},
    {kNone, 6, 0, ' ', DBL_MAX, "1.79769e+308"},
    {kNone, 6, 0, ' ', 4.9406564584124654e-324, "4.94066e-324"},
    {kNone, 3, 0, ' ', 1234.5, "1.23e+03"},
    {kNone, 17, 0, ' ', 0.1, "0.10000000000000001"},
    {kNone, 0, 0, ' ', 1234.5, "1234.5"},  // 0 without showpoint means 6
    {kNone, -4, 0, ' ', 1234.5, "1234.5"},
    {kPoint, 0, 0, ' ', 1234.5, "1.e+03"},
    {kPoint, 6, 0, ' ', 1.5, "1.50000"},
    {kPoint, 6, 0, ' ', 0.0, "0.00000"},
    {kPoint, 6, 0, ' ', 100, "100.000"},
    {kPos, 6, 0, ' ', 1.5, "+1.5"},
    {kPos, 6, 0, ' ', 0.0, "+0"},
    // Fixed notation.
    {kFixed, 2, 0, ' ', 0.05, "0.05"},
    {kFixed, 2, 0, ' ', -0.001, "0.00"},  // a negative value rounding to zero has no sign
    {kFixed, 0, 0, ' ', 2.7, "3"},
    {kFixed | kPoint, 0, 0, ' ', 2.7, "3."},
    {kFixed, 6, 0, ' ', 1234.5, "1234.500000"},
    {kFixed, 2, 0, ' ', 9.999, "10.00"},
    {kFixed, 3, 0, ' ', 0.0, "0.000"},
    {kFixed, 2, 0, ' ', 1e20, "100000000000000000000.00"},
    {kFixed, 12, 0, ' ', 1e-10, "0.000000000100"},
    {kFixed, 1, 0, ' ', -0.05, "-0.1"},
    {kFixed | kPos, 1, 0, ' ', 2.25, "+2.2"},
    {kFixed, -1, 0, ' ', 2.7, "3"},
    // Scientific notation.
    {kSci, 3, 0, ' ', 1234.5, "1.234e+03"},
    {kSci | kUpper, 3, 0, ' ', 1234.5, "1.234E+03"},
    {kSci, 3, 0, ' ', 0.0, "0.000e+00"},
    {kSci | kPos, 3, 0, ' ', 0.0, "+0.000e+00"},
    {kSci, 0, 0, ' ', 1234.5, "1e+03"},
    {kSci | kPoint, 0, 0, ' ', 1234.5, "1.e+03"},
    {kSci, 2, 0, ' ', 9.999, "1.00e+01"},
    {kSci, 1, 0, ' ', 1e-300, "1.0e-300"},
    {kSci, 1, 0, ' ', -2.5, "-2.5e+00"},
    {kSci, 6, 0, ' ', 2.0 / 3.0, "6.666667e-01"},
    {kSci | kFixed, 6, 0, ' ', 1234.5, "1234.5"},  // both bits: general
    // Infinity and NaN.
    {kNone, 6, 0, ' ', kInf, "inf"},
    {kNone, 6, 0, ' ', -kInf, "-inf"},
    {kPos, 6, 0, ' ', kInf, "+inf"},
    {kUpper, 6, 0, ' ', kInf, "Inf"},
    {kFixed, 2, 0, ' ', kNan, "nan"},
    {kSci | kUpper, 2, 0, ' ', kNan, "NaN"},
    {kNone, 6, 0, ' ', -kNan, "-nan"},
    {kPos, 6, 0, ' ', kNan, "+nan"},
    // Width, fill and adjustment.
    {kInternal, 6, 10, '0', -1.5, "-0000001.5"},
    {kInternal, 6, 10, '*', 1.5, "*******1.5"},
    {kNone, 6, 6, ' ', kInf, "   inf"},
    {kInternal, 6, 6, ' ', -kInf, "-  inf"},
    {kLeft, 6, 6, '*', 1.5, "1.5***"},
    {kNone, 6, 2, '*', 1.5, "1.5"},
};

// The classic locale supplies the facet, while point and grouping come from the locale imbued in
// ios. A test can therefore change the punctuation without installing another num_put.
std::string putDouble(TestIos& ios, char fill, double v) {
  RecordingBuf<char> buf;
  const OutC it = use_facet<num_put<char, OutC>>(locale::classic()).put(OutC(&buf), ios, fill, v);
  EXPECT_FALSE(it.failed());
  return buf.text();
}

// Uses the flags, precision and width that ios holds at the call, so a caller that has already
// inserted with ios must set the width again.
std::wstring putDoubleWide(TestIos& ios, wchar_t fill, double v) {
  RecordingBuf<wchar_t> buf;
  use_facet<num_put<wchar_t, OutW>>(locale::classic()).put(OutW(&buf), ios, fill, v);
  return buf.text();
}

TEST(NumPutFloat, Table) {
  for (const FloatCase& c : kFloatCases) {
    // The loop shares its assertions between all rows; the trace names the row by its expected
    // text when one fails.
    SCOPED_TRACE(c.expected);
    TestIos ios;
    ios.flags(c.flags);
    ios.precision(c.precision);
    ios.width(c.width);
    EXPECT_EQ(c.expected, putDouble(ios, c.fill, c.value));
    EXPECT_EQ(0, ios.width());

    // The narrow insertion has consumed the width; without this the padded rows would come out
    // unpadded in the wide check.
    ios.width(c.width);
    // The expected texts are plain ASCII, so copying them character by character gives the right
    // wide string.
    const std::string narrow(c.expected);
    EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()),
              putDoubleWide(ios, static_cast<wchar_t>(c.fill), c.value));
  }
}

// Runs the long double overload, whose digit limits and format strings are separate from those of
// double. LDBL_MAX and 1e4000L lie outside the range of double, so a narrowing on the way would
// turn them into infinity. The last digit of the 20-digit third, a 4, is that of a 64-bit
// significand.
TEST(NumPutFloat, LongDouble) {
  struct Case {
    fmtflags flags;
    long precision;
    long double value;
    const char* expected;
  };
  const Case cases[] = {
      {kNone, 6, 1.5L, "1.5"},
      {kNone, 6, 2.0L / 3.0L, "0.666667"},
      {kFixed, 2, 1234.5L, "1234.50"},
      {kNone, 6, LDBL_MAX, "1.18973e+4932"},
      {kSci, 3, 1e4000L, "1.000e+4000"},
      {kNone, 20, 1.0L / 3.0L, "0.33333333333333333334"},
      {kPos, 6, std::numeric_limits<long double>::infinity(), "+inf"},
      {kNone, 6, -std::numeric_limits<long double>::quiet_NaN(), "-nan"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TestIos ios;
    ios.flags(c.flags);
    ios.precision(c.precision);
    RecordingBuf<char> buf;
    use_facet<num_put<char, OutC>>(locale::classic()).put(OutC(&buf), ios, ' ', c.value);
    EXPECT_EQ(c.expected, buf.text());
  }
}

// Exercises the conversion buffers at both ends: the longest integer part and the longest run of
// leading zeros. In either case the text must have its full length and not fall back to the zero
// that a failed conversion yields.
TEST(NumPutFloat, TheLargestValuesComeOutWhole) {
  TestIos ios;
  ios.flags(kFixed);
  ios.precision(17);
  const std::string max = putDouble(ios, ' ', -DBL_MAX);
  // Sign, 309 integer digits, point and 17 fraction digits. The point is therefore at index 310,
  // after the sign at 0 and the digits at 1 to 309.
  ASSERT_EQ(1u + 309 + 1 + 17, max.size());
  EXPECT_EQ("-17976931348623157", max.substr(0, 18));
  EXPECT_EQ(".00000000000000000", max.substr(310));

  // Six more than the 324 fraction digits asked of the conversion below one, so the tail has to be
  // padded by the formatter.
  ios.precision(330);
  const std::string tiny = putDouble(ios, ' ', 4.9406564584124654e-324);
  ASSERT_EQ(2u + 330, tiny.size());
  // The fraction shows the 324 digits the conversion gives, then zeros.
  EXPECT_EQ("0." + std::string(323, '0') + "5", tiny.substr(0, 2 + 324));
  EXPECT_EQ(std::string(6, '0'), tiny.substr(2 + 324));

  // The same check for long double, whose largest value has 4933 integer digits.
  RecordingBuf<char> buf;
  ios.precision(20);
  use_facet<num_put<char, OutC>>(locale::classic()).put(OutC(&buf), ios, ' ', -LDBL_MAX);
  ASSERT_EQ(1u + 4933 + 1 + 20, buf.text().size());
  EXPECT_EQ("-118973149535723176", buf.text().substr(0, 19));
}

// Swaps the usual roles of '.' and ','. The separator is then the same character as the raw point
// in the narrow text, so replacing the point after grouping instead of before it would show up
// here.
TEST(NumPutFloat, LocalePunctuationAndGrouping) {
  // The grouping is a single byte of value 3, meaning groups of three digits. Both facets are
  // declared before loc and so are destroyed after it.
  EuroPunct<char> np("\3");
  EuroPunct<wchar_t> wnp("\3");
  PunctLocale loc(&np, &wnp);
  struct Case {
    fmtflags flags;
    long precision;
    long width;
    double value;
    const char* expected;
  };
  // The width counts the separators: "-1.234,5" has 8 characters, so a width of 10 leaves two fill
  // characters, which internal puts after the sign. The row for -inf shows that letters are not
  // grouped.
  const Case cases[] = {
      {kFixed, 1, 0, 1234567.5, "1.234.567,5"},
      {kFixed, 1, 0, -1234.5, "-1.234,5"},
      {kFixed | kPos, 1, 0, 1234.5, "+1.234,5"},
      {kFixed, 4, 0, 0.1234, "0,1234"},
      {kSci, 3, 0, 1234.5, "1,234e+03"},  // neither exponent nor fraction grouped
      {kNone, 6, 0, 1000000, "1e+06"},
      {kNone, 6, 0, 123456, "123.456"},
      {kInternal | kFixed, 1, 10, -1234.5, "-**1.234,5"},
      {kNone, 6, 0, -kInf, "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TestIos ios;
    ios.imbue(loc.get());
    ios.flags(c.flags);
    ios.precision(c.precision);
    ios.width(c.width);
    RecordingBuf<char> buf;
    use_facet<num_put<char, OutC>>(locale::classic()).put(OutC(&buf), ios, '*', c.value);
    EXPECT_EQ(c.expected, buf.text());
    ios.width(c.width);
    const std::string narrow(c.expected);
    EXPECT_EQ(std::wstring(narrow.begin(), narrow.end()), putDoubleWide(ios, L'*', c.value));
  }
}

// A buffer that takes three characters keeps those three, and the returned iterator carries the
// failure to the caller.
TEST(NumPutFloat, AFailingBufferIsReported) {
  TestIos ios;
  RecordingBuf<char> buf(3);
  const OutC it =
      use_facet<num_put<char, OutC>>(locale::classic()).put(OutC(&buf), ios, ' ', 1234.5);
  EXPECT_TRUE(it.failed());
  EXPECT_EQ("123", buf.text());
}

// The returned index counts from the start of the string, not from the appended part: 'x', '-' and
// four digits make 6. For -inf it lies right after the sign, and in scientific notation after the
// one leading digit.
TEST(WriteFloat, AppendsAndReportsTheEndOfTheIntegerPart) {
  allocator& ma = impl::Locale::locale_allocator();
  basic_string<char> text("x", ma);
  EXPECT_EQ(6u, impl::writeFloat(text, kFixed, 1, -1234.5));
  EXPECT_STREQ("x-1234.5", text.c_str());
  text.clear();
  EXPECT_EQ(1u, impl::writeFloat(text, kNone, 6, -kInf));
  EXPECT_STREQ("-inf", text.c_str());
  text.clear();
  EXPECT_EQ(1u, impl::writeFloat(text, kSci, 2, 12.5L));
  EXPECT_STREQ("1.25e+01", text.c_str());
}

// Rounds to the nearest whole unit. The sign is decided before rounding, which is why -0.3 gives
// "-0".
TEST(MoneyDigits, WholeUnitsRounded) {
  struct Case {
    long double amount;
    const char* expected;
  };
  const Case cases[] = {
      {1234.56L, "1235"}, {-0.3L, "-0"},   {0.0L, "0"},
      {0.7L, "1"},        {-12.4L, "-12"}, {1e20L, "100000000000000000000"},
  };
  allocator& ma = impl::Locale::locale_allocator();
  TestIos ios;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // getMoneyDigitsAux appends, so each case starts with an empty string.
    basic_string<char> digits("", ma);
    impl::getMoneyDigitsAux(ma, digits, ios, c.amount);
    EXPECT_STREQ(c.expected, digits.c_str());
  }
}

}  // namespace
}  // namespace viz
