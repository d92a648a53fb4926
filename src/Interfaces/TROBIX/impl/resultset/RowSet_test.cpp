/*
 * Checks reads through a result set's row set: piecewise text reads, refused arguments, explicit
 * rows, positioning, block fetches and which error list a failure lands on. Each test opens a
 * result of a few rows from the fixture's host, moves the cursor with next and then reads through
 * the row set. The read position of a column lives on between calls, so the order of reads within
 * a test matters. Two error lists are told apart throughout: the result set's, seen through
 * firstError and errors, and the row set's, seen through rowsetError.
 */
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/resultset/ResultSetTestSupport.hpp"

namespace TROBIX {
namespace {

class RowSetTest : public testsupport::ResultSetFixture {
 protected:
  // Needs an open result set on a live session, since getRowSet answers null otherwise and is
  // dereferenced here unchecked.
  RowSet& rowset() { return *rs->getRowSet(); }
  // Gives only the first entry, or an empty string for an empty list, so tests that need the error
  // to stand alone check the count too.
  std::string rowsetError() {
    return rowset().error().getTotalErrorCount() == 0 ? "" : rowset().error().getErrorText(0);
  }
  // Column 2 ("row<r>") as text from `startpos` (none: where the last read
  // of the column stopped), into a buffer of `size` bytes with terminator.
  std::string piece(std::size_t size, TROBIX_Length* startpos = nullptr, TROBIX_Retcode* rc = nullptr) {
    // Zeroed so that a read which delivers nothing comes back as an empty string. `size` must not
    // exceed these 16 bytes, as nothing here checks it.
    char buffer[16] = {};
    TROBIX_Length indicator = 0;
    // The row argument -1 reads the cursor's current row; the terminator takes one byte of `size`,
    // so a size of 3 delivers two characters at a time.
    const TROBIX_Retcode got = rowset().getObject(2, buffer, static_cast<TROBIX_Length>(size), TROBIX_HOSTTYPE_ASCII,
                                                  &indicator, true, startpos, -1, false);
    if (rc != nullptr) *rc = got;
    return buffer;
  }
};

TEST_F(RowSetTest, PiecewiseReadsContinueUntilAnotherColumnOrAMove) {
  open(25, Options());
  for (int row = 1; row <= 12; ++row) ASSERT_EQ(TROBIX_OK, rs->next());
  TROBIX_Retcode rc = TROBIX_OK;
  // Row 12 holds "row12": three reads of two characters give "ro", "w1" and "2", and only the
  // last, which reaches the end, returns TROBIX_OK.
  EXPECT_EQ("ro", piece(3, nullptr, &rc));
  EXPECT_EQ(TROBIX_DATA_TRUNC, rc);
  EXPECT_EQ("w1", piece(3));
  EXPECT_EQ("2", piece(3, nullptr, &rc));
  EXPECT_EQ(TROBIX_OK, rc);

  // Past the end nothing more is delivered; another column in between
  // starts column 2 again at its beginning.
  EXPECT_EQ("", piece(3, nullptr, &rc));
  int value = 0;
  ASSERT_EQ(TROBIX_OK, rowset().getObject(1, &value, 4, TROBIX_HOSTTYPE_INT4, nullptr, false, nullptr, -1, false));
  EXPECT_EQ(12, value);
  EXPECT_EQ("ro", piece(3));

  // A start position moves the read there; 0 counts as 1.
  TROBIX_Length start = 4;
  EXPECT_EQ("12", piece(8, &start));
  start = 0;
  EXPECT_EQ("ro", piece(3, &start));
  EXPECT_EQ("w1", piece(3));

  // A move of the cursor starts the column again, on the new row.
  ASSERT_EQ(TROBIX_OK, rs->next());
  // Row 13 is read from its start although the last read on row 12 had stopped after "row1".
  EXPECT_EQ("ro", piece(3));
  EXPECT_EQ("w1", piece(3));
  EXPECT_EQ("3", piece(3));
  EXPECT_EQ(0u, rowset().error().getTotalErrorCount());
}

TEST_F(RowSetTest, RefusedReadsAndWhereTheirErrorsGo) {
  open(25, Options());
  char buffer[8];
  TROBIX_Length indicator = 0;
  // Before the first row: the result set's own check.
  EXPECT_EQ(TROBIX_NOT_OK,
            rowset().getObject(2, buffer, 8, TROBIX_HOSTTYPE_ASCII, &indicator, true, nullptr, -1, false));
  EXPECT_EQ("Invalid position in resultset: before first row", firstError());
  ASSERT_EQ(TROBIX_OK, rs->next());
  struct Case {
    std::int32_t column;
    TROBIX_Length length;
    const char* error;  // on the row set's list, alone
  };
  // The first case has a valid column and a bad length; the others have a valid length and a
  // column just outside 1 to 2, or negative.
  const Case cases[] = {
      {2, -1, "Negative buffer length for parameter (2) not allowed (found -1)"},
      {0, 8, "Invalid column index (0)"},
      {3, 8, "Invalid column index (3)"},  // one past the last column
      {-1, 8, "Invalid column index (-1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(TROBIX_NOT_OK, rowset().getObject(c.column, buffer, c.length, TROBIX_HOSTTYPE_ASCII, &indicator, true,
                                                nullptr, -1, false));
    // One entry after every case shows that a read replaces the errors of the read before it
    // instead of adding to them.
    EXPECT_EQ(1u, rowset().error().getTotalErrorCount());
    EXPECT_EQ(c.error, rowsetError());
  }
  // A failed read leaves the piecewise position alone.
  EXPECT_EQ("ro", piece(3));
  // Refused between two pieces of the same column: the next piece is still "w1", so the position
  // stayed at 3.
  EXPECT_EQ(TROBIX_NOT_OK,
            rowset().getObject(2, buffer, -1, TROBIX_HOSTTYPE_ASCII, &indicator, true, nullptr, -1, false));
  EXPECT_EQ("w1", piece(3));

