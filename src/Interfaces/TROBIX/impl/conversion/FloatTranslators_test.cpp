/*
 * Checks the DOUBLE and REAL translators against values worked out by hand, and the number
 * formatting beneath them against the C library. Each test builds row bytes from a C++ number,
 * converts them and compares the return code, the destination bytes and usually the length
 * indicator. Several tables send the same bytes through the static output converters too, so that
 * the two routes can't drift apart. The fixture's tests share one item that collects errors, which
 * is why it is cleared before a message or an error count is checked. The last test changes the
 * process locale and puts it back.
 */
#include "Interfaces/TROBIX/impl/conversion/FloatTranslators.hpp"

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/FloatOutputConverter.hpp"
#include "Interfaces/TROBIX/impl/conversion/NumberText.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;

// Copies the number in the host's own byte order, so the tests rely on a little-endian machine to
// produce row bytes. The argument's type picks the row format: wire(1.5) gives 8 bytes for a
// DOUBLE and wire(1.5f) gives 4 for a REAL.
template <class F>
Bytes wire(F v) {
  Bytes b(sizeof v);
  std::memcpy(b.data(), &v, sizeof v);
  return b;
}

class FloatTranslatorTest : public ::testing::Test {
 protected:
  // Only for values whose text fits in 63 characters, since it expects TROBIX_OK. It also checks
  // on each call that the indicator equals the text length without the terminator.
  std::string text(const Translator& t, const Bytes& v) {
    char buffer[64];
    TROBIX_Length ind = 0;
    EXPECT_EQ(TROBIX_OK, t.translateAsciiOutput(v.data(), buffer, sizeof buffer, &ind, true, false, m_item, nullptr));
    EXPECT_EQ(static_cast<TROBIX_Length>(std::strlen(buffer)), ind);
    return buffer;
  }

  // Has to stay declared before the translators: members are initialised in declaration order, and
  // both constructors receive this item.
  FakeTranslatorItem m_item;
  // The first argument is the column number that error messages quote, hence "parameter/column
  // (2)" in the texts expected below.
  DoubleTranslator m_double{2, columnEntry(TypeCode_DOUBLE), ColumnNames(), m_item};
  RealTranslator m_real{5, columnEntry(TypeCode_REAL), ColumnNames(), m_item};
};

TEST_F(FloatTranslatorTest, IntegerOutputsCheckTheRealValue) {
  unsigned char u8 = 1;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(255.0).data(), u8, &ind, m_item));
  EXPECT_EQ(255, u8);
  EXPECT_EQ(1, ind);
  // The whole part 255 would fit, but the value itself lies above the largest UINT1, so this is an
  // overflow and not a dropped fraction.
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(255.5).data(), u8, &ind, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (2) source type DOUBLE, target type UINT1, value '255.5'",
               m_item.firstMessage());
  EXPECT_EQ(255, u8);
  // Negative zero compares equal to 0 and passes for an unsigned target. -0.5 is below the range
  // and is refused, although cutting its fraction would give 0.
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(-0.0).data(), u8, &ind, m_item));
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(-0.5).data(), u8, &ind, m_item));

  std::int64_t i64 = 0;
  // firstMessage returns the oldest error collected, so those left by 255.5 and -0.5 have to go
  // before the INT8 message can be checked.
  m_item.error.clear();
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(1e20).data(), i64, &ind, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (2) source type DOUBLE, target type INT8, value '1E+20'",
               m_item.firstMessage());
  // This is 2^63 - 1024, the largest double below 2^63. The INT8 maximum 2^63 - 1 has no double of
  // its own and rounds up to 2^63, so a range check against the converted maximum has to exclude
  // that bound, or the value two lines further down would slip through.
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(9223372036854774784.0).data(), i64, &ind, m_item));
  EXPECT_EQ(9223372036854774784LL, i64);
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(9223372036854775808.0).data(), i64, &ind, m_item));
  std::uint64_t u64 = 0;
  // 2^63 is the first value that INT8 refuses and UINT8 takes. 2^64 is one past the UINT8 maximum
  // and has to overflow in the same way.
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(9223372036854775808.0).data(), u64, &ind, m_item));
  EXPECT_EQ(9223372036854775808ull, u64);
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(18446744073709551616.0).data(), u64, &ind, m_item));
  int i32 = 0;
  // The same edge for a REAL into INT4: floats just below 2^31 are 128 apart, so 2147483520 is the
  // largest one that fits.
  EXPECT_EQ(TROBIX_OVERFLOW, m_real.translateOutput(wire(2147483648.0f).data(), i32, &ind, m_item));
  EXPECT_EQ(TROBIX_OK, m_real.translateOutput(wire(2147483520.0f).data(), i32, &ind, m_item));
  EXPECT_EQ(2147483520, i32);
  // A dropped fraction is reported; NaN and infinity have no integer.
  short i16 = 0;
  // The fraction is cut toward zero, so -3.99 gives -3 and not -4.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_double.translateOutput(wire(-3.99).data(), i16, &ind, m_item));
  EXPECT_EQ(-3, i16);
  m_item.error.clear();
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(std::numeric_limits<double>::infinity()).data(), i32, &ind,
                                                      m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (2) source type DOUBLE, target type INT4, value 'INF'",
               m_item.firstMessage());
  // The infinity above and this NaN each add one error after the clear, which makes the total of 2
  // checked next.
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(std::nan("")).data(), i32, &ind, m_item));
  EXPECT_EQ(2u, m_item.error.getTotalErrorCount());
}

