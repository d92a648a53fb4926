/*
 * Checks a 128-bit decimal type against hand-written tables, the C library and, where available,
 * gcc's own decimals. Values enter as text, raw words, packed digits, binary floating point or
 * ODBC numeric structures, are converted, and are compared by bytes, by text or by return code.
 * Two small helpers carry much of this: one parses text into a decimal, the other renders it with
 * its coefficient digits intact, so a changed exponent shows up too. The randomized tests use
 * fixed seeds, so a failure repeats on the next run. A last test covers the hash of byte ranges.
 */
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
// gcc's own decimal types, where the compiler has them, check the words the
// tests write out by hand.
#if defined(__GNUC__) && !defined(__clang__)
#include <decimal/decimal>
// Clang defines __GNUC__ as well, so the condition above has to exclude it by name.
#define TROBIX_TEST_GCC_DECIMAL 1
#endif
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/SQLNumeric.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// The BID words of coefficient × 10^exponent, for a coefficient that fits a
// long long: its magnitude in the low word; the sign and the exponent biased
// by 6176 in the high one. gcc's own decimal128 must hold the same words.
void bidWords(long long coefficient, int exponent, std::uint64_t* words) {
  // Subtracting from an unsigned zero gives the magnitude of the smallest long long too, where
  // negating the signed value would overflow.
  const std::uint64_t magnitude = coefficient < 0 ? 0 - static_cast<std::uint64_t>(coefficient)
                                                  : static_cast<std::uint64_t>(coefficient);
  // The magnitude stays below 2^64, so the coefficient bits in the high word are zero.
  words[0] = magnitude;
  // Exponent -1 becomes 6175 in the field above bit 49. A zero coefficient gets no sign bit, so
  // negative zero cannot be built here.
  words[1] = (coefficient < 0 ? std::uint64_t{1} << 63 : 0) | (static_cast<std::uint64_t>(exponent + 6176) << 49);
#ifdef TROBIX_TEST_GCC_DECIMAL
  // Comparing bytes rather than values makes the exponent count: 15E-1 and 150E-2 are equal
  // numbers but have different words.
  const std::decimal::decimal128 d = std::decimal::make_decimal128(coefficient, exponent);
  EXPECT_EQ(0, std::memcmp(words, &d, 16)) << coefficient << "E" << exponent;
#endif
}

