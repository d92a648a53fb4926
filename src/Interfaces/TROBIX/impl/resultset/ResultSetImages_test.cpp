// Result sets over columnar and row-slot chunks: the same values as the
// classic layout, through getObject and the bound fills.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/lob/TranslatorFactory.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSetTestSupport.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedCursorHost.hpp"
#include "testsupport/TestTranslator.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using testsupport::ScriptedCursorHost;

// One way to carry the same rows: the part kind and byte order the scripted host is told to use,
// and the record format the result set must report once a value has been read from such a chunk.
struct Layout {
  const char* name;
  int kind;
  bool bigEndian;
  ResultSet::RecordFormat format;
};

// The order matters: TypesTheLayoutDoesNotCarryGiveError8 picks columnar as entry 1 and row-slot
// as entry 3, so a new layout belongs at the end.
const Layout kLayouts[] = {
    {"classic", PartKind_ResultSet, false, ResultSet::ROW_WISE},
    {"columnar", PartKind_ColumnResultSet, false, ResultSet::DIRECT_RECORD_COLUMN_WISE},
    {"columnar, big-endian", PartKind_ColumnResultSet, true, ResultSet::DIRECT_RECORD_COLUMN_WISE},
    {"row-slot", PartKind_RowSlotImageResultSet, false, ResultSet::DIRECT_RECORD_ROW_WISE},
};

// Builds result sets by hand on a scripted host and checks on teardown that each block taken from
// the allocator came back. Tests call open() for a layout, read through rs, and reset rs before
// the next open().
class ResultSetImages : public ::testing::Test {
 protected:
  // rs must go first, while the host, counters and allocator it was built on still exist; only
  // then can the block count be back at its starting value.
  ~ResultSetImages() override {
    rs.reset();
    EXPECT_EQ(live, allocator.liveBlocks());
  }

  // Places the object in a block of the counting allocator. The fixture keeps no pointer to it, so
  // the result set it ends up in has to give the block back, or the destructor's count differs.
  template <class T, class... Args>
  T* make(Args&&... args) {
    return new (allocator.allocate(sizeof(T))) T(std::forward<Args>(args)...);
  }

  // host.rows rows of (INT r, VARCHAR "row<r>") in `layout`, the first
  // chunk of 10 rows as the statement hands it over.
  void open(const Layout& layout, std::int64_t rows, TROBIX_Statement::ResultSetType type,
            std::uint8_t secondType = TypeCode_VARCHAR1) {
    host.rows = rows;
    host.requests.clear();
    host.layout = layout.kind;
    host.bigEndian = layout.bigEndian;
    // The collection goes into the FetchInfo, and the info and the chunk go into the ResultSet, so
    // resetting rs is all the cleanup a test does.
    Conversion::TranslatorCollection* collection = make<Conversion::TranslatorCollection>(allocator, false);
    Conversion::ColumnNames names;
    RawResultSetMetaData text = testsupport::columnEntry(secondType, 40);
    text.m_fieldOffset = 5;  // the row-slot field offset
    collection->append(Conversion::makeTranslator(1, testsupport::columnEntry(TypeCode_INT), names, item, item.error));
    collection->append(Conversion::makeTranslator(2, text, names, item, item.error));
    // Session 1, because an id on session 0 names no cursor.
    const ResultSetIDType id = {0, 0, 0, 0, 0, 0, 0, 7};
    FetchInfo* info = make<FetchInfo>(host, counters, ResultSetID(id, 1), collection, false, allocator);
    // The chunk is built on a pointer into these bytes, which is why they live in a member and not
    // in a local. With 25 rows the part holds rows 1 to 10, with 5 rows it holds 1 to 5.
    first = host.resultPart(1, std::min<std::int64_t>(10, rows));
    // Keeps the host in step with the rows already handed over, so that after 10 of 25 rows the
    // next fetch goes on at row 11.
    host.serverpos = std::min<std::int64_t>(10, rows);
    FetchChunk* chunk = make<FetchChunk>(allocator, FetchChunk::TYPE_FIRST, 1,
                                         ResultSetPart(reinterpret_cast<RawPart*>(first.data())), 1, 0, -1, nullptr,
                                         &counters, info, type);
    ResultSet::Settings settings;
    settings.type = type;
    settings.fetchsize = 10;
    rs.reset(new ResultSet(host, counters, allocator, info, chunk, settings, rows == 0, false));
  }

