// Dropping a statement while memory runs out: prepared statements drop their
// ids from their destructors, so nothing may leave the drop, and the request
// buffer it took goes back to the connection's cache on every path.
#include <gtest/gtest.h>

#include <memory>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

using lifecycletest::prepare;

std::size_t dropsOn(const TestServer::Server& server, std::size_t session) {
  std::size_t drops = 0;
  for (const TestServer::Bytes& r : server.requests(session))
    if (TestServer::messageTypeOf(r) == P::MessageType_DropStatementID) ++drops;
  return drops;
}

TEST(ConnectionDrop, EveryFailedAllocationStaysInsideTheDropAndLeaksNothing) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
  viz::testing::BlockCountingAllocator allocator;
  Environment environment{GetClientRuntime()};
  const long baseline = allocator.liveBlocks();
  Connection* connection = environment.getConnection(allocator);
  ASSERT_NE(nullptr, connection);
  ConnectProperties properties(allocator);
  ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), -3, "SYS/00", -3, "SYSTEM", -3, "Manager1",
                                           -3, TROBIX_StringEncodingType::Ascii, properties, nullptr))
      << testsupport::ConnectionOnServer::errorText(connection->error());
  const std::size_t session = server.sessionCount() - 1;

  // A drop without failure: how many allocations it makes.
  StatementID id = prepare(*connection, "INSERT INTO T VALUES (?)");
  ASSERT_NE(0, id.m_cstamp);
  long before = allocator.allocations();
  connection->dropStatement(id);
  const long steps = allocator.allocations() - before;
  ASSERT_EQ(1u, dropsOn(server, session));
  ASSERT_GT(steps, 0);

  for (long failAt = 1; failAt <= steps + 1; ++failAt) {
    SCOPED_TRACE(failAt);
    id = prepare(*connection, "INSERT INTO T VALUES (?)");
    ASSERT_NE(0, id.m_cstamp);
    const std::size_t drops = dropsOn(server, session);
    allocator.setMalfunctionStartCounter(static_cast<std::uint32_t>(failAt));
    EXPECT_NO_THROW(connection->dropStatement(id));
    allocator.setMalfunctionStartCounter(0);
    const std::size_t sent = dropsOn(server, session) - drops;
    // Past the last allocation the drop runs as ever; a failure sends the
    // drop at most once.
    if (failAt > steps) {
      EXPECT_EQ(1u, sent);
    } else {
      EXPECT_LE(sent, 1u);
    }
    EXPECT_EQ(0u, connection->error().getTotalErrorCount())
        << testsupport::ConnectionOnServer::errorText(connection->error());
  }
  // The connection still works, and when it goes no block of it stays
  // behind: every request buffer a drop took went back.
  EXPECT_NE(0, prepare(*connection, "INSERT INTO T VALUES (?)").m_cstamp);
  environment.releaseConnection(connection);
  EXPECT_EQ(baseline, allocator.liveBlocks());
  server.stop();
}

}  // namespace
}  // namespace TROBIX
