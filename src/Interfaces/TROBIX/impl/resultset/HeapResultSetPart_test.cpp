#include "Interfaces/TROBIX/impl/resultset/HeapResultSetPart.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/PartBytes.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {
namespace {

typedef HeapResultSetPart::DataTypeCodeEnum DataTypeCodeEnum;
using Communication::Protocol::OutputParametersPart;
using Communication::Protocol::RawPart;
using testsupport::Bytes;
using testsupport::partBytes;

constexpr std::uint8_t kResultSet = 5;

const DataTypeCodeEnum kIntVarchar[] = {Communication::Protocol::TypeCode_INT,
                                        Communication::Protocol::TypeCode_VARCHAR1};

// Two rows of (INT, VARCHAR): 42 "hello", then NULL, NULL.
Bytes twoRows() {
  return partBytes(kResultSet, 2,
                   {
                       0x01, 0x2A, 0x00, 0x00, 0x00,         // INT 42 (first byte non-zero: 4 bytes follow)
                       0x05, 'h', 'e', 'l', 'l', 'o',        // VARCHAR of 5
                       0x00,                                  // NULL INT
                       0xFF,                                  // NULL VARCHAR
                   });
}

OutputParametersPart viewOf(Bytes& bytes) { return OutputParametersPart(reinterpret_cast<RawPart*>(bytes.data())); }

class HeapResultSetPartTest : public ::testing::Test {
 protected:
  void load(Bytes bytes, const DataTypeCodeEnum* begin, const DataTypeCodeEnum* end, int level = 1) {
    wire = std::move(bytes);
    heap.set(3, viewOf(wire), level, allocator, begin, end);
    start = heap.getReadData();
  }
  std::ptrdiff_t offsetOf(int column) {
    const unsigned char* p = heap.getColumnData(column);
    return p == nullptr ? -1 : p - start;
  }