  // The current row as "<int> <int8> <double> <text>".
  std::string row() {
    std::int32_t i4 = 0;
    std::int64_t i8 = 0;
    double d = 0;
    char text[16] = {};
    TROBIX_Length ind = 0;
    // The same INT cell is read at three widths, since a big-endian cell turned too late could
    // still give a right INT4 but a wrong INT8 or DOUBLE.
    EXPECT_EQ(TROBIX_OK, rs->getObject(1, &i4, 4, TROBIX_HOSTTYPE_INT4, &ind, false)) << firstError();
    EXPECT_EQ(TROBIX_OK, rs->getObject(1, &i8, 8, TROBIX_HOSTTYPE_INT8, &ind, false));
    EXPECT_EQ(TROBIX_OK, rs->getObject(1, &d, 8, TROBIX_HOSTTYPE_DOUBLE, &ind, false));
    EXPECT_EQ(TROBIX_OK, rs->getObject(2, text, sizeof text, TROBIX_HOSTTYPE_ASCII, &ind, true));
    return std::to_string(i4) + " " + std::to_string(i8) + " " + std::to_string(d) + " " + text;
  }
  // std::to_string writes a double with six decimals, so row 3 reads "3 3 3.000000 row3" here and
  // in row().
  static std::string expected(int r) {
    return std::to_string(r) + " " + std::to_string(r) + " " + std::to_string(double(r)) + " row" + std::to_string(r);
  }
  std::string firstError() { return rs->error().getTotalErrorCount() == 0 ? "" : rs->error().getErrorText(0); }

  // Declaration order counts: the host and the item are built on the allocator, and live is read
  // after both, so blocks they already hold belong to the starting value.
  viz::testing::BlockCountingAllocator allocator;
  ScriptedCursorHost host{0, allocator};
  testsupport::FakeTranslatorItem item{allocator};
  long live = allocator.liveBlocks();
  FetchCounters counters;
  ScriptedCursorHost::Bytes first;
  std::unique_ptr<ResultSet> rs;
};

// With a fetch size of 10, the 25 rows arrive as 1 to 10, 11 to 20 and 21 to 25, so both the
// handed-over chunk and fetched ones are read, the last one only partly filled.
TEST_F(ResultSetImages, EveryRowEqualAcrossLayouts) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    open(layout, 25, TROBIX_Statement::FORWARD_ONLY);
    for (int r = 1; r <= 25; ++r) {
      ASSERT_EQ(TROBIX_OK, rs->next()) << r << firstError();
      EXPECT_EQ(expected(r), row());
      // Asked after row(), because for the image layouts the format is set when a value is
      // converted.
      EXPECT_EQ(layout.format, rs->getRecordFormat());
    }
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
    // Released here because open() overwrites first before it replaces rs, which would change the
    // bytes under a result set still in use.
    rs.reset();
  }
}

