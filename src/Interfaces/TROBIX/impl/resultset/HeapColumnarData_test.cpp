/*
 * Tests columnar result data at three levels: the holder on its own, a fetch chunk that must
 * refuse images at odds with its part or result, and whole result sets that read values into host
 * types. The images are hand-made byte arrays, wrapped into parts by columnarPart. OneRowImage
 * joins host, translators, chunk and result set for the value tests, which run every image in both
 * byte orders. Several tests compare live block counts to prove that success and failure alike
 * give back all memory.
 */
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapColumnarData.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BigEndianImages.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/conversion/TranslatorCollection.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchChunk.hpp"
#include "Interfaces/TROBIX/impl/resultset/FetchInfo.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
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

// The row count goes into the part's header and is independent of the count inside the image,
// which lets a test make the two disagree.
Bytes columnarPart(const std::vector<unsigned char>& image, std::int16_t rows) {
  return testsupport::partBytes(P::PartKind_ColumnResultSet, rows, Bytes(image.begin(), image.end()));
}

// The cells of column `c` as text, row by row from `from`; "-" for NULL.
std::string column(HeapColumnarData& data, std::size_t c, std::uint64_t from, std::uint64_t to) {
  std::string out;
  for (std::uint64_t r = from; r <= to; ++r) {
    // Moves every reader, not just column c, so a later call for another column starts from the
    // row this one ended on.
    data.setRowOffset(r);
    const auto& reader = data.getColumn(c);
    // NULL gives "-" and an empty string gives nothing, so "xyz||" means "xyz" followed by an
    // empty value, while "-|" is a NULL.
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
    // The inner scope ends the holder before the blocks are counted.
    HeapColumnarData data(alloc);
    data.set(5, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false);
    ASSERT_TRUE(data.hasData());
    EXPECT_EQ(5, data.getClientConnectionId());
    EXPECT_EQ(3u, data.getColumnCount());
    // Leaves the readers on row 2, so the next call, which begins at row 0, already has to go
    // backward.
    EXPECT_EQ("ab|ab|c|", column(data, 1, 0, 2));
    // Back to an earlier row: the readers start over.
    EXPECT_EQ("xyz||", column(data, 2, 0, 1));
    // The readers stand on row 1 here; a single step back also takes the restart.
    data.setRowOffset(0);
    EXPECT_EQ(0u, data.getRowOffset());
    EXPECT_EQ("-|", column(data, 0, 1, 1));
    // Past the last row every reader is done and NULL.
    data.setRowOffset(7);
    EXPECT_TRUE(data.getColumn(0).isNull());
    EXPECT_TRUE(data.getColumn(2).done());
  }
  // The copy, the data buffer and the readers' storage must all have been returned by the
  // destructor.
  EXPECT_EQ(0L, alloc.liveBlocks());
}

TEST(HeapColumnarData, CellThatCannotBeDecodedMarksTheDataCorrupt) {
  viz::testing::BlockCountingAllocator alloc;
  std::vector<unsigned char> image = ::testsupport::imageThreeColumnsStoredOffsets();
  image[69] = 0xFE;  // row 1's length prefix
  Bytes bytes = columnarPart(image, 3);
  HeapColumnarData data(alloc);
  data.set(1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false);
  // set does not notice the damage: the readers start on row 0 and the bad prefix belongs to row
  // 1, so it shows only when they step there.
  EXPECT_FALSE(data.isCorrupt());
  data.setRowOffset(1);
  EXPECT_TRUE(data.isCorrupt());
  // The columns are gone, so getColumn may not be called on corrupt data; isCorrupt has to be
  // asked first.
  EXPECT_EQ(0u, data.getColumnCount());
  // Row 0 was readable before, but the corrupt mark makes setRowOffset return at once instead of
  // building the readers again.
  data.setRowOffset(0);  // nothing is read again
  EXPECT_EQ(0u, data.getColumnCount());
}

TEST(HeapColumnarData, EveryAllocationFailureLeavesNothing) {
  viz::testing::BlockCountingAllocator alloc;
  Bytes bytes = columnarPart(::testsupport::imageThreeColumnsComputedOffsets(), 3);
  const long steps = ::testsupport::stepAllocationFailures(alloc, [&] {
    // The holder is made inside the lambda, so each run starts from nothing and frees what it
    // took.
    HeapColumnarData data(alloc);
    data.set(1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false);
    data.setRowOffset(2);
    // The order matters: corrupt data has no readers, so column 1 may be asked for only once that
    // is ruled out.
    return !data.isCorrupt() && data.getColumn(1).getSize() == 1;
  });
  // The copy, the buffer, its offsets and the readers.
  EXPECT_GE(steps, 4);
}

