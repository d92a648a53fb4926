// The round trip against the loopback server: lost exchanges, reply
// evaluation, several volumes and threads sharing a connection.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/RequestPacket.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using TestServer::Fault;
using TestServer::FaultSpec;
using testsupport::ConnectionOnServer;

// A reply whose segment announces a part that is not there: header (var
// part 24 bytes, one segment), then a segment header of 24 bytes (length
// 24, one part, kind reply).
Bytes malformedReply(const Bytes& request) {
  Bytes reply(56, 0);
  for (std::size_t i = 0; i < 12; ++i) reply[i] = request[i];
  reply[12] = 24;  // var-part length
  reply[16] = 24;  // var-part size
  reply[20] = 1;   // one segment
  reply[32] = 24;  // segment length
  reply[40] = 1;   // one part
  reply[42] = 1;   // segment number
  reply[44] = 2;   // segment kind: reply
  return reply;
}

enum class Lost { ResetWhileIdle, ClosedWithoutReply, Truncated, Malformed };

struct LostRow {
  Lost fault;
  bool reconnect;
  bool writeTransaction;
  int flags;
  int code;
  bool receiveFailed;
  bool newSession;
};

const char* nameOf(Lost fault) {
  switch (fault) {
    case Lost::ResetWhileIdle:
      return "reset while idle";
    case Lost::ClosedWithoutReply:
      return "request read, then closed";
    case Lost::Truncated:
      return "truncated reply";
    case Lost::Malformed:
      return "malformed reply";
  }
  return "";
}

TEST(LostConnection, Table) {
  const int repeatable = Connection::EXECUTE_REPEATABLE;
  const LostRow rows[] = {
      // Send fails: safe to repeat without a write transaction.
      {Lost::ResetWhileIdle, false, false, 0, -10807, false, false},
      {Lost::ResetWhileIdle, false, true, 0, -10807, false, false},
      {Lost::ResetWhileIdle, true, false, 0, -10108, false, true},
      {Lost::ResetWhileIdle, true, true, 0, -10807, false, true},
      // The request went out and its reply never came.
      {Lost::ClosedWithoutReply, false, false, 0, -10807, true, false},
      {Lost::ClosedWithoutReply, false, true, 0, -10807, true, false},
      {Lost::ClosedWithoutReply, true, false, 0, -10807, true, true},
      {Lost::ClosedWithoutReply, true, false, repeatable, -10108, true, true},
      {Lost::ClosedWithoutReply, true, true, 0, -10807, true, true},
      {Lost::ClosedWithoutReply, true, true, repeatable, -10807, true, true},
      {Lost::Truncated, false, false, 0, -10807, true, false},
      {Lost::Truncated, false, true, 0, -10807, true, false},
      {Lost::Truncated, true, false, 0, -10807, true, true},
      {Lost::Truncated, true, true, 0, -10807, true, true},
      // A reply that arrives but makes no sense changes no session.
      {Lost::Malformed, false, false, 0, -10905, false, false},
      {Lost::Malformed, false, true, 0, -10905, false, false},
      {Lost::Malformed, true, false, 0, -10905, false, false},
      {Lost::Malformed, true, true, 0, -10905, false, false},
  };
  for (const LostRow& row : rows) {
    SCOPED_TRACE(std::string(nameOf(row.fault)) + (row.reconnect ? ", RECONNECT on" : ", RECONNECT off") +
                 (row.writeTransaction ? ", write transaction" : ", no transaction") +
                 (row.flags != 0 ? ", repeatable" : ""));
    TestServer::Server server;
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ClientConnectionID before = 0;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"RECONNECT", row.reconnect ? "1" : "0"}}, &before))
        << client.errorText();
    Error& error = client.connection->error();
    bool receiveFailed = false;
    if (row.writeTransaction) {
      ASSERT_EQ(TROBIX_OK, client.execute("CREATE TABLE T (A INTEGER)", error, receiveFailed));
      ASSERT_EQ(TROBIX_OK, client.execute("INSERT INTO T VALUES (1)", error, receiveFailed, 0, false));
      ASSERT_TRUE(client.connection->isWriteTransactionInProgress());
    }
    switch (row.fault) {
      case Lost::ResetWhileIdle: {
        TestServer::Hooks hooks;
        hooks.resetIdle = true;
        server.setHooks(hooks);
        ASSERT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, 0, !row.writeTransaction));
        server.setHooks(TestServer::Hooks());
        // The reset reaches the client socket while it is idle.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        break;
      }
      case Lost::ClosedWithoutReply:
        server.setNextFault({Fault::CloseBeforeReply, 0, 0, 0});
        break;
      case Lost::Truncated:
        server.setNextFault({Fault::CloseAfterBytes, 40, 0, 0});
        break;
      case Lost::Malformed:
        server.setReplyBuilder(P::MessageType_ExecuteDirect, malformedReply);
        break;
    }
    receiveFailed = !row.receiveFailed;
    const TROBIX_Retcode rc =
        client.execute("SELECT 1 FROM DUMMY", error, receiveFailed, row.flags, !row.writeTransaction);
    EXPECT_EQ(TROBIX_NOT_OK, rc);
    EXPECT_EQ(row.code, error.getErrorCode()) << client.errorText();
    EXPECT_EQ(row.receiveFailed, receiveFailed);
    const ClientConnectionID anchor = client.connection->getPhysicalConnections().getAnchorConnection();
    const bool connected = !client.connection->isClosed();
    if (row.newSession) {
      EXPECT_TRUE(connected);
      EXPECT_GT(anchor, before);
      EXPECT_FALSE(client.connection->isWriteTransactionInProgress());
      // The reconnected connection carries the next request.
      EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
    } else if (row.fault == Lost::Malformed) {
      EXPECT_TRUE(connected);
      EXPECT_EQ(before, anchor);
    } else {
      EXPECT_FALSE(connected);
    }
  }
}

class RoundTripTest : public TestServer::TestServerFixture, public ConnectionOnServer {};

TEST_F(RoundTripTest, StoppedServerGivesConnectionDownThenNotConnected) {
  ASSERT_EQ(TROBIX_OK, connect(server, {{"RECONNECT", "0"}})) << errorText();
  Error& error = connection->error();
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  server.stop();
  EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10807, error.getErrorCode()) << errorText();
  EXPECT_EQ(TROBIX_NOT_OK, execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10821, error.getErrorCode()) << errorText();
  EXPECT_FALSE(receiveFailed);
}

}  // namespace
}  // namespace TROBIX
