/*
 * Feeds hand-built 16-byte values to a translator through its public methods and checks return
 * codes together with targets, indicators and error texts. Values come from a coefficient and an
 * exponent, or from Decimal::fromString where text is needed. The output tests go by target kind
 * and text format; the last test writes text parameters and reads the bytes back from the part.
 * Some targets and indicators are preset to odd values, which shows that a refused conversion
 * leaves them alone. Errors pile up in one fake item per test, so it is cleared before later
 * checks that pick a message by position.
 */
#include "Interfaces/TROBIX/impl/conversion/DecimalTranslator.hpp"

#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// The 16 wire bytes of c × 10^e.
Bytes wire(long long c, int e) {
  // The low word holds the magnitude and the high word the biased exponent from bit 49 up. A
  // coefficient of 64 bits or less never reaches the high word, so the two parts cannot collide.
  std::uint64_t w[2] = {static_cast<std::uint64_t>(c < 0 ? -c : c),
                        static_cast<std::uint64_t>(e + Decimal::kExponentBias) << 49};
  // The sign is a separate top bit, not two's complement: -5 × 10^-1 differs from 5 × 10^-1 in
  // this bit alone.
  if (c < 0) w[1] |= std::uint64_t{1} << 63;
  Bytes b(16);
  // Copies the words in host byte order, low word first, which matches the wire layout on a
  // little-endian machine.
  std::memcpy(b.data(), w, 16);
  return b;
}

// wire() cannot produce this value, since 0 is not below 0 and the sign bit stays clear. Byte 15
// is the top byte of the high word, so 0x80 sets bit 63.
Bytes negativeZero() {
  Bytes b = wire(0, 0);
  b[15] |= 0x80;
  return b;
}

class DecimalTranslatorTest : public ::testing::Test {
 protected:
  // Index 3 is what the expected messages show as "(3)". A scale of 32767 selects the floating
  // format; smaller ones used here are fixed scales.
  DecimalTranslator column(int precision, int scale) {
    return DecimalTranslator(3, columnEntry(TypeCode_DECIMAL, static_cast<std::int16_t>(precision),
                                            static_cast<std::uint16_t>(scale)),
                             ColumnNames(), m_item);
  }
  // Returns what was written, up to the first '#' of the prefilled buffer, so a terminator shows
  // up as a NUL inside the string and an untouched buffer gives "". An expected indicator of -99
  // means it was not written. The size must not exceed the 160 bytes of the buffer.
  std::string ascii(const DecimalTranslator& t, const Bytes& v, TROBIX_Length size, bool terminate,
                    TROBIX_Retcode expected, TROBIX_Length expectedIndicator) {
    char buffer[160];
    std::memset(buffer, '#', sizeof buffer);
    TROBIX_Length ind = -99;
    EXPECT_EQ(expected, t.translateAsciiOutput(v.data(), buffer, size, &ind, terminate, false, m_item, nullptr));
    EXPECT_EQ(expectedIndicator, ind);
    const char* end = static_cast<const char*>(std::memchr(buffer, '#', sizeof buffer));
    const char* stop = end == nullptr ? buffer + sizeof buffer : end;
    return std::string(static_cast<const char*>(buffer), stop);
  }

  FakeTranslatorItem m_item;
};

