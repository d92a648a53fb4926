// The server side of the SCRAM methods: reply layout, edge cases, and full
// exchanges against the client side.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Authentication/Manager/MethodSCRAM.hpp"
#include "testsupport/Authentication/MethodSteps.hpp"

namespace Authentication {
namespace {

using namespace testing;
using Crypto::Primitive::SCRAM;

// One row of expected sizes and names for each SCRAM method, so that a test body runs once per
// method and takes its numbers from here.
struct Flavour {
  MethodType type;
  const char* name;
  SCRAM::HashType hash;
  std::size_t hashSize;
  std::size_t saltLength;
  std::size_t nonceLength;
  bool identifier;  // the stored verifier starts with "$1"
};

// These sizes are written out rather than read from impl::ScramSettings, so a changed setting
// makes the tests fail instead of silently changing what they expect.
const Flavour kFlavours[] = {
    {TypeSCRAMSHA256, "SCRAMSHA256", SCRAM::TypeSHA256, 32, 16, 48, true},
    {TypeSCRAMMD5, "SCRAMMD5", SCRAM::TypeMD5, 16, 8, 32, false},
};

// The stored verifier of password with the salt 0x10, 0x11, ..., built from
// the primitive, not from the method.
Bytes storedVerifier(const Flavour& f, const std::string& password, Bytes* saltOut = nullptr) {
  Bytes salt;
  // With 16 salt bytes this gives 0x10 to 0x1F, with 8 it gives 0x10 to 0x17. A fixed salt lets a
  // test find it again in the server reply.
  for (std::size_t i = 0; i < f.saltLength; ++i)
    salt.push_back(static_cast<unsigned char>(0x10 + i));
  Bytes key(f.hashSize);
  Bytes serverKey(f.hashSize);
  SCRAM* s = SCRAM::create(f.hash, alloc());
  // Both output buffers must hold hashSize bytes. Only key goes into the stored verifier;
  // serverKey is filled and dropped.
  s->generateVerifier(key.data(), serverKey.data(), salt.data(), salt.size(), password.data(),
                      password.size(), nullptr);
  SCRAM::destroy(s);
  if (saltOut != nullptr) *saltOut = salt;
  if (f.identifier) return list({bytesOf("$1"), salt, key});
  return list({salt, key});
}

// EXPECT is used because gtest's ASSERT macros work only in functions returning void. A refused
// verifier is therefore reported, yet the method is still returned and the test goes on.
MethodPtr acceptorWith(const Flavour& f, const Bytes& verifier) {
  MethodPtr m = makeAcceptor(f.type);
  EXPECT_TRUE(m->isApplicableVerifier(verifier.data(), verifier.size()));
  EXPECT_TRUE(m->setHashedVerifier(verifier.data(), verifier.size()));
  return m;
}

// The acceptor takes a client nonce of 10 bytes, so it does not insist on the 64 that the client
// side sends. The reply's own sizes do not depend on that length.
TEST(SCRAMAcceptor, ChallengeLayoutForAShortClientNonce) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    Bytes salt;
    MethodPtr m = acceptorWith(f, storedVerifier(f, "pw", &salt));
    StepResult r = step(*m, list({bytesOf(f.name), Bytes(10, 0x5A)}));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(Manager::StatusContinue, r.status);
    const std::size_t nameLength = std::strlen(f.name);
    const std::size_t innerLength = 2 + 1 + f.saltLength + 1 + f.nonceLength;  // 68 or 44
    // For SCRAMSHA256 this is 2 + 1 + 11 + 1 + 68 = 83 bytes, for SCRAMMD5 2 + 1 + 8 + 1 + 44 =
    // 56. It must stop the test on failure, because the comparison below takes iterators into the
    // output.
    ASSERT_EQ(2 + 1 + nameLength + 1 + innerLength, r.output.size());
    Bytes expectedHead = {0x02, 0x00, static_cast<unsigned char>(nameLength)};
    expectedHead = cat(expectedHead, bytesOf(f.name));
    expectedHead = cat(expectedHead, Bytes{static_cast<unsigned char>(innerLength), 0x02, 0x00,
                                           static_cast<unsigned char>(f.saltLength)});
    expectedHead = cat(expectedHead, salt);
    expectedHead.push_back(static_cast<unsigned char>(f.nonceLength));
    // The head ends at the length byte of the server nonce: 35 bytes for SCRAMSHA256, 24 for
    // SCRAMMD5. The nonce after it is random, so only its length is checked, through the total
    // size.
    EXPECT_EQ(expectedHead, Bytes(r.output.begin(), r.output.begin() + expectedHead.size()));
  }
}

