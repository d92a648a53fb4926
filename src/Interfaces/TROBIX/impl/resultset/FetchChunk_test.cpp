/*
 * Checks how a chunk places one reply's rows inside the whole result, and how classic row data are
 * measured against the announced row count. The position tests build chunks from a bare part
 * header with a row count but no data and no fetch information, so only the arithmetic of load,
 * initialize and offsetOf is at work. The measuring tests skip the chunk and pass hand-written
 * bytes straight to classicRowsFillData, measureClassicRows and measureClassicValues. Each test
 * builds its own data, so their order does not matter.
 */
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/PartBytes.hpp"

namespace TROBIX {
namespace {

using Communication::Protocol::RawPart;
using Communication::Protocol::ResultSetPart;
using testsupport::Bytes;

// The attribute enumerators are bit numbers, so each is shifted into a mask for the part's
// attributes byte.
constexpr std::uint8_t kLast = 1u << Communication::Protocol::PartAttr_LastPacket;
constexpr std::uint8_t kClosed = 1u << Communication::Protocol::PartAttr_ResultSetClosed;

// A part of `rows` rows without columns to walk (the chunk's position
// arithmetic needs only the count).
Bytes rowsPart(int rows, std::uint8_t attributes) {
  // Kind 5 leads load down its classic path. Rows counted over no data are accepted there only
  // because a chunk without fetch information has no column types, which makes the measure report
  // kUnmeasured instead of kRefused.
  Bytes bytes = testsupport::partBytes(5, static_cast<std::int16_t>(rows), {});
  bytes[1] = attributes;
  return bytes;
}

struct Chunk {
  // The defaults mean a result of unknown size (-1) and no row limit (0).
  Chunk(FetchChunk::Type type, std::int64_t start, int rows, std::uint8_t attributes, std::int64_t total = -1,
        std::int64_t maxrows = 0)
      : bytes(rowsPart(rows, attributes)),
        chunk(allocator, type, start, ResultSetPart(reinterpret_cast<RawPart*>(bytes.data())), 1, maxrows, total,
              nullptr, nullptr, nullptr, TROBIX_Statement::FORWARD_ONLY) {}
  // Members are built in this order and destroyed in reverse: the part's bytes must exist before
  // the chunk reads them, and the allocator must outlive the chunk that was given it.
  viz::testing::BlockCountingAllocator allocator;
  Bytes bytes;
  FetchChunk chunk;
};

TEST(FetchChunk, PlacesRowsAndFlags) {
  struct Case {
    const char* name;
    FetchChunk::Type type;
    std::int64_t start;
    int rows;
    std::uint8_t attributes;
    std::int64_t total;
    std::int64_t maxrows;
    std::int64_t expectStart, expectEnd, expectSize;
    bool first, last;
  };
  // With a total of 100, start -5 becomes 100 - 5 + 1 = 96 and the end 96 + 5 - 1 = 100. A limit
  // of 15 cuts the end from 20 to 15 and leaves 15 + 1 - 11 = 5 rows.
  const Case cases[] = {
      {"first and last", FetchChunk::TYPE_FIRST, 1, 10, kLast, -1, 0, 1, 10, 10, true, true},
      {"next chunk", FetchChunk::TYPE_RELATIVE_UP, 11, 10, 0, -1, 0, 11, 20, 10, false, false},
      {"from the end", FetchChunk::TYPE_ABSOLUTE_DOWN, -5, 5, kLast, -1, 0, -5, -1, 5, false, true},
      {"from the end, total known", FetchChunk::TYPE_ABSOLUTE_DOWN, -5, 5, kLast, 100, 0, 96, 100, 5, false, true},
      {"row limit", FetchChunk::TYPE_RELATIVE_UP, 11, 10, 0, -1, 15, 11, 15, 5, false, true},
      // A limit below the chunk leaves no row, never a negative size.
      {"row limit before the chunk", FetchChunk::TYPE_ABSOLUTE_UP, 11, 10, 0, -1, 5, 11, 5, 0, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Chunk k(c.type, c.start, c.rows, c.attributes, c.total, c.maxrows);
    EXPECT_EQ(c.expectStart, k.chunk.getStart());
    EXPECT_EQ(c.expectEnd, k.chunk.getEnd());
    EXPECT_EQ(c.expectSize, k.chunk.getSize());
    EXPECT_EQ(c.first, k.chunk.isFirst());
    EXPECT_EQ(c.last, k.chunk.isLast());
  }
}

TEST(FetchChunk, CursorClosedOnlyForForwardOnlyWithoutLobsOrByAttribute) {
  // Without fetch info the chunk cannot tell there are no LOB columns.
  Chunk last(FetchChunk::TYPE_FIRST, 1, 10, kLast);
  EXPECT_FALSE(last.chunk.isResultSetClosed());
  Chunk closed(FetchChunk::TYPE_FIRST, 1, 10, kClosed);
  // The server's own attribute closes the cursor without regard to result set type or LOB columns.
  EXPECT_TRUE(closed.chunk.isResultSetClosed());
}

TEST(FetchChunk, RowsInBothNumberings) {
  Chunk k(FetchChunk::TYPE_ABSOLUTE_DOWN, -5, 5, kLast);
  EXPECT_TRUE(k.chunk.setRow(-1));
  // Row -1 lies in the range -5 to -1, at offset -1 - (-5) = 4.
  EXPECT_EQ(4, k.chunk.getCurrentOffset());
  EXPECT_FALSE(k.chunk.setRow(3));  // positive rows need the total
  k.chunk.setRowsInResultSet(100);
  // Learning the total leaves the chunk numbered from -5; the row asked for is converted instead:
  // 98 - 100 - 1 = -3, which is offset 2.
  EXPECT_TRUE(k.chunk.setRow(98));  // -3
  EXPECT_EQ(2, k.chunk.getCurrentOffset());

  Chunk f(FetchChunk::TYPE_FIRST, 1, 10, kLast);
  // The last forward chunk can count from the end without a total: ten rows reach back to -10,
  // which is offset 10 - 10 = 0.
  EXPECT_TRUE(f.chunk.containsRow(-10));
  EXPECT_FALSE(f.chunk.containsRow(-11));
  EXPECT_FALSE(f.chunk.containsRow(11));
  EXPECT_TRUE(f.chunk.setRow(10));
  EXPECT_EQ(9, f.chunk.getCurrentOffset());
  EXPECT_TRUE(f.chunk.setRow(1));
  EXPECT_EQ(1, f.chunk.getLogicalPos());
  EXPECT_EQ(3u, f.chunk.getFetchedRowSetRows(3));
  f.chunk.setRow(9);
  // Row 9 is offset 8, so only two of the ten rows remain for a row set of three.
  EXPECT_EQ(2u, f.chunk.getFetchedRowSetRows(3));
}

TEST(FetchChunk, PartWithoutDataIsEmpty) {
  viz::testing::BlockCountingAllocator allocator;
  // An invalid part makes load return before initialize, so the start stays 0 although row 1 was
  // requested.
  FetchChunk chunk(allocator, FetchChunk::TYPE_FIRST, 1, ResultSetPart(), 1, 0, -1, nullptr, nullptr, nullptr,
                   TROBIX_Statement::FORWARD_ONLY);
  EXPECT_EQ(0, chunk.getSize());
  EXPECT_EQ(0, chunk.getStart());
  EXPECT_EQ(0, chunk.getEnd());
  EXPECT_FALSE(chunk.isFirst() || chunk.isLast() || chunk.isResultSetClosed());
  // Start and end are both 0 here, so row 0 would pass the range test; offsetOf rejects it earlier
  // because the chunk size is 0.
  EXPECT_FALSE(chunk.setRow(0));
}

// Classic rows of (INT, VARCHAR), written out by hand: row 1 is INT 1,
// "ab"; row 2 is INT NULL, "".
TEST(FetchChunk, ClassicRowCountMustMatchTheData) {
  const std::uint8_t types[] = {Communication::Protocol::TypeCode_INT, Communication::Protocol::TypeCode_VARCHAR1};
  const std::uint8_t sizeless[] = {Communication::Protocol::TypeCode_INT, 0x7E};
  const Bytes twoRows = {0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 'a', 'b', 0x00, 0x00};
  struct Case {
    const char* name;
    std::size_t length;  // bytes of twoRows given
    std::int64_t rows;
    const std::uint8_t* tbegin;
    bool fills;
  };
  // Row 1 takes bytes 0 to 7 and row 2 bytes 8 and 9. Counting one row therefore leaves two bytes
  // over, and a third row would have to start at the end of the data.
  const Case cases[] = {
      {"two rows counted, two present", 10, 2, types, true},
      {"one row counted, two present", 10, 1, types, false},
      // More rows counted than the data hold: invented rows, refused.
      {"three rows counted, two present", 10, 3, types, false},
      {"two rows counted, the second cut short", 9, 2, types, false},
      {"two rows counted, no data", 0, 2, types, false},
      {"no row counted, none present", 0, 0, types, true},
      {"no column types to measure by", 10, 3, nullptr, true},
      {"a type without a size", 10, 3, sizeless, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null begin needs a null end: the pair then forms an empty range, and no offset is added to
    // a null pointer.
    const std::uint8_t* tend = c.tbegin != nullptr ? c.tbegin + 2 : nullptr;
    EXPECT_EQ(c.fills, classicRowsFillData(twoRows.data(), c.length, c.rows, c.tbegin, tend, 4));
  }
}

// The same check notes where each row starts, for moves to jump to, or
// where each value starts, for reads to look up; the starts count only when
// the rows were measured and fill the data.
TEST(FetchChunk, RowCountCheckNotesWhereEachRowStarts) {
  const std::uint8_t types[] = {Communication::Protocol::TypeCode_INT, Communication::Protocol::TypeCode_VARCHAR1};
  const std::uint8_t sizeless[] = {Communication::Protocol::TypeCode_INT, 0x7E};
  // Row 1: INT 1 (5 bytes), "ab" (3 bytes); row 2: INT NULL, "" (1 byte each).
  const Bytes twoRows = {0x01, 0x01, 0x00, 0x00, 0x00, 0x02, 'a', 'b', 0x00, 0x00};
  // Prefilled into both tables so that an entry the measure fails to write shows up in the
  // comparison.
  constexpr std::uint32_t kUnwritten = 0xDEADBEEF;
  struct Case {
    const char* name;
    std::size_t length;
    std::int64_t rows;
    const std::uint8_t* tbegin;
    ClassicRowsFit fit;
    std::vector<std::uint32_t> starts;  // for kFills: all rows + 1
    std::vector<std::uint32_t> values;  // for kFills: all values + 1
  };
  // The last entry of each table is the end of the data, which is why a part without rows still
  // notes a single 0. The values start at 0 and 5 in row 1 and at 8 and 9 in row 2, and end at 10.
  const Case cases[] = {
      {"two rows", 10, 2, types, ClassicRowsFit::kFills, {0, 8, 10}, {0, 5, 8, 9, 10}},
      {"one row counted of two", 10, 1, types, ClassicRowsFit::kRefused, {}, {}},
      {"three rows counted of two", 10, 3, types, ClassicRowsFit::kRefused, {}, {}},
      {"second row cut short", 9, 2, types, ClassicRowsFit::kRefused, {}, {}},
      {"no rows", 0, 0, types, ClassicRowsFit::kFills, {0}, {0}},
      {"a type without a size", 10, 2, sizeless, ClassicRowsFit::kUnmeasured, {}, {}},
      {"no column types", 10, 2, nullptr, ClassicRowsFit::kUnmeasured, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> starts(static_cast<std::size_t>(c.rows) + 1, kUnwritten);
    const std::uint8_t* tend = c.tbegin != nullptr ? c.tbegin + 2 : nullptr;
    EXPECT_EQ(c.fit, measureClassicRows(twoRows.data(), c.length, c.rows, c.tbegin, tend, 4, starts.data()));
    // After any other verdict the table's content is unspecified, and load likewise hands the
    // starts to the walker only on kFills.
    if (c.fit == ClassicRowsFit::kFills) {
      EXPECT_EQ(c.starts, starts);
    }
    // Two columns a row, plus the closing entry.
    std::vector<std::uint32_t> values(2 * static_cast<std::size_t>(c.rows) + 1, kUnwritten);
    EXPECT_EQ(c.fit, measureClassicValues(twoRows.data(), c.length, c.rows, c.tbegin, tend, 4, values.data()));
    if (c.fit == ClassicRowsFit::kFills) {
      EXPECT_EQ(c.values, values);
    }
    // Without a table the verdict is the same.
    EXPECT_EQ(c.fit, measureClassicRows(twoRows.data(), c.length, c.rows, c.tbegin, tend, 4, nullptr));
    EXPECT_EQ(c.fit, measureClassicValues(twoRows.data(), c.length, c.rows, c.tbegin, tend, 4, nullptr));
  }
}

}  // namespace
}  // namespace TROBIX
