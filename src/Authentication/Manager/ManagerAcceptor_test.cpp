// The server-side managers, alone and in full in-process exchanges with the
// client manager.
#include "Authentication/Manager/ManagerAcceptor.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Authentication/Manager/ManagerChecker.hpp"
#include "Authentication/Manager/MethodSCRAM.hpp"
#include "testsupport/Authentication/FakeHooks.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"

namespace Authentication {
namespace {

using namespace testing;

// Managers live in memory from the test allocator, so a plain delete would be wrong;
// Manager::destroy runs the virtual destructor and gives the memory back to that allocator.
struct ManagerDeleter {
  void operator()(Manager* m) const { Manager::destroy(m); }
};
template <class T>
using Owned = std::unique_ptr<T, ManagerDeleter>;

// Returns an acceptor that is ready for setInputToken, with forced ZemLogon activation off. Tests
// that need the state before initialize call createAcceptor themselves.
Owned<Manager::Acceptor> newAcceptor() {
  Owned<Manager::Acceptor> a(Manager::createAcceptor(alloc(), false));
  EXPECT_TRUE(a->initialize(false));
  return a;
}

// Copies the reply, since the manager's own token is valid only until the next step. A null
// pointer, as after a failed step, becomes an empty value.
Bytes outputOf(Manager::Acceptor& a) {
  void* data = nullptr;
  std::size_t length = 0;
  EXPECT_TRUE(a.getOutputToken(data, length));
  const unsigned char* p = static_cast<const unsigned char*>(data);
  return data == nullptr ? Bytes() : Bytes(p, p + length);
}

// A verifier for password made by the Generator.
Bytes generatedVerifier(const char* password) {
  Owned<Manager::Generator> g(Manager::createGenerator(alloc()));
  Bytes none;
  void* data = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(g->getHashedVerifier(data, length));  // before initialize
  if (!g->initialize(true)) return none;
  // No policy was set here, so PolicyPassword must come from initialize.
  EXPECT_EQ(Manager::PolicyPassword, g->getPolicy());
  EXPECT_TRUE(g->setPlainVerifier(password, std::strlen(password)));
  if (!g->getHashedVerifier(data, length)) return none;
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // The bytes are copied before g goes out of scope and its manager is destroyed.
  return Bytes(p, p + length);
}

// The client manager, one step at a time.
class Client {
 public:
  // The order matters: initialize looks at the name and policy, and setPlainVerifier called before
  // it would report true without handing the secret to any method. A null user leaves the name
  // empty, as the external logons need.
  Client(const char* user, Manager::AuthenticationPolicy policy, const std::string& secret)
      : m_Manager(Manager::createInitiatorSmartPtr(alloc())) {
    if (user != nullptr) m_Manager->setLogonName(user);
    m_Manager->setPolicy(policy);
    m_Ok = m_Manager->initialize(true) && m_Manager->setPlainVerifier(secret.data(), secret.size());
  }
  bool ok() const { return m_Ok; }
  bool step(const Bytes& input, Bytes& output, Manager::Status& status) {
    // The pointer starts as null because evaluate leaves it untouched when there is nothing to
    // send; step then reports an empty output.
    void* out = nullptr;
    std::size_t outLength = 0;
    // Empty input becomes null and 0, the form of the opening round.
    const bool r = m_Manager->evaluate(input.empty() ? nullptr : input.data(), input.size(), out,
                                       outLength, status);
    const unsigned char* p = static_cast<const unsigned char*>(out);
    // The copy is needed because the next evaluate replaces the codec that out points into.
    output = out == nullptr ? Bytes() : Bytes(p, p + outLength);
    return r;
  }
  Manager::Initiator* operator->() { return m_Manager.get(); }

