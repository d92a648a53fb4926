// TROBIX_RowView against the loopback server: a row read in one call gives
// what a getObject per column gives, stops where a single read would fail,
// and the next row is at hand exactly while the fetched rows last.
#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

// A server that answers with three rows a fetch unless asked for more.
TestServer::Server::Options threeRowsAFetch() {
  TestServer::Server::Options options;
  options.defaultFetchSize = 3;
  return options;
}

class RowView : public ::testsupport::ExportedConnectionOnServer {
 protected:
  RowView() : ExportedConnectionOnServer(threeRowsAFetch()) {}
};

struct ColumnCase {
  int column;
  TROBIX_HostType type;
  TROBIX_Length size;
  bool terminate;
};

// Reads the cases column by column through getObject, into buffers of their
// own; returns each read's bytes, indicator and code.
struct Read {
  std::vector<char> bytes;
  TROBIX_Length indicator;
  TROBIX_Retcode rc;
};

TEST_F(RowView, ReadsEachColumnAsGetObjectDoes) {
  run("CREATE TABLE R (I INTEGER, B BIGINT, D DECIMAL(18,2), F DECIMAL, V NVARCHAR(40), W NVARCHAR(40), "
      "T TIMESTAMP, X VARBINARY(8), N INTEGER, U TIMESTAMP)");
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO R VALUES (-7, -9223372036854775808, -12.50, 1E+100, "
                                          "'Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80', 'Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x98\x80', "
                                          "'2024-02-29 13:14:15.123', "
                                          "X'00FF', NULL, NULL)",
                                          TROBIX_StringEncodingType::UTF8))
      << errorOf(statement);
  const ColumnCase cases[] = {
      {1, TROBIX_HOSTTYPE_INT8, 8, false},           {2, TROBIX_HOSTTYPE_INT8, 8, false},
      {3, TROBIX_HOSTTYPE_ASCII, 64, true},          {4, TROBIX_HOSTTYPE_ASCII, 64, true},
      {5, TROBIX_HOSTTYPE_UTF8, 120, false},         {6, TROBIX_HOSTTYPE_UCS2_LE, 80, false},
      {7, TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16, false}, {8, TROBIX_HOSTTYPE_BINARY, 8, false},
      {9, TROBIX_HOSTTYPE_INT8, 8, false},           {10, TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16, false},
      {7, TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16, false},
  };
  // The indicator each read starts from: it is output only, -6 included.
  const TROBIX_Length presets[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -6};
  static_assert(sizeof presets / sizeof presets[0] == sizeof cases / sizeof cases[0], "one preset a case");
  constexpr int kCount = sizeof cases / sizeof cases[0];
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM R")) << errorOf(statement);
  TROBIX_ResultSet* rs = statement->getResultSet();
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());

  std::vector<Read> single(kCount);
  for (int i = 0; i < kCount; ++i) {
    single[i].bytes.assign(static_cast<std::size_t>(cases[i].size), '\x55');
    single[i].indicator = presets[i];
    single[i].rc = rs->getObject(cases[i].column, cases[i].type, single[i].bytes.data(), &single[i].indicator,
                                 cases[i].size, cases[i].terminate);
  }
  // The row read on the row the cursor stands on, and read by the move to
  // it (whose readers leave the columns they do not take to the reads of
  // getObject, from wherever they leave off).
  for (const bool byMove : {false, true}) {
    SCOPED_TRACE(byMove ? "read by the move" : "read on the row");
    std::vector<std::vector<char>> buffers(kCount);
    std::vector<TROBIX_RowColumn> columns(kCount);
    for (int i = 0; i < kCount; ++i) {
      buffers[i].assign(static_cast<std::size_t>(cases[i].size), '\x55');
      columns[i] = {cases[i].column, cases[i].type, buffers[i].data(), cases[i].size, cases[i].terminate,
                    presets[i]};
    }
    int stopped = -1;
    if (byMove) {
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM R")) << errorOf(statement);
      rs = statement->getResultSet();
      ASSERT_NE(nullptr, rs);
      TROBIX_Retcode rc = TROBIX_NOT_OK;
      TROBIX_Retcode readrc = TROBIX_NOT_OK;
      ASSERT_TRUE(TROBIX_RowView::nextAtHand(rs, &rc, columns.data(), kCount, &stopped, &readrc));
      ASSERT_EQ(TROBIX_OK, rc) << errorOf(rs);
      ASSERT_EQ(TROBIX_OK, readrc) << errorOf(rs);
    } else {
      ASSERT_EQ(TROBIX_OK, TROBIX_RowView::getRow(rs, columns.data(), kCount, &stopped)) << errorOf(rs);
    }
    EXPECT_EQ(kCount, stopped);
    for (int i = 0; i < kCount; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(TROBIX_OK, single[i].rc);
      EXPECT_EQ(single[i].indicator, columns[i].indicator);
      EXPECT_EQ(single[i].bytes, buffers[i]);
    }
    // Spot checks that the reads above read values at all.
    EXPECT_EQ(-7, *reinterpret_cast<const std::int64_t*>(buffers[0].data()));
    EXPECT_STREQ("-12.50", buffers[2].data());
    EXPECT_EQ(-1, columns[8].indicator);
    EXPECT_EQ(2024, reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(buffers[6].data())->year);
    EXPECT_EQ(-1, columns[9].indicator);
    EXPECT_EQ(16, columns[10].indicator);
    EXPECT_EQ(2024, reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(buffers[10].data())->year);
  }
}

