/*
 * Checks the decimal converter through the general conversion functions, with decimal128 values
 * and digit arrays built byte by byte. The fixture holds the host variable, the options and three
 * column shapes; a test picks a column through options.valueMetaData, converts with columnar or
 * rowSlot, then reads buffer and indicator. The buffer is refilled with a marker before such a
 * conversion, so bytes left alone can be told from bytes written. Expected failures are compared
 * as error numbers that conversionErrorOf gets from the lambda it is handed. One test stands
 * outside the fixture and checks the digit array decoder on its own.
 */
#include "Interfaces/TROBIX/impl/conversion/DecimalOutputConverter.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "testsupport/ConversionErrorNumber.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using Communication::Protocol::TypeCode_DECIMAL;
using testsupport::conversionErrorOf;

// coefficient × 10^exponent as decimal128 bytes.
std::string decimalBytes(std::uint64_t coefficient, int exponent, bool negative = false) {
  // The coefficient fills the low word, so it is limited to 64 bits; the high word takes the
  // exponent plus 6176 from bit 49 up and the sign in bit 63. 12345 with exponent -2 gets the
  // field 6174.
  std::uint64_t w[2] = {coefficient, static_cast<std::uint64_t>(exponent + 6176) << 49};
  if (negative) w[1] |= std::uint64_t{1} << 63;
  return std::string(reinterpret_cast<const char*>(w), 16);
}

// Ties the host variable and the options to the fixture's own members, so these outlive a
// conversion. The floating column is the default; a test that wants a fixed scale must point
// valueMetaData elsewhere before converting.
class DecimalConverterTest : public ::testing::Test {
 protected:
  DecimalConverterTest() {
    host.data = buffer;
    host.indicator = &indicator;
    options.valueMetaData = &floating;
  }
  TROBIX_Retcode columnar(const std::string& value, TROBIX_HostType type, TROBIX_Length length) {
    return convert(DataConversion::convertColumnarDatabaseToHostValue, value, type, length);
  }
  TROBIX_Retcode rowSlot(const std::string& value, TROBIX_HostType type, TROBIX_Length length) {
    return convert(DataConversion::convertRowSlotDatabaseToHostValue, value, type, length);
  }
  template <class Form>
  TROBIX_Retcode convert(Form form, const std::string& value, TROBIX_HostType type, TROBIX_Length length) {
    // Marks the whole buffer, so a refused conversion can be shown to have written nothing. The
    // indicator is not reset here and keeps the value of the previous conversion until it is
    // written again.
    std::memset(buffer, 0x77, sizeof buffer);
    host.length = length;
    DataConversion::DatabaseValue v;
    v.data = reinterpret_cast<const unsigned char*>(value.data());
    v.size = static_cast<TROBIX_Length>(value.size());
    return form(TypeCode_DECIMAL, v, type, host, options);
  }
  std::string bytes(std::size_t n) const { return std::string(reinterpret_cast<const char*>(buffer), n); }

  ValueMetaData floating{TypeCode_DECIMAL, 38, 32767, false};
  ValueMetaData fixed10_2{TypeCode_DECIMAL, 10, 2, false};
  ValueMetaData fixed5_2{TypeCode_DECIMAL, 5, 2, false};
  unsigned char buffer[64];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  DataConversion::ConversionOptions options;
};