TEST_F(FloatTranslatorTest, FloatAndDoubleOutputs) {
  float f = 9;
  TROBIX_Length ind = 0;
  m_item.error.clear();
  // 1e39 is above FLT_MAX, about 3.4e38. The 9 stored beforehand shows that an overflow leaves the
  // host variable alone.
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateOutput(wire(1e39).data(), f, &ind, m_item));
  EXPECT_EQ(-10811, m_item.error.getErrorCode(0));
  EXPECT_EQ(9, f);
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(static_cast<double>(FLT_MAX)).data(), f, &ind, m_item));
  EXPECT_EQ(FLT_MAX, f);
  // FLT_MIN and FLT_MAX are exact as doubles and have to come back unchanged, so the range check
  // may not cut off either end of the normal floats.
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(static_cast<double>(FLT_MIN)).data(), f, &ind, m_item));
  EXPECT_EQ(FLT_MIN, f);
  // 1e-50 is smaller than the smallest denormal float, about 1.4e-45. The result is 0, and because
  // the whole value was lost it is reported as truncation; the indicator is still the 4 bytes of a
  // float.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_double.translateOutput(wire(1e-50).data(), f, &ind, m_item));
  EXPECT_EQ(0.0f, f);
  EXPECT_EQ(4, ind);
  EXPECT_EQ(TROBIX_OK, m_double.translateOutput(wire(0.1).data(), f, &ind, m_item));
  EXPECT_EQ(0.1f, f);
  double d = 0;
  // Widening is exact, so the result is the double equal to 0.1f and not the double nearest 0.1.
  // The two differ from about the ninth digit on.
  EXPECT_EQ(TROBIX_OK, m_real.translateOutput(wire(0.1f).data(), d, &ind, m_item));
  EXPECT_EQ(static_cast<double>(0.1f), d);
  EXPECT_EQ(8, ind);
  // NULL depends on the column's own width, 8 bytes for DOUBLE and 4 for REAL. A NaN with other
  // bytes is a value and must not read as NULL.
  EXPECT_TRUE(m_double.isNull(Bytes(8, 0xFF).data(), m_item));
  EXPECT_TRUE(m_real.isNull(Bytes(4, 0xFF).data(), m_item));
  EXPECT_FALSE(m_double.isNull(wire(std::nan("")).data(), m_item));
}

TEST_F(FloatTranslatorTest, PackedAndDecimalFloatOutputs) {
  // The fill value makes bytes that a conversion did not write stand out.
  unsigned char packed[4] = {0x77, 0x77, 0x77, 0x77};
  TROBIX_Length ind = 0;
  // Scale padding is no loss: 1.5 in DECIMAL(5,2) is exact.
  EXPECT_EQ(TROBIX_OK, m_double.translateDecimalOutput(wire(1.5).data(), reinterpret_cast<char*>(packed), 0x40000502,
                                                       &ind, m_item));
  // Packed decimals hold one digit per half byte with the sign in the last one, C for plus and D
  // for minus. 1.5 at scale 2 is 150, stored in five digits as 00150 and C, which fills 3 bytes.
  EXPECT_EQ((Bytes{0x00, 0x15, 0x0C}), Bytes(packed, packed + 3));
  EXPECT_EQ(3, ind);
  // 1.125 at scale 2 would need a third fraction digit. The 5 is cut, leaving 112, and the loss is
  // reported.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_double.translateDecimalOutput(wire(1.125).data(), reinterpret_cast<char*>(packed),
                                                               0x40000502, &ind, m_item));
  EXPECT_EQ((Bytes{0x00, 0x11, 0x2C}), Bytes(packed, packed + 3));
  // 0x40000400 is DECIMAL(4,0). Four digits and a sign make five half bytes, so a leading zero
  // fills the third byte.
  EXPECT_EQ(TROBIX_OK, m_double.translateDecimalOutput(wire(-7.0).data(), reinterpret_cast<char*>(packed), 0x40000400,
                                                       &ind, m_item));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x7D}), Bytes(packed, packed + 3));
  EXPECT_EQ(TROBIX_OK, m_double.translateDecimalOutput(wire(0.0).data(), reinterpret_cast<char*>(packed), 0x40000502,
                                                       &ind, m_item));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x0C}), Bytes(packed, packed + 3));
  // DECIMAL(5,2) leaves three digits before the point and 1234.5 needs four, so this is an
  // overflow and not a truncation.
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateDecimalOutput(wire(1234.5).data(), reinterpret_cast<char*>(packed),
                                                             0x40000502, &ind, m_item));
  // Put back because the earlier conversions wrote 0x00 here; the check after the call then shows
  // that a refused NaN writes nothing to this byte.
  packed[0] = 0x77;
  EXPECT_EQ(TROBIX_OVERFLOW, m_double.translateDecimalOutput(wire(std::nan("")).data(),
                                                             reinterpret_cast<char*>(packed), 0x40000502, &ind, m_item));
  EXPECT_EQ(0x77, packed[0]);

  unsigned char buffer[16];
  // The binary 0.1 is 0.1000000000000000055...: its digits past the 16th
  // are cut, and reported.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_double.translateIntelDecFloatOutput(
                                   wire(0.1).data(), reinterpret_cast<TROBIX_DecFloat*>(buffer), 8, &ind, m_item));
  // Reads the 8-byte result back through Decimal, so that its digits can be compared as text. All
  // 16 digits are kept, trailing zeros included.
  Decimal back;
  back.fromSmallDecimal(buffer);
  char text[Decimal::kSimpleStringSize];
  back.toSimpleString(text);
  EXPECT_STREQ("0.1000000000000000E0", text);
  m_item.error.clear();
  // A NaN into a decimal float is an invalid value with TROBIX_NOT_OK, unlike the packed target
  // above, where it counts as an overflow.
  EXPECT_EQ(TROBIX_NOT_OK, m_double.translateIBMDecFloatOutput(wire(std::nan("")).data(),
                                                               reinterpret_cast<TROBIX_DecFloat*>(buffer), 16, &ind,
                                                               m_item));
  EXPECT_STREQ("Invalid numeric value for parameter/column (2) source type DOUBLE, target type DECFLOAT(IBM)",
               m_item.firstMessage());
}

