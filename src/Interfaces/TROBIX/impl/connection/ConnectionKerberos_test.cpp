// A connect without user and password logs on with the Kerberos ticket of a
// private realm (testsupport::KerberosRealm) against the loopback server in
// Kerberos mode. The scenario runs in a process of its own: the GSS-API
// library takes the realm's environment when it is first used, and its
// principal cache lives as long as the process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "Catalog.hpp"
#include "Logon.hpp"
#include "Replies.hpp"
#include "TestServer.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/ServerProcess.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

const char* const kDbUser = "TESTER_DB";

TEST(ConnectKerberos, ScenariosInTheirOwnProcesses) {
  for (const char* scenario : {"ConnectKerberosScenario.DISABLED_TicketLogsOnAndTheCookieOpensTheSecondVolume",
                               "ConnectKerberosScenario.DISABLED_RefusedPrincipalsFailWithoutSession",
                               "ConnectKerberosScenario.DISABLED_NoTicketFailsWithoutSession",
                               "ConnectKerberosScenario.DISABLED_ServerInItsOwnProcess",
                               "ConnectKerberosScenario.DISABLED_ThreadsConnectAtOnce"}) {
    SCOPED_TRACE(scenario);
    EXPECT_EQ(0, ::testsupport::runTestInOwnProcess(scenario));
  }
}