// The text is "0.", the coefficient's digits, then an exponent equal to digit count plus stored
// exponent: 12345E-2 has five digits, so it reads 0.12345E3. Trailing zeros are kept, which lets a
// comparison tell 1E0 from 100E-2.
std::string simple(const Decimal& d) {
  char text[Decimal::kSimpleStringSize];
  d.toSimpleString(text);
  return text;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. After a failed
// parse the calling test therefore goes on with whatever d holds.
Decimal parsed(const char* text) {
  Decimal d;
  EXPECT_EQ(TROBIX_OK, d.fromString(text)) << text;
  return d;
}

TEST(Decimal, WireLayoutByHand) {
  // 1.5 as 15E-1: coefficient 0x0F, biased exponent 6175 = 0x181F << 49.
  const unsigned char bytes[16] = {0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x3E, 0x30};
  // The high word is 0x303E000000000000, since 0x181F shifted by 49 puts 0x303E in its top 16
  // bits. With the low byte first, that ends the array with 0x3E, 0x30.
  Decimal d(bytes);
  EXPECT_EQ(-1, d.getExponent());
  EXPECT_FALSE(d.isNegative());
  EXPECT_EQ("0.15E1", simple(d));
  EXPECT_EQ(0, std::memcmp(bytes, parsed("1.5").data(), 16));
  std::uint64_t gcc[2];
  bidWords(15, -1, gcc);
  EXPECT_EQ(0, std::memcmp(gcc, d.data(), 16));
}

TEST(Decimal, FromStringTable) {
  struct Case {
    const char* text;
    TROBIX_Retcode rc;
    long long coefficient;
    int exponent;
  };
  // Zeros at the end of the fraction are dropped before the exponent is worked out: 12.3400E-2
  // becomes 1234 with two fraction digits and E-2, so exponent -4. The largest accepted exponent,
  // 6111, gives the field 12287 (0x2FFF), one below the 0x3000 that marks infinity. Exponent -6177
  // would make the field -1.
  const Case cases[] = {
      {"  +00012.3400E-2 ", TROBIX_OK, 1234, -4},
      {"-0", TROBIX_OK, 0, 0},
      {"000", TROBIX_OK, 0, 0},
      {"-12.5", TROBIX_OK, -125, -1},
      {"1E ", TROBIX_OK, 1, 0},  // an E followed by blanks only is exponent 0
      {"1.5E+3", TROBIX_OK, 15, 2},
      {"0.001", TROBIX_OK, 1, -3},
      {"9999999999999999999999999999999999", TROBIX_OK, -1, 0},  // 34 nines, checked below
      {"", TROBIX_NOT_OK, 0, 0},
      {"   ", TROBIX_NOT_OK, 0, 0},
      {"+", TROBIX_NOT_OK, 0, 0},
      {"1.5e", TROBIX_NOT_OK, 0, 0},
      {"1.5e+", TROBIX_NOT_OK, 0, 0},
      {"12a.5", TROBIX_NOT_OK, 0, 0},
      {"1.5x", TROBIX_NOT_OK, 0, 0},
      {"1e5 x", TROBIX_NOT_OK, 0, 0},
      {"99999999999999999999999999999999999", TROBIX_OVERFLOW, 0, 0},  // 35 digits
      {"1E-6177", TROBIX_OVERFLOW, 0, 0},
      {"1E70000", TROBIX_OVERFLOW, 0, 0},
      {"1E6112", TROBIX_OVERFLOW, 0, 0},  // beyond the largest exponent field
      {"1E6111", TROBIX_OK, 1, 6111},
      {"1E99999999999999999999", TROBIX_OVERFLOW, 0, 0},  // never wrapped into range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Decimal d;
    EXPECT_EQ(c.rc, d.fromString(c.text));
    // A coefficient of -1 marks a row whose value does not fit a long long, so only its return
    // code is checked here. A row that really expects -1 would be skipped as well.
    if (c.rc != TROBIX_OK || c.coefficient == -1) continue;
    std::uint64_t gcc[2];
    if (c.coefficient == 0) {
      // Parsed zeros must equal the canonical zero byte for byte, so "-0" loses its sign when it
      // is read from text.
      EXPECT_EQ(0, std::memcmp(Decimal::zero().data(), d.data(), 16));
    } else {
      bidWords(c.coefficient, c.exponent, gcc);
      EXPECT_EQ(0, std::memcmp(gcc, d.data(), 16));
    }
  }
  Decimal nines = parsed("9999999999999999999999999999999999");
  // getDigits fills in digit values 0 to 9, not characters, with the most significant first, and
  // returns how many there are.
  unsigned char digits[40];
  ASSERT_EQ(34u, nines.getDigits(digits));
  // A point and 40 digits after "1" keep 33 fraction digits, cut not rounded.
  Decimal cut = parsed("1.9999999999999999999999999999999999999999");
  // One digit before the point and 33 after it make up the 34 a coefficient can hold.
  EXPECT_EQ(-33, cut.getExponent());
  ASSERT_EQ(34u, cut.getDigits(digits));
  // Rounding would have carried through the nines and given 2, so a last digit of 9 proves the
  // cut.
  EXPECT_EQ(9, digits[33]);
}

// Coefficients at the 64-bit boundary, where the digits change from 128-bit
// to 64-bit steps, and the largest ones.
TEST(Decimal, DigitsOfCoefficientsAroundSixtyFourBits) {
  const char* const kCoefficients[] = {
      "1",
      "9223372036854775808",   // 2^63
      "10000000000000000000",  // 10^19
      "18446744073709551615",  // 2^64 - 1
      "18446744073709551616",  // 2^64
      "18446744073709551617",
      "184467440737095516160",
      "9999999999999999999999999999999999",
  };
  for (const char* text : kCoefficients) {
    SCOPED_TRACE(text);
    unsigned char digits[40];
    const std::size_t n = parsed(text).getDigits(digits);
    std::string got;
    // Adding '0' turns each digit value into its character. A leading zero or a lost digit at the
    // switch between step sizes would make the text differ from the input.
    for (std::size_t i = 0; i < n; ++i) got += static_cast<char>('0' + digits[i]);
    EXPECT_EQ(text, got);
  }
}

TEST(Decimal, SimpleStringAndTraceText) {
  EXPECT_EQ("0", simple(Decimal::zero()));
  // Parsing "-0" gives plain zero, so a negative zero has to be made by setting the sign
  // afterwards.
  Decimal negativeZero = Decimal::zero();
  negativeZero.setNegative();
  EXPECT_EQ("-0", simple(negativeZero));
  EXPECT_EQ("0.12345E3", simple(parsed("123.45")));
  EXPECT_EQ("0.5E-2", simple(parsed("0.005")));
  EXPECT_EQ("-0.15E101", simple(parsed("-15E99")));
  // Null has no flag beside the words: it is a bit pattern in the high word, above the exponent
  // field of any number.
  std::uint64_t nullWords[2] = {0, 0x7000000000000000ull};
  EXPECT_EQ("null", simple(Decimal(nullWords)));
  // The field 0x3000 is 12288, one past the largest exponent field of a number.
  std::uint64_t infWords[2] = {0, 0x3000ull << 49};
  EXPECT_EQ("inf", simple(Decimal(infWords)));

  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  // The stream operator writes zero as "0.E0", while toSimpleString writes it as "0".
  os << parsed("-1.5") << " " << Decimal::zero();
  EXPECT_STREQ("-0.15E1 0.E0", os.c_str());
}

TEST(Decimal, PackedDecimal) {
  struct Case {
    std::vector<unsigned char> bcd;
    int precision;
    int scale;
    bool ok;
    const char* value;
  };
  // Digits fill the nibbles from the left and the last nibble is the sign: A, C and F read as
  // plus, B and D as minus, and 9 is refused. A letter in a digit place is refused too. The scale
  // becomes a negative exponent, so 12 3C at scale 1 is 123E-1, shown as 0.123E2. The single byte
  // 00 is accepted as zero although its last nibble is none of those signs.
  const Case cases[] = {
      {{0x12, 0x3C}, 3, 1, true, "0.123E2"},
      {{0x01, 0x23, 0x4D}, 4, 0, true, "-0.1234E4"},
      {{0x12, 0x3A}, 3, 0, true, "0.123E3"},
      {{0x12, 0x3F}, 3, 0, true, "0.123E3"},
      {{0x12, 0x3B}, 3, 0, true, "-0.123E3"},
      {{0x12, 0x39}, 3, 0, false, ""},
      {{0x1A, 0x3C}, 3, 0, false, ""},
      {{0x00}, 1, 0, true, "0"},
      {{0x00, 0x00, 0x1C}, 5, 2, true, "0.1E-1"},
      {{0x12, 0x34, 0x5C}, 5, 2, true, "0.12345E3"},
      // Even precisions: the first nibble pads; after zero bytes every
      // nibble is a digit.
      {{0x01, 0x23, 0x45, 0x6C}, 6, 2, true, "0.123456E4"},
      {{0x00, 0x00, 0x10, 0x0C}, 6, 2, true, "0.100E1"},
      {{0, 0, 0, 0, 0, 0, 0x85, 0x00, 0x80, 0x0C}, 18, 2, true, "0.8500800E5"},
      {{}, 0, 0, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Decimal d;
    // data() of an empty vector may or may not be null, so the empty row passes nullptr
    // explicitly.
    EXPECT_EQ(c.ok, d.fromPackedDecimal(c.bcd.empty() ? nullptr : c.bcd.data(), c.bcd.size(), c.precision, c.scale));
    if (c.ok) {
      EXPECT_EQ(c.value, simple(d));
    }
  }
  // 34 significant digits fit; 35 are refused rather than cut.
  std::vector<unsigned char> bcd(18, 0x99);
  // Eighteen bytes hold 36 nibbles: 35 digits and the sign C in the last one.
  bcd[17] = 0x9C;
  // A leading zero digit leaves 34 significant nines although the declared precision is 35, so it
  // is the digits that count and not the precision.
  bcd[0] = 0x09;
  Decimal d;
  EXPECT_TRUE(d.fromPackedDecimal(bcd.data(), bcd.size(), 35, 0));
  bcd[0] = 0x19;
  EXPECT_FALSE(d.fromPackedDecimal(bcd.data(), bcd.size(), 35, 0));
}

TEST(Decimal, ToIntegers) {
  std::int64_t i64 = 0;
  // Truncation is a warning rather than a failure: the whole part is still stored.
  EXPECT_EQ(TROBIX_DATA_TRUNC, parsed("9.99").to(i64));
  EXPECT_EQ(9, i64);
  // Scale padding is no loss: 1.0 held as 10E-1 is 1 exactly.
  std::uint64_t tenWords[2] = {10, static_cast<std::uint64_t>(6175) << 49};
  EXPECT_EQ(TROBIX_OK, Decimal(tenWords).to(i64));
  EXPECT_EQ(1, i64);
  // 2^63 is one more than the largest signed value, while -2^63 in the next step is exactly the
  // smallest, so the two signs have different limits.
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("9223372036854775808").to(i64));
  EXPECT_EQ(TROBIX_OK, parsed("-9223372036854775808").to(i64));
  EXPECT_EQ(INT64_MIN, i64);
  EXPECT_EQ(TROBIX_OK, parsed("12E3").to(i64));
  EXPECT_EQ(12000, i64);
  // The 5 is a marker: an overflowing conversion must leave the target as it was.
  std::uint64_t u64 = 5;
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("-1").to(u64));
  EXPECT_EQ(5u, u64);
  EXPECT_EQ(TROBIX_OK, parsed("-0").to(u64));
  EXPECT_EQ(0u, u64);
  signed char i8 = 1;
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("128").to(i8));
  EXPECT_EQ(TROBIX_OK, parsed("-128").to(i8));
  EXPECT_EQ(-128, i8);
  // The cut goes toward zero, so -0.5 becomes 0 and not -1, with the lost half reported.
  EXPECT_EQ(TROBIX_DATA_TRUNC, parsed("-0.5").to(i8));
  EXPECT_EQ(0, i8);
  // Infinity counts as out of range, while null below has no value to convert and gets a different
  // code.
  std::uint64_t infWords[2] = {0, 0x3000ull << 49};
  EXPECT_EQ(TROBIX_OVERFLOW, Decimal(infWords).to(i8));
  std::uint64_t nullWords[2] = {0, 0x7000000000000000ull};
  EXPECT_EQ(TROBIX_NOT_OK, Decimal(nullWords).to(i8));
}

