#include "Interfaces/TROBIX/impl/resultset/HeapColumnarData.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ColumnarImages.hpp"
#include "testsupport/PartBytes.hpp"
#include "testsupport/ScriptedCursorHost.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/TestTranslator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::Bytes;

Bytes columnarPart(const std::vector<unsigned char>& image, std::int16_t rows) {
  return testsupport::partBytes(P::PartKind_ColumnResultSet, rows, Bytes(image.begin(), image.end()));
}

// The cells of column `c` as text, row by row from `from`; "-" for NULL.
std::string column(HeapColumnarData& data, std::size_t c, std::uint64_t from, std::uint64_t to) {
  std::string out;
  for (std::uint64_t r = from; r <= to; ++r) {
    data.setRowOffset(r);
    const auto& reader = data.getColumn(c);
    out += reader.isNull() ? std::string("-")
                           : std::string(reinterpret_cast<const char*>(reader.getPtr()), reader.getSize());
    out += "|";
  }
  return out;
}

TEST(HeapColumnarData, CopiesAlignedAndMovesBothWays) {
  viz::testing::BlockCountingAllocator alloc;
  // Shifted by 4 in the packet: the holder's own copy is aligned.
  Bytes bytes = columnarPart(::testsupport::imageThreeColumnsStoredOffsets(), 3);
  {
    HeapColumnarData data(alloc);
    data.set(5, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false);
    ASSERT_TRUE(data.hasData());
    EXPECT_EQ(5, data.getClientConnectionId());
    EXPECT_EQ(3u, data.getColumnCount());
    EXPECT_EQ("ab|ab|c|", column(data, 1, 0, 2));
    // Back to an earlier row: the readers start over.
    EXPECT_EQ("xyz||", column(data, 2, 0, 1));
    data.setRowOffset(0);
    EXPECT_EQ(0u, data.getRowOffset());
    EXPECT_EQ("-|", column(data, 0, 1, 1));
    // Past the last row every reader is done and NULL.
    data.setRowOffset(7);
    EXPECT_TRUE(data.getColumn(0).isNull());
    EXPECT_TRUE(data.getColumn(2).done());
  }
  EXPECT_EQ(0L, alloc.liveBlocks());
}

TEST(HeapColumnarData, CellThatCannotBeDecodedMarksTheDataCorrupt) {
  viz::testing::BlockCountingAllocator alloc;
  std::vector<unsigned char> image = ::testsupport::imageThreeColumnsStoredOffsets();
  image[69] = 0xFE;  // row 1's length prefix
  Bytes bytes = columnarPart(image, 3);
  HeapColumnarData data(alloc);
  data.set(1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false);
  EXPECT_FALSE(data.isCorrupt());
  data.setRowOffset(1);
  EXPECT_TRUE(data.isCorrupt());
  EXPECT_EQ(0u, data.getColumnCount());
  data.setRowOffset(0);  // nothing is read again
  EXPECT_EQ(0u, data.getColumnCount());
}

TEST(HeapColumnarData, EveryAllocationFailureLeavesNothing) {
  viz::testing::BlockCountingAllocator alloc;
  Bytes bytes = columnarPart(::testsupport::imageThreeColumnsComputedOffsets(), 3);
  const long steps = ::testsupport::stepAllocationFailures(alloc, [&] {
    HeapColumnarData data(alloc);
    data.set(1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false);
    data.setRowOffset(2);
    return !data.isCorrupt() && data.getColumn(1).getSize() == 1;
  });
  // The copy, the buffer, its offsets and the readers.
  EXPECT_GE(steps, 4);
}

TEST(HeapColumnarData, MalformedImageLeavesNothing) {
  viz::testing::BlockCountingAllocator alloc;
  Bytes bytes = columnarPart(std::vector<unsigned char>(8, 0x20), 1);
  HeapColumnarData data(alloc);
  EXPECT_THROW(data.set(1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false), viz::exception);
  EXPECT_FALSE(data.hasData());
  EXPECT_EQ(0L, alloc.liveBlocks());
}

// A fetch chunk over a columnar part whose image disagrees with the part's
// row count or the result's column count, or does not hold up.
TEST(HeapColumnarData, ChunkRefusesImagesThatDisagree) {
  viz::testing::BlockCountingAllocator alloc;
  testsupport::ScriptedCursorHost host(3, alloc);
  testsupport::FakeTranslatorItem item(alloc);
  struct Case {
    const char* name;
    std::vector<unsigned char> image;
    std::int16_t rows;
    int columns;
  };
  const std::vector<unsigned char>& good = ::testsupport::imageThreeColumnsStoredOffsets();
  auto with = [&](std::size_t at, unsigned char v) {
    std::vector<unsigned char> b = good;
    b[at] = v;
    return b;
  };
  const Case cases[] = {
      {"rows the part does not count", good, 2, 3},
      {"rows the image lacks", good, 4, 3},
      {"columns the result lacks", good, 3, 2},
      {"short image", std::vector<unsigned char>(good.begin(), good.begin() + 8), 3, 3},
      {"no columns", with(1, 0), 3, 3},
      {"storage matrix past the end", with(4, 0xFF), 3, 3},
      {"fixed part past the data", with(28, 0x40), 3, 3},
      {"SAME in row 0", with(41, 0x60), 3, 3},
      {"dictionary storage", with(44, 0x83), 3, 3},
      {"extra type flag without a mark", with(20, 0x00), 3, 3},
      {"invalid length prefix in row 0", with(65, 0x80), 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      Conversion::TranslatorCollection* collection =
          new (alloc.allocate(sizeof(Conversion::TranslatorCollection))) Conversion::TranslatorCollection(alloc, false);
      Conversion::ColumnNames names;
      for (int k = 0; k < c.columns; ++k)
        collection->append(Conversion::Translator::create(static_cast<unsigned>(k + 1),
                                                       testsupport::columnEntry(P::TypeCode_VARCHAR1, 40), names,
                                                       item, item.error));
      FetchCounters counters;
      const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 7};
      FetchInfo info(host, counters, ResultSetID(id, 1), collection, false, alloc);
      Bytes bytes = columnarPart(c.image, c.rows);
      try {
        FetchChunk chunk(alloc, FetchChunk::TYPE_FIRST, 1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())),
                         1, 0, -1, nullptr, &counters, &info, TROBIX_Statement::FORWARD_ONLY);
        ADD_FAILURE() << "accepted";
      } catch (viz::exception& e) {
        e.mark_processed();
        EXPECT_TRUE(e.is_identified_by(TROBIX__ERR_TROBIX_PROTOCOL_ERROR()));
      }
    }
  }
}

TEST(HeapColumnarData, ChunkWithoutRowsNeedsNoImage) {
  viz::testing::BlockCountingAllocator alloc;
  Bytes bytes = testsupport::partBytes(P::PartKind_ColumnResultSet, 0, {});
  FetchChunk chunk(alloc, FetchChunk::TYPE_FIRST, 1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 1,
                   0, -1, nullptr, nullptr, nullptr, TROBIX_Statement::FORWARD_ONLY);
  EXPECT_EQ(0, chunk.getSize());
  EXPECT_FALSE(chunk.isColumnar());
}

}  // namespace
}  // namespace TROBIX
