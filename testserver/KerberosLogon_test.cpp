// Kerberos logons against the loopback server, client and server in one
// process with a private KDC (testsupport::KerberosRealm). Each scenario
// runs in a process of its own: the GSS-API library takes the realm's
// environment when it is first used, and its principal cache lives as long
// as the process.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Authentication/Manager/Codec.hpp"
#include "Authentication/Manager/Manager.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "ScriptedClient.hpp"
#include "TestServer.hpp"
#include "testsupport/Authentication/KerberosRealm.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/ServerProcess.hpp"
#include "viz/base/allocator.hpp"

namespace TestServer {
namespace {

namespace P = Communication::Protocol;
namespace A = Authentication;

const char* const kDbUser = "TESTER_DB";
const char* const kClientId = "4711@clienthost";

TEST(TestServerKerberos, ScenariosInTheirOwnProcesses) {
  for (const char* scenario : {"TestServerKerberosScenario.DISABLED_LogonAndCookie",
                               "TestServerKerberosScenario.DISABLED_Refusals",
                               "TestServerKerberosScenario.DISABLED_ServerInItsOwnProcess"}) {
    SCOPED_TRACE(scenario);
    EXPECT_EQ(0, testsupport::runTestInOwnProcess(scenario));
  }
}

std::vector<Bytes> paramsOf(const Bytes& token) {
  std::vector<Bytes> out;
  decodeToken(token.data(), token.size(), out);
  return out;
}

// The session cookie of a CONNECT reply (empty when there is none).
std::string cookieOf(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  if (!segment.isValid()) return std::string();
  const std::vector<Bytes> envelope = paramsOf(dataOf(segment.FindPart(P::PartKind_Authentication)));
  if (envelope.size() != 2) return std::string();
  const std::vector<Bytes> token = paramsOf(envelope[1]);
  if (token.size() != 3 || token[1] != Bytes{7}) return std::string();
  return std::string(token[2].begin(), token[2].end());
}

bool isError(Bytes reply) {
  P::ReplySegment segment = firstSegment(reply);
  return !segment.isValid() || segment.FindPart(P::PartKind_Error).isValid();
}

std::string hashOf(const std::string& cookie) {
  A::SessionCookie::Cookie c;
  std::memcpy(c.getCookie(), cookie.data(), A::SessionCookie::Cookie::kCookieLength);
  A::SessionCookie::SessionCookieManager cookies(viz::allocator::global_allocator());
  cookies.hashCookie(c);
  return c.getHashedCookie();
}

Server::Options kerberosOptions(const testsupport::KerberosRealm& realm) {
  Server::Options options;
  options.volumes = {1, 2};
  options.kerberosUsers = {{kDbUser, realm.userPrincipal()},
                           {"OTHER_DB", std::string("other@") + testsupport::KerberosRealm::kRealm}};
  return options;
}

TEST(TestServerKerberosScenario, DISABLED_LogonAndCookie) {
  testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  Server server(kerberosOptions(realm));
  ASSERT_TRUE(server.start());

  // Without user and password: the ticket logs on, two AUTHENTICATE
  // requests and the CONNECT, as the database user the server grants.
  ScriptedClient client(server.port(0));
  ScriptedClient::ConnectRequest connect;
  connect.clientId = kClientId;
  const Bytes reply = client.logon("", "", connect);
  ASSERT_FALSE(reply.empty());
  ASSERT_FALSE(isError(reply));
  EXPECT_EQ(2, client.authenticateRequests());
  const std::string cookie = cookieOf(reply);
  ASSERT_EQ(32u, cookie.size());
  Catalog::CookieEntry entry;
  ASSERT_TRUE(server.catalog()->findCookie(hashOf(cookie), entry));
  EXPECT_EQ(kDbUser, entry.user);
  EXPECT_EQ("clienthost", entry.host);
  EXPECT_EQ(4711, entry.pid);

  // The cookie opens a session on the second volume.
  ScriptedClient second(server.port(1));
  ScriptedClient::ConnectRequest byCookie;
  byCookie.policy = A::Manager::PolicySessionCookie;
  byCookie.clientId = kClientId;
  const Bytes again = second.logon(kDbUser, cookie + kClientId, byCookie);
  ASSERT_FALSE(again.empty());
  EXPECT_FALSE(isError(again));
  // From another process it does not.
  ScriptedClient third(server.port(1));
  const Bytes stolen = third.logon(kDbUser, cookie + "4712@clienthost", byCookie);
  EXPECT_TRUE(stolen.empty() || isError(stolen));

  // A password logon is untouched by Kerberos mode.
  ScriptedClient password(server.port(0));
  const Bytes system = password.logon("SYSTEM", "Manager1");
  ASSERT_FALSE(system.empty());
  EXPECT_FALSE(isError(system));
  EXPECT_EQ(1, password.authenticateRequests());
  EXPECT_EQ(1u, server.catalog()->cookieCount());
  server.stop();
}

TEST(TestServerKerberosScenario, DISABLED_Refusals) {
  testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();

  // A principal the server has no user for.
  {
    Server::Options options = kerberosOptions(realm);
    options.kerberosUsers.erase(options.kerberosUsers.begin());
    Server server(options);
    ASSERT_TRUE(server.start());
    ScriptedClient client(server.port(0));
    const Bytes reply = client.logon("", "");
    EXPECT_TRUE(reply.empty() || isError(reply));
    EXPECT_EQ(1, client.authenticateRequests());
    EXPECT_EQ(0u, server.catalog()->cookieCount());
  }
  // An application user whose principal is another one.
  {
    Server server(kerberosOptions(realm));
    ASSERT_TRUE(server.start());
    ScriptedClient client(server.port(0));
    const Bytes reply = client.logon("OTHER_DB", "");
    EXPECT_TRUE(reply.empty() || isError(reply));
    EXPECT_EQ(0u, server.catalog()->cookieCount());
  }
}

using testsupport::ServerProcess;

TEST(TestServerKerberosScenario, DISABLED_ServerInItsOwnProcess) {
  testsupport::KerberosRealm realm;
  ASSERT_TRUE(realm.start()) << realm.error();
  ASSERT_TRUE(realm.getTicket()) << realm.error();
  {
    ServerProcess server({"--kerberos-user", std::string(kDbUser) + "=" + realm.userPrincipal()});
    ASSERT_NE(0, server.port());
    ScriptedClient client(server.port());
    ScriptedClient::ConnectRequest connect;
    connect.clientId = kClientId;
    const Bytes reply = client.logon("", "", connect);
    ASSERT_FALSE(reply.empty());
    ASSERT_FALSE(isError(reply));
    EXPECT_EQ(2, client.authenticateRequests());
    EXPECT_EQ(32u, cookieOf(reply).size());
  }
  // A server whose keytab is missing refuses the logon.
  {
    const std::string keytab = getenv("KRB5_KTNAME");
    setenv("KRB5_KTNAME", ("FILE:" + realm.directory() + "/missing").c_str(), 1);
    ServerProcess server({"--kerberos-user", std::string(kDbUser) + "=" + realm.userPrincipal()});
    setenv("KRB5_KTNAME", keytab.c_str(), 1);
    ASSERT_NE(0, server.port());
    ScriptedClient client(server.port());
    const Bytes reply = client.logon("", "");
    EXPECT_TRUE(reply.empty() || isError(reply));
    EXPECT_EQ(1, client.authenticateRequests());
  }
}

}  // namespace
}  // namespace TestServer