  RowSet& set = rowset();  // none is handed out without a session
  host.open = false;
  EXPECT_EQ(TROBIX_NOT_OK, set.getObject(1, buffer, 8, TROBIX_HOSTTYPE_ASCII, &indicator, true, nullptr, -1, false));
  EXPECT_EQ("Session not connected", std::string(set.error().getErrorText(0)));
  EXPECT_EQ(nullptr, rs->getRowSet());
}

TEST_F(RowSetTest, ExplicitRowMustLieWithinTheFetchedRows) {
  open(25, Options());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(3));
  // One element per row of the row set, as fetch fills the bound array with up to three values 4
  // bytes apart.
  std::int32_t values[3] = {};
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, values, nullptr, 4, false));
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rowset().fetch());
  ASSERT_EQ(3u, rs->getFetchedRows());
  int value = 0;
  for (std::int64_t row : {1, 2, 3}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TROBIX_OK, rowset().getObject(1, &value, 4, TROBIX_HOSTTYPE_INT4, nullptr, false, nullptr, row, false));
  }
  // Explicit rows count from 1 within the row set, so 0 and 4 are the nearest values outside the
  // three fetched rows.
  for (std::int64_t row : {0, 4}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(TROBIX_NOT_OK,
              rowset().getObject(1, &value, 4, TROBIX_HOSTTYPE_INT4, nullptr, false, nullptr, row, false));
    EXPECT_EQ(1u, rowset().error().getTotalErrorCount());
    EXPECT_EQ("Invalid position (" + std::to_string(row) + ") for rowset", rowsetError());
  }
}

