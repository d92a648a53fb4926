// The Kerberos method against a real KDC: a private realm on loopback
// (testsupport::KerberosRealm) with the system's GSS-API library, client
// and server methods in one process. Each scenario runs in a process of
// its own (the GSS manager and its principal cache live as long as the
// process, and the realm's environment must be set before the library
// first reads it). A KDC that cannot start fails the test.

#include "Authentication/Manager/MethodGSS.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Authentication/Manager/MethodGSSTestSupport.hpp"
#include "Authentication/SessionCookie/Cookie.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "testsupport/Authentication/TraceRecorder.hpp"
#include "testsupport/ChildProcess.hpp"

namespace Authentication {
namespace {

using namespace kerberostest;

// Scenarios, each in a process of its own; they stand in this file and in
// the MethodGSS*_test.cpp files beside it.
const char* const kScenarios[] = {
    "KerberosMethodScenario.DISABLED_FullExchange",
    "KerberosMethodScenario.DISABLED_AcceptorEdges",
    "KerberosMethodScenario.DISABLED_AcceptorNamesAndCookies",
    "KerberosMethodScenario.DISABLED_InitiatorEdges",
    "KerberosMethodScenario.DISABLED_WithoutTicketAndLookups",
    "KerberosMethodScenario.DISABLED_Spnego",
    "KerberosMethodScenario.DISABLED_SpnegoMissingFromTheLibrary",
    "KerberosMethodScenario.DISABLED_ThroughTheManagers",
    "KerberosMethodScenario.DISABLED_ThreadsAtOnce",
};

TEST(KerberosMethodKdc, ScenariosInTheirOwnProcesses) {
  for (const char* scenario : kScenarios) {
    SCOPED_TRACE(scenario);
    EXPECT_EQ(0, testsupport::runTestInOwnProcess(scenario));
  }
}

TEST(KerberosMethodScenario, DISABLED_FullExchange) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();
  Pair pair(user);

  // 1: the user's principal.
  StepResult c1 = step(*pair.client, Bytes());
  ASSERT_TRUE(c1.ok) << errorOf(*pair.client);
  EXPECT_EQ(Manager::StatusContinue, c1.status);
  std::vector<Bytes> p = tokenParams(c1.output);
  ASSERT_EQ(4u, p.size());
  EXPECT_EQ(bytesOf(kKerberos5), p[0]);
  EXPECT_EQ(Bytes{1}, p[1]);
  EXPECT_EQ(bytesOf("1.2.840.113554.1.2.2.1"), p[2]);
  EXPECT_EQ(user, text(p[3]));
  viz::string announced(alloc());
  ASSERT_TRUE(pair.server->parseExternalName(
      Common::Buffer(c1.output.data(), c1.output.size()), announced));
  EXPECT_EQ(user, announced.c_str());

  // 2: the service principal and the database user.
  StepResult s1 = step(*pair.server, c1.output);
  ASSERT_TRUE(s1.ok);
  EXPECT_EQ(Manager::StatusContinue, s1.status);
  p = tokenParams(s1.output);
  ASSERT_EQ(5u, p.size());
  EXPECT_EQ(Bytes{2}, p[1]);
  EXPECT_EQ(world.realm().servicePrincipal(), text(p[3]));
  EXPECT_EQ(kDbUser, text(p[4]));

  // 3: the context token; the server completes and answers with its own.
  StepResult c2 = step(*pair.client, s1.output);
  ASSERT_TRUE(c2.ok) << errorOf(*pair.client);
  EXPECT_EQ(Manager::StatusContinue, c2.status);
  EXPECT_EQ(3, typeOf(c2.output));
  StepResult s2 = step(*pair.server, c2.output);
  ASSERT_TRUE(s2.ok) << errorOf(*pair.server);
  EXPECT_EQ(6, typeOf(s2.output));
  EXPECT_EQ(MethodGSS::ESTABLISHED, gss(pair.server).getInternalStatus());

  // 4: the client's last step goes into the connect.
  StepResult c3 = step(*pair.client, s2.output);
  ASSERT_TRUE(c3.ok) << errorOf(*pair.client);
  EXPECT_EQ(Manager::StatusFinal, c3.status);
  EXPECT_EQ(5, typeOf(c3.output));
  viz::string logon(alloc());
  pair.client->getLogonName(logon);
  EXPECT_STREQ(kDbUser, logon.c_str());

