/*
 * Checks statement settings, row statuses, the batch queue and the creation and release of
 * statements against a connection that is not open. Most cases build a CapturingStatement on the
 * fixture's connection, whose list of sent requests shows whether anything went out. The fixture's
 * allocator can be told to fail, which drives the memory error cases, and it counts live blocks
 * for the leak check. Errors are compared by their numeric codes, so a changed code shows up here.
 */
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

using statementtest::CapturingStatement;

using StatementSettings = testsupport::ConnectionFixture;

// The row count and the server time start at -1, meaning not known, which differs from a real 0.
// The single row starts as failed until something reports otherwise.
TEST_F(StatementSettings, Defaults) {
  CapturingStatement statement(*connection);
  EXPECT_EQ(1, statement.getRowArraySize());
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, statement.getRowStatus()[0]);
  EXPECT_EQ(-1, statement.rowsAffected());
  EXPECT_EQ(-1, statement.getServerProcessingTime());
  EXPECT_EQ(32767, statement.getFetchSize());
  EXPECT_EQ(0u, statement.getMaxRows());
  EXPECT_EQ(TROBIX_Statement::FORWARD_ONLY, statement.getResultSetType());
  EXPECT_EQ(TROBIX_Statement::CONCUR_READ_ONLY, statement.getResultSetConcurrencyType());
  EXPECT_EQ(CURSOR_HOLD_OVER_COMMIT, statement.getResultSetHoldability());
  EXPECT_EQ(nullptr, statement.getResultSet());
}

TEST_F(StatementSettings, RowArraySize) {
  CapturingStatement statement(*connection);
  ASSERT_EQ(TROBIX_OK, statement.setRowArraySize(3));
  EXPECT_EQ(3, statement.getRowArraySize());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TROBIX_EXECUTE_FAILED, statement.getRowStatus()[i]);
  statement.setRowStatus(0, 5);
  // Shrinking to one row and growing again shows that the fill value reaches only the added row.
  ASSERT_EQ(TROBIX_OK, statement.setRowArraySize(1));
  ASSERT_EQ(TROBIX_OK, statement.setRowArraySize(2));
  EXPECT_EQ(5, statement.getRowStatus()[0]);  // kept while it grew back
  EXPECT_EQ(TROBIX_EXECUTE_FAILED, statement.getRowStatus()[1]);

  // 0 and 4294967296 lie just outside the two ends of the valid range. Each refusal must leave the
  // two rows and the 5 in row 0 untouched.
  const std::int64_t refused[] = {0, -1, -4294967295LL, 4294967296LL};
  for (std::int64_t size : refused) {
    SCOPED_TRACE(size);
    EXPECT_EQ(TROBIX_NOT_OK, statement.setRowArraySize(size));
    EXPECT_EQ(-10856, statement.error().getErrorCode());
    EXPECT_STREQ("Invalid row array size 0", statement.error().getErrorText(0));
    EXPECT_EQ(2, statement.getRowArraySize());
    EXPECT_EQ(5, statement.getRowStatus()[0]);
  }
}

TEST_F(StatementSettings, HugeRowArrayThatCannotBeHadIsAMemoryError) {
  CapturingStatement statement(*connection);
  // The largest size passes the check; its 16 GiB are refused by the allocator.
  allocator.setMalfunctionStartCounter(1);
  EXPECT_EQ(TROBIX_NOT_OK, statement.setRowArraySize(4294967295LL));
  allocator.setMalfunctionStartCounter(0);
  EXPECT_EQ(-10760, statement.error().getErrorCode());
  // The failed resize must leave the old array usable at its old size.
  EXPECT_EQ(1, statement.getRowArraySize());
}

