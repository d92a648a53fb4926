// The acceptors of the SAML, logon-ticket, session-cookie and X.509 methods,
// each against fake host hooks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "Authentication/Manager/MethodSAML.hpp"
#include "Authentication/Manager/MethodSessionCookie.hpp"
#include "Authentication/Manager/MethodX509Internal.hpp"
#include "Authentication/Manager/MethodZemLogon.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"

namespace Authentication {
namespace {

using namespace testing;

Bytes token(const char* method, const Bytes& data) { return list({bytesOf(method), data}); }

void expectFailed(Method& m, const StepResult& r) {
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(Manager::StatusError, r.status);
  EXPECT_TRUE(r.output.empty());
  EXPECT_TRUE(m.isCompleted());
  // A failed acceptor refuses everything that follows.
  StepResult again = step(m, token(m.getMethodName(), bytesOf("x")));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(Manager::StatusError, again.status);
}

// ---- SAML ----

TEST(SAMLAcceptor, AssertionThenConnectHandsOutARegisteredCookie) {
  ScopedCatalog catalog;
  ScopedSAMLAuthenticator authenticator;
  MethodSAML::Acceptor m(alloc());
  StepResult s1 = step(m, token("SAML", bytesOf("user:alice")));
  ASSERT_TRUE(s1.ok);
  EXPECT_EQ(Manager::StatusComplete, s1.status);
  const Bytes reply = {0x02, 0x00,                       // two parameters
                       0x04, 'S',  'A', 'M', 'L',        // method name
                       0x05, 'a',  'l', 'i', 'c', 'e'};  // the database user
  EXPECT_EQ(reply, s1.output);
  EXPECT_TRUE(m.isAuthenticated());
  auto* info = static_cast<MethodSAMLInfo*>(m.getMethodInfo());
  ASSERT_NE(nullptr, info);
  EXPECT_TRUE(info->wasSuccessful());
  EXPECT_EQ(SAML::ERR_SAML_AUTH_NONE, info->getErrorCode());

  m.setClientHostName("hostA");
  m.setClientPid("4711");
  StepResult s2 = step(m, token("SAML", Bytes()));
  ASSERT_TRUE(s2.ok);
  EXPECT_EQ(Manager::StatusComplete, s2.status);
  const std::vector<Bytes> p = params(s2.output.data(), s2.output.size());
  ASSERT_EQ(2u, p.size());
  ASSERT_EQ(32u, p[1].size());
  SessionCookie::Cookie cookie;
  ASSERT_TRUE(m.getSessionCookie(cookie));
  EXPECT_EQ(std::string(p[1].begin(), p[1].end()), cookie.getCookie());
  ASSERT_EQ(1u, catalog->cookies.count(cookie.getHashedCookie()));
  const FakeCatalog::Entry& e = catalog->cookies[cookie.getHashedCookie()];
  EXPECT_EQ("alice", e.user);
  EXPECT_EQ("hostA", e.host);
  EXPECT_EQ(4711, e.pid);
  // A further token is another connect step.
  EXPECT_TRUE(step(m, token("SAML", Bytes())).ok);
  EXPECT_TRUE(m.isAuthenticated());
}

TEST(SAMLAcceptor, RefusedSteps) {
  ScopedCatalog catalog;
  {
    MethodSAML::Acceptor m(alloc());  // no authenticator installed
    expectFailed(m, step(m, token("SAML", bytesOf("user:alice"))));
  }
  ScopedSAMLAuthenticator authenticator;
  {
    MethodSAML::Acceptor m(alloc());
    expectFailed(m, step(m, token("SAML", bytesOf("forged"))));
    auto* info = static_cast<MethodSAMLInfo*>(m.getMethodInfo());
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->wasUnsuccessful());
    EXPECT_EQ(SAML::ERR_SAML_AUTH_XML_SIGNATURE_INVALID, info->getErrorCode());
    EXPECT_STREQ("signature invalid", info->getErrorMessage());
  }
  const Bytes malformed[] = {Bytes(), token("SAML", Bytes()), list({bytesOf("SAML")}),
                             token("GSS", bytesOf("user:alice")),
                             list({bytesOf("SAML"), bytesOf("user:a"), bytesOf("x")})};
  for (const Bytes& input : malformed) {
    MethodSAML::Acceptor m(alloc());
    expectFailed(m, step(m, input));
  }
  {
    // Verified, but the assertion names no user and none is held.
    MethodSAML::Acceptor m(alloc());
    expectFailed(m, step(m, token("SAML", bytesOf("user:"))));
  }
  {
    // ...while a held logon name is answered.
    MethodSAML::Acceptor m(alloc());
    ASSERT_TRUE(m.setLogonName("carol"));
    StepResult r = step(m, token("SAML", bytesOf("user:")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(token("SAML", bytesOf("carol")), r.output);
  }
  {
    // A client naming one user with another user's assertion is refused.
    MethodSAML::Acceptor m(alloc());
    ASSERT_TRUE(m.setLogonName("mallory"));
    expectFailed(m, step(m, token("SAML", bytesOf("user:alice"))));
  }
  {
    // The connect step without a process id fails before a cookie is made.
    MethodSAML::Acceptor m(alloc());
    ASSERT_TRUE(step(m, token("SAML", bytesOf("user:alice"))).ok);
    m.setClientHostName("hostA");
    expectFailed(m, step(m, token("SAML", Bytes())));
    EXPECT_TRUE(catalog->cookies.empty());
  }
}

TEST(SAMLAcceptor, FailedRegistrationGivesNoCookie) {
  ScopedCatalog catalog;
  catalog->failAdd = true;
  ScopedSAMLAuthenticator authenticator;
  MethodSAML::Acceptor m(alloc());
  ASSERT_TRUE(step(m, token("SAML", bytesOf("user:alice"))).ok);
  m.setClientHostName("hostA");
  m.setClientPid("4711");
  StepResult r = step(m, token("SAML", Bytes()));
  ASSERT_TRUE(r.ok);  // the logon stands
  EXPECT_EQ((Bytes{0x02, 0x00, 0x04, 'S', 'A', 'M', 'L', 0x00}), r.output);
  SessionCookie::Cookie cookie;
  EXPECT_FALSE(m.getSessionCookie(cookie));
}

// ---- ZemLogon ----

TEST(ZemLogonAcceptor, TicketsThroughTheManager) {
  {
    MethodZemLogon::Acceptor m(alloc(), false);  // no manager installed
    expectFailed(m, step(m, token("ZemLogon", bytesOf("ticket:bob"))));
  }
  ScopedZemLogonManager manager;
  {
    MethodZemLogon::Acceptor m(alloc(), true);
    StepResult r = step(m, token("ZemLogon", bytesOf("ticket:bob")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Manager::StatusComplete, r.status);
    EXPECT_EQ((Bytes{0x02, 0x00, 0x08, 'Z', 'e', 'm', 'L', 'o', 'g', 'o', 'n', 0x00}), r.output);
    EXPECT_TRUE(manager->lastForced);
    viz::string name(alloc());
    m.getLogonName(name);
    EXPECT_STREQ("bob", name.c_str());
    EXPECT_STREQ("ZEMLOGON", m.getMethodNameForView());
    auto* info = static_cast<MethodZemLogonInfo*>(m.getMethodInfo());
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->wasSuccessful());
    EXPECT_EQ(ZemLogon::OK, info->getErrorCode());
    // The connect token is not read.
    StepResult connect = step(m, bytesOf("anything"));
    ASSERT_TRUE(connect.ok);
    EXPECT_EQ(r.output, connect.output);
  }
  {
    MethodZemLogon::Acceptor m(alloc(), false);
    ASSERT_TRUE(step(m, token("ZemLogon", bytesOf("assert:bob"))).ok);
    EXPECT_STREQ("ZEMASSERTION", m.getMethodNameForView());
    EXPECT_EQ(ZemLogon::ZEMASSERTION,
              static_cast<MethodZemLogonInfo*>(m.getMethodInfo())->getTicketType());
  }
  {
    MethodZemLogon::Acceptor m(alloc(), false);
    expectFailed(m, step(m, token("ZemLogon", bytesOf("garbage"))));
    auto* info = static_cast<MethodZemLogonInfo*>(m.getMethodInfo());
    EXPECT_EQ(ZemLogon::FAILURE, info->getErrorCode());
    EXPECT_STREQ("bad ticket", info->getErrorMessage());
  }
  {
    MethodZemLogon::Acceptor m(alloc(), false);
    ASSERT_TRUE(m.setLogonName("alice"));
    expectFailed(m, step(m, token("ZemLogon", bytesOf("ticket:bob"))));
  }
}

// ---- SessionCookie ----

const char kCookie[] = "0123456789abcdef0123456789abcdef";

struct VerifierCase {
  const char* what;
  std::string verifier;
  const char* storedHost;  // the cookie is registered for this host ...
  std::int64_t storedPid;  // ... and process id
  bool ok;
};

const VerifierCase kVerifierCases[] = {
    {"cookie, pid and host", std::string(kCookie) + "4711@hostA", "hostA", 4711, true},
    {"exactly 32 characters", kCookie, "", 0, false},
    {"31 characters", std::string(kCookie).substr(1), "", 0, false},
    {"no @", std::string(kCookie) + "4711hostA", "hostA", 4711, false},
    {"@ alone: empty pid and host", std::string(kCookie) + "@", "", 0, true},
    {"nothing after @: empty host", std::string(kCookie) + "4711@", "", 4711, true},
    {"@ inside the cookie is part of the cookie", "0123456789@bcdef0123456789abcdef4711@hostA",
     "hostA", 4711, true},
    {"first @ after the cookie splits", std::string(kCookie) + "4711@host@A", "host@A", 4711, true},
    {"pid not a number", std::string(kCookie) + "47x1@hostA", "hostA", 4711, false},
    {"other host", std::string(kCookie) + "4711@hostB", "hostA", 4711, false},
};

void registerCookie(const char* user, const char* host, std::int64_t pid, const char* text) {
  SessionCookie::SessionCookieManager cookies(alloc());
  SessionCookie::Cookie c;
  std::memcpy(c.getCookie(), text, 32);
  c.getCookie()[32] = '\0';
  cookies.hashCookie(c);
  ASSERT_TRUE(
      cookies.registerCookie(viz::string(user, alloc()), viz::string(host, alloc()), pid, c));
}

TEST(SessionCookieAcceptor, VerifierTable) {
  for (const VerifierCase& c : kVerifierCases) {
    SCOPED_TRACE(c.what);
    ScopedCatalog catalog;
    catalog->users.insert("ALICE");
    registerCookie("alice", c.storedHost, c.storedPid,
                   c.verifier.size() >= 32 ? c.verifier.c_str() : kCookie);
    MethodSessionCookie::Acceptor m(alloc());
    ASSERT_TRUE(m.setLogonName("Alice"));
    StepResult r = step(m, token("SessionCookie", bytesOf(c.verifier)));
    EXPECT_EQ(c.ok, r.ok);
    if (!c.ok) {
      expectFailed(m, r);
      continue;
    }
    EXPECT_EQ(token("SessionCookie", Bytes()), r.output);
    EXPECT_EQ(Manager::StatusComplete, r.status);
    StepResult connect = step(m, token("SessionCookie", Bytes()));
    EXPECT_TRUE(connect.ok);
    EXPECT_EQ(1, catalog->lastConnectUpdates);
  }
}

TEST(SessionCookieAcceptor, NeedsCatalogUserAndLogonName) {
  const Bytes input = token("SessionCookie", bytesOf(std::string(kCookie) + "4711@hostA"));
  {
    MethodSessionCookie::Acceptor m(alloc());  // no catalog
    ASSERT_TRUE(m.setLogonName("alice"));
    expectFailed(m, step(m, input));
  }
  ScopedCatalog catalog;
  registerCookie("alice", "hostA", 4711, kCookie);
  {
    MethodSessionCookie::Acceptor m(alloc());  // no logon name
    expectFailed(m, step(m, input));
  }
  {
    MethodSessionCookie::Acceptor m(alloc());  // the user is not valid
    ASSERT_TRUE(m.setLogonName("alice"));
    expectFailed(m, step(m, input));
  }
  catalog->users.insert("ALICE");
  MethodSessionCookie::Acceptor m(alloc());
  ASSERT_TRUE(m.setLogonName("alice"));
  ASSERT_TRUE(step(m, input).ok);
  // The cookie was removed meanwhile: the connect step fails.
  catalog->cookies.clear();
  expectFailed(m, step(m, token("SessionCookie", Bytes())));
}

// ---- X509Internal ----

TEST(X509Acceptor, ReferencesAreNeverDereferenced) {
  const Bytes arbitrary = {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
  const std::uint64_t chainObject = 0;
  std::uint64_t address = reinterpret_cast<std::uintptr_t>(&chainObject);
  Bytes registered(8);
  std::memcpy(registered.data(), &address, 8);
  MethodX509Internal::registerChain(&chainObject);
  EXPECT_EQ(&chainObject, MethodX509Internal::resolveChain(registered.data(), 8));
  EXPECT_EQ(nullptr, MethodX509Internal::resolveChain(registered.data(), 7));
  EXPECT_EQ(nullptr, MethodX509Internal::resolveChain(arbitrary.data(), 8));

  ScopedCatalog catalog;
  const Bytes inputs[] = {token("X509Internal", arbitrary),
                          token("X509Internal", Bytes(registered.begin(), registered.end() - 1)),
                          token("X509Internal", registered)};
  for (const Bytes& input : inputs) {
    MethodX509Internal::Acceptor m(alloc());
    expectFailed(m, step(m, input));
  }
  {
    // With a provider the chain still cannot be checked here: no trust store.
    ScopedProvider provider;
    MethodX509Internal::Acceptor m(alloc());
    expectFailed(m, step(m, token("X509Internal", registered)));
  }
  MethodX509Internal::unregisterChain(&chainObject);
  EXPECT_EQ(nullptr, MethodX509Internal::resolveChain(registered.data(), 8));
}

}  // namespace
}  // namespace Authentication