TEST_F(RowView, StopsAtTheFirstReadThatIsNotWhole) {
  run("CREATE TABLE S (A INTEGER, V NVARCHAR(40), B INTEGER)");
  run("INSERT INTO S VALUES (1, 'longer than four', 2)");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM S")) << errorOf(statement);
  TROBIX_ResultSet* rs = statement->getResultSet();
  ASSERT_NE(nullptr, rs);
  ASSERT_EQ(TROBIX_OK, rs->next());
  std::int64_t a = 0;
  std::int64_t b = 99;
  char text[4] = {};
  TROBIX_RowColumn columns[] = {
      {1, TROBIX_HOSTTYPE_INT8, &a, 8, false, 8},
      {2, TROBIX_HOSTTYPE_UTF8, text, 4, false, 0},
      {3, TROBIX_HOSTTYPE_INT8, &b, 8, false, 8},
  };
  int stopped = -1;
  EXPECT_EQ(TROBIX_DATA_TRUNC, TROBIX_RowView::getRow(rs, columns, 3, &stopped));
  EXPECT_EQ(1, stopped);
  EXPECT_EQ(1, a);
  EXPECT_EQ(16, columns[1].indicator);
  EXPECT_EQ(0, std::memcmp(text, "long", 4));
  EXPECT_EQ(99, b);  // not read
  // The rest of the row reads on from the column after.
  EXPECT_EQ(TROBIX_OK, TROBIX_RowView::getRow(rs, columns + 2, 1, &stopped));
  EXPECT_EQ(1, stopped);
  EXPECT_EQ(2, b);
  // A column the result set lacks fails as getObject fails, with its error.
  TROBIX_RowColumn missing = {9, TROBIX_HOSTTYPE_INT8, &b, 8, false, 8};
  EXPECT_EQ(TROBIX_NOT_OK, TROBIX_RowView::getRow(rs, &missing, 1, &stopped));
  EXPECT_EQ(0, stopped);
  EXPECT_NE(0, rs->error().getErrorCode());
}

// Every entry of `error` as "code text" lines (moves the list's position).
std::string entriesOf(TROBIX_ErrorHndl error) {
  std::string all;
  do {
    all += std::to_string(error.getErrorCode()) + " " + error.getErrorText() + "\n";
  } while (error.nextError() == TROBIX_OK);
  return all;
}

