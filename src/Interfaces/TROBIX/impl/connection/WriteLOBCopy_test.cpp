/*
 * Drives a WriteLOBCopy from a scripted source LOB into a WriteLOB request part and checks what
 * reaches the buffer, which error is recorded and which state the copy ends in. The fixture ties
 * the source handle, its item and the scripted host together, and a test changes the script or the
 * target type to provoke a failure. Each copy lives in the fixture's raw storage, so a test builds
 * it with copyAs, calls transferStream and then runs the destructor itself.
 */
#include "Interfaces/TROBIX/impl/lob/WriteLOBCopy.hpp"

#include <gtest/gtest.h>

#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "api/Communication/Protocol/LOBParts.hpp"
#include "api/Communication/Protocol/PartTestSupport.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeTranslatorItem.hpp"
#include "testsupport/ScriptedLOBHost.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;
using Communication::Protocol::testing::Bytes;
using Communication::Protocol::testing::PartBuffer;
using testsupport::FakeTranslatorItem;
using testsupport::ScriptedLOBHost;

// Hands out the scripted host as its getvalue host, so a copy that names this item as its source
// reads from the script. The host is only referenced and must outlive the item.
class SourceItem : public ConnectionItem {
 public:
  SourceItem(Connection& connection, ScriptedLOBHost& host) : ConnectionItem(connection), m_host(host) {}
  ReadLOBHost* getGetvalHost() override { return &m_host; }

 private:
  ScriptedLOBHost& m_host;
};

const unsigned char kSource[] = {0x10, 0x11, 0x12, 0x13, 0x14};

// Member order matters: host is declared before source, so it is constructed first and destroyed
// last, as source keeps a reference to it.
class WriteLOBCopyTest : public testsupport::ConnectionFixture {
 protected:
  WriteLOBCopyTest() : host(connection->getAllocator()), source(*connection, host) {
    lob = new (source.getAllocator().allocate(sizeof(LOB)))
        LOB(1, 1, TROBIX_HOSTTYPE_BLOB, true, LocatorID(1), source);
    host.addLOB(lob);
    // The pair carries the LOB's key and its item, not the LOB pointer, so the handle can go stale
    // while the pair stays unchanged.
    pair.lobdata = lob->getKey();
    pair.connectionitem = &source;
    host.content = kSource;
    host.delivered = sizeof kSource;
    host.length = sizeof kSource;
  }
  // A copy already named by the server, in WriteLOB mode.
  WriteLOBCopy* copyAs(TROBIX_HostType hosttype) {
    // The first argument, 2, is the parameter number that the type mismatch message prints. Every
    // call reuses the same storage, so the previous copy must be destroyed first.
    WriteLOBCopy* copy = new (&storage) WriteLOBCopy(2, 1, TypeCode_BLOB, hosttype, &pair, 0, item);
    const unsigned char locator[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    copy->setLocatorID(LocatorID(locator, 1));
    copy->setInWriteLOB();
    return copy;
  }

  ScriptedLOBHost host;
  SourceItem source;
  LOB* lob;
  LOBData pair;
  FakeTranslatorItem item;
  alignas(WriteLOBCopy) unsigned char storage[sizeof(WriteLOBCopy)];
};

TEST_F(WriteLOBCopyTest, CopiesTheWholeSourceAndClosesTheValue) {
  WriteLOBCopy* copy = copyAs(TROBIX_HOSTTYPE_BLOB);
  PartBuffer buffer(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  ASSERT_EQ(TROBIX_OK, copy->transferStream(part, item, false, false));
  EXPECT_TRUE(copy->isRead());
  EXPECT_EQ(1, host.readFrom);
  const Bytes data = buffer.data();
  // 21 bytes precede the data, and 21 + 5 source bytes = 26. The 5 at byte 17 is the data length.
  ASSERT_EQ(26u, data.size());
  EXPECT_EQ(0x06, data[8]);  // closed whatever the caller asked
  EXPECT_EQ(5, data[17]);
  EXPECT_EQ(Bytes(kSource, kSource + 5), Bytes(data.begin() + 21, data.end()));
  EXPECT_TRUE(copy->isFinished());
  copy->~WriteLOBCopy();
}

// In the first two cases the length is still 5, matching the bytes delivered, so the return code
// alone must fail the copy. In the third the read succeeds, but a length of -1 gives an error of
// its own.
TEST_F(WriteLOBCopyTest, AnIncompleteReadNeverSendsAValue) {
  struct Case {
    const char* name;
    TROBIX_Retcode read;
    TROBIX_Length length;
    int error;
  };
  const Case cases[] = {
      {"truncated read", TROBIX_DATA_TRUNC, 5, -10321},
      {"failed read", TROBIX_NOT_OK, 5, -10321},
      {"no length", TROBIX_OK, -1, -10760},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.readResult = c.read;
    host.length = c.length;
    // The item is shared by the cases; without this, a code left by the previous case could
    // satisfy the check.
    item.error.clear();
    WriteLOBCopy* copy = copyAs(TROBIX_HOSTTYPE_BLOB);
    PartBuffer buffer(64, PartKind_WriteLOBRequest);
    WriteLOBRequestPart part(buffer.raw());
    EXPECT_EQ(TROBIX_NOT_OK, copy->transferStream(part, item, true, false));
    EXPECT_EQ(c.error, item.error.getErrorCode());
    // The source is read once; later transfers fail as well.
    EXPECT_EQ(TROBIX_NOT_OK, copy->transferStream(part, item, true, false));
    EXPECT_TRUE(buffer.data().empty());
    EXPECT_FALSE(copy->isFinished());
    copy->~WriteLOBCopy();
  }
}

// A source handle its item no longer holds (its cursor moved on) is never
// followed: the copy fails as an unread value does, and sends nothing.
TEST_F(WriteLOBCopyTest, ASourceItsItemNoLongerHoldsIsRefusedUnread) {
  host.clearLOBs();
  WriteLOBCopy* copy = copyAs(TROBIX_HOSTTYPE_BLOB);
  PartBuffer buffer(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  EXPECT_EQ(TROBIX_NOT_OK, copy->transferStream(part, item, true, false));
  EXPECT_EQ(-10321, item.error.getErrorCode());
  EXPECT_EQ(TROBIX_NOT_OK, copy->transferStream(part, item, true, false));
  // Still 0, where a read from the start would have left 1: the host was not asked for data.
  EXPECT_EQ(0, host.readFrom);
  EXPECT_TRUE(buffer.data().empty());
  copy->~WriteLOBCopy();
}

// The source is a BLOB and the target a UTF-8 LOB; the copy fails without being marked as read.
TEST_F(WriteLOBCopyTest, SourceAndTargetMustShareTheirType) {
  WriteLOBCopy* copy = copyAs(TROBIX_HOSTTYPE_UTF8_LOB);
  PartBuffer buffer(64, PartKind_WriteLOBRequest);
  WriteLOBRequestPart part(buffer.raw());
  EXPECT_EQ(TROBIX_NOT_OK, copy->transferStream(part, item, true, false));
  EXPECT_STREQ("Cannot copy LOB of different types onto each other for parameter (2).", item.firstMessage());
  EXPECT_FALSE(copy->isRead());
  copy->~WriteLOBCopy();
}

}  // namespace
}  // namespace TROBIX
