/*
 * Checks the bytes the columnar and row-slot writers produce against images written out by hand,
 * and then the limits at which the row-slot layout gives up. The columnar test builds its input
 * from small cell helpers and compares whole images, so a change in any byte shows. The row-slot
 * tests feed column descriptions and values to the record writer, or put classic rows into a
 * result part and ask whether a group is too large for the layout. Nothing is shared between tests
 * but the constants and helpers at the top.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ColumnarWriter.hpp"
#include "Replies.hpp"
#include "RowSlotWriter.hpp"
#include "SqlSessionShared.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/DataTypeCode.hpp"
#include "testsupport/ColumnarImages.hpp"
#include "testsupport/RowSlotRecords.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;

ImageCell stored(const Bytes& b) { return ImageCell{ImageCell::Stored, b}; }
// The length comes from strlen, so the terminator stays out of the cell and a value with a NUL
// inside cannot be written this way.
ImageCell text(const char* t) { return stored(Bytes(t, t + std::strlen(t))); }
const ImageCell kNull{ImageCell::Null, {}};
// Repeats the value of the row above in the same column, so it makes sense only from the second
// row on.
const ImageCell kSame{ImageCell::Same, {}};

std::vector<ImageColumn> threeColumns() {
  ImageColumn i{0x49, 0, 0x11, {10, 0, 0}};
  ImageColumn s{0x53, 2, 0x22, {0, 0, 0}};
  ImageColumn v{0x56, 1, 0x33, {0, 0, 1}};
  return {i, s, v};
}

// The byte order touches just the integer 7: text has none, and four 0xFF bytes read the same both
// ways. The second row puts a null, a repeated and an empty value side by side, so that an empty
// text stays distinct from a null.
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
  // Differs from `all` in this one option, so a mismatch in the second image alone points at the
  // offsets.
  computed.storeOffsets = false;
  ImageOptions big = all;
  big.bigEndian = true;
  EXPECT_EQ(testsupport::imageThreeColumnsStoredOffsets(), writeColumnarImage(threeColumns(), threeRows(false), all));
  EXPECT_EQ(testsupport::imageThreeColumnsComputedOffsets(),
            writeColumnarImage(threeColumns(), threeRows(false), computed));
  EXPECT_EQ(testsupport::imageThreeColumnsBigEndian(), writeColumnarImage(threeColumns(), threeRows(true), big));

  ImageOptions plain;
  plain.storeOffsets = false;
  // The doubles 1.5 (0x3FF8000000000000) and -2.0 (0xC000000000000000), lowest byte first.
  const Bytes onePointFive = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
  const Bytes minusTwo = {0, 0, 0, 0, 0, 0, 0, 0xC0};
  // The text before the doubles is three bytes and then one byte long, which puts the eight-byte
  // values at addresses that are not multiples of eight.
  EXPECT_EQ(testsupport::imageFixedAfterUnalignedInPlace(),
            writeColumnarImage({{0x53, 2}, {0x64, 0}}, {{text("abc"), stored(onePointFive)}, {text("d"), stored(minusTwo)}},
                               plain));
  // Two rows but one integer at the end: the null row adds no value bytes.
  EXPECT_EQ((Bytes{0x20, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x49, 0x40, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00}),
            writeColumnarImage({{0x49, 0}}, {{stored({1, 0, 0, 0})}, {kNull}}, plain));
  // The repeated row adds nothing either; the length 2 and "ab" appear once for two rows.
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
  // Appends to the `out` of the call before, so the expected bytes are both records back to back.
  ASSERT_TRUE(writeRowSlotRecord(columns, {{true, {}}, {false, {'a', 'b'}}, {false, {5, 0}}, {true, {}}}, out));
  EXPECT_EQ(testsupport::rowSlotTwoRecords(), out);
}

// The group's ends travel in 14 bits: 16,383 bytes are the most a record
// holds, a value of one byte sits in its entry and does not count.
TEST(RowSlotWriter, VariableGroupUpTo16383Bytes) {
  const std::vector<SlotColumn> columns = {
      {P::TypeCode_VARCHAR1, 5000, 0}, {P::TypeCode_VARBINARY, 5000, 0}, {P::TypeCode_NVARCHAR, 5000, 0}};
  const struct {
    std::size_t first, second, third;
    bool written;
  } kCases[] = {{16000, 383, 0, true}, {16000, 384, 0, false}, {16382, 1, 1, true},
                {16383, 1, 0, true},   {0, 16384, 0, false},   {16384, 0, 0, false}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.first) + "+" + std::to_string(c.second) + "+" + std::to_string(c.third));
    Bytes out;
    // A third length of 0 stands for null, while a second length of 0 gives an empty value that is
    // not null.
    const std::vector<SlotValue> values = {{false, Bytes(c.first, 'a')}, {false, Bytes(c.second, 'b')},
                                           {c.third == 0, Bytes(c.third, 'c')}};
    EXPECT_EQ(c.written, writeRowSlotRecord(columns, values, out));
  }
  // A written record ends with the whole group.
  Bytes out;
  ASSERT_TRUE(writeRowSlotRecord(columns, {{false, Bytes(16000, 'a')}, {false, Bytes(383, 'b')}, {true, {}}}, out));
  // Stops the test before the iterator below could step back past the start of a short record.
  ASSERT_LE(16383u, out.size());
  EXPECT_EQ(Bytes(383, 'b'), Bytes(out.end() - 383, out.end()));
}

// Which chunks stay classic rather than row-slot: only those with a row
// whose variable group reaches the writer's limit. Rows that cannot be read
// are a fault of the server, not a reason to stay classic.
TEST(RowSlotWriter, OnlyAGroupBeyondTheLimitKeepsAChunkClassic) {
  const std::vector<ColumnType> types = {
      {P::TypeCode_INT, 10, 0}, {P::TypeCode_VARCHAR1, 20000, 0}, {P::TypeCode_NVARCHAR, 20000, 0}};
  // Writes a text as the classic rows carry it: one length byte up to 245, above that the marker
  // 246 and two length bytes, low one first. 384 becomes 246, 0x80, 0x01.
  const auto varchar = [](std::size_t n, unsigned char c) {
    Bytes out;
    if (n <= 245) {
      out.push_back(static_cast<unsigned char>(n));
    } else {
      out = {246, static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8)};
    }
    out.insert(out.end(), n, c);
    return out;
  };
  // A classic integer has a marker byte before its four bytes; the null one below is the marker 0
  // with no value behind it.
  const Bytes seven = {0x01, 7, 0, 0, 0};
  const Bytes nullInt = {0x00};
  const Bytes nullText = {0xFF};
  const struct {
    const char* name;
    std::vector<Bytes> rows;
    bool tooLarge;
  } kCases[] = {
      {"groups below the limit",
       {cat(cat(seven, varchar(16000, 'a')), varchar(383, 'b')), cat(cat(nullInt, nullText), nullText)},
       false},
      {"second row reaches it",
       {cat(cat(seven, varchar(3, 'a')), nullText), cat(cat(nullInt, varchar(16000, 'a')), varchar(384, 'b'))},
       true},
      {"one-byte values sit in their entries", {cat(cat(seven, varchar(16383, 'a')), varchar(1, 'b'))}, false},
      {"one value reaches it", {cat(cat(seven, varchar(16384, 'a')), nullText)}, true},
      // A length prefix the server never writes.
      {"unreadable row", {cat(cat(seven, Bytes{250, 0, 0}), varchar(16384, 'a'))}, false},
      {"row cut short", {cat(seven, Bytes{246, 0x00, 0x40, 'a'})}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case gets a writer and part of its own, so no rows of an earlier case are read again.
    ReplyWriter writer(1, 0, 1 << 17);
    P::ResultSetPart part = writer.segment().addResultSetPart();
    for (const Bytes& row : c.rows) ASSERT_EQ(P::PI_OK, part.AddData(row.data(), static_cast<unsigned>(row.size())));
    part.SetNumberOfRows(static_cast<int>(c.rows.size()));
    EXPECT_EQ(c.tooLarge, impl::rowSlotGroupTooLarge(part, types));
  }
  // A type the row-slot layout does not carry is no reason either.
  ReplyWriter writer(1, 0, 1 << 17);
  P::ResultSetPart part = writer.segment().addResultSetPart();
  // The text alone is over the limit, so with BIGINT in front a false answer can come only from
  // the column type.
  const Bytes row = cat(Bytes{0x01, 0, 0, 0, 0, 0, 0, 0, 0}, varchar(16384, 'a'));
  ASSERT_EQ(P::PI_OK, part.AddData(row.data(), static_cast<unsigned>(row.size())));
  part.SetNumberOfRows(1);
  EXPECT_FALSE(impl::rowSlotGroupTooLarge(part, {{P::TypeCode_BIGINT, 19, 0}, {P::TypeCode_VARCHAR1, 20000, 0}}));
  EXPECT_FALSE(impl::rowSlotGroupTooLarge(part, {{P::TypeCode_CHAR, 8, 0}, {P::TypeCode_VARCHAR1, 20000, 0}}));
}

// Example: precision 5 allows 99,999, which needs three bytes, so with the sign byte the field
// takes 4.
TEST(RowSlotWriter, DigitArrayFieldsByPrecision) {
  // Sign byte plus the bytes of the largest coefficient.
  const int expected[] = {1, 2, 2, 3, 3, 4, 4, 4, 5, 5, 6, 6, 6, 7, 7, 8, 8, 9, 9, 9, 10};
  for (int p = 0; p <= 20; ++p) {
    // The INT behind the decimal serves as a ruler: its offset is the decimal's width. Odd offsets
    // such as 3 also show that no padding is put in between.
    const std::vector<SlotColumn> columns = {{P::TypeCode_DECIMAL, static_cast<std::int16_t>(p), 2},
                                             {P::TypeCode_INT, 10, 0}};
    EXPECT_EQ(expected[p], rowSlotFieldOffsets(columns)[1]) << p;
  }
  EXPECT_FALSE(rowSlotCarries({P::TypeCode_DECIMAL, 21, 2}));
  // Precision 38 is carried with scale 32767 though 21 with scale 2 is not, so the precision alone
  // does not decide.
  EXPECT_TRUE(rowSlotCarries({P::TypeCode_DECIMAL, 38, 32767}));
  EXPECT_FALSE(rowSlotCarries({P::TypeCode_BIGINT, 19, 0}));
}

}  // namespace
}  // namespace TestServer