TEST(HeapColumnarData, MalformedImageLeavesNothing) {
  viz::testing::BlockCountingAllocator alloc;
  // Eight bytes are a header alone. Byte 1 is the column count, so it announces 0x20 = 32 columns,
  // and no column description follows.
  Bytes bytes = columnarPart(std::vector<unsigned char>(8, 0x20), 1);
  HeapColumnarData data(alloc);
  EXPECT_THROW(data.set(1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 4, false), viz::exception);
  EXPECT_FALSE(data.hasData());
  // Counted while the holder still exists: the failed set itself must have freed everything,
  // without waiting for the destructor.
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
  // Changes one byte in a copy of the good image, so each damaged case has a single cause and the
  // shared original stays intact.
  auto with = [&](std::size_t at, unsigned char v) {
    std::vector<unsigned char> b = good;
    b[at] = v;
    return b;
  };
  // The good image has 3 rows and 3 columns. The first three cases keep it and change what
  // surrounds it: a part that counts 2 or 4 rows, or a result with 2 columns. The others keep both
  // counts at 3 and cut or damage the image, so the refusal has to come from reading it.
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
      // Made anew for each case because the info below owns it and destroys it at the end of the
      // block.
      Conversion::TranslatorCollection* collection =
          new (alloc.allocate(sizeof(Conversion::TranslatorCollection))) Conversion::TranslatorCollection(alloc, false);
      Conversion::ColumnNames names;
      for (int k = 0; k < c.columns; ++k)
        collection->append(Conversion::makeTranslator(static_cast<unsigned>(k + 1),
                                                       testsupport::columnEntry(P::TypeCode_VARCHAR1, 40), names,
                                                       item, item.error));
      FetchCounters counters;
      const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 7};
      // Declared before the chunk, which borrows it and so must be destroyed first.
      FetchInfo info(host, counters, ResultSetID(id, 1), collection, false, alloc);
      Bytes bytes = columnarPart(c.image, c.rows);
      try {
        FetchChunk chunk(alloc, FetchChunk::TYPE_FIRST, 1,
                         P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 1, 0, -1, nullptr, &counters,
                         &info, TROBIX_Statement::FORWARD_ONLY);
        // Reached only if the constructor did not throw, which means a bad image was let through.
        ADD_FAILURE() << "accepted";
      } catch (viz::exception& e) {
        e.mark_processed();
        // All cases must end in the same protocol error, whether the counts disagree or the image
        // itself is damaged.
        EXPECT_TRUE(e.is_identified_by(TROBIX__ERR_TROBIX_PROTOCOL_ERROR()));
      }
    }
  }
}

// The little-endian twin of the hand-written big-endian image: its row
// count, column IDs, offsets and fixed-size values turned back.
std::vector<unsigned char> littleEndianTwin(std::vector<unsigned char> image) {
  // Each entry is a run of equally wide numbers: the first byte, the width and how many follow one
  // another. {8, 4, 7} covers bytes 8 to 35 as seven 4-byte numbers. Single bytes and text have no
  // byte order and are not listed.
  const struct {
    std::size_t at, width, count;
  } numbers[] = {{4, 4, 1},  {8, 4, 7},  {36, 4, 7},  {79, 2, 1},   {84, 4, 1},
                 {88, 4, 1}, {96, 8, 1}, {112, 16, 1}, {128, 8, 1}};
  // Each number is reversed within its own width. For {8, 4, 7} and k = 2 that is bytes 16 to 19.
  // The image was passed by value, so the caller's big-endian bytes stay as they were.
  for (const auto& n : numbers)
    for (std::size_t k = 0; k < n.count; ++k)
      std::reverse(image.begin() + static_cast<std::ptrdiff_t>(n.at + k * n.width),
                   image.begin() + static_cast<std::ptrdiff_t>(n.at + (k + 1) * n.width));
  return image;
}

// One row of a columnar image as the first and last chunk of a forward-only
// result set, read through translators of `columns`.
struct OneRowImage {
  // Tells the host which byte order the server has; it must match the image later given to open.
  explicit OneRowImage(bool bigEndian) { host.bigEndian = bigEndian; }

