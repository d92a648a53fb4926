/*
 * Runs the checks, warning list and LOB accessors of ConnectionItem on an item bound to the
 * fixture's connection, and reads the outcome from the item's own error and warning records. A
 * small derived class opens the base's checks to the tests. The trace test also collects runtime
 * output in a string shared by the whole process, so it puts its writer in place and takes it out
 * again around the checked call. The return code test needs no connection: it folds sequences of
 * codes and compares the last value.
 */
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/conversion/LOBData.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

// A connection-bound object as a statement would be one.
class Item : public ConnectionItem {
 public:
  explicit Item(Connection& connection) : ConnectionItem(connection) {}
  using ConnectionItem::assertNotReconnected;
  using ConnectionItem::assertOpen;
  using ConnectionItem::assertOpenNotReconnected;
  using ConnectionItem::computeReturnCode;
  using ConnectionItem::isReconnected;
};

using ConnectionItemTest = testsupport::ConnectionFixture;

TEST_F(ConnectionItemTest, AssertOpenWithoutSessionRecordsOneError) {
  ASSERT_NE(nullptr, connection);
  Item item(*connection);
  EXPECT_EQ(TROBIX_NOT_OK, item.assertOpen());
  EXPECT_EQ(1u, item.error().getTotalErrorCount());
  EXPECT_EQ(-10821, item.error().getErrorCode(0));
  EXPECT_STREQ("Session not connected", item.error().getErrorText(0));
}

TEST_F(ConnectionItemTest, ReconnectedMarkFailsUntilCleared) {
  Item item(*connection);
  EXPECT_EQ(TROBIX_OK, item.assertNotReconnected());
  // Passes on a fresh fixture connection, where assertOpen fails for want of a session: this check
  // does not demand one.
  EXPECT_EQ(TROBIX_OK, item.assertOpenNotReconnected());
  EXPECT_EQ(0u, item.error().getTotalErrorCount());
  item.onReconnect();
  EXPECT_TRUE(item.isReconnected());
  EXPECT_EQ(TROBIX_NOT_OK, item.assertOpenNotReconnected());
  EXPECT_EQ(-10108, item.error().getErrorCode(0));
  EXPECT_STREQ("Session has been reconnected.", item.error().getErrorText(0));
  // The check leaves the mark in place.
  EXPECT_EQ(TROBIX_NOT_OK, item.assertNotReconnected());
  // Two separate resets: the mark must go for the next check to pass, and the old records must go
  // for the count to be 0 again.
  item.clearReconnectState();
  item.clearError();
  EXPECT_EQ(TROBIX_OK, item.assertOpenNotReconnected());
  EXPECT_EQ(0u, item.error().getTotalErrorCount());
}

std::mutex g_traceMutex;
std::string g_trace;
// The writer is handed over as a plain function, which cannot carry a test's state, so the text
// gathers at namespace scope.
void recordTrace(const char* text, std::size_t length) {
  std::lock_guard<std::mutex> guard(g_traceMutex);
  g_trace.append(text, length);
}

TEST_F(ConnectionItemTest, ReconnectErrorIsTracedWithTheConnection) {
  Item item(*connection);
  // Marked before the writer goes in, so the text found below comes from the check and not from
  // onReconnect.
  item.onReconnect();
  g_trace.clear();
  runtime.setExternalTracewriter(&recordTrace);
  runtime.flags = kTraceDistribution;
  refreshTraceFlags(runtime);
  EXPECT_EQ(TROBIX_NOT_OK, item.assertOpenNotReconnected());
  // Tracing ends before the lock is taken below: the mutex is not recursive, and a trace written
  // by this thread while holding it would deadlock.
  runtime.flags = 0;
  refreshTraceFlags(runtime);
  runtime.setExternalTracewriter(nullptr);
  std::lock_guard<std::mutex> guard(g_traceMutex);
  EXPECT_NE(std::string::npos, g_trace.find("::RECONNECT ERROR SET - assertOpenNotReconnected - 20")) << g_trace;
  // The time stamp, a blank and the connection's address in brackets.
  const std::size_t open = g_trace.find(" [0x");
  // Must stop the test here: npos + 2 would wrap around to 1 and parse unrelated text.
  ASSERT_NE(std::string::npos, open) << g_trace;
  // Skips the blank and the bracket. From " [0x7f10]" stoull gets "0x7f10]", accepts the prefix in
  // base 16 and stops at the closing bracket.
  const unsigned long long address = std::stoull(g_trace.substr(open + 2), nullptr, 16);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(connection), address);
}

