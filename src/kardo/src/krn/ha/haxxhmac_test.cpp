/*
 * Checks the HMAC and PBKDF2 functions against published vectors and pins down behaviour that
 * vectors cannot show. Two tables feed the vector tests, while the other tests look into the
 * context itself: at the stored key block, the text forms and the state after the final step.
 * Output buffers carry a filler byte past the expected end to reveal overruns. The PBKDF2
 * iteration loop is also driven directly through its internal template, because its largest counts
 * would take too long with real hashing.
 */
#include "kardo/src/krn/ha/haxxhmac.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kardo/src/krn/ha/haxxpbkdf2i.h"
#include "testsupport/Hex.hpp"

namespace {

// The pointer is valid only while s lives and is unchanged. Lengths are passed separately, so NUL
// bytes inside a string count as data.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

struct HmacCase {
  haHashAlgorithm_et alg;
  std::string key;
  std::string data;
  // Lowercase, as testsupport::toHex writes it.
  const char* mac;
};

// It has to be defined above kHmacCases, which copies it during start-up: objects in one source
// file are initialised in the order of their definitions. The keys used with it, 80 bytes for the
// 64-byte blocks of MD5 and SHA-1 and 131 for the larger SHA-2 forms, exceed each algorithm's
// block, so they are hashed first.
const std::string kLargeKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";

// RFC 2202 (MD5, SHA-1) and RFC 4231 (SHA-256/384/512), including the keys
// longer than the block.
const HmacCase kHmacCases[] = {
    {HA_ALG_MD5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
    {HA_ALG_MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
    {HA_ALG_MD5, std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
    {HA_ALG_MD5, std::string(80, '\xaa'), kLargeKeyText, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {HA_ALG_SHA1, std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
    {HA_ALG_SHA1, "Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
    {HA_ALG_SHA1, std::string(80, '\xaa'), kLargeKeyText, "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
    {HA_ALG_SHA1, std::string(80, '\xaa'),
     "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
     "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    {HA_ALG_SHA256, std::string(20, '\x0b'), "Hi There",
     "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
    {HA_ALG_SHA256, "Jefe", "what do ya want for nothing?",
     "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
    {HA_ALG_SHA256, std::string(131, '\xaa'), kLargeKeyText,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {HA_ALG_SHA384, std::string(20, '\x0b'), "Hi There",
     "afd03944d84895626b0825f4ab46907f15f9dadbe4101ec682aa034c7cebc59cfaea9ea9076ede7f4af152e8b2fa9cb6"},
    {HA_ALG_SHA384, "Jefe", "what do ya want for nothing?",
     "af45d2e376484031617f78d2b58a6b1b9c7ef464f5a01b47e42ec3736322445e8e2240ca5e69e2c78b3239ecfab21649"},
    {HA_ALG_SHA384, std::string(131, '\xaa'), kLargeKeyText,
     "4ece084485813e9088d2c63a041bc5b44f9ef1012a2b588f3cd11f05033ac4c60c2ef6ab4030fe8296248df163f44952"},
    {HA_ALG_SHA512, std::string(20, '\x0b'), "Hi There",
     "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274eaea3f4e4be9d"
     "914eeb61f1702e696c203a126854"},
    {HA_ALG_SHA512, "Jefe", "what do ya want for nothing?",
     "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f8f0e6fdcaeab1"
     "a34d4a6b4b636e070a38bce737"},
    {HA_ALG_SHA512, std::string(131, '\xaa'), kLargeKeyText,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f"
     "73f63f0aec8b915a985d786598"},
};

TEST(HaHMAC, PublishedVectors) {
  for (const HmacCase& c : kHmacCases) {
    SCOPED_TRACE(std::string(haGetAlgorithmName(c.alg)) + " " + c.data);
    haxx_CTX ctx;
    ASSERT_EQ(haSuccess, haHMACAll(c.alg, u(c.data), static_cast<unsigned>(c.data.size()), u(c.key),
                                   static_cast<unsigned>(c.key.size()), 0, 0, &ctx));
    // toHex returns a std::string, so this compares text and not pointers. Taking ctx.hashsize as
    // the length checks the digest size as well.
    EXPECT_EQ(c.mac, testsupport::toHex(ctx.digest, ctx.hashsize));
    // The key is wiped after the final step.
    const unsigned char zero[HA_MAX_BLOCK_SIZE] = {};
    // The comparison covers the largest block size, so for the 64-byte algorithms it includes the
    // unused rest of the buffer.
    EXPECT_EQ(0, memcmp(zero, ctx.hmacKey0, sizeof zero));
  }
}

TEST(HaHMAC, InPiecesWithTextForms) {
  // Chosen by position, so a row inserted above it in the table would silently change the case and
  // break the expected texts below.
  const HmacCase& c = kHmacCases[5];  // SHA-1, Jefe
  haxx_CTX ctx;
  ASSERT_EQ(haSuccess, haHMACInit(HA_ALG_SHA1, u(c.key), 4, &ctx));
  ASSERT_EQ(haSuccess, haHMACUpdate(u(c.data), 10, &ctx));
  EXPECT_EQ(haNull, haHMACUpdate(u(c.data), 0, &ctx));  // refused, HMAC unchanged
  // The message has 28 bytes, split here into 10 and 18. The refused empty piece between them must
  // not affect the result.
  ASSERT_EQ(haSuccess, haHMACUpdate(u(c.data) + 10, static_cast<unsigned>(c.data.size() - 10), &ctx));
  ASSERT_EQ(haSuccess, haHMACFinal(1, 1, &ctx));
  // haHexEncodeDigest writes uppercase digits, unlike the test helper, hence the separate literal
  // for the same MAC. The 20 digest bytes become 40 hexadecimal digits, or 28 Base64 characters
  // with one padding sign.
  EXPECT_STREQ("EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79", ctx.hex_encoded_digest);
  EXPECT_STREQ("7/zfauXrL6LSdBbV8YTfnCWafHk=", ctx.base64_encoded_digest);
  // After the final step the context is a finished plain hash.
  EXPECT_EQ(haStateError, haHMACUpdate(u(c.data), 1, &ctx));
}

TEST(HaHMAC, KeyBroughtToBlockSize) {
  // 64 bytes: used unchanged; 65 bytes: hashed to 32 and padded with zeros.
  const std::string key64(64, 'k'), key65(65, 'k');
  haxx_CTX ctx;
  ASSERT_EQ(haSuccess, haHMACInit(HA_ALG_SHA256, u(key64), 64, &ctx));
  // K0 can be read here because it stays in the context from haHMACInit until haHMACFinal wipes
  // it.
  EXPECT_EQ(0, memcmp(key64.data(), ctx.hmacKey0, 64));
  // Initialising again without a Final abandons the first HMAC; nothing of the 64-byte key may
  // remain in K0.
  ASSERT_EQ(haSuccess, haHMACInit(HA_ALG_SHA256, u(key65), 65, &ctx));
  haxx_CTX plain;
  ASSERT_EQ(haSuccess, haHashAll(&plain, u(key65), 65, HA_ALG_SHA256, 0, 0));
  EXPECT_EQ(0, memcmp(plain.digest, ctx.hmacKey0, 32));
  const unsigned char zero[32] = {};
  // Bytes 32 to 63 are the zero padding after the 32-byte SHA-256 digest.
  EXPECT_EQ(0, memcmp(zero, ctx.hmacKey0 + 32, 32));
}

TEST(HaHMAC, NullArguments) {
  haxx_CTX ctx;
  const std::string k = "key";
  EXPECT_EQ(haNull, haHMACInit(HA_ALG_SHA1, nullptr, 3, &ctx));
  EXPECT_EQ(haNull, haHMACInit(HA_ALG_SHA1, u(k), 0, &ctx));
  EXPECT_EQ(haNull, haHMACInit(HA_ALG_SHA1, u(k), 3, nullptr));
  // With valid pointers and a non-empty key the request gets as far as haInit, which reports the
  // unknown algorithm.
  EXPECT_EQ(haAlgorithmUnknown, haHMACInit(HA_ALG_INVALID, u(k), 3, &ctx));
  // ctx holds no running HMAC at this point, which does not matter: the null bytes are refused
  // before the context is used.
  EXPECT_EQ(haNull, haHMACUpdate(nullptr, 3, &ctx));
  EXPECT_EQ(haNull, haHMACFinal(0, 0, nullptr));
  // The empty message is refused although the key is valid, so an HMAC over no data cannot be had
  // from this call.
  EXPECT_EQ(haNull, haHMACAll(HA_ALG_SHA1, u(k), 0, u(k), 3, 0, 0, &ctx));
  EXPECT_EQ(haNull, haHMACAll(HA_ALG_SHA1, u(k), 3, u(k), 0, 0, 0, &ctx));
}

TEST(HaHMAC, FailedFinalStillWipesTheKey) {
  haxx_CTX ctx;
  const std::string key = "secret key", data = "data";
  ASSERT_EQ(haSuccess, haHMACInit(HA_ALG_SHA1, u(key), 10, &ctx));
  // Taking the inner result early makes further input a state error, which
  // haHMACFinal then reports.
  ASSERT_EQ(haSuccess, haFinal(&ctx));
  EXPECT_EQ(haStateError, haHMACUpdate(u(data), 4, &ctx));
  // The haFinal inside haHMACFinal fails because the hash is already finished, so the outer hash
  // is skipped and only the wipes still run.
  EXPECT_EQ(haStateError, haHMACFinal(0, 0, &ctx));
  const unsigned char zero[sizeof ctx.hmacKey0] = {};
  EXPECT_EQ(0, memcmp(zero, ctx.hmacKey0, sizeof zero));
}

TEST(HaHMAC, OneCallFormsCopyTheDigestSize) {
  const std::string key = "Jefe", data = "what do ya want for nothing?";
  const unsigned kl = 4, dl = static_cast<unsigned>(data.size());
  struct Form {
    // The five functions share this signature, with the message ahead of the key, so one loop can
    // call them through a pointer.
    int (*fn)(const unsigned char*, unsigned, const unsigned char*, unsigned, unsigned char*);
    size_t size;
    const char* mac_prefix;
  };
  const Form forms[] = {{haHMACAll_MD5, 16, "750c783e"},
                        {haHMACAll_SHA1, 20, "effcdf6a"},
                        {haHMACAll_SHA256, 32, "5bdcc146"},
                        {haHMACAll_SHA384, 48, "af45d2e3"},
                        {haHMACAll_SHA512, 64, "164b7a7b"}};
  for (const Form& f : forms) {
    SCOPED_TRACE(f.size);
    // 80 bytes leave at least 16 bytes of filler behind the longest digest, 64 bytes.
    std::vector<unsigned char> out(80, 0xEE);
    ASSERT_EQ(haSuccess, f.fn(u(data), dl, u(key), kl, out.data()));
    EXPECT_EQ(f.mac_prefix, testsupport::toHex(out.data(), 4));
    // An untouched byte just after the digest shows that no more than its size was copied, and the
    // changed last byte shows that no less was. The second check works because none of these five
    // MACs ends in 0xEE.
    EXPECT_EQ(0xEE, out[f.size]);
    EXPECT_NE(0xEE, out[f.size - 1]);
  }
}

// Password and salt are std::string so that they can contain NUL bytes. The row with "pass\0word"
// passes the length 9 explicitly; without it the string would end after "pass".
struct Pbkdf2Case {
  std::string password;
  std::string salt;
  unsigned iterations;
  unsigned length;
  const char* key;
};

// RFC 6070 (PBKDF2-HMAC-SHA1); the 16,777,216-iteration case is left out for
// speed.
const Pbkdf2Case kPbkdf2Cases[] = {
    {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
    {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
    {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
    {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
     "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
};

TEST(HaPBKDF2, Rfc6070Vectors) {
  for (const Pbkdf2Case& c : kPbkdf2Cases) {
    SCOPED_TRACE(c.password + " " + std::to_string(c.iterations));
    // One byte more than requested, so that a write past the end is noticed. The 25-byte case
    // matters most here: its second block yields 20 bytes, of which only 5 may be copied.
    std::vector<unsigned char> out(c.length + 1, 0xEE);
    ASSERT_EQ(haSuccess, haPBKDF2(HA_ALG_SHA1, u(c.password), static_cast<unsigned>(c.password.size()),
                                  u(c.salt), static_cast<unsigned>(c.salt.size()), c.iterations, c.length,
                                  out.data()));
    EXPECT_EQ(c.key, testsupport::toHex(out.data(), c.length));
    EXPECT_EQ(0xEE, out[c.length]);
  }
}

// The loop runs count - 1 rounds and ends at the largest count of its type;
// a byte-wide count shows the bound that a 32-bit count has at 2^32 - 1.
TEST(HaPBKDF2, IterationLoopEndsAtEveryCount) {
  // The count's type decides where the loop could wrap. Comparing a byte-wide counter with <= 255
  // would never end, since 255 + 1 becomes 0 again, so the row for 255 is the critical one.
  const struct {
    unsigned char count;
    unsigned rounds;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {254, 253}, {255, 254}};
  for (const auto& c : cases) {
    unsigned calls = 0;
    // A round past the expected ones fails, so a wrapping loop stops too.
    const int rc = impl::pbkdf2FurtherIterations(c.count, haSuccess, [&]() {
      return ++calls > c.rounds ? haNull : haSuccess;
    });
    EXPECT_EQ(haSuccess, rc) << unsigned(c.count);
    EXPECT_EQ(c.rounds, calls) << unsigned(c.count);
  }
  // With the largest 32-bit count the body fails on its third call. The loop must stop at once and
  // return that code instead of going on through more than four billion rounds.
  unsigned calls = 0;
  EXPECT_EQ(haNull, impl::pbkdf2FurtherIterations(0xFFFFFFFFu, haSuccess, [&]() {
              return ++calls == 3 ? haNull : haSuccess;
            }));
  EXPECT_EQ(3u, calls);
}

TEST(HaPBKDF2, BlockCounts) {
  const std::string pw = "password", salt = "salt";
  // One iteration and 20 bytes is U1 itself; 21 bytes use one byte of block 2.
  unsigned char out[21];
  ASSERT_EQ(haSuccess, haPBKDF2(HA_ALG_SHA1, u(pw), 8, u(salt), 4, 1, 21, out));
  EXPECT_EQ("0c0420aeb2698345cf5eac70bf2d83c965ad8ee6e0", testsupport::toHex(out, 21));
  // An iteration count of 0 is accepted and gives the same key as 1, because the first HMAC is
  // computed in either case.
  ASSERT_EQ(haSuccess, haPBKDF2(HA_ALG_SHA1, u(pw), 8, u(salt), 4, 0, 20, out));
  EXPECT_EQ("0c0420aeb2698345cf5eac70bf2d83c965ad8ee6", testsupport::toHex(out, 20));

  EXPECT_EQ(haInputTooLong, haPBKDF2(HA_ALG_SHA1, u(pw), 8, u(salt), 4, 1, 0, out));
  // 1,310,701 bytes would need 65,536 blocks, one too many. Passing the 21-byte buffer is harmless
  // only because the refusal comes before the first write.
  EXPECT_EQ(haInputTooLong, haPBKDF2(HA_ALG_SHA1, u(pw), 8, u(salt), 4, 1, 65535u * 20 + 1, out));
  // 65,535 blocks are still derived (MD5 keeps this quick).
  std::vector<unsigned char> big(65535u * 16);
  // 1,048,560 bytes are exactly 65,535 blocks of 16, the largest number allowed; one byte more, as
  // in the next call, is refused.
  EXPECT_EQ(haSuccess, haPBKDF2(HA_ALG_MD5, u(pw), 8, u(salt), 4, 1, 65535u * 16, big.data()));
  EXPECT_EQ(haInputTooLong, haPBKDF2(HA_ALG_MD5, u(pw), 8, u(salt), 4, 1, 65535u * 16 + 1, big.data()));

  // The password is refused by haHMACInit while the key is set up, the salt by a check in haPBKDF2
  // itself; both give the same code.
  EXPECT_EQ(haNull, haPBKDF2(HA_ALG_SHA1, u(pw), 0, u(salt), 4, 1, 20, out));
  EXPECT_EQ(haNull, haPBKDF2(HA_ALG_SHA1, u(pw), 8, u(salt), 0, 1, 20, out));
  EXPECT_EQ(haAlgorithmUnknown, haPBKDF2(HA_ALG_INVALID, u(pw), 8, u(salt), 4, 1, 20, out));
}

}  // namespace
