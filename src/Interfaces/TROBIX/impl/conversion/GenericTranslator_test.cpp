/*
 * Sends application values of many host types through a translator built for an INT parameter and
 * compares the resulting bytes with rows written out by hand. In most input tests the fixture's
 * bind() rewinds the part, fills a Parameter and calls translateInput, and row() then reads back
 * what lies before the write offset. Failing inputs must give the right code or message and add
 * nothing to the part. The packed decimal output test goes the other way: it hands digits to
 * translateDecimalOutputData and examines the caller's buffer and indicator. The expected rows
 * start with a type code byte, and numbers follow it in little-endian order.
 */
#include "Interfaces/TROBIX/impl/conversion/GenericTranslator.hpp"

#include <cstdint>
#include <cstring>
// gcc's own decimal types, where the compiler has them, check words the
// tests write out by hand.
#if defined(__GNUC__) && !defined(__clang__)
#include <decimal/decimal>
#define TROBIX_TEST_GCC_DECIMAL 1
#endif
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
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
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Takes over the base constructors and gives traceReadData an empty body, so the tests run the
// translation without tracing.
class TestGenericTranslator : public GenericTranslator {
 public:
  using GenericTranslator::GenericTranslator;
  void traceReadData(const unsigned char*, TranslatorItem&) const override {}
};

// Takes `a` by value, so the caller's bytes stay as they were and calls can be nested to build a
// row from several pieces.
Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class GenericTranslatorTest : public ::testing::Test {
 protected:
  // Copies the bytes from the start of the part up to m_rowOffset. Since bind() sets that offset
  // to 0 first, the result is the last value alone, and an empty result means the translation left
  // nothing behind, not even a type code.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }
  // Binds one value of `hosttype` and runs the input dispatch.
  TROBIX_Retcode bind(TROBIX_HostType hosttype, const void* data, TROBIX_Length byteslength = 0,
                      TROBIX_Length* indicator = nullptr) {
    // Without this rewind a second bind in the same test would append to the first row, and
    // without the clear below an old message could pass for the new one.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    Parameter p;
    p.m_hosttype = hosttype;
    // m_data is a pointer to non-const, while the tests bind constants.
    p.m_data = const_cast<void*>(data);
    p.m_byteslength = byteslength;
    p.m_lengthindicator = indicator;
    return m_translator.translateInput(m_datapart, p, m_item, 0, 0, 64);
  }

  // The order of these members matters: they are initialised as declared, the translator takes
  // m_item in its constructor, and the part is laid over m_buffer.
  FakeTranslatorItem m_item;
  // The expected messages name parameter "(2)" and target "INT" because of these arguments. The
  // target type does not choose the wire type: a DOUBLE bound here still travels as a DOUBLE.
  TestGenericTranslator m_translator{2, 2, parameterEntry(TypeCode_INT), NameBytes(), m_item};
  PartBuffer m_buffer{256};
  ParametersPart m_datapart{m_buffer.raw()};
};

