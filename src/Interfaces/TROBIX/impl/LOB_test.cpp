/*
 * Drives LOB handles against a scripted host that returns the results a test sets and records
 * where each read started and how often it was closed. A handle reaches that host through its
 * item, which also collects the error texts the tests compare. Handles are registered with a host,
 * which owns them from then on, so no test deletes one. Between checks the item's error is
 * cleared, so that text 0 belongs to the call just made.
 */
#include "Interfaces/TROBIX/impl/LOB.hpp"

#include <gtest/gtest.h>

#include <new>
#include <string>

#include "Interfaces/TROBIX/impl/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/LOBData.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/ScriptedLOBHost.hpp"
#include "viz/base/sstream.hpp"

namespace TROBIX {
namespace {

using testsupport::ScriptedLOBHost;

// A statement-like item whose read and write host is one scripted host.
class Item : public ConnectionItem {
 public:
  Item(Connection& connection, ScriptedLOBHost& host) : ConnectionItem(connection), m_host(host) {}
  ReadLOBHost* getGetvalHost() override { return &m_host; }
  WriteLOBHost* getPutvalHost() override { return &m_host; }

 private:
  ScriptedLOBHost& m_host;
};

class LOBTest : public testsupport::ConnectionFixture {
 protected:
  LOBTest() : host(*allocator_()), item(*connection, host) {}
  // Runs in the constructor's initializer list before host exists, so it may use only what the
  // base fixture has set up.
  viz::allocator* allocator_() { return &connection->getAllocator(); }
  // A handle registered with the host, which frees it.
  LOB* handle(TROBIX_HostType hosttype, bool forReading) {
    // Column 4 and row 2 are the numbers that the expected error texts and traces repeat.
    LOB* lob = new (item.getAllocator().allocate(sizeof(LOB))) LOB(4, 2, hosttype, forReading, LocatorID(1), item);
    host.addLOB(lob);
    return lob;
  }
  int lastError() { return item.error().getErrorCode(); }

  // Must stay declared before item, which keeps a reference to it: members are built in this order
  // and destroyed in reverse.
  ScriptedLOBHost host;
  Item item;
};

// After TROBIX_OK or TROBIX_DATA_TRUNC the position is the start of the read plus the host's
// advance; after TROBIX_NO_DATA_FOUND or TROBIX_NOT_OK it is 0.
TEST_F(LOBTest, PositionFollowsWhatTheHostDelivered) {
  struct Step {
    TROBIX_Retcode rc;
    TROBIX_Length advance;  // where the host says the next read starts, from the position
    TROBIX_Length* given;   // an explicit position
    TROBIX_Length readFrom;
    TROBIX_Length position;
  };
  TROBIX_Length five = 5;
  // The rows form a sequence and can't be reordered: each read starts at the position the row
  // before left, unless that was 0 or the row gives its own. The second row starts at 11 and
  // advances 4, so the third starts at 15.
  const Step steps[] = {
      {TROBIX_OK, 10, nullptr, 1, 11},           // 10 characters read
      {TROBIX_DATA_TRUNC, 4, nullptr, 11, 15},   // a full buffer
      {TROBIX_NO_DATA_FOUND, 0, nullptr, 15, 0},  // past the end: position 0
      {TROBIX_OK, 3, nullptr, 1, 4},             // from 0 reads start at 1
      {TROBIX_OK, 2, &five, 5, 7},               // an explicit position
      {TROBIX_NOT_OK, 0, nullptr, 7, 0},
  };
  const TROBIX_HostType types[] = {TROBIX_HOSTTYPE_UTF8_LOB, TROBIX_HOSTTYPE_UCS2_LOB, TROBIX_HOSTTYPE_BLOB};
  for (const TROBIX_HostType type : types) {
    SCOPED_TRACE(type);
    // A new handle for each type, because the steps expect to begin at position 1 and the last one
    // leaves 0.
    LOB* lob = handle(type, true);
    EXPECT_EQ(1, lob->getPosition());
    for (const Step& s : steps) {
      host.readResult = s.rc;
      host.advance = s.advance;
      char buffer[16];
      TROBIX_Length length = 0;
      EXPECT_EQ(s.rc, lob->getData(buffer, &length, sizeof buffer, s.given, true));
      EXPECT_EQ(s.readFrom, host.readFrom);
      EXPECT_EQ(s.position, lob->getPosition());
    }
  }
}

TEST_F(LOBTest, StatusErrorsAndClosingTwice) {
  LOB* lob = handle(TROBIX_HOSTTYPE_BLOB, true);
  char buffer[4];
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, lob->close());
  EXPECT_EQ(1, host.closes);
  EXPECT_EQ(0, lob->getPosition());
  // Closing again still succeeds, but is answered by the handle itself.
  EXPECT_EQ(TROBIX_OK, lob->close());
  EXPECT_EQ(1, host.closes);  // the host hears of it once

