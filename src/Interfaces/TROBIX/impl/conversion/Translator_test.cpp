/*
 * Checks what the base translator does by itself: the metadata it keeps, how it measures a value
 * in a row, and how it refuses conversions. BaseOnlyTranslator is built from a made-up column or
 * parameter entry, and FakeTranslatorItem collects the errors that the tests then compare by code,
 * SQL state and text. Many tests fill output buffers and indicators with marker values first, so
 * that a refused call can be shown to have written nothing. The last test covers the size estimate
 * of ValueMetaData in the same table style.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::BaseOnlyTranslator;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;
using Communication::Protocol::testing::PartBuffer;

// Points at the caller's text without copying it and leaves the terminator out of the length. That
// works here because string literals outlive the translators built from them.
NameBytes nameOf(const char* text) {
  NameBytes n;
  n.data = reinterpret_cast<const unsigned char*>(text);
  n.length = static_cast<unsigned>(std::strlen(text));
  return n;
}

// The column constructor takes one index and reports it for output as well, and a column counts as
// output only. The options byte is built from bit positions, one for nullable and one for
// identity.
TEST(TranslatorMetadata, ColumnKeepsNamesAndFlags) {
  FakeTranslatorItem item;
  ColumnNames names;
  names.table = nameOf("T1");
  names.schema = nameOf("S");
  names.column = nameOf("COL");
  names.label = nameOf("");
  const std::uint8_t options = (1u << ParameterOption_Optional) | (1u << ParameterOption_Autoincrement);
  BaseOnlyTranslator t(3, columnEntry(TypeCode_INT, 10, 0, options), names, item);
  EXPECT_EQ(3u, t.getIndex());
  EXPECT_EQ(3u, t.getOutputIndex());
  EXPECT_TRUE(t.isOutput());
  EXPECT_FALSE(t.isInput());
  EXPECT_TRUE(t.isNullable());
  EXPECT_TRUE(t.isIdentity());
  char buffer[16];
  // The starting value of -7 is no valid length, so the 3 expected below must come from the call.
  TROBIX_Length length = -7;
  EXPECT_EQ(TROBIX_OK, t.getColumnName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length, nullptr));
  EXPECT_STREQ("COL", buffer);
  EXPECT_EQ(3, length);
  EXPECT_EQ(TROBIX_OK, t.getTableName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length, nullptr));
  EXPECT_STREQ("T1", buffer);
  EXPECT_EQ(TROBIX_OK, t.getColumnLabelName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length,
                                            nullptr));
  EXPECT_STREQ("", buffer);
  EXPECT_EQ(0, length);
  // Too small for the name and its terminator: the full length is reported.
  EXPECT_EQ(TROBIX_DATA_TRUNC, t.getColumnName(buffer, TROBIX_StringEncodingType::Ascii, 3, &length, nullptr));
  EXPECT_EQ(3, length);
  // The literal table name is not among the four names set above, and asking for it fails instead
  // of giving an empty text.
  EXPECT_EQ(TROBIX_NOT_OK, t.getTableLiteralName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length,
                                                 nullptr));
}

// Each row gives the entry's type and length, then what the translator keeps. LOBs get the largest
// 32-bit length, DOUBLE becomes 15 and REAL 7 whatever the entry says, and ST_POINT turns into
// VARBINARY when the item has no spatial support. The last column is true just where type and
// length were kept unchanged: DOUBLE 15 passes check, while DOUBLE 8 was stored as 15 and no
// longer matches its own entry.
TEST(TranslatorMetadata, LengthAndTypeRulesAndCheck) {
  struct Case {
    std::uint8_t type;
    std::int16_t length;
    bool spatial;
    std::uint8_t keptType;
    std::int32_t keptLength;
    bool lob;
    bool integral;
    bool checks;
  };
  const Case cases[] = {
      {TypeCode_INT, 10, false, TypeCode_INT, 10, false, true, true},
      {TypeCode_BLOB, 100, false, TypeCode_BLOB, 2147483647, true, false, false},
      {TypeCode_TEXT, 100, false, TypeCode_TEXT, 2147483647, true, false, false},
      {TypeCode_DOUBLE, 15, false, TypeCode_DOUBLE, 15, false, true, true},
      {TypeCode_DOUBLE, 8, false, TypeCode_DOUBLE, 15, false, true, false},
      {TypeCode_REAL, 4, false, TypeCode_REAL, 7, false, true, false},
      {TypeCode_ST_POINT, 50, false, TypeCode_VARBINARY, 50, false, false, false},
      {TypeCode_ST_POINT, 50, true, TypeCode_ST_POINT, 50, false, false, true},
      {TypeCode_BOOLEAN, 1, false, TypeCode_BOOLEAN, 1, false, true, true},
      {TypeCode_NVARCHAR, -1, false, TypeCode_NVARCHAR, -1, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    FakeTranslatorItem item;
    // Set before the translator is built, since the item is handed over only at construction.
    item.spatialsupport = c.spatial;
    const RawResultSetMetaData entry = columnEntry(c.type, c.length, 2);
    BaseOnlyTranslator t(1, entry, ColumnNames(), item);
    EXPECT_EQ(c.keptType, t.datatype.getByte());
    EXPECT_EQ(c.keptLength, t.getLength());
    EXPECT_EQ(c.lob, t.isLOBType());
    EXPECT_EQ(c.integral, t.isIntegralType());
    EXPECT_EQ(c.checks, t.check(entry));
  }
}

// The parameter constructor takes separate input and output indexes, here 5 and 2. With a fraction
// of 32767 the translator reports a decimal float; getFraction(false) then gives 0, and
// getFraction(true) returns the raw number.
TEST(TranslatorMetadata, ParameterTakesModeIndexesAndName) {
  FakeTranslatorItem item;
  RawParameterMetaData entry = parameterEntry(TypeCode_DECIMAL, ParameterMode_inoutput, 20, 32767);
  entry.m_idxInGroup = 4;
  BaseOnlyTranslator t(5, 2, entry, nameOf("P"), item);
  EXPECT_EQ(5u, t.getIndex());
  EXPECT_EQ(2u, t.getOutputIndex());
  EXPECT_TRUE(t.isInput());
  EXPECT_TRUE(t.isOutput());
  EXPECT_EQ(4, t.getIdxInGroup());
  EXPECT_TRUE(t.isDecimalFloat());
  EXPECT_EQ(0, t.getFraction(false));
  EXPECT_EQ(32767, t.getFraction(true));
  char buffer[4];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, t.getColumnName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length, nullptr));
  EXPECT_STREQ("P", buffer);
}

// Variable-length values start with a length prefix, and getData must skip exactly that prefix.
// The arrays for 246 and 247 hold the prefix alone, because only the prefix is needed to find
// length and start.
TEST(TranslatorMetadata, ValueLengthInARow) {
  FakeTranslatorItem item;
  BaseOnlyTranslator varchar(1, columnEntry(TypeCode_VARCHAR1), ColumnNames(), item);
  const unsigned char inline3[] = {3, 'a', 'b', 'c'};
  EXPECT_EQ(3, varchar.getDataLength(inline3));
  EXPECT_EQ(inline3 + 1, varchar.getData(inline3));
  // After 246 come two length bytes, low byte first: 0x2C + 0x01 * 256 = 44 + 256 = 300. With 247
  // there are four, and the third one gives 1 * 65536.
  const unsigned char two[] = {246, 0x2C, 0x01};
  EXPECT_EQ(300, varchar.getDataLength(two));
  EXPECT_EQ(two + 3, varchar.getData(two));
  const unsigned char four[] = {247, 0x00, 0x00, 0x01, 0x00};
  EXPECT_EQ(65536, varchar.getDataLength(four));
  EXPECT_EQ(four + 5, varchar.getData(four));
  // 255 marks NULL: the length is 0 and the data pointer is null, which tells it apart from an
  // empty value.
  const unsigned char null[] = {255};
  EXPECT_EQ(0, varchar.getDataLength(null));
  EXPECT_EQ(nullptr, varchar.getData(null));

  struct Case {
    std::uint8_t type;
    TROBIX_Length length;
  };
  // For these types the length follows from the type and the data begins at the row pointer
  // itself. TINYINT and BIGINT count one byte more than the 1 and 8 bytes of the number. The row
  // has 16 bytes to cover DECIMAL, the longest.
  const Case fixed[] = {{TypeCode_DECIMAL, 16}, {TypeCode_DOUBLE, 8}, {TypeCode_LONGDATE, 8}, {TypeCode_REAL, 4},
                        {TypeCode_DAYDATE, 4}, {TypeCode_TINYINT, 2}, {TypeCode_BIGINT, 9}, {TypeCode_BOOLEAN, 1},
                        {TypeCode_BLOB, 0}, {TypeCode_TABLE, 0}};
  const unsigned char row[16] = {};
  for (const Case& c : fixed) {
    SCOPED_TRACE(static_cast<int>(c.type));
    BaseOnlyTranslator t(1, columnEntry(c.type), ColumnNames(), item);
    EXPECT_EQ(c.length, t.getDataLength(row));
    EXPECT_EQ(row, t.getData(row));
  }
}

// On output the column's type is the source and the host type the target. The GUID bytes and the
// indicator are preset so that the last two checks prove the refused call left both alone.
TEST(TranslatorBaseConversions, OutputNamesWireTypeAsSource) {
  FakeTranslatorItem item;
  BaseOnlyTranslator t(2, columnEntry(TypeCode_BOOLEAN, 1), ColumnNames(), item);
  GUID guid;
  std::memset(&guid, 0x5A, sizeof guid);
  TROBIX_Length indicator = 77;
  const unsigned char value[1] = {1};
  EXPECT_EQ(TROBIX_NOT_OK, t.translateOutput(value, guid, &indicator, item));
  EXPECT_EQ(-10404, item.error.getErrorCode(0));
  EXPECT_STREQ("07006", item.error.getSQLState(0));
  EXPECT_STREQ("Conversion not supported for parameter/column (2), source type BOOLEAN and target type GUID",
               item.firstMessage());
  EXPECT_EQ(77, indicator);
  EXPECT_EQ(0x5A5A5A5Au, guid.Data1);
}

// On input the roles are swapped: the host type is the source and the column's type the target.
// translateInput shows INT4 for its plain integer argument, while translateDefaultInput takes the
// name from the parameter's host type.
TEST(TranslatorBaseConversions, EachOperationNamesItsHostType) {
  FakeTranslatorItem item;
  Parameter parameter;
  parameter.m_hosttype = TROBIX_HOSTTYPE_INT4;
  unsigned char part[64];
  PartBuffer buffer(64);
  ParametersPart datapart(buffer.raw());
  BaseOnlyTranslator t(4, 4, parameterEntry(TypeCode_BOOLEAN), NameBytes(), item);
  const unsigned char v[16] = {};
  char out[8];
  TROBIX_Length ind = 0;
  struct Case {
    TROBIX_Retcode rc;
    const char* message;
  };
  // The calls run while the table is initialized. A braced list is evaluated from left to right,
  // so the error at position i belongs to case i; the loop below depends on that order.
  const Case cases[] = {
      {t.translateInput(datapart, item, 5, nullptr),
       "Conversion not supported for parameter/column (4), source type INT4 and target type BOOLEAN"},
      {t.translateUCS2Output(v, out, true, 8, &ind, false, item),
       "Conversion not supported for parameter/column (4), source type BOOLEAN and target type UCS2 (LE)"},
      {t.translateUCS2Output(v, out, false, 8, &ind, false, item),
       "Conversion not supported for parameter/column (4), source type BOOLEAN and target type UCS2 (BE)"},
      {t.translateDefaultInput(datapart, parameter, item),
       "Conversion not supported for parameter/column (4), source type INT4 and target type BOOLEAN"},
      {t.translateCESU8LOBInput(datapart, item, *reinterpret_cast<LOBData*>(part), nullptr, 0),
       "Conversion not supported for parameter/column (4), source type CESU8 CLOB and target type BOOLEAN"},
      {t.translateKuvoStreamInput(datapart, item, part, nullptr, 0),
       "Conversion not supported for parameter/column (4), source type KUVO STREAM and target type BOOLEAN"},
      {t.translateDecimalOutput(v, out, 8, &ind, item),
       "Conversion not supported for parameter/column (4), source type BOOLEAN and target type DECIMAL"},
  };
  // Fatal on a mismatch, because the loop reads one error text per case.
  ASSERT_EQ(sizeof(cases) / sizeof(cases[0]), item.error.getTotalErrorCount());
  for (std::size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(TROBIX_NOT_OK, cases[i].rc);
    EXPECT_STREQ(cases[i].message, item.error.getErrorText(i));
  }
  // None of the refused inputs may have started a row or put bytes into the part.
  EXPECT_EQ(0u, datapart.m_rowOffset);
  EXPECT_TRUE(buffer.data().empty());
}

// Reading in pieces fails with an error of its own, not with the usual conversion error, and the
// read offset of 1 stays where it was.
TEST(TranslatorBaseConversions, PiecewiseReadIsRefusedWithItsOwnError) {
  FakeTranslatorItem item;
  BaseOnlyTranslator t(3, columnEntry(TypeCode_INT), ColumnNames(), item);
  const unsigned char v[5] = {};
  char out[8];
  TROBIX_Length ind = 0, dataoffset = 0, offset = 1;
  EXPECT_EQ(TROBIX_NOT_OK, t.appendUTF8Output(v, out, 8, &ind, true, item, dataoffset, offset, nullptr));
  EXPECT_EQ(-10323, item.error.getErrorCode(0));
  EXPECT_STREQ("HY019", item.error.getSQLState(0));
  EXPECT_STREQ("Non-character and non-binary data for parameter/column (3) was tried to read piecewise",
               item.firstMessage());
  EXPECT_EQ(1, offset);
}

// The text needs two digits per byte plus x and two quotes, and one more place for the terminator:
// three bytes give 2 * 3 + 3 = 9 characters, so a buffer of 10 is an exact fit. The indicator
// reports 9, without the terminator, and the marker at out[10] shows that nothing was written past
// the given size.
TEST(TranslatorRawHex, WritesHexTextWithinTheBuffer) {
  FakeTranslatorItem item;
  BaseOnlyTranslator t(1, columnEntry(TypeCode_VARBINARY), ColumnNames(), item);
  const unsigned char value[] = {3, 0x00, 0xAB, 0x10};
  char out[12];
  std::memset(out, '#', sizeof out);
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, t.translateRawHexOutput(value, out, 10, &ind, true, item));
  EXPECT_EQ(0, std::memcmp("x'00AB10'\0", out, 10));
  EXPECT_EQ('#', out[10]);
  EXPECT_EQ(9, ind);

  // One byte short for the terminator: error 8, nothing written.
  std::memset(out, '#', sizeof out);
  ind = 5;
  EXPECT_EQ(TROBIX_NOT_OK, t.translateRawHexOutput(value, out, 9, &ind, true, item));
  EXPECT_STREQ("Conversion not supported for parameter/column (1), source type VARBINARY and target type RAW HEX",
               item.firstMessage());
  EXPECT_EQ('#', out[0]);
  EXPECT_EQ(5, ind);

  // An empty value is a success with length 0, but no x'' is written: without termination the
  // buffer keeps its marker.
  const unsigned char empty[] = {0};
  EXPECT_EQ(TROBIX_OK, t.translateRawHexOutput(empty, out, 10, &ind, false, item));
  EXPECT_EQ(0, ind);
  EXPECT_EQ('#', out[0]);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX

namespace TROBIX {
namespace Conversion {
namespace {

// Fixed types repeat the lengths expected in ValueLengthInARow. A VARCHAR1 adds room for its
// prefix: 245 + 1, 246 + 3 and 300 + 5, the three prefix sizes seen in that test. ALPHANUM adds
// two bytes. BOOLEAN is expected at 5000, not at the single byte it takes in a row, so the
// estimate must not be used as a row length.
TEST(ValueMetaData, EstimatedColumnSize) {
  struct Case {
    std::uint8_t type;
    std::int32_t length;
    std::int32_t size;
  };
  const Case cases[] = {
      {Communication::Protocol::TypeCode_TINYINT, 3, 2},    {Communication::Protocol::TypeCode_BIGINT, 19, 9},
      {Communication::Protocol::TypeCode_DECIMAL, 34, 16},  {Communication::Protocol::TypeCode_DAYDATE, 10, 4},
      {Communication::Protocol::TypeCode_VARCHAR1, 245, 246}, {Communication::Protocol::TypeCode_VARCHAR1, 246, 249},
      {Communication::Protocol::TypeCode_VARCHAR1, 300, 305}, {Communication::Protocol::TypeCode_ALPHANUM, 10, 12},
      {Communication::Protocol::TypeCode_BLOB, 0, 1056},     {Communication::Protocol::TypeCode_BOOLEAN, 1, 5000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    EXPECT_EQ(c.size, ValueMetaData(c.type, c.length, 0, true).getEstimatedColumnSize());
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
