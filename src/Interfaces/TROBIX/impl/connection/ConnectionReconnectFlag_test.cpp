// The RECONNECT flag is read by every statement's open check without the
// round-trip lock while the connection's flags are set again beside it;
// ThreadSanitizer reports the pair unless the flag is atomic.
#include <gtest/gtest.h>

#include <thread>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "testsupport/ConnectionFixture.hpp"

namespace TROBIX {
namespace {

class OpenCheckedItem : public ConnectionItem {
 public:
  explicit OpenCheckedItem(Connection& connection) : ConnectionItem(connection) {}
  using ConnectionItem::assertOpen;
};

using ReconnectFlag = testsupport::ConnectionFixture;

TEST_F(ReconnectFlag, OpenCheckReadsItWhileTheFlagsAreSetAgain) {
  ASSERT_NE(nullptr, connection);
  // Without a session, the open check passes exactly when RECONNECT is on.
  OpenCheckedItem item(*connection);
  constexpr int kRounds = 2000;
  std::thread reader([&] {
    for (int i = 0; i < kRounds; ++i) {
      // Either answer is right while the flag flips; the read is the point.
      static_cast<void>(item.assertOpen());
      item.clearError();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    connection->getProperties().put("RECONNECT", i % 2 == 0 ? "1" : "0");
    connection->setFlagsFromConnectionProperties(true);
  }
  reader.join();
  EXPECT_FALSE(connection->getReconnect());
  EXPECT_EQ(TROBIX_NOT_OK, item.assertOpen());
  connection->getProperties().put("RECONNECT", "1");
  connection->setFlagsFromConnectionProperties(true);
  EXPECT_TRUE(connection->getReconnect());
  EXPECT_EQ(TROBIX_OK, item.assertOpen());
}

}  // namespace
}  // namespace TROBIX
