/*
 * Checks the three digests through the MAC interface against published results, and pins the edge
 * behaviour that callers can observe. Most cases go through digestOf, which runs one create,
 * initialize, update and final cycle with the input cut into pieces of a chosen size. The
 * remaining tests drive the calls by hand to cover ignored updates, short output lengths, a
 * repeated final, the factory and an object that lives on the stack.
 */
#include "Crypto/Primitive/MAC.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Crypto/Primitive/MD5.hpp"
#include "Crypto/Primitive/SHA1.hpp"
#include "Crypto/Primitive/SHA256.hpp"
#include "testsupport/Hex.hpp"
#include "viz/base/allocator.hpp"

namespace {

using Crypto::Primitive::MAC;
using testsupport::toHex;

struct Vector {
  MAC::Type type;
  std::string input;
  const char* digest;
};

// RFC 1321, RFC 3174 and FIPS 180-2 test vectors.
const std::string kMillionA(1000000, 'a');
// 56 bytes long: with one padding byte and the 8-byte length it needs 65, so the padding spills
// into a second 64-byte block.
const std::string kTwoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
std::vector<Vector> vectors() {
  return {
      {MAC::TypeMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {MAC::TypeMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {MAC::TypeMD5,
       "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {MAC::TypeSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {MAC::TypeSHA1, kTwoBlocks, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {MAC::TypeSHA1, kMillionA, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {MAC::TypeSHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {MAC::TypeSHA256, kTwoBlocks,
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {MAC::TypeSHA256, kMillionA,
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
}

// Ties a factory-made digest to a scope, so a test that leaves early through a failed assertion
// still returns the memory.
class Digest {
 public:
  explicit Digest(MAC::Type type) : m_p(MAC::create(type, viz::allocator::global_allocator())) {}
  ~Digest() { MAC::destroy(m_p); }
  MAC* operator->() { return m_p; }

 private:
  MAC* m_p;
};

// An empty input never enters the loop, so its digest comes from initialize followed directly by
// final.
std::string digestOf(MAC::Type type, const std::string& input, std::size_t piece) {
  Digest d(type);
  d->initialize();
  for (std::size_t pos = 0; pos < input.size(); pos += piece) {
    const std::size_t n = input.size() - pos < piece ? input.size() - pos : piece;
    d->update(input.data() + pos, n);
  }
  unsigned char out[32];
  // The buffer fits the longest digest, SHA-256. MD5 writes just 16 of the 32 bytes, so the hex
  // conversion is limited to getLength.
  d->final(out, sizeof out);
  return toHex(out, d->getLength());
}

TEST(MAC, PublishedVectorsInAnyPieces) {
  // Sizes chosen around the 64-byte block. 55 bytes plus 1 padding byte and the 8-byte length fill
  // a block exactly, and 56 no longer fits. 63, 64 and 65 leave, fill and cross a block edge, and
  // 1 << 20 exceeds the longest input, so everything goes in one update.
  const std::size_t pieces[] = {1, 55, 56, 63, 64, 65, 1 << 20};
  for (const Vector& v : vectors()) {
    for (std::size_t piece : pieces) {
      if (piece == 1 && v.input.size() > 1000) continue;  // keeps the suite fast
      EXPECT_EQ(v.digest, digestOf(v.type, v.input, piece))
          << "type " << v.type << " length " << v.input.size() << " piece " << piece;
    }
  }
}

TEST(MAC, NullOrEmptyUpdateChangesNothing) {
  for (MAC::Type t : {MAC::TypeMD5, MAC::TypeSHA1, MAC::TypeSHA256}) {
    Digest d(t);
    d->initialize();
    d->update("a", 1);
    // This call and the next each trip one half of the guard in updateInChunks: null data with a
    // length, then real data with length zero.
    d->update(nullptr, 5);
    d->update("zz", 0);
    d->update("bc", 2);
    unsigned char out[32];
    d->final(out, 32);
    EXPECT_EQ(digestOf(t, "abc", 3), toHex(out, d->getLength()));
  }
}

TEST(MAC, ShortOutputLengths) {
  unsigned char out[32];
  Digest md5(MAC::TypeMD5);
  md5->initialize();
  md5->update("abc", 3);
  std::memset(out, 0xEE, sizeof out);
  md5->final(out, 10);
  EXPECT_EQ("900150983cd24fb0d696", toHex(out, 10));
  // The 0xEE fill acts as a marker: the byte just past the requested length must keep it.
  EXPECT_EQ(0xEE, out[10]);

  Digest sha1(MAC::TypeSHA1);
  sha1->initialize();
  sha1->update("abc", 3);
  std::memset(out, 0xEE, sizeof out);
  sha1->final(out, 4);
  EXPECT_EQ("a9993e36", toHex(out, 4));
  EXPECT_EQ(0xEE, out[4]);

  Digest sha256(MAC::TypeSHA256);
  sha256->initialize();
  sha256->update("abc", 3);
  std::memset(out, 0xEE, sizeof out);
  sha256->final(out, 20);
  // SHA-256 does not truncate as the other two do: a length of 20 must leave the whole buffer
  // untouched.
  for (unsigned char c : out) EXPECT_EQ(0xEE, c);
}

TEST(MAC, SecondFinalGivesTheDigestOfAZeroState) {
  for (MAC::Type t : {MAC::TypeMD5, MAC::TypeSHA1, MAC::TypeSHA256}) {
    Digest used(t);
    used->initialize();
    used->update("abc", 3);
    unsigned char first[32];
    unsigned char second[32];
    used->final(first, 32);
    used->final(second, 32);
    // Deliberately not initialised: the constructor's state is the reference for what the first
    // final leaves behind.
    Digest fresh(t);
    unsigned char zero[32];
    fresh->final(zero, 32);
    const std::size_t n = used->getLength();
    EXPECT_NE(toHex(first, n), toHex(second, n));
    EXPECT_EQ(toHex(zero, n), toHex(second, n));
  }
}

TEST(MAC, FactoryAndLengths) {
  viz::allocator& a = viz::allocator::global_allocator();
  EXPECT_EQ(nullptr, MAC::create(static_cast<MAC::Type>(0), a));
  EXPECT_EQ(nullptr, MAC::create(static_cast<MAC::Type>(4), a));
  MAC::destroy(nullptr);
  EXPECT_EQ(16u, Digest(MAC::TypeMD5)->getLength());
  EXPECT_EQ(20u, Digest(MAC::TypeSHA1)->getLength());
  EXPECT_EQ(32u, Digest(MAC::TypeSHA256)->getLength());
}

// A digest may also be a plain local or member. Its destructor then does the cleanup, and
// MAC::destroy must not be called, since the storage did not come from the allocator.
TEST(MAC, EmbeddedByValue) {
  Crypto::Primitive::SHA256 d(viz::allocator::global_allocator());
  d.initialize();
  d.update("abc", 3);
  unsigned char out[32];
  d.final(out, 32);
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad", toHex(out, 32));
}

}  // namespace
