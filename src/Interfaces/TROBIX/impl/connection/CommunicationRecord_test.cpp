/*
 * Checks that a fresh record is empty, how failures are formatted, and that noting one time leaves
 * the others unset.
 */
#include "Interfaces/TROBIX/impl/connection/CommunicationRecord.hpp"

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace {

TEST(CommunicationRecord, TheLastFailureIsKeptWithItsCode) {
  viz::testing::BlockCountingAllocator allocator;
  CommunicationRecord record(allocator);
  EXPECT_STREQ("", record.lastError());
  EXPECT_FALSE(record.lastErrorAt().isset);
  struct Case {
    int code;
    const char* text;
    const char* kept;
  };
  // A null text must leave the prefix alone, just as an empty one does. The smallest int is
  // written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {-10709, "Connection reset by peer", "-10709 : Connection reset by peer"},
      {-10807, nullptr, "-10807 : "},
      {0, "", "0 : "},
      {-2147483647 - 1, "x", "-2147483648 : x"},
  };
  // All cases share one record, so each failure must replace the text before it, not add to it.
  for (const Case& c : cases) {
    record.noteError(c.code, c.text);
    EXPECT_STREQ(c.kept, record.lastError());
    EXPECT_TRUE(record.lastErrorAt().isset);
  }
  // The times are each of their own.
  EXPECT_FALSE(record.connectedAt().isset);
  EXPECT_FALSE(record.disconnectedAt().isset);
  record.noteDisconnected();
  EXPECT_FALSE(record.connectedAt().isset);
  EXPECT_TRUE(record.disconnectedAt().isset);
}

}  // namespace
}  // namespace TROBIX