TEST_F(FloatTranslatorTest, TextOfValues) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of the points where the notation changes. 999999999999999.9 and
  // 2e-15 are still written out in full, while 1e15 and 1e-15 take the exponent form. Full
  // notation shows the binary value to 15 fraction digits, which is why 12345678.9 ends in
  // 900000000372529 and why 999999999999999.9 reads .875, the nearest eighth.
  const Case doubles[] = {
      {0.1, "0.1"}, {100.0, "100"}, {-0.25, "-0.25"}, {1.0 / 3, "0.333333333333333"},
      {3.141592653589793, "3.141592653589793"}, {12345678.9, "12345678.900000000372529"},
      {999999999999999.9, "999999999999999.875"}, {1e15, "1E+15"}, {1e-15, "1E-15"}, {2e-15, "0.000000000000002"},
      {2.5e-16, "2.5E-16"}, {0.0, "0"}, {-0.0, "-0"}, {1e300, "1E+300"},
      {std::numeric_limits<double>::infinity(), "INF"}, {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : doubles) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, text(m_double, wire(c.value)));
  }
  EXPECT_EQ("1.5", text(m_real, wire(1.5f)));
  EXPECT_EQ("0.100000001490116", text(m_real, wire(0.1f)));
  EXPECT_EQ("1E+20", text(m_real, wire(1e20f)));
  // The float nearest 1e15 is 999999986991104, which is below 1e15 and so is written in full,
  // unlike the DOUBLE 1e15 above.
  EXPECT_EQ("999999986991104", text(m_real, wire(1e15f)));

  char buffer[16];
  TROBIX_Length ind = 0;
  // With termination requested, 3 bytes leave room for two characters. The indicator still says 4,
  // the length a caller needs for a larger buffer, not counting the terminator.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_double.translateAsciiOutput(wire(0.25).data(), buffer, 3, &ind, true, false, m_item,
                                                             nullptr));
  // The explicit length 3 brings the terminating zero into the comparison.
  EXPECT_EQ(std::string("0.\0", 3), std::string(buffer, 3));
  EXPECT_EQ(4, ind);
  // 10 bytes are exactly enough for four 2-byte characters and a 2-byte terminator, so nothing is
  // cut.
  EXPECT_EQ(TROBIX_OK, m_double.translateUCS2Output(wire(0.25).data(), buffer, true, 10, &ind, true, m_item));
  EXPECT_EQ((Bytes{'0', 0, '.', 0, '2', 0, '5', 0, 0, 0}), Bytes(buffer, buffer + 10));
  EXPECT_EQ(8, ind);
  // Without a terminator the 8 bytes hold two whole 4-byte characters out of the 16 bytes needed.
  EXPECT_EQ(TROBIX_DATA_TRUNC, m_double.translateUCS4LEOutput(wire(0.25).data(), buffer, 8, &ind, false, m_item));
  EXPECT_EQ((Bytes{'0', 0, 0, 0, '.', 0, 0, 0}), Bytes(buffer, buffer + 8));
  EXPECT_EQ(16, ind);
}