TEST_F(ConnectionItemTest, ClearWarningsFreesEveryRecord) {
  Item item(*connection);
  item.clearWarnings();
  EXPECT_EQ(nullptr, item.warning());
  // Taken after the first clear, so that only the three records added below count towards the
  // difference.
  const long before = allocator.deallocations();
  for (int i = 0; i < 3; ++i)
    item.addWarning(new (allocator.allocate(sizeof(SQLWarning))) SQLWarning(TROBIX_SQLWARNING_DATA_TRUNCATED));
  int n = 0;
  for (SQLWarning* w = item.warning(); w != nullptr; w = w->getNextWarning()) ++n;
  EXPECT_EQ(3, n);
  item.clearWarnings();
  EXPECT_EQ(nullptr, item.warning());
  EXPECT_EQ(before + 3, allocator.deallocations());
}

TEST_F(ConnectionItemTest, NoLobHostsOnTheBase) {
  Item item(*connection);
  EXPECT_EQ(nullptr, item.getGetvalHost());
  EXPECT_EQ(nullptr, item.getPutvalHost());
  EXPECT_EQ(connection, item.getConnection());
  EXPECT_EQ(&runtime, traceRuntimeOf(&item));
}

// A translator names a LOB host variable's item as the LOB room's LOBOwner;
// the application's copy (TROBIX_LOB) reads the same bytes as the
// ConnectionItem. Both must be the item, and what the LOB room asks of it
// must be the item's own.
TEST_F(ConnectionItemTest, ALOBHostVariableNamesTheItemItsCopyReads) {
  Item item(*connection);
  const LOBData variable = {nullptr, &item};
  ConnectionItem* copy = nullptr;
  static_assert(sizeof copy == sizeof variable.connectionitem, "one pointer");
  // Copies the pointer's bytes without the adjustment a cast would make. The copy equals the item
  // only while its LOBOwner and ConnectionItem parts start at the same address.
  std::memcpy(&copy, &variable.connectionitem, sizeof copy);
  EXPECT_EQ(static_cast<ConnectionItem*>(&item), copy);
  LOBOwner& owner = item;
  EXPECT_EQ(&item.error(), &owner.lobErrors());
  EXPECT_EQ(&item.getAllocator(), &owner.lobAllocator());
  EXPECT_EQ(&runtime, owner.lobTraceRuntime());
}

TEST(ComputeReturnCode, Sequences) {
  struct Case {
    TROBIX_Retcode start;
    std::vector<TROBIX_Retcode> parts;
    TROBIX_Retcode result;
  };
  // The first row goes from OK to DATA_TRUNC to OVERFLOW, and the later DATA_TRUNC does not lower
  // it. NOT_OK sticks once reached. SUCCESS_WITH_INFO as the start yields to NOT_OK but not to
  // truncation or overflow, and as a part it leaves OK unchanged.
  const Case cases[] = {
      {TROBIX_OK, {TROBIX_DATA_TRUNC, TROBIX_OVERFLOW, TROBIX_DATA_TRUNC}, TROBIX_OVERFLOW},
      {TROBIX_OK, {TROBIX_DATA_TRUNC, TROBIX_OK}, TROBIX_DATA_TRUNC},
      {TROBIX_OK, {TROBIX_OVERFLOW, TROBIX_NOT_OK, TROBIX_OK, TROBIX_DATA_TRUNC}, TROBIX_NOT_OK},
      {TROBIX_NOT_OK, {TROBIX_OK, TROBIX_OVERFLOW}, TROBIX_NOT_OK},
      {TROBIX_SUCCESS_WITH_INFO, {TROBIX_DATA_TRUNC, TROBIX_OVERFLOW}, TROBIX_SUCCESS_WITH_INFO},
      {TROBIX_SUCCESS_WITH_INFO, {TROBIX_NOT_OK}, TROBIX_NOT_OK},
      {TROBIX_OK, {TROBIX_SUCCESS_WITH_INFO, TROBIX_NO_DATA_FOUND}, TROBIX_OK},
  };
  for (const Case& c : cases) {
    TROBIX_Retcode rc = c.start;
    for (TROBIX_Retcode next : c.parts) Item::computeReturnCode(rc, next);
    EXPECT_EQ(c.result, rc);
  }
}

}  // namespace
}  // namespace TROBIX
