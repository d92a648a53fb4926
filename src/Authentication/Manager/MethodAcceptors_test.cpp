// The acceptors of the SAML, logon-ticket, session-cookie and X.509 methods,
// each against fake host hooks.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "Authentication/Manager/MethodSAML.hpp"
#include "Authentication/Manager/MethodSessionCookie.hpp"
#include "Authentication/Manager/MethodX509Internal.hpp"
#include "Authentication/Manager/MethodZemLogon.hpp"
#include "Authentication/SessionCookie/SessionCookieManager.hpp"
#include "Crypto/CertAdm/PSEStore.hpp"
#include "Crypto/X509/CertificateStore.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"
#include "testsupport/Crypto/FakeX509.hpp"
#include "testsupport/Crypto/NoProvider.hpp"
#include "viz/base/stdexcept.hpp"

namespace Authentication {
namespace {

using namespace testing;

// Builds a two-parameter message: the method name, then the data. With "SAML" and "carol" the
// bytes are 02 00, 04 "SAML", 05 "carol": a count in two bytes, then each parameter behind its
// length. Acceptors answer in the same format, so this also builds expected replies.
Bytes token(const char* method, const Bytes& data) { return list({bytesOf(method), data}); }

// Checks one failed step and then the state it leaves behind: an error status, no output, and a
// method that is completed. It sends one more token itself, so call it last on an acceptor;
// afterwards only the info record and the names are worth looking at.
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
  // The fakes are declared before the acceptor, so they are destroyed after it and stay installed
  // for its whole life.
  ScopedCatalog catalog;
  ScopedSAMLAuthenticator authenticator;
  MethodSAML::Acceptor m(alloc());
  // The fake authenticator accepts "user:alice" as an assertion for alice. No logon name was set
  // beforehand, so the user in the reply can only come from the assertion.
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

  // Host name and process id go into the cookie's catalog entry, so both are set before the
  // connect step that registers it.
  m.setClientHostName("hostA");
  m.setClientPid("4711");
  // The same acceptor takes a second token after completing: an empty data part is the connect
  // step, and its reply carries the session cookie as second parameter.
  StepResult s2 = step(m, token("SAML", Bytes()));
  ASSERT_TRUE(s2.ok);
  EXPECT_EQ(Manager::StatusComplete, s2.status);
  const std::vector<Bytes> p = params(s2.output.data(), s2.output.size());
  ASSERT_EQ(2u, p.size());
  ASSERT_EQ(32u, p[1].size());
  SessionCookie::Cookie cookie;
  ASSERT_TRUE(m.getSessionCookie(cookie));
  EXPECT_EQ(std::string(p[1].begin(), p[1].end()), cookie.getCookie());
  // The catalog files the entry under the hashed cookie, while the client received the plain text
  // compared just above.
  ASSERT_EQ(1u, catalog->cookies.count(cookie.getHashedCookie()));
  const FakeCatalog::Entry& e = catalog->cookies[cookie.getHashedCookie()];
  EXPECT_EQ("alice", e.user);
  EXPECT_EQ("hostA", e.host);
  // The process id was set as the text "4711" and is stored as a number.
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
    // An assertion the authenticator rejects. Unlike the case without an authenticator, the info
    // record is checked here: it keeps the error code and message after the failure.
    expectFailed(m, step(m, token("SAML", bytesOf("forged"))));
    auto* info = static_cast<MethodSAMLInfo*>(m.getMethodInfo());
    ASSERT_NE(nullptr, info);
    EXPECT_TRUE(info->wasUnsuccessful());
    EXPECT_EQ(SAML::ERR_SAML_AUTH_XML_SIGNATURE_INVALID, info->getErrorCode());
    EXPECT_STREQ("signature invalid", info->getErrorMessage());
  }
  // In order: no bytes at all, an empty assertion, the method name alone, another method's name,
  // and three parameters instead of two. A fresh acceptor is used for each, since a failed one
  // refuses everything after it.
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
    // The name set first is kept, and the "alice" from the assertion has to match it. A valid
    // assertion is therefore not enough when the names differ.
    ASSERT_TRUE(m.setLogonName("mallory"));
    expectFailed(m, step(m, token("SAML", bytesOf("user:alice"))));
  }
  {
    // The connect step without a process id fails before a cookie is made.
    MethodSAML::Acceptor m(alloc());
    // The assertion step succeeds without host or process id; only the connect step needs them.
    ASSERT_TRUE(step(m, token("SAML", bytesOf("user:alice"))).ok);
    m.setClientHostName("hostA");
    expectFailed(m, step(m, token("SAML", Bytes())));
    EXPECT_TRUE(catalog->cookies.empty());
  }
}

