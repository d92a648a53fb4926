/*
 * Checks how Translator's output roads choose a conversion and what they leave in the buffer, the
 * indicator and the error list. A fake row hands out raw byte pointers and records the column
 * asked for, and a small translator implements just the NULL test and the int conversion, so other
 * targets show the base class's refusals. Most tests go through the fixture's get, which wraps
 * getData; the rest call the database-value, row and isNull overloads directly. Buffers and
 * indicators start with filler values, so an unwanted write shows up.
 */
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/conversion/DataConversion.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/ResultColumnSource.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;
using testsupport::columnEntry;
using testsupport::FakeTranslatorItem;
using testsupport::parameterEntry;

// Values of one row, by 1-based column.
class FakeRow : public ResultColumnSource {
 public:
  // The row keeps pointers only, so the byte arrays must outlive it; the tests use constants of
  // static duration.
  explicit FakeRow(std::vector<const unsigned char*> columns) : m_columns(std::move(columns)) {}
  const unsigned char* getColumnData(int column) override {
    lastColumn = column;
    // A column outside the row gives null, the same answer as a null entry in the list, and the
    // translator takes both as missing data.
    if (column < 1 || column > static_cast<int>(m_columns.size())) return nullptr;
    return m_columns[static_cast<std::size_t>(column - 1)];
  }
  // The last column requested, even if out of range; it tells the output index apart from the
  // parameter index.
  int lastColumn = 0;

 private:
  std::vector<const unsigned char*> m_columns;
};

// A value whose first byte 0 marks NULL; the int form reads the next byte.
class MarkerTranslator : public testsupport::BaseOnlyTranslator {
 public:
  using BaseOnlyTranslator::BaseOnlyTranslator;
  // Overriding one overload hides its namesakes in the base class, which is why the
  // using-declarations below bring them back.
  bool isNull(const unsigned char* readdata, TranslatorItem&) const override { return readdata[0] == 0; }
  TROBIX_Retcode translateOutput(const unsigned char* readdata, int& data, TROBIX_Length* ind,
                                 TranslatorItem&) const override {
    // Takes the byte after the marker, so values must be at least two bytes long. The indicator is
    // written without a test, so callers of this conversion must supply one.
    data = readdata[1];
    *ind = 4;
    return TROBIX_OK;
  }
  using BaseOnlyTranslator::isNull;
  using BaseOnlyTranslator::translateOutput;
};

// Marker byte 1 for a present value, then the value 42.
const unsigned char kValue42[] = {1, 42};
const unsigned char kNullValue[] = {0, 0};

class TranslatorOutputTest : public ::testing::Test {
 protected:
  // Makes a result column's translator of the given type code. The type decides whether a read is
  // whole or piecewise; the bytes are still read by the marker rule.
  MarkerTranslator column(std::uint8_t type, unsigned index = 1) {
    return MarkerTranslator(index, columnEntry(type), ColumnNames(), m_item);
  }
  // Calls getData with a fresh binding and no LOB reader. offset is a copy and dataoffset a local,
  // so each call stands alone and position changes are not seen by the test.
  TROBIX_Retcode get(const Translator& t, ResultColumnSource* part, TROBIX_HostType type, void* data,
                     TROBIX_Length datalength, TROBIX_Length* ind, TROBIX_Length offset = 1, bool term = true) {
    Parameter p;
    p.m_hosttype = type;
    p.m_terminate = term;
    TROBIX_Length dataoffset = 0;
    return t.getData(part, data, ind, datalength, p, offset, dataoffset, m_item, nullptr);
  }

  // Collects errors over a whole test, so a loop over cases has to clear it between them.
  FakeTranslatorItem m_item;
};

// Column 1 is NULL and column 2 holds 42, so reading the wrong column would show as an indicator
// of -1. The length -1 makes getData take the length from the binding.
TEST_F(TranslatorOutputTest, WholeValueReachesItsConversion) {
  MarkerTranslator t = column(TypeCode_INT, 2);
  FakeRow row({kNullValue, kValue42});
  int value = 0;
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_OK, get(t, &row, TROBIX_HOSTTYPE_INT4, &value, -1, &ind));
  EXPECT_EQ(2, row.lastColumn);
  EXPECT_EQ(42, value);
  EXPECT_EQ(4, ind);
}

