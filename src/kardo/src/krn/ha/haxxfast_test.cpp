// The block-at-a-time hash paths against independent implementations:
// digests, HMACs and PBKDF2 keys against OpenSSL's libcrypto, CRC32 against
// zlib, and the SHA extension kernels against the portable ones, over one
// seeded table of random lengths and the lengths around block boundaries.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <string.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kardo/src/krn/ha/haxx.h"
#include "kardo/src/krn/ha/haxxcrc32i.h"
#include "kardo/src/krn/ha/haxxhmac.h"
#include "kardo/src/krn/ha/haxxshaext.h"
#include "testsupport/Hex.hpp"

namespace {

// Each randomised test seeds a generator of its own with this value or a small offset from it, so
// a failing run can be repeated and does not depend on which other tests ran before it.
constexpr unsigned kSeed = 20261212;

// Takes one draw per byte and keeps its low 8 bits, which moves the caller's generator on by n
// draws. Adding or reordering calls therefore changes the data drawn later in the same test.
std::vector<unsigned char> randomBytes(std::mt19937& rng, size_t n) {
  std::vector<unsigned char> v(n);
  for (unsigned char& c : v) c = static_cast<unsigned char>(rng());
  return v;
}

// Lengths around the 64- and 128-byte blocks and the padding edges, then
// random ones up to 5000.
std::vector<size_t> lengths(std::mt19937& rng) {
  // With 64-byte blocks the padding needs at least 9 bytes (one marker byte and an 8-byte length),
  // so 55 bytes still fit one block and 56 spill into a second. With 128-byte blocks it needs 17,
  // so the edge lies between 111 and 112. 119 and 120 repeat the first edge one block later.
  std::vector<size_t> v = {0, 1, 3, 8, 55, 56, 57, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 191, 192, 1000};
  // Both ends are inclusive. The CRC tests size their buffers by this maximum plus their largest
  // offset, so raising it means enlarging those buffers too. The standard leaves the
  // distribution's algorithm open, so another standard library may draw other lengths from the
  // same seed.
  std::uniform_int_distribution<size_t> any(0, 5000);
  for (int i = 0; i < 40; ++i) v.push_back(any(rng));
  return v;
}

// Pairs an algorithm code of the hashing context with the libcrypto getter for the same digest. A
// wrong pairing would make correct code fail.
struct Algorithm {
  haHashAlgorithm_et ha;
  const EVP_MD* (*md)();
};
const Algorithm kAlgorithms[] = {
    {HA_ALG_MD5, EVP_md5},       {HA_ALG_SHA1, EVP_sha1},     {HA_ALG_SHA256, EVP_sha256},
    {HA_ALG_SHA384, EVP_sha384}, {HA_ALG_SHA512, EVP_sha512},
};

// The expected digest as hexadecimal text, cut to the n bytes libcrypto reports, so that a wrong
// ctx.hashsize shows up as a mismatch as well.
std::string reference(const Algorithm& a, const std::vector<unsigned char>& m) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(m.data(), m.size(), out, &n, a.md(), nullptr);
  return testsupport::toHex(out, n);
}

TEST(HashFastPaths, DigestsMatchOpenSslInOnePieceAndInPieces) {
  std::mt19937 rng(kSeed);
  SCOPED_TRACE(kSeed);
  for (size_t len : lengths(rng)) {
    const std::vector<unsigned char> m = randomBytes(rng, len);
    for (const Algorithm& a : kAlgorithms) {
      SCOPED_TRACE(testing::Message() << "alg " << a.ha << " length " << len);
      haxx_CTX ctx;
      ASSERT_EQ(haSuccess, haInit(&ctx, a.ha));
      // For length 0 this passes an empty vector's pointer, which may be null, and still expects
      // success. haHMACUpdate, in contrast, refuses an empty piece.
      ASSERT_EQ(haSuccess, haUpdate(&ctx, m.data(), static_cast<unsigned>(len)));
      ASSERT_EQ(haSuccess, haFinal(&ctx));
      EXPECT_EQ(reference(a, m), testsupport::toHex(ctx.digest, ctx.hashsize));
      // The same message in random pieces crosses the block edges anywhere.
      ASSERT_EQ(haSuccess, haInit(&ctx, a.ha));
      // For length 0 the loop below does not run, so that case also covers an Init followed
      // directly by Final.
      size_t at = 0;
      while (at < len) {
        // Pieces are 1 to 150 bytes long, so one can be smaller than a block, fill up a partly
        // filled one, or run past a whole 128-byte block. The minimum keeps the last piece inside
        // the message.
        const size_t piece = std::min<size_t>(len - at, rng() % 150 + 1);
        ASSERT_EQ(haSuccess, haUpdate(&ctx, m.data() + at, static_cast<unsigned>(piece)));
        at += piece;
      }
      ASSERT_EQ(haSuccess, haFinal(&ctx));
      EXPECT_EQ(reference(a, m), testsupport::toHex(ctx.digest, ctx.hashsize));
    }
  }
}