// Integers of one, four and eight bytes share type code 0x04 and are widened to eight bytes.
// Signed values are sign-extended, so -2 becomes FE followed by seven FF, while the unsigned
// 4294967295 is filled up with zeros.
TEST_F(GenericTranslatorTest, NumbersTravelLossFree) {
  const int minusOne = -1;
  const unsigned int uintMax = 4294967295u;
  const std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
  // One below the maximum is the largest value that still goes out with type code 0x04; together
  // with int64Max it pins both sides of the border.
  const std::int64_t int64Below = int64Max - 1;
  const std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();
  const std::uint64_t uint64Max = std::numeric_limits<std::uint64_t>::max();
  const double one = 1.0;
  const float half = 0.5f;
  const signed char tiny = -2;
  // The upper half of a 16-byte decimal with exponent 0. The top two bytes read 0x3040, which is
  // the biased exponent 6176 shifted left by one bit; the lower eight bytes hold the integer
  // itself.
  const Bytes decimalTail = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x30};
  struct Case {
    TROBIX_HostType hosttype;
    const void* value;
    Bytes expected;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_INT4, &minusOne, {0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {TROBIX_HOSTTYPE_UINT4, &uintMax, {0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}},
      {TROBIX_HOSTTYPE_INT1, &tiny, {0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {TROBIX_HOSTTYPE_INT8, &int64Below, {0x04, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
      {TROBIX_HOSTTYPE_INT8, &int64Min, {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
      // The largest BIGINT never travels as BIGINT: a DECIMAL carries it.
      {TROBIX_HOSTTYPE_INT8, &int64Max,
       concat({0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, decimalTail)},
      {TROBIX_HOSTTYPE_UINT8, &uint64Max,
       concat({0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, decimalTail)},
      {TROBIX_HOSTTYPE_DOUBLE, &one, {0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
      {TROBIX_HOSTTYPE_FLOAT, &half, {0x06, 0x00, 0x00, 0x00, 0x3F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    EXPECT_EQ(TROBIX_OK, bind(c.hosttype, c.value));
    EXPECT_EQ(c.expected, row());
  }
}

TEST_F(GenericTranslatorTest, PackedDecimalInput) {
  const unsigned char positive[] = {0x12, 0x34, 0x5C};
  // The code is the mark 0x40000000 plus precision times 256 plus scale, here 0x40000502 for
  // DECIMAL(5, 2). The bytes 12 34 5C hold two digits each, except that the last half byte is the
  // sign, so the value is 123.45.
  TROBIX_Length code = 0x40000000 + 256 * 5 + 2;
  ASSERT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_DECIMAL, positive, code, &code));
  // 12345 × 10^-2: coefficient 0x3039, biased exponent 6174.
  EXPECT_EQ(concat(concat({0x05, 0x39, 0x30}, Bytes(12, 0x00)), {0x3C, 0x30}), row());

  struct Case {
    Bytes bcd;
    TROBIX_Length code;
    TROBIX_Length byteslength;
    bool indicator;
    int error;
    const char* message;
  };
  // Each row breaks one rule: a scale above the precision, two bytes where five digits and a sign
  // need three, the half byte A in a digit's place, a code without the 0x40000000 mark, no
  // indicator at all, and more digits than a decimal128 can hold.
  const Case cases[] = {
      {{0x12, 0x34, 0x5C}, 0x40000305, 3, true, -10417,
       "Invalid definition for DECIMAL input value for parameter/column  (2), specified a DECIMAL(3, 5)"},
      {{0x12, 0x34, 0x5C}, 0x40000502, 2, true, -10418, "Buffer for DECIMAL too short for parameter/column (2)"},
      {{0x12, 0x3A, 0x5C}, 0x40000502, 3, true, -10802,
       "Invalid numeric value for parameter/column (2) source type DECIMAL, target type INT"},
      {{0x12, 0x34, 0x5C}, 0x0502, 3, true, -10416,
       "Invalid indicator value for DECIMAL input value for  parameter/column (2)"},
      {{0x12, 0x34, 0x5C}, 0x40000502, 3, false, -10415,
       "Indicator must not be a null pointer for DECIMAL input value  for parameter/column (2)"},
      // 35 significant digits: no decimal128 holds them, so no value is made up.
      {Bytes(18, 0x99), 0x40002300, 18, true, -10802,
       "Invalid numeric value for parameter/column (2) source type DECIMAL, target type INT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Bytes bcd = c.bcd;
    // The last half byte must be a sign. With 9C in place of 99 the value is well formed, 35 nines
    // and a plus, so it is the number of digits that makes it fail.
    if (bcd.size() == 18) bcd[17] = 0x9C;
    TROBIX_Length code2 = c.code;
    // This loop calls translateDecimalInput directly instead of bind(), so it has to rewind the
    // part and clear the error itself.
    m_datapart.m_rowOffset = 0;
    m_item.error.clear();
    EXPECT_EQ(TROBIX_NOT_OK, m_translator.translateDecimalInput(m_datapart, m_item, bcd.data(),
                                                                c.indicator ? &code2 : nullptr, c.byteslength,
                                                                nullptr));
    EXPECT_EQ(c.error, m_item.error.getErrorCode(0));
    EXPECT_STREQ(c.message, m_item.firstMessage());
    EXPECT_TRUE(row().empty());
  }
  // The half byte B marks a negative value on input; the output test below expects D for minus.
  const unsigned char negative[] = {0x12, 0x34, 0x5B};
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_DECIMAL, negative, code, &code));
  EXPECT_EQ(0xB0, row()[16]);  // sign bit with the exponent's top byte
  // This host type needs neither length nor indicator: it implies eight bytes and three decimals.
  // The digits 12345 therefore mean 12.345, printed as 0.12345E2.
  const unsigned char qiv[] = {0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x34, 0x5C};
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_QIV_PACKED_8_3, qiv));
  // Skips the type code byte; the 16 bytes of the decimal follow it.
  Decimal sent(row().data() + 1);
  char text[Decimal::kSimpleStringSize];
  sent.toSimpleString(text);
  EXPECT_STREQ("0.12345E2", text);
}

// The val bytes are little-endian, so 39 30 is 0x3039 or 12345, and scale 2 makes it 123.45. A
// sign of 1 means positive in this ODBC structure. The row must equal the one the packed decimal
// gave for the same number.
TEST_F(GenericTranslatorTest, NumericStructInputLeavesThePartOnFailure) {
  SQL_NUMERIC_STRUCT n;
  std::memset(&n, 0, sizeof n);
  n.precision = 5;
  n.scale = 2;
  n.sign = 1;
  n.val[0] = 0x39;
  n.val[1] = 0x30;
  ASSERT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_ODBCNUMERIC, &n));
  EXPECT_EQ(concat(concat({0x05, 0x39, 0x30}, Bytes(12, 0x00)), {0x3C, 0x30}), row());
  n.val[15] = 1;  // 2^120: no coefficient holds it
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_ODBCNUMERIC, &n));
  EXPECT_STREQ("Conversion of parameter/column (2) from data type NUMERIC to INT failed", m_item.firstMessage());
  EXPECT_TRUE(row().empty());
  // The offset alone would not show a field that was begun and left open, so the size of the
  // pending field is checked as well.
  EXPECT_EQ(0u, m_datapart.m_fieldsize);
}

TEST_F(GenericTranslatorTest, DecimalFloatInputs) {
  // The number 1 with exponent 0: type code, coefficient 1, thirteen zero bytes and the exponent
  // bytes. The three encodings of 1 below must all end up as this same row.
  const Bytes expectedOne = concat({0x05, 0x01}, concat(Bytes(13, 0x00), {0x40, 0x30}));
  // In the 64-bit words exponent 0 is stored as 398, in the 128-bit one as 6176. The IBM words use
  // the densely packed digit layout and the Intel word a binary coefficient, which is why the same
  // number has different leading bytes. The 128-bit array holds its low word first.
  const std::uint64_t dpd64One = 0x2238000000000001ull;
  const std::uint64_t bid64One = 0x31C0000000000001ull;
  const std::uint64_t dpd128One[2] = {1, 0x2208000000000000ull};
  TROBIX_Length eight = 8, sixteen = 16;
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_IBM, &dpd64One, 8, &eight));
  EXPECT_EQ(expectedOne, row());
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_INTEL, &bid64One, 8));
  EXPECT_EQ(expectedOne, row());
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_IBM, dpd128One, 16, &sixteen));
  EXPECT_EQ(expectedOne, row());
  // -12.5 in BID64: the sign, the exponent -1 biased by 398, the coefficient
  // 125; gcc's own decimal64 (BID on this platform) holds the same word.
  const std::uint64_t minusTwelveFive = 0xB1A000000000007Dull;
