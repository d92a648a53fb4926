#include "Interfaces/TROBIX/impl/KeepAliveLOBs.hpp"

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
  EXPECT_TRUE(record.holdsCursor(first));
  EXPECT_TRUE(record.isFinished(first));
  EXPECT_FALSE(record.countClosed(first));
  EXPECT_TRUE(record.countClosed(first));
  EXPECT_TRUE(record.isFinished(first));
  // Forgotten: a further close asks for nothing.
  EXPECT_FALSE(record.countClosed(first));
  EXPECT_FALSE(record.isFinished(second));
}

// LOBs closed before their result set leave it known with none open; its
// own close then drops the cursor at once and forgets it.
TEST_F(KeepAliveLOBsTest, AResultSetClosedAfterItsLOBsDropsItsCursorAtOnce) {
  record.countOpen(first);
  EXPECT_FALSE(record.countClosed(first));
  EXPECT_FALSE(record.isFinished(first));
  EXPECT_FALSE(record.holdsCursor(first));
  EXPECT_TRUE(record.isFinished(first));
  // A LOB counted open again starts a new entry.
  record.countOpen(first);
  EXPECT_FALSE(record.isFinished(first));
}

TEST_F(KeepAliveLOBsTest, AnUnknownResultSetIsFinishedAndHoldsNothing) {
  EXPECT_TRUE(record.isFinished(first));
  EXPECT_FALSE(record.countClosed(first));
  EXPECT_FALSE(record.holdsCursor(first));
  // The same bytes on another session name another cursor.
  record.countOpen(ResultSetID(kFirst, 2));
  EXPECT_TRUE(record.isFinished(first));
}

TEST_F(KeepAliveLOBsTest, OnlyTheReaderReadLastContinues) {
  int a = 0;
  int b = 0;
  const auto* readerA = reinterpret_cast<const Conversion::ReadLOB*>(&a);
  const auto* readerB = reinterpret_cast<const Conversion::ReadLOB*>(&b);
  EXPECT_FALSE(record.isLastRead(readerA));
  record.setLastRead(readerA);
  EXPECT_TRUE(record.isLastRead(readerA));
  EXPECT_FALSE(record.isLastRead(readerB));
  record.forget(readerB);
  EXPECT_TRUE(record.isLastRead(readerA));
  record.forget(readerA);
  EXPECT_FALSE(record.isLastRead(readerA));
}

}  // namespace
}  // namespace TROBIX