TEST_F(DecimalTranslatorTest, IntegerOutputs) {
  DecimalTranslator t = column(34, 32767);
  signed char i8 = 9;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(wire(127, 0).data(), i8, &ind, m_item));
  EXPECT_EQ(127, i8);
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(wire(128, 0).data(), i8, &ind, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (3) source type DECIMAL, target type INT1, value '0.128E3'",
               m_item.firstMessage());
  EXPECT_EQ(127, i8);
  // 1300 modulo 256 is 20, which would fit, so this fails if the range is checked only after
  // narrowing to eight bits.
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(wire(1300, 0).data(), i8, &ind, m_item));
  EXPECT_EQ(TROBIX_DATA_TRUNC, t.translateOutput(wire(-5, -1).data(), i8, &ind, m_item));
  EXPECT_EQ(0, i8);
  // A positive exponent has to be multiplied in before the range check: 12 × 10 = 120 fits, 13 ×
  // 10 = 130 does not, though both coefficients do.
  EXPECT_EQ(TROBIX_OK, t.translateOutput(wire(12, 1).data(), i8, &ind, m_item));
  EXPECT_EQ(120, i8);
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(wire(13, 1).data(), i8, &ind, m_item));
  // Scale padding is no loss: 5.00 is 5.
  EXPECT_EQ(TROBIX_OK, t.translateOutput(wire(500, -2).data(), i8, &ind, m_item));
  EXPECT_EQ(5, i8);
  unsigned char u8 = 1;
  // The whole part would be 0, yet a negative value is out of range for an unsigned target; the
  // signed case above accepts it with a truncation.
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(wire(-5, -1).data(), u8, &ind, m_item));
  EXPECT_EQ(TROBIX_OK, t.translateOutput(negativeZero().data(), u8, &ind, m_item));
  EXPECT_EQ(0, u8);
  std::uint64_t u64 = 0;
  // 2^64 - 1 is the largest value that fits, and one more must overflow. Both exceed long long, so
  // wire() cannot build them.
  Decimal max;
  ASSERT_EQ(TROBIX_OK, max.fromString("18446744073709551615"));
  EXPECT_EQ(TROBIX_OK, t.translateOutput(max.data(), u64, &ind, m_item));
  EXPECT_EQ(18446744073709551615ull, u64);
  ASSERT_EQ(TROBIX_OK, max.fromString("18446744073709551616"));
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(max.data(), u64, &ind, m_item));

  const std::uint64_t infinity[2] = {0, 0x6000000000000000ull};
  const std::uint64_t null[2] = {0, 0x7000000000000000ull};
  // Drops the earlier overflows, so that infinity's error becomes the first entry and the NULL
  // error the second, which is read with index 1 below.
  m_item.error.clear();
  int i32 = 0;
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(reinterpret_cast<const unsigned char*>(infinity), i32, &ind, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (3) source type DECIMAL, target type INT4, value 'inf'",
               m_item.firstMessage());
  // A NULL that reaches a numeric conversion is an error, not a zero, so a caller has to ask
  // isNull first.
  EXPECT_EQ(TROBIX_NOT_OK, t.translateOutput(reinterpret_cast<const unsigned char*>(null), i32, &ind, m_item));
  EXPECT_EQ(-10802, m_item.error.getErrorCode(1));
  EXPECT_TRUE(t.isNull(reinterpret_cast<const unsigned char*>(null), m_item));
  EXPECT_FALSE(t.isNull(reinterpret_cast<const unsigned char*>(infinity), m_item));
}

TEST_F(DecimalTranslatorTest, FloatingPointAndNumericOutputs) {
  DecimalTranslator t = column(10, 2);
  double d = 0;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(wire(-12345, -2).data(), d, &ind, m_item));
  EXPECT_EQ(-123.45, d);
  EXPECT_EQ(8, ind);
  Decimal huge;
  ASSERT_EQ(TROBIX_OK, huge.fromString("1E400"));
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(huge.data(), d, &ind, m_item));
  // The refused 1E400 left the earlier result in place.
  EXPECT_EQ(-123.45, d);
  float f = 0;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(wire(15, -1).data(), f, &ind, m_item));
  EXPECT_EQ(1.5f, f);
  EXPECT_EQ(4, ind);
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(wire(1, 39).data(), f, &ind, m_item));
  // 1E-50 lies below the smallest float, about 1.4E-45, and is refused instead of becoming 0.
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateOutput(wire(1, -50).data(), f, &ind, m_item));

  SQL_NUMERIC_STRUCT n;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(wire(150, -2).data(), n, &ind, m_item));
  // The struct holds 1.50 as the integer 150 with scale 2; sign 1 means positive. The indicator is
  // the struct's size: three single bytes and 16 value bytes.
  EXPECT_EQ(150, n.val[0]);
  EXPECT_EQ(2, n.scale);
  EXPECT_EQ(1, n.sign);
  EXPECT_EQ(19, ind);

  unsigned char buffer[16];
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, t.translateIBMDecFloatOutput(wire(1, 0).data(), reinterpret_cast<TROBIX_DecFloat*>(buffer),
                                                        12, &ind, m_item));
  EXPECT_STREQ("Unsupported length 12 of decimal float parameter/column (3)", m_item.firstMessage());
  const Bytes v = wire(-125, -1);
  EXPECT_EQ(TROBIX_OK, t.translateIntelDecFloatOutput(v.data(), reinterpret_cast<TROBIX_DecFloat*>(buffer), 16, &ind,
                                                      m_item));
  EXPECT_EQ(v, Bytes(buffer, buffer + 16));
  Decimal big;
  // Decimal64 ends just below 1E385, so the 8-byte target overflows although the 16-byte wire
  // value holds it easily.
  ASSERT_EQ(TROBIX_OK, big.fromString("1E385"));
  EXPECT_EQ(TROBIX_OVERFLOW, t.translateIntelDecFloatOutput(big.data(), reinterpret_cast<TROBIX_DecFloat*>(buffer), 8,
                                                            &ind, m_item));

  unsigned char packed[3];
  EXPECT_EQ(TROBIX_OK, t.translateDecimalOutput(wire(12345, -2).data(), reinterpret_cast<char*>(packed), 0x40000502,
                                                nullptr, m_item));
  // Five digits and a sign nibble fill three bytes: 12, 34, 5C. The point is not stored.
  EXPECT_EQ((Bytes{0x12, 0x34, 0x5C}), Bytes(packed, packed + 3));
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, t.translateDecimalOutput(wire(1, 0).data(), reinterpret_cast<char*>(packed), 10, nullptr,
                                                    m_item));
  EXPECT_EQ(-10415, m_item.error.getErrorCode(0));
}