TEST_F(DecimalConverterTest, IntegersCutTowardZeroAndReportOnlyLostDigits) {
  struct Case {
    std::uint64_t coefficient;
    int exponent;
    bool negative;
    TROBIX_HostType type;
    std::int64_t expected;
    TROBIX_Retcode rc;
  };
  // Cutting is toward zero, and non-zero lost digits count: 123.45 gives 123 with truncation, 5.00
  // gives 5 with OK, -0.7 gives 0. The rows for -2147483648 and -128 reach the lowest value of
  // their type, whose magnitude is one above the highest. The largest UINT8 value is expected as
  // -1, because its 64 bits are read back signed.
  const Case cases[] = {
      {12345, -2, false, TROBIX_HOSTTYPE_INT4, 123, TROBIX_DATA_TRUNC},
      {500, -2, false, TROBIX_HOSTTYPE_INT4, 5, TROBIX_OK},
      {7, -1, true, TROBIX_HOSTTYPE_INT2, 0, TROBIX_DATA_TRUNC},
      {12, 2, false, TROBIX_HOSTTYPE_INT2, 1200, TROBIX_OK},
      {2147483648ull, 0, true, TROBIX_HOSTTYPE_INT4, -2147483648ll, TROBIX_OK},
      {128, 0, true, TROBIX_HOSTTYPE_INT1, -128, TROBIX_OK},
      {18446744073709551615ull, 0, false, TROBIX_HOSTTYPE_UINT8, -1, TROBIX_OK},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.rc, columnar(decimalBytes(c.coefficient, c.exponent, c.negative), c.type, 8)) << c.coefficient;
    // The indicator tells how many bytes were written. They are copied into a zeroed 64-bit value,
    // low bytes first, and the casts that follow extend the sign for the narrower widths.
    std::int64_t v = 0;
    std::memcpy(&v, buffer, static_cast<std::size_t>(indicator));
    if (indicator == 1) v = static_cast<std::int8_t>(v);
    if (indicator == 2) v = static_cast<std::int16_t>(v);
    if (indicator == 4) v = static_cast<std::int32_t>(v);
    EXPECT_EQ(c.expected, v) << c.coefficient;
  }
  EXPECT_EQ(200403, conversionErrorOf(options, [&] {
              columnar(decimalBytes(2147483650ull, 0), TROBIX_HOSTTYPE_INT4, 4);
            }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(decimalBytes(256, 0), TROBIX_HOSTTYPE_UINT1, 1); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(decimalBytes(7, -1, true), TROBIX_HOSTTYPE_UINT2, 2); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(decimalBytes(1, 20), TROBIX_HOSTTYPE_UINT8, 8); }));
  std::string nan(16, '\0');
  // Sets the three bits below the sign, the pattern isNaN looks for; an invalid value has the
  // number 200404, an overflow 200403.
  nan[15] = 0x70;
  EXPECT_EQ(200404, conversionErrorOf(options, [&] { columnar(nan, TROBIX_HOSTTYPE_INT4, 4); }));
  std::string inf(16, '\0');
  inf[15] = 0x60;  // the top 15 bits 0x3000
  DataConversion::ConversionError failure;
  // The error record is attached by hand because the text of the value is wanted, not the number.
  // It has to be detached afterwards, as failure is local to this test body while options belongs
  // to the fixture.
  options.error = &failure;
  EXPECT_NE(TROBIX_OK, columnar(inf, TROBIX_HOSTTYPE_INT4, 4));
  options.error = nullptr;
  EXPECT_STREQ("inf", failure.getValue());
}

TEST_F(DecimalConverterTest, FloatingPointTargets) {
  EXPECT_EQ(TROBIX_OK, columnar(decimalBytes(12345, -2), TROBIX_HOSTTYPE_DOUBLE, 8));
  double d = 0;
  std::memcpy(&d, buffer, 8);
  EXPECT_EQ(123.45, d);
  EXPECT_EQ(TROBIX_OK, columnar(decimalBytes(12345, -2), TROBIX_HOSTTYPE_FLOAT, 4));
  float f = 0;
  std::memcpy(&f, buffer, 4);
  EXPECT_EQ(123.45f, f);
  // 1E-40 still has a subnormal float, but the float target refuses magnitudes up to its smallest
  // normal value, about 1.18E-38.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(decimalBytes(1, -40), TROBIX_HOSTTYPE_FLOAT, 4); }));
}

