#include "viz/base/number_text.hpp"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace viz {
namespace {

TEST(Strtod, Grammar) {
  struct {
    const char* text;
    double expected;
  } const cases[] = {
      {"1.5e3", 1500.0},
      {"-.5", -0.5},
      {"+2", 2.0},
      {"1e 2", 100.0},      // a blank is an exponent sign
      {"1e-2", 0.01},
      {"1E+2", 100.0},
      {"1e", 1.0},          // exponent without digits is ignored
      {"1e+", 1.0},
      {"1e x", 1.0},
      {" 1.5", 0.0},        // no white space is skipped
      {"", 0.0},
      {"-", 0.0},
      {".", 0.0},
      {"-.e5", 0.0},
      {"abc", 0.0},
      {"1.2.3", 1.2},       // a second point ends the mantissa
      {"12abc", 12.0},
      {"0x10", 0.0},        // no hexadecimal form
      {"inf", 0.0},
      {"nan", 0.0},
      {"007", 7.0},
      {"0.000125", 0.000125},
      {"1e310", HUGE_VAL},
      {"-1e310", -HUGE_VAL},
      {"1e99999999999999999999", HUGE_VAL},
      {"1e-99999999999999999999", 0.0},
      {"1e-400", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(viz::strtod(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Strtod, CorrectlyRounded) {
  struct {
    const char* text;
    double expected;
  } const cases[] = {
      {"0.1", 0.1},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"1e-310", 1e-310},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"9007199254740993", 9007199254740992.0},  // halfway, ties to even
      {"9007199254740995", 9007199254740996.0},
      {"12345678901234567890", 12345678901234567890.0},
      {"3.141592653589793238462643383279", 3.141592653589793},
      {"0.30000000000000001666", 0.30000000000000004},
      {"0.30000000000000001665", 0.3},
      {"123456789012345678901234567890e-10", 12345678901234567890.123456789},
  };
  for (const auto& c : cases) EXPECT_EQ(viz::strtod(c.text), c.expected) << c.text;
}

TEST(Strtod, NegativeZeroKeepsItsSign) {
  const double value = viz::strtod("-0");
  EXPECT_EQ(value, 0.0);
  EXPECT_TRUE(std::signbit(value));
  EXPECT_TRUE(std::signbit(viz::strtod("-0.000e5")));
  EXPECT_FALSE(std::signbit(viz::strtod("0")));
  EXPECT_FALSE(std::signbit(viz::strtod("-")));
}

// Halfway between 1 and its successor is 1 + 2^-53; any nonzero digit far
// beyond the kept digits must still round up.
TEST(Strtod, DigitsBeyondTheWindowStillDecideRounding) {
  const std::string halfway = "1.00000000000000011102230246251565404236316680908203125";
  EXPECT_EQ(viz::strtod(halfway.c_str()), 1.0);  // exact tie, even
  const std::string above = halfway + std::string(2000, '0') + "1";
  EXPECT_EQ(viz::strtod(above.c_str()), std::nextafter(1.0, 2.0));
  const std::string zeros_only = halfway + std::string(2000, '0');
  EXPECT_EQ(viz::strtod(zeros_only.c_str()), 1.0);
  // Many integer digits beyond the window raise the exponent.
  const std::string big = "1" + std::string(1000, '0');
  EXPECT_EQ(viz::strtod(big.c_str()), HUGE_VAL);
  const std::string big_ok = "1" + std::string(300, '0');
  EXPECT_EQ(viz::strtod(big_ok.c_str()), 1e300);
  const std::string small = "0." + std::string(1000, '0') + "1e1010";
  EXPECT_EQ(viz::strtod(small.c_str()), 1e9);
}

TEST(Strtod, FloatAndLongDoubleRoundOnce) {
  // Rounding to double first and then to float would give 1 + 2^-23 here.
  EXPECT_EQ(viz::strtof("1.000000059604644775390625"), 1.0f);
  EXPECT_EQ(viz::strtof("1.0000000596046448"), std::nextafter(1.0f, 2.0f));
  EXPECT_EQ(viz::strtof("3.4028236e38"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(viz::strtof("-1.5"), -1.5f);
  EXPECT_TRUE(std::signbit(viz::strtof("-0")));
  EXPECT_EQ(viz::strtold("0.1"), 0.1L);
  EXPECT_EQ(viz::strtold("1e4000"), 1e4000L);
  EXPECT_EQ(viz::strtold("1e-4940"), 1e-4940L);
  EXPECT_EQ(viz::strtold("1e5000"), HUGE_VALL);
  EXPECT_EQ(viz::strtold("x"), 0.0L);
}

// Beyond the type: an infinity; below its smallest denormal: a zero; each
// with the number's sign.
TEST(Strtod, OutOfRangeKeepsTheSign) {
  const struct {
    const char* text;
    double expected;
  } cases[] = {
      {"-1e-400", -0.0},
      {"1e-400", 0.0},
      {"-4.9406564584124654e-324", -4.9406564584124654e-324},
      {"2.4703282292062328e-324", 4.9406564584124654e-324},
      {"2.4703282292062327e-324", 0.0},
      {"-2.4703282292062327e-324", -0.0},
      {"1.7976931348623158e308", 1.7976931348623157e308},
      {"1.7976931348623159e308", HUGE_VAL},
      {"-1.7976931348623159e308", -HUGE_VAL},
      {"0.0000000000000000000000000000001e-300", 0.0},
      {"100000000000000000000000000000000000e273", 1e308},
  };
  for (const auto& c : cases) {
    const double d = viz::strtod(c.text);
    EXPECT_EQ(c.expected, d) << c.text;
    EXPECT_EQ(std::signbit(c.expected), std::signbit(d)) << c.text;
  }
  const struct {
    const char* text;
    float expected;
  } floats[] = {
      {"1.4e-45", std::numeric_limits<float>::denorm_min()},
      {"-1.4e-45", -std::numeric_limits<float>::denorm_min()},
      {"7e-46", 0.0f},
      {"-1e-50", -0.0f},
      {"3.4028234e38", std::numeric_limits<float>::max()},
      {"-3.5e38", -std::numeric_limits<float>::infinity()},
      {"1e39", std::numeric_limits<float>::infinity()},
  };
  for (const auto& c : floats) {
    const float f = viz::strtof(c.text);
    EXPECT_EQ(c.expected, f) << c.text;
    EXPECT_EQ(std::signbit(c.expected), std::signbit(f)) << c.text;
  }
}

// A huge exponent against a text of millions of digits: the digits move the
// point by millions of places, which the exponent must still outweigh.
TEST(Strtod, HugeExponentOutweighsMillionsOfDigits) {
  const std::string zeros(2000000, '0');
  // Each long text reads as its short twin.
  const struct {
    std::string text;
    const char* twin;
  } cases[] = {
      {"1" + zeros + "e-99999999999", "1e-999999"},
      {"-1" + zeros + "e-99999999999", "-1e-999999"},
      {"0." + zeros + "1e99999999999", "1e999999"},
      {"-0." + zeros + "1e99999999999", "-1e999999"},
      {"1" + zeros + "e-1999990", "1e10"},  // here the digits win
      {"0." + zeros + "1e1999991", "1e-10"},
  };
  for (const auto& c : cases) {
    const std::string shown = c.text.substr(0, 4) + "..." + c.text.substr(c.text.size() - 14);
    const double d = viz::strtod(c.text.c_str());
    const float f = viz::strtof(c.text.c_str());
    const long double l = viz::strtold(c.text.c_str());
    EXPECT_EQ(viz::strtod(c.twin), d) << shown;
    EXPECT_EQ(viz::strtof(c.twin), f) << shown;
    EXPECT_EQ(viz::strtold(c.twin), l) << shown;
    EXPECT_EQ(std::signbit(viz::strtod(c.twin)), std::signbit(d)) << shown;
    EXPECT_EQ(std::signbit(viz::strtof(c.twin)), std::signbit(f)) << shown;
    EXPECT_EQ(std::signbit(viz::strtold(c.twin)), std::signbit(l)) << shown;
  }
}

TEST(Strtod, LeavesErrnoAlone) {
  errno = 0;
  EXPECT_EQ(viz::strtod("1e999"), HUGE_VAL);
  EXPECT_EQ(viz::strtod("1e-999"), 0.0);
  EXPECT_EQ(errno, 0);
}

}  // namespace
}  // namespace viz