TEST(SAMLAcceptor, FailedRegistrationGivesNoCookie) {
  ScopedCatalog catalog;
  // Makes the catalog refuse the new entry, so the failure comes at the connect step, after the
  // user has already been authenticated.
  catalog->failAdd = true;
  ScopedSAMLAuthenticator authenticator;
  MethodSAML::Acceptor m(alloc());
  ASSERT_TRUE(step(m, token("SAML", bytesOf("user:alice"))).ok);
  m.setClientHostName("hostA");
  m.setClientPid("4711");
  StepResult r = step(m, token("SAML", Bytes()));
  ASSERT_TRUE(r.ok);  // the logon stands
  // The cookie parameter is still there but has length 0, so the reply keeps its two parameters
  // and the client can tell that it got no cookie.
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
    // The true is the forced activation flag; lastForced below shows that it reached the manager
    // together with the ticket.
    MethodZemLogon::Acceptor m(alloc(), true);
    StepResult r = step(m, token("ZemLogon", bytesOf("ticket:bob")));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Manager::StatusComplete, r.status);
    // 08 is the length of "ZemLogon", and the closing 00 is an empty second parameter. Unlike
    // SAML, the reply does not name the user, so the name is read from the method afterwards.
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
    // The same method name on the wire carries two kinds of ticket. The kind is known only after
    // evaluation, and the view name follows it: ZEMLOGON for "ticket:", ZEMASSERTION for
    // "assert:".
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
    // With a logon name already held, a good ticket for another user is refused, as with SAML.
    ASSERT_TRUE(m.setLogonName("alice"));
    expectFailed(m, step(m, token("ZemLogon", bytesOf("ticket:bob"))));
  }
}

// ---- SessionCookie ----

const char kCookie[] = "0123456789abcdef0123456789abcdef";

// One verifier string and the registration it is tried against. A verifier is 32 cookie
// characters, then the process id, an @ and the host: the first row ends in "4711@hostA" and needs
// an entry with host "hostA" and process id 4711. An empty process id reads as 0.
struct VerifierCase {
  const char* what;
  std::string verifier;
  const char* storedHost;  // the cookie is registered for this host ...
  std::int64_t storedPid;  // ... and process id
  bool ok;
};

// In the first two refused rows the stored host and process id are "" and 0, the values a verifier
// with nothing after the cookie would stand for, so a mismatch there cannot be what refuses them.
// The @ is searched only from position 32 on: one inside the cookie is plain text, and of
// "4711@host@A" the host is "host@A".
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

// Puts a cookie with a known text into the installed catalog, which therefore has to exist first.
// The text must have at least 32 characters, because exactly 32 are copied and the zero byte goes
// to index 32.
void registerCookie(const char* user, const char* host, std::int64_t pid, const char* text) {
  SessionCookie::SessionCookieManager cookies(alloc());
  SessionCookie::Cookie c;
  std::memcpy(c.getCookie(), text, 32);
  c.getCookie()[32] = '\0';
  // Has to precede the registration, since the hash is what the catalog entry is found by.
  cookies.hashCookie(c);
  ASSERT_TRUE(
      cookies.registerCookie(viz::string(user, alloc()), viz::string(host, alloc()), pid, c));
}