// Correctly rounded from the decimal's digits; a value beyond every double
// is refused as an overflow and writes nothing, a non-zero one below every
// double reads as zero with its sign and reports the loss.
TEST_F(DecimalConverterTest, DoubleTargetsAtTheEdges) {
  const TROBIX_Retcode refused = TROBIX_OVERFLOW;
  // 17976931348623157E292 is the largest double; ending in 9 instead of 7 passes the halfway point
  // to the next step and overflows. 24703282292062327E-340 lies just under half the smallest
  // double and goes to zero. 9007199254740993 is a tie between two doubles and goes down to the
  // one ending in 992, and the value ending in 995 is a tie that goes up to 996, as ties pick the
  // even significand.
  const struct {
    std::uint64_t coefficient;
    int exponent;
    bool negative;
    TROBIX_Retcode rc;
    double expected;
  } cases[] = {
      {0, 0, true, TROBIX_OK, 0.0},
      {17976931348623157ull, 292, false, TROBIX_OK, 1.7976931348623157e308},
      {17976931348623159ull, 292, false, refused, 0.0},
      {17976931348623159ull, 292, true, refused, 0.0},
      {1, 400, true, refused, 0.0},
      {1, 6111, false, refused, 0.0},
      {49406564584124654ull, -340, false, TROBIX_OK, 4.9406564584124654e-324},
      {24703282292062327ull, -340, true, TROBIX_DATA_TRUNC, -0.0},
      {24703282292062327ull, -340, false, TROBIX_DATA_TRUNC, 0.0},
      {1, -6176, false, TROBIX_DATA_TRUNC, 0.0},
      {1, -400, true, TROBIX_DATA_TRUNC, -0.0},
      {0, -6176, false, TROBIX_OK, 0.0},
      {9007199254740993ull, 0, false, TROBIX_OK, 9007199254740992.0},
      {9007199254740995ull, 0, true, TROBIX_OK, -9007199254740996.0},
      {1, 23, false, TROBIX_OK, 1e23},
      {12345678901234567ull, -20, false, TROBIX_OK, 0.00012345678901234567},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.coefficient << "e" << c.exponent << (c.negative ? " negative" : ""));
    const std::string value = decimalBytes(c.coefficient, c.exponent, c.negative);
    if (c.rc == refused) {
      EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(value, TROBIX_HOSTTYPE_DOUBLE, 8); }));
      // The marker bytes are still there: a refused value leaves host.data alone.
      EXPECT_EQ(std::string(8, '\x77'), bytes(8));
      continue;
    }
    EXPECT_EQ(c.rc, columnar(value, TROBIX_HOSTTYPE_DOUBLE, 8));
    double d = 12345;
    std::memcpy(&d, buffer, 8);
    EXPECT_EQ(c.expected, d);
    // Needed beside the comparison above, since -0.0 equals 0.0: -1E-400 must keep its sign, while
    // a decimal zero with a minus has to lose it.
    EXPECT_EQ(std::signbit(c.expected), std::signbit(d));
    EXPECT_EQ(8, indicator);
  }
  // Below every double is below every float too: refused like the rest of
  // the float's underflow, never a silent zero.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(decimalBytes(1, -400), TROBIX_HOSTTYPE_FLOAT, 4); }));
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { columnar(decimalBytes(1, -6176, true), TROBIX_HOSTTYPE_FLOAT, 4); }));
  float f = 0;
  // 3.4028233E38 falls between the two largest floats and nearer to the lower one.
  EXPECT_EQ(TROBIX_OK, columnar(decimalBytes(34028233, 31, false), TROBIX_HOSTTYPE_FLOAT, 4));
  std::memcpy(&f, buffer, 4);
  EXPECT_EQ(std::nextafter(std::numeric_limits<float>::max(), 0.0f), f);
  // These digits round to the double that equals the largest float, and the bound itself is
  // refused.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] {
              columnar(decimalBytes(34028234663852885ull, 22, false), TROBIX_HOSTTYPE_FLOAT, 4);
            }));
}

