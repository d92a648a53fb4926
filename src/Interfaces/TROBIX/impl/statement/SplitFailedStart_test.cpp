// An array INSERT routed over several volumes in a write transaction that
// is not yet distributed: the distributed transaction is started first.
// When that start fails, the transaction is rolled back and its writes are
// gone, so the array must fail with the start's error rather than run its
// rows on one session and report them done.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/SplitServer.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;

TEST(SplitFailedStart, AnArrayWhoseDistributedStartFailsFailsWithTheStartsError) {
  constexpr std::int32_t kRows = 8;
  TestServer::Server server(statementtest::splitServerOptions());
  ASSERT_TRUE(server.start());
  TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
  TestServer::logOn(server, 0)->executeDirect("CREATE TABLE H (A INT)", true);
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}))
      << client.errorText();
  Connection& connection = *client.connection;
  // The write transaction's first write, on the first volume's session.
  Error error(GetClientRuntime()->createSpinlock(connection.allocator), connection.allocator);
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, client.execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false,
                                      connection.getPrimaryConnection()))
      << client.errorText(error);
  ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection.transaction().status());
  ASSERT_FALSE(connection.transaction().isDistributed());

  const statementtest::OwnPrepared prepared(connection);
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO H VALUES (?)", -3, TROBIX_StringEncodingType::Ascii))
      << client.errorText(prepared->error());
  std::vector<std::int32_t> keys;
  for (std::int32_t row = 0; row < kRows; ++row) keys.push_back(row % 2 + 1);
  ASSERT_EQ(TROBIX_OK, prepared->setRowArraySize(kRows));
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, keys.data(), nullptr, 4, 0, 0, false));

  // The start's session closes before its reply: the transaction is over,
  // and a later start (the connection's own, on its new session) works.
  TestServer::FaultSpec lost;
  lost.fault = TestServer::Fault::CloseBeforeReply;
  server.setFaultFor(P::MessageType_XA_Start, lost, 1);
  const std::size_t starts = server.requestCount(P::MessageType_XA_Start);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeBatch2());
  ASSERT_LE(starts + 1, server.requestCount(P::MessageType_XA_Start)) << "no distributed start was tried";
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << client.errorText(prepared->error());
  for (std::int32_t row = 0; row < kRows; ++row) EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[row]);
  // The lost session took the first write: a commit says so instead of
  // succeeding, and nothing of the transaction is stored.
  EXPECT_EQ(TROBIX_NOT_OK, connection.commit());
  EXPECT_EQ(-10807, connection.error().getErrorCode()) << client.errorText();
  EXPECT_EQ(TROBIX_OK, connection.rollback()) << client.errorText();
  EXPECT_EQ(0, TestServer::summarize(TestServer::logOn(server, 0)->executeDirect("SELECT A FROM T", true)).rows);
}

}  // namespace
}  // namespace TROBIX