TEST(SessionCookieAcceptor, VerifierTable) {
  for (const VerifierCase& c : kVerifierCases) {
    SCOPED_TRACE(c.what);
    ScopedCatalog catalog;
    // The user is spelled "ALICE" here, "alice" in the cookie entry and "Alice" as logon name. The
    // accepted rows pass with all three, so case must not matter along this path.
    catalog->users.insert("ALICE");
    // The row with 31 characters is too short for the 32-byte copy, so the full cookie is
    // registered for it instead.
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
    // The connect step sends an empty verifier: the acceptor relies on the cookie it took in the
    // first step. The catalog must then have counted one connect update.
    StepResult connect = step(m, token("SessionCookie", Bytes()));
    EXPECT_TRUE(connect.ok);
    EXPECT_EQ(1, catalog->lastConnectUpdates);
  }
}

TEST(SessionCookieAcceptor, NeedsCatalogUserAndLogonName) {
  // One well-formed input serves all the blocks, so each refusal comes from what that block leaves
  // out, not from the verifier.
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
  // The missing piece of the block above. With it the same input and logon name are accepted.
  catalog->users.insert("ALICE");
  MethodSessionCookie::Acceptor m(alloc());
  ASSERT_TRUE(m.setLogonName("alice"));
  ASSERT_TRUE(step(m, input).ok);
  // The cookie was removed meanwhile: the connect step fails.
  catalog->cookies.clear();
  expectFailed(m, step(m, token("SessionCookie", Bytes())));
}

// ---- X509Internal ----

using Chain = MethodX509Internal::Chain;

// Encodes the address of a chain as the eight bytes a client would send. The address is widened to
// 64 bits first, so the length is eight whatever the pointer size, in the byte order of the
// machine.
Bytes referenceTo(const Chain& chain) {
  const std::uint64_t address = reinterpret_cast<std::uintptr_t>(&chain);
  Bytes bytes(8);
  std::memcpy(bytes.data(), &address, 8);
  return bytes;
}

// Trusts the certificates whose issuer is one of `trusted`; records the leaf
// and chain it was asked about.
class FakeTrustStore : public Crypto::X509::CertificateStore {
 public:
  explicit FakeTrustStore(viz::allocator& a) : Crypto::X509::CertificateStore("trust.pem", a) {}
  std::set<std::string> trusted;
  std::string askedLeaf;
  std::size_t askedChainSize = 0;

  // Takes the place of real validation: no signature or date is checked, only names. For alice
  // under CN=Intermediate under CN=Test CA, the first round finds the issuer CN=Intermediate
  // untrusted and moves to that certificate; the second finds CN=Test CA trusted and gives true.
  bool validateCertificate(const Crypto::X509::CertificateHndl& cert,
                           const viz::vector<Crypto::X509::CertificateHndl>& chain) override {
    // Recorded before the walk, so a refused certificate shows up too. An empty askedLeaf means
    // that this store was not consulted.
    askedLeaf = nameOf(cert->getSubject());
    askedChainSize = chain.size();
    // Up the chain by issuer names until a trusted issuer or a gap.
    Crypto::X509::CertificateHndl current = cert;
    // At most one round more than the chain has certificates, so two that name each other as
    // issuer cannot keep the loop going.
    for (std::size_t hops = 0; hops <= chain.size(); ++hops) {
      const std::string issuer = nameOf(current->getIssuer());
      if (trusted.count(issuer) != 0) return true;
      Crypto::X509::CertificateHndl next;
      for (const Crypto::X509::CertificateHndl& c : chain) {
        // Self-signed certificates are passed over, as they lead no further up. A root is trusted
        // through its name in `trusted`, not through its presence in the chain.
        if (nameOf(c->getSubject()) == issuer && nameOf(c->getIssuer()) != issuer) next = c;
      }
      if (!next.is_valid()) return false;
      current = next;
    }
    return false;
  }
  static std::string nameOf(const Crypto::X509::PrincipalHndl& principal) {
    viz::string name(alloc());
    principal->getName(name);
    return name.c_str();
  }
  // From here on each lookup, import and signature call comes back empty or false, so
  // validateCertificate is the one way for this store to vouch for a certificate.
  Crypto::X509::CertificateHndl getOwnCertificate() override { return Crypto::X509::CertificateHndl(); }
  bool createSelfSignedCertificate(const char*) override { return false; }
  bool importPKCS12(const void*, std::size_t, const viz::string&) override { return false; }
  bool exportPKCS12(const char*, const char*, const char*) override { return false; }
  bool importCert(const void*, std::size_t) override { return false; }
  Crypto::X509::CertificateHndl findCertificate(const char*) override { return Crypto::X509::CertificateHndl(); }
  bool signData(const void*, std::size_t, viz::string&, Crypto::Provider::HashType,
                Crypto::Provider::SignType) override {
    return false;
  }
  bool verifySignature(const viz::string&, const viz::string&, const viz::string&, Crypto::Provider::HashType,
                       Crypto::Provider::SignType) override {
    return false;
  }
  bool cleanup() override { return true; }
};