TEST_F(DecimalConverterTest, TextOfFixedScaleAndFloatingColumns) {
  struct Case {
    const ValueMetaData* column;
    std::uint64_t coefficient;
    int exponent;
    bool negative;
    TROBIX_Length length;
    std::string expected;
    TROBIX_Length indicator;
    TROBIX_Retcode rc;
  };
  // A fixed column gets its fraction padded or cut to the scale, and truncation is reported if a
  // non-zero digit went: 1.234 loses one, 1.230 does not. The row of length 4 is cut by the buffer
  // instead: three characters and the terminator fit, and the indicator still tells the full 6.
  // The floating rows lie around the switch to exponent notation, such as 1E-65, one step past the
  // last plain exponent of -64, and 1234E62 with 66 integer digits, where 64 is the limit.
  const Case cases[] = {
      {&fixed10_2, 12345, -2, false, 16, "123.45", 6, TROBIX_OK},
      {&fixed10_2, 5, 0, false, 16, "5.00", 4, TROBIX_OK},
      {&fixed10_2, 5, -1, true, 16, "-0.50", 5, TROBIX_OK},
      {&fixed10_2, 0, 0, false, 16, "0.00", 4, TROBIX_OK},
      {&fixed10_2, 1234, -3, false, 16, "1.23", 4, TROBIX_DATA_TRUNC},
      {&fixed10_2, 1230, -3, false, 16, "1.23", 4, TROBIX_OK},
      {&fixed10_2, 12345, -2, false, 4, std::string("123\0", 4), 6, TROBIX_DATA_TRUNC},
      {&floating, 5, -3, false, 16, "0.005", 5, TROBIX_OK},
      {&floating, 12, 3, false, 16, "12000", 5, TROBIX_OK},
      {&floating, 1, 70, false, 16, "1.E70", 5, TROBIX_OK},
      {&floating, 123, -70, false, 16, "0.123E-67", 9, TROBIX_OK},
      {&floating, 1, 6111, true, 16, "-1.E6111", 8, TROBIX_OK},
      {&floating, 12, -6176, false, 16, "0.12E-6174", 10, TROBIX_OK},
      {&floating, 1, -65, false, 16, "0.1E-64", 7, TROBIX_OK},
      {&floating, 1234, 62, false, 16, "1.234E65", 8, TROBIX_OK},
  };
  options.terminateString = true;
  for (const Case& c : cases) {
    options.valueMetaData = c.column;
    EXPECT_EQ(c.rc, columnar(decimalBytes(c.coefficient, c.exponent, c.negative), TROBIX_HOSTTYPE_ASCII, c.length))
        << c.expected;
    EXPECT_EQ(c.expected, bytes(c.expected.size()));
    EXPECT_EQ(c.indicator, indicator) << c.expected;
  }
  options.valueMetaData = &fixed10_2;
  // Eleven integer digits against a precision of 10.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] {
              columnar(decimalBytes(12345678901ull, 0), TROBIX_HOSTTYPE_ASCII, 32);
            }));
}

// A digit array reads as text in the fixed-scale layout of classic rows:
// exactly the scale's fraction digits, a zero of either sign 0.00 too.
TEST_F(DecimalConverterTest, RowSlotDigitArraysGiveTheSameTextInEveryEncoding) {
  options.valueMetaData = &fixed5_2;
  // Sign byte 0x80, then 0x7B = 123 in the three bytes that precision 5 needs; scale 2 makes it
  // -1.23. The length is passed because the literal holds zero bytes.
  const std::string minus123 = std::string("\x80\x7B\0\0", 4);
  EXPECT_EQ(TROBIX_OK, rowSlot(minus123, TROBIX_HOSTTYPE_ASCII, 16));
  EXPECT_EQ("-1.23", bytes(5));
  EXPECT_EQ(TROBIX_OK, rowSlot(minus123, TROBIX_HOSTTYPE_UCS2_LE, 16));
  EXPECT_EQ(std::string("-\0" "1\0" ".\0" "2\0" "3\0", 10), bytes(10));
  EXPECT_EQ(TROBIX_DATA_TRUNC, rowSlot(minus123, TROBIX_HOSTTYPE_INT4, 4));
  int v = 0;
  std::memcpy(&v, buffer, 4);
  EXPECT_EQ(-1, v);
  const TROBIX_HostType texts[] = {TROBIX_HOSTTYPE_ASCII, TROBIX_HOSTTYPE_UCS4_LE};
  for (TROBIX_HostType t : texts) {
    EXPECT_EQ(TROBIX_OK, rowSlot(std::string(4, '\0'), t, 32));
    EXPECT_EQ(t == TROBIX_HOSTTYPE_ASCII ? 4 : 16, indicator) << t;
    EXPECT_EQ(t == TROBIX_HOSTTYPE_ASCII ? std::string("0.00") : std::string("0\0\0\0.\0\0\0" "0\0\0\0" "0\0\0\0", 16),
              bytes(t == TROBIX_HOSTTYPE_ASCII ? 4 : 16));
    // A zero with the sign bit set. The first byte has to be the character 0, as no minus may be
    // shown; UCS4_LE puts the low byte first, so the same check serves both encodings.
    EXPECT_EQ(TROBIX_OK, rowSlot(std::string("\x80\0\0\0", 4), t, 32));
    EXPECT_EQ(t == TROBIX_HOSTTYPE_ASCII ? 4 : 16, indicator) << t;
    EXPECT_EQ('0', buffer[0]);
  }
  // Two bytes where a precision of 5 needs four, so the array is rejected as a failed conversion,
  // 200400.
  EXPECT_EQ(200400, conversionErrorOf(options, [&] {
              rowSlot(std::string("\x80\x7B", 2), TROBIX_HOSTTYPE_ASCII, 16);
            }));
}

