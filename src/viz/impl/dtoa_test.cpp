#include "viz/base/number_text.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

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

}  // namespace
}  // namespace viz
