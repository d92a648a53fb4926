/*
 * Drives the client side of both SCRAM methods with hand-built server tokens, and checks the bytes
 * it sends, the status it reports and the state it ends in. An exchange starts with an empty input
 * that yields the nonce token, goes on with a challenge that yields the proof, and ends with the
 * connect reply. A password must be set before the challenge arrives, and a method that has failed
 * or finished is replaced by a new one for the next case. Further tests make and check stored
 * verifiers and cover the factory, logon names and MethodInfo.
 */
#include "Authentication/Manager/MethodSCRAM.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/ScramTestServer.hpp"

namespace {

using Authentication::Manager;
using Authentication::Method;
using Authentication::impl::MethodSCRAM;
using namespace Authentication::testing;

// Owns a client method made by the factory.
class ClientMethod {
 public:
  // The downcast holds only for the two SCRAM types, whose classes derive from MethodSCRAM. The
  // user must not be empty, because the factory then returns null and the calls through -> would
  // have no object.
  ClientMethod(Authentication::MethodType type, const char* user)
      : m_p(static_cast<MethodSCRAM*>(Method::create(type, user, alloc()))) {}
  ~ClientMethod() { Method::destroy(m_p); }
  MethodSCRAM* operator->() { return m_p; }
  MethodSCRAM* get() { return m_p; }

  // Runs one evaluate call. Empty input goes in as null with length 0, which is how an exchange
  // starts. The output lies in memory of the method, so it is copied at once and stays valid after
  // the next step; a null output becomes an empty token.
  bool step(const Bytes& input, Bytes& output, Manager::Status& status) {
    void* out = nullptr;
    std::size_t outLength = 0;
    const bool ok =
        m_p->evaluate(input.empty() ? nullptr : input.data(), input.size(), out, outLength, status);
    const unsigned char* p = static_cast<const unsigned char*>(out);
    output = out == nullptr ? Bytes() : Bytes(p, p + outLength);
    return ok;
  }