// A digit array read as a decimal float: as the server writes decimal
// floats, its fraction keeps no trailing zero (the exponent goes up to 0 at
// most), unless asked for its scale's digits as they stand. The decimal128
// bytes are written out, low word first.
TEST(DecimalDigitArray, DecimalFloatsKeepNoTrailingFractionZero) {
  struct Case {
    const char* name;
    std::string array;  // sign byte, then the coefficient's bytes, low first
    int precision;
    int scale;
    bool plainFraction;
    std::string expected;
  };
  // The last two expected bytes are the exponent field doubled: exponent -2 gives 6174 * 2 =
  // 0x303C, stored as 3C 30, and a negative sign turns 30 into B0. The first array is 0x03D090 =
  // 250000, which becomes 25 (0x19) at exponent -2, or stays 250000 at exponent -6, 0x3034, when
  // left as it stands.
  const Case cases[] = {
      {"0.25 of a DECIMAL(20,6)", std::string("\x00\x90\xD0\x03\0\0\0\0\0\0", 10), 20, 6, true,
       std::string("\x19\0\0\0\0\0\0\0\0\0\0\0\0\0\x3C\x30", 16)},
      {"as it stands", std::string("\x00\x90\xD0\x03\0\0\0\0\0\0", 10), 20, 6, false,
       std::string("\x90\xD0\x03\0\0\0\0\0\0\0\0\0\0\0\x34\x30", 16)},
      {"-1.5", std::string("\x80\x60\xE3\x16\0\0\0\0\0\0", 10), 20, 6, true,
       std::string("\x0F\0\0\0\0\0\0\0\0\0\0\0\0\0\x3E\xB0", 16)},
      {"zero, negative sign", std::string("\x80\0\0\0\0\0\0\0\0\0", 10), 20, 6, true,
       std::string("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x40\x30", 16)},
      {"100.00 stops at exponent 0", std::string("\x00\x10\x27\x00", 4), 5, 2, true,
       std::string("\x64\0\0\0\0\0\0\0\0\0\0\0\0\0\x40\x30", 16)},
      {"an integer keeps its zeros", std::string("\x00\x64\0\0\0\0\0\0\0\0", 10), 20, 0, true,
       std::string("\x64\0\0\0\0\0\0\0\0\0\0\0\0\0\x40\x30", 16)},
      // 2^64 + 4: twenty digits, above one word until a zero is taken off.
      {"twenty digits", std::string("\x00\x04\0\0\0\0\0\0\0\x01", 10), 20, 2, true,
       std::string("\x9A\x99\x99\x99\x99\x99\x99\x19\0\0\0\0\0\0\x3E\x30", 16)},
  };
  for (const Case& c : cases) {
    Decimal value;
    ASSERT_TRUE(decimalDigitArrayToDecimalFloat(reinterpret_cast<const unsigned char*>(c.array.data()),
                                                static_cast<TROBIX_Length>(c.array.size()), c.precision, c.scale,
                                                value, c.plainFraction))
        << c.name;
    unsigned char stored[16];
    // Compared as bytes rather than as numbers, because 25E-2 and 250000E-6 are equal in value and
    // the difference between them is what is tested.
    value.store(stored);
    EXPECT_EQ(c.expected, std::string(reinterpret_cast<const char*>(stored), 16)) << c.name;
  }
}

