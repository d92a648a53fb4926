#include "viz/base/number_text.hpp"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace viz {
namespace {

std::string dtoaText(double value, int digits, size_t size) {
  char buf[1024];
  std::memset(buf, '#', sizeof buf);
  char* r = dtoa(value, digits, buf, size);
  if (r == nullptr) return "<null>";
  EXPECT_EQ(r, buf);
  const size_t length = std::strlen(buf);
  EXPECT_LT(length, size) << "wrote past the buffer";
  EXPECT_EQ(buf[size], '#') << "touched bytes past bSize";
  return buf;
}

TEST(Dtoa, TwelveDigitTable) {
  struct {
    double value;
    const char* expected;
  } const cases[] = {
      {1.0, "1.00000000000"},
      {0.5, "0.500000000000"},
      {0.00123, "0.12300000000e-2"},
      {1e12, "1.00000000000e+12"},
      {-2.5, "-2.50000000000"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {std::numeric_limits<double>::quiet_NaN(), "0.QNaN"},
      {std::numeric_limits<double>::infinity(), "0.Infinity"},
      {-std::numeric_limits<double>::infinity(), "-0.Infinity"},
      // Rounded, not cut: 0.3 is 0.29999999999999998889... in binary.
      {0.3, "0.300000000000"},
      {2.0 / 3.0, "0.666666666667"},
      {123456.789, "123456.789000"},
      {99999999999.9, "99999999999.9"},
      {99999999999.99, "1.00000000000e+11"},
      {999999999999.9, "1.00000000000e+12"},
      {1e-300, "0.10000000000e-299"},
      {5e-324, "0.49406564584e-323"},
  };
  for (const auto& c : cases) EXPECT_EQ(dtoaText(c.value, 12, 64), c.expected) << c.value;
}

TEST(Dtoa, SmallBuffersNeverOverflowAndKeepTheMagnitude) {
  EXPECT_EQ(dtoaText(1.0, 12, 2), "<null>");
  EXPECT_EQ(dtoaText(1.0, 1, 64), "<null>");
  // Fewer digits, rounded, when the buffer is short.
  EXPECT_EQ(dtoaText(2.0 / 3.0, 12, 6), "0.667");
  EXPECT_EQ(dtoaText(-1.5, 12, 5), "-1.5");
  // A fixed form that does not fit becomes an exponent form instead of a
  // truncated number of the wrong size.
  EXPECT_EQ(dtoaText(123456.789, 12, 6), "1.e+5");
  EXPECT_EQ(dtoaText(123456.789, 12, 7), "1.2e+5");
  EXPECT_EQ(dtoaText(123456.789, 12, 4), "<null>");
  for (size_t size = 3; size < 30; ++size) dtoaText(-1.2345678901234e-200, 17, size);
}

TEST(EcvtR, DigitsPositionAndSign) {
  char buf[64];
  int position = -99;
  int sign = -1;
  ASSERT_EQ(ecvt_r(-1234.5, 3, &position, &sign, buf, sizeof buf), buf);
  EXPECT_STREQ(buf, "123");
  EXPECT_EQ(position, 4);
  EXPECT_EQ(sign, 1);

  ASSERT_NE(ecvt_r(0.0, 5, &position, &sign, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "0");
  EXPECT_EQ(position, 0);
  EXPECT_EQ(sign, 0);

  // The count is limited by bSize - 1.
  ASSERT_NE(ecvt_r(1.0 / 3.0, 20, &position, &sign, buf, 5), nullptr);
  EXPECT_STREQ(buf, "3333");
  EXPECT_EQ(position, 0);

  // Rounding that carries moves the decimal position.
  ASSERT_NE(ecvt_r(9.96, 2, &position, &sign, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "10");
  EXPECT_EQ(position, 2);

  EXPECT_EQ(ecvt_r(1.0, 5, &position, &sign, buf, 1), nullptr);
  ASSERT_NE(ecvt_r(HUGE_VAL, 5, &position, &sign, buf, 8), nullptr);
  EXPECT_STREQ(buf, "Inf");
  EXPECT_EQ(ecvt_r(HUGE_VAL, 5, &position, &sign, buf, 4), nullptr);

  double snan = 0;
  const unsigned long long snan_bits = 0x7ff0000000000001ull;
  std::memcpy(&snan, &snan_bits, sizeof snan);
  ASSERT_NE(ecvt_r(snan, 5, &position, &sign, buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "SNaN");
}

// Digits and decimal position of the C library's "%.*e", the conversion the
// digits must keep matching.
void cLibraryDigits(double value, int digits, std::string* text, int* position) {
  char buf[1100];
  std::snprintf(buf, sizeof buf, "%.*e", digits - 1, std::fabs(value));
  text->clear();
  const char* s = buf;
  for (; *s != 'e'; ++s) {
    if (*s >= '0' && *s <= '9') *text += *s;
  }
  *position = std::atoi(s + 1) + 1;
}

// Random bit patterns: normal, subnormal and near the ends of the range.
std::vector<double> randomDoubles() {
  std::mt19937_64 rng(77);
  std::vector<double> v = {5e-324, 2.2250738585072014e-308, 1.7976931348623157e308, 0.1, 0.3, 1.0 / 3,
                           9.5, 0.095, 0.0995, 0.099999999999999999, 123456789012345678.0, 1e22, 1e23};
  while (v.size() < 3000) {
    const std::uint64_t bits = rng();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (std::isfinite(d)) v.push_back(d);
  }
  return v;
}

TEST(EcvtR, DigitsMatchTheCLibrary) {
  SCOPED_TRACE("seed 77");
  std::mt19937 rng(78);
  for (double value : randomDoubles()) {
    for (int digits : {1, 2, 6, 12, 15, 16, 17, 18, 25, static_cast<int>(rng() % 40 + 1), 780, 800}) {
      char buf[1024];
      int position = 0;
      int sign = 0;
      ASSERT_NE(nullptr, ecvt_r(value, digits, &position, &sign, buf, sizeof buf));
      std::string want;
      int wantPosition = 0;
      cLibraryDigits(value, digits < 780 ? digits : 780, &want, &wantPosition);
      if (value == 0.0) {
        want = "0";
        wantPosition = 0;
      }
      want.resize(static_cast<size_t>(value == 0.0 ? 1 : digits), '0');
      ASSERT_EQ(want, std::string(buf)) << value << " digits " << digits;
      ASSERT_EQ(wantPosition, position) << value << " digits " << digits;
      ASSERT_EQ(std::signbit(value) ? 1 : 0, sign);
    }
  }
}

// Seventeen digits name every double: the digits of ecvt_r, and dtoa's text
// where it keeps all of them (from 0.1 up; below, its exponent form keeps one
// digit less by design), read back to the same bits.
TEST(Dtoa, SeventeenDigitsReadBackToTheSameValue) {
  for (double value : randomDoubles()) {
    char digits[32];
    int position = 0;
    int sign = 0;
    ASSERT_NE(nullptr, ecvt_r(value, 17, &position, &sign, digits, sizeof digits));
    const std::string text = std::string(sign ? "-0." : "0.") + digits + "e" + std::to_string(position);
    double back = strtod(text.c_str());
    ASSERT_EQ(0, std::memcmp(&value, &back, sizeof value)) << value << " -> " << text;
    if (std::fabs(value) < 0.1) continue;
    char buf[64];
    ASSERT_NE(nullptr, dtoa(value, 17, buf, sizeof buf));
    back = strtod(buf);
    ASSERT_EQ(0, std::memcmp(&value, &back, sizeof value)) << value << " -> " << buf;
  }
}

// Below 0.1 the exponent form keeps one digit less: those digits must be the
// value's own, rounded once, also where the longer form ends in 5 or carries.
TEST(Dtoa, SmallValuesRoundOnceToOneDigitLess) {
  std::vector<double> values = randomDoubles();
  for (double v : {0.0123455, 0.012345500000000001, 0.0999995, 0.09999999999999999, 0.049999999999999996,
                   0.00999999999999999, 1.25e-5, 9.9999999999999995e-8})
    values.push_back(v);
  for (double value : values) {
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0 || magnitude >= 0.1) continue;
    for (int digits = 2; digits <= 20; ++digits) {
      std::string longer;
      int position = 0;
      cLibraryDigits(magnitude, digits, &longer, &position);
      if (position >= 0) continue;  // the text takes another form
      std::string shorter;
      cLibraryDigits(magnitude, digits - 1, &shorter, &position);
      std::string want = (std::signbit(value) ? "-0." : "0.") + shorter;
      if (position < 0) want += "e-" + std::to_string(-position);
      ASSERT_EQ(want, dtoaText(value, digits, 64)) << value << " digits " << digits;
    }
  }
}

}  // namespace
}  // namespace viz