// Reads that fail or stop, from every place a cursor can be in, through
// getRow and through getObject on result sets in the same state: the same
// code, indicator, bytes and error entries, and a further getObject of the
// column goes on from the same place.
TEST_F(RowView, FailsAndStopsAsGetObjectDoes) {
  run("CREATE TABLE F (D DECIMAL, V NVARCHAR(40), I INTEGER)");
  run("INSERT INTO F VALUES (1E+100, 'longer than four', 5)");
  enum Place { kBeforeFirst, kOnRow, kAfterLast, kClosed };
  struct Case {
    const char* name;
    Place place;
    ColumnCase read;
  };
  const Case cases[] = {
      {"overflow", kOnRow, {1, TROBIX_HOSTTYPE_INT8, 8, false}},
      {"cut text", kOnRow, {2, TROBIX_HOSTTYPE_UTF8, 4, false}},
      {"cut text, terminated", kOnRow, {2, TROBIX_HOSTTYPE_UTF8, 4, true}},
      {"cut number text", kOnRow, {1, TROBIX_HOSTTYPE_ASCII, 4, true}},
      {"negative size", kOnRow, {2, TROBIX_HOSTTYPE_UTF8, -1, false}},
      {"column 0", kOnRow, {0, TROBIX_HOSTTYPE_INT8, 8, false}},
      {"column past the last", kOnRow, {4, TROBIX_HOSTTYPE_INT8, 8, false}},
      {"before the first row", kBeforeFirst, {3, TROBIX_HOSTTYPE_INT8, 8, false}},
      {"after the last row", kAfterLast, {3, TROBIX_HOSTTYPE_INT8, 8, false}},
      {"closed", kClosed, {3, TROBIX_HOSTTYPE_INT8, 8, false}},
  };
  struct Outcome {
    TROBIX_Retcode rc;
    TROBIX_Length indicator;
    std::vector<char> bytes;
    std::string entries;
    // A further getObject of the column into 8 bytes.
    TROBIX_Retcode nextrc;
    TROBIX_Length nextindicator;
    std::vector<char> nextbytes;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome outcome[2];
    for (int viaRow = 0; viaRow < 2; ++viaRow) {
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM F")) << errorOf(statement);
      TROBIX_ResultSet* rs = statement->getResultSet();
      ASSERT_NE(nullptr, rs);
      if (c.place != kBeforeFirst) {
        ASSERT_EQ(TROBIX_OK, rs->next()) << errorOf(rs);
      }
      if (c.place == kAfterLast) {
        ASSERT_EQ(TROBIX_NO_DATA_FOUND, rs->next()) << errorOf(rs);
      }
      if (c.place == kClosed) {
        ASSERT_EQ(TROBIX_OK, rs->close()) << errorOf(rs);
      }
      Outcome& o = outcome[viaRow];
      o.bytes.assign(16, '\x55');
      o.indicator = 7;
      if (viaRow == 0) {
        o.rc = rs->getObject(c.read.column, c.read.type, o.bytes.data(), &o.indicator, c.read.size, c.read.terminate);
      } else {
        TROBIX_RowColumn column = {c.read.column, c.read.type, o.bytes.data(), c.read.size, c.read.terminate, 7};
        int stopped = -1;
        o.rc = TROBIX_RowView::getRow(rs, &column, 1, &stopped);
        EXPECT_EQ(o.rc == TROBIX_OK ? 1 : 0, stopped);
        o.indicator = column.indicator;
      }
      o.entries = entriesOf(rs->error());
      o.nextbytes.assign(16, '\x55');
      o.nextindicator = 7;
      o.nextrc = rs->getObject(c.read.column, c.read.type, o.nextbytes.data(), &o.nextindicator, 8, false);
    }
    EXPECT_NE(TROBIX_OK, outcome[0].rc);
    EXPECT_EQ(outcome[0].rc, outcome[1].rc);
    EXPECT_EQ(outcome[0].indicator, outcome[1].indicator);
    EXPECT_EQ(outcome[0].bytes, outcome[1].bytes);
    EXPECT_EQ(outcome[0].entries, outcome[1].entries);
    EXPECT_EQ(outcome[0].nextrc, outcome[1].nextrc);
    EXPECT_EQ(outcome[0].nextindicator, outcome[1].nextindicator);
    EXPECT_EQ(outcome[0].nextbytes, outcome[1].nextbytes);
  }
}