  ResultSet& open(const std::vector<P::RawResultSetMetaData>& columns, const std::vector<unsigned char>& image) {
    // Everything from here to the result set is placed in memory from alloc, so that the block
    // count covers it and the owners can free it there.
    Conversion::TranslatorCollection* collection =
        new (alloc.allocate(sizeof(Conversion::TranslatorCollection))) Conversion::TranslatorCollection(alloc, false);
    Conversion::ColumnNames names;
    unsigned index = 0;
    for (const P::RawResultSetMetaData& c : columns)
      collection->append(Conversion::makeTranslator(++index, c, names, item, item.error));
    const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 9};
    FetchInfo* info =
        new (alloc.allocate(sizeof(FetchInfo))) FetchInfo(host, counters, ResultSetID(id, 1), collection, false, alloc);
    // Kept in a member because the part is only a view of these bytes.
    bytes = columnarPart(image, 1);
    // Byte 1 of the part holds its attributes, and the constant is a bit number, hence the shift.
    // With the bit set, this one chunk is the last as well as the first.
    bytes[1] = 1u << P::PartAttr_LastPacket;
    FetchChunk* chunk = new (alloc.allocate(sizeof(FetchChunk)))
        FetchChunk(alloc, FetchChunk::TYPE_FIRST, 1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 1,
                   0, -1, nullptr, &counters, info, TROBIX_Statement::FORWARD_ONLY);
    // The result set takes over the info and the chunk, and through the info the translators, so
    // resetting rs is enough to free them all.
    rs.reset(new ResultSet(host, counters, alloc, info, chunk, ResultSet::Settings(), false, false));
    return *rs;
  }
  // Empty when there is no error, so it can be put into the message of an expectation after a
  // successful call as well.
  std::string firstError() const { return rs->error().getTotalErrorCount() != 0 ? rs->error().getErrorText(0) : ""; }

  viz::testing::BlockCountingAllocator alloc;
  testsupport::ScriptedCursorHost host{1, alloc};
  testsupport::FakeTranslatorItem item{alloc};
  // Initialised after host and item and before anything open creates, so blocks those two hold
  // belong to the baseline. Moving it above them would change what the final comparison means.
  const long live = alloc.liveBlocks();
  FetchCounters counters;
  Bytes bytes;  // the part the chunk was made from
  // Last member, so it is destroyed before the counters, host and allocator that its contents
  // refer to.
  std::unique_ptr<ResultSet> rs;
};