// A provider whose file-based trust store is a FakeTrustStore (or none), or
// whose store cannot be made (throws).
class TrustingProvider : public FakeProvider {
 public:
  Crypto::X509::CertificateStoreHndl store;
  bool throws = false;
  Crypto::X509::CertificateStoreHndl getFileBasedTrustStore() override {
    // Checked before the store is returned, so it wins even when a store is present.
    if (throws) throw viz::runtime_error(__FILE__, __LINE__, "no key file for the TLS context");
    return store;
  }
};

class ScopedTrustingProvider {
 public:
  // Without a store the provider is still installed but returns an empty handle, which is a
  // different case from having no provider.
  explicit ScopedTrustingProvider(bool withStore) {
    if (withStore) {
      new (m_provider.store, alloc(), sizeof(FakeTrustStore)) FakeTrustStore(alloc());
      store()->trusted.insert("CN=Test CA");
    }
    Crypto::Provider::Provider::setInstance(Crypto::Provider::TypeOpenSSL, &m_provider);
  }
  // The provider is registered by its address and is a member of this object, so the registration
  // is cleared here, before the member goes away.
  ~ScopedTrustingProvider() { Crypto::Provider::Provider::setInstance(Crypto::Provider::TypeOpenSSL, nullptr); }
  // Null when built without a store, so look into it only after passing true.
  FakeTrustStore* store() { return static_cast<FakeTrustStore*>(m_provider.store.get()); }
  void storeCannotBeMade() { m_provider.throws = true; }

 private:
  TrustingProvider m_provider;
};

// A catalog whose user may be switched off for X.509.
class X509Catalog : public FakeCatalog {
 public:
  bool activated = true;
  // Gives the same answer for whichever user it is asked about.
  bool isX509Activated(const viz::string&) override { return activated; }
};

// A registered chain of a leaf under an intermediate under `root`, leaf last
// so that the acceptor has to find it.
struct RegisteredChain {
  Chain chain{alloc()};
  // Registers the address of the chain member, so the object must stay where it is until its
  // destructor unregisters it. Certificates may still be added afterwards, because a reference
  // leads to the chain object and not to a copy.
  explicit RegisteredChain(const std::string& root, const std::string& leaf = "CN=alice") {
    chain.push_back(testsupport::FakeCertificate::issued("CN=Intermediate", root));
    chain.push_back(testsupport::FakeCertificate::issued(leaf, "CN=Intermediate"));
    MethodX509Internal::registerChain(&chain);
  }
  ~RegisteredChain() { MethodX509Internal::unregisterChain(&chain); }
  Bytes token() const { return list({bytesOf("X509Internal"), referenceTo(chain)}); }
};