// The fast path for 64-bit coefficients and the digit path agree: the same
// value held with a coefficient above 2^64 takes the digit path.
TEST(Decimal, ToIntegersBothPathsAgreeRandomized) {
  const unsigned seed = 99;
  SCOPED_TRACE(seed);
  std::mt19937_64 random(seed);
  for (int i = 0; i < 20000; ++i) {
    // The random shift spreads the coefficients over the different bit lengths. Without it nearly
    // all of them would lie close to 2^64.
    const std::uint64_t c = random() >> (random() % 64);
    // Exponents run from -19 to 19, so results range from fully cut away to far too large for the
    // targets.
    const int e = static_cast<int>(random() % 39) - 19;
    const bool negative = random() % 2 == 0;
    std::uint64_t small[2] = {c, static_cast<std::uint64_t>(e + Decimal::kExponentBias) << 49};
    if (negative) small[1] |= std::uint64_t{1} << 63;
    // c × 10^4 with exponent e - 4: the same value, a 128-bit coefficient.
    const unsigned __int128 wide = static_cast<unsigned __int128>(c) * 10000;
    // The product is below 2^78, because 10000 is less than 2^14. Its high word thus uses at most
    // 14 bits and cannot run into the exponent at bit 49.
    std::uint64_t large[2] = {static_cast<std::uint64_t>(wide),
                              static_cast<std::uint64_t>(wide >> 64) |
                                  (static_cast<std::uint64_t>(e - 4 + Decimal::kExponentBias) << 49)};
    if (negative) large[1] |= std::uint64_t{1} << 63;
    std::int64_t a = 0, b = 0;
    int a32 = 0, b32 = 0;
    std::uint64_t au = 0, bu = 0;
    // Coefficients below 1844674407370956 stay under 2^64 after the multiplication and are
    // skipped.
    if ((wide >> 64) == 0) continue;  // only pairs where the second takes the digit path
    // Return codes are compared before the values. The targets start at the same 0, so they must
    // also agree after an overflow.
    ASSERT_EQ(Decimal(small).to(a), Decimal(large).to(b)) << c << "E" << e;
    ASSERT_EQ(a, b);
    ASSERT_EQ(Decimal(small).to(a32), Decimal(large).to(b32));
    ASSERT_EQ(a32, b32);
    ASSERT_EQ(Decimal(small).to(au), Decimal(large).to(bu));
    ASSERT_EQ(au, bu);
  }
}

