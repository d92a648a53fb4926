#include "Interfaces/PythonDBAPI/DecimalBytes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace voredede {
namespace {

struct Case {
  const char* name;
  unsigned char bytes[16];
  int precision;
  int scale;
  const char* text;  // "" where the column's own text has to be read
};

// Bytes in host (little-endian) order: the coefficient's 113 bits, then the
// exponent biased by 6176 in bits 49-62 of the high word, the sign in bit 63.
const Case kCases[] = {
    {"fraction", {0x87, 0xD6, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30}, 18, 2, "12345.67"},
    {"even_digit_count", {0x40, 0xE2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30}, 18, 2, "1234.56"},
    {"two_digits", {0x2A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30}, 18, 2, "42"},
    {"fraction_zero_dropped", {0x80, 0xD6, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30}, 18, 2, "12345.6"},
    {"whole_from_fraction", {0x44, 0xD6, 0x12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0x30}, 18, 2, "12345"},
    {"positive_exponent", {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x46, 0x30}, 18, 2, "5000"},
    {"negative_below_one", {0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xB0}, 18, 2, "-0.05"},
    {"smallest_of_scale", {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x2C, 0x30}, 38, 10, "0.0000000001"},
    {"scale_0", {0x39, 0x30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30}, 5, 0, "12345"},
    {"scale_0_negative_at_precision", {0x9F, 0x86, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0xB0}, 5, 0, "-99999"},
    {"zero_with_exponent", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x4A, 0x30}, 18, 2, "0"},
    {"negative_zero", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3C, 0xB0}, 18, 2, "0"},
    {"34_digits_two_words",
     {0xD5, 0x71, 0x1C, 0xC7, 0xB5, 0x48, 0xF3, 0x77, 0xDC, 0x80, 0xA1, 0x31, 0xC8, 0x36, 0x3C, 0x30}, 38, 2,
     "11111111111111111111111111111111.25"},
    {"34_nines_negative",
     {0xFF, 0xFF, 0xFF, 0xFF, 0x63, 0x8E, 0x8D, 0x37, 0xC0, 0x87, 0xAD, 0xBE, 0x09, 0xED, 0x39, 0xB0}, 38, 4,
     "-999999999999999999999999999999.9999"},
    {"37_digits_with_exponent",
     {0x00, 0x00, 0x00, 0x00, 0x0A, 0x5B, 0xC1, 0x38, 0x93, 0x8D, 0x44, 0xC6, 0x4D, 0x31, 0x46, 0x30}, 38, 2,
     "1000000000000000000000000000000000000"},
    {"all_fraction", {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFC, 0x2F}, 34, 34,
     "0.0000000000000000000000000000000001"},
    // The column's text raises for these.
    {"more_integer_digits_than_precision", {0x40, 0xE2, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x30}, 5, 2, ""},
    {"39_digits", {0x00, 0x00, 0x00, 0x00, 0x0A, 0x5B, 0xC1, 0x38, 0x93, 0x8D, 0x44, 0xC6, 0x4D, 0x31, 0x4A, 0x30},
     38, 2, ""},
    {"more_fraction_digits_than_scale", {0xD3, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3A, 0x30}, 18, 2, ""},
    {"fraction_at_scale_0", {0x7D, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30}, 5, 0, ""},
    {"nan", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x7C}, 18, 2, ""},
    {"infinity", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x78}, 18, 2, ""},
    {"null_pattern", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x70}, 18, 2, ""},
    {"coefficient_of_35_digits",
     {0x00, 0x00, 0x00, 0x00, 0x64, 0x8E, 0x8D, 0x37, 0xC0, 0x87, 0xAD, 0xBE, 0x09, 0xED, 0x41, 0x30}, 38, 0, ""},
};