TEST_F(DecimalConverterTest, PackedFormats) {
  // The length word 0x40000502 asks for 5 digits with 2 after the point. Five digits and the sign
  // nibble C fill three bytes.
  EXPECT_EQ(TROBIX_OK, columnar(decimalBytes(12345, -2), TROBIX_HOSTTYPE_DECIMAL, 0x40000502));
  EXPECT_EQ("\x12\x34\x5C", bytes(3));
  EXPECT_EQ(TROBIX_DATA_TRUNC, columnar(decimalBytes(1234, -3), TROBIX_HOSTTYPE_DECIMAL, 0x40000502));
  EXPECT_EQ(std::string("\x00\x12\x3C", 3), bytes(3));
  // -1234.5 at scale 3 is 1234500; padded to 15 digits, it makes 8 bytes with the sign nibble D.
  EXPECT_EQ(TROBIX_OK, columnar(decimalBytes(12345, -1, true), TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8));
  EXPECT_EQ(std::string("\0\0\0\0\x12\x34\x50\x0D", 8), bytes(8));
  EXPECT_EQ(8, indicator);
  // 1E12 has 13 integer digits, and 15 digits with 3 for the fraction leave 12.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] {
              columnar(decimalBytes(1, 12), TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8);
            }));
  EXPECT_EQ(200410, conversionErrorOf(options, [&] {
              columnar(decimalBytes(1, 0), TROBIX_HOSTTYPE_QIV_PACKED_15_3, 14);
            }));
  EXPECT_EQ(0x77, buffer[0]);
  EXPECT_EQ(200414, conversionErrorOf(options, [&] {
              columnar(decimalBytes(1, 0), TROBIX_HOSTTYPE_DECFLOAT_IBM, 12);
            }));
  // Even with 16 digits written out, 1E400 needs the exponent 385, and the 8-byte form ends at
  // 369.
  EXPECT_EQ(200403, conversionErrorOf(options, [&] {
              columnar(decimalBytes(1, 400), TROBIX_HOSTTYPE_DECFLOAT_INTEL, 8);
            }));
}