// Small coefficients take the exact fast path; it must read as the C
// library reads the same digits.
TEST(Decimal, ToDoubleMatchesStrtodRandomized) {
  const unsigned seed = 7;
  SCOPED_TRACE(seed);
  std::mt19937_64 random(seed);
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 11 leaves 53 bits, which a double holds exactly. The second shift brings in
    // shorter coefficients.
    const std::uint64_t c = (random() >> 11) >> (random() % 53);
    const int e = static_cast<int>(random() % 61) - 30;
    std::uint64_t words[2] = {c, static_cast<std::uint64_t>(e + Decimal::kExponentBias) << 49};
    char text[64];
    std::snprintf(text, sizeof text, "%llue%d", static_cast<unsigned long long>(c), e);
    // No coefficient here is negative, so a result of -1 would show that the target was not
    // written.
    double d = -1;
    ASSERT_EQ(TROBIX_OK, Decimal(words).to(d)) << text;
    // The comparison is exact on purpose: a difference in the last bit is a failure.
    EXPECT_EQ(std::strtod(text, nullptr), d) << text;
  }
}

TEST(Decimal, ToFloatingPoint) {
  double d = 0;
  EXPECT_EQ(TROBIX_OK, parsed("-1.5").to(d));
  EXPECT_EQ(-1.5, d);
  EXPECT_EQ(TROBIX_OK, parsed("0.1").to(d));
  EXPECT_EQ(0.1, d);
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("1E400").to(d));
  float f = 0;
  char text[64];
  // "%.9e" prints ten significant digits, and nine are enough to get the same float back, so both
  // limits must survive the trip through text.
  std::snprintf(text, sizeof text, "%.9e", static_cast<double>(FLT_MAX));
  EXPECT_EQ(TROBIX_OK, parsed(text).to(f));
  EXPECT_EQ(FLT_MAX, f);
  std::snprintf(text, sizeof text, "%.9e", static_cast<double>(FLT_MIN));
  EXPECT_EQ(TROBIX_OK, parsed(text).to(f));
  EXPECT_EQ(FLT_MIN, f);
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("3.5E38").to(f));
  // A value too small for a float is reported as overflow, whereas the same case for a double is a
  // truncation to zero.
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("1E-50").to(f));
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("1E-400").to(f));
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("-1E-6176").to(f));
}

