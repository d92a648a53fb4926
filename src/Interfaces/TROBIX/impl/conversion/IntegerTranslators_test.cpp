/*
 * Checks the integer translators against rows built byte by byte. The output tests share a fixture
 * with one translator per type and compare return code, data and indicator, often with a filler
 * value that shows whether anything was written. The input tests send host values through an INT
 * translator into a small parameter buffer and compare the bytes placed there. Errors collect in
 * the fake item, so a test that looks at the first message must clear the list after an earlier
 * failure.
 */
#include "Interfaces/TROBIX/impl/conversion/IntegerTranslators.hpp"

#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/Decimal.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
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

// A row value: the indicator byte 1 and the little-endian bytes of v.
template <class W>
Bytes rowValue(W v) {
  // Fills all bytes with 1 and then overwrites all but the first, which remains as the indicator.
  // The copy takes the host's byte order, so the rows are little-endian only on a little-endian
  // machine.
  Bytes b(1 + sizeof v, 1);
  std::memcpy(b.data() + 1, &v, sizeof v);
  return b;
}

// The translators sit at columns 1 to 4, and the overflow messages quote these numbers.
class IntegerOutputTest : public ::testing::Test {
 protected:
  // Must stay the first member: the translators below receive it in their constructors, and
  // members are built in order of declaration.
  FakeTranslatorItem m_item;
  TinyIntTranslator m_tiny{1, columnEntry(TypeCode_TINYINT), ColumnNames(), m_item};
  SmallIntTranslator m_small{2, columnEntry(TypeCode_SMALLINT), ColumnNames(), m_item};
  IntTranslator m_int{3, columnEntry(TypeCode_INT), ColumnNames(), m_item};
  BigIntTranslator m_big{4, columnEntry(TypeCode_BIGINT), ColumnNames(), m_item};
};