// The locale-free texts equal glibc's in the C locale, bit for bit.
TEST(NumberText, MatchesTheCLibraryRandomized) {
  // A fixed seed keeps a failure repeatable, and the trace prints it with the failing assertion.
  const unsigned seed = 4711;
  SCOPED_TRACE(seed);
  std::mt19937_64 random(seed);
  std::uniform_int_distribution<int> exponents(-20, 20);
  for (int i = 0; i < 20000; ++i) {
    double x;
    // Even rounds take any 64-bit pattern, which brings in NaNs, infinities, denormals and extreme
    // exponents. Few of those fall in the range of the fixed notation, so odd rounds build numbers
    // of moderate size.
    if (i % 2 == 0) {
      std::uint64_t bits = random();
      std::memcpy(&x, &bits, sizeof x);
    } else {
      // The shift leaves 53 random bits, as many as a double's significand holds, so the
      // conversion to double is exact before the scaling by powers of two and ten.
      x = std::ldexp(static_cast<double>(random() >> 11), exponents(random) - 53) * std::pow(10.0, exponents(random));
    }
    char ours[128], theirs[512];
    // Compared for every pattern, so the texts for NaN and infinity have to match the C library
    // too, sign included.
    impl::formatGeneral(x, 15, ours);
    std::snprintf(theirs, sizeof theirs, "%.15G", x);
    ASSERT_STREQ(theirs, ours);
    impl::formatScientific(x, 16, ours);
    // The width of 16 never pads: with 16 fraction digits the text has at least 22 characters.
    std::snprintf(theirs, sizeof theirs, "%16.16e", x);
    if (std::isfinite(x)) {
      ASSERT_STREQ(theirs, ours);
    }
    // Below 1e15 the text has at most 32 characters: a sign, 15 digits, the point and 15 more
    // digits. Without the bound a value near 1e308 would need over 300, far more than the 128
    // bytes of the buffer.
    if (std::isfinite(x) && std::fabs(x) < 1e15) {
      impl::formatFixed(x, 15, ours);
      std::snprintf(theirs, sizeof theirs, "%.15f", x);
      ASSERT_STREQ(theirs, ours);
    }
    if (std::isfinite(x)) {
      // And the decimal value scanned back is the same double.
      bool invalid = false;
      const Decimal d(x, invalid);
      double back = 0;
      ASSERT_FALSE(invalid);
      ASSERT_EQ(TROBIX_OK, d.to(back));
      // Compares by value, so a negative zero that came back as positive would still pass.
      ASSERT_EQ(x, back);
    }
  }
}

// A binary number into a packed decimal is its exact value cut toward zero
// at the scale, truncation reported where a digit that is not zero was cut,
// the same in the classic rows as in the row-slot and columnar forms. The
// bytes are the exact decimal expansions written out by hand.
struct PackedCase {
  // Selects the row type. The value is kept as a double for both and cast to float for REAL, so
  // 0.1 in a REAL row stands for the float nearest 0.1.
  bool real;
  double value;
  unsigned precision, scale;
  // Its size is also the expected indicator, half the precision rounded down plus one byte:
  // precision 20 gives 11 bytes.
  Bytes expected;
  TROBIX_Retcode rc;
};

TEST_F(FloatTranslatorTest, PackedDecimalIsTheExactValueCutTowardZeroInEveryForm) {
  // The first group is exact at its scale, however large the number; the second loses digits. 0.3
  // at scale 1 gives 0.2, because the double lies just below 0.3 and nothing is rounded up.
  // -1e-300 is cut to zero but keeps its minus sign, and 5e-324 still reports truncation although
  // no digit of it is left.
  const PackedCase cases[] = {
      {true, 2147483648.0, 20, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x14, 0x74, 0x83, 0x64, 0x8C}, TROBIX_OK},
      {true, 999999986991104.0, 20, 0, {0x00, 0x00, 0x00, 0x99, 0x99, 0x99, 0x98, 0x69, 0x91, 0x10, 0x4C}, TROBIX_OK},
      {false, 999999999999999.875, 25, 10,
       {0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x99, 0x98, 0x75, 0x00, 0x00, 0x00, 0x0C}, TROBIX_OK},
      {false, 123456789012345678.0, 20, 0, {0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0x01, 0x23, 0x45, 0x68, 0x0C},
       TROBIX_OK},
      {true, -16777216.0, 10, 1, {0x00, 0x16, 0x77, 0x72, 0x16, 0x0D}, TROBIX_OK},
      {false, 9.5367431640625e-07, 30, 25,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x95, 0x36, 0x74, 0x31, 0x64, 0x06, 0x25, 0x00, 0x00, 0x0C}, TROBIX_OK},
      {false, -2.5, 5, 2, {0x00, 0x25, 0x0D}, TROBIX_OK},
      {false, 0.0, 3, 0, {0x00, 0x0C}, TROBIX_OK},
      // 0.1000000000000000055..., 0.2999999999999999888..., 1.9990000000000001101...
      {false, 0.1, 5, 2, {0x00, 0x01, 0x0C}, TROBIX_DATA_TRUNC},
      {false, 0.3, 5, 1, {0x00, 0x00, 0x2C}, TROBIX_DATA_TRUNC},
      {false, 1.999, 5, 2, {0x00, 0x19, 0x9C}, TROBIX_DATA_TRUNC},
      // the float nearest 0.1 is 0.100000001490116119384765625
      {true, 0.1, 12, 10, {0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x4C}, TROBIX_DATA_TRUNC},
      {false, 5e-324, 5, 2, {0x00, 0x00, 0x0C}, TROBIX_DATA_TRUNC},
      {false, -1e-300, 5, 2, {0x00, 0x00, 0x0D}, TROBIX_DATA_TRUNC},
  };
  for (const PackedCase& c : cases) {
    SCOPED_TRACE(std::string(c.real ? "REAL " : "DOUBLE ") + std::to_string(c.value) + " into DECIMAL(" +
                 std::to_string(c.precision) + "," + std::to_string(c.scale) + ")");
    // Builds the length code from its parts: precision 5 and scale 2 give 0x40000000 + 1280 + 2,
    // which is 0x40000502.
    const TROBIX_Length code = static_cast<TROBIX_Length>(0x40000000u + 256u * c.precision + c.scale);
    const Bytes value = c.real ? wire(static_cast<float>(c.value)) : wire(c.value);
    // The cast gives both arms the common base type; the two translator classes are unrelated to
    // each other, so the conditional would not compile without it.
    const Translator& classic = c.real ? static_cast<const Translator&>(m_real) : m_double;
    unsigned char packed[32];
    std::memset(packed, 0x77, sizeof packed);
    TROBIX_Length ind = 0;
    EXPECT_EQ(c.rc, classic.translateDecimalOutput(value.data(), reinterpret_cast<char*>(packed), code, &ind, m_item));
    EXPECT_EQ(c.expected, Bytes(packed, packed + c.expected.size()));
    EXPECT_EQ(static_cast<TROBIX_Length>(c.expected.size()), ind);

    // Filled again so that the second route can't pass on bytes the first one left behind. The
    // indicator is reset for the same reason.
    std::memset(packed, 0x77, sizeof packed);
    DataConversion::HostValue host;
    DataConversion::ConversionOptions options;
    host.data = packed;
    host.length = code;
    host.indicator = &ind;
    ind = 0;
    // The static converters take the raw bytes with their length, 4 or 8, and a HostValue with the
    // same length code. They have to give the same return code, bytes and indicator as the
    // translator.
    const TROBIX_Retcode rc =
        c.real ? RealOutputConverter<6>::convert(TROBIX_HOSTTYPE_DECIMAL, value.data(), 4, host, options)
               : DoubleOutputConverter<7>::convert(TROBIX_HOSTTYPE_DECIMAL, value.data(), 8, host, options);
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.expected, Bytes(packed, packed + c.expected.size()));
    EXPECT_EQ(static_cast<TROBIX_Length>(c.expected.size()), ind);
  }
}