// A zero carries an exponent like any other value (0.00 is zero with exponent
// -2), but it has no digit to drop and none to overflow: every host type gets a
// plain zero and OK. The decimal128 bytes are written out: low word 0, so
// bytes 0 to 13 are 0; bytes 14 and 15 hold the biased exponent (e + 6176)
// shifted left by one, and the sign in bit 7 of byte 15.
TEST_F(DecimalConverterTest, ZeroWithAnyExponentIsZeroForEveryHostType) {
  struct Zero {
    int exponent;
    unsigned char byte14;
    unsigned char byte15Positive;
    unsigned char byte15Negative;
  };
  // Exponent -1 gives the field 6175, doubled 0x303E, so the bytes are 3E and 30; the negative
  // column adds 0x80 to the upper one. -6176 and 6111 are the two ends of the exponent range.
  const Zero zeros[] = {
      {-1, 0x3E, 0x30, 0xB0},    {-3, 0x3A, 0x30, 0xB0},   {-6, 0x34, 0x30, 0xB0},
      {-6176, 0x00, 0x00, 0x80}, {0, 0x40, 0x30, 0xB0},    {1, 0x42, 0x30, 0xB0},
      {100, 0x08, 0x31, 0xB1},   {6111, 0xFE, 0x5F, 0xDF},
  };
  struct Target {
    TROBIX_HostType type;
    TROBIX_Length length;
    const ValueMetaData* column;
    std::string expected;  // the bytes written, not checked when empty
    TROBIX_Length indicator;
  };
  const std::string z8(8, '\0');
  // The text rows follow the column: a floating one shows 0, DECIMAL(10,2) shows 0.00. The
  // expected bytes are left empty for decimal floats, which may keep an exponent, and for the
  // numeric structure, whose magnitude is checked apart. The 8-byte floats also meet exponents
  // beyond their own range, where a zero must still be accepted.
  const Target targets[] = {
      {TROBIX_HOSTTYPE_UINT1, 1, &floating, std::string(1, '\0'), 1},
      {TROBIX_HOSTTYPE_INT1, 1, &floating, std::string(1, '\0'), 1},
      {TROBIX_HOSTTYPE_UINT2, 2, &fixed10_2, std::string(2, '\0'), 2},
      {TROBIX_HOSTTYPE_INT2, 2, &floating, std::string(2, '\0'), 2},
      {TROBIX_HOSTTYPE_UINT4, 4, &floating, std::string(4, '\0'), 4},
      {TROBIX_HOSTTYPE_INT4, 4, &fixed10_2, std::string(4, '\0'), 4},
      {TROBIX_HOSTTYPE_UINT8, 8, &floating, z8, 8},
      {TROBIX_HOSTTYPE_INT8, 8, &floating, z8, 8},
      {TROBIX_HOSTTYPE_DOUBLE, 8, &floating, z8, 8},  // +0.0
      {TROBIX_HOSTTYPE_FLOAT, 4, &fixed10_2, std::string(4, '\0'), 4},
      {TROBIX_HOSTTYPE_ASCII, 16, &floating, std::string("0\0", 2), 1},
      {TROBIX_HOSTTYPE_UTF8, 16, &fixed10_2, std::string("0.00\0", 5), 4},
      {TROBIX_HOSTTYPE_UCS2_LE, 16, &floating, std::string("0\0\0\0", 4), 2},
      {TROBIX_HOSTTYPE_UCS4_BE, 32, &fixed10_2, std::string("\0\0\0" "0" "\0\0\0." "\0\0\0" "0" "\0\0\0" "0", 16), 16},
      {TROBIX_HOSTTYPE_ODBCNUMERIC, 19, &floating, "", 19},
      {TROBIX_HOSTTYPE_ODBCNUMERIC, 19, &fixed10_2, "", 19},
      {TROBIX_HOSTTYPE_DECFLOAT_IBM, 8, &floating, "", 8},
      {TROBIX_HOSTTYPE_DECFLOAT_IBM, 16, &floating, "", 16},
      {TROBIX_HOSTTYPE_DECFLOAT_INTEL, 8, &floating, "", 8},
      {TROBIX_HOSTTYPE_DECFLOAT_INTEL, 16, &floating, "", 16},
  };
  options.terminateString = true;
  for (const Zero& z : zeros) {
    for (bool negative : {false, true}) {
      std::string value(16, '\0');
      value[14] = static_cast<char>(z.byte14);
      value[15] = static_cast<char>(negative ? z.byte15Negative : z.byte15Positive);
      for (const Target& t : targets) {
        options.valueMetaData = t.column;
        // Reset for each target, so that a value left by the one before cannot pass for a written
        // one.
        indicator = 0;
        EXPECT_EQ(TROBIX_OK, columnar(value, t.type, t.length)) << z.exponent << ' ' << negative << ' ' << t.type;
        EXPECT_EQ(t.indicator, indicator) << z.exponent << ' ' << negative << ' ' << t.type;
        if (!t.expected.empty()) {
          EXPECT_EQ(t.expected, bytes(t.expected.size())) << z.exponent << ' ' << negative << ' ' << t.type;
        }
        if (t.type == TROBIX_HOSTTYPE_ODBCNUMERIC) {
          // precision, scale, sign, then 16 bytes of magnitude
          EXPECT_EQ(std::string(16, '\0'), std::string(reinterpret_cast<const char*>(buffer) + 3, 16)) << z.exponent;
        }
      }
      // Packed: the digit nibbles are all zero; the sign nibble is the
      // format's own business and not what this case is about.
      options.valueMetaData = &floating;
      EXPECT_EQ(TROBIX_OK, columnar(value, TROBIX_HOSTTYPE_DECIMAL, 0x40000502)) << z.exponent << ' ' << negative;
      EXPECT_EQ(std::string("\0\0", 2), bytes(2)) << z.exponent << ' ' << negative;
      EXPECT_EQ(0, buffer[2] & 0xF0) << z.exponent << ' ' << negative;
      EXPECT_EQ(3, indicator);
      EXPECT_EQ(TROBIX_OK, columnar(value, TROBIX_HOSTTYPE_QIV_PACKED_8_3, 8)) << z.exponent << ' ' << negative;
      EXPECT_EQ(std::string(7, '\0'), bytes(7)) << z.exponent << ' ' << negative;
      EXPECT_EQ(0, buffer[7] & 0xF0) << z.exponent << ' ' << negative;
      // For a positive zero the sign nibble is known, so the whole field is compared: 3 digits and
      // C make two bytes.
      if (!negative) {
        EXPECT_EQ(TROBIX_OK, columnar(value, TROBIX_HOSTTYPE_DECIMAL, 0x40000300)) << z.exponent;
        EXPECT_EQ(std::string("\x00\x0C", 2), bytes(2)) << z.exponent;
      }
    }
  }
}

