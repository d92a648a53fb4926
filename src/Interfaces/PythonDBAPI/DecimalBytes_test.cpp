#include "Interfaces/PythonDBAPI/DecimalBytes.hpp"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace voredede