// One binary number and the decimal floats it reads as: 16 digits in the
// 8-byte forms, 34 in the 16-byte ones, each the exact value cut toward zero
// after them. The bytes are the IEEE 754 decimal64 and decimal128
// encodings (BID for DECFLOAT(INTEL), DPD for DECFLOAT(IBM)), little-endian,
// of the decimal in the comment, written out by hand.
struct DecFloatCase {
  // As in PackedCase, the value is held as a double, which stores every float exactly, and is cast
  // back for REAL.
  bool real;
  double value;
  const char* name;
  // The two widths have return codes of their own because a value can fit one and not the other:
  // 0.1f has 27 significant digits, too many for 16 but not for 34.
  TROBIX_Retcode rc8;
  Bytes bid64, dpd64;
  TROBIX_Retcode rc16;
  Bytes bid128, dpd128;
};

// The table also fixes the exponent and not just the value: 1.5 from a REAL is 15000000E-7, while
// the same number from a DOUBLE is 1500000000000000E-15 in the 8-byte form. Equal decimals with
// different exponents have different bytes, so a change in how zeros are kept shows up here.
// Negative zeros keep their sign and carry an exponent as well.
const DecFloatCase kDecFloatCases[] = {
      // 1000000003171076E-45; 1000000003171076850971051347135264E-63
      {true, 1e-30f, "REAL 1e-30f",
       TROBIX_DATA_TRUNC, {0x04, 0xE3, 0xF6, 0xA4, 0x7E, 0x8D, 0x23, 0x2C},
       {0x76, 0xC4, 0x33, 0x00, 0x00, 0x00, 0x84, 0x25},
       TROBIX_DATA_TRUNC,
       {0x20, 0xCB, 0x3F, 0xE7, 0xFD, 0x53, 0x6A, 0xA4, 0x13, 0x2D, 0x47, 0xC6, 0x4D, 0x31, 0xC2, 0x2F},
       {0x64, 0xD5, 0x72, 0x5C, 0x14, 0xFD, 0x70, 0x61, 0x47, 0x3C, 0x03, 0x00, 0x00, 0x40, 0xF8, 0x25}},
      // 1000000014901161E-16; 100000001490116119384765625E-27
      {true, 0.1f, "REAL 0.1f",
       TROBIX_DATA_TRUNC, {0xA9, 0xDF, 0xA9, 0xA5, 0x7E, 0x8D, 0xC3, 0x2F},
       {0xE1, 0x34, 0x42, 0x01, 0x00, 0x00, 0xF8, 0x25},
       TROBIX_OK,
       {0xB9, 0x34, 0x03, 0x16, 0x8A, 0x01, 0x76, 0xF1, 0xD2, 0xB7, 0x52, 0x00, 0x00, 0x00, 0x0A, 0x30},
       {0x25, 0x97, 0xAF, 0x5C, 0x26, 0x96, 0x68, 0x18, 0x00, 0x00, 0x80, 0x00, 0x00, 0x40, 0x01, 0x22}},
      // 3402823466385288E23; 3402823466385288598117041834845169E5
      {true, FLT_MAX, "REAL FLT_MAX",
       TROBIX_DATA_TRUNC, {0x88, 0x7F, 0xF2, 0x93, 0xD9, 0x16, 0xAC, 0x34},
       {0x4E, 0x2D, 0x67, 0x66, 0x4B, 0x02, 0x96, 0x2E},
       TROBIX_DATA_TRUNC,
       {0xF1, 0x63, 0xCC, 0x5D, 0x4B, 0xC8, 0x07, 0x3D, 0x9B, 0x55, 0x9F, 0xAB, 0xC5, 0xA7, 0x4A, 0x30},
       {0xE9, 0x34, 0xC9, 0x63, 0x10, 0x97, 0x78, 0xEB, 0xD4, 0x72, 0x66, 0xB6, 0x24, 0x60, 0x09, 0x2E}},
      // 1401298464324817E-60; 1401298464324817070923729583289916E-78
      {true, 0x1p-149f, "REAL denormal 0x1p-149f",
       TROBIX_DATA_TRUNC, {0xD1, 0xBC, 0x30, 0x39, 0x79, 0xFA, 0x44, 0x2A},
       {0x1D, 0x93, 0x46, 0xA6, 0x57, 0x01, 0x4A, 0x25},
       TROBIX_DATA_TRUNC,
       {0x3C, 0x36, 0x99, 0xB4, 0x1A, 0xB7, 0xD5, 0x63, 0xFE, 0x16, 0x8A, 0xDF, 0x16, 0x45, 0xA4, 0x2F},
       {0x9C, 0x3F, 0xB5, 0x6A, 0xEA, 0xAD, 0xC1, 0xD1, 0x31, 0x69, 0x64, 0x7A, 0x15, 0xA0, 0xF4, 0x25}},
      // -0E-7; -0E-7
      {true, -0.0f, "REAL -0.0f",
       TROBIX_OK, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE0, 0xB0},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1C, 0xA2},
       TROBIX_OK,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0xB0},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x06, 0xA2}},
      // 1234560012817382E-13; 12345600128173828125E-17
      {true, 123.456f, "REAL 123.456f",
       TROBIX_DATA_TRUNC, {0xE6, 0x93, 0x04, 0x67, 0xD3, 0x62, 0x24, 0x30},
       {0xAA, 0x75, 0x2C, 0x01, 0xB8, 0x34, 0x05, 0x26},
       TROBIX_OK,
       {0x1D, 0x68, 0xD1, 0x22, 0xE8, 0x61, 0x54, 0xAB, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1E, 0x30},
       {0xA5, 0xB8, 0x34, 0x0F, 0x2A, 0x00, 0x17, 0x27, 0x01, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x03, 0x22}},
      // 15000000E-7; 15000000E-7
      {true, 1.5f, "REAL 1.5f",
       TROBIX_OK, {0xC0, 0xE1, 0xE4, 0x00, 0x00, 0x00, 0xE0, 0x30},
       {0x00, 0x00, 0x50, 0x01, 0x00, 0x00, 0x1C, 0x22},
       TROBIX_OK,
       {0xC0, 0xE1, 0xE4, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x32, 0x30},
       {0x00, 0x00, 0x50, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x06, 0x22}},
      // 1208925819614629E9; 12089258196146291747061760000000E-7
      {true, 0x1p80f, "REAL 0x1p80f",
       TROBIX_DATA_TRUNC, {0xA5, 0xB5, 0x09, 0xFA, 0x82, 0x4B, 0xE4, 0x32},
       {0x29, 0x53, 0xFC, 0x43, 0xAB, 0x08, 0x5D, 0x26},
       TROBIX_OK,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x96, 0x98, 0x00, 0x32, 0x30},
       {0x00, 0x00, 0x00, 0x7E, 0x18, 0xC7, 0x6F, 0x64, 0x8C, 0x3E, 0x58, 0x3D, 0x21, 0x41, 0x06, 0x22}},
      // 1000000000000000E285; 1000000000000000052504760255204420E267
      {false, 1e300, "DOUBLE 1e300",
       TROBIX_DATA_TRUNC, {0x00, 0x80, 0xC6, 0xA4, 0x7E, 0x8D, 0x63, 0x55},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xAC, 0x46},
       TROBIX_DATA_TRUNC,
       {0x44, 0x4C, 0x07, 0x20, 0xD7, 0xE3, 0x7B, 0x39, 0x93, 0x8D, 0x44, 0xC6, 0x4D, 0x31, 0x56, 0x32},
       {0x20, 0x12, 0x54, 0x15, 0xF8, 0x84, 0x4A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x4A, 0x26}},
      // 1000000000000000E-16; 1000000000000000055511151231257827E-34
      {false, 0.1, "DOUBLE 0.1",
       TROBIX_DATA_TRUNC, {0x00, 0x80, 0xC6, 0xA4, 0x7E, 0x8D, 0xC3, 0x2F},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x25},
       TROBIX_DATA_TRUNC,
       {0xE3, 0x4C, 0x36, 0x12, 0x23, 0x92, 0x86, 0x39, 0x93, 0x8D, 0x44, 0xC6, 0x4D, 0x31, 0xFC, 0x2F},
       {0x2D, 0x5F, 0x15, 0x53, 0x34, 0x91, 0x56, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFF, 0x25}},
      // 1234560000000000E-13; 1234560000000000030695446184836328E-31
      {false, 123.456, "DOUBLE 123.456",
       TROBIX_DATA_TRUNC, {0x00, 0x00, 0x41, 0x66, 0xD3, 0x62, 0x24, 0x30},
       {0x00, 0x00, 0x00, 0x00, 0xB8, 0x34, 0x05, 0x26},
       TROBIX_DATA_TRUNC,
       {0xE8, 0xBC, 0x11, 0x7E, 0xBC, 0x65, 0x28, 0x38, 0x91, 0x08, 0x81, 0x56, 0xDE, 0x3C, 0x02, 0x30},
       {0xA8, 0xF1, 0xAC, 0x8C, 0x91, 0x5B, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x80, 0x4B, 0x53, 0x00, 0x26}},
      // 4940656458412465E-339; 4940656458412465441765687928682213E-357
      {false, 0x1p-1074, "DOUBLE denormal 0x1p-1074",
       TROBIX_DATA_TRUNC, {0xB1, 0x31, 0x29, 0x39, 0x80, 0x8D, 0x71, 0x07},
       {0x65, 0x4A, 0x88, 0xA5, 0xD5, 0xCC, 0xEC, 0x10},
       TROBIX_DATA_TRUNC,
       {0xE5, 0xF6, 0x15, 0x57, 0xD2, 0x3F, 0x83, 0xAA, 0x06, 0xAF, 0x03, 0xDA, 0x97, 0xF3, 0x76, 0x2D},
       {0x13, 0xA9, 0xEC, 0xDA, 0xDA, 0xE5, 0x07, 0x59, 0xA6, 0x84, 0x58, 0x5A, 0xCD, 0xCC, 0xAE, 0x31}},
      // -0E-33; -0E-33
      {false, -0.0, "DOUBLE -0.0",
       TROBIX_OK, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xA0, 0xAD},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB4, 0xA1},
       TROBIX_OK,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFE, 0xAF},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0xFF, 0xA1}},
      // 1500000000000000E-15; 15000000000000000E-16
      {false, 1.5, "DOUBLE 1.5",
       TROBIX_OK, {0x00, 0xC0, 0x29, 0xF7, 0x3D, 0x54, 0xE5, 0x2F},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0xFE, 0x25},
       TROBIX_OK,
       {0x00, 0x80, 0xA1, 0xA7, 0x6B, 0x4A, 0x35, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x30},
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x54, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x22}},
      // 1152921504606846E3; 1152921504606846976E0
      {false, 0x1p60, "DOUBLE 0x1p60",
       TROBIX_DATA_TRUNC, {0x7E, 0x6A, 0xBC, 0x74, 0x93, 0x18, 0x24, 0x32},
       {0x4C, 0x1B, 0x4C, 0x68, 0x2B, 0xD2, 0x44, 0x26},
       TROBIX_OK,
       {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x30},
       {0xFC, 0x33, 0x6D, 0x30, 0xA1, 0xAD, 0x48, 0x13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x22}},
};