// The same answers as the columnar and row-slot forms: beyond every double
// refused, a non-zero value below every double zero with the loss reported,
// below every float refused.
TEST_F(DecimalTranslatorTest, DoublesAndFloatsAtTheEdgesOfTheirRanges) {
  DecimalTranslator t = column(38, 32767);
  // The expected value is compared only where doubleRc is not an overflow. The second row lies
  // just above the largest double, and the fifth just under half of the smallest one, so it rounds
  // to zero, while the sixth is that smallest double itself. A true zero reports no loss, whatever
  // its exponent.
  const struct {
    const char* text;
    TROBIX_Retcode doubleRc;
    double expected;
    TROBIX_Retcode floatRc;
  } cases[] = {
      {"1E400", TROBIX_OVERFLOW, 0, TROBIX_OVERFLOW},
      {"-1.7976931348623159E308", TROBIX_OVERFLOW, 0, TROBIX_OVERFLOW},
      {"1E-400", TROBIX_DATA_TRUNC, 0.0, TROBIX_OVERFLOW},
      {"-1E-6176", TROBIX_DATA_TRUNC, -0.0, TROBIX_OVERFLOW},
      {"2.4703282292062327E-324", TROBIX_DATA_TRUNC, 0.0, TROBIX_OVERFLOW},
      {"4.9406564584124654E-324", TROBIX_OK, 4.9406564584124654e-324, TROBIX_OVERFLOW},
      {"0E-6176", TROBIX_OK, 0.0, TROBIX_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Decimal v;
    ASSERT_EQ(TROBIX_OK, v.fromString(c.text));
    double d = 12345;
    TROBIX_Length ind = -99;
    EXPECT_EQ(c.doubleRc, t.translateOutput(v.data(), d, &ind, m_item));
    if (c.doubleRc == TROBIX_OVERFLOW) {
      EXPECT_EQ(12345, d);
      EXPECT_EQ(-99, ind);
    } else {
      EXPECT_EQ(c.expected, d);
      // -0.0 compares equal to 0.0, so the sign needs its own check: -1E-6176 must become negative
      // zero.
      EXPECT_EQ(std::signbit(c.expected), std::signbit(d));
      EXPECT_EQ(8, ind);
    }
    float f = 7;
    EXPECT_EQ(c.floatRc, t.translateOutput(v.data(), f, &ind, m_item));
  }
}

TEST_F(DecimalTranslatorTest, FloatingText) {
  DecimalTranslator t = column(34, 32767);
  struct Case {
    long long c;
    int e;
    std::string text;
  };
  // The rows straddle the switch between plain and exponent notation: 10^63 has 64 digits and is
  // written out, 10^64 becomes "1.E64"; 64 places after the point are written out, 65 become
  // "0.1E-64". Trailing zeros within the coefficient stay, so 500 × 10^-2 is "5.00", while zero
  // loses its exponent.
  const Case cases[] = {
      {1, 64, "1.E64"},
      {15, 99, "1.5E100"},
      {1, 63, "1" + std::string(63, '0')},
      {1, -64, "0." + std::string(63, '0') + "1"},
      {1, -65, "0.1E-64"},
      {1, -70, "0.1E-69"},
      {123, -5, "0.00123"},
      {12345, -2, "123.45"},
      {500, -2, "5.00"},
      {123, 2, "12300"},
      {-15, -1, "-1.5"},
      {0, 5, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, ascii(t, wire(c.c, c.e), 150, false, TROBIX_OK, static_cast<TROBIX_Length>(c.text.size())));
  }
  EXPECT_EQ("0", ascii(t, negativeZero(), 150, false, TROBIX_OK, 1));
  // With termination, 4 bytes leave room for three characters; the indicator still reports the 6
  // the whole text needs. The next line shows that exactly 6 bytes suffice without a terminator.
  EXPECT_EQ(std::string("123\0", 4), ascii(t, wire(12345, -2), 4, true, TROBIX_DATA_TRUNC, 6));
  EXPECT_EQ("123.45", ascii(t, wire(12345, -2), 6, false, TROBIX_OK, 6));
}

TEST_F(DecimalTranslatorTest, FixedText) {
  DecimalTranslator t = column(10, 2);
  struct Case {
    long long c;
    int e;
    std::string text;
    TROBIX_Retcode rc;
  };
  // Values are padded or cut to two places, never rounded up. Cutting 1.2345 to 1.23 loses 45 and
  // reports it.
  const Case cases[] = {
      {15, -1, "1.50", TROBIX_OK},    {5, -2, "0.05", TROBIX_OK},        {0, 0, "0.00", TROBIX_OK},
      {-123, -1, "-12.30", TROBIX_OK}, {1, 3, "1000.00", TROBIX_OK},     {12345, -4, "1.23", TROBIX_DATA_TRUNC},
      {12300, -4, "1.23", TROBIX_OK},  // only zeros cut: no loss
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.text, ascii(t, wire(c.c, c.e), 40, false, c.rc, static_cast<TROBIX_Length>(c.text.size())));
  }
  DecimalTranslator whole = column(10, 0);
  EXPECT_EQ("1", ascii(whole, wire(15, -1), 40, false, TROBIX_DATA_TRUNC, 1));
  // The sign survives although the digit left is 0, so the length is 2.
  EXPECT_EQ("-0", ascii(whole, wire(-5, -1), 40, false, TROBIX_DATA_TRUNC, 2));
  DecimalTranslator small = column(3, 2);
  m_item.error.clear();
  // Precision 3 with scale 2 leaves one digit before the point, and 1234 needs four. Neither
  // buffer nor indicator is touched.
  EXPECT_EQ("", ascii(small, wire(1234, 0), 40, false, TROBIX_OVERFLOW, -99));
  EXPECT_STREQ("Numeric overflow for parameter/column (3) source type DECIMAL, target type ASCII, value '0.1234E4'",
               m_item.firstMessage());
  // The text is "1.50", so the indicator says 4; a cut for lack of space may fall right after the
  // point.
  EXPECT_EQ(std::string("1.\0", 3), ascii(small, wire(15, -1), 3, true, TROBIX_DATA_TRUNC, 4));

  // The same cut text, in UCS-2 and UCS-4 too.
  char buffer[32];
  TROBIX_Length ind = 0;
  // The buffer is large enough; the truncation reported here comes from the digits beyond the
  // scale. Four characters of four bytes give 16.
  EXPECT_EQ(TROBIX_DATA_TRUNC, t.translateUCS4BEOutput(wire(12345, -4).data(), buffer, 32, &ind, false, m_item));
  EXPECT_EQ(16, ind);
  EXPECT_EQ((Bytes{0, 0, 0, '1', 0, 0, 0, '.'}), Bytes(buffer, buffer + 8));
  EXPECT_EQ(TROBIX_DATA_TRUNC, t.translateUCS2Output(wire(12345, -4).data(), buffer, true, 32, &ind, false, m_item));
  EXPECT_EQ(8, ind);
  EXPECT_EQ((Bytes{'1', 0, '.', 0, '2', 0, '3', 0}), Bytes(buffer, buffer + 8));
  DecimalTranslator floating = column(34, 32767);
  // "1.5" and its terminator take exactly 8 bytes, and the indicator counts the 6 without the
  // terminator.
  EXPECT_EQ(TROBIX_OK, floating.translateUCS2Output(wire(15, -1).data(), buffer, true, 8, &ind, true, m_item));
  EXPECT_EQ((Bytes{0x31, 0, 0x2E, 0, 0x35, 0, 0, 0}), Bytes(buffer, buffer + 8));
  EXPECT_EQ(6, ind);
  // No room for the terminator asked for: a failed conversion, the
  // indicator left alone.
  m_item.error.clear();
  ind = 77;
  // Three bytes cannot hold even one four-byte terminator, nor can one byte hold a UCS-2
  // terminator in the case below.
  EXPECT_EQ(TROBIX_NOT_OK, floating.translateUCS4LEOutput(wire(15, -1).data(), buffer, 3, &ind, true, m_item));
  EXPECT_EQ(77, ind);
  EXPECT_STREQ("Conversion of parameter/column (3) from data type DECIMAL to UCS4 LE failed", m_item.firstMessage());
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, floating.translateUCS2Output(wire(15, -1).data(), buffer, false, 1, &ind, true, m_item));
  EXPECT_STREQ("Conversion of parameter/column (3) from data type DECIMAL to UCS2 (BE) failed",
               m_item.firstMessage());
  EXPECT_EQ(77, ind);
}