#ifdef TROBIX_TEST_GCC_DECIMAL
  const std::decimal::decimal64 gcc = std::decimal::make_decimal64(-125LL, -1);
  EXPECT_EQ(0, std::memcmp(&gcc, &minusTwelveFive, 8));
#endif
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_INTEL, &minusTwelveFive, 8));
  char text[Decimal::kSimpleStringSize];
  Decimal(row().data() + 1).toSimpleString(text);
  EXPECT_STREQ("-0.125E2", text);

  // The indicator wins over the byte length: the buffer is given as 16 bytes, yet the message
  // complains of 12. The Intel binds above pass no indicator, and there the byte length decides.
  TROBIX_Length twelve = 12;
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_IBM, dpd128One, 16, &twelve));
  EXPECT_STREQ("Unsupported length 12 of decimal float parameter/column (2)", m_item.firstMessage());
  // NaN and infinity have no decimal value to send, so both must be refused and leave the part
  // empty.
  const std::uint64_t nan64 = 0x7C00000000000000ull;
  const std::uint64_t inf128[2] = {0, 0x7800000000000000ull};
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_INTEL, &nan64, 8));
  EXPECT_STREQ("Invalid numeric value for parameter/column (2) source type DECFLOAT(INTEL), target type INT",
               m_item.firstMessage());
  EXPECT_TRUE(row().empty());
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_DECFLOAT_IBM, inf128, 16));
  EXPECT_TRUE(row().empty());
}

