// An array INSERT whose streams were made on sessions that another thread's
// reconnect replaced before the rows went out: nothing is sent, every row
// fails, and the execution says why, never that its sessions may not take
// part: the connection was reconnected, so that it may be run again; or,
// when the streams shared a distributed transaction already begun, that
// transaction went with the sessions and is rolled back before anything
// runs again.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/SplitServer.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementExecutionContext.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

TEST(SplitReplacedSession, StreamsWhoseSessionsWentWithAReconnectSendNothingAndTellOfIt) {
  constexpr std::int32_t kRows = 8;
  struct Case {
    const char* table;
    std::size_t streams;
    int reason;
  };
  const Case kCases[] = {
      // One stream, on the session of the table's one volume: it joins again.
      {"T", 1, -10108},
      // A stream per volume of a hash-partitioned table: the streams began a
      // distributed transaction, which the reconnect ended, and the sessions
      // do not join again in its place.
      {"H", 2, -10807},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.table);
    TestServer::Server server(statementtest::splitServerOptions());
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect(std::string("CREATE TABLE ") + c.table + " (A INT)", true);
    testsupport::ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK,
              client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}, {"RECONNECT", "1"}}))
        << client.errorText();
    Connection& connection = *client.connection;
    const statementtest::OwnPrepared prepared(connection);
    const std::string insert = std::string("INSERT INTO ") + c.table + " VALUES (?)";
    ASSERT_EQ(TROBIX_OK, prepared->prepare(insert.c_str(), -3, TROBIX_StringEncodingType::Ascii))
        << client.errorText(prepared->error());
    std::vector<std::int32_t> keys;
    for (std::int32_t row = 0; row < kRows; ++row) keys.push_back(row % 2 + 1);
    ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(kRows));
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));

    StatementExecutionContext context(&*prepared, true);
    ASSERT_EQ(0u, prepared->error().getTotalErrorCount()) << client.errorText(prepared->error());
    ASSERT_EQ(c.streams, context.getStreamCount());
    // The thread that met a lost session replaces them all meanwhile.
    TROBIX_Retcode reconnected = TROBIX_NOT_OK;
    std::thread other([&] {
      const RoundTripScope roundTrip(connection.roundTripLock());
      ClientConnectionID fresh = 0;
      reconnected = connection.reconnect(connection.getPrimaryConnection(), fresh);
    });
    other.join();
    ASSERT_EQ(TROBIX_OK, reconnected) << client.errorText();

    const std::size_t executes = server.requestCount(P::MessageType_Execute);
    const std::size_t starts = server.requestCount(P::MessageType_XA_Start);
    EXPECT_EQ(TROBIX_NOT_OK, context.processData(true));
    EXPECT_EQ(1u, prepared->error().getTotalErrorCount());
    EXPECT_EQ(c.reason, prepared->error().getErrorCode()) << client.errorText(prepared->error());
    EXPECT_EQ(executes, server.requestCount(P::MessageType_Execute));
    EXPECT_EQ(starts, server.requestCount(P::MessageType_XA_Start));
    for (std::int32_t row = 0; row < kRows; ++row) EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[row]);
  }
}

}  // namespace
}  // namespace TROBIX