// Each case starts from a fresh statement whose row 0 is marked as failed, so -3 and -4 show that
// status staying, with no rows counted.
TEST_F(StatementSettings, RowStatusFromWireValues) {
  struct Case {
    std::int64_t wire;
    std::int32_t status;
    std::int64_t rowsAfter;  // rows affected from 0
  };
  // 2147483647 is the last count that fits a status. 3000000000 does not, so the status carries no
  // count while the total takes it in full. -2 has no count either but adds one row.
  const Case cases[] = {
      {-3, TROBIX_EXECUTE_FAILED, 0}, {-2, TROBIX_SUCCESS_NO_INFO, 1}, {-4, TROBIX_EXECUTE_FAILED, 0},
      {0, 0, 0},  {5, 5, 5},  {2147483647LL, 2147483647, 2147483647LL}, {3000000000LL, TROBIX_SUCCESS_NO_INFO, 3000000000LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wire);
    CapturingStatement statement(*connection);
    // Without this the total would start at -1 and the first count would replace it instead of
    // being added to 0.
    ASSERT_EQ(TROBIX_OK, statement.resetResults(true));  // rows affected 0
    statement.setRowStatus(0, c.wire);
    EXPECT_EQ(c.status, statement.getRowStatus()[0]);
    EXPECT_EQ(c.rowsAfter, statement.rowsAffected());
  }
  // From -1 a count replaces; later counts add.
  CapturingStatement statement(*connection);
  // This statement is not reset, so its total is still -1 when the first count arrives.
  ASSERT_EQ(TROBIX_OK, statement.setRowArraySize(2));
  statement.setRowStatus(0, 4);
  EXPECT_EQ(4, statement.rowsAffected());
  statement.setRowStatus(1, 3);
  EXPECT_EQ(7, statement.rowsAffected());
}

TEST_F(StatementSettings, FetchSizeLimits) {
  CapturingStatement statement(*connection);
  // Pairs of the size given and the size expected back. 32767 and 32768 stand on either side of
  // the limit, and 0 and -5 show that sizes below 1 get the maximum, not the minimum.
  const std::int32_t sizes[][2] = {{0, 32767}, {-5, 32767}, {40000, 32767}, {1, 1}, {32767, 32767}, {32768, 32767}};
  for (const auto& s : sizes) {
    statement.setFetchSize(s[0]);
    EXPECT_EQ(s[1], statement.getFetchSize()) << s[0];
  }
}

// Default names are numbered within the connection in the order the statements are created, so the
// order of the two declarations matters.
TEST_F(StatementSettings, CursorNames) {
  CapturingStatement first(*connection);
  CapturingStatement second(*connection);
  char buffer[32];
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK, first.getCursorName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length));
  EXPECT_STREQ("SQLCURS_1", buffer);
  ASSERT_EQ(TROBIX_OK, second.getCursorName(buffer, TROBIX_StringEncodingType::Ascii, sizeof buffer, &length));
  EXPECT_STREQ("SQLCURS_2", buffer);
  // Into a short buffer: cut and terminated.
  char shortBuffer[5];
  EXPECT_EQ(TROBIX_DATA_TRUNC,
            first.getCursorName(shortBuffer, TROBIX_StringEncodingType::Ascii, sizeof shortBuffer, &length));
  // The length reported is that of the whole name, 9 for SQLCURS_1, not the 4 characters that fit
  // beside the terminator. A caller can size a second buffer from it.
  EXPECT_EQ(9, length);
  EXPECT_STREQ("SQLC", shortBuffer);
  // A length of -3 stands for text that ends at its terminator. The name is set as ASCII and read
  // back as UTF-8.
  ASSERT_EQ(TROBIX_OK, first.setCursorName("MY_CURSOR", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, first.getCursorName(buffer, TROBIX_StringEncodingType::UTF8, sizeof buffer, &length));
  EXPECT_STREQ("MY_CURSOR", buffer);
}