  const struct {
    LOB::Status status;
    const char* message;
  } cases[] = {
      {LOB::STATUS_CLOSED, "LOB already closed LOB for parameter/column (4)"},
      {LOB::STATUS_INVALID, "LOB invalidated by a previous error for parameter/column (4)"},
      {LOB::STATUS_NULLORDEFAULT, "Could not insert LOB. Parameter/column (4) has a NULL/DEFAULT value"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // The status is forced on the handle closed above, so each message depends on the status
    // alone. Both calls report the same text, but getData fails with TROBIX_NOT_OK and getLength
    // with -1.
    lob->setStatus(c.status);
    item.clearError();
    EXPECT_EQ(TROBIX_NOT_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false));
    EXPECT_STREQ(c.message, item.error().getErrorText(0));
    item.clearError();
    EXPECT_EQ(-1, lob->getLength());
    EXPECT_STREQ(c.message, item.error().getErrorText(0));
  }
}

TEST_F(LOBTest, ReadAndWriteHandlesRefuseTheOtherDirection) {
  LOB* writer = handle(TROBIX_HOSTTYPE_UCS2_LOB, false);
  EXPECT_EQ(-1, writer->getLength());
  EXPECT_STREQ("Could not write write LOB for parameter/column (4)", item.error().getErrorText(0));
  TROBIX_Length hundred = 100;
  char data[100] = {};
  EXPECT_EQ(TROBIX_OK, writer->putData(data, &hundred));
  // The position moves from 1 by the length given, 1 + 100, not by the 50 characters that 100
  // bytes of UCS-2 hold.
  EXPECT_EQ(101, writer->getPosition());  // bytes, UCS-2 included
  // A null length is accepted and sets the position to 0, whatever was written before.
  EXPECT_EQ(TROBIX_OK, writer->putData(data, nullptr));
  EXPECT_EQ(0, writer->getPosition());

  LOB* reader = handle(TROBIX_HOSTTYPE_BLOB, true);
  item.clearError();
  EXPECT_EQ(TROBIX_NOT_OK, reader->putData(data, &hundred));
  EXPECT_STREQ("Could not read LOB for parameter/column (4)", item.error().getErrorText(0));
  // The length comes from the host: a read handle passes this value on, while the write handle
  // above failed.
  host.length = 77;
  EXPECT_EQ(77, reader->getLength());
}

// The original reads 2 characters from 1 and stands at 3. The clone takes over that position, but
// has column 1 and the given index 42 as its row; its own read of 1 moves it to 4.
TEST_F(LOBTest, KeepAliveCloneReadsThroughTheGivenItem) {
  LOB* lob = handle(TROBIX_HOSTTYPE_UTF8_LOB, true);
  host.advance = 2;
  char buffer[4];
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false));
  // A second host with its own record of reads shows which of the two the clone asks.
  ScriptedLOBHost connectionHost(item.getAllocator());
  Item connectionItem(*connection, connectionHost);
  LOB* clone = lob->cloneForKeepAlive(42, &connectionItem, connectionItem.error(), false);
  ASSERT_NE(nullptr, clone);
  // The clone belongs to the host of the item it reads through, not to the original's host.
  connectionHost.addLOB(clone);
  EXPECT_TRUE(clone->isKeepAlive());
  EXPECT_EQ(1, clone->getColumn());
  EXPECT_EQ(42, clone->getRow());
  EXPECT_EQ(3, clone->getPosition());
  connectionHost.advance = 1;
  ASSERT_EQ(TROBIX_OK, clone->getData(buffer, &length, sizeof buffer, nullptr, false));
  EXPECT_EQ(3, connectionHost.readFrom);
  EXPECT_EQ(4, clone->getPosition());
}

std::string traced(const LOBData* data) {
  viz::basic_ostringstream<char, viz::char_traits<char>> os(viz::allocator::global_allocator());
  os << TraceLOBData(data);
  return std::string(os.c_str());
}

TEST_F(LOBTest, TraceFormsOfAHostVariable) {
  EXPECT_EQ("*** NULL ***", traced(nullptr));
  // A host variable that holds no LOB object traces like a missing one.
  LOBData empty = {nullptr, nullptr};
  EXPECT_EQ("*** NULL ***", traced(&empty));
  // The trace prints these eight bytes in hex in their order; the 3 given with them follows as
  // 03000000 and again after the colon.
  const unsigned char locator[8] = {0, 0, 0, 0, 0, 0, 0x12, 0xAB};
  LOB* lob = handle(TROBIX_HOSTTYPE_BLOB, true);
  lob->setLocatorID(LocatorID(locator, 3));
  LOBData data = {lob, nullptr};
  EXPECT_EQ("COLUMN=4 ROW=2 LOCATOR=LOCATOR[00000000000012AB03000000:3]", traced(&data));
  // The clone keeps the locator, but its trace names the index instead of column and row.
  LOB* clone = lob->cloneForKeepAlive(42, &item, item.error(), false);
  host.addLOB(clone);
  data.lobdata = clone;
  EXPECT_EQ("INDEX=42 LOCATOR=LOCATOR[00000000000012AB03000000:3]", traced(&data));
}

TEST_F(LOBTest, HostSetKnowsItsHandlesWithoutTouchingThem) {
  EXPECT_FALSE(host.checkLOB(nullptr));
  LOB* stranger = reinterpret_cast<LOB*>(0x1000);  // never dereferenced
  EXPECT_FALSE(host.checkLOB(stranger));
  LOB* lob = handle(TROBIX_HOSTTYPE_BLOB, true);
  host.addLOB(lob);  // twice: kept once
  EXPECT_TRUE(host.checkLOB(lob));
  EXPECT_EQ(1u, host.getOpenLOBsCount());
  // Invalidating ends the count of open handles but keeps them registered, so checkLOB still finds
  // this one until clearLOBs.
  host.invalidateLOBs();
  EXPECT_EQ(0u, host.getOpenLOBsCount());
  EXPECT_TRUE(host.checkLOB(lob));
  host.clearLOBs();
  // The pointer must not be dereferenced any more here; asking the host about it is fine, since
  // checkLOB only looks for the address.
  EXPECT_FALSE(host.checkLOB(lob));
}

}  // namespace
}  // namespace TROBIX
