// Cancel from a second thread against the loopback server.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "Interfaces/TROBIX/impl/runtime/SingleThreadClientRuntime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ConnectOptionsPart.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {

class ConnectionCancelProbe {
 public:
  static void setExecuting(Connection& c, const viz::smart_ptr<PhysicalConnection>& session) {
    c.cancelTarget().setExecuting(session);
  }
  static void setPassword(Connection& c, const char* bytes, TROBIX_Length length, TROBIX_StringEncoding encoding) {
    c.m_logon.password().set(bytes, length, encoding);
  }
};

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
  explicit CancelTest(Runtime* runtime = GetClientRuntime()) : ConnectionOnServer(runtime), server(options()) {}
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
    second = SessionRouting::getOrOpenConnection(*connection, 2);
    ASSERT_NE(0, second);
    heldSession = server.sessionCount() - 1;
    ASSERT_EQ(1u, server.volumeOf(heldSession));
  }
  void TearDown() override {
    server.stop();
    if (worker.joinable()) worker.join();
  }

  // Runs an INSERT on volume 2's session on the worker thread.
  void startInsert(int flags) {
    worker = std::thread([this, flags] {
      Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
      bool receiveFailed = false;
      heldRc = execute("INSERT INTO T VALUES (2)", local, receiveFailed, flags, true, second);
      heldError = local.getErrorCode();
    });
  }
  // Starts an INSERT on volume 2's session that the server holds, and
  // returns once the server has it: the client may not have marked its
  // wait for the reply yet, and a cancel lands all the same.
  void startHeld(int flags = 0) {
    server.holdNextStatement();
    startInsert(flags);
    ASSERT_EQ(static_cast<int>(heldSession), server.waitForHeld());
  }
  void finishHeld() {
    if (worker.joinable()) worker.join();
  }
  // Cancels the held statement and waits for its end; a cancel that fails
  // lets the statement go by stopping the server, so the test cannot hang.
  TROBIX_Retcode cancelHeld(bool force) {
    const TROBIX_Retcode rc = connection->cancel(force);
    if (rc != TROBIX_OK) server.stop();
    finishHeld();
    return rc;
  }
  int rowsOfT() {
    std::unique_ptr<TestServer::ScriptedClient> other = TestServer::logOn(server, 0);
    return TestServer::summarize(other->executeDirect("SELECT A FROM T", true, 100)).rows;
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
  EXPECT_EQ(TROBIX_OK, cancelHeld(c.force)) << errorText();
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
  // The cancelled INSERT never ran; the later one did.
  EXPECT_EQ(1, rowsOfT());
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
  EXPECT_EQ(TROBIX_OK, cancelHeld(false)) << errorText();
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
  EXPECT_EQ(TROBIX_OK, cancelHeld(false)) << errorText();
  EXPECT_EQ(139, heldError);
}

// A password kept in another encoding than the user name still logs the
// temporary connection on: each is passed on in its own encoding.
TEST_F(CancelTest, UserAndPasswordInDifferentEncodingsLogOn) {
  const char password[] = {'M', 0, 'a', 0, 'n', 0, 'a', 0, 'g', 0, 'e', 0, 'r', 0, '1', 0};
  ConnectionCancelProbe::setPassword(*connection, password, sizeof password, TROBIX_StringEncodingType::UCS2LE);
  ASSERT_EQ(TROBIX_StringEncodingType::Ascii, connection->logon().username().encoding());
  ASSERT_NO_FATAL_FAILURE(startHeld());
  EXPECT_EQ(TROBIX_OK, cancelHeld(false)) << errorText();
  EXPECT_EQ(139, heldError);
}

// A session still recorded as executing while the connection has no open
// session left: "Session not connected", nothing opened, nothing counted.
TEST_F(CancelTest, NoOpenSessionIsReportedAsNotConnected) {
  viz::smart_ptr<PhysicalConnection> session = connection->getPhysicalConnections().getConnection(second);
  ASSERT_TRUE(session.is_valid());
  ASSERT_EQ(TROBIX_OK, connection->close(false, false, false)) << errorText();
  ASSERT_FALSE(connection->getPhysicalConnections().isConnected());
  const std::size_t sessions = server.sessionCount();
  ConnectionCancelProbe::setExecuting(*connection, session);
  for (bool force : {false, true}) {
    SCOPED_TRACE(force);
    connection->clearError();
    EXPECT_EQ(TROBIX_NOT_OK, connection->cancel(force));
    EXPECT_EQ("-10821 Session not connected", errorText());
  }
  ConnectionCancelProbe::setExecuting(*connection, viz::smart_ptr<PhysicalConnection>());
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::CANCELCOUNT));
  EXPECT_EQ(sessions, server.sessionCount());
  EXPECT_TRUE(server.sessionCommands().empty());
}

// The client runtime, except that a request armed by the test waits before
// it goes out until the test releases it: the round trip then has its
// executing session but does not wait for a reply yet.
class SendHoldingRuntime : public SingleThreadClientRuntime {
 public:
  explicit SendHoldingRuntime(ClientRuntime& client) : SingleThreadClientRuntime(client), m_client(client) {}