TEST_F(IntegerOutputTest, RangeChecksIntoCIntegers) {
  const Bytes tiny200 = rowValue<std::uint8_t>(200);
  const Bytes smallMinus1 = rowValue<std::int16_t>(-1);
  // 7 and the 99 below are markers: an overflow must leave both the value and the indicator as
  // they were.
  signed char i8 = 7;
  TROBIX_Length ind = 99;
  EXPECT_EQ(TROBIX_OVERFLOW, m_tiny.translateOutput(tiny200.data(), i8, &ind, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (1) source type TINYINT, target type INT1, value '200'",
               m_item.firstMessage());
  EXPECT_EQ(7, i8);
  EXPECT_EQ(99, ind);
  unsigned char u8 = 0;
  EXPECT_EQ(TROBIX_OK, m_tiny.translateOutput(tiny200.data(), u8, &ind, m_item));
  EXPECT_EQ(200, u8);
  // On success the indicator is the size of the host type, 1 here and 8 for the int64_t below, not
  // the size of the wire value.
  EXPECT_EQ(1, ind);

  // -1 has all bits set, so a check by width alone would let it through as 65535, or as the
  // largest uint64_t.
  unsigned short u16 = 5;
  EXPECT_EQ(TROBIX_OVERFLOW, m_small.translateOutput(smallMinus1.data(), u16, &ind, m_item));
  EXPECT_EQ(5, u16);
  std::uint64_t u64 = 5;
  EXPECT_EQ(TROBIX_OVERFLOW, m_small.translateOutput(smallMinus1.data(), u64, &ind, m_item));
  std::int64_t i64 = 0;
  EXPECT_EQ(TROBIX_OK, m_small.translateOutput(smallMinus1.data(), i64, &ind, m_item));
  EXPECT_EQ(-1, i64);
  EXPECT_EQ(8, ind);

  struct Case {
    std::int64_t value;
    bool fitsUShort;
    bool fitsShort;
  };
  // Values on both sides of the 16-bit limits: 65535 is the last to fit unsigned short and -32768
  // the last to fit short. 65536 and -32769 fit neither.
  const Case ints[] = {{65535, true, false}, {65536, false, false}, {-32768, false, true}, {-32769, false, false}};
  for (const Case& c : ints) {
    SCOPED_TRACE(c.value);
    const Bytes v = rowValue<std::int32_t>(static_cast<std::int32_t>(c.value));
    short s = 0;
    EXPECT_EQ(c.fitsShort ? TROBIX_OK : TROBIX_OVERFLOW, m_int.translateOutput(v.data(), s, &ind, m_item));
    EXPECT_EQ(c.fitsUShort ? TROBIX_OK : TROBIX_OVERFLOW, m_int.translateOutput(v.data(), u16, &ind, m_item));
  }
  // 2^32, one above the largest unsigned int. Cut to 32 bits it would read 0, so a missing check
  // would go unnoticed by the caller.
  const Bytes big = rowValue<std::int64_t>(4294967296LL);
  unsigned int u32 = 0;
  // The earlier overflows are still in the list; without this, firstMessage would return the
  // TINYINT text.
  m_item.error.clear();
  EXPECT_EQ(TROBIX_OVERFLOW, m_big.translateOutput(big.data(), u32, &ind, m_item));
  EXPECT_STREQ("Numeric overflow for parameter/column (4) source type BIGINT, target type UINT4, value '4294967296'",
               m_item.firstMessage());
  EXPECT_EQ(TROBIX_OK, m_big.translateOutput(rowValue<std::int64_t>(4294967295LL).data(), u32, &ind, m_item));
  EXPECT_EQ(4294967295u, u32);
}

TEST_F(IntegerOutputTest, FloatingPointNumericAndDecimalFloat) {
  double d = 0;
  TROBIX_Length ind = 0;
  // 2^53+1 lies halfway between two doubles, 2^53 and 2^53+2, and goes to the one with the even
  // significand, 2^53. The next case, 2^53+3, goes up to 2^53+4 by the same rule. The loss of
  // precision is no error.
  EXPECT_EQ(TROBIX_OK, m_big.translateOutput(rowValue<std::int64_t>((1LL << 53) + 1).data(), d, &ind, m_item));
  EXPECT_EQ(9007199254740992.0, d);
  EXPECT_EQ(8, ind);
  EXPECT_EQ(TROBIX_OK, m_big.translateOutput(rowValue<std::int64_t>((1LL << 53) + 3).data(), d, &ind, m_item));
  EXPECT_EQ(9007199254740996.0, d);
  float f = 0;
  EXPECT_EQ(TROBIX_OK, m_tiny.translateOutput(rowValue<std::uint8_t>(255).data(), f, &ind, m_item));
  EXPECT_EQ(255.0f, f);
  EXPECT_EQ(4, ind);

  SQL_NUMERIC_STRUCT n;
  // The filler makes any byte of the struct left unset show up in the comparison of all 16 value
  // bytes.
  std::memset(&n, 0x55, sizeof n);
  EXPECT_EQ(TROBIX_OK, m_small.translateOutput(rowValue<std::int16_t>(-300).data(), n, &ind, m_item));
  EXPECT_EQ(5, n.precision);
  EXPECT_EQ(0, n.scale);
  // 0 marks a negative number in this struct and 1 a positive one. The magnitude 300 is 0x012C,
  // stored low byte first.
  EXPECT_EQ(0, n.sign);
  EXPECT_EQ((Bytes{0x2C, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Bytes(n.val, n.val + 16));
  EXPECT_EQ(19, ind);

  unsigned char buffer[16];
  EXPECT_EQ(TROBIX_OK, m_int.translateIntelDecFloatOutput(rowValue<std::int32_t>(-5).data(),
                                                          reinterpret_cast<TROBIX_DecFloat*>(buffer), 16, &ind,
                                                          m_item));
  // Low word first: the coefficient 5, then a word with the sign in its top bit and the exponent 0
  // stored with bias 6176, that is 6176 shifted left by 49 bits, 0x3040000000000000.
  const std::uint64_t minusFive[2] = {5, 0xB040000000000000ull};
  EXPECT_EQ(0, std::memcmp(minusFive, buffer, 16));
  EXPECT_EQ(16, ind);
  // Seventeen digits into 8 bytes: sixteen kept, ties to even.
  EXPECT_EQ(TROBIX_OK, m_big.translateIntelDecFloatOutput(rowValue<std::int64_t>(12345678901234565LL).data(),
                                                          reinterpret_cast<TROBIX_DecFloat*>(buffer), 8, &ind,
                                                          m_item));
  // Decoding the 8 bytes shows the rounding: 12345678901234565 loses its final 5, a tie, and the
  // digit before it is the even 6, so it stays. Rounding half up would have given a 7.
  Decimal back;
  back.fromSmallDecimal(buffer);
  char text[Decimal::kSimpleStringSize];
  back.toSimpleString(text);
  EXPECT_STREQ("0.1234567890123456E17", text);
  EXPECT_EQ(TROBIX_NOT_OK, m_big.translateIBMDecFloatOutput(rowValue<std::int64_t>(1).data(),
                                                            reinterpret_cast<TROBIX_DecFloat*>(buffer), 12, &ind,
                                                            m_item));
  // Reads the newest entry, so the check does not depend on what was reported before.
  EXPECT_EQ("Unsupported length 12 of decimal float parameter/column (4)",
            std::string(m_item.error.getErrorText(m_item.error.getTotalErrorCount() - 1)));
}

TEST_F(IntegerOutputTest, PackedDecimal) {
  // The filler in the fourth byte proves that only three bytes are written.
  unsigned char buffer[4] = {0x77, 0x77, 0x77, 0x77};
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, m_int.translateDecimalOutput(rowValue<std::int32_t>(123).data(),
                                                    reinterpret_cast<char*>(buffer), 0x40000502, &ind, m_item));
  // 123 becomes 123.00, so the digits 12300 are followed by the sign nibble C. The five digits and
  // the sign fill three bytes.
  EXPECT_EQ((Bytes{0x12, 0x30, 0x0C, 0x77}), Bytes(buffer, buffer + 4));
  EXPECT_EQ(3, ind);
  // 1234.00 needs six digits where five are available, so the value is refused, not shortened.
  EXPECT_EQ(TROBIX_OVERFLOW, m_int.translateDecimalOutput(rowValue<std::int32_t>(1234).data(),
                                                          reinterpret_cast<char*>(buffer), 0x40000502, &ind, m_item));
  // This time the code comes in through the indicator and the length argument is a plain 3. The
  // four digits 0007 and the sign nibble D make five nibbles, so a zero nibble is put in front.
  ind = 0x40000400;
  EXPECT_EQ(TROBIX_OK, m_small.translateDecimalOutput(rowValue<std::int16_t>(-7).data(),
                                                      reinterpret_cast<char*>(buffer), 3, &ind, m_item));
  EXPECT_EQ((Bytes{0x00, 0x00, 0x7D}), Bytes(buffer, buffer + 3));
  // The TINYINT translator reads the code only from the indicator.
  m_item.error.clear();
  EXPECT_EQ(TROBIX_NOT_OK, m_tiny.translateDecimalOutput(rowValue<std::uint8_t>(1).data(),
                                                         reinterpret_cast<char*>(buffer), 0x40000502, nullptr,
                                                         m_item));
  EXPECT_EQ(-10415, m_item.error.getErrorCode(0));
  // BIGINT accepts the very call that TINYINT has just refused: it finds the code in the length
  // argument and does without an indicator.
  EXPECT_EQ(TROBIX_OK, m_big.translateDecimalOutput(rowValue<std::int64_t>(1).data(), reinterpret_cast<char*>(buffer),
                                                    0x40000502, nullptr, m_item));
  // Qiv packed output sets the host indicator to the packed size.
  unsigned char qiv[8];
  ind = 0;
  EXPECT_EQ(TROBIX_OK, m_int.translateQivPacked_8_3_Output(rowValue<std::int32_t>(12).data(),
                                                           reinterpret_cast<char*>(qiv), 8, &ind, m_item));
  // Eight bytes hold 15 digits and the sign. 12 with three decimals is 12000, which ends in the
  // bytes 12 00 0C.
  EXPECT_EQ((Bytes{0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x0C}), Bytes(qiv, qiv + 8));
  EXPECT_EQ(8, ind);
}

TEST_F(IntegerOutputTest, TextInEveryEncoding) {
  struct Case {
    const Translator* translator;
    Bytes value;
    int encoding;  // 1 ASCII, 4 UTF-8, 2/3 UCS-2 BE/LE, 8/9 UCS-4 BE/LE
    // Buffer size in bytes, terminator included. The sizes 3 and 0 leave no room even for a
    // terminator.
    TROBIX_Length length;
    bool terminate;
    TROBIX_Retcode rc;
    // The full length in bytes without terminator, even when the text is cut: the smallest BIGINT
    // reports 20 although only 9 characters fit into its 10 bytes.
    TROBIX_Length indicator;
    // All bytes the call may touch, the terminator among them. Empty means the buffer must stay as
    // it was.
    Bytes written;
  };
  // Truncation falls on whole characters. INT 7 in UCS-4 with 4 bytes and a terminator yields only
  // the terminator, and with 8 bytes the digit fits as well.
  const Case cases[] = {
      {&m_big, rowValue<std::int64_t>(std::numeric_limits<std::int64_t>::min()), 1, 10, true, TROBIX_DATA_TRUNC, 20,
       {'-', '9', '2', '2', '3', '3', '7', '2', '0', 0}},
      {&m_tiny, rowValue<std::uint8_t>(255), 3, 8, true, TROBIX_OK, 6, {'2', 0, '5', 0, '5', 0, 0, 0}},
      {&m_small, rowValue<std::int16_t>(-5), 1, 4, false, TROBIX_OK, 2, {'-', '5'}},
      {&m_small, rowValue<std::int16_t>(-5), 4, 2, true, TROBIX_DATA_TRUNC, 2, {'-', 0}},
      {&m_int, rowValue<std::int32_t>(7), 8, 4, true, TROBIX_DATA_TRUNC, 4, {0, 0, 0, 0}},
      {&m_int, rowValue<std::int32_t>(7), 8, 8, true, TROBIX_OK, 4, {0, 0, 0, '7', 0, 0, 0, 0}},
      {&m_int, rowValue<std::int32_t>(-12), 2, 6, false, TROBIX_OK, 6, {0, '-', 0, '1', 0, '2'}},
      {&m_int, rowValue<std::int32_t>(12), 9, 3, true, TROBIX_DATA_TRUNC, 8, {}},
      {&m_int, rowValue<std::int32_t>(12), 1, 0, true, TROBIX_DATA_TRUNC, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    unsigned char buffer[24];
    std::memset(buffer, 0x77, sizeof buffer);
    char* data = reinterpret_cast<char*>(buffer);
    TROBIX_Length ind = 0;
    // Starts as a failure, so a row with an encoding the switch does not know cannot pass.
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    const unsigned char* v = c.value.data();
    switch (c.encoding) {
      case 1: rc = c.translator->translateAsciiOutput(v, data, c.length, &ind, c.terminate, false, m_item, nullptr); break;
      case 4: rc = c.translator->translateUTF8Output(v, data, c.length, &ind, c.terminate, m_item); break;
      case 2: rc = c.translator->translateUCS2Output(v, data, false, c.length, &ind, c.terminate, m_item); break;
      case 3: rc = c.translator->translateUCS2Output(v, data, true, c.length, &ind, c.terminate, m_item); break;
      case 8: rc = c.translator->translateUCS4BEOutput(v, data, c.length, &ind, c.terminate, m_item); break;
      case 9: rc = c.translator->translateUCS4LEOutput(v, data, c.length, &ind, c.terminate, m_item); break;
    }
    EXPECT_EQ(c.rc, rc);
    EXPECT_EQ(c.indicator, ind);
    EXPECT_EQ(c.written, Bytes(buffer, buffer + c.written.size()));
    // The byte behind the expected output must still hold the filler, which catches a write past
    // the given length. The longest expected output has 10 bytes, so the index stays inside the
    // 24.
    EXPECT_EQ(0x77, buffer[c.written.size()]);
  }
}

TEST_F(IntegerOutputTest, DecimalTextOfEdgeValues) {
  // Values where a digit conversion tends to break: zero, which must still give one digit; 128 and
  // 255, which are negative if read as signed; the minimum values, which cannot be negated in
  // their own type; and 10000000000, which needs more than 32 bits.
  const struct {
    const Translator* translator;
    Bytes value;
    const char* text;
  } cases[] = {
      {&m_tiny, rowValue<std::uint8_t>(0), "0"},
      {&m_tiny, rowValue<std::uint8_t>(255), "255"},
      {&m_tiny, rowValue<std::uint8_t>(128), "128"},
      {&m_small, rowValue<std::int16_t>(-32768), "-32768"},
      {&m_int, rowValue<std::int32_t>(std::numeric_limits<std::int32_t>::min()), "-2147483648"},
      {&m_int, rowValue<std::int32_t>(0), "0"},
      {&m_big, rowValue<std::int64_t>(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {&m_big, rowValue<std::int64_t>(std::numeric_limits<std::int64_t>::max()), "9223372036854775807"},
      {&m_big, rowValue<std::int64_t>(-1), "-1"},
      {&m_big, rowValue<std::int64_t>(10000000000LL), "10000000000"},
  };
  for (const auto& c : cases) {
    // Enough for the longest text, 20 characters and the terminator, so each case must return
    // TROBIX_OK.
    char data[32];
    std::memset(data, 0x77, sizeof data);
    TROBIX_Length ind = 0;
    EXPECT_EQ(TROBIX_OK,
              c.translator->translateAsciiOutput(c.value.data(), data, sizeof data, &ind, true, false, m_item, nullptr))
        << c.text;
    EXPECT_STREQ(c.text, data);
    EXPECT_EQ(static_cast<TROBIX_Length>(std::strlen(c.text)), ind);
  }
}

TEST_F(IntegerOutputTest, NullAndSourceTrace) {
  // A NULL has no value bytes at all, so code that read on past the indicator would leave this
  // one-byte buffer.
  const Bytes null = {0};
  EXPECT_TRUE(m_tiny.isNull(null.data(), m_item));
  EXPECT_TRUE(m_big.isNull(null.data(), m_item));
  // The value 0 differs from NULL only in its indicator byte, which is 1.
  EXPECT_FALSE(m_int.isNull(rowValue<std::int32_t>(0).data(), m_item));
}

// An INT column read whole and piecewise through the output dispatch.
class OneRow : public ResultColumnSource {
 public:
  explicit OneRow(const Bytes& value) : m_value(value) {}
  // Columns count from 1; any other column yields a null pointer.
  const unsigned char* getColumnData(int column) override { return column == 1 ? m_value.data() : nullptr; }

 private:
  // A reference, not a copy: the bytes must outlive this object, so callers pass a named variable
  // and no temporary.
  const Bytes& m_value;
};

TEST_F(IntegerOutputTest, ReadOffsetRefusedForIntegers) {
  // Built for column 1, the only one OneRow has data for; the fixture's INT translator is set to
  // column 3.
  IntTranslator t(1, columnEntry(TypeCode_INT), ColumnNames(), m_item);
  const Bytes value = rowValue<std::int32_t>(42);
  OneRow row(value);
  char text[8];
  // Offsets count from 1. An offset of 2 asks for the text from its second character on, which is
  // refused for an integer even though the host type is a character type.
  TROBIX_Length ind = 0, offset = 2, dataoffset = 0;
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_ASCII;
  EXPECT_EQ(TROBIX_NOT_OK, t.getData(&row, text, &ind, sizeof text, p, offset, dataoffset, m_item, nullptr));
  EXPECT_EQ(-10323, m_item.error.getErrorCode(0));
  EXPECT_STREQ("HY019", m_item.error.getSQLState(0));
  // Offset 1 is the start of the value, so the same read succeeds and returns the whole text.
  offset = 1;
  EXPECT_EQ(TROBIX_OK, t.getData(&row, text, &ind, sizeof text, p, offset, dataoffset, m_item, nullptr));
  EXPECT_EQ(0, std::memcmp(text, "42", 2));
  EXPECT_EQ(2, ind);
}

class IntInputTest : public ::testing::Test {
 protected:
  // N selects the encoding: 1 is ASCII, 4 UTF-8, 2 UCS-2 big-endian and any other number UCS-2
  // little-endian. Lengths are in bytes in each case.
  template <int N>
  TROBIX_Retcode text(const Bytes& bytes, TROBIX_Length indicator, TROBIX_Length datalength) {
    // Starts the row afresh, so that row() shows the output of this call alone and is empty if the
    // call wrote nothing.
    m_datapart.m_rowOffset = 0;
    TROBIX_Length ind = indicator;
    const unsigned char* d = bytes.data();
    switch (N) {
      case 1: return m_int.translateAsciiInput(m_datapart, m_item, d, &ind, datalength, false, false);
      case 4: return m_int.translateUTF8Input(m_datapart, m_item, d, &ind, datalength, false);
      case 2: return m_int.translateUCS2BEInput(m_datapart, m_item, d, &ind, datalength, false);
      default: return m_int.translateUCS2LEInput(m_datapart, m_item, d, &ind, datalength, false);
    }
  }
  // Returns the bytes from the start of the write area up to the current row offset, which grows
  // as values are added.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  FakeTranslatorItem m_item;
  IntTranslator m_int{1, 1, parameterEntry(TypeCode_INT), NameBytes(), m_item};
  // Must be declared before m_datapart, which is built on this buffer's memory.
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

TEST_F(IntInputTest, HostIntTravelsAsInt) {
  EXPECT_EQ(TROBIX_OK, m_int.translateInput(m_datapart, m_item, -2, nullptr));
  // A type byte, then -2 in two's complement with the low byte first.
  EXPECT_EQ((Bytes{0x03, 0xFE, 0xFF, 0xFF, 0xFF}), row());
}

TEST_F(IntInputTest, TextDropsOnlyAFractionOfZeros) {
  struct Case {
    const char* text;
    char separator;
    // The type byte of a string, its length in one byte, then the characters.
    Bytes expected;
  };
  // Leading blanks go, and so does a fraction of zeros with the blanks behind it. A comma is an
  // ordinary character while the separator is a point, so 1,5 travels whole, as does 1.5x, which
  // is no plain fraction. Blanks alone and .0 leave an empty string, not a NULL.
  const Case cases[] = {
      {"  42.0", '.', {0x1D, 0x02, '4', '2'}},
      {"42.000  ", '.', {0x1D, 0x02, '4', '2'}},
      {"12.", '.', {0x1D, 0x02, '1', '2'}},
      {"-7,0", ',', {0x1D, 0x02, '-', '7'}},
      {"1,5", '.', {0x1D, 0x03, '1', ',', '5'}},
      {"   ", '.', {0x1D, 0x00}},
      {".0", '.', {0x1D, 0x00}},
      // An exponent makes the text one number: it travels whole.
      {"1.5E+3", '.', {0x1D, 0x06, '1', '.', '5', 'E', '+', '3'}},
      {"1e2", '.', {0x1D, 0x03, '1', 'e', '2'}},
      {"1.5x", '.', {0x1D, 0x04, '1', '.', '5', 'x'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The separator is read from the item during the call, so the same translator can serve both
    // settings.
    m_item.decimalseparator = c.separator;
    // Copied without the terminating zero, so the length must come from the indicator. With a
    // length given there, the buffer length 0 passed below does not limit the text.
    const Bytes bytes(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(TROBIX_OK, text<1>(bytes, static_cast<TROBIX_Length>(bytes.size()), 0));
    EXPECT_EQ(c.expected, row());
  }
  // Cutting a digit that is not zero would store another number.
  const struct {
    const char* text;
    // One digit other than zero is enough to refuse the text, wherever it stands in the fraction:
    // 42.0001 fails like 12.7. Sign, leading blanks and trailing blanks make no difference.
    char separator;
  } refused[] = {{"12.7", '.'}, {"-12.7", '.'}, {"  0.5", '.'}, {".5", '.'}, {"12.70  ", '.'}, {"42.0001", '.'},
                 {"-7,5", ','}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.text);
    m_item.error.clear();
    m_item.decimalseparator = c.separator;
    const Bytes bytes(c.text, c.text + std::strlen(c.text));
    EXPECT_EQ(TROBIX_NOT_OK, text<1>(bytes, static_cast<TROBIX_Length>(bytes.size()), 0));
    EXPECT_EQ(-10802, m_item.error.getErrorCode(0));
    EXPECT_STREQ("Invalid numeric value for parameter/column (1) source type ASCII, target type INT",
                 m_item.firstMessage());
    // The refusal must leave no type byte or length behind, or the row would hold half a value.
    EXPECT_TRUE(row().empty());
  }
  m_item.error.clear();
  m_item.decimalseparator = '.';
  // The digits after the zero byte must not appear in any result.
  const Bytes terminated = {'1', '2', '3', 0, '4', '5', '6', '7', '8', '9'};
  // An indicator of -3 means zero-terminated: the text ends at the zero byte, giving 123. With a
  // buffer length of 2 in the next call it ends there instead, giving 12.
  EXPECT_EQ(TROBIX_OK, text<1>(terminated, -3, 10));
  EXPECT_EQ((Bytes{0x1D, 0x03, '1', '2', '3'}), row());
  EXPECT_EQ(TROBIX_OK, text<1>(terminated, -3, 2));
  EXPECT_EQ((Bytes{0x1D, 0x02, '1', '2'}), row());
  // -5 is neither a length nor an indicator known for text input, so the call fails before
  // anything is written.
  EXPECT_EQ(TROBIX_NOT_OK, text<1>(terminated, -5, 10));
  EXPECT_STREQ("Invalid length or indicator value for parameter (1)", m_item.firstMessage());
  EXPECT_TRUE(row().empty());
  // In UCS-2 only the unit 0x002E is the separator.
  EXPECT_EQ(TROBIX_OK, text<3>(Bytes{'4', 0, 0x2E, 0x01, '5', 0, '.', 0, '0', 0}, 10, 0));
  // The second unit is 0x012E, whose low byte equals a point. It is kept and becomes C4 AE in
  // UTF-8, while the real point and the 0 after it are cut. A search by bytes would have stopped
  // after the 4.
  EXPECT_EQ((Bytes{0x1D, 0x04, '4', 0xC4, 0xAE, '5'}), row());
  m_item.error.clear();
  // The rule for digits other than zero holds for two-byte text as well: 4.9 is refused and not
  // cut to 4.
  EXPECT_EQ(TROBIX_NOT_OK, text<3>(Bytes{'4', 0, '.', 0, '9', 0}, 6, 0));
  EXPECT_EQ(-10802, m_item.error.getErrorCode(0));
  EXPECT_TRUE(row().empty());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