TEST_F(GenericTranslatorTest, TextInputs) {
  struct Case {
    TROBIX_HostType hosttype;
    Bytes text;
    bool hasIndicator;
    TROBIX_Length indicator;
    Bytes expected;
  };
  // The expected rows hold 0x1D, a length byte counting encoded bytes, and the text. Leading
  // blanks and tabs go, and text of blanks alone becomes empty. A form feed is dropped from ASCII
  // but kept from UCS2. With indicator -3 the text ends at the first zero, so the letters after
  // '7' are ignored; the UCS4 row has no indicator and ends at its zero character.
  const Case cases[] = {
      {TROBIX_HOSTTYPE_ASCII, {' ', ' ', ' ', '4', '2'}, true, 5, {0x1D, 0x02, '4', '2'}},
      {TROBIX_HOSTTYPE_ASCII, {' ', '\t', ' '}, true, 3, {0x1D, 0x00}},
      {TROBIX_HOSTTYPE_ASCII, {'7', 0, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, true, -3, {0x1D, 0x01, '7'}},
      {TROBIX_HOSTTYPE_ASCII, {'\f', '1'}, true, 2, {0x1D, 0x01, '1'}},
      {TROBIX_HOSTTYPE_UCS2_LE, {0x0C, 0x00, '1', 0x00}, true, 4, {0x1D, 0x02, 0x0C, '1'}},
      {TROBIX_HOSTTYPE_UCS2_BE, {0x00, ' ', 0x00, '1'}, true, 4, {0x1D, 0x01, '1'}},
      {TROBIX_HOSTTYPE_UCS4_LE, {' ', 0, 0, 0, '5', 0, 0, 0, 0, 0, 0, 0}, false, 0, {0x1D, 0x01, '5'}},
      {TROBIX_HOSTTYPE_UTF8, {' ', 0xC3, 0xA9}, true, 3, {0x1D, 0x02, 0xC3, 0xA9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    TROBIX_Length indicator = c.indicator;
    m_datapart.m_rowOffset = 0;
    // Filled by hand rather than through bind(), because these cases need m_terminate set.
    Parameter p;
    p.m_hosttype = c.hosttype;
    p.m_data = const_cast<unsigned char*>(c.text.data());
    p.m_byteslength = static_cast<TROBIX_Length>(c.text.size());
    p.m_lengthindicator = c.hasIndicator ? &indicator : nullptr;
    p.m_terminate = true;
    EXPECT_EQ(TROBIX_OK, m_translator.translateInput(m_datapart, p, m_item, 0, 0, 64));
    EXPECT_EQ(c.expected, row());
  }
  // Not every negative indicator is a special value: -3 is accepted above, but -7 is refused with
  // HY090, ODBC's state for an invalid string or buffer length.
  TROBIX_Length keepalive = -7;
  const char text[] = "12";
  EXPECT_EQ(TROBIX_NOT_OK, bind(TROBIX_HOSTTYPE_ASCII, text, 2, &keepalive));
  EXPECT_EQ(-10307, m_item.error.getErrorCode(0));
  EXPECT_STREQ("HY090", m_item.error.getSQLState(0));
  // A null buffer is an empty value.
  TROBIX_Length zero = 0;
  EXPECT_EQ(TROBIX_OK, bind(TROBIX_HOSTTYPE_ASCII, nullptr, 10, &zero));
  EXPECT_EQ((Bytes{0x1D, 0x00}), row());
}

TEST_F(GenericTranslatorTest, FullPartAndOpenField) {
  PartBuffer small(12);
  ParametersPart tight(small.raw());
  // Starting at 4 stands for data already in the part, so a restored offset can be told from one
  // reset to 0. At most eight bytes are left, and a DOUBLE needs nine with its type code.
  tight.m_rowOffset = 4;
  const double value = 2.0;
  EXPECT_EQ(TROBIX_BUFFER_FULL, m_translator.translateInput(tight, m_item, value, nullptr));
  EXPECT_EQ(4u, tight.m_rowOffset);
  EXPECT_EQ(0u, tight.m_fieldsize);
  // Opens a field and leaves it open. The part has plenty of room, so the next value must fail
  // with TROBIX_NOT_OK and a message, not with TROBIX_BUFFER_FULL.
  ASSERT_EQ(PI_OK, m_datapart.addParameter(TypeCode_VARCHAR1, 2, false, false));
  EXPECT_EQ(TROBIX_NOT_OK, m_translator.translateInput(m_datapart, m_item, value, nullptr));
  EXPECT_STREQ("Conversion of parameter/column (2) from data type DOUBLE to INT failed", m_item.firstMessage());
}

TEST_F(GenericTranslatorTest, PackedDecimalOutput) {
  const unsigned char digits[] = {1, 2, 3, 4, 5};
  struct Case {
    TROBIX_Length code;
    int exponent;
    bool negative;
    TROBIX_Retcode rc;
    Bytes packed;
  };
  // The value is 0.12345 times ten to the exponent, so exponent 3 means 123.45. DECIMAL(4, 1)
  // keeps 123.4 and reports the lost digit; its even precision leaves a zero half byte in front.
  // DECIMAL(7, 4) pads to 123.4500 and takes four bytes. With exponent 1 the value 1.2345 is cut
  // to 1.23.
  const Case cases[] = {
      {0x40000502, 3, false, TROBIX_OK, {0x12, 0x34, 0x5C}},
      {0x40000401, 3, false, TROBIX_DATA_TRUNC, {0x01, 0x23, 0x4C}},
      {0x40000502, 3, true, TROBIX_OK, {0x12, 0x34, 0x5D}},
      {0x40000704, 3, false, TROBIX_OK, {0x12, 0x34, 0x50, 0x0C}},
      {0x40000502, 1, false, TROBIX_DATA_TRUNC, {0x00, 0x12, 0x3C}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    unsigned char buffer[8];
    // The fill value makes a write past the packed bytes visible: the byte right after them must
    // still be 0x77.
    std::memset(buffer, 0x77, sizeof buffer);
    TROBIX_Length indicator = 0;
    // The precision and scale code travels in the length argument here, while the indicator starts
    // at 0 and comes back holding the number of bytes written.
    EXPECT_EQ(c.rc, m_translator.translateDecimalOutputData(digits, 5, c.exponent, c.negative,
                                                            reinterpret_cast<char*>(buffer), c.code, &indicator,
                                                            m_item));
    EXPECT_EQ(c.packed, Bytes(buffer, buffer + c.packed.size()));
    EXPECT_EQ(0x77, buffer[c.packed.size()]);
    EXPECT_EQ(static_cast<TROBIX_Length>(c.packed.size()), indicator);
  }
  // Trailing zeros beyond the scale are no loss.
  const unsigned char padded[] = {1, 5, 0};
  unsigned char buffer[3];
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_OK, m_translator.translateDecimalOutputData(padded, 3, 1, false, reinterpret_cast<char*>(buffer),
                                                               0x40000301, &indicator, m_item));
  EXPECT_EQ((Bytes{0x01, 0x5C}), Bytes(buffer, buffer + 2));

  unsigned char untouched[3] = {0x77, 0x77, 0x77};
  // Exponent 4 makes the value 1234.5, but DECIMAL(5, 2) has room for only three digits before the
  // point. Lost leading digits are an overflow, not a truncation, and the buffer must stay
  // untouched.
  EXPECT_EQ(TROBIX_OVERFLOW, m_translator.translateDecimalOutputData(digits, 5, 4, false,
                                                                     reinterpret_cast<char*>(untouched), 0x40000502,
                                                                     &indicator, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (2) source type INT, target type DECIMAL, value 'n/a'",
               m_item.firstMessage());
  EXPECT_EQ(0x77, untouched[0]);
  m_item.error.clear();
  // Neither the length nor the indicator carries the 0x40000000 mark, so there is no precision or
  // scale to pack by.
  TROBIX_Length bad = 3;
  EXPECT_EQ(TROBIX_NOT_OK, m_translator.translateDecimalOutputData(digits, 5, 3, false,
                                                                   reinterpret_cast<char*>(untouched), 3, &bad,
                                                                   m_item));
  EXPECT_EQ(-10416, m_item.error.getErrorCode(0));
  m_item.error.clear();
  // Here the code comes through the indicator, which leaves the length argument as the real buffer
  // size: two bytes, where five digits and a sign need three.
  TROBIX_Length shortCode = 0x40000502;
  EXPECT_EQ(TROBIX_NOT_OK, m_translator.translateDecimalOutputData(digits, 5, 3, false,
                                                                   reinterpret_cast<char*>(untouched), 2,
                                                                   &shortCode, m_item));
  EXPECT_EQ(-10418, m_item.error.getErrorCode(0));
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