// A reference counts only if it is eight bytes long and names a chain registered at that moment.
// The bytes are tried on resolveChain directly and then through an acceptor.
TEST(X509Acceptor, ReferencesAreNeverDereferenced) {
  const Bytes arbitrary = {0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41, 0x41};
  Chain chainObject(alloc());
  const Bytes registered = referenceTo(chainObject);
  MethodX509Internal::registerChain(&chainObject);
  EXPECT_EQ(&chainObject, MethodX509Internal::resolveChain(registered.data(), 8));
  EXPECT_EQ(nullptr, MethodX509Internal::resolveChain(registered.data(), 7));
  EXPECT_EQ(nullptr, MethodX509Internal::resolveChain(arbitrary.data(), 8));

  ScopedCatalog catalog;
  ScopedTrustingProvider provider(true);
  // An eight-byte value that was not registered, and the valid reference cut to seven bytes.
  const Bytes inputs[] = {token("X509Internal", arbitrary),
                          token("X509Internal", Bytes(registered.begin(), registered.end() - 1))};
  for (const Bytes& input : inputs) {
    MethodX509Internal::Acceptor m(alloc());
    expectFailed(m, step(m, input));
  }
  // The chain object is still alive here, but its address no longer resolves: registration
  // decides, not existence.
  MethodX509Internal::unregisterChain(&chainObject);
  EXPECT_EQ(nullptr, MethodX509Internal::resolveChain(registered.data(), 8));
  MethodX509Internal::Acceptor m(alloc());
  expectFailed(m, step(m, token("X509Internal", registered)));
}

TEST(X509Acceptor, TrustedMappedLeafLogsTheMappedUserOn) {
  // Built in memory from the same allocator that is handed over with it, and the tests do not
  // delete it themselves. The raw pointer is for setting it up and ends its use with
  // resetCatalogInfoHandle.
  X509Catalog* catalog = new (hookAlloc().allocate(sizeof(X509Catalog))) X509Catalog();
  Catalog::AbstractCatalogInfo::setCatalogInfoHandle(catalog, hookAlloc());
  catalog->users.insert("ALICE_DB");
  // The mapping is keyed by the leaf's subject and issuer, joined by a bar.
  catalog->x509["CN=alice|CN=Intermediate"] = "ALICE_DB";
  ScopedTrustingProvider provider(true);
  RegisteredChain registered("CN=Test CA");
  // Puts the root behind the leaf, giving Intermediate, alice, Test CA. The leaf is now neither
  // first nor last, so taking it from either end would fail.
  registered.chain.push_back(testsupport::FakeCertificate::issued("CN=Test CA", "CN=Test CA"));

  MethodX509Internal::Acceptor m(alloc());
  StepResult s1 = step(m, registered.token());
  ASSERT_TRUE(s1.ok);
  EXPECT_EQ(Manager::StatusComplete, s1.status);
  // 0C is 12, the length of "X509Internal". The empty second parameter leaves the user out, so the
  // mapped name is read from the method.
  const Bytes reply = {0x02, 0x00, 0x0C, 'X', '5', '0', '9', 'I', 'n', 't', 'e', 'r', 'n', 'a', 'l', 0x00};
  EXPECT_EQ(reply, s1.output);
  EXPECT_TRUE(m.isAuthenticated());
  viz::string name(alloc());
  m.getLogonName(name);
  EXPECT_STREQ("ALICE_DB", name.c_str());
  // The leaf was found by position in the issuing order, not by place.
  EXPECT_EQ("CN=alice", provider.store()->askedLeaf);
  // The store is given the entire chain, with the leaf and the root included.
  EXPECT_EQ(3u, provider.store()->askedChainSize);
  // The connect step does not read its input.
  StepResult s2 = step(m, token("X509Internal", Bytes()));
  ASSERT_TRUE(s2.ok);
  EXPECT_EQ(Manager::StatusComplete, s2.status);
  EXPECT_EQ(reply, s2.output);
  Catalog::AbstractCatalogInfo::resetCatalogInfoHandle();
}

