#include "Interfaces/TROBIX/impl/conversion/ConverterMap.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace TROBIX {
namespace Conversion {
namespace {

using K = OutputConverterKind;

// Every type code some form serves, by hand: the converter of each form,
// the width of its columnar cell, and whether a piecewise read counts bytes.
// Every other code is served by no form, has no fixed cell and counts
// characters.
struct MapRow {
  int type;
  K plain;
  K rowSlot;
  K columnar;
  std::uint32_t cellSize;
  bool bytes;
};
const MapRow kServed[] = {
    {2, K::SmallInt, K::SmallInt, K::SmallInt, 2, false},    // SMALLINT
    {3, K::Int, K::Int, K::Int, 4, false},                   // INT
    {5, K::Decimal, K::Decimal, K::Decimal, 16, false},      // DECIMAL
    {6, K::None, K::Real, K::Real, 4, false},                // REAL: plain values go to the translator
    {7, K::Double, K::Double, K::Double, 8, false},          // DOUBLE
    {8, K::String, K::String, K::String, 0, false},          // CHAR
    {9, K::String, K::String, K::String, 0, false},          // VARCHAR1
    {10, K::String, K::String, K::String, 0, false},         // NCHAR
    {11, K::String, K::String, K::String, 0, false},         // NVARCHAR
    {12, K::Binary, K::Binary, K::Binary, 0, true},          // BINARY
    {13, K::Binary, K::Binary, K::Binary, 0, true},          // VARBINARY
    {28, K::Boolean, K::None, K::Boolean, 1, false},         // BOOLEAN: no row-slot converter
    {29, K::String, K::String, K::String, 0, false},         // STRING
    {30, K::String, K::String, K::String, 0, false},         // NSTRING
    {33, K::Binary, K::Binary, K::Binary, 0, true},          // BSTRING
    {35, K::String, K::String, K::String, 0, false},         // VARCHAR2
    {49, K::KuvoStruct, K::KuvoStruct, K::KuvoStruct, 0, true},  // KUVOSTRUCT
    {52, K::String, K::String, K::String, 0, false},         // SHORTTEXT
    {61, K::None, K::Longdate, K::Longdate, 8, false},       // LONGDATE: plain values go to the translator
    {74, K::Binary, K::Binary, K::Binary, 0, true},          // ST_GEOMETRY
    {75, K::Binary, K::Binary, K::Binary, 0, true},          // ST_POINT
};

MapRow expectedFor(int type) {
  for (const MapRow& row : kServed) {
    if (row.type == type) return row;
  }
  return {type, K::None, K::None, K::None, 0, false};
}

TEST(ConverterMap, EveryTypeCodeInEveryForm) {
  // All byte values, and codes past a byte that would alias a served one
  // if the map cut them to eight bits (259 = 256 + INT).
  for (int type = -1; type <= 0x1FF; ++type) {
    SCOPED_TRACE(type);
    const MapRow want = expectedFor(type);
    EXPECT_EQ(want.plain, outputConverterOf(type, ConversionForm::Plain));
    EXPECT_EQ(want.rowSlot, outputConverterOf(type, ConversionForm::RowSlot));
    EXPECT_EQ(want.columnar, outputConverterOf(type, ConversionForm::Columnar));
    EXPECT_EQ(want.cellSize, columnarCellSize(type));
    EXPECT_EQ(want.bytes, isByteConverted(type));
  }
}

// A piecewise read does not know the form its value came in; that holds
// only while a type counted in bytes has the same converter in every form.
TEST(ConverterMap, TypesCountedInBytesAreServedAlikeInEveryForm) {
  for (int type = 0; type <= 0xFF; ++type) {
    const K plain = outputConverterOf(type, ConversionForm::Plain);
    if (!isByteConverted(type)) continue;
    SCOPED_TRACE(type);
    EXPECT_EQ(plain, outputConverterOf(type, ConversionForm::RowSlot));
    EXPECT_EQ(plain, outputConverterOf(type, ConversionForm::Columnar));
  }
}

}  // namespace
}  // namespace Conversion
}  // namespace TROBIX
