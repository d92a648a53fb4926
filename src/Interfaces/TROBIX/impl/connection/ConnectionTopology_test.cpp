// Against the loopback test server: a further session whose topology fails
// takes the whole connection down with it, and a tenant lookup the server
// refuses without saying why fails the connect with the server-error code.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using testsupport::ConnectionOnServer;

const char kVolumeZeroText[] = "Connect failed (connected to server that has volume id 0)";

void setOwnVolumeZero(TestServer::Server& server, bool on) {
  TestServer::Hooks hooks = server.hooks();
  hooks.ownVolumeZero = on;
  server.setHooks(hooks);
}

TEST(FurtherSessionTopology, AFailedTopologyReleasesEverySession) {
  TestServer::Server::Options options;
  options.volumes = {1, 2, 3};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  ClientConnectionID anchor = 0;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {}, &anchor)) << client.errorText();
  Connection& connection = *client.connection;
  const ClientConnectionID second = SessionRouting::getOrOpenConnection(connection, 2);
  ASSERT_NE(0, second) << client.errorText();
  ASSERT_EQ(2u, server.sessionCount());

  // The server logs the session to volume 3 on, then calls it volume 0.
  setOwnVolumeZero(server, true);
  Error openError(client.environment.runtime.createSpinlock(client.environment.allocator),
                  client.environment.allocator);
  EXPECT_EQ(0, connection.openConnection(3, openError));
  EXPECT_EQ(-10709, openError.getErrorCode()) << ConnectionOnServer::errorText(openError);
  EXPECT_STREQ(kVolumeZeroText, openError.getErrorText(Error::NPOS));
  ASSERT_EQ(3u, server.sessionCount());
  EXPECT_EQ(2u, server.volumeOf(2));
  EXPECT_TRUE(server.connected(2));

  // Every session is gone, the anchor's too, on both sides.
  ASSERT_TRUE(connection.isClosed());
  EXPECT_FALSE(connection.getPhysicalConnections().isValid(anchor));
  EXPECT_FALSE(connection.getPhysicalConnections().isValid(second));
  for (std::size_t s = 0; s < 3; ++s) EXPECT_TRUE(server.waitForSessionEnd(s)) << s;
  EXPECT_TRUE(connection.logon().sessionCookie().isCookieEmpty());

  // The next statement finds no session: it reconnects (RECONNECT is on by
  // default), sends nothing and says so; the one after runs.
  setOwnVolumeZero(server, false);
  Error& error = connection.error();
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_NOT_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10108, error.getErrorCode()) << client.errorText();
  ASSERT_EQ(4u, server.sessionCount());
  EXPECT_EQ(0u, server.volumeOf(3));
  EXPECT_TRUE(server.connected(3));
  EXPECT_FALSE(connection.isClosed());
  EXPECT_EQ(TROBIX_OK, client.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << client.errorText();
  EXPECT_NE(0, SessionRouting::getOrOpenConnection(connection, 3)) << client.errorText();
}

// A routed statement whose further session fails its topology while a
// transaction is open: the statement hears why (the written rows lost, or
// the topology), the transaction record ends with the sessions, and the
// next statement reconnects instead of being refused for a stale primary.
TEST(FurtherSessionTopology, AFailureInsideATransactionEndsItAndTheNextStatementReconnects) {
  struct Case {
    const char* what;
    const char* sql;  // run with autocommit off before the failure
    int errorCode;    // of the routed selection
  };
  const Case kCases[] = {{"write transaction", "INSERT INTO T VALUES (1)", -10807},
                         {"read transaction", "SELECT A FROM T", -10709}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::Server::Options options;
    options.volumes = {1, 2, 3};
    TestServer::Server server(options);
    ASSERT_TRUE(server.start());
    ConnectionOnServer client;
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"DISTRIBUTION", "STATEMENT"}})) << client.errorText();
    Connection& connection = *client.connection;
    Error error(client.environment.runtime.createSpinlock(client.environment.allocator),
                client.environment.allocator);
    bool receiveFailed = false;
    ASSERT_EQ(TROBIX_OK, client.execute("CREATE TABLE T (A INT)", error, receiveFailed)) << client.errorText(error);
    connection.setAutoCommit(false);
    ASSERT_EQ(TROBIX_OK, client.execute(c.sql, error, receiveFailed, 0, false)) << client.errorText(error);
    ASSERT_NE(TROBIX_Connection::NO_TRANSACTION, connection.transaction().status());

    setOwnVolumeZero(server, true);
    Error selectError(client.environment.runtime.createSpinlock(client.environment.allocator),
                      client.environment.allocator);
    EXPECT_EQ(0, SessionRouting::selectPhysicalConnection(connection, 3, true, selectError));
    EXPECT_EQ(c.errorCode, selectError.getErrorCode()) << client.errorText(selectError);
    ASSERT_TRUE(connection.isClosed());
    EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection.transaction().status());
    EXPECT_EQ(0, connection.transaction().record().getPrimaryConnection());

    setOwnVolumeZero(server, false);
    const std::size_t sessions = server.sessionCount();
    EXPECT_EQ(TROBIX_NOT_OK, client.execute("INSERT INTO T VALUES (2)", error, receiveFailed, 0, false));
    EXPECT_EQ(-10108, error.getErrorCode()) << client.errorText(error);
    EXPECT_EQ(sessions + 1, server.sessionCount());
    ASSERT_EQ(TROBIX_OK, client.execute("INSERT INTO T VALUES (3)", error, receiveFailed, 0, false))
        << client.errorText(error);
    ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
    std::unique_ptr<TestServer::ScriptedClient> other = TestServer::logOn(server, 0);
    EXPECT_EQ(1, TestServer::summarize(other->executeDirect("SELECT A FROM T", true, 100)).rows);
  }
}

