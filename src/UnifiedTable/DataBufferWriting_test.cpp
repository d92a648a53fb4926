/*
 * Tests buffers laid out for writing, by comparing their metadata byte for byte and by reading the
 * empty cells back. Buffers are set up from descriptors or from a prepared template, and both ways
 * have to give equal bytes. Further tests check the size arithmetic behind the layout: page
 * capacity, the estimate per variable cell, and the highest row count, which searchLimit finds by
 * bisection. Where live blocks are counted, the buffers sit in an inner scope, so that their
 * handles are gone by then.
 */
#include <gtest/gtest.h>

#include <vector>

#include "UnifiedTable/DataBuffer.hpp"
#include "UnifiedTable/DataBufferPreparedMeta.hpp"
#include "UnifiedTable/impl/DbMetaInfo.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/exception.hpp"

namespace UnifiedTable {
namespace {

using Bytes = std::vector<unsigned char>;
using Descriptors = std::vector<BufferColumnDescriptor>;

BufferColumnDescriptor column(ValueClass vc, ColumnID id = 0, std::uint32_t maxVarLen = 0,
                              std::uint8_t intDigits = 0, std::uint8_t fractDigits = 0) {
  BufferColumnDescriptor d;
  d.m_DataType.m_ValueClass = static_cast<std::uint8_t>(vc);
  d.m_DataType.m_IntDigits = intDigits;
  d.m_DataType.m_FractDigits = fractDigits;
  d.m_ColumnID = id;
  d.m_maxVarLen = maxVarLen;
  return d;
}

viz::array<BufferColumnDescriptor> arrayOf(Descriptors& d) { return viz::array<BufferColumnDescriptor>(d.data(), d.size()); }

DataBufferHandle newBuffer(viz::allocator& alloc) {
  DataBufferHandle h;
  new (h, alloc, sizeof(DataBuffer)) DataBuffer(alloc);
  return h;
}

Bytes metadataOf(const DataBuffer& b) { return Bytes(b.getMetaBegin(), b.getMetaEnd()); }

// With ten rows the offsets are left out of the metadata and flag 0x20 is set; with eleven they
// are stored and the flag is clear. The matrix grows at the same step: (10 + 5) / 4 + 1 = 4 bytes
// per column against (11 + 5) / 4 + 1 = 5.
TEST(DataBufferWriting, OffsetPlacementAtTenAndElevenRows) {
  Descriptors d = {column(VALUE_CLASS_INT, 0x11, 0, 5, 2)};
  viz::testing::BlockCountingAllocator alloc;
  {
    DataBufferHandle ten = newBuffer(alloc);
    ten->reconfigure(10, arrayOf(d));
    EXPECT_EQ((Bytes{
                  0xE0, 0x01, 0x00, 0x00,  // IDs, extra type info, offsets in front; 1 column
                  0x0A, 0x00, 0x00, 0x00,  // 10 rows
                  0x11, 0x00, 0x00, 0x00,  // column ID
                  0x01, 0x05, 0x02, 0x00,  // mask, {5, 2, 0}, padding
                  0x49, 0x50, 0x55, 0x55,  // INT, FIXED; every cell NULL
              }),
              metadataOf(*ten));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(ten->getMetaBegin()) % 16);
    DataBufferHandle eleven = newBuffer(alloc);
    eleven->reconfigure(11, arrayOf(d));
    EXPECT_EQ((Bytes{
                  0xC0, 0x01, 0x00, 0x00,        // offsets stored
                  0x0B, 0x00, 0x00, 0x00,        // 11 rows
                  0x11, 0x00, 0x00, 0x00,        //
                  0x01, 0x05, 0x02, 0x00,        //
                  0x00, 0x00, 0x00, 0x00,        // the offsets: fixed part empty
                  0x49, 0x50, 0x55, 0x55, 0x55,  // B(11) = 5
              }),
              metadataOf(*eleven));
    PersDataTypeDescriptor t;
    eleven->fillExtraTypeInfo(0, t);
    EXPECT_EQ(5, t.m_IntDigits);
    EXPECT_EQ(2, t.m_FractDigits);
  }
  EXPECT_EQ(0L, alloc.liveBlocks());
}

TEST(DataBufferWriting, EmptyBuffersReadAsAllNull) {
  Descriptors d = {column(VALUE_CLASS_INT), column(VALUE_CLASS_STRING, 7, 20), column(VALUE_CLASS_TEXT),
                   column(VALUE_CLASS_DOUBLE, 0, 0, 15, 3)};
  viz::testing::BlockCountingAllocator alloc;
  {
    DataBufferPreparedMeta prepared;
    EXPECT_EQ(DataBuffer::rowCountLimit(arrayOf(d)), prepared.init(alloc, arrayOf(d)));
    // One template is used for all these row counts, on both sides of the change in offset
    // placement between 10 and 11 and with no rows at all.
    for (std::uint64_t rows : {0u, 1u, 3u, 10u, 11u, 40u}) {
      SCOPED_TRACE(rows);
      DataBufferHandle direct = newBuffer(alloc);
      direct->reconfigure(rows, arrayOf(d));
      DataBufferHandle fromPrepared = newBuffer(alloc);
      fromPrepared->reconfigure(prepared, rows);
      EXPECT_EQ(metadataOf(*direct), metadataOf(*fromPrepared));
      for (const DataBufferHandle& b : {direct, fromPrepared}) {
        ASSERT_EQ(rows, b->getRowCount());
        for (std::uint32_t c = 0; c < 4; ++c) {
          DataBuffer::ColumnReader r = b->getColumnBeginIterator(c);
          for (std::uint64_t k = 0; k < rows; ++k, ++r) EXPECT_TRUE(r.isNull());
          EXPECT_TRUE(r.done());
        }
        EXPECT_EQ(7u, b->getColumnID(1));
      }
    }
  }
  EXPECT_EQ(0L, alloc.liveBlocks());
}

TEST(DataBufferWriting, DefaultVarPageCapacityFollowsTheRows) {
  struct Case {
    std::uint64_t rows;
    std::uint32_t maxVarLen;
    std::uint32_t capacity;
  };
  // 200 rows of up to 100 bytes give 20000, which lies between the limits and is kept exactly; the
  // two cases before it hit the lower and the upper limit.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 0, 4096}, Case{100000, 0, 1048576}, Case{200, 100, 20000}}) {
    Descriptors d = {column(VALUE_CLASS_TEXT, 0, c.maxVarLen)};
    viz::testing::BlockCountingAllocator alloc;
    DataBufferHandle b = newBuffer(alloc);
    b->reconfigure(c.rows, arrayOf(d));
    EXPECT_EQ(c.capacity, b->getMemoryManager().getDefaultVarPageCapacity()) << c.rows;
  }
}