bool contains(const Bytes& bytes, const std::string& text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The AUTHENTICATE requests of a server session.
std::vector<Bytes> authenticatesOf(const TestServer::Server& server, std::size_t session) {
  std::vector<Bytes> out;
  for (const Bytes& r : server.requests(session))
    if (TestServer::messageTypeOf(r) == P::MessageType_Authenticate) out.push_back(r);
  return out;
}

// Server session `session`, on volume index `volume`, logged on with one
// session-cookie round and no ticket, and issued no further cookie.
void expectCookieLogon(const TestServer::Server& server, std::size_t session, std::size_t volume,
                       const ::testsupport::KerberosRealm& realm) {
  ASSERT_EQ(session + 1, server.sessionCount());
  EXPECT_EQ(volume, server.volumeOf(session));
  EXPECT_TRUE(server.connected(session));
  const std::vector<Bytes> rounds = authenticatesOf(server, session);
  ASSERT_EQ(1u, rounds.size());
  EXPECT_TRUE(contains(rounds[0], "SessionCookie"));
  EXPECT_FALSE(contains(rounds[0], realm.userPrincipal()));
  EXPECT_EQ(1u, server.catalog()->cookieCount());
}

TROBIX_Retcode connectWithoutCredentials(ConnectionOnServer& on, const std::string& location,
                                         ConnectionOnServer::Properties properties, ClientConnectionID* id = nullptr,
                                         const std::string& user = std::string()) {
  ConnectProperties map(on.environment.allocator);
  for (const auto& p : properties) map.put(p.first, p.second);
  return on.connection->connect(location.c_str(), -3, "SYS/00", -3, user.c_str(), -3, "", 0,
                                TROBIX_StringEncodingType::Ascii, map, id);
}

TestServer::Server::Options kerberosOptions(const ::testsupport::KerberosRealm& realm) {
  TestServer::Server::Options options;
  options.volumes = {1, 2};
  options.kerberosUsers = {{kDbUser, realm.userPrincipal()},
                           {"OTHER_DB", std::string("other@") + ::testsupport::KerberosRealm::kRealm}};
  return options;
}

TEST(ConnectKerberosScenario, DISABLED_TicketLogsOnAndTheCookieOpensTheSecondVolume) {
  ::testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  TestServer::Server server(kerberosOptions(realm));
  ASSERT_TRUE(server.start());

  ConnectionOnServer on;
  ClientConnectionID first = 0;
  ASSERT_EQ(TROBIX_OK,
            connectWithoutCredentials(on, server.location(), {{"DISTRIBUTION", "ALL"}, {"RECONNECT", "1"}}, &first))
      << on.errorText();
  ASSERT_TRUE(server.connected(0));
  // Two AUTHENTICATE rounds, the first carrying the user's principal.
  const std::vector<Bytes> rounds = authenticatesOf(server, 0);
  ASSERT_EQ(2u, rounds.size());
  EXPECT_TRUE(contains(rounds[0], realm.userPrincipal()));
  // The session user is the database user the server mapped the ticket to.
  EXPECT_EQ(std::string(kDbUser), std::string(on.connection->logon().username().buffer()));

  // The connection took the cookie over: it hashes to the catalog's entry.
  ASSERT_EQ(1u, server.catalog()->cookieCount());
  Authentication::SessionCookie::Cookie cookie = on.connection->logon().sessionCookie();
  Authentication::SessionCookie::SessionCookieManager cookies(viz::allocator::global_allocator());
  cookies.hashCookie(cookie);
  TestServer::Catalog::CookieEntry entry;
  ASSERT_TRUE(server.catalog()->findCookie(cookie.getHashedCookie(), entry));
  EXPECT_EQ(kDbUser, entry.user);

  // A session on the second volume logs on with the cookie, not the ticket.
  ASSERT_NE(0, SessionRouting::getOrOpenConnection(*on.connection, 2)) << on.errorText();
  expectCookieLogon(server, 1, 1, realm);

  // A reconnect of the first session logs on with the cookie too.
  ClientConnectionID second = 0;
  ASSERT_EQ(TROBIX_OK, on.connection->reconnect(first, second)) << on.errorText();
  expectCookieLogon(server, 2, 0, realm);
  EXPECT_EQ(std::string(kDbUser), std::string(on.connection->logon().username().buffer()));

  // So does the reconnect after the server reset the idle session.
  TestServer::Hooks hooks;
  hooks.resetIdle = true;
  server.setHooks(hooks);
  Error error(on.connection->runtime.createSpinlock(on.connection->getAllocator()), on.connection->getAllocator());
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, on.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << on.errorText(error);
  server.setHooks(TestServer::Hooks());
  ASSERT_TRUE(server.waitForReset(2));
  EXPECT_EQ(TROBIX_NOT_OK, on.execute("SELECT 1 FROM DUMMY", error, receiveFailed));
  EXPECT_EQ(-10108, error.getErrorCode()) << on.errorText(error);
  expectCookieLogon(server, 3, 0, realm);
  EXPECT_EQ(std::string(kDbUser), std::string(on.connection->logon().username().buffer()));
  EXPECT_EQ(TROBIX_OK, on.execute("SELECT 1 FROM DUMMY", error, receiveFailed)) << on.errorText(error);
}

// A reply to every AUTHENTICATE whose Kerberos token announces three
// parameters and breaks off inside the first.
Bytes malformedTokenReply(const Bytes& request) {
  const Bytes envelope = TestServer::encodeToken({Bytes{'G', 'S', 'S'}, Bytes{3, 0, 5, 'x'}});
  TestServer::ReplyWriter writer(0, TestServer::requestPacketCount(request));
  P::Part part = writer.segment().AddPart(P::PartKind_Authentication);
  part.AddArgument(envelope.data(), static_cast<int>(envelope.size()));
  writer.segment().ClosePart(part);
  return writer.finish();
}

TEST(ConnectKerberosScenario, DISABLED_RefusedPrincipalsFailWithoutSession) {
  ::testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  struct Case {
    const char* what;
    bool withoutTheTicketsUser;  // the server has no user for the ticket's principal
    const char* user;
    bool malformedReply;  // the server answers with a Kerberos token that does not hold up
    int error;
    const char* text;
    const char* principal;  // the ticket user's principal on the server, when not the ticket's
  };
  const Case kCases[] = {
      {"a principal the server has no user for", true, "", false, 10, "authentication failed", nullptr},
      {"a user whose external name is another principal", false, "OTHER_DB", false, 10, "authentication failed",
       nullptr},
      {"a malformed server token", false, "", true, -10709, "Invalid authentication reply", nullptr},
      // Principals are case-sensitive: the server's TESTER is not the ticket's tester.
      {"a user whose principal differs from the ticket's in case", false, "", false, 10, "authentication failed",
       "TESTER@TROBIX.TEST"},
      {"that user named by the application", false, "TESTER_DB", false, 10, "authentication failed",
       "TESTER@TROBIX.TEST"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    TestServer::Server::Options options = kerberosOptions(realm);
    if (c.withoutTheTicketsUser) options.kerberosUsers.erase(options.kerberosUsers.begin());
    if (c.principal != nullptr) options.kerberosUsers[0].principal = c.principal;
    TestServer::Server server(options);
    ASSERT_TRUE(server.start());
    if (c.malformedReply) server.setReplyBuilder(P::MessageType_Authenticate, malformedTokenReply);

    ConnectionOnServer on;
    EXPECT_EQ(TROBIX_NOT_OK, connectWithoutCredentials(on, server.location(), {}, nullptr, c.user));
    // The ticket's first round fails.
    EXPECT_EQ(c.error, on.connection->error().getErrorCode()) << on.errorText();
    EXPECT_NE(std::string::npos, on.errorText().find(c.text)) << on.errorText();
    ASSERT_EQ(1u, server.sessionCount());
    const std::vector<Bytes> rounds = authenticatesOf(server, 0);
    ASSERT_EQ(1u, rounds.size());
    EXPECT_TRUE(contains(rounds[0], realm.userPrincipal()));
    EXPECT_TRUE(on.connection->isClosed());
    for (std::size_t s = 0; s < server.sessionCount(); ++s) EXPECT_FALSE(server.connected(s));
    EXPECT_EQ(0u, server.catalog()->cookieCount());
  }
}

TEST(ConnectKerberosScenario, DISABLED_NoTicketFailsWithoutSession) {
  ::testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  TestServer::Server server(kerberosOptions(realm));
  ASSERT_TRUE(server.start());

  ConnectionOnServer on;
  EXPECT_EQ(TROBIX_NOT_OK, connectWithoutCredentials(on, server.location(), {}));
  // The method's failure, with the library's own text, is the connect's.
  EXPECT_EQ(-10709, on.connection->error().getErrorCode());
  EXPECT_NE(std::string::npos, on.errorText().find("Kerberos error"));
  EXPECT_NE(std::string::npos, on.errorText().find("No credentials were supplied")) << on.errorText();
  EXPECT_TRUE(on.connection->isClosed());
  for (std::size_t s = 0; s < server.sessionCount(); ++s) {
    EXPECT_FALSE(server.connected(s));
    EXPECT_TRUE(authenticatesOf(server, s).empty());
  }
  EXPECT_EQ(0u, server.catalog()->cookieCount());
}

// The server executable in a process of its own: the client's trace is then
// the client's alone.
TEST(ConnectKerberosScenario, DISABLED_ServerInItsOwnProcess) {
  ::testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  const std::vector<std::string> args{"--kerberos-user", std::string(kDbUser) + "=" + realm.userPrincipal()};
  {
    ::testsupport::ServerProcess server(args);
    ASSERT_NE(0, server.port());
    // The runtime puts its own trace bridge in place when it starts: the
    // recorder goes in after it.
    ConnectionOnServer on;
    ::testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
    ASSERT_EQ(TROBIX_OK, connectWithoutCredentials(on, server.location(), {})) << on.errorText();
    EXPECT_EQ(std::string(kDbUser), std::string(on.connection->logon().username().buffer()));
    EXPECT_FALSE(on.connection->isClosed());
    // The client imports the service principal the server's reply names,
    // once, and not the user's own.
    EXPECT_EQ(1u, trace.count("servicePrincipalName=")) << trace.text();
    const std::string service = std::string(::testsupport::KerberosRealm::kService) + "@" +
                                ::testsupport::KerberosRealm::kRealm;
    EXPECT_TRUE(trace.contains("servicePrincipalName=" + service + "\n")) << trace.text();
  }
  // A server whose keytab is missing refuses the logon.
  {
    const std::string keytab = getenv("KRB5_KTNAME");
    setenv("KRB5_KTNAME", ("FILE:" + realm.directory() + "/missing").c_str(), 1);
    ::testsupport::ServerProcess server(args);
    setenv("KRB5_KTNAME", keytab.c_str(), 1);
    ASSERT_NE(0, server.port());
    ConnectionOnServer on;
    EXPECT_EQ(TROBIX_NOT_OK, connectWithoutCredentials(on, server.location(), {}));
    EXPECT_EQ(10, on.connection->error().getErrorCode()) << on.errorText();
    EXPECT_TRUE(on.connection->isClosed());
  }
}

// A few connections log on by Kerberos from their own threads at once, each
// with its own session and cookie.
TEST(ConnectKerberosScenario, DISABLED_ThreadsConnectAtOnce) {
  ::testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  TestServer::Server server(kerberosOptions(realm));
  ASSERT_TRUE(server.start());

  constexpr std::size_t kThreads = 3;
  struct Outcome {
    TROBIX_Retcode rc = TROBIX_NOT_OK;
    std::string user;
    std::string error;
  };
  std::vector<Outcome> outcomes(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < kThreads; ++i) {
    threads.emplace_back([&server, &outcomes, i] {
      ConnectionOnServer on;
      outcomes[i].rc = connectWithoutCredentials(on, server.location(), {});
      const char* user = on.connection->logon().username().buffer();
      outcomes[i].user = user != nullptr ? user : "";
      outcomes[i].error = on.errorText();
    });
  }
  for (std::thread& t : threads) t.join();
  for (const Outcome& o : outcomes) {
    EXPECT_EQ(TROBIX_OK, o.rc) << o.error;
    EXPECT_EQ(std::string(kDbUser), o.user);
  }
  ASSERT_EQ(kThreads, server.sessionCount());
  for (std::size_t s = 0; s < kThreads; ++s) {
    EXPECT_TRUE(server.connected(s));
    EXPECT_EQ(2u, authenticatesOf(server, s).size());
  }
  EXPECT_EQ(kThreads, server.catalog()->cookieCount());
}

}  // namespace
}  // namespace TROBIX