// The digit array of a zero in a DECIMAL(5,2) column is zero with exponent
// -2, in both signs.
TEST_F(DecimalConverterTest, DigitArrayZerosAreZeroForNumericHostTypes) {
  options.valueMetaData = &fixed5_2;
  struct Target {
    TROBIX_HostType type;
    std::size_t offset;  // the numeric structure's magnitude follows precision, scale and sign
    std::size_t width;
  };
  const Target numeric[] = {{TROBIX_HOSTTYPE_UINT1, 0, 1},   {TROBIX_HOSTTYPE_INT2, 0, 2},
                            {TROBIX_HOSTTYPE_UINT4, 0, 4},   {TROBIX_HOSTTYPE_INT4, 0, 4},
                            {TROBIX_HOSTTYPE_INT8, 0, 8},    {TROBIX_HOSTTYPE_DOUBLE, 0, 8},
                            {TROBIX_HOSTTYPE_FLOAT, 0, 4},   {TROBIX_HOSTTYPE_ODBCNUMERIC, 3, 16}};
  for (const std::string& zero : {std::string(4, '\0'), std::string("\x80\0\0\0", 4)}) {
    for (const Target& t : numeric) {
      // One length serves the whole table: 19 bytes hold the numeric structure, the widest target.
      EXPECT_EQ(TROBIX_OK, rowSlot(zero, t.type, 19)) << t.type;
      EXPECT_EQ(std::string(t.width, '\0'), std::string(reinterpret_cast<const char*>(buffer) + t.offset, t.width))
          << t.type;
    }
    EXPECT_EQ(TROBIX_OK, rowSlot(zero, TROBIX_HOSTTYPE_DECIMAL, 0x40000502));
    // The sign nibble is C for both arrays, as decoding drops the sign of a zero.
    EXPECT_EQ(std::string("\0\0\x0C", 3), bytes(3));
  }
}

TEST_F(DecimalConverterTest, PlainNullAndShortValues) {
  std::string nan(16, '\0');
  nan[15] = 0x70;
  DataConversion::DatabaseValue v;
  v.data = reinterpret_cast<const unsigned char*>(nan.data());
  v.size = 16;
  host.length = 4;
  // Here the NaN counts as a null value: the call succeeds and the indicator is -1. Converting the
  // same bytes through columnar is an invalid value instead.
  EXPECT_EQ(TROBIX_OK,
            DataConversion::convertDatabaseToHostValue(TypeCode_DECIMAL, v, TROBIX_HOSTTYPE_INT4, host, options));
  EXPECT_EQ(-1, indicator);
  EXPECT_EQ(200400, conversionErrorOf(options, [&] { columnar(std::string(15, '\0'), TROBIX_HOSTTYPE_INT4, 4); }));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