  // What the single-thread runtime leaves out, back to the client runtime's.
  const char* getIdentifier() const override { return "SendHoldingRuntime"; }
  ConcurrencyModel getConcurrencyModel() const override { return m_client.getConcurrencyModel(); }
  Spinlock* createSpinlock(viz::allocator& allocator) override { return m_client.createSpinlock(allocator); }
  bool releaseSpinlock(viz::allocator& allocator, Spinlock* lock) override {
    return m_client.releaseSpinlock(allocator, lock);
  }
  void lockSecureStore() override { m_client.lockSecureStore(); }
  void unlockSecureStore() override { m_client.unlockSecureStore(); }
  std::uint64_t getCurrentThreadID() override { return m_client.getCurrentThreadID(); }
  TaskTraceContext* getTaskTraceContext() override { return m_client.getTaskTraceContext(); }

  bool request(const SessionHandle& session, const void* const* data, const std::size_t* lengths, std::size_t count,
               std::int64_t& sendtime, Error& error) override {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_armed) {
        m_armed = false;
        m_holding = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_holding; });
      }
    }
    return m_client.request(session, data, lengths, count, sendtime, error);
  }

  void holdNextRequest() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = true;
  }
  // A request that never comes shows as a test that does not end.
  bool waitUntilHolding() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_holding; });
    return m_holding;
  }
  void release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_armed = false;
    m_holding = false;
    m_changed.notify_all();
  }

 private:
  ClientRuntime& m_client;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  bool m_armed = false;
  bool m_holding = false;
};

SendHoldingRuntime& sendHoldingRuntime() {
  static SendHoldingRuntime* runtime = new SendHoldingRuntime(*static_cast<ClientRuntime*>(GetClientRuntime()));
  return *runtime;
}

class SendingCancelTest : public CancelTest {
 protected:
  SendingCancelTest() : CancelTest(&sendHoldingRuntime()) {}
  void TearDown() override {
    sendHoldingRuntime().release();
    CancelTest::TearDown();
  }
};

// A cancel that finds the statement's request on its way (the server may
// have it whole before the write returns) waits for the write to end and
// then cancels: it never misses a statement the server runs. Forced, so
// that the server's end of the session does not depend on whether it has
// read the request yet.
TEST_F(SendingCancelTest, CancelWhileTheRequestIsWrittenLandsOnceItIsSent) {
  server.holdNextStatement();
  sendHoldingRuntime().holdNextRequest();
  startInsert(0);
  ASSERT_TRUE(sendHoldingRuntime().waitUntilHolding());
  EXPECT_FALSE(connection->isCancellationPoint());
  TROBIX_Retcode cancelled = TROBIX_NOT_OK;
  std::thread canceller([&] { cancelled = connection->cancel(true); });
  // Counted as it starts: past that it either waits for the write or, as
  // it did, said there was nothing to cancel.
  while (connection->getCounter(ProfileCounters::CANCELCOUNT) == 0) std::this_thread::yield();
  sendHoldingRuntime().release();
  canceller.join();
  if (cancelled != TROBIX_OK) server.stop();  // lets the held statement go
  finishHeld();
  EXPECT_EQ(TROBIX_OK, cancelled) << errorText();
  EXPECT_EQ(TROBIX_NOT_OK, heldRc);
  EXPECT_EQ(-10807, heldError);
  EXPECT_EQ(0, rowsOfT());
}

std::string errorOf(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

// A connection of `environment` to `server` in autocommit, with one
// statement that created `table`; the statement is null on a failure,
// which the test checks.
struct AutocommitConnection {
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
};
void connectWithTable(TROBIX_Environment& environment, TestServer::Server& server, const std::string& table,
                      AutocommitConnection& made) {
  made.connection = environment.createConnection();
  ASSERT_NE(nullptr, made.connection);
  ASSERT_EQ(TROBIX_OK, made.connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
      << errorOf(made.connection);
  made.connection->setAutoCommit(true);
  made.statement = made.connection->createStatement();
  ASSERT_NE(nullptr, made.statement);
  ASSERT_EQ(TROBIX_OK, made.statement->execute(("CREATE TABLE " + table + " (A INT)").c_str()))
      << errorOf(made.statement);
}

// Through the exported classes, from a second thread: a statement the
// server holds ends NOT_OK with the server's error on cancel and with
// -10807 on a forced cancel; either way it wrote nothing and the
// connection runs the next statement.
TEST(ExportedCancel, HeldStatementEndsNotOkAndTheConnectionWorksOn) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  TROBIX_Environment environment{GetClientRuntime()};
  AutocommitConnection made;
  ASSERT_NO_FATAL_FAILURE(connectWithTable(environment, server, "T", made));
  TROBIX_Connection* connection = made.connection;
  TROBIX_Statement* statement = made.statement;
  struct Case {
    bool force;
    int heldError;
    bool connectWarning;  // the cancelling connection's CONNECT has a warning
  };
  for (const Case c : {Case{false, 139, false}, Case{true, -10807, false}, Case{false, 139, true}}) {
    SCOPED_TRACE(c.force ? "forced" : c.connectWarning ? "cancel connected with a warning" : "cancel");
    TestServer::Hooks hooks = server.hooks();
    hooks.connectWarning = c.connectWarning;
    server.setHooks(hooks);
    server.holdNextStatement();
    TROBIX_Retcode heldRc = TROBIX_OK;
    int heldError = 0;
    std::thread worker([&] {
      heldRc = statement->execute("INSERT INTO T VALUES (1)");
      heldError = statement->error().getErrorCode();
    });
    const bool held = server.waitForHeld() >= 0;
    // The server has the request: one cancel lands, whether or not the
    // client marked its wait for the reply yet.
    const TROBIX_Retcode cancelled = held ? connection->cancel(c.force) : TROBIX_NOT_OK;
    if (cancelled != TROBIX_OK) server.stop();  // lets the held statement go
    worker.join();
    ASSERT_TRUE(held);
    ASSERT_EQ(TROBIX_OK, cancelled) << errorOf(connection);
    EXPECT_EQ(TROBIX_NOT_OK, heldRc);
    EXPECT_EQ(c.heldError, heldError);
    // An empty result: the held INSERT never ran.
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->execute("SELECT A FROM T")) << errorOf(statement);
  }
  environment.releaseConnection(connection);
  server.stop();
}