TEST(HashFastPaths, ShaExtensionKernelsMatchThePortableOnes) {
  if (!impl::haShaExtensionsPresent()) GTEST_SKIP() << "no SHA extensions on this processor";
  std::mt19937 rng(kSeed);
  // More than one block makes the kernels carry the state from block to block inside a single
  // call.
  for (size_t blocks : {1u, 2u, 3u, 17u}) {
    const std::vector<unsigned char> m = randomBytes(rng, 64 * blocks);
    unsigned int a1[5], b1[5], a2[8], b2[8];
    // The starting states are random instead of the standard initial values, so a kernel that
    // ignored the state passed in would be caught. Both kernels of a pair must start from the same
    // copy, because each updates its state in place.
    for (unsigned int& w : a1) w = static_cast<unsigned int>(rng());
    for (unsigned int& w : a2) w = static_cast<unsigned int>(rng());
    memcpy(b1, a1, sizeof a1);
    memcpy(b2, a2, sizeof a2);
    impl::haSha1BlocksPortable(a1, m.data(), blocks);
    impl::haSha1BlocksExt(b1, m.data(), blocks);
    impl::haSha256BlocksPortable(a2, m.data(), blocks);
    impl::haSha256BlocksExt(b2, m.data(), blocks);
    EXPECT_EQ(0, memcmp(a1, b1, sizeof a1)) << blocks << " blocks";
    EXPECT_EQ(0, memcmp(a2, b2, sizeof a2)) << blocks << " blocks";
  }
}

TEST(HashFastPaths, HmacMatchesOpenSsl) {
  std::mt19937 rng(kSeed + 1);
  // 63, 64 and 65 surround the block size of MD5, SHA-1 and SHA-256, and 128 and 129 that of
  // SHA-384 and SHA-512. A 65-byte key is thus hashed first for SHA-256 but only padded for
  // SHA-512. Zero is left out of both length lists because haHMACAll answers haNull to it.
  for (size_t keyLen : {1u, 20u, 32u, 63u, 64u, 65u, 128u, 129u, 200u}) {
    for (size_t len : {1u, 64u, 100u, 1000u}) {
      const std::vector<unsigned char> key = randomBytes(rng, keyLen);
      const std::vector<unsigned char> m = randomBytes(rng, len);
      for (const Algorithm& a : kAlgorithms) {
        SCOPED_TRACE(testing::Message() << "alg " << a.ha << " key " << keyLen << " length " << len);
        unsigned char want[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        HMAC(a.md(), key.data(), static_cast<int>(keyLen), m.data(), len, want, &n);
        haxx_CTX ctx;
        ASSERT_EQ(haSuccess, haHMACAll(a.ha, m.data(), static_cast<unsigned>(len), key.data(),
                                       static_cast<unsigned>(keyLen), 0, 0, &ctx));
        EXPECT_EQ(testsupport::toHex(want, n), testsupport::toHex(ctx.digest, ctx.hashsize));
      }
    }
  }
}

TEST(HashFastPaths, Pbkdf2MatchesOpenSsl) {
  struct Case {
    haHashAlgorithm_et alg;
    size_t password, salt;
    unsigned iterations, keyLength;
  };
  // The key lengths cover part blocks: 95 bytes of SHA-256 are 32 + 32 + 31, 41 of SHA-1 are 20 +
  // 20 + 1, and 1 byte of SHA-384 is the start of a single block. The passwords of 100 and 200
  // bytes exceed their block sizes and are hashed first.
  const Case kCases[] = {
      {HA_ALG_SHA256, 8, 16, 1, 32},   {HA_ALG_SHA256, 32, 16, 4096, 32}, {HA_ALG_SHA256, 100, 1, 3, 95},
      {HA_ALG_SHA1, 20, 8, 1000, 20},  {HA_ALG_SHA1, 5, 40, 2, 41},       {HA_ALG_SHA512, 64, 16, 10, 64},
      {HA_ALG_SHA512, 200, 3, 2, 130}, {HA_ALG_SHA384, 1, 1, 1, 1},       {HA_ALG_MD5, 16, 16, 5, 33},
  };
  std::mt19937 rng(kSeed + 2);
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "alg " << c.alg << " iterations " << c.iterations << " key " << c.keyLength);
    const std::vector<unsigned char> password = randomBytes(rng, c.password);
    const std::vector<unsigned char> salt = randomBytes(rng, c.salt);
    const EVP_MD* md = nullptr;
    // Each algorithm used in kCases must also be in kAlgorithms, or md stays null.
    for (const Algorithm& a : kAlgorithms) {
      if (a.ha == c.alg) md = a.md();
    }
    std::vector<unsigned char> want(c.keyLength), got(c.keyLength);
    ASSERT_EQ(1, PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), static_cast<int>(c.password),
                                   salt.data(), static_cast<int>(c.salt), static_cast<int>(c.iterations), md,
                                   static_cast<int>(c.keyLength), want.data()));
    ASSERT_EQ(haSuccess, haPBKDF2(c.alg, password.data(), static_cast<unsigned>(c.password), salt.data(),
                                  static_cast<unsigned>(c.salt), c.iterations, c.keyLength, got.data()));
    EXPECT_EQ(testsupport::toHex(want.data(), want.size()), testsupport::toHex(got.data(), got.size()));
  }
}