// Rows that read a column more than once, whole or in pieces, or a LOB
// among other columns: getRow gives what getObject gives read by read, the
// read position included.
TEST_F(RowView, ReadsAColumnAgainAsGetObjectDoes) {
  run("CREATE TABLE G (V NVARCHAR(40), I INTEGER, L NCLOB)");
  run("INSERT INTO G VALUES ('some text', 12, 'the text of a LOB')");
  struct Sequence {
    const char* name;
    std::vector<ColumnCase> reads;
  };
  const Sequence sequences[] = {
      {"again after another", {{1, TROBIX_HOSTTYPE_UTF8, 16, false}, {2, TROBIX_HOSTTYPE_INT8, 8, false},
                               {1, TROBIX_HOSTTYPE_UTF8, 16, false}}},
      {"twice running", {{2, TROBIX_HOSTTYPE_INT8, 8, false}, {1, TROBIX_HOSTTYPE_UTF8, 16, false},
                         {1, TROBIX_HOSTTYPE_UTF8, 16, false}}},
      {"number twice running", {{2, TROBIX_HOSTTYPE_ASCII, 8, true}, {2, TROBIX_HOSTTYPE_ASCII, 8, true}}},
      {"integer twice running", {{2, TROBIX_HOSTTYPE_INT8, 8, false}, {2, TROBIX_HOSTTYPE_INT8, 8, false}}},
      {"a LOB between", {{2, TROBIX_HOSTTYPE_INT8, 8, false}, {3, TROBIX_HOSTTYPE_UTF8, 32, false},
                         {1, TROBIX_HOSTTYPE_UTF8, 16, false}}},
      {"a LOB in pieces", {{3, TROBIX_HOSTTYPE_UTF8, 32, true}, {3, TROBIX_HOSTTYPE_UTF8, 4, false},
                           {2, TROBIX_HOSTTYPE_INT8, 8, false}}},
  };
  for (const Sequence& q : sequences) {
    SCOPED_TRACE(q.name);
    const int count = static_cast<int>(q.reads.size());
    std::vector<Read> single(q.reads.size());
    std::vector<std::vector<char>> buffers(q.reads.size());
    std::vector<TROBIX_RowColumn> columns(q.reads.size());
    TROBIX_Retcode rowrc = TROBIX_NOT_OK;
    int stopped = -1;
    std::string rowentries;
    std::string singleentries;
    for (int viaRow = 0; viaRow < 2; ++viaRow) {
      ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM G")) << errorOf(statement);
      TROBIX_ResultSet* rs = statement->getResultSet();
      ASSERT_NE(nullptr, rs);
      ASSERT_EQ(TROBIX_OK, rs->next()) << errorOf(rs);
      for (int i = 0; i < count; ++i) {
        const ColumnCase& c = q.reads[static_cast<std::size_t>(i)];
        if (viaRow == 0) {
          Read& r = single[static_cast<std::size_t>(i)];
          r.bytes.assign(static_cast<std::size_t>(c.size), '\x55');
          r.indicator = 0;
          r.rc = rs->getObject(c.column, c.type, r.bytes.data(), &r.indicator, c.size, c.terminate);
        } else {
          buffers[static_cast<std::size_t>(i)].assign(static_cast<std::size_t>(c.size), '\x55');
          columns[static_cast<std::size_t>(i)] = {c.column, c.type, buffers[static_cast<std::size_t>(i)].data(),
                                                  c.size, c.terminate, 0};
        }
      }
      if (viaRow == 1) rowrc = TROBIX_RowView::getRow(rs, columns.data(), count, &stopped);
      (viaRow == 0 ? singleentries : rowentries) = entriesOf(rs->error());
    }
    // getRow stops where the first read that was not whole stood.
    int expected = 0;
    while (expected < count && single[static_cast<std::size_t>(expected)].rc == TROBIX_OK) ++expected;
    EXPECT_EQ(expected, stopped);
    EXPECT_EQ(expected == count ? TROBIX_OK : single[static_cast<std::size_t>(expected)].rc, rowrc);
    if (expected == count) {
      EXPECT_EQ(singleentries, rowentries);
    }
    for (int i = 0; i <= expected && i < count; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(single[static_cast<std::size_t>(i)].indicator, columns[static_cast<std::size_t>(i)].indicator);
      EXPECT_EQ(single[static_cast<std::size_t>(i)].bytes, buffers[static_cast<std::size_t>(i)]);
    }
  }
}

// What a row read chose to read a column with serves that column's type
// and host type only: the column read as another host type, or a column of
// another type where the statement's next result has it (also as the same
// host type), reads as getObject reads it.
TEST_F(RowView, AColumnReadAsAnotherPairReadsAsItself) {
  run("CREATE TABLE K (A INTEGER, B NVARCHAR(10), C BIGINT)");
  run("INSERT INTO K VALUES (42, 'abc', 8589934634)");  // C: 2^33 + 42
  struct Step {
    const char* query;
    ColumnCase read;
    std::string bytes;  // the buffer's first bytes after the read
    TROBIX_Length indicator;
  };
  const Step steps[] = {
      {"SELECT A, B FROM K", {1, TROBIX_HOSTTYPE_INT8, 8, false}, std::string("\x2A\0\0\0\0\0\0\0", 8), 8},
      {"SELECT A, B FROM K", {1, TROBIX_HOSTTYPE_UTF8, 8, true}, std::string("42\0", 3), 2},
      {"SELECT B, A FROM K", {1, TROBIX_HOSTTYPE_UTF8, 8, true}, std::string("abc\0", 4), 3},
      {"SELECT B, A FROM K", {2, TROBIX_HOSTTYPE_INT8, 8, false}, std::string("\x2A\0\0\0\0\0\0\0", 8), 8},
      {"SELECT A, B FROM K", {1, TROBIX_HOSTTYPE_INT8, 8, false}, std::string("\x2A\0\0\0\0\0\0\0", 8), 8},
      {"SELECT C, A FROM K", {1, TROBIX_HOSTTYPE_INT8, 8, false}, std::string("\x2A\0\0\0\x02\0\0\0", 8), 8},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string(step.query) + " column " + std::to_string(step.read.column));
    const ColumnCase& c = step.read;
    ASSERT_EQ(TROBIX_OK, statement->execute(step.query)) << errorOf(statement);
    TROBIX_ResultSet* rs = statement->getResultSet();
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next()) << errorOf(rs);
    std::vector<char> single(static_cast<std::size_t>(c.size), '\x55');
    TROBIX_Length singleIndicator = 0;
    ASSERT_EQ(TROBIX_OK, rs->getObject(c.column, c.type, single.data(), &singleIndicator, c.size, c.terminate))
        << errorOf(rs);
    ASSERT_EQ(TROBIX_OK, statement->execute(step.query)) << errorOf(statement);
    rs = statement->getResultSet();
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next()) << errorOf(rs);
    std::vector<char> buffer(static_cast<std::size_t>(c.size), '\x55');
    TROBIX_RowColumn column = {c.column, c.type, buffer.data(), c.size, c.terminate, 0};
    int stopped = -1;
    ASSERT_EQ(TROBIX_OK, TROBIX_RowView::getRow(rs, &column, 1, &stopped)) << errorOf(rs);
    EXPECT_EQ(1, stopped);
    EXPECT_EQ(step.indicator, column.indicator);
    EXPECT_EQ(step.bytes, std::string(buffer.data(), step.bytes.size()));
    EXPECT_EQ(single, buffer);
    EXPECT_EQ(singleIndicator, column.indicator);
  }
}