// A result set closed and reopened with the next result's rows in another
// layout reads those rows only: its kept chunk, reloaded, holds no image of
// the rows before beside them, whichever layouts follow each other and
// however often.
TEST_F(ResultSetImages, AReopenedResultReadsItsOwnLayoutAfterAnyOther) {
  for (const Layout& from : kLayouts) {
    for (const Layout& to : kLayouts) {
      SCOPED_TRACE(std::string(from.name) + " then " + to.name);
      open(from, 10, TROBIX_Statement::FORWARD_ONLY);
      ASSERT_EQ(TROBIX_OK, rs->next()) << firstError();
      EXPECT_EQ(expected(1), row());
      // Going to the other layout, back, and there again reloads the kept chunk in both directions
      // for each of the 16 pairs.
      for (const Layout* layout : {&to, &from, &to}) {
        ASSERT_EQ(TROBIX_OK, rs->close());
        host.layout = layout->kind;
        host.bigEndian = layout->bigEndian;
        // Rows 3 to 7 this time, so that rows read from a left image would differ.
        first = host.resultPart(3, 7);
        // Row 7 is the last one in the part above, so the host stands behind it.
        host.serverpos = 7;
        ResultSet::Settings settings;
        settings.type = TROBIX_Statement::FORWARD_ONLY;
        settings.fetchsize = 10;
        // A fatal failure inside a helper ends only the helper; the wrapper makes it end the test
        // as well.
        ASSERT_NO_FATAL_FAILURE(testsupport::reopenOnRows(*rs, first, 8, settings));
        for (int r = 3; r <= 7; ++r) {
          ASSERT_EQ(TROBIX_OK, rs->next()) << r << firstError();
          EXPECT_EQ(expected(r), row());
          EXPECT_EQ(layout->format, rs->getRecordFormat());
        }
      }
      rs.reset();
    }
  }
}

TEST_F(ResultSetImages, BoundFillsEqualAcrossLayouts) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    open(layout, 25, TROBIX_Statement::FORWARD_ONLY);
    ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(4));
    std::int32_t values[4] = {};
    TROBIX_Length indicators[4] = {};
    char texts[4][8] = {};
    // Bound column-wise, the value for row k of a set lies k elements on: 4 bytes apart for the
    // integers, 8 for the texts. "row25" with its terminator takes 6.
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, values, indicators, 4, false));
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_ASCII, texts, nullptr, 8, true));
    // Row sets of 4 across the chunk borders at 10 and 20.
    for (int start = 1; start <= 21; start += 4) {
      // Six sets starting at 1, 5, 9, 13, 17 and 21 use up rows 1 to 24; the set at 9 takes rows 9
      // and 10 from one chunk and 11 and 12 from the next. Row 25 is left for the row-wise part.
      ASSERT_EQ(TROBIX_OK, rs->next()) << start;
      ASSERT_EQ(TROBIX_OK, rs->fetch()) << firstError();
      EXPECT_EQ(layout.format, rs->getRecordFormat());
      for (std::uint32_t k = 0; k < rs->getFetchedRows(); ++k) {
        EXPECT_EQ(start + static_cast<int>(k), values[k]);
        EXPECT_EQ("row" + std::to_string(start + static_cast<int>(k)), std::string(texts[k]));
      }
    }
    // Row-wise: one record per row.
    struct Record {
      std::int32_t value;
      TROBIX_Length indicator;
      char text[8];
    } records[4] = {};
    ASSERT_EQ(TROBIX_OK, rs->clearColumns());
    // From here on the step between rows is the size of a whole Record for each column, so only
    // the addresses inside records[0] are bound.
    ASSERT_EQ(TROBIX_OK, rs->setBindingType(sizeof(Record)));
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, &records[0].value, &records[0].indicator, 4, false));
    ASSERT_EQ(TROBIX_OK, rs->bindColumn(2, TROBIX_HOSTTYPE_ASCII, records[0].text, nullptr, 8, true));
    // Moves on to row 25, the only one left, so just records[0] is checked.
    ASSERT_EQ(TROBIX_OK, rs->next());
    ASSERT_EQ(TROBIX_OK, rs->fetch()) << firstError();
    EXPECT_EQ(25, records[0].value);
    EXPECT_EQ("row25", std::string(records[0].text));
    rs.reset();
  }
}