// A PSE store manager whose store of purpose X509 is `store` (or none).
class FakePSEStoreManager : public Crypto::CertAdm::AbstractPSEStoreManager {
 public:
  viz::smart_ptr<Crypto::X509::CertificateStore> store;
  int asked = 0;
  // The lookup by name finds nothing and is not counted; only the one by purpose adds to `asked`.
  viz::smart_ptr<Crypto::X509::CertificateStore> getInMemCertStoreForPurpose(const viz::string&) override {
    return viz::smart_ptr<Crypto::X509::CertificateStore>();
  }
  viz::smart_ptr<Crypto::X509::CertificateStore> getInMemCertStoreForPurpose(
      Crypto::CertAdm::Purpose purpose) override {
    ++asked;
    return purpose == Crypto::CertAdm::X509 ? store : viz::smart_ptr<Crypto::X509::CertificateStore>();
  }
  void createPSEStore(const viz::string&) override {}
  void dropPSEStore(const viz::string&) override {}
  void dropAllPSEStoresForUser(const viz::string&) override {}
  void assignPurposeToPSEStore(const viz::string&, Crypto::CertAdm::Purpose) override {}
  void unassignPurposeFromPSEStore(const viz::string&, Crypto::CertAdm::Purpose) override {}
  void addCertificateToPSEStore(const viz::string&, const viz::string&) override {}
  void removeCertificateFromPSEStore(const viz::string&, const viz::string&) override {}
  long getPSEStoreId(const viz::string&) override { return 0; }
  void setOwnCertificateForPSEStore(const viz::string&, const viz::string&) override {}
  void unsetOwnCertificateForPSEStore(const viz::string&) override {}
};

TEST(X509Acceptor, TheStoreOfAPSEStoreManagerComesFirst) {
  X509Catalog* catalog = new (hookAlloc().allocate(sizeof(X509Catalog))) X509Catalog();
  Catalog::AbstractCatalogInfo::setCatalogInfoHandle(catalog, hookAlloc());
  catalog->users.insert("ALICE_DB");
  catalog->x509["CN=alice|CN=Intermediate"] = "ALICE_DB";
  // The provider's file trusts the chain's root; the manager's store does not.
  ScopedTrustingProvider provider(true);
  // A reference to the global slot itself: building the manager into it installs the manager, and
  // the reset at the end takes it out again for later tests.
  viz::smart_ptr<Crypto::CertAdm::AbstractPSEStoreManager>& slot =
      Crypto::CertAdm::AbstractPSEStoreManager::getInstance();
  FakePSEStoreManager* manager = new (slot, alloc()) FakePSEStoreManager();
  FakeTrustStore* managed = new (manager->store, alloc()) FakeTrustStore(alloc());
  managed->trusted.insert("CN=Other CA");
  {
    RegisteredChain registered("CN=Test CA");
    MethodX509Internal::Acceptor m(alloc());
    // The provider's store would accept this root, so the refusal shows that the manager's store
    // has the last word. The empty askedLeaf of the other store confirms that a refusal does not
    // lead to a second try there.
    expectFailed(m, step(m, registered.token()));
    EXPECT_EQ(1, manager->asked);
    EXPECT_EQ("CN=alice", managed->askedLeaf);
    EXPECT_EQ("", provider.store()->askedLeaf);
  }
  {
    // The reverse: only the manager's store trusts this root, so the logon can succeed through
    // that store alone.
    RegisteredChain registered("CN=Other CA");
    MethodX509Internal::Acceptor m(alloc());
    EXPECT_TRUE(step(m, registered.token()).ok);
  }
  // Without a store of purpose X509 the provider's file is used.
  manager->store.reset();
  {
    RegisteredChain registered("CN=Test CA");
    MethodX509Internal::Acceptor m(alloc());
    EXPECT_TRUE(step(m, registered.token()).ok);
    EXPECT_EQ("CN=alice", provider.store()->askedLeaf);
  }
  slot.reset();
  Catalog::AbstractCatalogInfo::resetCatalogInfoHandle();
}

