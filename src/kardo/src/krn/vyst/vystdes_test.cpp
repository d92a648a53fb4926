/*
 * Checks the DES and secure-store functions against fixed ciphertexts and by decrypting back to
 * the plaintext. The tests cut a prefix of one message to the length they need, transform it in
 * place and compare whole vectors, so a wrong byte in a block or tail fails them. Lengths are
 * chosen to reach full blocks, partial tails and buffers with no full block. Keys share prefixes,
 * which lets the tests show how a key is cut, filled or split. They share only constants and can
 * run in any order.
 */
#include "kardo/src/krn/vyst/vystdes.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "kardo/src/krn/vyst/vyststoc.h"

namespace {

using Bytes = std::vector<ZEM_RAW>;

// Copies the first n bytes, so each test owns a buffer it may overwrite. s must provide at least n
// bytes.
Bytes bytesOf(const char* s, size_t n) { return Bytes(s, s + n); }

// 40 characters, or five full DES blocks; the longest prefix used below is all 40, which leaves
// out the terminating zero.
const char kMessage[] = "Now is the time for all good men to come";
const ZEM_RAW kKey8[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
// Starts with kKey8 and continues with nonzero bytes. KeyLengthsCutAndFill depends on both facts,
// since a key that was not cut would give another result.
const ZEM_RAW kKey16[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                            0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};
// The third piece differs from the first, so using K1 in place of K3 changes the output.
const ZEM_RAW kKey24[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                            0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10,
                            0x89, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};

TEST(VystDes, ClassicSingleBlockVector) {
  // FIPS 46 worked example: one block with a zero chain is plain DES.
  const ZEM_RAW key[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
  ZEM_RAW block[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const ZEM_RAW cipher[8] = {0x85, 0xE8, 0x13, 0x54, 0x0F, 0x0A, 0xB4, 0x05};
  // Eight bytes are exactly one block, so the tail code stays out of this check.
  vystebv1__encode_block_v1(key, 8, block, 8);
  EXPECT_EQ(0, memcmp(cipher, block, 8));
  vystdbv1__decode_block_v1(key, 8, block, 8);
  const ZEM_RAW plain[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  EXPECT_EQ(0, memcmp(plain, block, 8));
}

// Expected bytes below were computed once by an independent DES
// implementation with the same chaining and tail rules.
TEST(VystDes, SingleDesWithPartialLastBlock) {
  // 13 bytes make one full block and a tail of 5, which is XORed with the encryption of the first
  // eight ciphertext bytes.
  Bytes buf = bytesOf(kMessage, 13);
  const Bytes expected = {0x3F, 0xA4, 0x0E, 0x8A, 0x98, 0x4D, 0x48, 0x15,  // DES("Now is t")
                          0xEE, 0xB6, 0xAA, 0x77, 0xBC};
  vystebv1__encode_block_v1(kKey8, 8, buf.data(), 13);
  EXPECT_EQ(expected, buf);
  vystdbv1__decode_block_v1(kKey8, 8, buf.data(), 13);
  EXPECT_EQ(bytesOf(kMessage, 13), buf);

  // No full block: the tail takes the encryption of the zero block.
  Bytes five = bytesOf(kMessage, 5);
  vystebv1__encode_block_v1(kKey8, 8, five.data(), 5);
  // XORing these bytes with "Now i" gives D5 D4 4F F7 20, the first five bytes of the zero block's
  // encryption under kKey8. The first one is 0x9B ^ 0x4E = 0xD5.
  EXPECT_EQ((Bytes{0x9B, 0xBB, 0x38, 0xD7, 0x49}), five);
  vystdbv1__decode_block_v1(kKey8, 8, five.data(), 5);
  EXPECT_EQ(bytesOf(kMessage, 5), five);
}

TEST(VystDes, KeyLengthsCutAndFill) {
  // A key longer than 8 bytes is cut; "0123456789ABCDEF" padded from 4 bytes
  // equals the 8-byte key with four zero bytes.
  Bytes a = bytesOf(kMessage, 16), b = a;
  vystebv1__encode_block_v1(kKey16, 16, a.data(), 16);
  vystebv1__encode_block_v1(kKey8, 8, b.data(), 16);
  EXPECT_EQ(a, b);
  const ZEM_RAW padded[8] = {0x01, 0x23, 0x45, 0x67, 0, 0, 0, 0};
  a = bytesOf(kMessage, 16);
  b = a;
  // The buffer behind kKey8 has nonzero bytes after the fourth, so equality also shows that
  // key_len limits what is read.
  vystebv1__encode_block_v1(kKey8, 4, a.data(), 16);
  vystebv1__encode_block_v1(padded, 8, b.data(), 16);
  EXPECT_EQ(a, b);
}

TEST(VystDes, TripleChaining) {
  // Pairs each encryptor with its own inverse. Mixing the two chaining forms would not restore the
  // message.
  struct Case {
    const char* name;
    void (*encrypt)(const ZEM_RAW*, unsigned short, ZEM_RAW*, unsigned int);
    void (*decrypt)(const ZEM_RAW*, unsigned short, ZEM_RAW*, unsigned int);
    Bytes expected;
  };
  // Both expected results begin with the same eight bytes, because all chains start at zero, and
  // part ways at the second block. The length of 29 gives three blocks and a tail of 5, so tail
  // handling is covered too.
  const Case cases[] = {
      {"outer", vystte__t_encryptoC, vysttd__t_decryptoC,
       {0xD8, 0x0A, 0x0D, 0x8B, 0x2B, 0xAE, 0x5E, 0x4E, 0x31, 0x9E, 0x5E, 0x68, 0xC3, 0xE8, 0x89,
        0x1B, 0x93, 0x46, 0x2A, 0x6D, 0xB9, 0xB4, 0xA4, 0xD1, 0x67, 0x67, 0xBF, 0xBF, 0x22}},
      {"inner", vystte__t_encryptiC, vysttd__t_decryptiC,
       {0xD8, 0x0A, 0x0D, 0x8B, 0x2B, 0xAE, 0x5E, 0x4E, 0x02, 0xCB, 0xA6, 0x57, 0xDB, 0x0A, 0x4D,
        0x06, 0x99, 0xD0, 0xE6, 0x9B, 0x95, 0xE0, 0xC2, 0x77, 0xF3, 0xCE, 0x5F, 0x32, 0x1C}},
  };
  for (const Case& c : cases) {
    // Adds the case name to a failure message, which otherwise would not tell the loop rounds
    // apart.
    SCOPED_TRACE(c.name);
    Bytes buf = bytesOf(kMessage, 29);
    c.encrypt(kKey16, 16, buf.data(), 29);
    EXPECT_EQ(c.expected, buf);
    c.decrypt(kKey16, 16, buf.data(), 29);
    EXPECT_EQ(bytesOf(kMessage, 29), buf);
  }
}

// Six bytes skip the block loop on both sides, leaving only the tail step. The inequality check
// matters: if both functions did nothing, the round trip alone would still pass.
TEST(VystDes, TripleOuterRoundTripsWithoutFullBlock) {
  Bytes buf = bytesOf(kMessage, 6);
  vystte__t_encryptoC(kKey16, 16, buf.data(), 6);
  EXPECT_NE(bytesOf(kMessage, 6), buf);
  vysttd__t_decryptoC(kKey16, 16, buf.data(), 6);
  EXPECT_EQ(bytesOf(kMessage, 6), buf);
}

// Uses three different key pieces on two blocks and a tail of 5, with no supplement.
TEST(VystPEncrypt, ThreeKeyPasses) {
  Bytes buf = bytesOf(kMessage, 21);
  const Bytes expected = {0xFB, 0xE6, 0x2B, 0x68, 0x39, 0x22, 0x94, 0x1E, 0x45, 0xB7, 0xD1,
                          0x09, 0x20, 0x7A, 0x8C, 0x6B, 0x57, 0x9E, 0xCD, 0xD1, 0xB2};
  VystPEncrypt(kKey24, 24, buf.data(), 21, nullptr);
  EXPECT_EQ(expected, buf);
  VystPDecrypt(kKey24, 24, buf.data(), 21, nullptr);
  EXPECT_EQ(bytesOf(kMessage, 21), buf);
}

TEST(VystPEncrypt, KeySplitting) {
  // 16 bytes: K3 is zero, not K1.
  Bytes buf = bytesOf(kMessage, 16);
  // The length of 16 hides the last eight bytes of kKey24, so K3 stays zero although the array
  // goes on.
  VystPEncrypt(kKey24, 16, buf.data(), 16, nullptr);
  EXPECT_EQ((Bytes{0x7E, 0x09, 0x38, 0x2C, 0x96, 0xFA, 0xAF, 0x6D, 0x10, 0xED, 0xC3, 0x3F, 0x19, 0x6D,
                   0x9C, 0x3E}),
            buf);
  // Builds the key that reusing K1 as K3 would amount to; its result must differ from the one
  // above.
  ZEM_RAW key16k1[24];
  memcpy(key16k1, kKey24, 16);
  memcpy(key16k1 + 16, kKey24, 8);
  Bytes other = bytesOf(kMessage, 16);
  VystPEncrypt(key16k1, 24, other.data(), 16, nullptr);
  EXPECT_NE(buf, other);

  // 5 bytes: K1 = the bytes, K2 and K3 zero.
  buf = bytesOf(kMessage, 16);
  VystPEncrypt(kKey24, 5, buf.data(), 16, nullptr);
  EXPECT_EQ((Bytes{0x93, 0x84, 0x64, 0xF0, 0x70, 0xE2, 0xFB, 0x34, 0xC9, 0xCF, 0xCE, 0xBE, 0x6F, 0x7C,
                   0x78, 0x51}),
            buf);
  VystPDecrypt(kKey24, 5, buf.data(), 16, nullptr);
  EXPECT_EQ(bytesOf(kMessage, 16), buf);
}

// The first supplement byte, 0x12, XORs 2 into byte 6 of K1 and 1 into byte 1. Decryption needs
// the same five bytes, since they change the keys and not the data.
TEST(VystPEncrypt, Supplement) {
  const ZEM_RAW sup[5] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  Bytes buf = bytesOf(kMessage, 16);
  VystPEncrypt(kKey24, 24, buf.data(), 16, sup);
  EXPECT_EQ((Bytes{0xEC, 0xBB, 0xBD, 0xD5, 0x76, 0x13, 0x0E, 0x95, 0xFE, 0x7C, 0x17, 0x17, 0x7E, 0x99,
                   0x30, 0xB0}),
            buf);
  VystPDecrypt(kKey24, 24, buf.data(), 16, sup);
  EXPECT_EQ(bytesOf(kMessage, 16), buf);
}

TEST(VystPEncrypt, AllZeroKeySelectsTheDefaultKey) {
  const ZEM_RAW zero[24] = {};
  Bytes buf = bytesOf(kMessage, 40);
  VystPEncrypt(zero, 24, buf.data(), 40, nullptr);
  Bytes withZeroKeys = bytesOf(kMessage, 40);
  // What three zero DES keys would give: the default key must differ.
  vystebv1__encode_block_v1(zero, 8, withZeroKeys.data(), 40);
  vystdbv1__decode_block_v1(zero, 8, withZeroKeys.data(), 40);
  vystebv1__encode_block_v1(zero, 8, withZeroKeys.data(), 40);
  EXPECT_NE(withZeroKeys, buf);
  EXPECT_NE(bytesOf(kMessage, 40), buf);
  VystPDecrypt(zero, 24, buf.data(), 40, nullptr);
  EXPECT_EQ(bytesOf(kMessage, 40), buf);
}

TEST(VystPEncrypt, ShortZeroKeyIsReadOnlyWithinItsLength) {
  // An 8-byte heap key: comparing 24 bytes would over-read it (ASan).
  std::vector<ZEM_RAW> key(8, 0);
  Bytes buf = bytesOf(kMessage, 16);
  // Passing 8 as the length must keep the zero comparison inside the vector's eight bytes.
  VystPEncrypt(key.data(), 8, buf.data(), 16, nullptr);
  Bytes zeroKeys = bytesOf(kMessage, 16);
  const ZEM_RAW zero[8] = {};
  vystebv1__encode_block_v1(zero, 8, zeroKeys.data(), 16);
  vystdbv1__decode_block_v1(zero, 8, zeroKeys.data(), 16);
  vystebv1__encode_block_v1(zero, 8, zeroKeys.data(), 16);
  EXPECT_NE(zeroKeys, buf);  // the default key, not three zero keys
  VystPDecrypt(key.data(), 8, buf.data(), 16, nullptr);
  EXPECT_EQ(bytesOf(kMessage, 16), buf);
}

TEST(VystDefaultV1, TransformAndInverse) {
  // One byte short of a block: both directions must return 1, and the buffer must stay as it was.
  Bytes seven = bytesOf(kMessage, 7);
  EXPECT_EQ(1, vystedv1_encode_default_v1(seven.data(), 7));
  EXPECT_EQ(bytesOf(kMessage, 7), seven);
  EXPECT_EQ(1, vystddv1_decode_default_v1(seven.data(), 7));

  Bytes buf = bytesOf(kMessage, 16);
  // Two full blocks are accepted, and here success is 0, so the return value must not be read as a
  // boolean.
  EXPECT_EQ(0, vystedv1_encode_default_v1(buf.data(), 16));
  EXPECT_NE(bytesOf(kMessage, 16), buf);
  EXPECT_EQ(0, vystddv1_decode_default_v1(buf.data(), 16));
  EXPECT_EQ(bytesOf(kMessage, 16), buf);
}

}  // namespace