// The classic rows give a REAL or a DOUBLE in a decimal float its exact
// value to the digits the target holds, never a value rounded or quantized
// away with TROBIX_OK (a REAL 1e-30 is not the 0 of seven fraction digits),
// and a REAL beyond 1e27 fits as a DOUBLE does; the columnar and row-slot
// forms give a DOUBLE the same decimal.
TEST_F(FloatTranslatorTest, DecimalFloatsHoldTheExactValueCutToTheirDigits) {
  for (const DecFloatCase& c : kDecFloatCases) {
    SCOPED_TRACE(c.name);
    const Bytes value = c.real ? wire(static_cast<float>(c.value)) : wire(c.value);
    const Translator& classic = c.real ? static_cast<const Translator&>(m_real) : m_double;
    // Pairs each encoding and width with its return code and bytes. The references point into the
    // static table, so they stay valid throughout the loop.
    const struct {
      bool ibm;
      TROBIX_Length width;
      TROBIX_Retcode rc;
      const Bytes& expected;
    } targets[] = {{false, 8, c.rc8, c.bid64}, {true, 8, c.rc8, c.dpd64},
                   {false, 16, c.rc16, c.bid128}, {true, 16, c.rc16, c.dpd128}};
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(t.ibm ? "DECFLOAT(IBM) " : "DECFLOAT(INTEL) ") + std::to_string(t.width));
      unsigned char out[16];
      // Only the first t.width bytes are compared afterwards, so an 8-byte case says nothing about
      // the rest of the buffer.
      std::memset(out, 0x77, sizeof out);
      TROBIX_Length ind = 0;
      auto* data = reinterpret_cast<TROBIX_DecFloat*>(out);
      const TROBIX_Retcode rc = t.ibm ? classic.translateIBMDecFloatOutput(value.data(), data, t.width, &ind, m_item)
                                      : classic.translateIntelDecFloatOutput(value.data(), data, t.width, &ind, m_item);
      EXPECT_EQ(t.rc, rc);
      EXPECT_EQ(t.expected, Bytes(out, out + t.width));
      EXPECT_EQ(t.width, ind);
      // Skips just the second route for this target; a REAL still goes through all four targets in
      // the classic form.
      if (c.real) continue;  // REAL refuses decimal floats in the other forms

      std::memset(out, 0x77, sizeof out);
      ind = 0;
      DataConversion::HostValue host;
      DataConversion::ConversionOptions options;
      host.data = out;
      host.length = t.width;
      host.indicator = &ind;
      EXPECT_EQ(t.rc, DoubleOutputConverter<7>::convert(t.ibm ? TROBIX_HOSTTYPE_DECFLOAT_IBM
                                                               : TROBIX_HOSTTYPE_DECFLOAT_INTEL,
                                                        value.data(), 8, host, options));
      EXPECT_EQ(t.expected, Bytes(out, out + t.width));
      EXPECT_EQ(t.width, ind);
    }
  }
}

