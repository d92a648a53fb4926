// Cancel from a second thread against the loopback server.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::ConnectionOnServer;

// The distribution mode the session's CONNECT request asked for; -1 without one.
int askedDistribution(const TestServer::Server& server, std::size_t session) {
  for (TestServer::Bytes request : server.requests(session)) {
    if (TestServer::messageTypeOf(request) != P::MessageType_Connect) continue;
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(request.data()));
    P::ConnectOptionsPart asked(packet.getFirstSegment().FindPart(P::PartKind_ConnectOptions));
    return asked.getClientDistributionMode();
  }
  return -1;
}

// Two volumes; the statement to cancel runs on volume 2's session, so the
// temporary connection must go to that session's port, not the first host.
class CancelTest : public ::testing::Test, public ConnectionOnServer {
 protected:
  CancelTest() : server(options()) {}
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2};
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    ASSERT_NO_FATAL_FAILURE(connectAndOpenSecond(connect(server, {{"DISTRIBUTION", "STATEMENT"}}, nullptr)));
  }
  // Connects (`connected`: the connect's result) and opens volume 2's session.
  void connectAndOpenSecond(TROBIX_Retcode connected) {
    ASSERT_EQ(TROBIX_OK, connected) << errorText();
    anchorSession = server.sessionCount() - 1;
    second = connection->getOrOpenConnection(2);
    ASSERT_NE(0, second);
    heldSession = server.sessionCount() - 1;
    ASSERT_EQ(1u, server.volumeOf(heldSession));
  }
  void TearDown() override {
    server.stop();
    if (worker.joinable()) worker.join();
  }

  // Starts an INSERT on volume 2's session that the server holds, and waits
  // until the client waits for its reply.
  void startHeld(int flags = 0) {
    server.holdNextStatement();
    worker = std::thread([this, flags] {
      Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
      bool receiveFailed = false;
      heldRc = execute("INSERT INTO T VALUES (2)", local, receiveFailed, flags, true, second);
      heldError = local.getErrorCode();
    });
    ASSERT_EQ(static_cast<int>(heldSession), server.waitForHeld(20000));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!connection->isCancellationPoint() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_TRUE(connection->isCancellationPoint());
  }
  void finishHeld() {
    if (worker.joinable()) worker.join();
  }

  TestServer::Server server;
  ClientConnectionID second = 0;
  std::size_t anchorSession = 0;
  std::size_t heldSession = 0;
  std::thread worker;
  TROBIX_Retcode heldRc = TROBIX_OK;
  int heldError = 0;
};

TEST_F(CancelTest, IdleConnectionHasNothingToCancel) {
  const std::size_t sessions = server.sessionCount();
  for (bool force : {false, true}) EXPECT_EQ(TROBIX_NO_DATA_FOUND, connection->cancel(force));
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::CANCELCOUNT));
  EXPECT_EQ(sessions, server.sessionCount());
  EXPECT_TRUE(server.sessionCommands().empty());
}

struct HeldCase {
  const char* what;
  bool force;
  const char* command;
  TROBIX_Retcode heldRc;  // of the round trip
  int heldError;
  std::size_t newSessions;  // the temporary one, and a reconnect's
};

class HeldCancelTest : public CancelTest, public ::testing::WithParamInterface<HeldCase> {};

// Cancel: the held call fails with the server's error, the session lives on.
// Disconnect: the held call sees its session go down and, though marked
// repeatable, is reported down rather than reconnected for a repeat: it was
// cancelled on purpose. Either way exactly one temporary session is opened,
// on the held session's volume, and the connection works on afterwards.
TEST_P(HeldCancelTest, HeldStatementEndsAndConnectionWorksOn) {
  const HeldCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(startHeld(Connection::EXECUTE_REPEATABLE));
  const std::size_t sessions = server.sessionCount();
  EXPECT_EQ(TROBIX_OK, connection->cancel(c.force)) << errorText();
  finishHeld();
  EXPECT_EQ(1u, connection->getCounter(ProfileCounters::CANCELCOUNT));
  ASSERT_EQ(sessions + c.newSessions, server.sessionCount());
  EXPECT_EQ(1u, server.volumeOf(sessions));
  EXPECT_EQ(P::DistributionMode_Statement_Connection, askedDistribution(server, anchorSession));
  EXPECT_EQ(P::DistributionMode_Off, askedDistribution(server, sessions));
  const std::vector<std::string> commands = server.sessionCommands();
  ASSERT_EQ(1u, commands.size());
  EXPECT_EQ(c.command + std::to_string(server.connectionIdOf(heldSession)) + "'", commands[0]);
  EXPECT_EQ(c.heldRc, heldRc);
  EXPECT_EQ(c.heldError, heldError);

  Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_OK, execute("INSERT INTO T VALUES (1)", local, receiveFailed)) << errorText(local);
  std::unique_ptr<TestServer::ScriptedClient> other = TestServer::logOn(server, 0);
  // The cancelled INSERT never ran; the later one did.
  EXPECT_EQ(1, TestServer::summarize(other->executeDirect("SELECT A FROM T", true, 100)).rows);
}