  // 5: the connect reply with a registered cookie.
  StepResult s3 = step(*pair.server, c3.output);
  ASSERT_TRUE(s3.ok);
  EXPECT_EQ(Manager::StatusComplete, s3.status);
  EXPECT_TRUE(pair.server->isAuthenticated());
  p = tokenParams(s3.output);
  ASSERT_EQ(3u, p.size());
  EXPECT_EQ(Bytes{7}, p[1]);
  ASSERT_EQ(32u, p[2].size());
  SessionCookie::Cookie issued;
  ASSERT_TRUE(pair.server->getSessionCookie(issued));
  EXPECT_EQ(text(p[2]), issued.getCookie());
  ASSERT_EQ(1u, world.catalog().cookies.count(issued.getHashedCookie()));
  const testing::FakeCatalog::Entry& entry = world.catalog().cookies[issued.getHashedCookie()];
  EXPECT_EQ(kDbUser, entry.user);
  EXPECT_EQ("clienthost", entry.host);
  EXPECT_EQ(4711, entry.pid);

  // 6: the client keeps the cookie and answers with the closing token,
  // the worked example byte for byte. Its trace, at the finest level,
  // shows neither the cookie nor its hash.
  testsupport::TraceRecorder cookieTrace(Diagnose::Trace_FullDebug);
  StepResult c4 = step(*pair.client, s3.output);
  const std::string traced = cookieTrace.text();
  EXPECT_NE(std::string::npos, traced.find("evaluate: sessionCookieHashed=***")) << traced;
  for (const std::string& secret : {std::string(issued.getCookie()), std::string(issued.getHashedCookie())}) {
    for (std::size_t at = 0; at + 8 <= secret.size(); at += 4) {
      EXPECT_EQ(std::string::npos, traced.find(secret.substr(at, 8))) << secret.substr(at, 8) << "\n" << traced;
    }
  }
  ASSERT_TRUE(c4.ok);
  EXPECT_EQ(Manager::StatusFinal, c4.status);
  const Bytes closing = {0x02, 0x00, 0x03, 'G', 'S', 'S', 0x19, 0x02, 0x00, 0x14,
                         '1',  '.',  '2',  '.', '8', '4', '0',  '.',  '1',  '1',
                         '3',  '5',  '5',  '4', '.', '1', '.',  '2',  '.',  '2',
                         0x01, 0x05};
  EXPECT_EQ(closing, c4.output);
  const unsigned char* cookie = pair.client->getSessionCookieStr();
  ASSERT_NE(nullptr, cookie);
  EXPECT_EQ(text(p[2]), reinterpret_cast<const char*>(cookie));
  // The cookie the client holds hashes to the catalog's entry.
  SessionCookie::Cookie held;
  std::memcpy(held.getCookie(), cookie, 32);
  SessionCookie::SessionCookieManager cookies(alloc());
  cookies.hashCookie(held);
  EXPECT_STREQ(issued.getHashedCookie(), held.getHashedCookie());
  EXPECT_FALSE(pair.client->isCompleted());
  EXPECT_FALSE(pair.client->isAuthenticated());
}

TEST(KerberosMethodScenario, DISABLED_ThreadsAtOnce) {
  KerberosWorld world;
  ASSERT_TRUE(world.start()) << world.realm().error();
  const std::string user = world.realm().userPrincipal();
  constexpr int kThreads = 4;
  std::atomic<int> done{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      Pair pair(user);
      if (pair.driveServerTo(MethodGSS::AUTHENTICATED)) ++done;
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(kThreads, done.load());
  // Every thread's lookups were answered from one computation per usage.
  testsupport::TraceRecorder trace(Diagnose::Trace_Debug);
  EXPECT_EQ(user, lookup({kKerberos5}, GSS_C_INITIATE).name);
  EXPECT_EQ(0u, lookup({kKerberos5}, GSS_C_ACCEPT).name.find("zyr/localhost@"));
  EXPECT_FALSE(trace.contains("Kerberos: Using empty Service Principal Name!"));
  EXPECT_FALSE(trace.contains("Kerberos: Retrieved canonical name "));
}

}  // namespace
}  // namespace Authentication