 private:
  // Owned, and destroyed once in the destructor. Do not copy a ClientMethod: both copies would
  // destroy the same method.
  MethodSCRAM* m_p;
};

Bytes run(std::size_t n, unsigned char c) { return Bytes(n, c); }

TEST(MethodSCRAM, StepOneSendsNameAndRandomNonce) {
  ClientMethod m(Authentication::TypeSCRAMSHA256, "user");
  Bytes token;
  Manager::Status status = Manager::StatusInitial;
  ASSERT_TRUE(m.step(Bytes(), token, status));
  EXPECT_EQ(Manager::StatusContinue, status);
  // 2 count bytes, 1 + 11 for the name and 1 + 64 for the nonce make 79.
  ASSERT_EQ(79u, token.size());
  const Bytes head = cat(Bytes{0x02, 0x00, 0x0B}, bytesOf("SCRAMSHA256"));
  EXPECT_EQ(head, Bytes(token.begin(), token.begin() + 14));
  // The nonce's length byte, 0x40 = 64, follows the 14 bytes of head; the nonce itself starts at
  // index 15.
  EXPECT_EQ(0x40, token[14]);
  // Not derived from the logon name, and new for every method.
  ClientMethod other(Authentication::TypeSCRAMSHA256, "user");
  Bytes token2;
  ASSERT_TRUE(other.step(Bytes(), token2, status));
  // Both tokens share their first 15 bytes, so a difference can only lie in the nonce.
  EXPECT_NE(token, token2);
  EXPECT_EQ(MethodSCRAM::ClientNounceSent, m->getInternalStatus());

  // A long logon name does not make the nonce predictable.
  const std::string longName(70, 'n');
  // 70 characters are more than the 64 nonce bytes, so a nonce filled from the name would equal
  // the name's first 64 characters.
  ClientMethod named(Authentication::TypeSCRAMSHA256, longName.c_str());
  ASSERT_TRUE(named.step(Bytes(), token, status));
  EXPECT_NE(Bytes(longName.begin(), longName.begin() + 64), Bytes(token.begin() + 15, token.end()));
}

// The rule works on the unsigned difference between list length and challengeBase. A shorter list
// does not give a negative number but one near 2^64, which can still be a multiple of
// challengeStep. That is why 2 + 17 + 31 = 50 and 2 + 9 + 17 = 28 pass, while 2 + 9 + 34 = 45 does
// not. Passing is not enough: the bytes must also parse as a list. run(50, 1) would announce
// 0x0101 = 257 parameters, far more than 48 bytes can hold.
TEST(MethodSCRAM, ChallengeListLengthRule) {
  struct Case {
    Authentication::MethodType type;
    Bytes challenge;
    bool accepted;
  } cases[] = {
      // SCRAMSHA256: 68 bytes, the documented layout.
      {Authentication::TypeSCRAMSHA256, list({run(16, 1), run(48, 2)}), true},
      // 69 bytes break the length rule.
      {Authentication::TypeSCRAMSHA256, cat(list({run(16, 1), run(48, 2)}), Bytes{0}), false},
      // 50 bytes pass the rule by wrap-around; a valid list is taken ...
      {Authentication::TypeSCRAMSHA256, list({run(16, 1), run(30, 2)}), true},
      // ... anything else of 50 bytes is not.
      {Authentication::TypeSCRAMSHA256, run(50, 1), false},
      {Authentication::TypeSCRAMSHA256, list({run(16, 1), run(45, 2), run(0, 0)}), false},
      // SCRAMMD5: 44 bytes, and 28 by wrap-around.
      {Authentication::TypeSCRAMMD5, list({run(8, 1), run(32, 2)}), true},
      {Authentication::TypeSCRAMMD5, list({run(8, 1), run(16, 2)}), true},
      {Authentication::TypeSCRAMMD5, list({run(8, 1), run(33, 2)}), false},
  };
  for (const Case& c : cases) {
    ClientMethod m(c.type, "user");
    // The proof is computed from the password, so without one an accepted challenge could not be
    // told from a refused one.
    m->setPlainVerifier("pw");
    Bytes token;
    Manager::Status status = Manager::StatusInitial;
    ASSERT_TRUE(m.step(Bytes(), token, status));
    const Bytes reply = list({bytesOf(m->getMethodName()), c.challenge});
    EXPECT_EQ(c.accepted, m.step(reply, token, status))
        << m->getMethodName() << " challenge of " << c.challenge.size();
    EXPECT_EQ(c.accepted ? Manager::StatusFinal : Manager::StatusError, status);
    if (c.accepted) {
      // name, then the proof list: count 1 and the proof.
      const std::size_t proof = c.type == Authentication::TypeSCRAMSHA256 ? 32 : 16;
      const std::vector<Bytes> p = params(token.data(), token.size());
      ASSERT_EQ(2u, p.size());
      // The inner list adds two count bytes and one length byte to the proof: 35 bytes for
      // SCRAMSHA256, 19 for SCRAMMD5.
      EXPECT_EQ(proof + 3, p[1].size());
    }
  }
}

TEST(MethodSCRAM, RepliesForAnotherNameOrShapeAreRefused) {
  const Bytes challenge = list({run(16, 1), run(48, 2)});
  const Bytes replies[] = {
      list({bytesOf("scramsha256"), challenge}),
      list({bytesOf("SCRAMSHA256"), challenge, Bytes{1}}),
      list({bytesOf("SCRAMSHA256")}),
      Bytes{0x02, 0x00, 0x0B},  // cut short
  };
  // The first reply shows that the method name is compared with case. The last announces a name of
  // 11 bytes and ends there.
  for (const Bytes& reply : replies) {
    ClientMethod m(Authentication::TypeSCRAMSHA256, "user");
    m->setPlainVerifier("pw");
    Bytes token;
    Manager::Status status = Manager::StatusInitial;
    ASSERT_TRUE(m.step(Bytes(), token, status));
    // isApplicableToken must refuse what evaluate refuses. It is asked first, while the method
    // still waits for the challenge.
    EXPECT_FALSE(m->isApplicableToken(reply.data(), reply.size()));
    EXPECT_FALSE(m.step(reply, token, status));
    EXPECT_EQ(Manager::StatusError, status);
    EXPECT_EQ(MethodSCRAM::Error, m->getInternalStatus());
    // The first step had filled token, so an empty one shows that a failure hands out no output.
    EXPECT_TRUE(token.empty());
  }
}

TEST(MethodSCRAM, ConnectReplyCompletesWhateverItsSecondParameter) {
  ClientMethod m(Authentication::TypeSCRAMMD5, "user");
  m->setPlainVerifier("pw");
  Bytes token;
  Manager::Status status = Manager::StatusInitial;
  ASSERT_TRUE(m.step(Bytes(), token, status));
  ASSERT_TRUE(m.step(list({bytesOf("SCRAMMD5"), list({run(8, 1), run(32, 2)})}), token, status));
  // Once the proof is sent the client counts as completed, but not as authenticated: that waits
  // for the server's connect reply.
  EXPECT_TRUE(m->isCompleted());
  EXPECT_FALSE(m->isAuthenticated());
  // 16 arbitrary bytes are accepted because only the method name of this reply matters to the
  // client.
  ASSERT_TRUE(m.step(list({bytesOf("SCRAMMD5"), run(16, 9)}), token, status));
  EXPECT_EQ(Manager::StatusComplete, status);
  EXPECT_TRUE(m->isAuthenticated());
  EXPECT_TRUE(token.empty());
  // Nothing follows.
  EXPECT_FALSE(m.step(list({bytesOf("SCRAMMD5"), Bytes{1}}), token, status));
  EXPECT_EQ(Manager::StatusError, status);
}

TEST(MethodSCRAM, HashedVerifiers) {
  ClientMethod m(Authentication::TypeSCRAMSHA256, "user");
  // A null pointer is refused even with a length of 3, before anything is read from it.
  EXPECT_FALSE(m->setPlainVerifier(nullptr, 3));
  EXPECT_FALSE(m->setPlainVerifier("", 0));
  ASSERT_TRUE(m->setPlainVerifier("Secret-Pass1"));
  void* v1 = nullptr;
  std::size_t l1 = 0;
  void* v2 = nullptr;
  std::size_t l2 = 0;
  // Two verifiers from the same method and password, so the salt is the only input that can make
  // them differ.
  ASSERT_TRUE(m->getHashedVerifier(v1, l1, alloc()));
  ASSERT_TRUE(m->getHashedVerifier(v2, l2, alloc()));
  ASSERT_EQ(2u + 3 + 17 + 33, l1);  // header, "$1", salt, stored key
  EXPECT_NE(0, std::memcmp(v1, v2, l1));  // a fresh salt each time
  for (void* v : {v1, v2}) {
    // New methods are used for checking, so nothing but the encoded bytes carries over from the
    // method that made them.
    ClientMethod checker(Authentication::TypeSCRAMSHA256, "user");
    EXPECT_TRUE(checker->isApplicableVerifier(v, l1));
    ASSERT_TRUE(checker->setHashedVerifier(v, l1));
    checker->setPlainVerifier("Secret-Pass1");
    EXPECT_TRUE(checker->checkVerifier());
    // A successful checkVerifier also sets the authenticated state, without any token exchange.
    EXPECT_TRUE(checker->isAuthenticated());
    ClientMethod wrong(Authentication::TypeSCRAMSHA256, "user");
    wrong->setHashedVerifier(v, l1);
    wrong->setPlainVerifier("Secret-Pass2");
    EXPECT_FALSE(wrong->checkVerifier());
  }
  alloc().deallocate(v1);
  alloc().deallocate(v2);

  // "$1x" is accepted as well, so the identifier need not be exactly "$1".
  const Bytes longId = list({bytesOf("$1x"), run(16, 1), run(32, 2)});
  EXPECT_TRUE(m->isApplicableVerifier(longId.data(), longId.size()));
  const Bytes md5Form = list({run(8, 1), run(16, 2)});
  // The SCRAMMD5 form has two parameters and no identifier, which lets the two methods tell their
  // stored verifiers apart.
  EXPECT_FALSE(m->isApplicableVerifier(md5Form.data(), md5Form.size()));
  ClientMethod md5(Authentication::TypeSCRAMMD5, "user");
  EXPECT_TRUE(md5->isApplicableVerifier(md5Form.data(), md5Form.size()));
}

TEST(MethodSCRAM, FactoryAndLogonName) {
  // The factory signals failure with null: for an empty logon name, and for types it does not
  // make.
  EXPECT_EQ(nullptr, Method::create(Authentication::TypeSCRAMSHA256, "", alloc()));
  EXPECT_EQ(nullptr, Method::create(Authentication::TypeSpnegoInternal, "user", alloc()));
  EXPECT_EQ(nullptr, Method::create(Authentication::TypePlain, "user", alloc()));
  ClientMethod m(Authentication::TypeSCRAMMD5, "User");
  EXPECT_STREQ("SCRAMMD5", m->getMethodName());
  EXPECT_STREQ("PASSWORD", m->getMethodNameForView());
  EXPECT_EQ(Authentication::TypeSCRAMMD5, m->getType());
  // On a method that already has a logon name, setLogonName acts as a comparison with case: the
  // same name gives true, another gives false. The name read back below is still the first one.
  EXPECT_TRUE(m->setLogonName("User"));
  EXPECT_FALSE(m->setLogonName("user"));
  viz::string name(alloc());
  m->getLogonName(name);
  EXPECT_STREQ("User", name.c_str());
  viz::string a("SCRAMSHA256", alloc());
  viz::string b("scramsha256", alloc());
  // One character short, so a comparison that stopped at the end of the shorter string would
  // wrongly report a match.
  viz::string c("scramsha25", alloc());
  EXPECT_TRUE(Method::compareIgnoreCase(a, b));
  EXPECT_FALSE(Method::compareIgnoreCase(a, c));
}

TEST(MethodInfo, PendingException) {
  Authentication::MethodInfo info;
  // A new MethodInfo counts as unsuccessful until a result is set.
  EXPECT_TRUE(info.wasUnsuccessful());
  info.setResult(Authentication::MethodInfo::Success);
  EXPECT_TRUE(info.wasSuccessful());
  EXPECT_FALSE(info.hasPendingException());
}

}  // namespace
