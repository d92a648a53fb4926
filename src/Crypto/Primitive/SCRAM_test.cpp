/*
 * Tests the SCRAM primitive with SHA-256, MD5 and SHA-1 from both ends of the exchange:
 * generateVerifier makes what a server stores, generateClient makes the client's proof, and verify
 * checks that proof against the stored verifiers. The first test compares the results with fixed
 * values, the second shows that a changed proof, salt or challenge is refused, and the rest cover
 * empty parts, the credential length and the factory. The values in kExpected hold only for the
 * bytes that Inputs builds. The first two tests also require the work area to be zero after a
 * call.
 */
#include "Crypto/Primitive/SCRAM.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/Hex.hpp"
#include "viz/base/allocator.hpp"

namespace {

using Crypto::Primitive::SCRAM;
using testsupport::toHex;

// Owns one SCRAM from the global allocator, so it is destroyed even when a failed ASSERT leaves
// the test early. A null from create is kept as it is and must not be dereferenced.
class Scram {
 public:
  explicit Scram(SCRAM::HashType type)
      : m_p(SCRAM::create(type, viz::allocator::global_allocator())) {}
  ~Scram() {
    if (m_p != nullptr) SCRAM::destroy(m_p);
  }
  SCRAM* operator->() { return m_p; }

 private:
  SCRAM* m_p;
};

// Fixed inputs and the values computed for them independently (hashlib and
// hmac of the standard library, following the formulas in SCRAM.hpp).
struct Inputs {
  std::string password = "Secret-Pass1";
  std::string salt;
  std::string cchal;
  std::string schal;
  Inputs() {
    for (int i = 0; i < 16; ++i) salt += static_cast<char>(0x10 + i);
    // The bytes wrap past 0xff: i = 36 gives 255 and i = 37 gives 262, stored as 6. A change to
    // any of these three loops invalidates kExpected.
    for (int i = 0; i < 64; ++i) cchal += static_cast<char>((i * 7 + 3) & 0xff);
    for (int i = 0; i < 48; ++i) schal += static_cast<char>((0xA0 + i) & 0xff);
  }
};

// One row per hash type. Each value is hex text with two characters per digest byte: 64 for
// SHA-256, 40 for SHA-1 and 32 for MD5.
struct Expected {
  SCRAM::HashType type;
  const char* clientVerifier;
  const char* serverVerifier;
  const char* clientKey;
  const char* clientProof;
  const char* serverProof;
};

// The SHA-256 row must stay first, because GenerateChecksCredentialLength reads kExpected[0].
const Expected kExpected[] = {
    {SCRAM::TypeSHA256, "892d161bbbb9acf33080e0117273e81edeaf6b964782144050a6d59198465fcd",
     "396a6f59877d5d71c1246eeb49c25d5b47650f4594f532600c7995ff426fbebb",
     "d179438995d3e2ead963ba1bbf991884f2b34e7863b8524ec9836bf9e5454d05",
     "084ae6508893d77fa9e2546892bb713d4c9da7b89c71ee9326763b6615842ebd",
     "9a6589f7b101d6033cc390a4cc44b5c26283246a2fee085c30289e90d3d4d517"},
    {SCRAM::TypeMD5, "86277cc0d6f37eb070ba7a6f83bc70d5", "4706974c8dbb0b3196bb2b111611b4d0",
     "9083ace9d6a24b8fb438348e5178d199", "61343b51f157dd39c3f4ffccc1138596",
     "446a83508b5e99faab25bae30599bd35"},
    {SCRAM::TypeSHA1, "74ff662d0bcc2916b36f1ed7873f4484361abf20",
     "969bad273b4e451bff64a10eda99d02b3cf03549", "ab0aabd98abf347e6ee7661d03ca46359a1b95b9",
     "7e4e5acc94f2b85ae2842d258469b33cea0bc608", "f014a0e7f74da95f22d7033f00ed7e90709c6304"},
};

// Covers four digest lengths, which is 128 bytes for SHA-256 and 64 for MD5, so an intermediate
// value left in any of them is noticed.
bool workAreaIsZero(SCRAM* s) {
  const std::uint8_t* p = s->getWorkArea();
  for (std::size_t i = 0; i < 4 * s->getHashSize(); ++i) {
    if (p[i] != 0) return false;
  }
  return true;
}

TEST(SCRAM, ValuesMatchIndependentComputation) {
  const Inputs in;
  for (const Expected& e : kExpected) {
    Scram s(e.type);
    const std::size_t n = s->getHashSize();
    // 32 bytes hold the longest digest used here. For MD5 and SHA-1 only the first n bytes are
    // compared, since the tail holds no result.
    unsigned char cv[32], sv[32], ck[32], proof[32], sproof[32], verified[32];
    s->generateVerifier(cv, sv, in.salt.data(), in.salt.size(), in.password.data(),
                        in.password.size(), ck);
    EXPECT_EQ(e.clientVerifier, toHex(cv, n));
    EXPECT_EQ(e.serverVerifier, toHex(sv, n));
    EXPECT_EQ(e.clientKey, toHex(ck, n));
    // Without a client-key buffer the client verifier is the same.
    unsigned char cv2[32], sv2[32];
    s->generateVerifier(cv2, sv2, in.salt.data(), in.salt.size(), in.password.data(),
                        in.password.size(), nullptr);
    EXPECT_EQ(toHex(cv, n), toHex(cv2, n));

    EXPECT_EQ(0, s->generateClient(proof, sproof, in.cchal.data(), in.cchal.size(),
                                   in.salt.data(), in.salt.size(), in.schal.data(),
                                   in.schal.size(), in.password.data(), in.password.size()));
    EXPECT_EQ(e.clientProof, toHex(proof, n));
    EXPECT_EQ(e.serverProof, toHex(sproof, n));
    EXPECT_TRUE(workAreaIsZero(s.operator->()));

    // verify gets the stored verifiers but no password, and still has to arrive at the server
    // proof that the client computed.
    EXPECT_EQ(0, s->verify(proof, verified, in.cchal.data(), in.cchal.size(), in.salt.data(),
                           in.salt.size(), in.schal.data(), in.schal.size(), cv, sv));
    EXPECT_EQ(e.serverProof, toHex(verified, n));
    EXPECT_TRUE(workAreaIsZero(s.operator->()));
  }
}

TEST(SCRAM, AnyFlippedBitFailsVerification) {
  const Inputs base;
  for (const Expected& e : kExpected) {
    Scram s(e.type);
    unsigned char cv[32], sv[32], proof[32];
    s->generateVerifier(cv, sv, base.salt.data(), base.salt.size(), base.password.data(),
                        base.password.size(), nullptr);
    s->generateClient(proof, nullptr, base.cchal.data(), base.cchal.size(), base.salt.data(),
                      base.salt.size(), base.schal.data(), base.schal.size(),
                      base.password.data(), base.password.size());
    for (int field = 0; field < 4; ++field) {
      // Bits 0 and 7 are the masks 0x01 and 0x80 in byte 0. Bit 13 lies in byte 1 with mask 0x20,
      // since 13 / 8 = 1 and 13 % 8 = 5.
      for (int bit : {0, 7, 13}) {
        Inputs in = base;
        unsigned char p[32];
        std::memcpy(p, proof, sizeof p);
        switch (field) {
          case 0: p[bit / 8] ^= static_cast<unsigned char>(1 << (bit % 8)); break;
          case 1: in.salt[bit / 8] ^= static_cast<char>(1 << (bit % 8)); break;
          case 2: in.cchal[bit / 8] ^= static_cast<char>(1 << (bit % 8)); break;
          case 3: in.schal[bit / 8] ^= static_cast<char>(1 << (bit % 8)); break;
        }
        unsigned char sproof[32];
        // The 0xEE filling shows whether verify writes a server proof although it refused the
        // client.
        std::memset(sproof, 0xEE, sizeof sproof);
        EXPECT_EQ(-1, s->verify(p, sproof, in.cchal.data(), in.cchal.size(), in.salt.data(),
                                in.salt.size(), in.schal.data(), in.schal.size(), cv, sv))
            << "type " << e.type << " field " << field << " bit " << bit;
        EXPECT_EQ(0xEE, sproof[0]);
        EXPECT_TRUE(workAreaIsZero(s.operator->()));
      }
    }
  }
}

TEST(SCRAM, LongPasswordAndEmptyParts) {
  Scram s(SCRAM::TypeSHA256);
  // 100 bytes exceed the 64-byte block of SHA-256, the size above which HMAC hashes a key before
  // use.
  const std::string password(100, 'p');
  unsigned char cv[32], sv[32], proof[32];
  s->generateVerifier(cv, sv, "", 0, password.data(), password.size(), nullptr);
  s->generateClient(proof, nullptr, "", 0, "", 0, "", 0, password.data(), password.size());
  EXPECT_EQ(0, s->verify(proof, nullptr, "", 0, "", 0, "", 0, cv, sv));
  // A password one character shorter must give a proof that the verifiers of the 100-byte one
  // refuse.
  const std::string other(99, 'p');
  s->generateClient(proof, nullptr, "", 0, "", 0, "", 0, other.data(), other.size());
  EXPECT_EQ(-1, s->verify(proof, nullptr, "", 0, "", 0, "", 0, cv, sv));
}

TEST(SCRAM, GenerateChecksCredentialLength) {
  const Inputs in;
  Scram s(SCRAM::TypeSHA256);
  unsigned char proof[32];
  std::memset(proof, 0xEE, sizeof proof);
  // One byte short of a SHA-256 digest: as CREDENTIAL it is refused with -2 and no output, while
  // the 12-byte password below is accepted as PLAINTEXT.
  const std::string secret31(31, 's');
  EXPECT_EQ(-2, s->generate(proof, nullptr, in.cchal.data(), in.cchal.size(), in.salt.data(),
                            in.salt.size(), in.schal.data(), in.schal.size(), secret31.data(),
                            secret31.size(), SCRAM::CREDENTIAL));
  EXPECT_EQ(0xEE, proof[0]);
  EXPECT_EQ(0, s->generate(proof, nullptr, in.cchal.data(), in.cchal.size(), in.salt.data(),
                           in.salt.size(), in.schal.data(), in.schal.size(),
                           in.password.data(), in.password.size(), SCRAM::PLAINTEXT));
  EXPECT_EQ(kExpected[0].clientProof, toHex(proof, 32));
}

TEST(SCRAM, Factory) {
  viz::allocator& a = viz::allocator::global_allocator();
  EXPECT_EQ(nullptr, SCRAM::create(static_cast<SCRAM::HashType>(0), a));
  EXPECT_EQ(nullptr, SCRAM::create(static_cast<SCRAM::HashType>(4), a));
  SCRAM* s = SCRAM::create(SCRAM::TypeMD5, a);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(16u, s->getHashSize());
  EXPECT_EQ(SCRAM::TypeMD5, s->getHashType());
  SCRAM::destroy(s);
  // destroy also has to clear the caller's own pointer.
  EXPECT_EQ(nullptr, s);
}

}  // namespace
