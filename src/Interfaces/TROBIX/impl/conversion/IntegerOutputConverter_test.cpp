/*
 * Checks the SMALLINT and INTEGER converters by encoding a value as a wire payload, converting it
 * into a small buffer and comparing the raw bytes and the indicator. The buffer starts out filled
 * with 0x77, so a byte the converter did not touch can be told from one it wrote. Host length and
 * options are fixture state that a test changes as it goes, and each setting holds until the next
 * assignment. The cases cover range limits, floating point, ODBC numeric, truncated text, packed
 * decimal and decimal float.
 */
#include "Interfaces/TROBIX/impl/conversion/IntegerOutputConverter.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/ConversionErrorNumber.hpp"
#include "testsupport/Hex.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using testsupport::conversionErrorOf;

// The host value points at the fixture's own buffer and indicator. GoogleTest builds a new fixture
// for each test, so changed lengths and options do not carry over.
class IntegerConverterTest : public ::testing::Test {
 protected:
  IntegerConverterTest() {
    std::memset(buffer, 0x77, sizeof buffer);
    host.data = buffer;
    host.length = sizeof buffer;
    host.indicator = &indicator;
  }
  // Passes the bare payload to convert, without the marker byte that plainPayload would strip.
  TROBIX_Retcode convertInt(std::int32_t v, TROBIX_HostType type) {
    unsigned char payload[4];
    std::memcpy(payload, &v, 4);  // the test machine is little-endian like the wire
    return IntegerOutputConverter<3>::convert(type, payload, 4, host, options);
  }
  TROBIX_Retcode convertSmall(std::int16_t v, TROBIX_HostType type) {
    unsigned char payload[2];
    std::memcpy(payload, &v, 2);
    return SmallIntOutputConverter<2>::convert(type, payload, 2, host, options);
  }
  // Takes an explicit count because the expected output often contains zero bytes.
  std::string bytes(std::size_t n) const { return std::string(reinterpret_cast<const char*>(buffer), n); }

  unsigned char buffer[40];
  TROBIX_Length indicator = 0;
  DataConversion::HostValue host;
  DataConversion::ConversionOptions options;
};

TEST_F(IntegerConverterTest, RangesOfTheIntegerHostTypes) {
  struct Case {
    std::int32_t v;
    TROBIX_HostType type;
    const char* expected;  // little-endian bytes, or null for an overflow
  };
  const Case cases[] = {
      {255, TROBIX_HOSTTYPE_UINT1, "\xFF"},
      {256, TROBIX_HOSTTYPE_UINT1, nullptr},
      {-1, TROBIX_HOSTTYPE_UINT1, nullptr},
      {-128, TROBIX_HOSTTYPE_INT1, "\x80"},
      {128, TROBIX_HOSTTYPE_INT1, nullptr},
      {-1, TROBIX_HOSTTYPE_UINT2, nullptr},
      {2147483647, TROBIX_HOSTTYPE_INT2, nullptr},
      {-1, TROBIX_HOSTTYPE_UINT4, nullptr},
      {-1, TROBIX_HOSTTYPE_UINT8, nullptr},
      {-2, TROBIX_HOSTTYPE_INT8, "\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"},
      {5, TROBIX_HOSTTYPE_INT4, "\x05\0\0\0"},
  };
  for (const Case& c : cases) {
    // Buffer and indicator are reset for each case, so the overflow branch can prove that neither
    // was written.
    std::memset(buffer, 0x77, sizeof buffer);
    indicator = 99;
    if (c.expected == nullptr) {
      DataConversion::ConversionError e;
      options.error = &e;
      EXPECT_EQ(TROBIX_OVERFLOW, convertInt(c.v, c.type)) << c.v << " into " << c.type << " did not overflow";
      // The error object lives only in this block, so the pointer is cleared before it goes out of
      // scope.
      options.error = nullptr;
      EXPECT_EQ(TROBIX_OVERFLOW, e.getReturnCode());
      EXPECT_EQ(std::to_string(c.v), e.getValue());
      EXPECT_EQ(0x77, buffer[0]);
      EXPECT_EQ(99, indicator);
      continue;
    }
    EXPECT_EQ(TROBIX_OK, convertInt(c.v, c.type));
    // strlen stops at the first zero byte and would give 1 for the INT4 case, so its width is
    // stated by hand. The other expected strings contain no zero byte.
    const std::size_t n = c.type == TROBIX_HOSTTYPE_INT4 ? 4 : std::strlen(c.expected);
    EXPECT_EQ(std::string(c.expected, n), bytes(n)) << c.v << " into " << c.type;
    EXPECT_EQ(static_cast<TROBIX_Length>(n), indicator);
  }
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { convertSmall(-1, TROBIX_HOSTTYPE_UINT2); }));
  EXPECT_EQ(TROBIX_OK, convertSmall(-32768, TROBIX_HOSTTYPE_INT2));
  EXPECT_EQ(std::string("\x00\x80", 2), bytes(2));
}

