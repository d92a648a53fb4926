#include <gtest/gtest.h>

#include <cstring>

#include "ColumnarWriter.hpp"
#include "RowSlotWriter.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "testsupport/ColumnarImages.hpp"
#include "testsupport/RowSlotRecords.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

ImageCell stored(const Bytes& b) { return ImageCell{ImageCell::Stored, b}; }
ImageCell text(const char* t) { return stored(Bytes(t, t + std::strlen(t))); }
const ImageCell kNull{ImageCell::Null, {}};
const ImageCell kSame{ImageCell::Same, {}};

std::vector<ImageColumn> threeColumns() {
  ImageColumn i{0x49, 0, 0x11, {10, 0, 0}};
  ImageColumn s{0x53, 2, 0x22, {0, 0, 0}};
  ImageColumn v{0x56, 1, 0x33, {0, 0, 1}};
  return {i, s, v};
}

std::vector<std::vector<ImageCell>> threeRows(bool bigEndian) {
  const Bytes seven = bigEndian ? Bytes{0, 0, 0, 7} : Bytes{7, 0, 0, 0};
  return {{stored(seven), text("ab"), text("xyz")},
          {kNull, kSame, text("")},
          {stored({0xFF, 0xFF, 0xFF, 0xFF}), text("c"), kSame}};
}

TEST(ColumnarWriter, WritesTheHandWrittenImages) {
  ImageOptions all;
  all.columnIDs = true;
  all.extraTypeInfo = true;
  ImageOptions computed = all;
  computed.storeOffsets = false;
  ImageOptions big = all;
  big.bigEndian = true;
  EXPECT_EQ(testsupport::imageThreeColumnsStoredOffsets(), writeColumnarImage(threeColumns(), threeRows(false), all));
  EXPECT_EQ(testsupport::imageThreeColumnsComputedOffsets(),
            writeColumnarImage(threeColumns(), threeRows(false), computed));
  EXPECT_EQ(testsupport::imageThreeColumnsBigEndian(), writeColumnarImage(threeColumns(), threeRows(true), big));

  ImageOptions plain;
  plain.storeOffsets = false;
  const Bytes onePointFive = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  const Bytes minusTwo = {0, 0, 0, 0, 0, 0, 0, 0xC0};
  EXPECT_EQ(testsupport::imageFixedAfterUnalignedInPlace(),
            writeColumnarImage({{0x53, 2}, {0x64, 0}}, {{text("abc"), stored(onePointFive)}, {text("d"), stored(minusTwo)}},
                               plain));
  EXPECT_EQ((Bytes{0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x49, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}),
            writeColumnarImage({{0x49, 0}}, {{stored({1, 0, 0, 0})}, {kNull}}, plain));
  EXPECT_EQ((Bytes{0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x56, 0x81, 0x02, 0x61, 0x62}),
            writeColumnarImage({{0x56, 1}}, {{text("ab")}, {kSame}}, plain));
}

TEST(RowSlotWriter, WritesTheHandWrittenRecords) {
  const std::vector<SlotColumn> columns = {
      {P::TypeCode_INT, 10, 0}, {P::TypeCode_VARCHAR1, 40, 0}, {P::TypeCode_SMALLINT, 5, 0}, {P::TypeCode_NVARCHAR, 40, 0}};
  EXPECT_EQ(testsupport::rowSlotFieldOffsets(), rowSlotFieldOffsets(columns));
  const char* hello = "hello world";
  Bytes out;
  ASSERT_TRUE(writeRowSlotRecord(columns,
                                 {{false, {7, 0, 0, 0}}, {false, Bytes(hello, hello + 11)}, {true, {}}, {false, {'x'}}},
                                 out));
  ASSERT_TRUE(writeRowSlotRecord(columns, {{true, {}}, {false, {'a', 'b'}}, {false, {5, 0}}, {true, {}}}, out));
  EXPECT_EQ(testsupport::rowSlotTwoRecords(), out);
}

TEST(RowSlotWriter, DigitArrayFieldsByPrecision) {
  // Sign byte plus the bytes of the largest coefficient.
  const int expected[] = {1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9, 10};
  for (int p = 0; p <= 20; ++p) {
    const std::vector<SlotColumn> columns = {{P::TypeCode_DECIMAL, static_cast<std::int16_t>(p), 2},
                                             {P::TypeCode_INT, 10, 0}};
    EXPECT_EQ(expected[p], rowSlotFieldOffsets(columns)[1]) << p;
  }
  EXPECT_FALSE(rowSlotCarries({P::TypeCode_DECIMAL, 21, 2}));
  EXPECT_TRUE(rowSlotCarries({P::TypeCode_DECIMAL, 38, 32767}));
  EXPECT_FALSE(rowSlotCarries({P::TypeCode_BIGINT, 19, 0}));
}

}  // namespace
}  // namespace TestServer
