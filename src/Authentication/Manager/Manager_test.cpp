/*
 * Runs the client side of a password logon against a test SCRAM server and compares the tokens
 * with fixed expected bytes. Client gives its SCRAM methods generators with a known seed, which
 * makes nonces and proofs repeatable, and its step feeds one server answer in and copies the
 * resulting token out. Other tests work on initiators directly, for the rules of initialization,
 * error results and the method list. The last part checks which methods are offered, and in what
 * order, for a manager type and policy.
 */
#include "Authentication/Manager/Manager.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Authentication/GSS/Manager.hpp"
#include "Authentication/GSS/Oid.hpp"
#include "Authentication/Manager/Method.hpp"
#include "Authentication/Manager/MethodSCRAM.hpp"
#include "Crypto/Primitive/RNG.hpp"
#include "testsupport/ScramTestServer.hpp"

namespace {

using Authentication::Manager;
using Authentication::Method;
using namespace Authentication::testing;

// The proofs below depend on this password and on the seed, and the nonce on the seed, so changing
// either one calls for newly computed constants.
const std::string kPassword = "Secret-Pass1";
const std::string kNonceSeed = "nonce seed";
// 64 bytes of SHA1PRNG seeded with kNonceSeed, and the proofs for it with
// the test server's salt and server nonce, computed independently.
const char kSeededNonce[] =
    "8f64869687045a755798d241e455ad9a12a9e0161f6f298ba0aba8cde0aae387"
    "0efcc881f8329d6ae2b1702b1977ad8e51d72c4a2f1bc25fd9692463631e62f7";
// A proof is as long as its hash: 64 hex digits are 32 bytes for SHA-256, and 32 digits are 16
// bytes for MD5.
const char kSHA256Proof[] = "695dbf101aeeb97cbd5c31df924df1181a00b114bae5cc9a5225fed962689610";
const char kMD5Proof[] = "4fc03ab1e738d4f035bf49674273babb";

// A client manager for user and password, its methods drawing from
// generators seeded with kNonceSeed.
class Client {
 public:
  // A null password leads to initialize(false) and no setPlainVerifier call, which an empty string
  // could not express.
  explicit Client(const char* user, const std::string* password = &kPassword)
      : m_Manager(Manager::createInitiatorSmartPtr(alloc())),
        m_Rng1(Crypto::Primitive::RNG::create(Crypto::Primitive::RNG::TypeSHA1PRNG, alloc())),
        m_Rng2(Crypto::Primitive::RNG::create(Crypto::Primitive::RNG::TypeSHA1PRNG, alloc())) {
    // Two generators share one seed so that both methods draw the same 64 bytes. With a single
    // shared generator the second method would get the bytes that follow, and kSeededNonce would
    // fit only the first.
    m_Rng1->setSeed(kNonceSeed.data(), kNonceSeed.size());
    m_Rng2->setSeed(kNonceSeed.data(), kNonceSeed.size());
    // The name and policy have to be in place before initialize, which picks the methods by them.
    m_Manager->setLogonName(user);
    m_Manager->setPolicy(Manager::PolicyDefault);
    m_Initialized = m_Manager->initialize(password != nullptr);
    Crypto::Primitive::RNG* rngs[] = {m_Rng1, m_Rng2};
    int i = 0;
    // The list is filled by initialize, so the generators can be swapped in only now, and this
    // must happen before the first evaluate draws a nonce. Methods of other kinds are skipped
    // without using up a generator, and i < 2 keeps the index inside rngs.
    for (Method* m = m_Manager->getFirstMethod(); m != nullptr && i < 2; m = m->getNext()) {
      auto* scram = dynamic_cast<Authentication::impl::MethodSCRAM*>(m);
      if (scram != nullptr) scram->setRandomGenerator(rngs[i++]);
    }
    if (password != nullptr) m_Manager->setPlainVerifier(password->data(), password->size());
  }
  ~Client() {
    // The manager goes first because its methods were handed these generators. Left to the
    // member's own destructor, it would be released only after this body, with the generators
    // already destroyed.
    m_Manager.reset();
    Crypto::Primitive::RNG::destroy(m_Rng1);
    Crypto::Primitive::RNG::destroy(m_Rng2);
  }

  Manager::Initiator& operator*() { return *m_Manager; }
  Manager::Initiator* operator->() { return m_Manager.get(); }
  bool initialized() const { return m_Initialized; }

  // evaluate with input bytes; the output token.
  bool step(const Bytes& input, Bytes& output, Manager::Status& status) {
    void* out = nullptr;
    std::size_t outLength = 0;
    // The opening round has no server data, so empty input is passed as null with length 0.
    const bool ok = m_Manager->evaluate(input.empty() ? nullptr : input.data(), input.size(), out,
                                        outLength, status);
    const unsigned char* p = static_cast<const unsigned char*>(out);
    // The bytes are copied so that a test can keep the token independently of the manager's
    // buffer; a null out becomes an empty token.
    output = out == nullptr ? Bytes() : Bytes(p, p + outLength);
    return ok;
  }