TEST_F(RowView, NullHandlesReadNothing) {
  int stopped = -1;
  EXPECT_EQ(TROBIX_INVALID_OBJECT, TROBIX_RowView::getRow(nullptr, nullptr, 0, &stopped));
  EXPECT_EQ(0, stopped);
  EXPECT_TRUE(TROBIX_RowView::nextRowAtHand(nullptr));
}

// A result's columns described in one call are what the metadata's getters
// tell of each, the scale of a DECIMAL only, and -1 for the scale of a
// floating DECIMAL (which the getter tells as 0, like a fixed scale of 0);
// a list too short is filled as
// far as it goes and still told the count, and a closed result set is
// refused with the error getResultSetMetaData gives.
TEST_F(RowView, DescribesColumnsAsTheMetadataDoes) {
  run("CREATE TABLE D (I INTEGER, P DECIMAL(10,2), F DECIMAL, V VARCHAR(20), N NVARCHAR(40), T TIMESTAMP, "
      "R DOUBLE)");
  run("INSERT INTO D VALUES (1, 1.5, 2, 'a', 'b', '2024-01-01 00:00:00', 1.0)");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM D")) << errorOf(statement);
  TROBIX_ResultSet* rs = statement->getResultSet();
  ASSERT_NE(nullptr, rs);
  TROBIX_ResultSetMetaData* metadata = rs->getResultSetMetaData();
  ASSERT_NE(nullptr, metadata);
  const int n = metadata->getColumnCount();
  ASSERT_EQ(7, n);
  TROBIX_ColumnShape shapes[7] = {};
  int count = -1;
  ASSERT_EQ(TROBIX_OK, TROBIX_RowView::describe(rs, shapes, 7, &count)) << errorOf(rs);
  ASSERT_EQ(n, count);
  for (int i = 0; i < n; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(metadata->getColumnType(i + 1), shapes[i].type);
    EXPECT_EQ(metadata->getColumnLength(i + 1), shapes[i].length);
    if (i != 2) {
      EXPECT_EQ(shapes[i].type == TROBIX_SQLTYPE_DECIMAL ? metadata->getScale(i + 1) : 0, shapes[i].scale);
    }
  }
  EXPECT_EQ(2, shapes[1].scale);
  EXPECT_EQ(0, metadata->getScale(3));
  EXPECT_EQ(-1, shapes[2].scale);

  TROBIX_ColumnShape few[3] = {};
  few[2].length = 4711;
  ASSERT_EQ(TROBIX_OK, TROBIX_RowView::describe(rs, few, 2, &count)) << errorOf(rs);
  EXPECT_EQ(n, count);
  EXPECT_EQ(shapes[1].length, few[1].length);
  EXPECT_EQ(4711, few[2].length);

  ASSERT_EQ(TROBIX_OK, rs->close()) << errorOf(rs);
  EXPECT_EQ(nullptr, rs->getResultSetMetaData());
  const std::string closed = errorOf(rs);
  EXPECT_EQ(TROBIX_NOT_OK, TROBIX_RowView::describe(rs, shapes, 7, &count));
  EXPECT_EQ(0, count);
  EXPECT_EQ(closed, errorOf(rs));
  EXPECT_EQ(TROBIX_INVALID_OBJECT, TROBIX_RowView::describe(nullptr, shapes, 7, &count));
}