 private:
  viz::smart_ptr<Manager::Initiator> m_Manager;
  bool m_Ok;
};

// ---- setInputToken and the choice of method ----

TEST(ServerManager, FirstRequestsRefusedBySetInputToken) {
  Owned<Manager::Acceptor> early(Manager::createAcceptor(alloc(), false));
  // Three parameters, the smallest request with a valid shape: a name, a method name and 64 bytes
  // of method data.
  const Bytes good = list({bytesOf("alice"), bytesOf("SCRAMSHA256"), Bytes(64, 1)});
  EXPECT_FALSE(early->setInputToken(good.data(), good.size()));  // before initialize
  EXPECT_FALSE(early->setHashedVerifier("x", 1));

  // The first three entries have 1, 2 and 4 parameters. The fourth announces 3 parameters and a
  // first one of 5 bytes, but only one byte follows. The empty entry is passed as a null pointer.
  const Bytes kRefused[] = {
      list({bytesOf("alice")}),                          // logon name alone
      list({bytesOf("alice"), bytesOf("SCRAMSHA256")}),  // even count
      list({bytesOf("alice"), bytesOf("SCRAMSHA256"), Bytes(64, 1), bytesOf("SAML")}),
      Bytes{0x03, 0x00, 0x05, 'a'},  // runs past the end
      Bytes(),
  };
  for (const Bytes& request : kRefused) {
    // Each request gets a new acceptor, so no refusal can be the after-effect of an earlier one.
    Owned<Manager::Acceptor> a = newAcceptor();
    EXPECT_FALSE(a->setInputToken(request.empty() ? nullptr : request.data(), request.size()));
  }
  Owned<Manager::Acceptor> a = newAcceptor();
  EXPECT_TRUE(a->setInputToken(good.data(), good.size()));
  viz::string name(alloc());
  // The accepted request shows that setInputToken stores the name at once, before any evaluate.
  a->getLogonName(name);
  EXPECT_STREQ("alice", name.c_str());
}

// One offer and the method the acceptor should settle on.
struct OfferCase {
  const char* what;
  std::vector<std::string> methods;  // offered, in the client's order
  const char* chosen;                // null: none applies
};

TEST(ServerManager, OfferOrders) {
  // The SAML data sent below is "forged", which lacks the "user:" prefix. That method therefore
  // recognises its pair but fails in evaluate, which tests the fall-through to the next pair.
  ScopedSAMLAuthenticator saml;  // accepts "user:..." only
  const OfferCase kCases[] = {
      {"SCRAMMD5 before SCRAMSHA256", {"SCRAMMD5", "SCRAMSHA256"}, "SCRAMSHA256"},
      {"unknown names first", {"NOPE", "PLAIN", "SCRAMSHA256"}, "SCRAMSHA256"},
      {"a failing SAML falls through", {"SAML", "SCRAMSHA256"}, "SCRAMSHA256"},
      {"SCRAMMD5 alone", {"SCRAMMD5"}, nullptr},
  };
  const Bytes verifier = generatedVerifier("pw");
  for (const OfferCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The request starts with the name, and each method adds two parameters, so the count stays
    // odd: two methods give 5.
    std::vector<Bytes> request = {bytesOf("alice")};
    for (const std::string& m : c.methods) {
      request.push_back(bytesOf(m));
      request.push_back(m == "SAML" ? bytesOf("forged") : Bytes(64, 3));
    }
    const Bytes token = list(request);
    Owned<Manager::Acceptor> a = newAcceptor();
    // Even the offer with no usable method is accepted here, because setInputToken checks the
    // shape and not the method names.
    ASSERT_TRUE(a->setInputToken(token.data(), token.size()));
    // SCRAMSHA256 needs the stored verifier before evaluate; the call is made for every case so
    // that only the offer differs.
    ASSERT_TRUE(a->setHashedVerifier(verifier.data(), verifier.size()));
    Manager::Status status = Manager::StatusInitial;
    const bool ok = a->evaluate(status);
    EXPECT_EQ(c.chosen != nullptr, ok);
    // With SCRAMMD5 alone the pairs run out without a match, so the status is StatusError and no
    // reply is left behind.
    if (c.chosen == nullptr) {
      EXPECT_EQ(Manager::StatusError, status);
      EXPECT_TRUE(outputOf(*a).empty());
      continue;
    }
    EXPECT_EQ(Manager::StatusContinue, status);
    ASSERT_NE(nullptr, a->getActualMethod());
    EXPECT_STREQ(c.chosen, a->getActualMethod()->getMethodName());
    // The reply has no logon name in front, unlike a client request: it is just the method name
    // and its data.
    const std::vector<Bytes> reply = params(outputOf(*a).data(), outputOf(*a).size());
    ASSERT_EQ(2u, reply.size());
    EXPECT_EQ(bytesOf(c.chosen), reply[0]);
  }
}

TEST(ServerManager, HashedVerifierRules) {
  Owned<Manager::Acceptor> a(Manager::createAcceptor(alloc(), false));
  // Before initialize the same bytes are refused, because there are no methods to ask yet.
  EXPECT_FALSE(a->setHashedVerifier("junk", 4));
  ASSERT_TRUE(a->initialize(false));
  // A second initialize must fail, or the methods would be added to the list twice.
  EXPECT_FALSE(a->initialize(false));
  // No method reads this verifier: nothing refuses it.
  EXPECT_TRUE(a->setHashedVerifier("junk", 4));
  EXPECT_FALSE(a->isAuthenticated());
  ASSERT_NE(nullptr, a->findMethod(TypeSAML));
  // The acceptor offers no SCRAMMD5, which is why the SCRAMMD5 exchange further down drives the
  // method's own acceptor.
  EXPECT_EQ(nullptr, a->findMethod(TypeSCRAMMD5));
  EXPECT_EQ(Manager::TypeAcceptor, a->getType());
}

TEST(ServerManager, CheckerAndGenerator) {
  const Bytes verifier = generatedVerifier("Secret-1");
  ASSERT_FALSE(verifier.empty());
  // "$1", a 16-byte salt and a 32-byte key.
  const std::vector<Bytes> parts = params(verifier.data(), verifier.size());
  ASSERT_EQ(3u, parts.size());
  EXPECT_EQ(bytesOf("$1"), parts[0]);
  EXPECT_EQ(16u, parts[1].size());
  EXPECT_EQ(32u, parts[2].size());

  struct Case {
    const char* password;
    bool ok;
  };
  // The same verifier is checked against the password it was made from and against a different
  // one, so only the password can change the result.
  for (const Case& c : {Case{"Secret-1", true}, Case{"Secret-2", false}}) {
    SCOPED_TRACE(c.password);
    Owned<Manager::Checker> checker(Manager::createChecker(alloc()));
    // The verifier is refused until initialize has put methods in place.
    EXPECT_FALSE(checker->setHashedVerifier(verifier.data(), verifier.size()));
    ASSERT_TRUE(checker->initialize(true));
    ASSERT_TRUE(checker->setHashedVerifier(verifier.data(), verifier.size()));
    // Only the method that reads the verifier is left.
    ASSERT_NE(nullptr, checker->getFirstMethod());
    EXPECT_EQ(TypeSCRAMSHA256, checker->getFirstMethod()->getType());
    EXPECT_EQ(nullptr, checker->getFirstMethod()->getNext());
    // Handing over the password succeeds in both cases; a mismatch shows only in evaluate.
    ASSERT_TRUE(checker->setPlainVerifier(c.password));
    Manager::Status status = Manager::StatusInitial;
    EXPECT_EQ(c.ok, checker->evaluate(status));
    EXPECT_EQ(c.ok ? Manager::StatusComplete : Manager::StatusError, status);
    EXPECT_EQ(c.ok, checker->isAuthenticated());
  }

  // The generator's verifier serves the SCRAMSHA256 acceptor.
  MethodSCRAMSHA256::Acceptor acceptor(alloc());
  // Generator and acceptor must agree on the format, since a verifier is stored by one and read by
  // the other.
  EXPECT_TRUE(acceptor.isApplicableVerifier(verifier.data(), verifier.size()));
  EXPECT_TRUE(acceptor.setHashedVerifier(verifier.data(), verifier.size()));
}

TEST(ServerManager, TokenAcceptorWithoutSpnego) {
  Owned<Manager::TokenAcceptor> t(Manager::createTokenAcceptor(alloc()));
  void* out = nullptr;
  std::size_t outLength = 0;
  // The name starts as "x", so the empty check below proves that evaluate clears it even when it
  // fails.
  viz::string name("x", alloc());
  // No initialize is called, because this acceptor makes its method inside evaluate.
  EXPECT_FALSE(t->evaluate("tok", 3, out, outLength, name));
  EXPECT_EQ(nullptr, out);
  EXPECT_TRUE(name.empty());
  EXPECT_FALSE(t->isAuthenticated());
  EXPECT_EQ(Manager::TypeTokenAcceptor, t->getType());
}

// ---- Full exchanges ----

struct PasswordCase {
  // One password logon: what the client types against what the server has stored.
  const char* what;
  const char* clientPassword;
  const char* storedPassword;  // the verifier the server looks up
  bool ok;
};

TEST(ServerManagerExchange, SCRAMSHA256ThroughBothManagers) {
  const PasswordCase kCases[] = {
      {"right password", "Secret-1", "Secret-1", true},
      {"wrong password", "Secret-2", "Secret-1", false},
      {"another user's verifier", "Secret-1", "Other-9", false},
  };
  for (const PasswordCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // With a name and a password PolicyDefault stays as it is, and the client offers SCRAMSHA256
    // ahead of SCRAMMD5.
    Client client("alice", Manager::PolicyDefault, c.clientPassword);
    ASSERT_TRUE(client.ok());
    Bytes request;
    Manager::Status cs = Manager::StatusInitial;
    ASSERT_TRUE(client.step(Bytes(), request, cs));

    Owned<Manager::Acceptor> server = newAcceptor();
    ASSERT_TRUE(server->setInputToken(request.data(), request.size()));
    const Bytes verifier = generatedVerifier(c.storedPassword);
    ASSERT_TRUE(server->setHashedVerifier(verifier.data(), verifier.size()));
    Manager::Status ss = Manager::StatusInitial;
    // The first round succeeds in all three cases, even with a wrong password, since the client's
    // proof arrives only in the connect request.
    ASSERT_TRUE(server->evaluate(ss));
    EXPECT_EQ(Manager::StatusContinue, ss);
    const Bytes challenge = outputOf(*server);
    // [SCRAMSHA256][inner list of 68 bytes: 02 00, 0x10 and the salt, 0x30 and the nonce]
    const Bytes head =
        cat(cat(Bytes{0x02, 0x00, 0x0B}, bytesOf("SCRAMSHA256")),
            cat(Bytes{0x44, 0x02, 0x00, 0x10}, params(verifier.data(), verifier.size())[1]));
    // The outer list has a 2-byte count, 1 + 11 bytes for the method name and 1 length byte. The
    // inner 68 bytes are 2 for the count, 1 + 16 for the salt and 1 + 48 for the nonce.
    ASSERT_EQ(2u + 12u + 1u + 68u, challenge.size());
    // The salt in the challenge must be the one from the stored verifier, or the client would
    // derive a different key. The nonce itself is not compared.
    EXPECT_EQ(head, Bytes(challenge.begin(), challenge.begin() + head.size()));
    // Index 34 is the first byte behind head: the length of the nonce, 0x30 or 48.
    EXPECT_EQ(0x30, challenge[2 + 12 + 1 + 2 + 17]);

    Bytes connect;
    ASSERT_TRUE(client.step(challenge, connect, cs));
    // The client reaches StatusFinal whatever the password, because it cannot tell yet whether the
    // server will agree.
    EXPECT_EQ(Manager::StatusFinal, cs);
    ASSERT_TRUE(server->setInputToken(connect.data(), connect.size()));
    const bool done = server->evaluateConnectRequest(ss, "osuser", "hostA", "4711");
    EXPECT_EQ(c.ok, done);
    EXPECT_EQ(c.ok ? Manager::StatusComplete : Manager::StatusError, ss);
    EXPECT_EQ(c.ok, server->isAuthenticated());
    // The client's texts are stored before evaluate runs, so they can be read even after a failed
    // logon.
    EXPECT_STREQ("osuser", server->getClientOsUserName().c_str());
    if (!c.ok) continue;
    Bytes none;
    // The server's last reply goes back to the client, which reports StatusComplete only after
    // handling it.
    ASSERT_TRUE(client.step(outputOf(*server), none, cs));
    EXPECT_EQ(Manager::StatusComplete, cs);
  }
}

// After the first round only the chosen method goes on: a valid assertion
// for another user in the connect request must not log alice on.
TEST(ServerManagerExchange, LaterRequestsStayWithTheChosenMethod) {
  ScopedCatalog catalog;
  ScopedSAMLAuthenticator saml;
  // This client offers just the two SCRAM methods, so the first round settles on SCRAMSHA256 and
  // gives SAML no token.
  Client client("alice", Manager::PolicyDefault, "Secret-1");
  Bytes request;
  Manager::Status cs = Manager::StatusInitial;
  ASSERT_TRUE(client.step(Bytes(), request, cs));
  Owned<Manager::Acceptor> server = newAcceptor();
  ASSERT_TRUE(server->setInputToken(request.data(), request.size()));
  const Bytes verifier = generatedVerifier("Secret-1");
  ASSERT_TRUE(server->setHashedVerifier(verifier.data(), verifier.size()));
  Manager::Status ss = Manager::StatusInitial;
  ASSERT_TRUE(server->evaluate(ss));
  const Bytes swapped = list({bytesOf("alice"), bytesOf("SAML"), bytesOf("user:bob")});
  // The swapped request is accepted because its shape is valid: three parameters, with the name
  // passed over in a later round.
  ASSERT_TRUE(server->setInputToken(swapped.data(), swapped.size()));
  // SAML recognises the token, but it is not the method stored in m_ActualMethod, so the round
  // ends there.
  EXPECT_FALSE(server->evaluateConnectRequest(ss, "os", "hostA", "4711"));
  EXPECT_EQ(Manager::StatusError, ss);
  EXPECT_FALSE(server->isAuthenticated());
  // Zero calls show that the refusal came before the assertion was looked at, not from a failed
  // check of it.
  EXPECT_EQ(0, saml->calls);
}

// A plain server program accepting SCRAMMD5: it picks the pair itself and
// drives MethodSCRAMMD5::Acceptor.
TEST(ServerManagerExchange, SCRAMMD5ThroughItsOwnAcceptor) {
  for (const char* password : {"Secret-1", "Secret-2"}) {
    SCOPED_TRACE(password);
    const bool right = std::string(password) == "Secret-1";
    Client client("alice", Manager::PolicyDefault, password);
    Bytes request;
    Manager::Status cs = Manager::StatusInitial;
    ASSERT_TRUE(client.step(Bytes(), request, cs));
    const std::vector<Bytes> p = params(request.data(), request.size());
    // The name comes first, then SCRAMSHA256 with its data at 1 and 2, then SCRAMMD5 with its data
    // at 3 and 4.
    ASSERT_EQ(5u, p.size());
    ASSERT_EQ(bytesOf("SCRAMMD5"), p[3]);

    // A second acceptor is used only to turn the right password into a verifier, as a server would
    // have stored it beforehand.
    MethodSCRAMMD5::Acceptor stored(alloc());
    ASSERT_TRUE(stored.setPlainVerifier("Secret-1"));
    void* v = nullptr;
    std::size_t vLength = 0;
    ASSERT_TRUE(stored.getHashedVerifier(v, vLength, alloc()));
    MethodSCRAMMD5::Acceptor server(alloc());
    ASSERT_TRUE(server.setHashedVerifier(v, vLength));
    // The caller owns the verifier buffer. It is freed before the server takes its first step, so
    // the server must not depend on it any more.
    alloc().deallocate(v);

    // The method is driven without a manager, so it gets its bare pair with no logon name in
    // front.
    StepResult s1 = step(server, list({p[3], p[4]}));
    ASSERT_TRUE(s1.ok);
    Bytes connect;
    ASSERT_TRUE(client.step(s1.output, connect, cs));
    const std::vector<Bytes> c = params(connect.data(), connect.size());
    ASSERT_EQ(3u, c.size());
    // The connect request is name, method and data; dropping c[0] leaves the pair the method
    // expects.
    StepResult s2 = step(server, list({c[1], c[2]}));
    EXPECT_EQ(right, s2.ok);
    EXPECT_EQ(right, server.isAuthenticated());
    if (!right) continue;
    Bytes none;
    // With the right password the client also has to accept the server's last reply before it
    // reports StatusComplete.
    ASSERT_TRUE(client.step(s2.output, none, cs));
    EXPECT_EQ(Manager::StatusComplete, cs);
  }
}

// A session-cookie logon; true when the server accepted it completely.
bool cookieLogon(const std::string& verifier) {
  // PolicySessionCookie fails in initialize without a logon name, so the user is given here. The
  // verifier is the cookie followed by process id, "@" and host.
  Client client("alice", Manager::PolicySessionCookie, verifier);
  if (!client.ok()) return false;
  Bytes request;
  Manager::Status cs = Manager::StatusInitial;
  if (!client.step(Bytes(), request, cs)) return false;
  Owned<Manager::Acceptor> server = newAcceptor();
  Manager::Status ss = Manager::StatusInitial;
  // No setHashedVerifier call is made: evaluate also starts the first round straight from
  // InitialRequest.
  if (!server->setInputToken(request.data(), request.size()) || !server->evaluate(ss)) return false;
  Bytes connect;
  if (!client.step(outputOf(*server), connect, cs) || cs != Manager::StatusFinal) return false;
  // Process id and host are fixed at "4711" and "hostA", so the caller decides through the
  // verifier text alone whether they match.
  return server->setInputToken(connect.data(), connect.size()) &&
         server->evaluateConnectRequest(ss, "os", "hostA", "4711") &&
         ss == Manager::StatusComplete && server->isAuthenticated();
}

TEST(ServerManagerExchange, SAMLThenSessionCookie) {
  ScopedCatalog catalog;
  // The catalog entry is in upper case while the assertion says "alice".
  catalog->users.insert("ALICE");
  ScopedSAMLAuthenticator saml;
  // With no user given, the name slot of the request is empty and the server has to learn the name
  // from the assertion.
  Client client(nullptr, Manager::PolicyExternal, "user:alice");
  ASSERT_TRUE(client.ok());
  Bytes request;
  Manager::Status cs = Manager::StatusInitial;
  ASSERT_TRUE(client.step(Bytes(), request, cs));
  // [""][SAML][assertion][ZemLogon][assertion]
  const Bytes expected =
      cat(cat(Bytes{0x05, 0x00, 0x00, 0x04}, bytesOf("SAML")),
          cat(cat(Bytes{0x0A}, bytesOf("user:alice")),
              cat(cat(Bytes{0x08}, bytesOf("ZemLogon")), cat(Bytes{0x0A}, bytesOf("user:alice")))));
  // 05 00 is the count of five and the next 00 the empty name. Each text then follows its length:
  // 04 for SAML, 0A for the ten characters of "user:alice" and 08 for ZemLogon.
  EXPECT_EQ(expected, request);

  Owned<Manager::Acceptor> server = newAcceptor();
  ASSERT_TRUE(server->setInputToken(request.data(), request.size()));
  Manager::Status ss = Manager::StatusInitial;
  ASSERT_TRUE(server->evaluate(ss));
  EXPECT_EQ(Manager::StatusComplete, ss);
  EXPECT_EQ(list({bytesOf("SAML"), bytesOf("alice")}), outputOf(*server));
  viz::string serverName(alloc());
  server->getLogonName(serverName);
  // The request carried no name, so this one can only have come from the SAML method.
  EXPECT_STREQ("alice", serverName.c_str());
  // An empty logon name, but no method here parses an external name.
  viz::vector<viz::string> names(alloc());
  EXPECT_EQ(0u, server->getExternalNames(names));
  EXPECT_TRUE(names.empty());

  Bytes connect;
  ASSERT_TRUE(client.step(outputOf(*server), connect, cs));
  EXPECT_EQ(Manager::StatusFinal, cs);
  // The client took "alice" from the server's reply and put it in the name slot. The data
  // parameter is empty, but it must be there to keep the count at 3.
  EXPECT_EQ(list({bytesOf("alice"), bytesOf("SAML"), Bytes()}), connect);
  ASSERT_TRUE(server->setInputToken(connect.data(), connect.size()));
  ASSERT_TRUE(server->evaluateConnectRequest(ss, "os", "hostA", "4711"));
  EXPECT_EQ(Manager::StatusComplete, ss);
  EXPECT_TRUE(server->isAuthenticated());

  Bytes none;
  ASSERT_TRUE(client.step(outputOf(*server), none, cs));
  // The reply to the connect request brings the cookie, and the SAML client reports StatusContinue
  // for it, not StatusComplete.
  EXPECT_EQ(Manager::StatusContinue, cs);
  const unsigned char* cookieText = client->getSessionCookieStr();
  ASSERT_NE(nullptr, cookieText);
  // The text is copied into a string because it belongs to the client's method, while the cookie
  // is used in three more logons.
  const std::string cookie(reinterpret_cast<const char*>(cookieText));
  ASSERT_EQ(32u, cookie.size());
  EXPECT_EQ(1u, catalog->cookies.size());

  // The cookie works only with the process id and host it was registered for: changing either one,
  // as the next two lines do, makes the logon fail.
  EXPECT_TRUE(cookieLogon(cookie + "4711@hostA"));
  EXPECT_FALSE(cookieLogon(cookie + "4711@hostB"));
  EXPECT_FALSE(cookieLogon(cookie + "4712@hostA"));
}

TEST(ServerManagerExchange, FailedRegistrationGivesNoCookie) {
  ScopedCatalog catalog;
  // Storing the cookie is made to fail; the logon itself must still go through.
  catalog->failAdd = true;
  ScopedSAMLAuthenticator saml;
  Client client(nullptr, Manager::PolicyExternal, "user:alice");
  Bytes request;
  Manager::Status cs = Manager::StatusInitial;
  ASSERT_TRUE(client.step(Bytes(), request, cs));
  Owned<Manager::Acceptor> server = newAcceptor();
  Manager::Status ss = Manager::StatusInitial;
  ASSERT_TRUE(server->setInputToken(request.data(), request.size()));
  ASSERT_TRUE(server->evaluate(ss));
  Bytes connect;
  ASSERT_TRUE(client.step(outputOf(*server), connect, cs));
  ASSERT_TRUE(server->setInputToken(connect.data(), connect.size()));
  // The connect request succeeds although no cookie could be stored, so the loss costs the user
  // only the later cookie logon.
  ASSERT_TRUE(server->evaluateConnectRequest(ss, "os", "hostA", "4711"));
  Bytes none;
  ASSERT_TRUE(client.step(outputOf(*server), none, cs));
  // Without a registered cookie the client must get null, not an unusable text.
  EXPECT_EQ(nullptr, client->getSessionCookieStr());
}

TEST(ServerManagerExchange, ZemLogonWithAndWithoutManager) {
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "manager installed" : "no manager");
    // The pointer lives inside the loop body, so the installed manager is gone again before the
    // second pass runs without one.
    std::unique_ptr<ScopedZemLogonManager> manager;
    if (installed) manager.reset(new ScopedZemLogonManager());
    // The external policy offers the ticket under SAML first and ZemLogon second, so the server
    // has to get past a failing SAML pair.
    Client client(nullptr, Manager::PolicyExternal, "ticket:bob");
    Bytes request;
    Manager::Status cs = Manager::StatusInitial;
    ASSERT_TRUE(client.step(Bytes(), request, cs));
    Owned<Manager::Acceptor> server = newAcceptor();  // no SAML authenticator: SAML fails
    ASSERT_TRUE(server->setInputToken(request.data(), request.size()));
    Manager::Status ss = Manager::StatusInitial;
    const bool ok = server->evaluate(ss);
    EXPECT_EQ(installed, ok);
    // With neither a SAML authenticator nor a logon manager both pairs fail, and the round ends
    // without a reply.
    if (!installed) {
      EXPECT_EQ(Manager::StatusError, ss);
      EXPECT_TRUE(outputOf(*server).empty());
      continue;
    }
    EXPECT_EQ(Manager::StatusComplete, ss);
    // ZemLogon is authenticated after a single round, before any connect request.
    EXPECT_TRUE(server->isAuthenticated());
    viz::string name(alloc());
    server->getLogonName(name);
    EXPECT_STREQ("bob", name.c_str());
    Bytes connect;
    ASSERT_TRUE(client.step(outputOf(*server), connect, cs));
    EXPECT_EQ(Manager::StatusFinal, cs);
    ASSERT_TRUE(server->setInputToken(connect.data(), connect.size()));
    // The manager is already Completed, but the connect request still runs as a follow-up round
    // and must succeed.
    EXPECT_TRUE(server->evaluateConnectRequest(ss, "os", "h", "1"));
    EXPECT_EQ(Manager::StatusComplete, ss);
  }
}

}  // namespace
}  // namespace Authentication