  viz::testing::BlockCountingAllocator allocator;
  Bytes wire;
  HeapResultSetPart heap;
  const unsigned char* start = nullptr;
};

TEST_F(HeapResultSetPartTest, WalksRowsAndColumnsOfTheCopy) {
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  EXPECT_EQ(3, heap.getClientConnectionID());
  EXPECT_EQ(16u + 13u, heap.getDataSize());
  wire.assign(wire.size(), 0xEE);  // the copy must not depend on the reply any more
  EXPECT_EQ(0, offsetOf(1));
  EXPECT_EQ(5, offsetOf(2));
  heap.setRowOffset(1);
  EXPECT_EQ(11, offsetOf(1));
  EXPECT_EQ(12, offsetOf(2));
  EXPECT_EQ(0xFF, *heap.getColumnData(2));
  EXPECT_EQ(11, offsetOf(1));  // a column to the left starts the row again
  heap.setRowOffset(0);         // backwards: from the first row
  EXPECT_EQ(5, offsetOf(2));
  EXPECT_EQ(-1, offsetOf(0));
  EXPECT_EQ(-1, offsetOf(3));
  heap.setRowOffset(3);  // beyond the rows: nothing changes
  EXPECT_EQ(5, offsetOf(2));
  heap.setRowOffset(2);  // just after the last row is a position, not a row
  EXPECT_EQ(-1, offsetOf(1));
  EXPECT_FALSE(heap.isCorrupt());
}

// Every sequence of three reads over both rows and columns: each read gives
// the value's place and size whatever was read before it.
TEST_F(HeapResultSetPartTest, ReadsInAnyOrderGiveEachValuesPlaceAndSize) {
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  struct Value {
    std::int32_t row, column;
    std::ptrdiff_t offset;
    std::size_t size;
  };
  const Value kValues[] = {{0, 1, 0, 5}, {0, 2, 5, 6}, {1, 1, 11, 1}, {1, 2, 12, 1}};
  for (const Value& a : kValues)
    for (const Value& b : kValues)
      for (const Value& c : kValues) {
        for (const Value* v : {&a, &b, &c}) {
          SCOPED_TRACE(testing::Message() << "row " << v->row << " column " << v->column << " after "
                                          << a.row << "/" << a.column << " " << b.row << "/" << b.column);
          heap.setRowOffset(v->row);
          ASSERT_EQ(v->offset, offsetOf(v->column));
          ASSERT_EQ(v->size, heap.getValueSize());
        }
      }
  EXPECT_FALSE(heap.isCorrupt());
}

// With the row starts a count check noted, moves jump to them instead of
// walking; reads then give the same places and sizes as after a walk, and a
// new copy drops the starts of the old one.
TEST_F(HeapResultSetPartTest, RowStartsAreJumpedToAndDroppedWithTheCopy) {
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  const std::uint32_t starts[] = {0, 11, 13};
  heap.iterator().setRowStarts(starts);
  struct Read {
    std::int32_t row, column;
    std::ptrdiff_t offset;
    std::size_t size;
  };
  const Read kReads[] = {{1, 2, 12, 1}, {0, 2, 5, 6}, {1, 1, 11, 1}, {0, 1, 0, 5}, {1, 2, 12, 1}, {1, 1, 11, 1}};
  for (const Read& r : kReads) {
    SCOPED_TRACE(testing::Message() << "row " << r.row << " column " << r.column);
    heap.setRowOffset(r.row);
    EXPECT_EQ(r.offset, offsetOf(r.column));
    EXPECT_EQ(r.size, heap.getValueSize());
  }
  heap.setRowOffset(2);  // the end of the rows is a position, not a row
  EXPECT_EQ(-1, offsetOf(1));
  EXPECT_FALSE(heap.isCorrupt());

  // Starts that lie are followed: the move does not walk.
  const std::uint32_t lying[] = {0, 0, 13};
  heap.iterator().setRowStarts(lying);
  heap.setRowOffset(1);
  EXPECT_EQ(0, offsetOf(1));
  // A new copy walks its own rows again.
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  heap.setRowOffset(1);
  EXPECT_EQ(11, offsetOf(1));
}

// With every value's start, reads look the value up: the same places and
// sizes as after a walk, in any order. Without the table again, the walk
// goes on from where the reads left it.
TEST_F(HeapResultSetPartTest, ValueStartsAreLookedUpAndTheWalkGoesOnWithout) {
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  const std::uint32_t values[] = {0, 5, 11, 12, 13};
  struct Read {
    std::int32_t row, column;
    std::ptrdiff_t offset;
    std::size_t size;
  };
  const Read kReads[] = {{1, 2, 12, 1}, {0, 2, 5, 6}, {1, 1, 11, 1}, {0, 1, 0, 5}, {1, 2, 12, 1}, {0, 2, 5, 6}};
  for (const Read& last : kReads) {
    SCOPED_TRACE(testing::Message() << "table dropped after row " << last.row << " column " << last.column);
    heap.iterator().setValueStarts(values);
    for (const Read& r : kReads) {
      heap.setRowOffset(r.row);
      ASSERT_EQ(r.offset, offsetOf(r.column)) << "row " << r.row << " column " << r.column;
      ASSERT_EQ(r.size, heap.getValueSize());
      if (&r == &last) break;
    }
    heap.iterator().setValueStarts(nullptr);
    for (const Read& r : kReads) {
      heap.setRowOffset(r.row);
      ASSERT_EQ(r.offset, offsetOf(r.column)) << "walked: row " << r.row << " column " << r.column;
      ASSERT_EQ(r.size, heap.getValueSize());
    }
  }
  heap.iterator().setValueStarts(values);
  heap.setRowOffset(2);  // the end of the rows is a position, not a row
  EXPECT_EQ(-1, offsetOf(1));
  EXPECT_EQ(-1, offsetOf(3));
  EXPECT_FALSE(heap.isCorrupt());

  // Starts that lie are followed: the read does not walk.
  const std::uint32_t lying[] = {0, 6, 11, 12, 13};
  heap.iterator().setValueStarts(lying);
  heap.setRowOffset(0);
  EXPECT_EQ(6, offsetOf(2));
  EXPECT_EQ(5u, heap.getValueSize());
  // A new copy walks its own rows again.
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  heap.setRowOffset(1);
  EXPECT_EQ(12, offsetOf(2));
}

// No value is empty, so a table giving one an empty or backward span is
// not believed: the read walks to the value instead, and gives what a walk
// gives (null for a column without size), never a value of no bytes.
TEST_F(HeapResultSetPartTest, ValueStartsWithoutSpanAreWalkedTo) {
  using namespace Communication::Protocol;
  const DataTypeCodeEnum intBoolean[] = {TypeCode_INT, TypeCode_BOOLEAN};
  struct Case {
    const char* name;
    Bytes part;
    const DataTypeCodeEnum* types;
    std::vector<std::uint32_t> starts;
    std::int32_t row, column;
    std::ptrdiff_t offset;  // -1 for null
    std::size_t size;
  };
  const Case cases[] = {
      {"empty span", twoRows(), kIntVarchar, {0, 5, 5, 12, 13}, 0, 2, 5, 6},
      {"backward span", twoRows(), kIntVarchar, {0, 5, 4, 12, 13}, 0, 2, 5, 6},
      {"empty span in the last row", twoRows(), kIntVarchar, {0, 5, 11, 12, 12}, 1, 2, 12, 1},
      {"empty span of a column without size",
       partBytes(kResultSet, 1, {0x01, 0x2A, 0x00, 0x00, 0x00, 0x01}), intBoolean, {0, 5, 5}, 0, 2, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.part, c.types, c.types + 2);
    heap.iterator().setValueStarts(c.starts.data());
    heap.setRowOffset(c.row);
    ASSERT_EQ(c.offset, offsetOf(c.column));
    if (c.offset >= 0) {
      EXPECT_EQ(c.size, heap.getValueSize());
    }
    EXPECT_FALSE(heap.isCorrupt());
  }
}

// The lookup is settled when the row or the table changes: a table given
// to a copy found corrupt, or while a walk stopped short of the row asked
// for, is not looked in until a move reaches a row it can give.
TEST_F(HeapResultSetPartTest, ValueStartsAreNotLookedUpWhereNoRowWasReached) {
  using namespace Communication::Protocol;
  const DataTypeCodeEnum intOnly[] = {TypeCode_INT};
  // Three rows counted, one present: the walk to the third finds it corrupt.
  load(partBytes(kResultSet, 3, {0x01, 1, 0, 0, 0}), std::begin(intOnly), std::end(intOnly));
  heap.setRowOffset(2);
  EXPECT_EQ(-1, offsetOf(1));
  ASSERT_TRUE(heap.isCorrupt());
  const std::uint32_t spread[] = {0, 1, 2, 5};
  heap.iterator().setValueStarts(spread);
  EXPECT_EQ(-1, offsetOf(1));
  heap.setRowOffset(0);
  EXPECT_EQ(-1, offsetOf(1));

  // A column without size stops the walk in the first row: the second is
  // asked for but not reached.
  const DataTypeCodeEnum booleanInt[] = {TypeCode_BOOLEAN, TypeCode_INT};
  load(partBytes(kResultSet, 2, {0x01, 0x01, 9, 0, 0, 0, 0x01, 0x00}), std::begin(booleanInt),
       std::end(booleanInt), 1);
  heap.setRowOffset(1);
  const std::uint32_t values[] = {0, 1, 6, 7, 8};
  heap.iterator().setValueStarts(values);
  EXPECT_EQ(-1, offsetOf(2));  // the row the walk stopped in is not the one asked for
  heap.setRowOffset(1);        // the table reaches it
  EXPECT_EQ(7, offsetOf(2));
  EXPECT_EQ(1u, heap.getValueSize());
  heap.setRowOffset(2);  // the end of the rows has no values
  EXPECT_EQ(-1, offsetOf(1));
  heap.setRowOffset(0);
  EXPECT_EQ(1, offsetOf(2));
  EXPECT_EQ(-1, offsetOf(std::numeric_limits<std::int32_t>::min()));
  EXPECT_EQ(-1, offsetOf(3));
  EXPECT_FALSE(heap.isCorrupt());
}

TEST(ResultDataIterator, ColumnSizes) {
  using namespace Communication::Protocol;
  struct Case {
    const char* name;
    std::uint8_t type;
    Bytes value;
    int level;
    std::size_t size;
  };
  Bytes long300 = {246, 0x2C, 0x01};
  long300.resize(303, 'x');
  Bytes lobWithData(32, 0);
  lobWithData[1] = 0x02;  // data included
  lobWithData[28] = 10;   // 10 bytes follow the descriptor
  lobWithData.resize(42, 'd');
  Bytes lobNoData(32, 0);
  const Case cases[] = {
      {"tinyint", TypeCode_TINYINT, {1, 7}, 1, 2},
      {"null tinyint", TypeCode_TINYINT, {0}, 1, 1},
      {"smallint", TypeCode_SMALLINT, {1, 7, 0}, 1, 3},
      {"bigint", TypeCode_BIGINT, {1, 1, 2, 3, 4, 5, 6, 7, 8}, 1, 9},
      {"nullable int code", TypeCode_INT + 128, {1, 1, 2, 3, 4}, 1, 5},
      {"decimal", TypeCode_DECIMAL, Bytes(16, 1), 1, 16},
      {"daydate", TypeCode_DAYDATE, Bytes(4, 1), 1, 4},
      {"longdate", TypeCode_LONGDATE, Bytes(8, 1), 1, 8},
      {"varchar 245", TypeCode_VARCHAR1, Bytes(246, 245), 1, 246},
      {"varchar 300", TypeCode_VARCHAR1, long300, 1, 303},
      {"null varchar", TypeCode_NSTRING, {255}, 1, 1},
      {"prefix 248", TypeCode_SHORTTEXT, {248}, 1, 1},
      {"null lob", TypeCode_BLOB, {0, 0x01}, 1, 2},
      {"lob with data", TypeCode_NCLOB, lobWithData, 1, 42},
      {"lob without data", TypeCode_CLOB, lobNoData, 1, 32},
      {"boolean level 1", TypeCode_BOOLEAN, {1}, 1, 0},
      {"boolean level 4", TypeCode_BOOLEAN, {1}, 4, 1},
      {"boolean level 8", TypeCode_BOOLEAN, {1}, 8, 0},
      {"unknown", TypeCode_KUVO_ITAB, {1}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.size, ResultDataIterator::getColumnSize(c.type, c.value.data(), c.value.size(), c.level));
  }
}

// The measure of a reply's rows sizes every value as getColumnSize does, one
// value after the other: rows of every sized type code (of 3 to 70 columns,
// beyond the columns it plans for by type), whole, cut, padded and counted
// wrong, give the same verdict and, where they fill the data, the same
// value starts.
TEST(ResultDataIterator, MeasureSizesValuesAsGetColumnSize) {
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  const auto random = [&seed](std::uint32_t n) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<std::uint32_t>(seed >> 33) % n;
  };
  const auto walk = [](const Bytes& data, std::size_t length, std::int64_t rows, const std::vector<std::uint8_t>& types,
                       int level, std::vector<std::uint32_t>& starts) {
    std::size_t position = 0;
    starts.clear();
    for (std::int64_t row = 0; row < rows; ++row) {
      for (std::uint8_t type : types) {
        starts.push_back(static_cast<std::uint32_t>(position));
        const std::size_t size = ResultDataIterator::getColumnSize(type, data.data() + position, length - position,
                                                                   level);
        if (size == ResultDataIterator::kPastTheEnd) return ClassicRowsFit::kRefused;
        if (size == 0) return ClassicRowsFit::kUnmeasured;
        position += size;
      }
    }
    starts.push_back(static_cast<std::uint32_t>(position));
    return position == length ? ClassicRowsFit::kFills : ClassicRowsFit::kRefused;
  };
  for (int level : {1, 4, 8}) {
    // The codes a value can be made for: a random value of some length
    // gets a size.
    std::vector<std::uint8_t> sized;
    std::vector<std::uint8_t> sizeless;
    for (int type = 0; type < 256; ++type) {
      Bytes probe(300, 1);
      (ResultDataIterator::getColumnSize(static_cast<std::uint8_t>(type), probe.data(), probe.size(), level) == 0
           ? sizeless
           : sized)
          .push_back(static_cast<std::uint8_t>(type));
    }
    ASSERT_FALSE(sized.empty());
    for (int round = 0; round < 200; ++round) {
      SCOPED_TRACE(testing::Message() << "level " << level << " round " << round);
      std::vector<std::uint8_t> types(3 + random(round % 10 == 0 ? 68 : 12));
      for (std::uint8_t& type : types) type = sized[random(static_cast<std::uint32_t>(sized.size()))];
      const std::int64_t rows = 1 + random(6);
      Bytes data;
      std::size_t firstRow = 0;
      for (std::int64_t row = 0; row < rows; ++row) {
        if (row == 1) firstRow = data.size();
        for (std::uint8_t type : types) {
          // Random bytes, the first ones often small or a NULL mark, until
          // they hold one whole value.
          for (;;) {
            Bytes value(64);
            for (unsigned char& b : value) b = static_cast<unsigned char>(random(256));
            const unsigned char firsts[] = {0, 1, 2, 5, 245, 246, 247, 255};
            value[0] = random(2) == 0 ? firsts[random(8)] : value[0];
            value[1] = random(2) == 0 ? firsts[random(4)] : value[1];
            value[2] = static_cast<unsigned char>(random(2) == 0 ? 0 : value[2]);
            value[28] = static_cast<unsigned char>(random(20));
            for (int k = 29; k < 32; ++k) value[static_cast<std::size_t>(k)] = 0;
            const std::size_t size = ResultDataIterator::getColumnSize(type, value.data(), value.size(), level);
            if (size == 0 || size == ResultDataIterator::kPastTheEnd) continue;
            data.insert(data.end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(size));
            break;
          }
        }
      }
      std::vector<std::uint8_t> withSizeless = types;
      withSizeless[random(static_cast<std::uint32_t>(types.size()))] =
          sizeless.empty() ? types[0] : sizeless[random(static_cast<std::uint32_t>(sizeless.size()))];
      if (rows == 1) firstRow = data.size();
      Bytes padded = data;
      padded.push_back(0);
      const struct {
        const char* name;
        const Bytes& bytes;
        std::size_t length;
        std::int64_t rows;
        const std::vector<std::uint8_t>& types;
      } variants[] = {
          {"whole", data, data.size(), rows, types},
          {"cut", data, data.size() - 1 - random(static_cast<std::uint32_t>(data.size())), rows, types},
          {"padded", padded, padded.size(), rows, types},
          {"a row more", data, data.size(), rows + 1, types},
          {"a row less", data, data.size(), rows - 1, types},
          {"a type without a size", data, data.size(), rows, withSizeless},
          // A reply of one row is measured on a way of its own.
          {"the first row alone", data, firstRow, 1, types},
          {"the first row cut", data, firstRow - 1, 1, types},
          {"the first row and a byte", padded, firstRow + 1, 1, types},
          {"the first row, a type without a size", data, firstRow, 1, withSizeless},
      };
      for (const auto& v : variants) {
        SCOPED_TRACE(v.name);
        std::vector<std::uint32_t> expected;
        const ClassicRowsFit fit = walk(v.bytes, v.length, v.rows, v.types, level, expected);
        if (&v == &variants[0]) {
          ASSERT_EQ(ClassicRowsFit::kFills, fit);
        }
        std::vector<std::uint32_t> values(static_cast<std::size_t>(v.rows) * v.types.size() + 1, 0xDEADBEEF);
        EXPECT_EQ(fit, measureClassicValues(v.bytes.data(), v.length, v.rows, v.types.data(),
                                            v.types.data() + v.types.size(), level, values.data()));
        if (fit == ClassicRowsFit::kFills) {
          EXPECT_EQ(expected, values);
        }
        EXPECT_EQ(fit, measureClassicRows(v.bytes.data(), v.length, v.rows, v.types.data(),
                                          v.types.data() + v.types.size(), level, nullptr));
        std::vector<std::uint32_t> rowStarts(static_cast<std::size_t>(v.rows) + 1, 0xDEADBEEF);
        EXPECT_EQ(fit, measureClassicRows(v.bytes.data(), v.length, v.rows, v.types.data(),
                                          v.types.data() + v.types.size(), level, rowStarts.data()));
        if (fit == ClassicRowsFit::kFills) {
          for (std::size_t row = 0; row <= static_cast<std::size_t>(v.rows); ++row) {
            EXPECT_EQ(expected[row * v.types.size()], rowStarts[row]) << "row " << row;
          }
        }
      }
    }
  }
}