// The move to a new result's first row describes it as describe would
// then; a move to no row, or none made, describes nothing.
TEST_F(RowView, MoveToAFirstRowDescribesAsDescribeDoes) {
  run("CREATE TABLE D (I INTEGER, P DECIMAL(10,2), V VARCHAR(20))");
  run("INSERT INTO D VALUES (1, 1.5, 'a')");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM D")) << errorOf(statement);
  TROBIX_ResultSet* rs = statement->getResultSet();
  ASSERT_NE(nullptr, rs);
  TROBIX_ColumnShape moved[3] = {};
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  int count = -5;
  ASSERT_TRUE(TROBIX_RowView::nextAtHand(rs, &rc, moved, 3, &count));
  ASSERT_EQ(TROBIX_OK, rc) << errorOf(rs);
  TROBIX_ColumnShape told[3] = {};
  int told_count = -1;
  ASSERT_EQ(TROBIX_OK, TROBIX_RowView::describe(rs, told, 3, &told_count)) << errorOf(rs);
  ASSERT_EQ(3, count);
  EXPECT_EQ(told_count, count);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(told[i].type, moved[i].type);
    EXPECT_EQ(told[i].length, moved[i].length);
    EXPECT_EQ(told[i].scale, moved[i].scale);
  }
  EXPECT_EQ(2, moved[1].scale);
  ASSERT_TRUE(TROBIX_RowView::nextAtHand(rs, &rc, moved, 3, &count));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc);
  EXPECT_EQ(-1, count);
  EXPECT_FALSE(TROBIX_RowView::nextAtHand(nullptr, &rc, moved, 3, &count));
  EXPECT_EQ(-1, count);
}

// The move to a new result's first row with a read planned for columns of
// known shapes: where the description is the plan's, the row is read as
// getRow reads it; where the count or any one shape differs, it only
// describes (as the describing move does), and reads nothing. A move to no
// row neither describes nor reads.
TEST_F(RowView, MoveToAFirstRowReadsWhereItsColumnsAreThePlanned) {
  run("CREATE TABLE P (I INTEGER, D DECIMAL(10,2), V VARCHAR(20))");
  run("INSERT INTO P VALUES (42, -1.25, 'abc')");
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM P")) << errorOf(statement);
  TROBIX_ColumnShape actual[3] = {};
  int actualCount = -1;
  ASSERT_EQ(TROBIX_OK, TROBIX_RowView::describe(statement->getResultSet(), actual, 3, &actualCount));
  ASSERT_EQ(3, actualCount);
  struct Case {
    const char* name;
    int count;     // of the planned columns
    int differs;   // the planned shape unlike the result's, or -1
    int field;     // 0 type, 1 length, 2 scale
  };
  const Case cases[] = {
      {"the same columns", 3, -1, 0}, {"one column fewer", 2, -1, 0}, {"another type", 3, 0, 0},
      {"another length", 3, 2, 1},   {"another scale", 3, 1, 2},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(TROBIX_OK, statement->execute("SELECT * FROM P")) << errorOf(statement);
    TROBIX_ResultSet* rs = statement->getResultSet();
    ASSERT_NE(nullptr, rs);
    TROBIX_ColumnShape planned[3] = {actual[0], actual[1], actual[2]};
    if (k.differs >= 0) {
      TROBIX_ColumnShape& s = planned[k.differs];
      if (k.field == 0) s.type = TROBIX_SQLTYPE_BIGINT;
      if (k.field == 1) s.length += 1;
      if (k.field == 2) s.scale += 1;
    }
    std::int64_t i = -1;
    char d[64] = {};
    char v[64] = {};
    TROBIX_RowColumn columns[3] = {{1, TROBIX_HOSTTYPE_INT8, &i, 8, false, 8},
                                   {2, TROBIX_HOSTTYPE_ASCII, d, 64, true, 0},
                                   {3, TROBIX_HOSTTYPE_UTF8, v, 64, false, 0}};
    TROBIX_PlannedRead read{planned, columns, k.count, true, -5, TROBIX_NEED_DATA, 0};
    TROBIX_ColumnShape told[3] = {};
    int count = -5;
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    ASSERT_TRUE(TROBIX_RowView::nextAtHand(rs, &rc, told, 3, &count, &read));
    ASSERT_EQ(TROBIX_OK, rc) << errorOf(rs);
    EXPECT_EQ(3, count);
    for (int c = 0; c < 3; ++c) {
      EXPECT_EQ(actual[c].type, told[c].type);
      EXPECT_EQ(actual[c].length, told[c].length);
      EXPECT_EQ(actual[c].scale, told[c].scale);
    }
    const bool reads = k.count == 3 && k.differs < 0;
    EXPECT_EQ(reads, read.done);
    if (reads) {
      EXPECT_EQ(TROBIX_OK, read.rc) << errorOf(rs);
      EXPECT_EQ(3, read.stopped);
      EXPECT_EQ(42, i);
      EXPECT_STREQ("-1.25", d);
      EXPECT_EQ(3, columns[2].indicator);
      EXPECT_EQ(0, std::memcmp("abc", v, 3));
    } else {
      EXPECT_EQ(TROBIX_NEED_DATA, read.rc);
      EXPECT_EQ(-5, read.stopped);
      EXPECT_EQ(-1, i);
    }
    // The metadata the move found is the handle's, as getResultSetMetaData's.
    TROBIX_ResultSetMetaData* metadata = rs->getResultSetMetaData();
    ASSERT_NE(nullptr, metadata);
    EXPECT_EQ(actual[0].type, metadata->getColumnType(1));
    // The end: no description, no read.
    read.done = true;
    read.rc = TROBIX_NEED_DATA;
    ASSERT_TRUE(TROBIX_RowView::nextAtHand(rs, &rc, told, 3, &count, &read));
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc);
    EXPECT_EQ(-1, count);
    EXPECT_FALSE(read.done);
    EXPECT_EQ(TROBIX_NEED_DATA, read.rc);
  }
  TROBIX_PlannedRead none{nullptr, nullptr, 0, true, 0, TROBIX_NEED_DATA, 0};
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  int count = -5;
  EXPECT_FALSE(TROBIX_RowView::nextAtHand(nullptr, &rc, nullptr, 0, &count, &none));
  EXPECT_EQ(-1, count);
  EXPECT_FALSE(none.done);
}

