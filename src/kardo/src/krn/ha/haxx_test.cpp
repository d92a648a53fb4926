#include "kardo/src/krn/ha/haxx.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "testsupport/Hex.hpp"

namespace {

const unsigned char* u(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

struct DigestCase {
  haHashAlgorithm_et alg;
  const char* message;
  const char* digest;
};

// Published vectors of RFC 1321 and FIPS 180. The 62-byte MD5 message, the
// 56-byte SHA-1/SHA-256 message and the 112-byte SHA-384/SHA-512 message leave
// no room for the length behind the padding byte, so they need two final
// blocks.
const DigestCase kDigestCases[] = {
    {HA_ALG_MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {HA_ALG_MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {HA_ALG_MD5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {HA_ALG_MD5, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {HA_ALG_MD5, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {HA_ALG_SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {HA_ALG_SHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {HA_ALG_SHA256, "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {HA_ALG_SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {HA_ALG_SHA256, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {HA_ALG_SHA384, "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {HA_ALG_SHA384,
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
     "opqrstnopqrstu",
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {HA_ALG_SHA512, "",
     "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce47d0d13c5d85f2b0ff8318d2877eec2f63b931"
     "bd47417a81a538327af927da3e"},
    {HA_ALG_SHA512, "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d44"
     "23643ce80e2a9ac94fa54ca49f"},
    {HA_ALG_SHA512,
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmn"
     "opqrstnopqrstu",
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329"
     "eeb6dd26545e96e55b874be909"},
    {HA_ALG_CRC32, "123456789", "cbf43926"},
};

TEST(HaHash, PublishedVectorsInOneCall) {
  for (const DigestCase& c : kDigestCases) {
    SCOPED_TRACE(std::string(haGetAlgorithmName(c.alg)) + " of \"" + c.message + "\"");
    haxx_CTX ctx;
    ASSERT_EQ(haSuccess, haHashAll(&ctx, u(c.message), static_cast<unsigned>(strlen(c.message)), c.alg, 0, 0));
    EXPECT_EQ(c.digest, testsupport::toHex(ctx.digest, ctx.hashsize));
  }
}

TEST(HaHash, PublishedVectorsFedByteByByte) {
  for (const DigestCase& c : kDigestCases) {
    SCOPED_TRACE(std::string(haGetAlgorithmName(c.alg)) + " of \"" + c.message + "\"");
    haxx_CTX ctx;
    ASSERT_EQ(haSuccess, haInit(&ctx, c.alg));
    for (const char* p = c.message; *p != '\0'; ++p) ASSERT_EQ(haSuccess, haUpdate(&ctx, u(p), 1));
    ASSERT_EQ(haSuccess, haFinal(&ctx));
    EXPECT_EQ(c.digest, testsupport::toHex(ctx.digest, ctx.hashsize));
  }
}

TEST(HaHash, MillionTimesA) {
  std::string a(1000000, 'a');
  haxx_CTX ctx;
  ASSERT_EQ(haSuccess, haHashAll(&ctx, u(a.data()), static_cast<unsigned>(a.size()), HA_ALG_SHA1, 0, 0));
  EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", testsupport::toHex(ctx.digest, 20));
}

// Lengths around the padding boundary (55/56/63/64 for 64-byte blocks,
// 111/112/127/128 for 128-byte blocks), each checked against digests of a
// message of that many "x" computed once by an independent implementation.
TEST(HaHash, PaddingBoundaries) {
  struct Case {
    unsigned len;
    const char* sha1;
    const char* md5;
  };
  const Case cases[] = {
      {55, "cef734ba81a024479e09eb5a75b6ddae62e6abf1", "04364420e25c512fd958a70738aa8f72"},
      {56, "901305367c259952f4e7af8323f480d59f81335b", "668a72d5ba17f08e62dabcafad6db14b"},
      {63, "0ddc4e0cccd9a12850deb5abb0853a4425559fec", "7dc2ca208106a2f703567bdff99d8981"},
      {64, "bb2fa3ee7afb9f54c6dfb5d021f14b1ffe40c163", "c1bb4f81d892b2d57947682aeb252456"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.len);
    std::string m(c.len, 'x');
    haxx_CTX ctx;
    ASSERT_EQ(haSuccess, haHashAll(&ctx, u(m.data()), c.len, HA_ALG_SHA1, 0, 0));
    EXPECT_EQ(c.sha1, testsupport::toHex(ctx.digest, 20));
    ASSERT_EQ(haSuccess, haHashAll(&ctx, u(m.data()), c.len, HA_ALG_MD5, 0, 0));
    EXPECT_EQ(c.md5, testsupport::toHex(ctx.digest, 16));
  }
  const struct {
    unsigned len;
    const char* sha512_prefix;
  } big[] = {{111, "9a2a120825c2319867758ec277924f6f"},
             {112, "a3722b515ef40c910f2419f6e0da8ca5"},
             {127, "1d5a8893e7b7ed83d485d26f88cfb846"},
             {128, "e2e22f8422b54b06e35c3ea30a383d1d"}};
  for (const auto& c : big) {
    SCOPED_TRACE(c.len);
    std::string m(c.len, 'x');
    haxx_CTX ctx;
    ASSERT_EQ(haSuccess, haHashAll(&ctx, u(m.data()), c.len, HA_ALG_SHA512, 0, 0));
    EXPECT_EQ(c.sha512_prefix, testsupport::toHex(ctx.digest, 16));
  }
}

TEST(HaHash, HexAndBase64Forms) {
  haxx_CTX ctx;
  ASSERT_EQ(haSuccess, haHashAll(&ctx, u("abc"), 3, HA_ALG_SHA1, 1, 1));
  EXPECT_STREQ("A9993E364706816ABA3E25717850C26C9CD0D89D", ctx.hex_encoded_digest);
  EXPECT_EQ(40u, ctx.hex_encoded_len);
  EXPECT_STREQ("qZk+NkcGgWq6PiVxeFDCbJzQ2J0=", ctx.base64_encoded_digest);
  EXPECT_EQ(28u, ctx.base64_encoded_len);

  // The longest digest: 88 Base64 characters and the terminator fill the field.
  ASSERT_EQ(haSuccess, haHashAll(&ctx, u("abc"), 3, HA_ALG_SHA512, 1, 1));
  EXPECT_EQ(128u, ctx.hex_encoded_len);
  EXPECT_EQ(88u, ctx.base64_encoded_len);
  EXPECT_EQ(88u, strlen(ctx.base64_encoded_digest));
  EXPECT_STREQ(
      "3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw==",
      ctx.base64_encoded_digest);
}

TEST(HaHash, NullsAndUnknownAlgorithms) {
  haxx_CTX ctx;
  EXPECT_EQ(haNull, haInit(nullptr, HA_ALG_SHA1));
  EXPECT_EQ(haSuccess, haUpdate(nullptr, nullptr, 0));  // length 0 is checked first
  EXPECT_EQ(haNull, haUpdate(nullptr, u("a"), 1));
  EXPECT_EQ(haNull, haFinal(nullptr));
  EXPECT_EQ(haAlgorithmUnknown, haInit(&ctx, static_cast<haHashAlgorithm_et>(7)));
  EXPECT_EQ(HA_ALG_INVALID, ctx.alg);
  EXPECT_EQ(haAlgorithmUnknown, haUpdate(&ctx, u("a"), 1));
  EXPECT_EQ(haAlgorithmUnknown, haFinal(&ctx));
  EXPECT_EQ(haAlgorithmUnknown, haHexEncodeDigest(&ctx));
}

TEST(HaHash, ShaRefusesInputAfterResult) {
  haSHA1Context c;
  unsigned char d1[20], d2[20];
  ASSERT_EQ(haSuccess, haSHA1Reset(&c));
  ASSERT_EQ(haSuccess, haSHA1Input(&c, u("abc"), 3));
  ASSERT_EQ(haSuccess, haSHA1Result(&c, d1));
  ASSERT_EQ(haSuccess, haSHA1Result(&c, d2));  // a repeated result is the same digest
  EXPECT_EQ(testsupport::toHex(d1, 20), testsupport::toHex(d2, 20));
  EXPECT_EQ(haStateError, haSHA1Input(&c, u("d"), 1));
  EXPECT_EQ(haStateError, haSHA1Result(&c, d2));
  EXPECT_EQ(haSuccess, haSHA1Reset(&c));
  EXPECT_EQ(haSuccess, haSHA1Input(&c, u("abc"), 3));
  EXPECT_EQ(haNull, haSHA1Input(&c, nullptr, 1));
  EXPECT_EQ(haNull, haSHA1Result(&c, nullptr));

  // The same through the context, for every SHA algorithm.
  for (haHashAlgorithm_et alg : {HA_ALG_SHA1, HA_ALG_SHA256, HA_ALG_SHA384, HA_ALG_SHA512}) {
    SCOPED_TRACE(haGetAlgorithmName(alg));
    haxx_CTX ctx;
    ASSERT_EQ(haSuccess, haHashAll(&ctx, u("abc"), 3, alg, 0, 0));
    const std::string first = testsupport::toHex(ctx.digest, ctx.hashsize);
    ASSERT_EQ(haSuccess, haFinal(&ctx));
    EXPECT_EQ(first, testsupport::toHex(ctx.digest, ctx.hashsize));
    EXPECT_EQ(haStateError, haUpdate(&ctx, u("d"), 1));
    EXPECT_EQ(haStateError, haFinal(&ctx));
  }
}

TEST(HaHash, LengthCounterOverflowCorruptsTheContext) {
  haSHA256Context c;
  ASSERT_EQ(haSuccess, haSHA256Reset(&c));
  c.Length_High = 0xFFFFFFFFu;
  c.Length_Low = 0xFFFFFFF0u;  // room for exactly one more byte
  EXPECT_EQ(haInputTooLong, haSHA256Input(&c, u("ab"), 2));
  EXPECT_EQ(haInputTooLong, haSHA256Input(&c, u("a"), 1));  // corrupted stays corrupted
  ASSERT_EQ(haSuccess, haSHA256Reset(&c));
  c.Length_High = 0xFFFFFFFFu;
  c.Length_Low = 0xFFFFFFF0u;
  EXPECT_EQ(haSuccess, haSHA256Input(&c, u("a"), 1));
  EXPECT_EQ(haInputTooLong, haSHA256Input(&c, u("a"), 1));
  unsigned char d[32];
  EXPECT_EQ(haInputTooLong, haSHA256Result(&c, d));

  haSHA512Context c5;
  ASSERT_EQ(haSuccess, haSHA512Reset(&c5));
  c5.Length_High = ~0ull;
  c5.Length_Low = ~0ull - 15;
  EXPECT_EQ(haSuccess, haSHA512Input(&c5, u("a"), 1));
  EXPECT_EQ(haInputTooLong, haSHA512Input(&c5, u("a"), 1));
}

TEST(HaHash, Md5FinalWipesItsContext) {
  haMD5_CTX c;
  haMD5Init(&c);
  haMD5Update(&c, u("abc"), 3);
  haMD5Update(&c, nullptr, 3);  // ignored
  unsigned char d[16];
  haMD5Final(d, &c);
  EXPECT_EQ("900150983cd24fb0d6963f7d28e17f72", testsupport::toHex(d, 16));
  const haMD5_CTX zero = {};
  EXPECT_EQ(0, memcmp(&zero, &c, sizeof c));
}

TEST(HaHexEncodeBlob, Spacing) {
  const unsigned char b[3] = {0x01, 0xAB, 0xFF};
  char out[16];
  ASSERT_EQ(7u, haHexEncodeBlob(b, 3, out, 2));
  EXPECT_EQ("01AB FF", std::string(out, 7));
  ASSERT_EQ(6u, haHexEncodeBlob(b, 3, out, 0));
  EXPECT_EQ("01ABFF", std::string(out, 6));
  ASSERT_EQ(9u, haHexEncodeBlob(b, 3, out, 1));
  EXPECT_EQ("01 AB FF ", std::string(out, 9));
}

TEST(HaGetAlgorithm, Names) {
  struct Case {
    const char* name;
    unsigned len;
    haHashAlgorithm_et alg;
  };
  const Case cases[] = {
      {"MD5", 3, HA_ALG_MD5},       {"md-5", 4, HA_ALG_MD5},         {"SHA1", 4, HA_ALG_SHA1},
      {"sha-1", 5, HA_ALG_SHA1},    {"sha-256", 7, HA_ALG_SHA256},   {"Sha384", 6, HA_ALG_SHA384},
      {"SHA-512", 7, HA_ALG_SHA512}, {"crc32", 5, HA_ALG_CRC32},     {"CRC-32", 6, HA_ALG_CRC32},
      {"SHA256", 5, HA_ALG_INVALID}, {"SHA", 3, HA_ALG_INVALID},     {"SHA1", 2, HA_ALG_INVALID},
      {"", 0, HA_ALG_INVALID},      {"SHA--1", 6, HA_ALG_INVALID},   {"SHA2", 4, HA_ALG_INVALID},
      {"MD4", 3, HA_ALG_INVALID},   {"XYZ1", 4, HA_ALG_INVALID},     {"SHA1", 9, HA_ALG_INVALID},
      {"SHA1x", 5, HA_ALG_INVALID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.alg, haGetAlgorithm(c.name, c.len));
  }
  EXPECT_EQ(HA_ALG_INVALID, haGetAlgorithm(nullptr, 4));
  EXPECT_STREQ("SHA256", haGetAlgorithmName(HA_ALG_SHA256));
  EXPECT_EQ(nullptr, haGetAlgorithmName(HA_ALG_INVALID));
}

}  // namespace