TEST_F(TranslatorOutputTest, NullValueSetsIndicatorAndTerminatorOnly) {
  MarkerTranslator t = column(TypeCode_INT);
  FakeRow row({kNullValue});
  // zeros is how many leading bytes must be cleared. UCS-4 with length 3 expects none, because its
  // four-byte terminator does not fit and no part of it is written.
  struct Case {
    TROBIX_HostType type;
    TROBIX_Length length;
    std::size_t zeros;
  };
  const Case cases[] = {
      {TROBIX_HOSTTYPE_ASCII, 10, 1}, {TROBIX_HOSTTYPE_UCS2_LE, 10, 2}, {TROBIX_HOSTTYPE_UCS4_BE, 10, 4},
      {TROBIX_HOSTTYPE_UCS4_LE, 3, 0}, {TROBIX_HOSTTYPE_CESU8, 10, 1},
      {TROBIX_HOSTTYPE_INT4, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    unsigned char buffer[10];
    std::memset(buffer, 0x77, sizeof buffer);
    TROBIX_Length ind = 5;
    EXPECT_EQ(TROBIX_OK, get(t, &row, c.type, buffer, c.length, &ind));
    EXPECT_EQ(-1, ind);
    // Checks the full buffer, so a terminator that is too long fails as well as a missing one.
    for (std::size_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(i < c.zeros ? 0 : 0x77, buffer[i]) << i;
  }
  EXPECT_EQ(0u, m_item.error.getTotalErrorCount());
}

TEST_F(TranslatorOutputTest, Failures) {
  int value = 0;
  TROBIX_Length ind = 0;
  // column null stands for missing data, and buffer false passes a null host address. The first
  // four cases stop in getData's own checks, in the order it makes them; the later ones get as far
  // as translateOutput.
  struct Case {
    std::uint8_t type;
    TROBIX_HostType host;
    const unsigned char* column;
    bool buffer;
    TROBIX_Length offset;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {TypeCode_INT, TROBIX_HOSTTYPE_PARAMETER_NOTSET, kValue42, true, 1, -10304, "Parameter/Column (1) not bound."},
      {TypeCode_INT, TROBIX_HOSTTYPE_INT4, nullptr, true, 1, -10426,
       "Internal error: No data available at column (1)"},
      {TypeCode_INT, TROBIX_HOSTTYPE_INT4, kValue42, false, 1, -10305, "Parameter (1) contains null pointer"},
      {TypeCode_INT, TROBIX_HOSTTYPE_ASCII, kValue42, true, 2, -10323,
       "Non-character and non-binary data for parameter/column (1) was tried to read piecewise"},
      {TypeCode_INT, TROBIX_HOSTTYPE_ASCII, kValue42, true, 1, -10404,
       "Conversion not supported for parameter/column (1), source type INT and target type ASCII"},
      {TypeCode_INT, TROBIX_HOSTTYPE_CESU8, kValue42, true, 1, -10301, "Invalid host type (CESU8) for parameter (1)"},
      {TypeCode_INT, TROBIX_HOSTTYPE_STREAM, kValue42, true, 1, -10301,
       "Invalid host type (KUVO STREAM) for parameter (1)"},
      // A VARCHAR value into UCS-4 is read whole, a CLOB value piecewise.
      {TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UCS4_BE, kValue42, true, 1, -10404,
       "Conversion not supported for parameter/column (1), source type VARCHAR1 and target type UCS4 BE"},
      {TypeCode_CLOB, TROBIX_HOSTTYPE_UCS4_BE, kValue42, true, 1, -10323,
       "Non-character and non-binary data for parameter/column (1) was tried to read piecewise"},
      {TypeCode_VARCHAR1, TROBIX_HOSTTYPE_UTF16_BE, kValue42, true, 1, -10301,
       "Invalid host type (UTF16 BE) for parameter (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // Without this, error 0 would still be the one from the first case.
    m_item.error.clear();
    MarkerTranslator t = column(c.type);
    FakeRow row({c.column});
    // The filler 9 proves that a refused read leaves both the host variable and the indicator
    // alone.
    value = 9;
    ind = 9;
    EXPECT_EQ(TROBIX_NOT_OK, get(t, &row, c.host, c.buffer ? &value : nullptr, 4, &ind, c.offset));
    EXPECT_EQ(c.code, m_item.error.getErrorCode(0));
    EXPECT_STREQ(c.message, m_item.firstMessage());
    EXPECT_EQ(9, value);
    EXPECT_EQ(9, ind);
  }
}

// Offset 0 is accepted here because the target is a LOB host variable. Though the conversion is
// refused, the descriptor must be reset: lobdata null and connectionitem equal to the item's LOB
// item, so that no stale pointer is left in it.
TEST_F(TranslatorOutputTest, LobOutputNamesNoLobOfTheItem) {
  MarkerTranslator t = column(TypeCode_INT);
  FakeRow row({kValue42});
  LOBData lob{&row, nullptr};
  TROBIX_Length ind = 0;
  EXPECT_EQ(TROBIX_NOT_OK, get(t, &row, TROBIX_HOSTTYPE_UCS2_LE_CLOB, &lob, 16, &ind, 0));
  EXPECT_EQ(nullptr, lob.lobdata);
  EXPECT_EQ(m_item.getLOBItem(), lob.connectionitem);
  EXPECT_STREQ("Conversion not supported for parameter/column (1), source type INT and target type UCS2 CLOB (LE)",
               m_item.firstMessage());
}

TEST_F(TranslatorOutputTest, DatabaseValueRoad) {
  MarkerTranslator t = column(TypeCode_INT);
  DataConversion::ConversionOptions options;
  options.terminateString = true;
  DataConversion::DatabaseValue value;
  DataConversion::HostValue host;
  unsigned char buffer[4] = {0x77, 0x77, 0x77, 0x77};
  TROBIX_Length ind = -6;  // the indicator is output only: what it held is no request
  host.data = buffer;
  host.length = sizeof buffer;
  host.indicator = &ind;
  value.data = kNullValue;
  // CESU-8 succeeds here only because the value is NULL, which is settled before the host type is
  // examined.
  EXPECT_EQ(TROBIX_OK, t.translateOutput(value, TROBIX_HOSTTYPE_CESU8, host, options, m_item));
  EXPECT_EQ(-1, ind);
  ind = 0;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(value, TROBIX_HOSTTYPE_CESU8, host, options, m_item));
  EXPECT_EQ(-1, ind);
  EXPECT_EQ(0, buffer[0]);  // CESU-8 gets a terminator on this road
  EXPECT_EQ(0x77, buffer[1]);

  // A value that is present goes on to the int conversion; the indicator bound above is reused, as
  // that conversion writes to it.
  int out = 0;
  host.data = &out;
  value.data = kValue42;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(value, TROBIX_HOSTTYPE_INT4, host, options, m_item));
  EXPECT_EQ(42, out);
}

// Parameter 3 is the second output parameter, so the value comes from column 2. Row offset 2 with
// row size 0 must land on the third element of both arrays.
TEST_F(TranslatorOutputTest, OutputParameterRow) {
  MarkerTranslator t(3, 2, parameterEntry(TypeCode_INT, ParameterMode_output), NameBytes(), m_item);
  FakeRow row({kNullValue, kValue42});
  int values[3] = {0, 0, 0};
  TROBIX_Length indicators[3] = {0, 0, 0};
  Parameter p;
  p.m_hosttype = TROBIX_HOSTTYPE_INT4;
  p.m_data = values;
  p.m_lengthindicator = indicators;
  EXPECT_EQ(TROBIX_OK, t.translateOutput(row, p, 2, 0, m_item));
  EXPECT_EQ(2, row.lastColumn);  // the output index locates the value
  EXPECT_EQ(42, values[2]);
  EXPECT_EQ(4, indicators[2]);

  // With no buffer the call fails at row 0, and the message names parameter 3, not the output
  // index 2.
  p.m_data = nullptr;
  EXPECT_EQ(TROBIX_NOT_OK, t.translateOutput(row, p, 0, 0, m_item));
  EXPECT_STREQ("Parameter (3) contains null pointer", m_item.firstMessage());
}

TEST_F(TranslatorOutputTest, IsNullOfAPartReadsTheColumnGetDataReads) {
  MarkerTranslator t(3, 2, parameterEntry(TypeCode_INT, ParameterMode_output), NameBytes(), m_item);
  FakeRow row({kValue42, kNullValue});
  TROBIX_Length ind = 3;
  EXPECT_EQ(TROBIX_OK, t.isNull(row, &ind, m_item));
  EXPECT_EQ(2, row.lastColumn);
  EXPECT_EQ(-1, ind);
  // This row has no column 2, which is not an error for isNull: the result is TROBIX_OK and the
  // indicator keeps its 3.
  FakeRow other({kValue42});
  ind = 3;
  EXPECT_EQ(TROBIX_OK, t.isNull(other, &ind, m_item));
  EXPECT_EQ(3, ind);
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
