// Releases of server objects against the loopback server: they ride outside
// the transaction, go out after a reply another thread waits for, and never
// reconnect.
#include <gtest/gtest.h>

#include <cstddef>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;

// Releases and the connection's own SQL ride outside the transaction.
TEST_F(LifecycleTest, ReleasesAndInternalSqlLeaveTheTransactionAlone) {
  connectWith("0");
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)", false));
  const StatementID statement = prepare(*connection, "INSERT INTO T VALUES (?)");
  ASSERT_NE(0, statement.m_cstamp);
  const std::int64_t count = connection->transaction().count();
  const ClientConnectionID primary = connection->transaction().record().getPrimaryConnection();
  const std::size_t before = server.requests(session).size();

  connection->dropStatement(statement);
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  ResultSetID cursor;
  cursor.m_cstamp = primary;
  // What the server answers the close does not matter: the requests sent do.
  (void)connection->dropCursor(cursor, err);
  EXPECT_EQ(TROBIX_OK, connection->executeSqlInternal(*connection, "SET SCHEMA SYSTEM", primary)) << errorText();
  EXPECT_EQ((std::vector<int>{P::MessageType_DropStatementID, P::MessageType_CloseResultSet,
                              P::MessageType_ExecuteDirect}),
            typesOf(session, before));
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->transaction().status());
  EXPECT_EQ(count, connection->transaction().count());
  EXPECT_EQ(primary, connection->transaction().record().getPrimaryConnection());

  // An id of a session the connection no longer has sends nothing.
  StatementID foreign = statement;
  foreign.m_cstamp = primary + 100;
  connection->dropStatement(foreign);
  ResultSetID foreignCursor;
  foreignCursor.m_cstamp = primary + 100;
  EXPECT_EQ(TROBIX_OK, connection->dropCursor(foreignCursor, err));
  EXPECT_EQ(before + 3, server.requests(session).size());
  ASSERT_EQ(TROBIX_OK, connection->rollback());
}

TEST_F(LifecycleTest, AStatementDroppedWhileAnotherThreadWaitsGoesOutAfterTheReply) {
  connectWith("0");
  const StatementID id = prepare(*connection, "INSERT INTO T VALUES (?)");
  ASSERT_NE(0, id.m_cstamp);
  // The statement's reply waits until released, so the drop comes while
  // the round trip still waits for it.
  TestServer::FaultSpec hold;
  hold.fault = TestServer::Fault::Hold;
  server.setFaultFor(P::MessageType_ExecuteDirect, hold, 1);
  const std::size_t before = server.requests(session).size();
  std::size_t seenBeforeReturn = 0;
  std::thread waiting([&] {
    run("SELECT A FROM T", true);
    seenBeforeReturn = server.requests(session).size();
  });
  waitForReceive();
  EXPECT_TRUE(server.waitForHeldReplies(1));
  // A drop that waited for the held reply would never return: the test
  // would not end.
  connection->dropStatement(id);
  EXPECT_EQ(1u, server.heldReplies());  // still held: the drop did not wait for it
  EXPECT_TRUE(server.waitForRequests(session, before + 1));
  EXPECT_EQ(before + 1, server.requests(session).size());  // the drop waits for the reply
  // The hold began (waited for above), so the release reaches it; a round
  // trip the release does not end shows as a test that does not end.
  server.releaseReplies();
  waiting.join();
  EXPECT_EQ((std::vector<int>{P::MessageType_ExecuteDirect, P::MessageType_DropStatementID}),
            typesOf(session, before));
  EXPECT_EQ(before + 2, seenBeforeReturn);
  EXPECT_EQ(1u, counter(ProfileCounters::DROPPARSEIDCOUNT));
}

TEST_F(LifecycleTest, ReleasesNeverReconnectAndKeepTheConnectionsError) {
  connectWith("1");
  const StatementID statement = prepare(*connection, "INSERT INTO T VALUES (?)");
  ResultSetID cursor;
  cursor.m_cstamp = statement.m_cstamp;
  const std::size_t sessions = server.sessionCount();
  connection->error().setRuntimeError(*connection, TROBIX_ERR_INVALID_ISOLATIONLEVEL_I, 9);
  TestServer::FaultSpec close;
  close.fault = TestServer::Fault::CloseBeforeReply;
  server.setFault(close);
  connection->dropStatement(statement);
  EXPECT_EQ(-10101, connection->error().getErrorCode());
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(TROBIX_NOT_OK, connection->dropCursor(cursor, err));
  EXPECT_EQ(-10807, err.getErrorCode());
  EXPECT_EQ(-10101, connection->error().getErrorCode());
  EXPECT_EQ(sessions, server.sessionCount());
}

}  // namespace
}  // namespace TROBIX
