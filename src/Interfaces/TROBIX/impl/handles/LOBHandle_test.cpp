// TROBIX_LOB over a LOB handle held by a scripted host.

#include <gtest/gtest.h>

#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/ScriptedLOBHost.hpp"

namespace TROBIX {
namespace {

using testsupport::ScriptedLOBHost;
using Item = testsupport::ScriptedLOBItem;

class LOBHandleTest : public testsupport::ConnectionFixture {
 protected:
  LOBHandleTest() : host(connection->getAllocator()), item(*connection, host) {}
  // A value over a handle registered with the host, which frees it.
  TROBIX_LOB value(bool forReading) {
    LOB* lob = new (item.getAllocator().allocate(sizeof(LOB)))
        LOB(3, 1, TROBIX_HOSTTYPE_UTF8_LOB, forReading, LocatorID(1), item);
    host.addLOB(lob);
    TROBIX_LOB handle;
    HandleAccess::lobKey(handle) = lob->getKey();
    HandleAccess::lobItem(handle) = &item;
    return handle;
  }
  int lastError() const { return item.error().getErrorCode(); }

  ScriptedLOBHost host;
  Item item;
};

TEST_F(LOBHandleTest, ForwardsToTheLOBItsHostHolds) {
  TROBIX_LOB lob = value(true);
  char buffer[8];
  TROBIX_Length length = 0;
  host.delivered = 4;
  host.advance = 4;
  EXPECT_EQ(TROBIX_OK, lob.getData(buffer, &length, sizeof buffer, false));
  EXPECT_EQ(1, host.readFrom);
  EXPECT_EQ(4, length);
  EXPECT_EQ(5, lob.getPosition());
  EXPECT_EQ(TROBIX_OK, lob.getData(buffer, &length, sizeof buffer, 3, false));
  EXPECT_EQ(3, host.readFrom);
  EXPECT_EQ(7, lob.getPosition());
  host.found = 12;
  TROBIX_Length found = 0;
  char pattern[] = "ab";
  EXPECT_EQ(TROBIX_OK, lob.getData(nullptr, nullptr, 0, 1, pattern, 2, &found, false));
  EXPECT_EQ(12, found);
  host.length = 40;
  EXPECT_EQ(40, lob.getLength());
  // A read handle refuses writes with the LOB's own error.
  EXPECT_EQ(TROBIX_NOT_OK, lob.putData(buffer, &length));
  EXPECT_EQ(-10319, lastError());
  EXPECT_EQ(TROBIX_NOT_OK, lob.setKeepAlive(true));  // what the host answers
  EXPECT_EQ(0, lastError());

  EXPECT_EQ(TROBIX_OK, lob.close());
  EXPECT_EQ(1, host.closes);
  // Closed: every call answers as on a LOB without object, without an error.
  EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.getData(buffer, &length, sizeof buffer, false));
  EXPECT_EQ(-1, lob.getLength());
  EXPECT_EQ(0, lob.getPosition());
  EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.close());
  EXPECT_EQ(0, lastError());
  EXPECT_EQ(1, host.closes);
}

TEST_F(LOBHandleTest, AWriteHandleAppendsThroughItsHost) {
  TROBIX_LOB lob = value(false);
  char data[10] = {};
  TROBIX_Length ten = 10;
  EXPECT_EQ(TROBIX_OK, lob.putData(data, &ten));
  EXPECT_EQ(TROBIX_OK, lob.putData(data, &ten, TROBIX_StringEncodingType::UCS2));
  EXPECT_EQ(21, lob.getPosition());
  host.writeResult = TROBIX_NOT_OK;
  EXPECT_EQ(TROBIX_NOT_OK, lob.putData(data, &ten));
  EXPECT_EQ(-1, lob.getLength());  // nothing to read
  EXPECT_EQ(-10319, lastError());
}

TEST_F(LOBHandleTest, AnInvalidatedOrDroppedLOBIsRefused) {
  const struct {
    bool dropped;
    TROBIX_Retcode rc;
    int error;
  } cases[] = {
      {false, TROBIX_INVALID_OBJECT, -10321},  // invalidated: the LOB says why
      // Dropped and freed by its host: refused by address, never touched
      // (ASan shows a touch of the freed handle).
      {true, TROBIX_NOT_OK, -10318},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    TROBIX_LOB lob = value(true);
    if (c.dropped) {
      host.clearLOBs();
    } else {
      host.invalidateLOBs();
    }
    char buffer[8];
    TROBIX_Length length = 0;
    EXPECT_EQ(c.rc, lob.getData(buffer, &length, sizeof buffer, false));
    EXPECT_EQ(c.error, lastError());
    EXPECT_EQ(c.rc, lob.getData(buffer, &length, sizeof buffer, 1, false));
    EXPECT_EQ(-1, lob.getLength());
    EXPECT_EQ(c.error, lastError());
    EXPECT_EQ(0, lob.getPosition());
    EXPECT_EQ(c.rc, lob.putData(buffer, &length));
    EXPECT_EQ(TROBIX_NOT_OK, lob.setKeepAlive(true));
    if (c.dropped) {
      EXPECT_EQ(c.error, lastError());
    }
    EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.close());  // quietly
    EXPECT_EQ(0, lastError());
    EXPECT_EQ(0, host.closes);
  }
}

}  // namespace
}  // namespace TROBIX