TEST_F(ResultSetImages, ScrollableMovesBackAndForthAcrossChunks) {
  for (const Layout& layout : kLayouts) {
    SCOPED_TRACE(layout.name);
    open(layout, 25, TROBIX_Statement::SCROLL_INSENSITIVE);
    // Positive targets count from the first row and negative ones from the end: -1 is row 25, and
    // -20 is 26 - 20 = row 6. The list moves within a chunk (7 to 3), forward over a border (3 to
    // 15) and back to the start (25 to 1).
    for (std::int64_t target : {7, 3, 15, 12, 25, 1, -1, -20, 9}) {
      ASSERT_EQ(TROBIX_OK, rs->absolute(target)) << target;
      const int r = static_cast<int>(target > 0 ? target : 26 + target);
      EXPECT_EQ(expected(r), row()) << target;
    }
    ASSERT_EQ(TROBIX_OK, rs->absolute(6));
    ASSERT_EQ(TROBIX_OK, rs->previous());
    EXPECT_EQ(expected(5), row());
    rs.reset();
  }
}

// A column of a type the layout cannot hold gives error 8 naming it, never
// a NULL; LOB columns name "LOB TYPE".
TEST_F(ResultSetImages, TypesTheLayoutDoesNotCarryGiveError8) {
  struct Case {
    const Layout& layout;
    std::uint8_t type;
    const char* text;
  };
  const Case cases[] = {
      {kLayouts[3], TypeCode_BIGINT, "source type BIGINT and target type INT8"},
      {kLayouts[3], TypeCode_BOOLEAN, "source type BOOLEAN and target type INT8"},
      {kLayouts[3], TypeCode_BLOB, "and target type LOB TYPE"},
      {kLayouts[1], TypeCode_CLOB, "and target type LOB TYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.layout.name);
    // The tested type becomes column 2, while column 1 stays an INT the layout can carry.
    open(c.layout, 5, TROBIX_Statement::FORWARD_ONLY, c.type);
    ASSERT_EQ(TROBIX_OK, rs->next());
    std::int64_t v = 0;
    // A start value no successful read of this column would need to leave behind: the error paths
    // return before the indicator is written, so it must still be 7 below.
    TROBIX_Length indicator = 7;
    EXPECT_EQ(TROBIX_NOT_OK, rs->getObject(2, &v, 8, TROBIX_HOSTTYPE_INT8, &indicator, false));
    EXPECT_EQ(-10404, rs->error().getErrorCode(0));
    // LOB columns are refused before the host type is looked at, which is why their text names
    // "LOB TYPE" and not INT8.
    EXPECT_NE(std::string::npos, firstError().find(c.text)) << firstError();
    EXPECT_EQ(7, indicator);
    rs.reset();
  }
}

TEST_F(ResultSetImages, MalformedRowsFailTheFetchThenTheResultIsUnusable) {
  for (const Layout& layout : kLayouts) {
    if (layout.kind == PartKind_ResultSet) continue;
    SCOPED_TRACE(layout.name);
    open(layout, 25, TROBIX_Statement::FORWARD_ONLY);
    // Set after open(), so the first chunk is intact: rows 1 to 10 come from it, and the eleventh
    // next() needs the damaged fetch.
    host.corruptFetch = 1;
    for (int r = 1; r <= 10; ++r) ASSERT_EQ(TROBIX_OK, rs->next());
    EXPECT_EQ(TROBIX_NOT_OK, rs->next());
    EXPECT_EQ("Invalid reply packet structure", firstError());
    EXPECT_EQ(-10905, rs->error().getErrorCode(0));
    // The failed fetch leaves a lasting state: a further next() reports the closed result and does
    // not repeat the packet error.
    EXPECT_EQ(TROBIX_NOT_OK, rs->next());
    EXPECT_EQ("Result set is closed (error in previous fetch command)", firstError());
    // The host is shared by all layouts of the loop, so the damage is switched off before the next
    // one.
    host.corruptFetch = 0;
    rs.reset();
  }
}

}  // namespace
}  // namespace TROBIX