INSTANTIATE_TEST_SUITE_P(Forms, HeldCancelTest,
                         ::testing::Values(HeldCase{"cancel", false, "ALTER SYSTEM CANCEL SESSION '", TROBIX_OK, 139, 1},
                                           HeldCase{"disconnect", true, "ALTER SYSTEM DISCONNECT SESSION '",
                                                    TROBIX_NOT_OK, -10807, 2}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.what); });

// A temporary connection that cannot log on fails the cancel with its
// error, and the held statement waits on untouched: a later cancel ends it.
TEST_F(CancelTest, RefusedLogonLeavesTheHeldStatementAlone) {
  ASSERT_NO_FATAL_FAILURE(startHeld());
  server.setRefuseLogon(true);
  EXPECT_EQ(TROBIX_NOT_OK, connection->cancel(false));
  EXPECT_NE(0, connection->error().getErrorCode());
  EXPECT_TRUE(server.sessionCommands().empty());
  EXPECT_TRUE(worker.joinable());
  EXPECT_TRUE(connection->isCancellationPoint());
  server.setRefuseLogon(false);
  EXPECT_EQ(TROBIX_OK, connection->cancel(false)) << errorText();
  finishHeld();
  EXPECT_EQ(139, heldError);
}

// The server's session commands: only an id some other session holds is
// accepted; anything else is refused rather than taken for success.
TEST_F(CancelTest, ServerRefusesSessionCommandsForUnknownIds) {
  std::unique_ptr<TestServer::ScriptedClient> admin = TestServer::logOn(server, 0);
  const std::string held = std::to_string(server.connectionIdOf(heldSession));
  struct Case {
    std::string command;
    int error;
  };
  const Case kCases[] = {
      {"ALTER SYSTEM CANCEL SESSION '" + held + "'", 0},  // nothing held: nothing to do
      {"ALTER SYSTEM CANCEL SESSION '999999'", 7},
      {"ALTER SYSTEM CANCEL SESSION '-1'", 7},
      {"ALTER SYSTEM CANCEL SESSION '" + held, 7},  // no closing quote
      {"ALTER SYSTEM DISCONNECT SESSION '99999999999999'", 7},
      {"ALTER SYSTEM DISCONNECT SESSION ''", 7},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(c.error, TestServer::summarize(admin->executeDirect(c.command, true)).errorCode);
  }
  EXPECT_EQ(sizeof kCases / sizeof kCases[0], server.sessionCommands().size());
  // The held session's connection was not touched.
  Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_OK, execute("INSERT INTO T VALUES (3)", local, receiveFailed, 0, true, second));
  EXPECT_EQ(0, local.getErrorCode());
}

// The temporary connection logs on with the credentials as they were given,
// whatever their encoding.
TEST_F(CancelTest, CredentialsInUCS2LogOn) {
  ASSERT_EQ(TROBIX_OK, connection->close(false, false, false));
  const char user[] = {'S', 0, 'Y', 0, 'S', 0, 'T', 0, 'E', 0, 'M', 0};
  const char password[] = {'M', 0, 'a', 0, 'n', 0, 'a', 0, 'g', 0, 'e', 0, 'r', 0, '1', 0};
  ConnectProperties properties(environment.allocator);
  properties.put("DISTRIBUTION", "STATEMENT");
  const std::string host = server.location();
  ASSERT_NO_FATAL_FAILURE(connectAndOpenSecond(connection->connect(
      host.c_str(), -3, "SYS/00", -3, user, sizeof user, password, sizeof password,
      TROBIX_StringEncodingType::UCS2LE, properties, nullptr)));
  ASSERT_NO_FATAL_FAILURE(startHeld());
  EXPECT_EQ(TROBIX_OK, connection->cancel(false)) << errorText();
  finishHeld();
  EXPECT_EQ(139, heldError);
}

}  // namespace
}  // namespace TROBIX