TEST(DataBufferWriting, VarSizeEstimates) {
  struct Case {
    ValueClass vc;
    std::uint32_t maxVarLen;
    std::uint32_t estimate;
  };
  // A given length is topped up by its length prefix: 1 byte for 127, 2 for 128, 3 for 65535, 6
  // for 2147483647. The last case would pass 32 bits and stays at 4294967295. A length of 0 yields
  // a set estimate per value class.
  const Case cases[] = {
      {VALUE_CLASS_STRING, 300, 302}, {VALUE_CLASS_STRING, 0, 64},        {VALUE_CLASS_TEXT, 0, 32768},
      {VALUE_CLASS_BLOB, 0, 1048576}, {VALUE_CLASS_STRING, 127, 128},     {VALUE_CLASS_STRING, 128, 130},
      {VALUE_CLASS_RAW, 65535, 65538}, {VALUE_CLASS_RAW, 2147483647, 2147483653u},
      {VALUE_CLASS_RAW, 4294967295u, 4294967295u},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.estimate, impl::DbMetaInfo::estimateVarSizePerCell(column(c.vc, 0, c.maxVarLen))) << c.maxVarLen;
}

// The largest row count whose big page fits, found by the test itself.
std::uint64_t searchLimit(const impl::DbMetaInfo& info, std::uint32_t fixedPerRow, std::uint32_t padding) {
  // Adds 4 bytes of offset and one matrix stride per column to the row data. The sum runs in 64
  // bits, since it can pass 2^32 for the counts tried.
  auto fits = [&](std::uint64_t n) {
    const std::uint64_t perColumn = (n + 5) / 4 + 1;
    return info.getStaticMetadataSize() + 4ull * info.getColumnCount() + info.getColumnCount() * perColumn + 12 +
               n * fixedPerRow + padding <=
           4294967279ull;
  };
  // lo is kept at a count that fits and hi at one that does not, until they are neighbours. This
  // works because the size does not shrink as n grows.
  std::uint64_t lo = 0, hi = 4294967296ull;
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    (fits(mid) ? lo : hi) = mid;
  }
  return lo;
}

TEST(DataBufferWriting, RowCountLimitIsTheLargestFittingPage) {
  Descriptors oneInt = {column(VALUE_CLASS_INT)};
  // The matrix takes 252645134 bytes and the values 4 * 1010580529 = 4042322116, together
  // 4294967250. That leaves 29 bytes for the rest within the 4294967279 that searchLimit allows.
  EXPECT_EQ(1010580529u, DataBuffer::rowCountLimit(arrayOf(oneInt)));
  struct Case {
    Descriptors d;
    std::uint32_t fixedPerRow;
    std::uint32_t padding;
  };
  // The row sizes are given here rather than asked of DbMetaInfo, so that the comparison means
  // something: INT 4 plus DOUBLE 8 makes 12.
  std::vector<Case> cases = {
      {{column(VALUE_CLASS_INT)}, 4, 3},
      {{column(VALUE_CLASS_INT, 1), column(VALUE_CLASS_DOUBLE, 2)}, 12, 10},
      {{column(VALUE_CLASS_STRING, 0, 20), column(VALUE_CLASS_DECFLOAT, 0, 0, 3, 1)}, 37, 15},
      {{column(VALUE_CLASS_FIXED_12), column(VALUE_CLASS_STRING, 0, 255), column(VALUE_CLASS_DATE)}, 272, 6},
  };
  for (Case& c : cases) {
    const impl::DbMetaInfo info(arrayOf(c.d));
    const std::uint32_t limit = info.getRowCountLimit();
    EXPECT_EQ(searchLimit(info, c.fixedPerRow, c.padding), limit) << c.fixedPerRow;
    // The limit's own page is accepted; one row more is refused.
    EXPECT_NO_THROW(info.getBigPageSpec(limit));
    // Widened before adding, so the sum cannot wrap to 0 for a limit of 4294967295.
    EXPECT_THROW(info.getBigPageSpec(static_cast<std::uint64_t>(limit) + 1), viz::exception);
  }
}

}  // namespace
}  // namespace UnifiedTable