TEST_F(DecimalTranslatorTest, TextInputWithSeparator) {
  // Must be set before the translator is built, because the separator is taken once, in the
  // constructor.
  m_item.decimalseparator = ',';
  DecimalTranslator t(1, 1, parameterEntry(TypeCode_DECIMAL), NameBytes(), m_item);
  PartBuffer buffer(64);
  ParametersPart part(buffer.raw());
  // Sends one text and returns the bytes written. Resetting the row offset lets each call start
  // afresh, and rc starts as a failure, so an encoding number without a case fails the check.
  const auto send = [&](const Bytes& text, int encoding) {
    part.m_rowOffset = 0;
    TROBIX_Length ind = static_cast<TROBIX_Length>(text.size());
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    switch (encoding) {
      case 1: rc = t.translateAsciiInput(part, m_item, text.data(), &ind, 0, false, false); break;
      case 2: rc = t.translateUCS2BEInput(part, m_item, text.data(), &ind, 0, false); break;
      case 9: rc = t.translateUCS4LEInput(part, m_item, text.data(), &ind, 0, false); break;
    }
    EXPECT_EQ(TROBIX_OK, rc);
    const unsigned char* start = part.getWriteData();
    return Bytes(start, start + part.m_rowOffset);
  };
  const Bytes text = {' ', ' ', '1', '2', ',', '5'};
  // The second byte counts the text after trimming: 4, not the 6 characters the host passed.
  EXPECT_EQ((Bytes{0x1D, 0x04, '1', '2', '.', '5'}), send(text, 1));
  EXPECT_EQ(text, Bytes({' ', ' ', '1', '2', ',', '5'}));  // the host's text stays as it is
  // Only the first comma is replaced; the second goes out as it is.
  EXPECT_EQ((Bytes{0x1D, 0x05, '1', '.', '2', ',', '3'}), send({'1', ',', '2', ',', '3'}, 1));
  // Two-byte input arrives as one byte per character, so 6 bytes become a text of length 3; the
  // four-byte input below gives the same result.
  EXPECT_EQ((Bytes{0x1D, 0x03, '1', '.', '5'}), send({0, '1', 0, ',', 0, '5'}, 2));
  EXPECT_EQ((Bytes{0x1D, 0x03, '1', '.', '5'}), send({'1', 0, 0, 0, ',', 0, 0, 0, '5', 0, 0, 0}, 9));
  // Tab, carriage return, line feed and blank are skipped in front, while the blank at the end is
  // kept and counted.
  EXPECT_EQ((Bytes{0x1D, 0x02, '7', ' '}), send({'\t', '\r', '\n', ' ', '7', ' '}, 1));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