// Each case starts from a valid part and breaks one thing; the walker must
// answer null and mark the copy corrupt without reading past the data
// (the ASan build proves the latter).
TEST_F(HeapResultSetPartTest, MalformedPartsAreCorruptNeverOverRead) {
  using namespace Communication::Protocol;
  const DataTypeCodeEnum varchar[] = {TypeCode_VARCHAR1};
  const DataTypeCodeEnum intOnly[] = {TypeCode_INT};
  const DataTypeCodeEnum blob[] = {TypeCode_BLOB};
  struct Case {
    const char* name;
    Bytes part;
    const DataTypeCodeEnum* types;
    int row;  // the row read
  };
  Bytes cutLob(20, 0);  // a descriptor of 32 bytes cut after 20
  const Case cases[] = {
      {"prefix past the end", partBytes(kResultSet, 1, {0x05, 'a', 'b'}), varchar, 0},
      {"246 length past the end", partBytes(kResultSet, 1, {246, 0x00, 0x01, 'a'}), varchar, 0},
      {"246 prefix cut", partBytes(kResultSet, 1, {246, 0x00}), varchar, 0},
      {"247 with length 2^32-1", partBytes(kResultSet, 1, {247, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), varchar, 0},
      {"more rows than present", partBytes(kResultSet, 3, {0x01, 1, 0, 0, 0}), intOnly, 2},
      {"int cut", partBytes(kResultSet, 1, {0x01, 1, 0}), intOnly, 0},
      {"cut lob descriptor", partBytes(kResultSet, 1, cutLob), blob, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HeapResultSetPart part;
    Bytes bytes = c.part;
    // The wire bytes end exactly at the data: a heap block of that size lets
    // ASan see any read past it.
    part.set(1, viewOf(bytes), 1, allocator, c.types, c.types + 1);
    part.setRowOffset(c.row);
    EXPECT_EQ(nullptr, part.getColumnData(1));
    EXPECT_TRUE(part.isCorrupt());
  }
}

TEST_F(HeapResultSetPartTest, BooleanColumnHasSizeOnlyFromLevel3To7) {
  using namespace Communication::Protocol;
  const DataTypeCodeEnum types[] = {TypeCode_BOOLEAN, TypeCode_INT};
  load(partBytes(kResultSet, 1, {0x01, 0x01, 9, 0, 0, 0}), std::begin(types), std::end(types), 1);
  EXPECT_EQ(-1, offsetOf(2));
  EXPECT_FALSE(heap.isCorrupt());
  load(partBytes(kResultSet, 1, {0x01, 0x01, 9, 0, 0, 0}), std::begin(types), std::end(types), 4);
  EXPECT_EQ(1, offsetOf(2));
}

TEST_F(HeapResultSetPartTest, BufferHandOverAndRelease) {
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  const long live = allocator.liveBlocks();
  const std::size_t size = heap.getDataSize();
  void* buffer = heap.takeBuffer();
  ASSERT_NE(nullptr, buffer);
  EXPECT_EQ(0u, heap.getDataSize());
  EXPECT_EQ(nullptr, heap.getColumnData(1));
  HeapResultSetPart next;
  Bytes other = partBytes(kResultSet, 1, {0x01, 7, 0, 0, 0, 0x01, 'z'});
  next.set(4, viewOf(other), buffer, size, 1, allocator, std::begin(kIntVarchar), std::end(kIntVarchar));
  EXPECT_EQ(live, allocator.liveBlocks());  // nothing allocated for the new rows
  EXPECT_EQ(size, next.getDataSize());
  EXPECT_EQ('z', next.getColumnData(2)[1]);
  next.release();
  next.release();  // harmless twice
  EXPECT_EQ(live - 1, allocator.liveBlocks());
}

TEST_F(HeapResultSetPartTest, FailedCopyKeepsTheOldOne) {
  load(twoRows(), std::begin(kIntVarchar), std::end(kIntVarchar));
  allocator.setMalfunctionStartCounter(1);
  Bytes other = partBytes(kResultSet, 1, {0x00, 0xFF});
  EXPECT_THROW(heap.set(9, viewOf(other), 1, allocator, std::begin(kIntVarchar), std::end(kIntVarchar)),
               viz::bad_alloc);
  allocator.setMalfunctionStartCounter(0);
  EXPECT_EQ(5, offsetOf(2));
}

}  // namespace
}  // namespace TROBIX