TEST(DecimalBytes, TextOfEachValue) {
  for (const Case& c : kCases) {
    char out[kScaledTextSize];
    bool whole = false;
    const std::size_t n = scaledText(c.bytes, c.precision, c.scale, out, &whole);
    EXPECT_EQ(std::string(c.text), std::string(out, n)) << c.name;
    if (n > 0) {
      EXPECT_EQ(std::string(out, n).find('.') == std::string::npos, whole) << c.name;
    }
  }
}

// The coefficient and exponent read as the text does wherever the digits
// fit one word; the values of more digits and those the text refuses have
// none.
TEST(DecimalBytes, CoefficientOfEachValue) {
  const std::set<std::string> wider = {"34_digits_two_words", "34_nines_negative", "37_digits_with_exponent"};
  for (const Case& c : kCases) {
    ScaledCoefficient v{};
    const bool fits = scaledCoefficient(c.bytes, c.precision, c.scale, v);
    EXPECT_EQ(*c.text != '\0' && wider.count(c.name) == 0, fits) << c.name;
    if (!fits) continue;
    ASSERT_LE(v.exponent, 0) << c.name;
    std::string digits = std::to_string(v.coefficient);
    EXPECT_EQ(digits.size(), static_cast<std::size_t>(v.digits)) << c.name;
    const std::size_t point = static_cast<std::size_t>(-v.exponent);
    if (point > 0) {
      if (digits.size() <= point) digits.insert(0, point + 1 - digits.size(), '0');
      digits.insert(digits.size() - point, ".");
    }
    EXPECT_EQ(std::string(c.text), (v.negative ? "-" : "") + digits) << c.name;
  }
}

// The widest coefficient of one word has 19 digits; one more digit, or a
// whole number whose zeros take it past 19, is left to the text.
TEST(DecimalBytes, CoefficientUpTo19Digits) {
  struct Wide {
    std::uint64_t coefficient;
    unsigned char exponentByte;  // high byte: 0x30 with bits of the biased exponent
    unsigned char exponentLow;
    bool fits;
    std::uint64_t expected;
  };
  // Biased 6176 (exponent 0) is 0x3040 in the top two bytes; 6178 (+2) 0x3044.
  const Wide cases[] = {
      {9999999999999999999ull, 0x30, 0x40, true, 9999999999999999999ull},
      {10000000000000000001ull, 0x30, 0x40, false, 0},
      {999999999999999999ull, 0x30, 0x44, false, 0},
      {99999999999999999ull, 0x30, 0x44, true, 9999999999999999900ull},
  };
  for (const Wide& w : cases) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &w.coefficient, 8);
    bytes[14] = w.exponentLow;
    bytes[15] = w.exponentByte;
    ScaledCoefficient v{};
    EXPECT_EQ(w.fits, scaledCoefficient(bytes, 38, 0, v)) << w.coefficient;
    if (w.fits) {
      EXPECT_EQ(w.expected, v.coefficient);
      EXPECT_EQ(19, v.digits);
      EXPECT_EQ(0, v.exponent);
    }
  }
}

// The digit count at every power of ten and every power of two.
TEST(DecimalBytes, CoefficientDigitCounts) {
  std::vector<std::uint64_t> values;
  std::uint64_t p = 10;
  for (int k = 1; k < 19; ++k, p *= 10) {
    values.push_back(p - 1);
    values.push_back(p + 1);
  }
  for (int k = 0; k < 64; ++k) values.push_back((std::uint64_t{1} << k) | 1);
  for (const std::uint64_t c : values) {
    unsigned char bytes[16] = {};
    std::memcpy(bytes, &c, 8);
    bytes[14] = 0x40;  // exponent 0
    bytes[15] = 0x30;
    ScaledCoefficient v{};
    const std::string text = std::to_string(c);
    ASSERT_EQ(text.size() < 20, scaledCoefficient(bytes, 38, 0, v)) << c;
    if (text.size() < 20) {
      EXPECT_EQ(text.size(), static_cast<std::size_t>(v.digits)) << c;
    }
  }
}

}  // namespace
}  // namespace voredede