TEST_F(IntegerConverterTest, FloatingPointAndOdbcNumeric) {
  // 16777217 is 2^24 + 1, the first positive integer a float cannot hold; the tie rounds to the
  // even 16777216, while double keeps it.
  EXPECT_EQ(TROBIX_OK, convertInt(16777217, TROBIX_HOSTTYPE_FLOAT));
  float f = 0;
  std::memcpy(&f, buffer, 4);
  EXPECT_EQ(16777216.0f, f);
  EXPECT_EQ(TROBIX_OK, convertInt(16777217, TROBIX_HOSTTYPE_DOUBLE));
  double d = 0;
  std::memcpy(&d, buffer, 8);
  EXPECT_EQ(16777217.0, d);
  EXPECT_EQ(8, indicator);

  EXPECT_EQ(TROBIX_OK, convertInt(-5, TROBIX_HOSTTYPE_ODBCNUMERIC));
  EXPECT_EQ(19, indicator);
  // Precision 10, scale 0, sign 0 for negative, then the magnitude 5 in the first of 16
  // little-endian bytes: 19 bytes in all. The SMALLINT below shows precision 5 and sign 1.
  EXPECT_EQ(std::string("\x0A\x00\x00\x05", 4) + std::string(15, '\0'), bytes(19));
  EXPECT_EQ(TROBIX_OK, convertSmall(7, TROBIX_HOSTTYPE_ODBCNUMERIC));
  EXPECT_EQ(std::string("\x05\x00\x01\x07", 4), bytes(4));
}

TEST_F(IntegerConverterTest, TextCutToTheBufferWithItsTerminator) {
  options.terminateString = true;
  // Exactly the 11 characters of -2147483648 and a terminator. The value is written as a
  // subtraction because 2147483648 is not an int literal.
  host.length = 12;
  EXPECT_EQ(TROBIX_OK, convertInt(-2147483647 - 1, TROBIX_HOSTTYPE_ASCII));
  EXPECT_EQ(std::string("-2147483648\0", 12), bytes(12));
  EXPECT_EQ(11, indicator);
  // One byte less costs the last digit, not the terminator. The indicator still reports the full
  // 11 bytes.
  host.length = 11;
  std::memset(buffer, 0x77, sizeof buffer);
  EXPECT_EQ(TROBIX_DATA_TRUNC, convertInt(-2147483647 - 1, TROBIX_HOSTTYPE_UTF8));
  EXPECT_EQ(std::string("-214748364\0\x77", 12), bytes(12));
  EXPECT_EQ(11, indicator);
  // With no room at all not even a terminator is written, yet the indicator gives the length
  // needed.
  host.length = 0;
  std::memset(buffer, 0x77, sizeof buffer);
  EXPECT_EQ(TROBIX_DATA_TRUNC, convertInt(-2147483647 - 1, TROBIX_HOSTTYPE_CESU8));
  EXPECT_EQ(0x77, buffer[0]);
  EXPECT_EQ(11, indicator);

  // Five bytes hold one 2-byte character and a 2-byte terminator; the odd fifth byte stays
  // untouched.
  host.length = 5;
  EXPECT_EQ(TROBIX_DATA_TRUNC, convertInt(42, TROBIX_HOSTTYPE_UCS2_LE));
  EXPECT_EQ(std::string("4\0\0\0\x77", 5), bytes(5));
  EXPECT_EQ(4, indicator);
  // Three bytes are less than one 4-byte unit, so nothing is written, while the indicator reports
  // 8 bytes for two characters.
  host.length = 3;
  std::memset(buffer, 0x77, sizeof buffer);
  EXPECT_EQ(TROBIX_DATA_TRUNC, convertInt(42, TROBIX_HOSTTYPE_UCS4_BE));
  EXPECT_EQ(0x77, buffer[0]);
  EXPECT_EQ(8, indicator);
  host.length = 12;
  EXPECT_EQ(TROBIX_OK, convertInt(42, TROBIX_HOSTTYPE_UCS4_BE));
  // The literal is split because \0 followed directly by 4 would be read as a single octal escape.
  EXPECT_EQ(std::string("\0\0\0" "4\0\0\0" "2\0\0\0\0", 12), bytes(12));
}