TEST(Decimal, FromBinaryFloatingPoint) {
  bool invalid = true;
  Decimal one(1.0, invalid);
  EXPECT_FALSE(invalid);
  std::uint64_t words[2];
  one.getMantissa(words);
  // A double is kept with 17 digits, so 1.0 is held as 10000000000000000E-16.
  EXPECT_EQ(10000000000000000ull, words[0]);
  EXPECT_EQ(-16, one.getExponent());
  EXPECT_EQ("0.10000000000000001E0", simple(Decimal(0.1, invalid)));
  Decimal nan(std::numeric_limits<double>::quiet_NaN(), invalid);
  EXPECT_TRUE(invalid);
  Decimal inf(std::numeric_limits<double>::infinity(), invalid);
  EXPECT_TRUE(invalid);

  Decimal f15(1.5f, invalid);
  EXPECT_FALSE(invalid);
  // A float is kept with seven decimal places instead: 1.5 is 15000000E-7.
  EXPECT_EQ(-7, f15.getExponent());
  EXPECT_EQ("0.15000000E1", simple(f15));
  // Seven places leave nothing of 1e-9, and the resulting zero still counts as valid.
  Decimal tiny(1e-9f, invalid);
  EXPECT_FALSE(invalid);
  EXPECT_EQ("0", simple(tiny));
  // 1e30 has 31 digits before the point. With seven places it would need 38, more than the 34
  // available.
  Decimal big(1e30f, invalid);
  EXPECT_TRUE(invalid);
  Decimal fnan(std::numeric_limits<float>::quiet_NaN(), invalid);
  EXPECT_TRUE(invalid);
}

// Binary values at their edges, through 34 rounded digits to the 17 (or the
// seven places of a float) the decimal keeps.
TEST(Decimal, BinaryEdgeValuesTable) {
  // Unlike text, a binary -0.0 keeps its sign. The other rows show 17 digits with zeros kept, from
  // the smallest denormal up to DBL_MAX.
  const struct {
    double d;
    const char* expected;
  } doubles[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.10000000000000001E0"},
      {-2.5, "-0.25000000000000000E1"},
      {1.0 / 3, "0.33333333333333331E0"},
      {1e308, "0.10000000000000000E309"},
      {DBL_MAX, "0.17976931348623157E309"},
      {-DBL_MAX, "-0.17976931348623157E309"},
      {DBL_MIN, "0.22250738585072014E-307"},
      {std::numeric_limits<double>::denorm_min(), "0.49406564584124654E-323"},
      {-std::numeric_limits<double>::denorm_min(), "-0.49406564584124654E-323"},
      {9007199254740989.0 / 134217728.0, "0.67108863999999978E8"},  // halfway at the 35th digit, an even 34th
      {9223372036854775808.0, "0.92233720368547758E19"},
      {123456789012345678.0, "0.12345678901234568E18"},
      {0.30000000000000004, "0.30000000000000004E0"},
  };
  for (const auto& c : doubles) {
    // Starting from true proves that the constructor clears the flag itself.
    bool invalid = true;
    const Decimal d(c.d, invalid);
    EXPECT_FALSE(invalid) << c.expected;
    EXPECT_EQ(c.expected, simple(d));
  }
  // The digit count follows the size of the number, as the seven places are fixed: 2147483648 has
  // ten digits before the point and so 17 in all, while -0.1 has only seven.
  const struct {
    float f;
    const char* expected;
  } floats[] = {
      {0.0f, "0"},
      {-0.0f, "-0"},
      {2147483648.0f, "0.21474836480000000E10"},
      {1e-7f, "0.1E-6"},
      {-0.1f, "-0.1000000E0"},
      {std::numeric_limits<float>::denorm_min(), "0"},
      {99999999999.0f, "0.999999979520000000E11"},
  };
  for (const auto& c : floats) {
    bool invalid = true;
    const Decimal d(c.f, invalid);
    EXPECT_FALSE(invalid) << c.expected;
    EXPECT_EQ(c.expected, simple(d));
  }
}

