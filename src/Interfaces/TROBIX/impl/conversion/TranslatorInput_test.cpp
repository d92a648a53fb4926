/*
 * Checks how bound parameters are dispatched to conversions and what the base translator writes
 * into the row. A recording translator stands in for a real column type: it keeps the values,
 * pointers and lengths it is handed, and its integer overloads pass them on to the base writers.
 * The fixture feeds it through translateInput and reads back the bytes up to the part's row
 * offset. Because that offset grows with each field, tests either reset it between cases or expect
 * the bytes of several calls in a row.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstring>
#include <vector>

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
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Records the short and int values and the text rows the dispatch hands over.
class RecordingTranslator : public testsupport::BaseOnlyTranslator {
 public:
  using BaseOnlyTranslator::BaseOnlyTranslator;
  // Records the value and also writes it as an INT field, so a test can check both which row was
  // read and the 5 bytes it produced.
  TROBIX_Retcode translateInput(ParametersPart& part, TranslatorItem& citem, const short& value,
                                WriteLOB*) const override {
    shorts.push_back(value);
    return addIntegerParameter(part, citem, value);
  }
  TROBIX_Retcode translateInput(ParametersPart& part, TranslatorItem& citem, const int& value,
                                WriteLOB*) const override {
    return addIntegerParameter(part, citem, value);
  }
  TROBIX_Retcode translateInput(ParametersPart& part, TranslatorItem& citem, const std::int64_t& value,
                                WriteLOB*) const override {
    return addBigIntegerParameter(part, citem, value);
  }
  // Keeps just the precision and the scale, and writes nothing to the part.
  TROBIX_Retcode translateInput(ParametersPart&, TranslatorItem&, const SQL_NUMERIC_STRUCT& value,
                                unsigned int scale, WriteLOB*) const override {
    numericPrecisions.push_back(value.precision);
    lastScale = scale;
    return TROBIX_OK;
  }
  TROBIX_Retcode translateAsciiInput(ParametersPart&, TranslatorItem&, const unsigned char* data,
                                     const TROBIX_Length* ind, TROBIX_Length len, bool, bool force7bit) const override {
    // The pointer itself is kept, not the text, so tests can compare addresses and see a null
    // pointer arrive.
    asciiData.push_back(data);
    asciiLengths.push_back(len);
    // Here -99 stands for a missing indicator pointer, to tell it from an indicator of 0.
    asciiIndicators.push_back(ind == nullptr ? -99 : *ind);
    lastForce7bit = force7bit;
    return TROBIX_OK;
  }
  using BaseOnlyTranslator::translateInput;

  // The overridden conversions are const, so the records they fill have to be mutable.
  mutable std::vector<short> shorts;
  mutable std::vector<int> numericPrecisions;
  mutable unsigned lastScale = 0;
  mutable std::vector<const unsigned char*> asciiData;
  mutable std::vector<TROBIX_Length> asciiLengths;
  mutable std::vector<TROBIX_Length> asciiIndicators;
  mutable bool lastForce7bit = false;
};

class TranslatorInputTest : public ::testing::Test {
 protected:
  // The item is shared by all translators of a test, so errors from any of them collect in
  // m_item.error.
  RecordingTranslator translatorFor(std::uint8_t type, unsigned index = 1) {
    return RecordingTranslator(index, index, parameterEntry(type), NameBytes(), m_item);
  }
  // The fixed last argument, 64, is the scale, which a later test expects to arrive unchanged with
  // a numeric structure. A row size of 0 means column-wise binding.
  TROBIX_Retcode input(Translator& t, Parameter& p, TROBIX_Length row = 0, TROBIX_Length rowsize = 0) {
    return t.translateInput(m_datapart, p, m_item, row, rowsize, 64);
  }
  // The row bytes written so far.
  Bytes row() const {
    const unsigned char* start = m_datapart.getWriteData();
    return Bytes(start, start + m_datapart.m_rowOffset);
  }

  // The order of the members matters: the part is built over the buffer's memory, so the buffer
  // must be constructed before it and destroyed after it.
  FakeTranslatorItem m_item;
  PartBuffer m_buffer{64};
  ParametersPart m_datapart{m_buffer.raw()};
};

// The cases cover both sources of the code: host types with a NULL code of their own, where the
// column type is ignored, and text or other host types, where the column type decides.
TEST_F(TranslatorInputTest, NullIndicatorWritesTheNullCodeOfTheHostType) {
  struct Case {
    TROBIX_HostType hosttype;
    std::uint8_t wiretype;
    std::uint8_t code;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_UINT2, TypeCode_INT, 129},
      {TROBIX_HOSTTYPE_INT8, TypeCode_BIGINT, 129},
      {TROBIX_HOSTTYPE_FLOAT, TypeCode_DOUBLE, 134},
      {TROBIX_HOSTTYPE_DOUBLE, TypeCode_REAL, 135},
      {TROBIX_HOSTTYPE_BINARY, TypeCode_VARBINARY, 140},
      {TROBIX_HOSTTYPE_GUID, TypeCode_VARBINARY, 140},
      {TROBIX_HOSTTYPE_ODBCDATE, TypeCode_DATE, 144},
      {TROBIX_HOSTTYPE_ODBCNUMERIC, TypeCode_DECIMAL, 133},
      {TROBIX_HOSTTYPE_DECIMAL, TypeCode_INT, 133},
      {TROBIX_HOSTTYPE_BLOB, TypeCode_BLOB, 155},
      {TROBIX_HOSTTYPE_ASCII_CLOB, TypeCode_CLOB, 153},
      {TROBIX_HOSTTYPE_UTF8_CLOB, TypeCode_NCLOB, 154},
      {TROBIX_HOSTTYPE_ASCII, TypeCode_NVARCHAR, 139},
      {TROBIX_HOSTTYPE_ASCII, TypeCode_DAYDATE, 142},
      {TROBIX_HOSTTYPE_ASCII, TypeCode_LONGDATE, 144},
      {TROBIX_HOSTTYPE_ASCII, TypeCode_SECONDDATE, 144},
      {TROBIX_HOSTTYPE_ASCII, TypeCode_SECONDTIME, 143},
      {TROBIX_HOSTTYPE_UTF8, TypeCode_ST_POINT, 141},  // mapped to VARBINARY without spatial support
      {TROBIX_HOSTTYPE_USERDEFINED, TypeCode_BOOLEAN, 156},
      {TROBIX_HOSTTYPE_RAWHEX, TypeCode_STRING, 157},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    SCOPED_TRACE(static_cast<int>(c.wiretype));
    // Starts the row again, so that row() holds the one code of this case and not those of the
    // cases before.
    m_datapart.m_rowOffset = 0;
    RecordingTranslator t = translatorFor(c.wiretype);
    TROBIX_Length indicator = -1;
    Parameter p;
    p.m_hosttype = c.hosttype;
    p.m_lengthindicator = &indicator;  // no data: a NULL needs none
    EXPECT_EQ(TROBIX_OK, input(t, p));
    // Comparing the whole row also proves that no value bytes follow the code.
    EXPECT_EQ(Bytes{c.code}, row());
  }
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
}

// Each failure must set its own error and leave the row empty. The first case pairs an unset host
// type with a default indicator, which shows that the unset check comes first.
TEST_F(TranslatorInputTest, DispatchFailures) {
  int value = 7;
  TROBIX_Length defaultIndicator = -5;
  struct Case {
    TROBIX_HostType hosttype;
    void* data;
    TROBIX_Length* indicator;
    int code;
    const char* sqlstate;
    const char* message;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_PARAMETER_NOTSET, &value, &defaultIndicator, -10304, "07002", "Parameter/Column (2) not bound."},
      {TROBIX_HOSTTYPE_INT4, &value, &defaultIndicator, -10404, "07006",
       "Conversion not supported for parameter/column (2), source type INT4 and target type INT"},
      {static_cast<TROBIX_HostType>(45), &value, nullptr, -10301, "HY003", "Invalid host type (UNKNOWN) for parameter (2)"},
      {TROBIX_HOSTTYPE_RAWHEX, &value, nullptr, -10301, "HY003", "Invalid host type (RAW HEX) for parameter (2)"},
      {TROBIX_HOSTTYPE_CESU8, &value, nullptr, -10301, "HY003", "Invalid host type (CESU8) for parameter (2)"},
      {TROBIX_HOSTTYPE_INT4, nullptr, nullptr, -10305, "HY090", "Parameter (2) contains null pointer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this, entry 0 would still be the error of the previous case.
    m_item.error.clear();
    RecordingTranslator t = translatorFor(TypeCode_INT, 2);
    Parameter p;
    p.m_hosttype = c.hosttype;
    p.m_data = c.data;
    p.m_lengthindicator = c.indicator;
    EXPECT_EQ(TROBIX_NOT_OK, input(t, p));
    EXPECT_EQ(c.code, m_item.error.getErrorCode(0));
    EXPECT_STREQ(c.sqlstate, m_item.error.getSQLState(0));
    EXPECT_STREQ(c.message, m_item.firstMessage());
    EXPECT_TRUE(row().empty());
  }
}

// Whether a null pointer passes depends on the host type together with the buffer length or the
// indicator, so the cases vary all three.
TEST_F(TranslatorInputTest, NullDataPointerOnlyForAnEmptyText) {
  struct Case {
    TROBIX_HostType hosttype;
    TROBIX_Length byteslength;
    bool hasIndicator;
    TROBIX_Length indicator;
    bool accepted;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_ASCII, 10, true, 0, true},     // an empty value
      {TROBIX_HOSTTYPE_ASCII, 0, false, 0, true},     // an empty buffer
      {TROBIX_HOSTTYPE_ASCII, 10, true, 5, false},    // five bytes from nowhere
      {TROBIX_HOSTTYPE_ASCII, 10, false, 0, false},
      {TROBIX_HOSTTYPE_ASCII, 10, true, -2, true},    // data at execute: the text comes later
      {TROBIX_HOSTTYPE_ASCII, 10, true, -150, true},
      {TROBIX_HOSTTYPE_INT4, 4, true, -2, false},     // a fixed-size value is always read
      {TROBIX_HOSTTYPE_INT4, 4, true, 0, false},
      {TROBIX_HOSTTYPE_BLOB, 16, true, -100, false},  // a LOB handle is read too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hosttype);
    SCOPED_TRACE(c.indicator);
    m_item.error.clear();
    RecordingTranslator t = translatorFor(TypeCode_VARCHAR1);
    TROBIX_Length indicator = c.indicator;
    Parameter p;
    p.m_hosttype = c.hosttype;
    p.m_byteslength = c.byteslength;
    p.m_lengthindicator = c.hasIndicator ? &indicator : nullptr;
    const TROBIX_Retcode rc = input(t, p);
    if (c.accepted) {
      EXPECT_EQ(TROBIX_OK, rc);
      // An accepted case must really reach the text conversion, with the null pointer passed
      // through and not replaced.
      ASSERT_EQ(1u, t.asciiData.size());
      EXPECT_EQ(nullptr, t.asciiData[0]);
    } else {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ(-10305, m_item.error.getErrorCode(0));
    }
  }
}

TEST_F(TranslatorInputTest, ColumnWiseAndRowWiseAddressing) {
  // Column-wise INT2: row 3 at element 3, its indicator at element 3.
  short shorts[5] = {10, 11, 12, 13, 14};
  TROBIX_Length indicators[5] = {0, 0, 0, 0, 0};
  RecordingTranslator t = translatorFor(TypeCode_SMALLINT);
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_INT2;
  p.m_data = shorts;
  p.m_lengthindicator = indicators;
  // Element 3 holds 13, a value no other element has, so a wrong step would show.
  EXPECT_EQ(TROBIX_OK, input(t, p, 3));
  indicators[4] = -1;
  EXPECT_EQ(TROBIX_OK, input(t, p, 4));
  // Row 4 is NULL, so its 14 must not have reached the conversion.
  EXPECT_EQ(std::vector<short>{13}, t.shorts);
  // The two calls wrote one after the other: 5 bytes for the INT 13, then 129, the NULL code of an
  // integer host type.
  EXPECT_EQ((Bytes{0x03, 13, 0, 0, 0, 129}), row());

  // Row-wise with 40-byte rows: data and indicator of row 3 at + 120.
  struct Row {
    short value;
    char pad[6];
    TROBIX_Length indicator;
    char rest[24];
  };
  // The sum 2 + 6 + 8 + 24 puts the value at offset 0 and the indicator at offset 8 of each row;
  // the later call passes the same 40 as its row size.
  static_assert(sizeof(Row) == 40, "40-byte rows");
  Row rows[4];
  std::memset(rows, 0, sizeof rows);
  rows[3].value = -2;
  // Any indicator other than NULL or default lets the value be read; the other rows stay zero, so
  // reading the wrong one would record 0.
  rows[3].indicator = 2;
  p.m_data = &rows[0].value;
  p.m_lengthindicator = &rows[0].indicator;
  EXPECT_EQ(TROBIX_OK, input(t, p, 3, 40));
  EXPECT_EQ((std::vector<short>{13, -2}), t.shorts);

  // Address binding: the row's pointer, column-wise and row-wise.
  short a = 21, b = 22;
  short* pointers[2] = {&a, &b};
  // With address binding, m_data leads to an array of pointers, and row 1 is the value behind the
  // second pointer, 22.
  p.m_addrbound = true;
  p.m_data = pointers;
  p.m_lengthindicator = nullptr;
  EXPECT_EQ(TROBIX_OK, input(t, p, 1));
  struct PointerRow {
    short* pointer;
    char pad[8];
  };
  // The pointers are in the opposite order to the array above, so row 1 now gives 21. A step by
  // the size of a pointer instead of the row would land in the zeroed padding and find a null
  // pointer.
  PointerRow prow[2] = {{&b, {}}, {&a, {}}};
  p.m_data = &prow[0].pointer;
  EXPECT_EQ(TROBIX_OK, input(t, p, 1, sizeof(PointerRow)));
  EXPECT_EQ((std::vector<short>{13, -2, 22, 21}), t.shorts);

  // A null pointer in the pointer array is a missing value.
  pointers[0] = nullptr;
  p.m_data = pointers;
  // The array itself is there; it is the pointer read from it for row 0 that is null and gives the
  // error.
  EXPECT_EQ(TROBIX_NOT_OK, input(t, p, 0));
  EXPECT_EQ(-10305, m_item.error.getErrorCode(0));
}

TEST_F(TranslatorInputTest, ElementSizesOfNumericStructAndDecimalCode) {
  RecordingTranslator t = translatorFor(TypeCode_DECIMAL);
  SQL_NUMERIC_STRUCT numerics[3];
  std::memset(numerics, 0, sizeof numerics);
  // Only element 2 has a precision, so 17 is seen just when the step is the size of the whole
  // structure.
  numerics[2].precision = 17;
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_ODBCNUMERIC;
  p.m_data = numerics;
  EXPECT_EQ(TROBIX_OK, input(t, p, 2));
  EXPECT_EQ(std::vector<int>{17}, t.numericPrecisions);
  EXPECT_EQ(64u, t.lastScale);

  // DECIMAL(5,2) packed: (5 + 2) / 2 = 3 bytes per element.
  p.m_hosttype = TROBIX_HOSTTYPE_DECIMAL;
  // The length carries a code here: precision 5 in the second-lowest byte and scale 2 in the
  // lowest, on top of a high marker bit.
  p.m_byteslength = 0x40000000 + 256 * 5 + 2;
  EXPECT_EQ(3, p.getBytesLength());

  // QIV ASCII reaches the ASCII conversion with 7-bit forced.
  char text[2][4] = {{'a', 'b', 'c', 'd'}, {'e', 'f', 'g', 'h'}};
  p.m_hosttype = TROBIX_HOSTTYPE_QIV_ASCII;
  p.m_data = text;
  p.m_byteslength = 4;
  EXPECT_EQ(TROBIX_OK, input(t, p, 1));
  ASSERT_EQ(1u, t.asciiData.size());
  // With 4 bytes per element, row 1 starts at the second text.
  EXPECT_EQ(reinterpret_cast<unsigned char*>(text[1]), t.asciiData[0]);
  EXPECT_EQ(4, t.asciiLengths[0]);
  EXPECT_EQ(-99, t.asciiIndicators[0]);
  EXPECT_TRUE(t.lastForce7bit);
}

TEST_F(TranslatorInputTest, IntegerWritersBytesAndRoom) {
  RecordingTranslator t = translatorFor(TypeCode_INT);
  EXPECT_EQ(TROBIX_OK, t.addIntegerParameter(m_datapart, m_item, -2));
  // The type code 3 is followed by -2, which is FFFFFFFE in 32 bits, lowest byte first.
  EXPECT_EQ((Bytes{0x03, 0xFE, 0xFF, 0xFF, 0xFF}), row());
  m_datapart.m_rowOffset = 0;
  EXPECT_EQ(TROBIX_OK, t.addBigIntegerParameter(m_datapart, m_item, INT64_MAX));
  EXPECT_EQ((Bytes{0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}), row());

  // Exactly 5 bytes free beyond the row offset: fits; 4: BUFFER_FULL,
  // nothing written, no error.
  m_datapart.m_rowOffset = 64 - 5;
  EXPECT_EQ(TROBIX_OK, t.addIntegerParameter(m_datapart, m_item, 1));
  EXPECT_EQ(64u, m_datapart.m_rowOffset);
  PartBuffer small(8);
  ParametersPart tight(small.raw());
  // Of 8 bytes 4 are taken, leaving 4 for a field that needs 5.
  tight.m_rowOffset = 4;
  EXPECT_EQ(TROBIX_BUFFER_FULL, t.addIntegerParameter(tight, m_item, 1));
  EXPECT_EQ(4u, tight.m_rowOffset);
  EXPECT_EQ(0u, tight.m_fieldsize);
  // The byte at the row offset keeps its earlier content, so not even the type code was written
  // before the room was checked.
  EXPECT_EQ(0xEE, tight.getWriteData()[4]);
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());

  // An open field: error 18 naming INT8 for the 8-byte writer.
  m_datapart.m_rowOffset = 0;
  // Announces a 3-byte text without supplying it, which leaves the field open and its size
  // non-zero.
  ASSERT_EQ(PI_OK, m_datapart.addParameter(TypeCode_VARCHAR1, 3, false, false));
  EXPECT_EQ(TROBIX_NOT_OK, t.addBigIntegerParameter(m_datapart, m_item, 1));
  EXPECT_STREQ("Conversion of parameter/column (1) from data type INT8 to INT failed", m_item.firstMessage());
}

// The eight bytes bound here leave no trace in the row; the single byte 77 is the whole field.
TEST_F(TranslatorInputTest, KuvoItabPlaceholder) {
  RecordingTranslator t = translatorFor(TypeCode_KUVO_ITAB);
  char itab[8] = {};
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_KUVO_ITAB;
  p.m_data = itab;
  EXPECT_EQ(TROBIX_OK, input(t, p));
  EXPECT_EQ(Bytes{77}, row());
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