TEST(HashFastPaths, Pbkdf2KeepsItsRefusals) {
  unsigned char out[32];
  // The array also holds the terminating NUL, so the length of 2 used below stays inside it.
  const unsigned char p[] = "pw";
  EXPECT_EQ(haNull, haPBKDF2(HA_ALG_SHA256, p, 0, p, 2, 1, 32, out));
  EXPECT_EQ(haNull, haPBKDF2(HA_ALG_SHA256, p, 2, p, 0, 1, 32, out));
  EXPECT_EQ(haNull, haPBKDF2(HA_ALG_SHA256, p, 2, nullptr, 2, 1, 32, out));
  EXPECT_EQ(haNull, haPBKDF2(HA_ALG_SHA256, p, 2, p, 2, 1, 32, nullptr));
  // The block count wraps here: (0 - 1) / 32 + 1 is 134,217,728 in 32-bit arithmetic, far above
  // the limit of 65,535.
  EXPECT_EQ(haInputTooLong, haPBKDF2(HA_ALG_SHA256, p, 2, p, 2, 1, 0, out));
}

TEST(HashFastPaths, Crc32MatchesZlibAtEveryAlignment) {
  std::mt19937 rng(kSeed + 3);
  // 6000 bytes hold the longest length, 5000, at the largest offset, 7. Eight consecutive offsets
  // meet each alignment within 8 bytes, wherever the vector's storage begins.
  const std::vector<unsigned char> m = randomBytes(rng, 6000);
  for (size_t len : lengths(rng)) {
    for (size_t offset = 0; offset < 8; ++offset) {
      SCOPED_TRACE(testing::Message() << "length " << len << " offset " << offset);
      const unsigned char* p = m.data() + offset;
      haCRC32Context c;
      haCRC32Init(&c);
      // Two pieces, so that the running value also continues across calls.
      const size_t first = len / 3;
      haCRC32Update(&c, p, static_cast<unsigned>(first));
      haCRC32Update(&c, p + first, static_cast<unsigned>(len - first));
      // The context is compared straight after the last update, so Hash must already be in zlib's
      // finished form at that point. For lengths 0 and 1 the first piece is empty and must leave
      // the value as it was.
      EXPECT_EQ(crc32(0, p, static_cast<uInt>(len)), c.Hash);
    }
  }
}

TEST(HashFastPaths, Crc32KernelsBothMatchZlib) {
  std::mt19937 rng(kSeed + 4);
  const std::vector<unsigned char> m = randomBytes(rng, 9000);
  // Without the instruction the slicing kernel is still tested; only the second comparison is left
  // out.
  const bool clmul = impl::haCrc32ClmulPresent();
  for (size_t len : lengths(rng)) {
    for (size_t offset : {0u, 1u, 5u, 8u}) {
      SCOPED_TRACE(testing::Message() << "length " << len << " offset " << offset);
      const unsigned char* p = m.data() + offset;
      // A random starting value checks continuation from an arbitrary state. At length 0 zlib
      // returns the seed itself, so a kernel must hand back ~seed unchanged.
      const uint32_t seed = static_cast<uint32_t>(rng());
      // zlib continues from a finished CRC; the kernels from its complement.
      const uint32_t want = static_cast<uint32_t>(crc32(seed, p, static_cast<uInt>(len)));
      EXPECT_EQ(want, ~impl::haCrc32Slicing(~seed, p, len));
      if (clmul) {
        EXPECT_EQ(want, ~impl::haCrc32Clmul(~seed, p, len));
      }
    }
  }
}

}  // namespace
