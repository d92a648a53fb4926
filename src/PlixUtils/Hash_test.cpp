#include "PlixUtils/Hash.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace PlixUtils {
namespace {

struct KnownVector {
  const char* text;
  std::uint32_t os;
  std::uint32_t rw;
  std::uint32_t stl;
};

// Published values of the three hashes for short texts.
const KnownVector kKnownVectors[] = {
    {"", 0xBD49D10D, 0x00000000, 0},
    {"a", 0x29EEC818, 0x00000041, 0x61},
    {"abc", 0x251E4793, 0x00616203, 3014},
    {"hello world", 0x1AA919E6, 0x5F064038, 0x4B6D1BCC},
    {"abcdefghijklm", 0x3122B031, 0xA1146AD0, 0xE8F799FB},
};

TEST(Hash, KnownVectors) {
  for (const KnownVector& v : kKnownVectors) {
    SCOPED_TRACE(v.text);
    const std::uint64_t n = std::strlen(v.text);
    EXPECT_EQ(v.os, OsHash(v.text, n));
    EXPECT_EQ(v.rw, RwHash(v.text, n));
    EXPECT_EQ(v.stl, StlHash(v.text, n));
  }
}

TEST(Hash, EmptyInputMayBeNull) {
  EXPECT_EQ(0xBD49D10Du, OsHash(nullptr, 0));
  EXPECT_EQ(3175731469u, OsHash(nullptr, 0));
  EXPECT_EQ(0u, RwHash(nullptr, 0));
  EXPECT_EQ(0u, StlHash(nullptr, 0));
  EXPECT_EQ(0u, StlHash(nullptr, 5));
}

// Bytes 0x80 + 37 * i: most have the top bit set, which catches a byte that
// is sign-extended before it is added.
std::vector<unsigned char> highBytes() {
  std::vector<unsigned char> bytes(26);
  for (unsigned i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(0x80 + i * 37);
  return bytes;
}

// Every prefix of 0 to 25 bytes: no full block, one block plus each tail
// length, and two blocks plus a tail. Values from an independent
// implementation of lookup2.
const std::uint32_t kOsHashAlphabetPrefixes[26] = {
    0xBD49D10D, 0x29EEC818, 0x9879AC41, 0x251E4793, 0x5AE61FA5, 0x03A96866, 0xDE922732,
    0xB9E6762C, 0x053F775E, 0x3A7B0A5F, 0xC9CAC242, 0xE52B8E4C, 0x0B1B3EA5, 0x3122B031,
    0xFEC330E0, 0x11DCCF31, 0xFA1ECF51, 0x25DFECF2, 0x6731DF7E, 0x4B65A544, 0xF2A2E1CF,
    0x30A943F8, 0xBF6C0B42, 0x68E5FF21, 0xD6638B78, 0x720B6730};
const std::uint32_t kOsHashHighBytePrefixes[26] = {
    0xBD49D10D, 0xEA28B4C0, 0x1A29DBF3, 0xD42B7B4E, 0xBCCA2460, 0x98FDDD27, 0x9713C232,
    0xBBE3E5A7, 0x50CA3300, 0x9ED396F0, 0xDD988A80, 0x1F3112ED, 0x841760B0, 0x72EFFEF4,
    0x803C48BD, 0x1090DEEF, 0xCFA1070D, 0xE6FEB2E8, 0x88897C47, 0xA4588E99, 0x7AE2C2F4,
    0x6AF36878, 0x728946B1, 0xD080C10B, 0x1370E672, 0x63B26B28};

TEST(OsHash, EveryTailLengthAroundTheBlock) {
  const char* alphabet = "abcdefghijklmnopqrstuvwxyz";
  const std::vector<unsigned char> high = highBytes();
  for (unsigned n = 0; n < 26; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(kOsHashAlphabetPrefixes[n], OsHash(alphabet, n));
    EXPECT_EQ(kOsHashHighBytePrefixes[n], OsHash(high.data(), n));
  }
}

TEST(OsHash, ShortTextsInRegistersGiveTheSameHashes) {
  const char* alphabet = "abcdefghijklmnopqrstuvwxyz";
  const std::vector<unsigned char> high = highBytes();
  for (unsigned n = 0; n <= 11; ++n) {
    SCOPED_TRACE(n);
    std::uint64_t lowWord[2] = {0, 0};
    std::uint32_t highWord[2] = {0, 0};
    for (unsigned i = 0; i < n; ++i) {
      const unsigned char bytes[2] = {static_cast<unsigned char>(alphabet[i]), high[i]};
      for (int k = 0; k < 2; ++k) {
        if (i < 8)
          lowWord[k] |= static_cast<std::uint64_t>(bytes[k]) << (8 * i);
        else
          highWord[k] |= static_cast<std::uint32_t>(bytes[k]) << (8 * (i - 8));
      }
    }
    EXPECT_EQ(kOsHashAlphabetPrefixes[n], OsHashShort(lowWord[0], highWord[0], n));
    EXPECT_EQ(kOsHashHighBytePrefixes[n], OsHashShort(lowWord[1], highWord[1], n));
  }
}

TEST(OsHash, ReadsUnalignedInput) {
  // The same bytes at every offset inside a word give the same hash.
  const char* text = "abcdefghijklm";
  for (unsigned offset = 0; offset < 8; ++offset) {
    std::vector<char> buffer(32, 'x');
    std::memcpy(buffer.data() + offset, text, 13);
    EXPECT_EQ(0x3122B031u, OsHash(buffer.data() + offset, 13)) << offset;
  }
}

TEST(RwHash, GroupsLittleEndianTailBigEndian) {
  // Worked by hand: "abcde" has length 5, one group "abcd" = 0x64636261 and a
  // tail 'e' = 0x65.  rotl(5, 5) = 0xA0; 0xA0 ^ 0x64636261 = 0x646362C1;
  // rotl(0x646362C1, 5) = 0x8C6C582C; ^ 0x65 = 0x8C6C5849.
  EXPECT_EQ(0x8C6C5849u, RwHash("abcde", 5));
  // A two-byte tail reads its first byte as the high one: h = 2, rotl = 0x40,
  // t = 0x6162, result 0x6122.
  EXPECT_EQ(0x00006122u, RwHash("ab", 2));

  const std::uint32_t alphabet[10] = {0x00000000, 0x00000041, 0x00006122, 0x00616203, 0x646362E1,
                                      0x8C6C5849, 0x8C6C314A, 0x8C09364B, 0xE40B0A49, 0x8161C955};
  const std::uint32_t high[10] = {0x00000000, 0x000000A0, 0x000080E5, 0x0080A5AA, 0xEFCAA500,
                                  0xF954A409, 0xF954BC24, 0xF9409543, 0x7A0AA909, 0x4155A187};
  const std::vector<unsigned char> highInput = highBytes();
  for (unsigned n = 0; n < 10; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(alphabet[n], RwHash("abcdefghijklmnopqrstuvwxyz", n));
    EXPECT_EQ(high[n], RwHash(highInput.data(), n));
  }
}

TEST(StlHash, StopsAtTheFirstZeroByte) {
  const char withZero[] = {'a', 'b', 'c', 0, 'd', 'e', 'f'};
  EXPECT_EQ(3014u, StlHash(withZero, sizeof withZero));
  EXPECT_EQ(3014u, StlHash(withZero, 1000));  // the zero ends it before the length does
}

TEST(StlHash, NeverReadsPastTheLength) {
  // An unterminated buffer: under ASan a read past it would fail the test.
  std::vector<char> unterminated = {'a', 'b', 'c'};
  EXPECT_EQ(3014u, StlHash(unterminated.data(), unterminated.size()));
  EXPECT_EQ(0x61u * 5 + 0x62, StlHash(unterminated.data(), 2));
}

TEST(StlHash, BytesAreUnsigned) {
  const std::vector<unsigned char> high = highBytes();
  EXPECT_EQ(0x598371F9u, StlHash(high.data(), high.size()));
}

// SHA-1 digests as five words.
struct Digest {
  std::uint32_t w[5];
};

Digest digestOf(SHA1& sha) {
  Digest d = {};
  EXPECT_TRUE(sha.Result(d.w));
  return d;
}

void expectDigest(const Digest& expected, const Digest& actual) {
  for (int i = 0; i < 5; ++i) EXPECT_EQ(expected.w[i], actual.w[i]) << "word " << i;
}

TEST(SHA1, StandardExamples) {
  SHA1 sha;
  sha.Input("abc", 3);
  expectDigest({{0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}}, digestOf(sha));

  sha.Reset();
  sha << "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  expectDigest({{0x84983E44, 0x1C3BD26E, 0xBAAE4AA1, 0xF95129E5, 0xE54670F1}}, digestOf(sha));

  sha.Reset();
  const std::string million(1000000, 'a');
  sha.Input(million.data(), static_cast<std::uint32_t>(million.size()));
  expectDigest({{0x34AA973C, 0xD4C4DAA4, 0xF61EEB2B, 0xDBAD2731, 0x6534016F}}, digestOf(sha));
}

TEST(SHA1, ResultBeforeInputIsTheEmptyMessage) {
  SHA1 sha;
  expectDigest({{0xDA39A3EE, 0x5E6B4B0D, 0x3255BFEF, 0x95601890, 0xAFD80709}}, digestOf(sha));
}

// Message lengths around the padding boundaries (55/56 bytes leave no room for
// the bit count; 64 fills a block exactly), bytes (7 * i + 3) mod 256.
struct PaddingCase {
  unsigned length;
  Digest digest;
};
const PaddingCase kPaddingCases[] = {
    {1, {{0x9842926A, 0xF7CA0A8C, 0xCA12604F, 0x945414F0, 0x7B01E13D}}},
    {55, {{0xDDF57317, 0xEF34BFEE, 0x3B6DF83D, 0x35909893, 0x0EB278BC}}},
    {56, {{0xA0D492BB, 0x0FC889D0, 0xECA3BC13, 0x7066AB6F, 0x4F74F369}}},
    {57, {{0x11A02DCF, 0x95859677, 0xA62E7502, 0x4067C22B, 0x165D890F}}},
    {63, {{0xC5585674, 0x9BEF509B, 0xDFE6BFEB, 0xFC7BF4E7, 0x93E82132}}},
    {64, {{0xBEDE92BE, 0x29C3874E, 0x1B54DDC7, 0x7988D606, 0xFC857A8E}}},
    {65, {{0xB05A8052, 0x2B053D6D, 0xC7E0A517, 0xD0E70212, 0xC7DAD11F}}},
    {119, {{0x504E2737, 0x6A6E0F0D, 0xBA8295B8, 0x5CB25DC4, 0xDFA17D23}}},
    {120, {{0x82134B02, 0xFB3F7024, 0x91BE9BED, 0x581EEAB5, 0x9334ACB2}}},
    {128, {{0xA09133E6, 0x730FFE89, 0x9EFB7020, 0x4CB5646C, 0xD5DC24EE}}},
};

TEST(SHA1, PaddingBoundariesWholeAndByteByByte) {
  for (const PaddingCase& c : kPaddingCases) {
    SCOPED_TRACE(c.length);
    std::vector<unsigned char> message(c.length);
    for (unsigned i = 0; i < c.length; ++i) message[i] = static_cast<unsigned char>(i * 7 + 3);

    SHA1 whole;
    whole.Input(message.data(), c.length);
    expectDigest(c.digest, digestOf(whole));

    SHA1 pieces;
    for (unsigned char byte : message) pieces << byte;
    expectDigest(c.digest, digestOf(pieces));
  }
}

TEST(SHA1, ResultIsStableAndInputAfterItCorrupts) {
  SHA1 sha;
  sha << 'a' << 'b' << 'c';
  const Digest first = digestOf(sha);
  expectDigest(first, digestOf(sha));

  sha.Input("", 0);  // a length of 0 changes nothing, even now
  expectDigest(first, digestOf(sha));

  sha.Input('d');
  std::uint32_t untouched[5] = {1, 2, 3, 4, 5};
  EXPECT_FALSE(sha.Result(untouched));
  EXPECT_FALSE(sha.Result(untouched));
  EXPECT_EQ(1u, untouched[0]);

  sha.Reset();
  sha << "abc";
  expectDigest(first, digestOf(sha));
}

TEST(SHA1, CopyContinuesIndependently) {
  SHA1 sha;
  sha << "ab";
  SHA1 copy = sha;
  copy << "c";
  expectDigest({{0xA9993E36, 0x4706816A, 0xBA3E2571, 0x7850C26C, 0x9CD0D89D}}, digestOf(copy));
  SHA1 fresh;
  fresh << "ab";
  expectDigest(digestOf(fresh), digestOf(sha));
}

// Lets a test start from a message length near the 64-bit limit.
class SHA1NearLengthLimit : public SHA1 {
 public:
  SHA1NearLengthLimit() {
    Length_High = 0xFFFFFFFF;
    Length_Low = 0xFFFFFFF0;  // room for two more bytes
  }
};

TEST(SHA1, MessageOfTwoToTheSixtyFourBitsCorrupts) {
  SHA1NearLengthLimit sha;
  sha << 'a';
  std::uint32_t digest[5];
  EXPECT_TRUE(SHA1NearLengthLimit(sha).Result(digest));
  sha << 'b';  // the bit count wraps to 0
  EXPECT_FALSE(sha.Result(digest));
}

}  // namespace
}  // namespace PlixUtils