// The sequence a program runs: the server holds a statement of a fresh
// connection, reports that it has it, and a second thread cancels once.
// Every such cancel lands: the statement fails with 139 and wrote nothing.
TEST(ExportedCancel, OneCancelAfterTheServerHasTheStatementAlwaysLands) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  TROBIX_Environment environment{GetClientRuntime()};
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string table = "C" + std::to_string(round);
    AutocommitConnection made;
    ASSERT_NO_FATAL_FAILURE(connectWithTable(environment, server, table, made));
    TROBIX_Connection* connection = made.connection;
    TROBIX_Statement* statement = made.statement;
    server.holdNextStatement();
    TROBIX_Retcode heldRc = TROBIX_OK;
    int heldError = 0;
    std::thread worker([&] {
      heldRc = statement->execute(("INSERT INTO " + table + " VALUES (1)").c_str());
      heldError = statement->error().getErrorCode();
    });
    const bool held = server.waitForHeld() >= 0;
    const TROBIX_Retcode cancelled = held ? connection->cancel(false) : TROBIX_NOT_OK;
    if (cancelled != TROBIX_OK) (void)server.releaseHeld();  // lets the held statement go
    worker.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(TROBIX_OK, cancelled) << errorOf(connection);
    EXPECT_EQ(TROBIX_NOT_OK, heldRc);
    EXPECT_EQ(139, heldError);
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->execute(("SELECT A FROM " + table).c_str())) << errorOf(statement);
    connection->releaseStatement(statement);
    EXPECT_EQ(TROBIX_OK, connection->close());
    environment.releaseConnection(connection);
  }
  server.stop();
}

// A commit or rollback holds the connection's status lock while it waits
// for its reply; a cancel from a second thread does not wait for that
// reply but ends the held request as it ends a statement: the call fails
// with 139, the transaction is rolled back, and the connection works on.
TEST(ExportedCancel, HeldTransactionEndIsCancelledWithoutWaitingForItsReply) {
  TestServer::Server server;
  ASSERT_TRUE(server.start());
  TROBIX_Environment environment{GetClientRuntime()};
  AutocommitConnection made;
  ASSERT_NO_FATAL_FAILURE(connectWithTable(environment, server, "T", made));
  TROBIX_Connection* connection = made.connection;
  TROBIX_Statement* statement = made.statement;
  connection->setAutoCommit(false);
  for (const bool commit : {true, false}) {
    SCOPED_TRACE(commit ? "commit" : "rollback");
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
    server.holdNextRequest(commit ? P::MessageType_Commit : P::MessageType_Rollback);
    TROBIX_Retcode heldRc = TROBIX_OK;
    int heldError = 0;
    std::thread worker([&] {
      heldRc = commit ? connection->commit() : connection->rollback();
      heldError = connection->error().getErrorCode();
    });
    const bool held = server.waitForHeld() >= 0;
    const TROBIX_Retcode cancelled = held ? connection->cancel(false) : TROBIX_NOT_OK;
    if (cancelled != TROBIX_OK) (void)server.releaseHeld();  // lets the held request go
    worker.join();
    ASSERT_TRUE(held);
    EXPECT_EQ(TROBIX_OK, cancelled);
    EXPECT_EQ(TROBIX_NOT_OK, heldRc);
    EXPECT_EQ(139, heldError);
    // The INSERT went with the transaction.
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->execute("SELECT A FROM T")) << errorOf(statement);
  }
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  EXPECT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ(TROBIX_OK, statement->execute("SELECT A FROM T")) << errorOf(statement);
  connection->releaseStatement(statement);
  environment.releaseConnection(connection);
  server.stop();
}

}  // namespace
}  // namespace TROBIX