// A REAL is a float already: into FLOAT every value is the same bytes in
// every form, the infinities included.
TEST_F(FloatTranslatorTest, RealIntoFloatIsTheSameValueInEveryForm) {
  // Covers the ends of the range, the smallest denormal and a negative zero. Infinity matters here
  // because the integer targets refuse it, while a float can hold it.
  const float values[] = {std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), FLT_MAX,
                          -FLT_MAX, std::numeric_limits<float>::denorm_min(), FLT_MIN, -0.0f, 1.5f};
  for (const float v : values) {
    SCOPED_TRACE(v);
    const Bytes bytes = wire(v);
    float out = 0.0f;
    TROBIX_Length ind = 0;
    EXPECT_EQ(TROBIX_OK, m_real.translateOutput(bytes.data(), out, &ind, m_item));
    // Compares bytes and not numbers, since -0.0 == 0.0 would hide a lost sign.
    EXPECT_EQ(bytes, wire(out));
    EXPECT_EQ(4, ind);
    unsigned char buffer[4] = {};
    DataConversion::HostValue host;
    DataConversion::ConversionOptions options;
    host.data = buffer;
    host.length = 4;
    host.indicator = &ind;
    ind = 0;
    EXPECT_EQ(TROBIX_OK, RealOutputConverter<6>::convert(TROBIX_HOSTTYPE_FLOAT, bytes.data(), 4, host, options));
    EXPECT_EQ(bytes, Bytes(buffer, buffer + 4));
    EXPECT_EQ(4, ind);
  }
}