// The values of a big-endian server's image read in the host types the
// module and applications read them in: every fixed-size number turned to
// host order before it is converted, not only a result in INT4.
TEST(HeapColumnarData, BigEndianValuesReadInEveryHostType) {
  // Both layouts hold the same values and must pass the same expectations, so a mistake in byte
  // order shows as a failure in one of them only.
  const struct {
    const char* name;
    std::vector<unsigned char> image;
    bool bigEndian;
  } layouts[] = {
      {"big-endian", TestServer::images::bigEndianImageEveryFixedType(), true},
      {"little-endian", littleEndianTwin(TestServer::images::bigEndianImageEveryFixedType()), false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    OneRowImage one(layout.bigEndian);
    {
      ResultSet& rs = one.open({testsupport::columnEntry(P::TypeCode_SMALLINT, 5),
                                testsupport::columnEntry(P::TypeCode_INT, 10),
                                testsupport::columnEntry(P::TypeCode_REAL, 7),
                                testsupport::columnEntry(P::TypeCode_DOUBLE, 15),
                                testsupport::columnEntry(P::TypeCode_DECIMAL, 18, 2),
                                testsupport::columnEntry(P::TypeCode_LONGDATE, 27),
                                testsupport::columnEntry(P::TypeCode_VARCHAR1, 10)},
                               layout.image);
      ASSERT_EQ(TROBIX_OK, rs.next());
      TROBIX_Length ind = 0;
      auto read = [&](int column, void* buffer, TROBIX_Length length, TROBIX_HostType type,
                      TROBIX_Retcode expected = TROBIX_OK) {
        // Set to a marker before each read, so no read starts with the indicator of the one before
        // it.
        ind = -7;
        const TROBIX_Retcode rc = rs.getObject(column, buffer, length, type, &ind, true);
        EXPECT_EQ(expected, rc) << column << " as " << type << ": " << one.firstError();
      };
      std::int16_t i2 = 0;
      std::int32_t i4 = 0;
      std::int64_t i8 = 0;
      double d = 0;
      float f = 0;
      char text[32] = {};
      read(1, &i2, 2, TROBIX_HOSTTYPE_INT2);
      EXPECT_EQ(-2, i2);
      read(1, &i8, 8, TROBIX_HOSTTYPE_INT8);
      // The 2-byte value has to be widened with its sign: filling with zeros would give 65534.
      EXPECT_EQ(-2, i8);
      read(2, &i4, 4, TROBIX_HOSTTYPE_INT4);
      EXPECT_EQ(1000, i4);
      read(2, &i8, 8, TROBIX_HOSTTYPE_INT8);
      EXPECT_EQ(1000, i8);
      read(2, &d, 8, TROBIX_HOSTTYPE_DOUBLE);
      EXPECT_EQ(1000.0, d);
      read(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII);
      EXPECT_STREQ("1000", text);
      read(3, &f, 4, TROBIX_HOSTTYPE_FLOAT);
      EXPECT_EQ(2.5f, f);
      read(3, &d, 8, TROBIX_HOSTTYPE_DOUBLE);
      EXPECT_EQ(2.5, d);
      read(4, &d, 8, TROBIX_HOSTTYPE_DOUBLE);
      EXPECT_EQ(-1.25, d);
      // The fraction is cut off, and said so.
      read(4, &i8, 8, TROBIX_HOSTTYPE_INT8, TROBIX_DATA_TRUNC);
      // Cut toward zero: -1.25 becomes -1, where rounding down would give -2.
      EXPECT_EQ(-1, i8);
      read(5, text, sizeof text, TROBIX_HOSTTYPE_ASCII);
      EXPECT_STREQ("12.34", text);
      // 12.34 loses its decimals in an integer, which is reported as truncation, while the text
      // above keeps them and returns TROBIX_OK.
      read(5, &i4, 4, TROBIX_HOSTTYPE_INT4, TROBIX_DATA_TRUNC);
      EXPECT_EQ(12, i4);
      SQL_TIMESTAMP_STRUCT ts{};
      read(6, &ts, sizeof ts, TROBIX_HOSTTYPE_ODBCTIMESTAMP);
      // Compared as vectors so that one expectation covers all six fields and a failure prints
      // them together.
      EXPECT_EQ((std::vector<int>{2024, 2, 29, 13, 14, 15}),
                (std::vector<int>{ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second}));
      // The fraction counts billionths of a second, so this is half a second.
      EXPECT_EQ(500000000u, ts.fraction);
      read(7, text, sizeof text, TROBIX_HOSTTYPE_ASCII);
      EXPECT_STREQ("ab", text);
      // Confirms that the values came from a columnar chunk and not by way of a row-wise one.
      EXPECT_EQ(ResultSet::DIRECT_RECORD_COLUMN_WISE, rs.getRecordFormat());
    }
    // Released by hand because the fixture would otherwise keep it past the count. The rs
    // reference above has left its scope by then.
    one.rs.reset();
    EXPECT_EQ(one.live, one.alloc.liveBlocks());
  }
}

// One column, one row, offsets left to the reader: a SMALLINT as 2 raw bytes
// in place, or cells whose size is not their type's. Such a cell is refused
// in either byte order: neither passed whole nor cut to the type's size.
TEST(HeapColumnarData, FixedTypeCellOfAnotherSizeIsRefused) {
  // Each image is a header with the column count in byte 1 and the row count in bytes 4 to 7, two
  // bytes that describe the column, and the data. Only the row count and the value change with
  // byte order. The description ends at byte 10, so an 8-byte value is padded to 16 and a 4-byte
  // one to 12. In the accepted case 0x0201 is 2 * 256 + 1 = 513. A cut could go unnoticed
  // otherwise: the first four bytes of the 8-byte cell read 7 in little-endian but 0 in
  // big-endian.
  const struct {
    const char* name;
    std::uint8_t type;
    std::vector<unsigned char> littleEndian, bigEndian;
    const char* text;  // nullptr: refused
  } cases[] = {
      {"SMALLINT in 2 bytes", P::TypeCode_SMALLINT,
       {0x20, 0x01, 0x00, 0x00,  // 0: offsets not stored; 1 column
        0x01, 0x00, 0x00, 0x00,  // 4: 1 row
        0x52, 0x02,              // 8: raw, in place
        0x02, 0x01, 0x02},       // 10: fixed part: 2 bytes, 0x0201
       {0x20, 0x01, 0x00, 0x00,  //
        0x00, 0x00, 0x00, 0x01,  // 4: 1 row, big-endian
        0x52, 0x02,              //
        0x02, 0x02, 0x01},       // 10: 0x0201, big-endian
       "513"},
      {"SMALLINT in 3 bytes", P::TypeCode_SMALLINT,
       {0x20, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x52, 0x02,  //
        0x03, 0x01, 0x02, 0x03},                                     // 10: 3 bytes
       {0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x52, 0x02,  //
        0x03, 0x03, 0x02, 0x01},                                     //
       nullptr},
      {"SMALLINT in 1 byte", P::TypeCode_SMALLINT,
       {0x20, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x52, 0x02,  //
        0x01, 0x05},                                                 // 10: 1 byte
       {0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x52, 0x02,  //
        0x01, 0x05},                                                 //
       nullptr},
      {"INTEGER in a DOUBLE cell", P::TypeCode_INT,
       {0x20, 0x01, 0x00, 0x00,                          // 0: offsets not stored; 1 column
        0x01, 0x00, 0x00, 0x00,                          // 4: 1 row
        0x64, 0x00,                                      // 8: double, fixed
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,              // 10: padding to 8
        0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // 16: 8 bytes
       {0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x64, 0x00,  //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00,                          //
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07},             //
       nullptr},
      {"DOUBLE in an INTEGER cell", P::TypeCode_DOUBLE,
       {0x20, 0x01, 0x00, 0x00,  // 0: offsets not stored; 1 column
        0x01, 0x00, 0x00, 0x00,  // 4: 1 row
        0x49, 0x00,              // 8: int, fixed
        0x00, 0x00,              // 10: padding to 4
        0x07, 0x00, 0x00, 0x00},  // 12: 4 bytes
       {0x20, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x49, 0x00,  //
        0x00, 0x00,                                                  //
        0x00, 0x00, 0x00, 0x07},                                     //
       nullptr},
  };
  for (const auto& c : cases) {
    for (const bool bigEndian : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (bigEndian ? ", big-endian" : ", little-endian"));
      OneRowImage one(bigEndian);
      ResultSet& rs = one.open({testsupport::columnEntry(c.type)}, bigEndian ? c.bigEndian : c.littleEndian);
      // Even the bad cells get this far: the size is judged against the column type when the value
      // is read, not when the chunk is made or the row is reached.
      ASSERT_EQ(TROBIX_OK, rs.next()) << one.firstError();
      char text[32] = {};
      // A marker that the refused reads below must leave in place.
      TROBIX_Length indicator = -7;
      const TROBIX_Retcode rc = rs.getObject(1, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &indicator, true);
      if (c.text != nullptr) {
        EXPECT_EQ(TROBIX_OK, rc) << one.firstError();
        EXPECT_STREQ(c.text, text);
        // The accepted case ends here; what follows holds for refused cells only.
        continue;
      }
      EXPECT_EQ(TROBIX_NOT_OK, rc) << text;
      // The refusal must also be recorded in the result set's error list, with code and text, and
      // not only show in the return code.
      EXPECT_EQ(-10905, rs.error().getErrorCode(0));
      EXPECT_EQ("Invalid reply packet structure", one.firstError());
      EXPECT_EQ(-7, indicator);
      // The buffer began as zeros and must still be empty: nothing of the cell may be written
      // before it is refused.
      EXPECT_STREQ("", text);
    }
  }
}

TEST(HeapColumnarData, ChunkWithoutRowsNeedsNoImage) {
  viz::testing::BlockCountingAllocator alloc;
  Bytes bytes = testsupport::partBytes(P::PartKind_ColumnResultSet, 0, {});
  // Counters and info are null as well: with no rows there are no cells to check against a column
  // list and nothing to count.
  FetchChunk chunk(alloc, FetchChunk::TYPE_FIRST, 1, P::ResultSetPart(reinterpret_cast<P::RawPart*>(bytes.data())), 1,
                   0, -1, nullptr, nullptr, nullptr, TROBIX_Statement::FORWARD_ONLY);
  EXPECT_EQ(0, chunk.getSize());
  // The part is of the columnar kind, but without rows the chunk holds no columnar data and must
  // not claim to.
  EXPECT_FALSE(chunk.isColumnar());
}

}  // namespace
}  // namespace TROBIX