TEST(X509Acceptor, RefusedChains) {
  // Each row differs from a chain that would be accepted in a single respect, named by `what`, so
  // a refusal can be traced to that condition.
  struct Case {
    const char* what;
    bool provider;
    bool store;
    bool catalog;
    const char* root;      // issuer of the intermediate
    const char* mappedTo;  // user the leaf maps to, or null
    bool userValid;
    bool activated;
  } cases[] = {
      {"no provider", false, false, true, "CN=Test CA", "ALICE_DB", true, true},
      {"no trust store", true, false, true, "CN=Test CA", "ALICE_DB", true, true},
      {"no catalog", true, true, false, "CN=Test CA", "ALICE_DB", true, true},
      {"untrusted", true, true, true, "CN=Other CA", "ALICE_DB", true, true},
      {"unmapped subject", true, true, true, "CN=Test CA", nullptr, true, true},
      {"unknown user", true, true, true, "CN=Test CA", "ALICE_DB", false, true},
      {"not activated", true, true, true, "CN=Test CA", "ALICE_DB", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.catalog) {
      X509Catalog* catalog = new (hookAlloc().allocate(sizeof(X509Catalog))) X509Catalog();
      Catalog::AbstractCatalogInfo::setCatalogInfoHandle(catalog, hookAlloc());
      if (c.userValid) catalog->users.insert("ALICE_DB");
      if (c.mappedTo != nullptr) catalog->x509["CN=alice|CN=Intermediate"] = c.mappedTo;
      catalog->activated = c.activated;
    }
    // Exactly one of the two is filled per row: a provider with or without a store, or the guard
    // that leaves no provider at all.
    std::unique_ptr<ScopedTrustingProvider> provider;
    std::unique_ptr<testsupport::ScopedNoProvider> none;
    if (c.provider) {
      provider.reset(new ScopedTrustingProvider(c.store));
    } else {
      none.reset(new testsupport::ScopedNoProvider());
    }
    {
      // The inner block ends before the provider and catalog are taken down, so the chain and the
      // acceptor do not outlive what they were used with.
      RegisteredChain registered(c.root);
      MethodX509Internal::Acceptor m(alloc());
      expectFailed(m, step(m, registered.token()));
      viz::string name(alloc());
      m.getLogonName(name);
      // Holds for "unknown user" and "not activated" as well, where the subject does map to
      // ALICE_DB: the mapped name is not kept as logon name unless all checks pass.
      EXPECT_STREQ("", name.c_str());
    }
    // Both guards are released inside the loop, so the next row starts without this row's setup.
    provider.reset();
    none.reset();
    Catalog::AbstractCatalogInfo::resetCatalogInfoHandle();
  }
}

// A provider whose trust store cannot be made (its TLS context has no key
// file) leaves the server without one: refused, nothing thrown.
TEST(X509Acceptor, AStoreThatCannotBeMadeCountsAsNone) {
  X509Catalog* catalog = new (hookAlloc().allocate(sizeof(X509Catalog))) X509Catalog();
  Catalog::AbstractCatalogInfo::setCatalogInfoHandle(catalog, hookAlloc());
  catalog->users.insert("ALICE_DB");
  catalog->x509["CN=alice|CN=Intermediate"] = "ALICE_DB";
  // Catalog, mapping and trusted root are the ones a successful logon needs, so the throwing
  // provider is the only thing that can cause the refusal.
  ScopedTrustingProvider provider(true);
  provider.storeCannotBeMade();
  {
    RegisteredChain registered("CN=Test CA");
    MethodX509Internal::Acceptor m(alloc());
    // Declared outside the macro so that the result of the step can still be checked after it.
    StepResult s1{};
    EXPECT_NO_THROW(s1 = step(m, registered.token()));
    expectFailed(m, s1);
    // The store exists in the provider but was not handed out, so it was not asked.
    EXPECT_EQ("", provider.store()->askedLeaf);
  }
  Catalog::AbstractCatalogInfo::resetCatalogInfoHandle();
}

}  // namespace
}  // namespace Authentication