// The session cookie exists only after a Kerberos logon, which needs a
// process of its own (the GSS-API library keeps the realm it first saw).
TEST(FurtherSessionTopologyKerberos, ScenarioInItsOwnProcess) {
  EXPECT_EQ(0, ::testsupport::runTestInOwnProcess(
                   "FurtherSessionTopologyKerberos.DISABLED_AFailedTopologyClearsTheSessionCookie"));
}

TEST(FurtherSessionTopologyKerberos, DISABLED_AFailedTopologyClearsTheSessionCookie) {
  ::testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  TestServer::Server::Options options;
  options.volumes = {1, 2, 3};
  options.kerberosUsers = {{"TESTER_DB", realm.userPrincipal()}};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());

  ConnectionOnServer on;
  ConnectProperties map(on.environment.allocator);
  ASSERT_EQ(TROBIX_OK, on.connection->connect(server.location().c_str(), -3, "SYS/00", -3, "", -3, "", 0,
                                              TROBIX_StringEncodingType::Ascii, map, nullptr))
      << on.errorText();
  ASSERT_FALSE(on.connection->logon().sessionCookie().isCookieEmpty());
  ASSERT_NE(0, SessionRouting::getOrOpenConnection(*on.connection, 2)) << on.errorText();

  setOwnVolumeZero(server, true);
  Error openError(on.environment.runtime.createSpinlock(on.environment.allocator), on.environment.allocator);
  EXPECT_EQ(0, on.connection->openConnection(3, openError));
  EXPECT_STREQ(kVolumeZeroText, openError.getErrorText(Error::NPOS));
  // The cookie logged the third session on before its topology was refused.
  ASSERT_EQ(3u, server.sessionCount());
  EXPECT_TRUE(server.connected(2));
  EXPECT_TRUE(on.connection->isClosed());
  EXPECT_TRUE(on.connection->logon().sessionCookie().isCookieEmpty());
}

TEST(TenantLookup, AnErrorWithoutErrorPartFailsTheConnectWithTheServerErrorCode) {
  TestServer::Server::Options options;
  options.volumes = {1, 2};
  options.tenants = {{"TEN", 1}};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  // Connect asks twice, the second time after refreshing its host cache.
  TestServer::Hooks hooks = server.hooks();
  hooks.bareErrorType = P::MessageType_DBConnectInfo;
  hooks.bareErrors = 2;
  server.setHooks(hooks);

  ConnectionOnServer client;
  EXPECT_EQ(TROBIX_NOT_OK, client.connect(server, {{"DATABASENAME", "TEN"}}));
  EXPECT_EQ(-10916, client.connection->error().getErrorCode()) << client.errorText();
  EXPECT_STREQ("Internal Error: Error signalled but no message returned from server",
               client.connection->error().getErrorText(Error::NPOS));
  EXPECT_TRUE(client.connection->isClosed());
  EXPECT_EQ(2u, server.requestCount(P::MessageType_DBConnectInfo));
  for (std::size_t s = 0; s < server.sessionCount(); ++s) EXPECT_FALSE(server.connected(s)) << s;

  // The server answers properly again: the same connection gets through.
  ClientConnectionID id = 0;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"DATABASENAME", "TEN"}}, &id)) << client.errorText();
  const auto anchor = client.connection->getPhysicalConnections().getConnection(id);
  ASSERT_TRUE(anchor.is_valid());
  EXPECT_EQ(server.port(1), anchor->getLocation()->getPort());
}

}  // namespace
}  // namespace TROBIX