// A host with a decimal-comma LC_NUMERIC gets the same texts.
TEST(NumberText, IgnoresTheHostLocale) {
  // The same locale goes by different names from system to system. setlocale returns null for a
  // name it can't find and leaves the current locale as it is, so trying them in turn does no
  // harm.
  const char* const candidates[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR"};
  const char* chosen = nullptr;
  for (const char* name : candidates) {
    if (std::setlocale(LC_NUMERIC, name) != nullptr) {
      chosen = name;
      break;
    }
  }
  std::string generated;
  if (chosen == nullptr) {
    // None installed: build one for this process from the system's sources.
    char dir[] = "/tmp/trobix-locale-XXXXXX";
    // mkdtemp writes the generated name into the array itself, so dir has to be a writable array
    // and not a pointer to a literal.
    if (mkdtemp(dir) != nullptr) {
      generated = dir;
      const std::string command = "localedef -i de_DE -f UTF-8 " + generated + "/de_DE.UTF-8 >/dev/null 2>&1";
      // The order matters: the locale has to be built and LOCPATH has to point at its directory
      // before setlocale can find it there. A failure at any step leaves chosen null.
      if (std::system(command.c_str()) == 0 && setenv("LOCPATH", dir, 1) == 0 &&
          std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr) {
        chosen = "de_DE.UTF-8";
      }
    }
  }
  if (chosen == nullptr) {
    // The directory may exist even though building or selecting the locale failed, so it is
    // removed before the test is skipped.
    if (!generated.empty()) std::system(("rm -rf " + generated).c_str());
    GTEST_SKIP() << "no decimal-comma locale available";
  }
  // Proves that the C library now really writes a comma. Without this check the rest could pass
  // under a locale that changes nothing.
  char probe[32];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ("1,5", probe);
  // This test doesn't use the fixture, so it makes its own item and translator, and only after the
  // locale has changed.
  FakeTranslatorItem item;
  DoubleTranslator t(1, columnEntry(TypeCode_DOUBLE), ColumnNames(), item);
  char buffer[64];
  TROBIX_Length ind = 0;
  const Bytes v = wire(12345678.9);
  EXPECT_EQ(TROBIX_OK, t.translateAsciiOutput(v.data(), buffer, sizeof buffer, &ind, true, false, item, nullptr));
  EXPECT_STREQ("12345678.900000000372529", buffer);
  Decimal d;
  // Covers the reading direction: a parser that followed the locale would stop at the point and
  // return 1.
  EXPECT_EQ(TROBIX_OK, d.fromString("1.5"));
  double back = 0;
  EXPECT_EQ(TROBIX_OK, d.to(back));
  EXPECT_EQ(1.5, back);
  bool invalid = false;
  // Goes from double to Decimal and back under the comma locale, so a step that passed through
  // locale-dependent text would show up as a changed value.
  EXPECT_EQ(TROBIX_OK, Decimal(0.1, invalid).to(back));
  EXPECT_EQ(0.1, back);
  // The locale belongs to the whole process, and the comparison with snprintf above relies on the
  // C locale. The checks after the skip are all non-fatal EXPECTs, so this line is reached even
  // when one fails; an ASSERT among them would return early and leave the comma in place.
  std::setlocale(LC_NUMERIC, "C");
  // Only set when a locale directory was made here. LOCPATH is cleared before the directory it
  // names is deleted.
  if (!generated.empty()) {
    unsetenv("LOCPATH");
    EXPECT_EQ(0, std::system(("rm -rf " + generated).c_str()));
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