TEST_F(IntegerConverterTest, DecimalTextOfEdgeValues) {
  options.terminateString = true;
  host.length = sizeof buffer;
  const struct {
    std::int32_t v;
    const char* text;
  } ints[] = {{0, "0"}, {-1, "-1"}, {7, "7"}, {-10, "-10"}, {1000000000, "1000000000"},
              {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
  for (const auto& c : ints) {
    EXPECT_EQ(TROBIX_OK, convertInt(c.v, TROBIX_HOSTTYPE_ASCII)) << c.text;
    // The extra byte compared is the terminator.
    EXPECT_EQ(std::string(c.text) + '\0', bytes(std::strlen(c.text) + 1));
    EXPECT_EQ(static_cast<TROBIX_Length>(std::strlen(c.text)), indicator);
  }
  const struct {
    std::int16_t v;
    const char* text;
  } smalls[] = {{0, "0"}, {-32768, "-32768"}, {32767, "32767"}, {255, "255"}};
  for (const auto& c : smalls) {
    EXPECT_EQ(TROBIX_OK, convertSmall(c.v, TROBIX_HOSTTYPE_UTF8)) << c.text;
    EXPECT_EQ(std::string(c.text) + '\0', bytes(std::strlen(c.text) + 1));
  }
}

TEST_F(IntegerConverterTest, PackedDecimalAndDecimalFloat) {
  // 123 at scale 2 is 12300; five digits and the sign nibble C fill three bytes.
  host.length = 0x40000502;  // precision 5, scale 2
  EXPECT_EQ(TROBIX_OK, convertInt(123, TROBIX_HOSTTYPE_DECIMAL));
  EXPECT_EQ("\x12\x30\x0C", bytes(3));
  EXPECT_EQ(3, indicator);
  // Four digits and a sign make five nibbles, so a zero nibble is put in front: 0, 0042, D for
  // minus.
  host.length = 0x40000400;
  EXPECT_EQ(TROBIX_OK, convertInt(-42, TROBIX_HOSTTYPE_DECIMAL));
  EXPECT_EQ(std::string("\x00\x04\x2D", 3), bytes(3));
  // At scale 2 the value 1234 needs six digits, 123400, but the precision allows five.
  host.length = 0x40000502;
  EXPECT_EQ(200403, conversionErrorOf(options, [&] { convertInt(1234, TROBIX_HOSTTYPE_DECIMAL); }));
  host.length = 0x40000300;
  EXPECT_EQ(TROBIX_OK, convertInt(0, TROBIX_HOSTTYPE_DECIMAL));
  EXPECT_EQ(std::string("\x00\x0C", 2), bytes(2));

  // 12 bytes is no decimal float length, and the buffer must stay as it was.
  host.length = 12;
  std::memset(buffer, 0x77, sizeof buffer);
  EXPECT_EQ(200414, conversionErrorOf(options, [&] { convertInt(1, TROBIX_HOSTTYPE_DECFLOAT_INTEL); }));
  EXPECT_EQ(0x77, buffer[0]);
  // A longer buffer is accepted, but only 16 bytes are written, as the check of byte 16 shows.
  host.length = 32;
  EXPECT_EQ(TROBIX_OK, convertInt(-5, TROBIX_HOSTTYPE_DECFLOAT_INTEL));
  EXPECT_EQ(16, indicator);
  // The coefficient 5 comes first in little-endian order; the last two bytes hold the exponent
  // and, in the top bit, the minus sign.
  EXPECT_EQ(std::string("\x05\0\0\0\0\0\0\0\0\0\0\0\0\0\x40\xB0", 16), bytes(16));
  EXPECT_EQ(0x77, buffer[16]);
  host.length = 8;
  EXPECT_EQ(TROBIX_OK, convertInt(1, TROBIX_HOSTTYPE_DECFLOAT_IBM));
  EXPECT_EQ(8, indicator);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
