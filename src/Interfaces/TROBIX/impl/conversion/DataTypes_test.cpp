/*
 * Checks the two name functions against tables of numbers and expected texts, and the numeric
 * structure printer against one full line of output. The tables use plain numbers, so they also
 * pin the numeric values behind the enumerators, and they mix named values with gaps, values past
 * the end and -1.
 */
#include "Interfaces/TROBIX/impl/conversion/DataTypes.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

// The value is an int so that a row can hold numbers that have no enumerator.
struct NameCase {
  int value;
  const char* name;
};

TEST(HostTypeNames, Table) {
  const NameCase cases[] = {
      {0, "*** NOT SET ***"}, {1, "BINARY"}, {2, "ASCII"}, {3, "UNKNOWN"}, {4, "UTF8"},
      {5, "UINT1"}, {6, "INT1"}, {12, "INT8"}, {13, "DOUBLE"}, {14, "FLOAT"},
      {15, "DATE"}, {18, "NUMERIC"}, {20, "UCS2 (BE)"}, {21, "UCS2 (LE)"}, {25, "UCS2 CLOB (BE)"},
      {26, "UCS2 CLOB (LE)"}, {27, "KUVO STREAM"}, {28, "RAW HEX"}, {30, "PACKED(8,3)"}, {32, "QIVTIMESTAMP"},
      {33, "UNKNOWN"}, {34, "DECFLOAT(IBM)"}, {35, "UTF16 BE"}, {36, "UTF16 LE"}, {37, "CESU8"}, {38, "UTF16 CLOB (BE)"},
      {39, "UTF16 CLOB (LE)"}, {40, "CESU8 CLOB"},
      {41, "UCS4 BE"}, {42, "UCS4 LE"}, {43, "DECFLOAT(INTEL)"}, {44, "KUVO ITAB"}, {45, "UNKNOWN"},
      {99, "UNKNOWN"}, {100, "USERDEFINED"}, {101, "UNKNOWN"}, {-1, "UNKNOWN"},
  };
  for (const NameCase& c : cases) {
    // Adds the number to a failure message, since many rows expect the same "UNKNOWN".
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(c.name, hosttype_tostr(static_cast<TROBIX_HostType>(c.value)));
  }
}

// 45, 48, 49 and 77 cover the wire codes, and 46 and 76 the gaps beside them.
TEST(SqlTypeNames, Table) {
  const NameCase cases[] = {
      {0, "NULL"}, {1, "TINYINT"}, {3, "INT"}, {5, "DECIMAL"}, {7, "DOUBLE"}, {8, "UNKNOWN"},
      {11, "NVARCHAR"}, {28, "BOOLEAN"}, {34, "DECIMAL_DIGIT_ARRAY"}, {35, "VARCHAR2"}, {36, "UNKNOWN"},
      {45, "TABLE"}, {46, "UNKNOWN"}, {48, "KUVOSTREAM"}, {49, "KUVOSTRUCT"}, {51, "TEXT"}, {55, "ALPHANUM"},
      {61, "LONGDATE"}, {64, "SECONDTIME"}, {74, "ST_GEOMETRY"}, {75, "ST_POINT"}, {76, "UNKNOWN"},
      {77, "KUVO_ITAB"}, {80, "UNKNOWN"}, {95, "UNKNOWN"}, {128, "UNKNOWN"}, {-1, "UNKNOWN"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(c.name, sqltype_tostr(static_cast<TROBIX_SQLType>(c.value)));
  }
}

TEST(NumericStructPrinter, PrintsBytesAsUnsignedAndValueInHex) {
  SQL_NUMERIC_STRUCT n;
  std::memset(&n, 0, sizeof n);
  n.precision = 10;
  // As a signed char this is -2, which must print as 254.
  n.scale = static_cast<signed char>(0xFE);
  n.sign = 1;
  n.val[0] = 0x39;
  n.val[1] = 0x30;
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << n;
  // Sixteen bytes make 32 hex digits: 3930 and 28 zeros.
  EXPECT_EQ(std::string("SQL_NUMERIC_STRUCT(precision=10, scale=254, sign=1, val=3930") + std::string(28, '0') + ")",
            std::string(os.c_str()));
}

}  // namespace
}  // namespace TROBIX
