/*
 * Feeds character fields and host structures through the string translator and compares return
 * codes, error codes, messages, length indicators and exact bytes. In one direction field() builds
 * the length-prefixed bytes and read() converts them with m_column, folding the outcome into one
 * number: zero or the native error code. In the other direction m_param writes structures into a
 * parameters part, and the bytes of its row are compared. The fixture's m_item collects the errors
 * and is cleared before each conversion of text, so a message must be checked before the next
 * read.
 */
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/ShellTranslators.hpp"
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

// Native error codes as the error object reports them; read() returns them in place of the general
// TROBIX_NOT_OK, which could not tell an overflow from a malformed number.
constexpr int kOverflow = -10811;
constexpr int kInvalidNumber = -10802;
constexpr int kIllegalDate = -10411;
constexpr int kIllegalTime = -10412;

// A character field: its length prefix and the text.
Bytes field(const std::string& text) {
  Bytes b;
  // Up to 245 the length is a single byte. Above that a marker byte of 246 is followed by the
  // length in two bytes, low byte first: 300 gives 246, 44, 1.
  if (text.size() <= 245) {
    b.push_back(static_cast<unsigned char>(text.size()));
  } else {
    b = {246, static_cast<unsigned char>(text.size() & 0xFF), static_cast<unsigned char>(text.size() >> 8)};
  }
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// Gives each test its own translators, error collector and parameters part.
class StringConversionTest : public ::testing::Test {
 protected:
  // The host value read from `text` into T, or the native error code.
  template <class T>
  long long read(const std::string& text, T& value, TROBIX_Length& ind) {
    m_item.error.clear();
    // A value no conversion delivers. It must still be there after a failure, which shows that a
    // refused text leaves the length indicator alone.
    ind = -99;
    const Bytes f = field(text);
    // T selects the translateOutput overload, so one helper serves integers, the numeric
    // structure, dates and times.
    const TROBIX_Retcode rc = m_column.translateOutput(f.data(), value, &ind, m_item);
    if (rc == TROBIX_OK) return 0;
    // Codes other than TROBIX_NOT_OK would slip through as a plain failure without this check.
    EXPECT_EQ(TROBIX_NOT_OK, rc) << text;
    EXPECT_EQ(-99, ind) << text;
    return m_item.error.getErrorCode(0);
  }
  // The bytes written to the current row so far: type code, length, then the text.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  // Must stay in front of the translators, which take it in their constructors; members are built
  // in the order of declaration.
  FakeTranslatorItem m_item;
  // The 3 is the column index that the expected messages show in parentheses.
  StringTranslator m_column{3, columnEntry(TypeCode_VARCHAR1), ColumnNames(), false, m_item};
  StringTranslator m_param{1, 1, parameterEntry(TypeCode_VARCHAR1), NameBytes(), false, false, false, m_item};
  // Supplies the memory that m_datapart works on, hence declared before it.
  PartBuffer m_buffer{128};
  ParametersPart m_datapart{m_buffer.raw()};
};

// Each case runs into one host type, by its name.
struct IntegerCase {
  const char* text;
  // A host type name, or "all" for a text that must give the same result in each of the eight
  // types.
  const char* type;
  long long error;    // 0: accepted
  long long value;    // the value read, as the type holds it (UINT8 as its bit pattern)
};

TEST_F(StringConversionTest, TextIntoEveryIntegerType) {
  // One character more than the conversion's buffer can take. The number would be too large as
  // well, but the length is judged first, so an invalid number is expected and not an overflow.
  // The string must outlive `cases`, which keeps a pointer to its characters.
  const std::string sixtyfour(64, '1');
  const IntegerCase cases[] = {
      {" \t42\r\n", "all", 0, 42},
      {"   ", "all", 0, 0},
      {"", "all", 0, 0},
      {"128", "INT1", kOverflow, 0},
      {"-128", "INT1", 0, -128},
      {"300x", "INT1", kOverflow, 0},
      {"256", "UINT1", kOverflow, 0},
      {"-32768", "INT2", 0, -32768},
      {"65535", "UINT2", 0, 65535},
      {"-1", "UINT2", kOverflow, 0},
      {"-1", "UINT4", kOverflow, 0},
      {"4294967295", "UINT4", 0, 4294967295LL},
      {"12abc", "INT4", kInvalidNumber, 0},
      {"+", "INT4", kInvalidNumber, 0},
      {"1 2", "INT4", kInvalidNumber, 0},
      {"99999999999999999999", "INT8", kOverflow, 0},
      {"-9223372036854775808", "INT8", 0, INT64_MIN},
      {"9223372036854775808", "INT8", kOverflow, 0},
      {"18446744073709551615", "UINT8", 0, -1},
      {"18446744073709551616", "UINT8", kOverflow, 0},
      // A minus sign does not wrap into a huge unsigned value.
      {"-1", "UINT8", kOverflow, 0},
      // Nor into zero: a sign is refused by the unsigned types, "-0" too.
      {"-0", "UINT1", kOverflow, 0},
      {"-0", "UINT2", kOverflow, 0},
      {"-0", "UINT4", kOverflow, 0},
      {"-0", "UINT8", kOverflow, 0},
      {" -00", "UINT8", kOverflow, 0},
      {"-0", "INT4", 0, 0},
      {sixtyfour.c_str(), "INT8", kInvalidNumber, 0},
  };
  for (const IntegerCase& c : cases) {
    const std::string all = c.type;
    TROBIX_Length ind = 0;
    // Drops the results for types the case does not name; the conversions themselves run for all
    // eight types each time. The value and the length indicator are compared only when success was
    // both expected and returned.
    auto check = [&](const char* name, long long error, long long value, TROBIX_Length size) {
      if (all != "all" && all != name) return;
      EXPECT_EQ(c.error, error) << "'" << c.text << "' into " << name;
      if (c.error == 0 && error == 0) {
        EXPECT_EQ(c.value, value) << "'" << c.text << "' into " << name;
        EXPECT_EQ(size, ind) << name;
      }
    };
    signed char i1 = 0;
    short i2 = 0;
    int i4 = 0;
    std::int64_t i8 = 0;
    unsigned char u1 = 0;
    unsigned short u2 = 0;
    unsigned int u4 = 0;
    std::uint64_t u8 = 0;
    // Each read before its value is looked at.
    long long e = read(c.text, i1, ind);
    check("INT1", e, i1, 1);
    e = read(c.text, i2, ind);
    check("INT2", e, i2, 2);
    e = read(c.text, i4, ind);
    check("INT4", e, i4, 4);
    e = read(c.text, i8, ind);
    check("INT8", e, i8, 8);
    e = read(c.text, u1, ind);
    check("UINT1", e, u1, 1);
    e = read(c.text, u2, ind);
    check("UINT2", e, u2, 2);
    e = read(c.text, u4, ind);
    check("UINT4", e, u4, 4);
    e = read(c.text, u8, ind);
    // The cast keeps the bit pattern, so the largest unsigned value arrives as -1, as the table
    // lists it.
    check("UINT8", e, static_cast<long long>(u8), 8);
  }
  unsigned char u1 = 0;
  TROBIX_Length ind = 0;
  // The message must quote the trimmed text, '256' without the blanks around it.
  read("  256 ", u1, ind);
  EXPECT_STREQ("Numeric overflow for parameter/column (3) source type VARCHAR1, target type UINT1, value '256'",
               m_item.firstMessage());
  int i4 = 0;
  // The message for a malformed number names the types but does not quote the text.
  read("12abc", i4, ind);
  EXPECT_STREQ("Invalid numeric value for parameter/column (3) source type VARCHAR1, target type INT4",
               m_item.firstMessage());
}

TEST_F(StringConversionTest, TextIntoNumericStructure) {
  SQL_NUMERIC_STRUCT n;
  TROBIX_Length ind = 0;
  // Filled with a pattern so that a byte the conversion fails to write shows up; blank text must
  // clear the whole structure and set the sign to 1.
  std::memset(&n, 0x55, sizeof n);
  ASSERT_EQ(0, read("  \t", n, ind));
  EXPECT_EQ(19, ind);
  EXPECT_EQ(0, n.precision);
  EXPECT_EQ(0, n.scale);
  EXPECT_EQ(1, n.sign);
  EXPECT_EQ(Bytes(16, 0), Bytes(n.val, n.val + 16));
  // The last zero of the fraction is dropped: 12.50 is stored as 125 with scale 1. A sign of 0
  // marks the negative number.
  ASSERT_EQ(0, read(" -12.50 ", n, ind));
  EXPECT_EQ(38, n.precision);
  EXPECT_EQ(1, n.scale);
  EXPECT_EQ(0, n.sign);
  Bytes val(16, 0);
  // The value bytes start with the lowest one, so 125 sits in the first and the rest are zero.
  val[0] = 125;
  EXPECT_EQ(val, Bytes(n.val, n.val + 16));
  // One digit more than the precision of 38 can hold.
  EXPECT_EQ(kOverflow, read(std::string(39, '9'), n, ind));
  EXPECT_EQ(kInvalidNumber, read("1e5", n, ind));
  EXPECT_STREQ("Invalid numeric value for parameter/column (3) source type VARCHAR1, target type NUMERIC",
               m_item.firstMessage());
}

TEST_F(StringConversionTest, TextIntoPackedDecimal) {
  constexpr TROBIX_Length kDecimal5_2 = 0x40000502;
  struct Case {
    const char* text;
    TROBIX_Retcode rc;
    // One digit per half byte, the last half byte being the sign: C for plus, D for minus. -1.5
    // with two places behind the point is 001.50, hence 00 15 0D. Left empty where no result is to
    // be compared.
    Bytes packed;
  };
  const Case cases[] = {
      {"0.05", TROBIX_OK, {0x00, 0x00, 0x5C}},
      {" -001.5 ", TROBIX_OK, {0x00, 0x15, 0x0D}},
      {"+123.45", TROBIX_OK, {0x12, 0x34, 0x5C}},
      {"", TROBIX_OK, {0x00, 0x00, 0x0C}},
      {"1.234", TROBIX_DATA_TRUNC, {0x00, 0x12, 0x3C}},
      {"1234", TROBIX_OVERFLOW, {}},
      {"1e5", TROBIX_NOT_OK, {}},
      {"1-2", TROBIX_NOT_OK, {}},
  };
  for (const Case& c : cases) {
    m_item.error.clear();
    // Three bytes take five digits and the sign. The fill pattern exposes bytes that were not
    // written.
    unsigned char packed[3] = {0xEE, 0xEE, 0xEE};
    const Bytes f = field(c.text);
    // Called directly and not through read(), which expects success or TROBIX_NOT_OK, while this
    // conversion also reports truncation and overflow. The null length indicator checks that it is
    // optional.
    EXPECT_EQ(c.rc, m_column.translateDecimalOutput(f.data(), reinterpret_cast<char*>(packed), kDecimal5_2, nullptr,
                                                    m_item))
        << c.text;
    if (!c.packed.empty()) {
      EXPECT_EQ(c.packed, Bytes(packed, packed + 3)) << c.text;
    }
    if (c.rc == TROBIX_NOT_OK) {
      EXPECT_STREQ("Invalid numeric value for parameter/column (3) source type VARCHAR1, target type DECIMAL",
                   m_item.firstMessage());
    }
  }
}

TEST_F(StringConversionTest, TextIntoDateAndTime) {
  struct Case {
    const char* text;
    bool ok;
    // Year, month and day in the first table, hour, minute and second in the second.
    int a, b, c;
  };
  // The refused texts fail in two places: "2024-01" and the empty text yield fewer than three
  // fields, while "2023-02-29" is read completely and then fails as a date.
  const Case dates[] = {
      {"2024-02-29", true, 2024, 2, 29},
      {" 2024-1-5\r\n", true, 2024, 1, 5},
      {"2024-02-29 10:11:12", true, 2024, 2, 29},
      {"2023-02-29", false, 0, 0, 0},
      {"2024-13-01", false, 0, 0, 0},
      {"2024-00-10", false, 0, 0, 0},
      {"-001-01-01", false, 0, 0, 0},
      {"2024-01", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const Case& c : dates) {
    SQL_DATE_STRUCT d{};
    TROBIX_Length ind = 0;
    const long long error = read(c.text, d, ind);
    EXPECT_EQ(c.ok ? 0 : kIllegalDate, error) << c.text;
    if (c.ok && error == 0) {
      EXPECT_EQ(c.a, d.year);
      EXPECT_EQ(c.b, d.month);
      EXPECT_EQ(c.c, d.day);
      // Three fields of two bytes each.
      EXPECT_EQ(6, ind);
    }
  }
  SQL_DATE_STRUCT d{};
  TROBIX_Length ind = 0;
  // Text behind a date is normally passed over, but this one is 71 characters long, and the final
  // 'x' keeps the blanks from being trimmed, so its length alone gets it refused.
  EXPECT_EQ(kIllegalDate, read("2024-01-01" + std::string(60, ' ') + "x", d, ind));
  EXPECT_STREQ("Illegal DATE value for parameter/column (3)", m_item.firstMessage());

  // Second 60 is accepted at 23:59 but not at 12:59, and hour 24 only as 24:00:00.
  const Case times[] = {
      {"23:59:60", true, 23, 59, 60}, {"24:00:00", true, 24, 0, 0},  {"\t7:8:9 ", true, 7, 8, 9},
      {"12:59:60", false, 0, 0, 0},   {"24:00:01", false, 0, 0, 0}, {"25:00:00", false, 0, 0, 0},
      {"-1:00:00", false, 0, 0, 0},   {"12:30", false, 0, 0, 0},    {"", false, 0, 0, 0},
  };
  for (const Case& c : times) {
    SQL_TIME_STRUCT t{};
    const long long error = read(c.text, t, ind);
    EXPECT_EQ(c.ok ? 0 : kIllegalTime, error) << c.text;
    if (c.ok && error == 0) {
      EXPECT_EQ(c.a, t.hour);
      EXPECT_EQ(c.b, t.minute);
      EXPECT_EQ(c.c, t.second);
      EXPECT_EQ(6, ind);
    }
  }
}

TEST_F(StringConversionTest, StructuresTravelAsStringText) {
  ASSERT_EQ(TROBIX_OK, m_param.translateInput(m_datapart, m_item, SQL_DATE_STRUCT{5, 1, 2}, nullptr));
  // 29 is the type code, 10 the length of the text. Year 5 is filled up to four digits.
  EXPECT_EQ((Bytes{29, 10, '0', '0', '0', '5', '-', '0', '1', '-', '0', '2'}), row());

  // A fresh part for each structure, so that its row starts empty and can be compared from the
  // first byte.
  PartBuffer buffer2{128};
  ParametersPart part2{buffer2.raw()};
  ASSERT_EQ(TROBIX_OK, m_param.translateInput(part2, m_item, SQL_TIME_STRUCT{1, 2, 3}, nullptr));
  const unsigned char* start = part2.getWriteData();
  EXPECT_EQ((Bytes{29, 8, '0', '1', ':', '0', '2', ':', '0', '3'}), Bytes(start, start + part2.m_rowOffset));

  PartBuffer buffer3{128};
  ParametersPart part3{buffer3.raw()};
  ASSERT_EQ(TROBIX_OK,
            m_param.translateInput(part3, m_item, SQL_TIMESTAMP_STRUCT{2024, 2, 29, 1, 2, 3, 500}, nullptr));
  start = part3.getWriteData();
  // The second 29 is the length: 10 for the date, 8 for the time, 9 for the fraction and two
  // separators.
  EXPECT_EQ((Bytes{29, 29, '2', '0', '2', '4', '-', '0', '2', '-', '2', '9', ' ', '0', '1', ':', '0',
                   '2', ':', '0', '3', '.', '0', '0', '0', '0', '0', '0', '5', '0', '0'}),
            Bytes(start, start + part3.m_rowOffset));
}

// Each field as "%.<width>d" writes it, whatever it holds: a value beyond
// its width keeps every digit, a negative one its sign before the zeros.
TEST_F(StringConversionTest, StructureFieldsAtTheirEdges) {
  struct Case {
    // The date and time structures are cut from this one, so each case exercises three overloads.
    SQL_TIMESTAMP_STRUCT ts;
    const char* date;
    const char* time;
    const char* timestamp;
  };
  // Month 0 or second 99 must go out as they are, without an error. 65535 is sent as the short -1
  // and printed as "-01", 32768 as -32768; the fraction is unsigned and keeps ten digits where it
  // has them.
  const Case cases[] = {
      {{1, 1, 1, 0, 0, 0, 0}, "0001-01-01", "00:00:00", "0001-01-01 00:00:00.000000000"},
      {{9999, 12, 31, 23, 59, 59, 999999999}, "9999-12-31", "23:59:59", "9999-12-31 23:59:59.999999999"},
      {{0, 0, 0, 24, 0, 60, 1}, "0000-00-00", "24:00:60", "0000-00-00 24:00:60.000000001"},
      {{-1, 65535, 100, 65535, 32768, 99, 4294967295u}, "-0001--01-100", "-01:-32768:99",
       "-0001--01-100 -01:-32768:99.4294967295"},
      {{-32768, 32767, 5, 7, 8, 9, 5000}, "-32768-32767-05", "07:08:09", "-32768-32767-05 07:08:09.000005000"},
      {{32767, 10, 9, 12, 34, 56, 123456789}, "32767-10-09", "12:34:56", "32767-10-09 12:34:56.123456789"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timestamp);
    // The type of `value` picks the overload. Type code and length, one byte each for these short
    // texts, are cut off; a row too short to have them gives an empty string and fails the
    // comparison.
    auto sent = [&](auto value) {
      PartBuffer buffer{128};
      ParametersPart part{buffer.raw()};
      EXPECT_EQ(TROBIX_OK, m_param.translateInput(part, m_item, value, nullptr));
      const unsigned char* start = part.getWriteData();
      const Bytes b(start, start + part.m_rowOffset);
      return b.size() < 2 ? std::string() : std::string(b.begin() + 2, b.end());
    };
    const SQL_TIMESTAMP_STRUCT& t = c.ts;
    EXPECT_EQ(c.date, sent(SQL_DATE_STRUCT{t.year, t.month, t.day}));
    EXPECT_EQ(c.time, sent(SQL_TIME_STRUCT{t.hour, t.minute, t.second}));
    EXPECT_EQ(c.timestamp, sent(t));
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