// A decimal read as a double is correctly rounded; beyond the doubles it
// overflows, below them it is zero with its sign.
TEST(Decimal, ToDoubleEdgeValuesTable) {
  // Several rows sit next to a tie. 9007199254740993 lies halfway between ...992 and ...994 and
  // goes to the even ...992. The two 34-digit rows near 1 lie just below and just above 1 + 2^-53,
  // so they round to 1 and to the next double. The 2.47E-324 rows enclose half the smallest
  // denormal: the upper one rounds up to it, the lower one falls to zero and is reported as
  // truncation.
  const struct {
    const char* text;
    TROBIX_Retcode rc;
    double expected;
  } cases[] = {
      {"0", TROBIX_OK, 0.0},
      {"-0", TROBIX_OK, 0.0},
      {"1.7976931348623157E308", TROBIX_OK, DBL_MAX},
      {"-1.7976931348623157E308", TROBIX_OK, -DBL_MAX},
      {"1.7976931348623159E308", TROBIX_OVERFLOW, 0.0},
      {"-1E309", TROBIX_OVERFLOW, 0.0},
      {"9.99999999999999999999999999999999E6143", TROBIX_OVERFLOW, 0.0},
      {"2.2250738585072014E-308", TROBIX_OK, DBL_MIN},
      {"4.9406564584124654E-324", TROBIX_OK, std::numeric_limits<double>::denorm_min()},
      {"-4.9406564584124654E-324", TROBIX_OK, -std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062328E-324", TROBIX_OK, std::numeric_limits<double>::denorm_min()},
      {"2.4703282292062327E-324", TROBIX_DATA_TRUNC, 0.0},
      {"1E-400", TROBIX_DATA_TRUNC, 0.0},
      {"-1E-6176", TROBIX_DATA_TRUNC, -0.0},
      {"9007199254740993", TROBIX_OK, 9007199254740992.0},
      {"9007199254740995", TROBIX_OK, 9007199254740996.0},
      {"1234567890123456789012345678901234", TROBIX_OK, 1234567890123456789012345678901234.0},
      {"0.1234567890123456789012345678901234", TROBIX_OK, 0.1234567890123456789012345678901234},
      {"1.000000000000000111022302462515654", TROBIX_OK, 1.0},
      {"1.000000000000000111022302462515655", TROBIX_OK, 1.0000000000000002},
      {"1E23", TROBIX_OK, 1e23},
      {"-1E-23", TROBIX_OK, -1e-23},
  };
  for (const auto& c : cases) {
    double d = 12345;
    EXPECT_EQ(c.rc, parsed(c.text).to(d)) << c.text;
    // After an overflow the target's content is not checked.
    if (c.rc == TROBIX_OVERFLOW) continue;
    EXPECT_EQ(c.expected, d) << c.text;
    // -0.0 and 0.0 compare equal, so the sign needs a check of its own.
    EXPECT_EQ(std::signbit(c.expected), std::signbit(d)) << c.text;
  }
}

// Seventeen significant digits, as the C library rounds them directly.
TEST(Decimal, DoublesMatchTheCLibraryRandomized) {
  const unsigned seed = 20261212;
  SCOPED_TRACE(seed);
  std::mt19937_64 random(seed);
  for (int i = 0; i < 20000; ++i) {
    // Random bits taken as a double cover the exponents evenly, very large and very small values
    // included. Infinities and NaNs turn up too and are skipped.
    std::uint64_t bits = random();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    if (!std::isfinite(d)) continue;
    bool invalid = true;
    Decimal dec(d, invalid);
    ASSERT_FALSE(invalid);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%.16e", d);
    // Rebuild "%.16e" from the decimal's digits and exponent.
    unsigned char digits[40];
    const std::size_t n = dec.getDigits(digits);
    // Trailing zeros must not be dropped, or the rebuilt text would be shorter than the expected
    // one.
    ASSERT_EQ(17u, n) << expected;
    char got[64];
    char* out = got;
    if (dec.isNegative()) *out++ = '-';
    *out++ = static_cast<char>('0' + digits[0]);
    *out++ = '.';
    for (std::size_t k = 1; k < n; ++k) *out++ = static_cast<char>('0' + digits[k]);
    // The coefficient is a 17-digit integer. Moving the point behind its first digit raises the
    // exponent by 16, so 1.0 with exponent -16 prints e+00.
    std::snprintf(out, 16, "e%+03d", dec.getExponent() + 16);
    EXPECT_STREQ(expected, got);
    double back = 0;
    ASSERT_EQ(TROBIX_OK, dec.to(back));
    // Seventeen significant digits identify a double, so the way back must give the very same
    // value.
    EXPECT_EQ(d, back) << expected;
  }
}

TEST(Decimal, DecimalFloatFormatsByHand) {
  struct Case {
    const char* text;
    std::uint64_t dpd64;
    std::uint64_t bid64;
    long long coefficient;
    int exponent;
  };
  // The BID64 exponent is biased by 398 and starts at bit 53: for 1 the field is 398 (0x31C0 >>
  // 5), and for -9.99 it is 396 with the sign bit set.
  const Case cases[] = {
      {"1", 0x2238000000000001ull, 0x31C0000000000001ull, 1, 0},
      {"123", 0x22380000000000A3ull, 0x31C000000000007Bull, 123, 0},
      {"-9.99", 0xA2300000000000FFull, 0xB1800000000003E7ull, -999, -2},  // 999 is the declet 0x0FF
      // Leading digit 9 and the large BID form.
      {"9999999999999999", 0x6E38FF3FCFF3FCFFull, 0x6C7386F26FC0FFFFull, 9999999999999999LL, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Decimal d = parsed(c.text);
    std::uint64_t out = 0;
    ASSERT_EQ(TROBIX_OK, d.toDPD64(reinterpret_cast<unsigned char*>(&out)));
    EXPECT_EQ(c.dpd64, out);
    ASSERT_EQ(TROBIX_OK, d.toSmallDecimal(reinterpret_cast<unsigned char*>(&out)));
    EXPECT_EQ(c.bid64, out);
#ifdef TROBIX_TEST_GCC_DECIMAL
    // The BID64 words equal gcc's own decimal64 of the same value.
    const std::decimal::decimal64 gcc = std::decimal::make_decimal64(c.coefficient, c.exponent);
    EXPECT_EQ(0, std::memcmp(&gcc, &c.bid64, 8));
#endif
    // Each format is read back into the same object, so a conversion has to replace what the
    // previous one left there.
    Decimal back;
    back.fromDPD64(reinterpret_cast<const unsigned char*>(&c.dpd64));
    EXPECT_EQ(simple(d), simple(back));
    back.fromSmallDecimal(reinterpret_cast<const unsigned char*>(&c.bid64));
    EXPECT_EQ(simple(d), simple(back));
    unsigned char dpd128[16];
    d.toDPD128(dpd128);
    back.fromDPD128(dpd128);
    EXPECT_EQ(simple(d), simple(back));
  }
  // DPD128 of 1 by hand: combination 01000 (exponent bits 01), continuation 0.
  unsigned char dpd128[16];
  parsed("1").toDPD128(dpd128);
  const std::uint64_t expected[2] = {1, 0x2208000000000000ull};
  EXPECT_EQ(0, std::memcmp(expected, dpd128, 16));
  // Seventeen digits round to sixteen, ties to even; too large overflows.
  std::uint64_t out = 0;
  // The seventeenth digit 5 is an exact tie. The sixteenth digit, 6, is even and stays.
  ASSERT_EQ(TROBIX_OK, parsed("12345678901234565").toSmallDecimal(reinterpret_cast<unsigned char*>(&out)));
  Decimal rounded;
  rounded.fromSmallDecimal(reinterpret_cast<const unsigned char*>(&out));
  EXPECT_EQ("0.1234567890123456E17", simple(rounded));
  // The 7 must still be there after both overflows, which shows that nothing is written on
  // failure.
  out = 7;
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("1E385").toSmallDecimal(reinterpret_cast<unsigned char*>(&out)));
  EXPECT_EQ(TROBIX_OVERFLOW, parsed("1E385").toDPD64(reinterpret_cast<unsigned char*>(&out)));
  EXPECT_EQ(7u, out);
}

TEST(SQLNumeric, DecimalToNumeric) {
  SQL_NUMERIC_STRUCT n;
  // 150E-2 already has two decimals, so at scale 2 the integer stored is 150.
  std::uint64_t w150[2] = {150, static_cast<std::uint64_t>(6174) << 49};
  ASSERT_EQ(TROBIX_OK, SQLNumeric::decimalToNumeric(n, Decimal(w150), 10, 2));
  EXPECT_EQ(10, n.precision);
  EXPECT_EQ(2, n.scale);
  // In this structure 1 means positive and 0 negative.
  EXPECT_EQ(1, n.sign);
  EXPECT_EQ(150, n.val[0]);
  ASSERT_EQ(TROBIX_OK, SQLNumeric::decimalToNumeric(n, parsed("-5E3"), 10, 0));
  EXPECT_EQ(0, n.scale);
  EXPECT_EQ(0, n.sign);
  // 5000 is 0x1388, and val holds the low byte first.
  EXPECT_EQ(0x88, n.val[0]);
  EXPECT_EQ(0x13, n.val[1]);
  // The 34 nines shifted by 38 places need 72 digits, against a precision of 38. The next line
  // fails on the precision itself, as 39 is beyond the maximum.
  EXPECT_EQ(TROBIX_OVERFLOW, SQLNumeric::decimalToNumeric(n, parsed("9999999999999999999999999999999999E38"), 38, 0));
  EXPECT_EQ(TROBIX_OVERFLOW, SQLNumeric::decimalToNumeric(n, parsed("1"), 39, 0));
  // The same tiny value is a truncation at scale 32767 but an overflow at scale 2.
  EXPECT_EQ(TROBIX_DATA_TRUNC, SQLNumeric::decimalToNumeric(n, parsed("1E-40"), 38, 32767));
  EXPECT_EQ(TROBIX_OVERFLOW, SQLNumeric::decimalToNumeric(n, parsed("1E-40"), 38, 2));
}

TEST(SQLNumeric, NumericToDecimal) {
  SQL_NUMERIC_STRUCT n;
  // The magnitude is read from val as a whole, so the bytes not set below must be zero.
  std::memset(&n, 0, sizeof n);
  n.val[0] = 0xDC;  // 1500
  n.val[1] = 0x05;
  n.scale = 3;
  n.sign = 0;
  Decimal d;
  ASSERT_EQ(TROBIX_OK, SQLNumeric::numericToDecimal(d, n, 64));
  EXPECT_EQ("-0.15E1", simple(d));
  // 1500 at scale 3 loses its trailing zeros and is held as 15E-1.
  EXPECT_EQ(-1, d.getExponent());
  EXPECT_EQ(TROBIX_OVERFLOW, SQLNumeric::numericToDecimal(d, n, 35));
  // A 2 in byte 14 adds 2^113, about 1.04E34, which takes 35 digits.
  n.val[14] = 2;
  EXPECT_EQ(TROBIX_OVERFLOW, SQLNumeric::numericToDecimal(d, n, 64));
}

TEST(SQLNumeric, AsciiStringToNumeric) {
  SQL_NUMERIC_STRUCT n;
  ASSERT_EQ(TROBIX_OK, SQLNumeric::asciiStringToNumeric(n, "-12.50"));
  // The zero at the end of the fraction is dropped, so 12.50 is stored as 125 with scale 1.
  EXPECT_EQ(125, n.val[0]);
  EXPECT_EQ(1, n.scale);
  EXPECT_EQ(0, n.sign);
  EXPECT_EQ(38, n.precision);
  // This parser takes no exponent, unlike Decimal::fromString.
  EXPECT_EQ(TROBIX_NOT_OK, SQLNumeric::asciiStringToNumeric(n, "1e5"));
  ASSERT_EQ(TROBIX_OK, SQLNumeric::asciiStringToNumeric(n, " 7 "));
  EXPECT_EQ(7, n.val[0]);
  ASSERT_EQ(TROBIX_OK, SQLNumeric::asciiStringToNumeric(n, "0.0"));
  EXPECT_EQ(0, n.val[0]);
  EXPECT_EQ(TROBIX_OVERFLOW, SQLNumeric::asciiStringToNumeric(n, std::string(39, '9').c_str()));
}

TEST(ValueHash, EmptyRangesShareTheNullHash) {
  const char bytes[] = "abc";
  // The null pointer comes with a length of 5, so the hash must not read through it.
  EXPECT_EQ(ValueHash::nullHash, ValueHash::getHash(nullptr, 5));
  EXPECT_EQ(ValueHash::nullHash, ValueHash::getHash(bytes, 0));
  // The copy lies at another address, so equal hashes show that only the content counts.
  EXPECT_EQ(ValueHash::getHash(bytes, 3), ValueHash::getHash(std::string("abc").c_str(), 3));
  EXPECT_NE(ValueHash::getHash(bytes, 3), ValueHash::getHash(bytes, 2));
}

}  // namespace
}  // namespace TROBIX
