// Prepared executions that find no session at all (the server ended every
// one under a request that could not reconnect): nothing is sent, and the
// call says whether the connection came back (-10108, the call may be made
// again) or not (-10821), as a single row's execute does.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"

namespace TROBIX {
namespace preparedtest {
namespace {

constexpr int kReleaseFlags =
    Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND | Connection::EXECUTE_NO_RECONNECT;

class PreparedNoSession : public PreparedOnServer {
 protected:
  // Every session gone, none replacing it.
  void loseEverySession() {
    TestServer::ReplyFlags closing;
    closing.sessionClosing = true;
    server.setNextReplyFlags(server.sessionCount() - 1, closing);
    Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    ASSERT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed, kReleaseFlags));
    ASSERT_TRUE(connection->isClosed());
  }
  // Execute requests of every session the server has seen.
  std::size_t executesSent() const {
    std::size_t n = 0;
    for (std::size_t s = 0; s < server.sessionCount(); ++s) n += sentOfType(P::MessageType_Execute, s);
    return n;
  }
};

// How an array finding no session ends, with and without RECONNECT.
struct NoSessionCase {
  const char* name;
  const char* reconnect;  // the RECONNECT property
  int code;               // the array's error
  bool closedAfter;       // no session came back
};

class AnArrayFindingNoSession : public PreparedNoSession, public ::testing::WithParamInterface<NoSessionCase> {};

TEST_P(AnArrayFindingNoSession, ReportsWhetherItReconnectedAndRunsAgainAfterward) {
  const NoSessionCase& c = GetParam();
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", c.reconnect}});
  run("CREATE TABLE N (I INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO N VALUES (?)")) << preparedError();
  std::int32_t values[2] = {1, 2};
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(2));
  ASSERT_EQ(TROBIX_OK,
            prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, values, nullptr, sizeof values[0], 0, 0, false));
  loseEverySession();
  const std::size_t executes = executesSent();
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatch());
  EXPECT_EQ(c.code, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(executes, executesSent());
  ASSERT_EQ(c.closedAfter, connection->isClosed());
  // Without a reconnect of its own the caller makes one; either way the
  // same statement runs its rows on the new session.
  if (c.closedAfter) {
    ClientConnectionID fresh = 0;
    ASSERT_EQ(TROBIX_OK, connection->reconnect(0, fresh)) << errorText();
    ASSERT_NE(0u, fresh);
  }
  ASSERT_EQ(TROBIX_OK, prepared->executeBatch()) << preparedError();
  EXPECT_EQ((std::vector<std::int32_t>{1, 1}), rowStatusesOf(*prepared));
  ASSERT_EQ(TROBIX_OK, direct->execute("SELECT I FROM N ORDER BY I", -3, TROBIX_StringEncodingType::Ascii, true))
      << errorText(direct->error());
  EXPECT_EQ((std::vector<int>{1, 2}), intColumn(*direct));
}

INSTANTIATE_TEST_SUITE_P(Reconnect, AnArrayFindingNoSession,
                         ::testing::Values(NoSessionCase{"On", "1", -10108, false},
                                           NoSessionCase{"Off", "0", -10821, true}),
                         [](const ::testing::TestParamInfo<NoSessionCase>& info) { return info.param.name; });

}  // namespace
}  // namespace preparedtest
}  // namespace TROBIX
