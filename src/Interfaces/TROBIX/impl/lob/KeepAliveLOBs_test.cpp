#include "Interfaces/TROBIX/impl/lob/KeepAliveLOBs.hpp"

#include <gtest/gtest.h>

#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

const unsigned char kFirst[8] = {1, 2, 3, 4, 5, 6, 7, 8};
const unsigned char kSecond[8] = {8, 7, 6, 5, 4, 3, 2, 1};

class KeepAliveLOBsTest : public ::testing::Test {
 protected:
  KeepAliveLOBs record{viz::allocator::global_allocator()};
  const ResultSetID first{kFirst, 1};
  const ResultSetID second{kSecond, 1};
};

TEST_F(KeepAliveLOBsTest, RowsCountFromOne) {
  EXPECT_EQ(1, record.nextRow());
  EXPECT_EQ(2, record.nextRow());
}

// The cursor of a closed result set waits for its last open LOB, and only
// that close asks for the drop; another result set is not touched.
TEST_F(KeepAliveLOBsTest, ACursorWaitsForTheLastOpenLOB) {
  record.countOpen(first);
  record.countOpen(first);
  record.countOpen(second);
  EXPECT_FALSE(record.isFinished(first));
  EXPECT_TRUE(record.closeResultSet(first));
  EXPECT_TRUE(record.isFinished(first));
  EXPECT_FALSE(record.closeOneLOB(first));
  EXPECT_TRUE(record.closeOneLOB(first));
  record.forgetResultSet(first);
  EXPECT_TRUE(record.isFinished(first));
  // Forgotten: a further close asks for nothing.
  EXPECT_FALSE(record.closeOneLOB(first));
  EXPECT_FALSE(record.closeResultSet(first));
  EXPECT_FALSE(record.isFinished(second));
}

// Until the caller forgets the result set after its drop, the last LOB's
// close leaves it counted as held: a drop that raised leaves a later close
// of the result set nothing to drop, and asking again asks again.
TEST_F(KeepAliveLOBsTest, TheLastCloseChangesNothingUntilTheDropIsDone) {
  record.countOpen(first);
  EXPECT_TRUE(record.closeResultSet(first));
  EXPECT_TRUE(record.closeOneLOB(first));
  EXPECT_TRUE(record.closeOneLOB(first));
  EXPECT_TRUE(record.closeResultSet(first));
  EXPECT_TRUE(record.isFinished(first));
}

// LOBs closed before their result set leave it known with none open; its
// own close then drops the cursor at once and forgets it.
TEST_F(KeepAliveLOBsTest, AResultSetClosedAfterItsLOBsDropsItsCursorAtOnce) {
  record.countOpen(first);
  EXPECT_FALSE(record.closeOneLOB(first));
  EXPECT_FALSE(record.isFinished(first));
  EXPECT_FALSE(record.closeResultSet(first));
  EXPECT_TRUE(record.isFinished(first));
  // A LOB counted open again starts a new entry.
  record.countOpen(first);
  EXPECT_FALSE(record.isFinished(first));
}

TEST_F(KeepAliveLOBsTest, AnUnknownResultSetIsFinishedAndHoldsNothing) {
  EXPECT_TRUE(record.isFinished(first));
  EXPECT_FALSE(record.closeOneLOB(first));
  EXPECT_FALSE(record.closeResultSet(first));
  // The same bytes on another session name another cursor.
  record.countOpen(ResultSetID(kFirst, 2));
  EXPECT_TRUE(record.isFinished(first));
}

TEST_F(KeepAliveLOBsTest, OnlyTheReaderReadLastContinues) {
  int a = 0;
  int b = 0;
  const auto* readerA = reinterpret_cast<const ReadLOB*>(&a);
  const auto* readerB = reinterpret_cast<const ReadLOB*>(&b);
  EXPECT_FALSE(record.readThrough(readerA));
  EXPECT_TRUE(record.readThrough(readerA));
  // Forgetting another reader keeps the one read last.
  record.forget(readerB);
  EXPECT_TRUE(record.readThrough(readerA));
  EXPECT_FALSE(record.readThrough(readerB));
  EXPECT_FALSE(record.readThrough(readerA));
  // A reader made at a forgotten one's address starts over.
  record.forget(readerA);
  EXPECT_FALSE(record.readThrough(readerA));
}

}  // namespace
}  // namespace TROBIX