// A plan given a mark is known again by it: once a move found the plan's
// shapes to be those of columns a result before had read, the next result
// of the very same columns is read without describing (the shapes are left
// as they were), until the columns change: then the move describes again,
// and reads only where the new description is the plan's. Another mark is
// never taken for a known one.
TEST_F(RowView, MoveToAFirstRowKnowsAMarkedPlanWhileItsColumnsStay) {
  run("CREATE TABLE M (I INTEGER, V VARCHAR(20))");
  run("INSERT INTO M VALUES (7, 'seven')");
  const char* const same = "SELECT I, V FROM M";
  ASSERT_EQ(TROBIX_OK, statement->execute(same)) << errorOf(statement);
  TROBIX_ColumnShape actual[2] = {};
  int actualCount = -1;
  ASSERT_EQ(TROBIX_OK, TROBIX_RowView::describe(statement->getResultSet(), actual, 2, &actualCount));
  ASSERT_EQ(2, actualCount);
  struct Step {
    const char* sql;
    std::uint64_t mark;
    bool describes;  // the shapes written
    bool reads;
  };
  const Step steps[] = {
      {same, 5, true, true},   // the columns not read yet
      {same, 5, true, true},   // read before: described, found alike, noted
      {same, 5, false, true},  // known: no description
      {same, 5, false, true},
      {same, 6, true, true},   // another plan: described
      {same, 6, false, true},
      {"SELECT V, I FROM M", 6, true, false},  // other columns: described, not read
      {same, 6, true, true},   // back to the plan's columns: described again
      {same, 6, true, true},
      {same, 6, false, true},
      {same, 0, true, true},   // no mark: always described
      {same, 0, true, true},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(std::string(k.sql) + " mark " + std::to_string(k.mark));
    ASSERT_EQ(TROBIX_OK, statement->execute(k.sql)) << errorOf(statement);
    TROBIX_ResultSet* rs = statement->getResultSet();
    ASSERT_NE(nullptr, rs);
    std::int64_t i = -1;
    char v[32] = {};
    TROBIX_RowColumn columns[2] = {{1, TROBIX_HOSTTYPE_INT8, &i, 8, false, 8}, {2, TROBIX_HOSTTYPE_UTF8, v, 32, false, 0}};
    TROBIX_PlannedRead read{actual, columns, 2, false, -5, TROBIX_NEED_DATA, k.mark};
    const TROBIX_ColumnShape poison = {TROBIX_SQLTYPE_UNKNOWN, -9, -9};
    TROBIX_ColumnShape told[2] = {poison, poison};
    int count = -5;
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    ASSERT_TRUE(TROBIX_RowView::nextAtHand(rs, &rc, told, 2, &count, &read));
    ASSERT_EQ(TROBIX_OK, rc) << errorOf(rs);
    EXPECT_EQ(2, count);
    EXPECT_EQ(k.describes, told[0].length != -9);
    EXPECT_EQ(k.describes, told[1].length != -9);
    EXPECT_EQ(k.reads, read.done);
    if (k.reads) {
      EXPECT_EQ(TROBIX_OK, read.rc) << errorOf(rs);
      EXPECT_EQ(2, read.stopped);
      EXPECT_EQ(7, i);
      EXPECT_EQ(5, columns[1].indicator);
      EXPECT_EQ(0, std::memcmp("seven", v, 5));
    }
    // The metadata the move found is the handle's, described or not.
    TROBIX_ResultSetMetaData* metadata = rs->getResultSetMetaData();
    ASSERT_NE(nullptr, metadata);
    EXPECT_EQ(k.reads ? actual[0].type : actual[1].type, metadata->getColumnType(1));
  }
}