TEST_F(RowSetTest, SetPosValidatesThenAnswersNotImplemented) {
  open(25, Options());
  EXPECT_EQ(TROBIX_NOT_OK, rowset().setPos(1));
  EXPECT_EQ("Invalid position in resultset: before first row", firstError());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(3));
  ASSERT_EQ(TROBIX_OK, rs->next());
  // Moves the read position on to 3, so that "ro" after the loop can only come from a restart; a
  // kept position would give "w1".
  EXPECT_EQ("ro", piece(3));
  struct Case {
    std::uint32_t pos;
    const char* resultseterror;
    const char* rowseterror;
  };
  // Each case expects its error on one list and nothing on the other: a position out of range is
  // told on the result set, one in range on the row set.
  const Case cases[] = {
      {0, "Invalid position (0) for rowset", ""},
      {4, "Invalid position (4) for rowset", ""},  // one past the row-set size
      {1, "", "Feature (RowSet::setPos) not implemented yet in module: Interfaces/TROBIX/impl/RowSet line: 823"},
      {3, "", "Feature (RowSet::setPos) not implemented yet in module: Interfaces/TROBIX/impl/RowSet line: 823"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pos);
    // Emptied before each call so that firstError tells of this case and not of an entry left by
    // the one before.
    rs->error().clear();
    EXPECT_EQ(TROBIX_NOT_OK, rowset().setPos(c.pos));
    EXPECT_EQ(c.resultseterror, firstError());
    EXPECT_EQ(c.rowseterror, rowsetError());
  }
  // Even a refused position starts piecewise reading again.
  EXPECT_EQ("ro", piece(3));

  ASSERT_EQ(TROBIX_OK, rs->afterLast());
  rs->error().clear();
  EXPECT_EQ(TROBIX_NOT_OK, rowset().setPos(1));
  EXPECT_EQ("Invalid position in resultset: after last row", firstError());
}

TEST_F(RowSetTest, FetchCopiesTheResultSetsErrorsButNotOnSuccess) {
  open(4, Options());
  ASSERT_EQ(TROBIX_OK, rs->setRowSetSize(2));
  std::int32_t values[2] = {};
  ASSERT_EQ(TROBIX_OK, rs->bindColumn(1, TROBIX_HOSTTYPE_INT4, values, nullptr, 4, false));
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rowset().fetch());
  EXPECT_EQ(0u, rowset().error().getTotalErrorCount());
  EXPECT_EQ(2, values[1]);
  // With a row-set size of 2 this moves from row 1 to row 3, so the fetch after it fills in rows 3
  // and 4; the next move finds no row.
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rowset().fetch());
  EXPECT_EQ(4, values[1]);
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rs->next());
  EXPECT_EQ(TROBIX_NOT_OK, rowset().fetch());
  EXPECT_EQ("Invalid position in resultset: after last row", rowsetError());
}

TEST_F(RowSetTest, ConversionErrorsGoToTheRowSetAndReachTheResultSet) {
  // Set before the result is opened: column 2 then holds text that converts to a number, except in
  // row 2, where the two moves below stop.
  host.numericText = true;
  host.badTextRow = 2;
  open(5, Options());
  ASSERT_EQ(TROBIX_OK, rs->next());
  ASSERT_EQ(TROBIX_OK, rs->next());
  int value = 0;
  EXPECT_EQ(TROBIX_NOT_OK, rowset().getObject(2, &value, 4, TROBIX_HOSTTYPE_INT4, nullptr, false, nullptr, -1, false));
  EXPECT_EQ(1u, rowset().error().getTotalErrorCount());
  // Kept to compare with the result set's entry later, so the test does not depend on the wording
  // of the conversion error.
  const std::string conversion = rowsetError();
  // A read made on the row set directly lists its failure there alone; it is the read through the
  // result set that copies it over.
  EXPECT_EQ(0u, errors());
  // The result set's own read hands the row set's error on.
  EXPECT_EQ(TROBIX_NOT_OK, rs->getObject(2, &value, 4, TROBIX_HOSTTYPE_INT4, nullptr, false));
  EXPECT_EQ(conversion, firstError());
}

TEST_F(RowSetTest, ClosedResultSetHasNoRowSet) {
  open(5, Options());
  // Asked before the close as well, so that the null afterwards is known to come from closing.
  EXPECT_NE(nullptr, rs->getRowSet());
  ASSERT_EQ(TROBIX_OK, rs->close());
  EXPECT_EQ(nullptr, rs->getRowSet());
  EXPECT_EQ("Result set is closed", firstError());
}

}  // namespace
}  // namespace TROBIX