 private:
  viz::smart_ptr<Manager::Initiator> m_Manager;
  Crypto::Primitive::RNG* m_Rng1;
  Crypto::Primitive::RNG* m_Rng2;
  // Holds the result of initialize, since the constructor cannot return it and the tests assert on
  // it.
  bool m_Initialized;
};

TEST(ClientManager, FirstRequestOffersSCRAMSHA256ThenSCRAMMD5) {
  Client client("user");
  ASSERT_TRUE(client.initialized());
  Bytes request;
  Manager::Status status = Manager::StatusInitial;
  ASSERT_TRUE(client.step(Bytes(), request, status));
  EXPECT_EQ(Manager::StatusContinue, status);
  const Bytes nonce = fromHex(kSeededNonce);
  // The leading 0x05, 0x00 is the field count, low byte first: user, then a name and a nonce for
  // each of the two methods. Every field follows its length byte: 4 for "user", 0x0B (11) for
  // "SCRAMSHA256", 0x40 (64) for a nonce and 0x08 for "SCRAMMD5".
  Bytes expected = {0x05, 0x00, 0x04, 'u', 's', 'e', 'r', 0x0B};
  expected = cat(expected, bytesOf("SCRAMSHA256"));
  expected = cat(expected, Bytes{0x40});
  expected = cat(expected, nonce);
  expected = cat(expected, Bytes{0x08});
  expected = cat(expected, bytesOf("SCRAMMD5"));
  expected = cat(expected, Bytes{0x40});
  expected = cat(expected, nonce);
  EXPECT_EQ(expected, request);
}

// One test row: what ScramServer is built with, and the proof the client must then send. The proof
// fits only the salt and nonce lengths of its own row.
struct Exchange {
  const char* method;
  Crypto::Primitive::SCRAM::HashType type;
  std::size_t saltLength;
  std::size_t serverNonceLength;
  const char* proof;
};

const Exchange kExchanges[] = {
    {"SCRAMSHA256", Crypto::Primitive::SCRAM::TypeSHA256, 16, 48, kSHA256Proof},
    {"SCRAMMD5", Crypto::Primitive::SCRAM::TypeMD5, 8, 32, kMD5Proof},
};

// Three rounds, each needing the server's answer to the one before: empty input gives the request,
// the challenge gives the proof with StatusFinal, and the connect reply gives StatusComplete.
// Server and client are rebuilt for each row, so the seeded nonce starts afresh.
TEST(ClientManager, RightPasswordCompletesTheExchange) {
  for (const Exchange& e : kExchanges) {
    ScramServer server(e.method, e.type, kPassword, e.saltLength, e.serverNonceLength);
    Client client("user");
    Bytes token;
    Manager::Status status = Manager::StatusInitial;
    ASSERT_TRUE(client.step(Bytes(), token, status));

    // The client has offered both methods; the server's answer for e.method settles which one
    // makes the proof.
    const Bytes challenge = server.answerFirstRequest(token.data(), token.size());
    ASSERT_TRUE(client.step(challenge, token, status)) << e.method;
    EXPECT_EQ(Manager::StatusFinal, status);
    // [user][method][proof list]; the proof equals the independent value.
    const Bytes proofList = cat(Bytes{0x01, 0x00}, prefixed(fromHex(e.proof)));
    // The proof list is a list of its own, with count 1, nested as the third field of the outer
    // list with count 3.
    const Bytes expected = cat(cat(cat(Bytes{0x03, 0x00}, prefixed(bytesOf("user"))),
                                   prefixed(bytesOf(e.method))),
                               prefixed(proofList));
    EXPECT_EQ(expected, token) << e.method;
    EXPECT_EQ(0, server.checkFinalRequest(token.data(), token.size())) << e.method;

    const Bytes reply = server.connectReply();
    ASSERT_TRUE(client.step(reply, token, status));
    EXPECT_EQ(Manager::StatusComplete, status);
    EXPECT_EQ(nullptr, client->getSessionCookieStr());
  }
}

// The client cannot notice a wrong password itself: its challenge round still succeeds and yields
// a proof, and only the server's check returns -1.
TEST(ClientManager, WrongPasswordFailsAtTheProof) {
  const std::string wrong = "Secret-Pass2";
  for (const Exchange& e : kExchanges) {
    ScramServer server(e.method, e.type, kPassword, e.saltLength, e.serverNonceLength);
    Client client("user", &wrong);
    Bytes token;
    Manager::Status status = Manager::StatusInitial;
    ASSERT_TRUE(client.step(Bytes(), token, status));
    const Bytes challenge = server.answerFirstRequest(token.data(), token.size());
    ASSERT_TRUE(client.step(challenge, token, status));
    EXPECT_EQ(-1, server.checkFinalRequest(token.data(), token.size())) << e.method;
  }
}

TEST(ClientManager, MissingPasswordAsksForTheVerifier) {
  Client client("user", nullptr);
  ASSERT_TRUE(client.initialized());  // no password: the external methods
  EXPECT_EQ(Manager::PolicyExternal, client->getPolicy());
  EXPECT_EQ(nullptr, client->findMethod(Authentication::TypeSCRAMSHA256));

  // Here initialize(true) keeps the SCRAM methods although no password is ever set, so the
  // exchange gets as far as the challenge before the password is missed.
  viz::smart_ptr<Manager::Initiator> m = Manager::createInitiatorSmartPtr(alloc());
  m->setLogonName("user");
  ASSERT_TRUE(m->initialize(true));
  void* out = nullptr;
  std::size_t outLength = 0;
  Manager::Status status = Manager::StatusInitial;
  ASSERT_TRUE(m->evaluate(nullptr, 0, out, outLength, status));
  ScramServer server("SCRAMSHA256", Crypto::Primitive::SCRAM::TypeSHA256, kPassword, 16, 48);
  const Bytes challenge = server.answerFirstRequest(out, outLength);
  ASSERT_TRUE(m->evaluate(challenge.data(), challenge.size(), out, outLength, status));
  // The call returns true although no proof was made; the status is what tells the caller to
  // supply the password. Sending the challenge again without doing so is an error.
  EXPECT_EQ(Manager::StatusVerifierRequest, status);
  EXPECT_FALSE(m->evaluate(challenge.data(), challenge.size(), out, outLength, status));
  EXPECT_EQ(Manager::StatusError, status);
}

TEST(ClientManager, InitializeRules) {
  viz::smart_ptr<Manager::Initiator> none = Manager::createInitiatorSmartPtr(alloc());
  EXPECT_TRUE(none->initialize(true));  // no logon name: external methods only
  EXPECT_EQ(Manager::PolicyExternal, none->getPolicy());

  // With the session cookie policy and no cookie set, initialize has no method to work with and
  // returns false.
  viz::smart_ptr<Manager::Initiator> cookie = Manager::createInitiatorSmartPtr(alloc());
  cookie->setPolicy(Manager::PolicySessionCookie);
  EXPECT_FALSE(cookie->initialize(false));
  void* out = nullptr;
  std::size_t outLength = 0;
  // Starts at a value other than StatusInitial and StatusError, so the check after the call shows
  // that evaluate on a manager that failed to initialize leaves the caller's status untouched.
  Manager::Status status = Manager::StatusContinue;
  EXPECT_FALSE(cookie->evaluate(nullptr, 0, out, outLength, status));
  EXPECT_EQ(Manager::StatusContinue, status);

  viz::smart_ptr<Manager::Initiator> twice = Manager::createInitiatorSmartPtr(alloc());
  twice->setLogonName("user");
  EXPECT_TRUE(twice->initialize(true));
  // A second initialize is refused, and the methods chosen by the first one stay in the list.
  EXPECT_FALSE(twice->initialize(true));
  EXPECT_NE(nullptr, twice->findMethod(Authentication::TypeSCRAMMD5));
  EXPECT_EQ(nullptr, twice->findMethod(Authentication::TypeSAML));
}

TEST(ClientManager, ReplyForAMethodNotOfferedIsAnError) {
  Client client("user");
  Bytes token;
  Manager::Status status = Manager::StatusInitial;
  ASSERT_TRUE(client.step(Bytes(), token, status));
  // A well-formed reply, but it names SAML, while this client offered only the two SCRAM methods.
  const Bytes reply = list({bytesOf("SAML"), bytesOf("x")});
  EXPECT_FALSE(client.step(reply, token, status));
  EXPECT_EQ(Manager::StatusError, status);
}

TEST(ClientManager, FirstRoundFailsWhenEveryMethodFails) {
  viz::smart_ptr<Manager::Initiator> m = Manager::createInitiatorSmartPtr(alloc());
  m->setLogonName("user");
  ASSERT_TRUE(m->initialize(true));
  FailingRNG failing;
  for (Method* method = m->getFirstMethod(); method != nullptr; method = method->getNext()) {
    // The unchecked cast relies on the list holding nothing but SCRAM methods, which is so for a
    // client with a logon name and no policy set. Offering another kind by default would make it
    // undefined behaviour.
    static_cast<Authentication::impl::MethodSCRAM*>(method)->setRandomGenerator(&failing);
  }
  void* out = nullptr;
  std::size_t outLength = 0;
  Manager::Status status = Manager::StatusInitial;
  EXPECT_FALSE(m->evaluate(nullptr, 0, out, outLength, status));
  EXPECT_EQ(Manager::StatusError, status);
  // Filled with "x" beforehand, so an empty result proves that getError wrote to it.
  viz::string text("x", alloc());
  m->getError(text);
  EXPECT_STREQ("", text.c_str());
}

TEST(ClientManager, LogonNameAndMethodList) {
  viz::smart_ptr<Manager::Initiator> m = Manager::createInitiatorSmartPtr(alloc());
  void* data = nullptr;
  std::size_t length = 0;
  EXPECT_FALSE(m->getLogonName(data, length));
  m->setLogonName("bob", 3);
  ASSERT_TRUE(m->getLogonName(data, length));
  EXPECT_EQ(3u, length);
  ASSERT_TRUE(m->initialize(true));
  Method* md5 = m->findMethod(Authentication::TypeSCRAMMD5);
  ASSERT_NE(nullptr, md5);
  // Choosing a method drops the others: it becomes the head, has no successor, and the SHA-256
  // method can no longer be found.
  m->useMethod(md5);
  EXPECT_EQ(md5, m->getFirstMethod());
  EXPECT_EQ(nullptr, md5->getNext());
  EXPECT_EQ(nullptr, m->findMethod(Authentication::TypeSCRAMSHA256));

  // The plain factory returns a raw pointer to an object in the allocator's memory, so the caller
  // runs the destructor and then gives the memory back to the same allocator; delete would not
  // match.
  Manager::Initiator* plain = Manager::createInitiator(alloc());
  plain->~Initiator();
  alloc().deallocate(plain);
}

}  // namespace