// Ten rows fetched three at a time: the rows after the first three come
// in by further fetches, before rows 4, 7 and 10; the end is known from the
// last fetch, which holds row 10 alone. Walked by next after asking
// nextRowAtHand, by nextAtHand with next only where it did not move, and by
// nextAtHand reading each row it moves to: the same rows in the same order,
// each move made by exactly one call, and a closed result set's refusal
// reported as next reports it; a move to no row reads nothing.
TEST_F(RowView, NextRowIsAtHandWhileTheFetchedRowsLast) {
  run("CREATE TABLE N (K INTEGER)");
  for (int k = 1; k <= 10; ++k) run("INSERT INTO N VALUES (" + std::to_string(k) + ")");
  enum Walk { kAsking, kMoving, kMovingAndReading };
  for (const Walk walk : {kAsking, kMoving, kMovingAndReading}) {
    SCOPED_TRACE(walk == kAsking ? "nextRowAtHand" : walk == kMoving ? "nextAtHand" : "nextAtHand reading");
    const bool moving = walk != kAsking;
    ASSERT_EQ(TROBIX_OK, statement->execute("SELECT K FROM N")) << errorOf(statement);
    TROBIX_ResultSet* rs = statement->getResultSet();
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->setFetchSize(3)) << errorOf(rs);  // the further fetches, too
    // The key a moving read reads.
    std::int64_t read = -1;
    TROBIX_RowColumn column = {1, TROBIX_HOSTTYPE_INT8, &read, 8, false, 8};
    int stopped = -1;
    TROBIX_Retcode readrc = TROBIX_NEED_DATA;
    // Whether the next move is at hand, made by nextAtHand where `moving`.
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    const auto atHandNow = [&]() {
      rc = TROBIX_NOT_OK;
      read = -1;
      stopped = -1;
      readrc = TROBIX_NEED_DATA;
      if (walk == kMovingAndReading) return TROBIX_RowView::nextAtHand(rs, &rc, &column, 1, &stopped, &readrc);
      return moving ? TROBIX_RowView::nextAtHand(rs, &rc) : TROBIX_RowView::nextRowAtHand(rs);
    };
    std::vector<bool> atHand;
    std::vector<std::int64_t> keys;
    for (;;) {
      const bool here = atHandNow();
      atHand.push_back(here);
      if (moving && !here) {
        EXPECT_EQ(TROBIX_NOT_OK, rc) << "left alone where it did not move";
      }
      if (walk == kMovingAndReading && !(here && rc == TROBIX_OK)) {
        EXPECT_EQ(TROBIX_NEED_DATA, readrc) << "no read where it did not move to a row";
        EXPECT_EQ(-1, stopped);
        EXPECT_EQ(-1, read);
      }
      if (!moving || !here) rc = rs->next();
      if (rc == TROBIX_NO_DATA_FOUND) break;
      ASSERT_EQ(TROBIX_OK, rc) << errorOf(rs);
      std::int64_t k = 0;
      TROBIX_Length indicator = 8;
      ASSERT_EQ(TROBIX_OK, rs->getObject(1, TROBIX_HOSTTYPE_INT8, &k, &indicator, 8, false));
      keys.push_back(k);
      if (walk == kMovingAndReading && here) {
        EXPECT_EQ(TROBIX_OK, readrc) << errorOf(rs);
        EXPECT_EQ(1, stopped);
        EXPECT_EQ(k, read);
        EXPECT_EQ(8, column.indicator);
      }
    }
    EXPECT_EQ((std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), keys);
    // Before row 1 .. row 10, then before the end.
    EXPECT_EQ((std::vector<bool>{true, true, true, false, true, true, false, true, true, false, true}), atHand);
    // Once at the end, and once closed, a move only reports that.
    EXPECT_TRUE(atHandNow());
    if (moving) {
      EXPECT_EQ(TROBIX_NO_DATA_FOUND, rc);
    }
    ASSERT_EQ(TROBIX_OK, rs->close());
    EXPECT_TRUE(atHandNow());
    if (moving) {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ("-10500 Result set is closed", errorOf(rs));
    }
    if (walk == kMovingAndReading) {
      EXPECT_EQ(TROBIX_NEED_DATA, readrc);
    }
  }
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  EXPECT_FALSE(TROBIX_RowView::nextAtHand(nullptr, &rc));
  int stopped = -1;
  TROBIX_Retcode readrc = TROBIX_NEED_DATA;
  EXPECT_FALSE(TROBIX_RowView::nextAtHand(nullptr, &rc, nullptr, 0, &stopped, &readrc));
  EXPECT_EQ(TROBIX_NEED_DATA, readrc);
}

}  // namespace
}  // namespace TROBIX