TEST_F(StatementSettings, BatchQueue) {
  CapturingStatement statement(*connection);
  // The leading blank and the parenthesis must not hide the select from the query check. The
  // refused text leaves the row array at its single row.
  EXPECT_EQ(TROBIX_NOT_OK, statement.addBatch(" ( select 1 from dummy", -3, TROBIX_StringEncodingType::Ascii));
  EXPECT_EQ(-10603, statement.error().getErrorCode());
  EXPECT_EQ(1, statement.getRowArraySize());
  ASSERT_EQ(TROBIX_OK, statement.addBatch("CREATE TABLE T (A INT)", -3, TROBIX_StringEncodingType::Ascii));
  // The first queued text uses the row that was already there, so the size stays 1 and grows only
  // from the second text on.
  EXPECT_EQ(1, statement.getRowArraySize());
  ASSERT_EQ(TROBIX_OK, statement.addBatch("INSERT INTO T VALUES (1)", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, statement.addBatch("", 0, TROBIX_StringEncodingType::Ascii));  // fails when run
  EXPECT_EQ(3, statement.getRowArraySize());
  // The byte C3 opens a two-byte UTF-8 sequence, and the given length ends before the second byte.
  // The conversion error must come through instead of the result set error, and the queue must
  // stay at three.
  EXPECT_EQ(TROBIX_NOT_OK, statement.addBatch("\xC3", 1, TROBIX_StringEncodingType::UTF8));
  EXPECT_EQ(-10408, statement.error().getErrorCode());
  EXPECT_EQ(3, statement.getRowArraySize());
  // Without an open connection nothing runs.
  EXPECT_EQ(TROBIX_NOT_OK, statement.executeBatch());
  EXPECT_EQ(-10821, statement.error().getErrorCode());
  // The open check comes before the loop over the texts, so not even the first one is sent.
  EXPECT_TRUE(statement.sent.empty());
  ASSERT_EQ(TROBIX_OK, statement.clearBatch());
  EXPECT_EQ(1, statement.getRowArraySize());
}

TEST_F(StatementSettings, LastInsertedKeyIsNotAvailable) {
  CapturingStatement statement(*connection);
  char buffer[8];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_NOT_OK, statement.getLastInsertedKey(1, 4, buffer, &length, sizeof buffer, true));
  EXPECT_EQ(-10808, statement.error().getErrorCode());
  const std::string text = statement.error().getErrorText(0);
  // Only the start of the message is compared, because a module name follows it.
  EXPECT_EQ(0u, text.find("Feature (GET LAST INSERTED KEY) not implemented yet in module: ")) << text;
}

TEST_F(StatementSettings, ConnectionCreatesCountsAndReleases) {
  // Taken before the statement exists, so that after its release the number of live blocks must be
  // back at this value.
  const long liveBefore = allocator.liveBlocks();
  Statement* statement = createStatement(*connection);
  ASSERT_NE(nullptr, statement);
  EXPECT_EQ(1u, connection->getCounter(ProfileCounters::STATEMENTCOUNT));
  // Its counts move to the connection when it goes.
  statement->setFetchSize(1);
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("DROP T", -3, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(0u, statement->getCounter(StatementProfile::EXECUTECOUNT_STMT));  // not open: not counted
  releaseStatement(*connection, statement);
  EXPECT_EQ(liveBefore, allocator.liveBlocks());

  allocator.setMalfunctionStartCounter(1);
  EXPECT_EQ(nullptr, createStatement(*connection));
  allocator.setMalfunctionStartCounter(0);
  EXPECT_EQ(-10760, connection->error().getErrorCode());
  // The count is of statements created, not of those alive: releasing the first did not lower it,
  // and the failed creation did not raise it.
  EXPECT_EQ(1u, connection->getCounter(ProfileCounters::STATEMENTCOUNT));
}

// The callback returns false when creation failed and true when it succeeded. A failure must
// return null and leave a memory error on the connection rather than throw.
TEST_F(StatementSettings, CreationFailsCleanlyAtEveryAllocation) {
  ::testsupport::stepAllocationFailures(allocator, [&] {
    Statement* statement = createStatement(*connection);
    if (statement == nullptr) {
      EXPECT_EQ(-10760, connection->error().getErrorCode());
      connection->clearError();  // the entry is not a leak
      return false;
    }
    // A statement that was created is released within the same pass, so that it does not count as
    // a leak.
    releaseStatement(*connection, statement);
    return true;
  });
}

}  // namespace
}  // namespace TROBIX