TEST(SCRAMAcceptor, ExchangeWithTheClientSide) {
  struct Case {
    const char* clientPassword;
    bool ok;
  };
  // The passwords differ only in the case of one letter, which must be enough to fail.
  const Case kCases[] = {{"Secret-1", true}, {"secret-1", false}};
  for (const Flavour& f : kFlavours) {
    for (const Case& c : kCases) {
      SCOPED_TRACE(std::string(f.name) + " " + c.clientPassword);
      MethodPtr client = makeInitiator(f.type, "user");
      ASSERT_TRUE(client->setPlainVerifier(c.clientPassword));
      MethodPtr server = acceptorWith(f, storedVerifier(f, "Secret-1"));
      StepResult c1 = step(*client, Bytes());
      ASSERT_TRUE(c1.ok);
      StepResult s1 = step(*server, c1.output);
      ASSERT_TRUE(s1.ok);
      StepResult c2 = step(*client, s1.output);
      ASSERT_TRUE(c2.ok);
      // The client reaches StatusFinal with the wrong password too, since it cannot tell. The
      // mismatch shows only when the server checks the proof.
      EXPECT_EQ(Manager::StatusFinal, c2.status);
      StepResult s2 = step(*server, c2.output);
      EXPECT_EQ(c.ok, s2.ok);
      EXPECT_EQ(c.ok ? Manager::StatusComplete : Manager::StatusError, s2.status);
      EXPECT_EQ(c.ok, server->isAuthenticated());
      if (!c.ok) continue;
      // The server's last token carries an empty second parameter. The client needs this token to
      // move from StatusFinal to StatusComplete.
      EXPECT_EQ(list({bytesOf(f.name), Bytes()}), s2.output);
      StepResult c3 = step(*client, s2.output);
      EXPECT_TRUE(c3.ok);
      EXPECT_EQ(Manager::StatusComplete, c3.status);
    }
  }
}

// Step-2 tokens built from a valid client and changed one way each.
TEST(SCRAMAcceptor, EdgeCases) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    const Bytes verifier = storedVerifier(f, "pw");
    const Bytes first = list({bytesOf(f.name), Bytes(64, 1)});
    // One byte less and one byte more than hashSize: the proof length must match exactly, so
    // neither a cut nor a padded proof may pass.
    const Bytes shortProof = list({bytesOf(f.name), list({Bytes(f.hashSize - 1, 7)})});
    const Bytes longProof = list({bytesOf(f.name), list({Bytes(f.hashSize + 1, 7)})});
    const Bytes wrongProof = list({bytesOf(f.name), list({Bytes(f.hashSize, 7)})});
    const Bytes threeParams = list({bytesOf(f.name), list({Bytes(f.hashSize, 7)}), Bytes()});
    const Bytes notAList = list({bytesOf(f.name), Bytes(f.hashSize, 7)});
    // This name is as long as "SCRAMMD5", so for that method only the characters can give it away.
    const Bytes otherName = list({bytesOf("SCRAMXXX"), list({Bytes(f.hashSize, 7)})});
    for (const Bytes* second :
         {&shortProof, &longProof, &wrongProof, &threeParams, &notAList, &otherName}) {
      // A failed method stays in its error state, so each bad token needs a new acceptor taken
      // through a valid first step.
      MethodPtr m = acceptorWith(f, verifier);
      ASSERT_TRUE(step(*m, first).ok);
      StepResult r = step(*m, *second);
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(Manager::StatusError, r.status);
      // Failed: every further input is refused.
      EXPECT_EQ(Manager::StatusError, step(*m, first).status);
      EXPECT_FALSE(m->isAuthenticated());
    }
    // Step 1 with another method name, without a nonce, or empty.
    for (const Bytes& bad :
         {list({bytesOf("SAML"), Bytes(64, 1)}), list({bytesOf(f.name)}), Bytes(), Bytes{0x02}}) {
      // The last input, a single 0x02, ends inside the two-byte parameter count, so reading it
      // must stop before the count is complete.
      MethodPtr m = acceptorWith(f, verifier);
      EXPECT_FALSE(step(*m, bad).ok);
    }
    // No stored verifier: a random salt in step 1, then step 2 fails.
    MethodPtr bare = makeAcceptor(f.type);
    // The reply must have the same salt and nonce lengths as one made with a stored verifier; the
    // failure comes only with the proof.
    StepResult s1 = step(*bare, first);
    ASSERT_TRUE(s1.ok);
    const std::vector<Bytes> p = params(s1.output.data(), s1.output.size());
    ASSERT_EQ(2u, p.size());
    const std::vector<Bytes> inner = params(p[1].data(), p[1].size());
    ASSERT_EQ(2u, inner.size());
    EXPECT_EQ(f.saltLength, inner[0].size());
    EXPECT_EQ(f.nonceLength, inner[1].size());
    EXPECT_FALSE(step(*bare, wrongProof).ok);
  }
}

TEST(SCRAMAcceptor, PlainVerifierOnlyBeforeTheExchange) {
  MethodSCRAMSHA256::Acceptor m(alloc());
  EXPECT_FALSE(m.setPlainVerifier(nullptr, 0));
  EXPECT_FALSE(m.setPlainVerifier("", 0));
  EXPECT_TRUE(m.setPlainVerifier("pw"));
  // The call returns true although the new password is ignored. The check at the end, which
  // succeeds with "pw", shows which one was kept.
  EXPECT_TRUE(m.setPlainVerifier("other"));  // kept: a password is already held
  void* data = nullptr;
  std::size_t length = 0;
  ASSERT_TRUE(m.getHashedVerifier(data, length, alloc()));
  MethodSCRAMSHA256::Acceptor check(alloc());
  ASSERT_TRUE(check.setHashedVerifier(data, length));
  // The encoded verifier belongs to the caller and is freed before checkVerifier runs, so the test
  // relies on the method holding its own copy.
  alloc().deallocate(data);
  ASSERT_TRUE(check.setPlainVerifier("pw"));
  EXPECT_TRUE(check.checkVerifier());
}

}  // namespace
}  // namespace Authentication