namespace {

// A manager of another kind, to walk the server-side offer order.
class OtherManager : public Manager {
 public:
  explicit OtherManager(Type type) : Manager(alloc()), m_Type(type) {}
  Type getType() override { return m_Type; }

 private:
  Type m_Type;
};

// The iterator starts ahead of the first entry, so getNext must succeed before getType is read.
// The walk needs no initialized manager, as it lists candidates and not the methods already
// created.
std::vector<Authentication::MethodType> offerOrder(Manager& manager) {
  std::vector<Authentication::MethodType> order;
  Method::Iter iter(&manager);
  while (iter.getNext()) order.push_back(iter.getType());
  return order;
}

TEST(OfferOrder, ByManagerAndPolicy) {
  using V = std::vector<Authentication::MethodType>;
  viz::smart_ptr<Manager::Initiator> client = Manager::createInitiatorSmartPtr(alloc());
  EXPECT_EQ((V{Authentication::TypeSCRAMSHA256, Authentication::TypeSCRAMMD5}), offerOrder(*client));
  client->setPolicy(Manager::PolicyPassword);
  EXPECT_EQ((V{Authentication::TypeSCRAMSHA256, Authentication::TypeSCRAMMD5}), offerOrder(*client));
  // Kerberos leads the external methods when the system's GSS-API library
  // provides Kerberos 5.
  namespace GSS = Authentication::GSS;
  const GSS::Oid kerberos5("1.2.840.113554.1.2.2", alloc());
  // Whether Kerberos is present depends on the machine running the test, so the expected lists are
  // completed at run time.
  const bool kerberos =
      kerberos5.containedIn(GSS::Manager::getInstance().getProvidedMechanisms(alloc()));
  V external{Authentication::TypeSAML, Authentication::TypeZemLogon};
  if (kerberos) external.insert(external.begin(), Authentication::TypeGSSAPI);
  client->setPolicy(Manager::PolicyExternal);
  EXPECT_EQ(external, offerOrder(*client));
  client->setPolicy(Manager::PolicySessionCookie);
  EXPECT_EQ((V{Authentication::TypeSessionCookie}), offerOrder(*client));

  OtherManager acceptor(Manager::TypeAcceptor);
  // An acceptor offers the external methods, then the session cookie, then SCRAMSHA256; SCRAMMD5
  // is offered by clients but not here.
  V server{Authentication::TypeSAML, Authentication::TypeZemLogon,
           Authentication::TypeSessionCookie, Authentication::TypeSCRAMSHA256};
  if (kerberos) server.insert(server.begin(), Authentication::TypeGSSAPI);
  EXPECT_EQ(server, offerOrder(acceptor));
  // A client with a password policy but no logon name offers nothing.
  viz::smart_ptr<Manager::Initiator> nameless = Manager::createInitiatorSmartPtr(alloc());
  nameless->setPolicy(Manager::PolicyPassword);
  // The missing name counts in initialize, not in the walk, which listed the SCRAM methods for the
  // unnamed client above. PolicyPassword also rules out the fallback to external methods seen in
  // InitializeRules, so the list stays empty.
  EXPECT_FALSE(nameless->initialize(true));
  EXPECT_EQ(nullptr, nameless->getFirstMethod());
}

}  // namespace
