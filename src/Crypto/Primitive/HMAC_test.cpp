/*
 * Checks the three HMACs against published values, at the key length where hashing begins, and for
 * output truncation and reuse of one object. Most checks go through hmacOf, which keys a fresh
 * object, feeds the message in pieces and returns the result as hex. Keyed owns the object so that
 * it is destroyed when its scope ends.
 */
#include "Crypto/Primitive/HMAC.hpp"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "testsupport/Hex.hpp"
#include "viz/base/allocator.hpp"

namespace {

using Crypto::Primitive::HMAC;
using testsupport::toHex;

class Keyed {
 public:
  // Only creates the object; the caller must still call initialize with a key before feeding data.
  explicit Keyed(HMAC::Type type) : m_p(HMAC::create(type, viz::allocator::global_allocator())) {}
  ~Keyed() { HMAC::destroy(m_p); }
  HMAC* operator->() { return m_p; }

 private:
  HMAC* m_p;
};

// Feeds the data in pieces of at most `piece` bytes: the 28-byte message takes 28 updates with
// piece 1 and a single one with piece 64. Empty data leads to no update at all.
std::string hmacOf(HMAC::Type type, const std::string& key, const std::string& data,
                   std::size_t piece = 1 << 20) {
  Keyed h(type);
  h->initialize(key.data(), key.size());
  for (std::size_t pos = 0; pos < data.size(); pos += piece) {
    const std::size_t n = data.size() - pos < piece ? data.size() - pos : piece;
    h->update(data.data() + pos, n);
  }
  unsigned char out[32];
  // Asking for 32 bytes is fine for the shorter digests too, because final writes no more than the
  // digest length. Only that many bytes are then converted.
  h->final(out, sizeof out);
  return toHex(out, h->getLength());
}

const std::string kHiThere = "Hi There";
const std::string kJefe = "what do ya want for nothing?";
const std::string kLargeKey = "Test Using Larger Than Block-Size Key - Hash Key First";

struct Vector {
  HMAC::Type type;
  std::string key;
  std::string data;
  const char* mac;
};

// RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-256), cases 1, 2 and 6.
TEST(HMAC, PublishedVectors) {
  const Vector vectors[] = {
      {HMAC::TypeMD5, std::string(16, '\x0b'), kHiThere, "9294727a3638bb1c13f48ef8158bfc9d"},
      {HMAC::TypeMD5, "Jefe", kJefe, "750c783e6ab0b503eaa86e310a5db738"},
      {HMAC::TypeMD5, std::string(80, '\xaa'), kLargeKey, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {HMAC::TypeSHA1, std::string(20, '\x0b'), kHiThere,
       "b617318655057264e28bc0b6fb378c8ef146be00"},
      {HMAC::TypeSHA1, "Jefe", kJefe, "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {HMAC::TypeSHA1, std::string(80, '\xaa'), kLargeKey,
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {HMAC::TypeSHA256, std::string(20, '\x0b'), kHiThere,
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {HMAC::TypeSHA256, "Jefe", kJefe,
       "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {HMAC::TypeSHA256, std::string(131, '\xaa'), kLargeKey,
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Vector& v : vectors) {
    // The result must not depend on how the message is cut up. The sizes lie around the 64-byte
    // block and around 56, where SHA padding no longer fits into the same block.
    for (std::size_t piece : {1, 55, 56, 63, 64, 65, 1 << 20}) {
      EXPECT_EQ(v.mac, hmacOf(v.type, v.key, v.data, piece))
          << "type " << v.type << " key length " << v.key.size() << " piece " << piece;
    }
  }
}

// Pins the switch between the two key paths: 64 bytes fill the block exactly, and one more byte
// makes the key be hashed first.
TEST(HMAC, KeyOf64BytesIsUsedDirectlyAndOf65IsHashed) {
  EXPECT_EQ("d62ad25bb128e96ab6ef43464aaf2bb91b5b85f013381e9ba6be747e8d0911b2",
            hmacOf(HMAC::TypeSHA256, std::string(64, 'k'), "msg"));
  EXPECT_EQ("c65585780e821bd312cfaa440c33cb28d6af6b323d4977ae83934834ce589e38",
            hmacOf(HMAC::TypeSHA256, std::string(65, 'k'), "msg"));
}

TEST(HMAC, OutputLengthAndRekeying) {
  Keyed h(HMAC::TypeSHA1);
  unsigned char out[40];
  // The fill value shows where writing stops: out[8] must survive the truncated call, and out[20]
  // the call that offers all 40 bytes.
  std::memset(out, 0xEE, sizeof out);
  h->initialize("Jefe", 4);
  h->update(kJefe.data(), kJefe.size());
  h->final(out, 8);
  EXPECT_EQ("effcdf6ae5eb2fa2", toHex(out, 8));
  EXPECT_EQ(0xEE, out[8]);
  // A second message on the same object after keying again.
  h->initialize("Jefe", 4);
  // Called between keying and the message to show that neither call disturbs the digest state: the
  // result below is still the published one.
  h->precalc(out, 4);
  h->import(out, 4);
  h->update(kJefe.data(), kJefe.size());
  h->final(out, sizeof out);
  EXPECT_EQ("effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", toHex(out, 20));
  EXPECT_EQ(0xEE, out[20]);
}

TEST(HMAC, Factory) {
  // 0 is not one of the enumerators, so the factory's switch matches nothing and null comes back.
  EXPECT_EQ(nullptr, HMAC::create(static_cast<HMAC::Type>(0), viz::allocator::global_allocator()));
  HMAC::destroy(nullptr);
  // The temporary lives until the end of the full expression, so the object still exists when
  // getLength is called.
  EXPECT_EQ(16u, Keyed(HMAC::TypeMD5)->getLength());
  EXPECT_EQ(20u, Keyed(HMAC::TypeSHA1)->getLength());
  EXPECT_EQ(32u, Keyed(HMAC::TypeSHA256)->getLength());
}

}  // namespace
