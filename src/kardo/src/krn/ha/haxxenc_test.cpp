/*
 * Checks the Base64 and Base16 coders and the CRC-32 context against fixed inputs and results. Two
 * helpers run the text-character Base64 functions with a buffer one element larger than the
 * capacity they state, so each case that uses them also detects a write just past the end. Tests
 * of null arguments, the byte functions and Base16 call the exported functions directly. Errors
 * are compared by exact code, and decoding errors often by stop offset too.
 */
#include "kardo/src/krn/ha/haxxenc.h"

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "kardo/src/krn/ha/haxxcrc32.h"

namespace {

const ZEM_RAW* u(const char* s) { return reinterpret_cast<const ZEM_RAW*>(s); }

struct EncResult {
  int rc;
  std::string text;
};

// The guard character '#' belongs to neither alphabet, so encoded text that runs over cap cannot
// leave it unchanged. On failure the returned text is empty.
EncResult encode(const std::string& in, size_t cap, size_t linelen = 0, const char* br = nullptr,
                 ha_alphabet_et alphabet = ALPHABET_UC_BASE64) {
  std::vector<ZEM_UC> out(cap + 1, '#');
  size_t len = 99;
  const int rc = haEncBase64UC(u(in.data()), in.size(), alphabet, linelen, br, out.data(), cap, &len);
  EXPECT_EQ('#', out[cap]) << "wrote past the capacity";
  return {rc, std::string(out.data(), rc == 0 ? len : 0)};
}

struct DecResult {
  int rc;
  std::string bytes;
  size_t stop;
};

DecResult decode64(const std::string& in, int flags, size_t cap = 64,
                   ha_alphabet_et alphabet = ALPHABET_UC_BASE64) {
  std::vector<ZEM_RAW> out(cap + 1, 0xEE);
  // Starts at a wrong value, so the check after the call proves that a failure sets the length to
  // 0.
  size_t len = 99;
  size_t stop = 99;
  const int rc = haDecBase64UC(in.data(), in.size(), alphabet, flags, out.data(), cap, &len, &stop);
  EXPECT_EQ(0xEE, out[cap]) << "wrote past the capacity";
  if (rc != 0) {
    EXPECT_EQ(0u, len);
  }
  return {rc, std::string(reinterpret_cast<char*>(out.data()), len), stop};
}

TEST(HaEncBase64, Rfc4648Vectors) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"Man", "TWFu"},
               {"M", "TQ=="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EncResult r = encode(c.in, strlen(c.out));  // the exact capacity suffices
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(c.out, r.text);
    // An empty result has no smaller capacity to try: 0 - 1 would wrap in size_t.
    if (strlen(c.out) > 0) {
      EXPECT_EQ(-3, encode(c.in, strlen(c.out) - 1).rc);
    }
  }
}

TEST(HaEncBase64, UrlSafeAlphabetAndByteVariant) {
  // The 24 bits split into the digits 62, 63, 62, 63, the only two values on which the alphabets
  // differ.
  const std::string in("\xfb\xff\xbf", 3);
  EXPECT_EQ("-_-_", encode(in, 4, 0, nullptr, ALPHABET_UC_BASE64URL).text);
  EXPECT_EQ("+/+/", encode(in, 4).text);
  EXPECT_EQ("-w==", encode("\xfb", 4, 0, nullptr, ALPHABET_UC_BASE64URL).text);  // padded too

  ZEM_RAW out[8];
  size_t len = 0;
  ASSERT_EQ(0, haEncBase64SB(u(in.data()), 3, ALPHABET_B7_BASE64URL, 0, nullptr, out, 8, &len));
  EXPECT_EQ("-_-_", std::string(reinterpret_cast<char*>(out), len));
  // Each kind serves only its own alphabets.
  EXPECT_EQ(-2, encode(in, 8, 0, nullptr, ALPHABET_B7_BASE64).rc);
  EXPECT_EQ(-2, haEncBase64SB(u(in.data()), 3, ALPHABET_UC_BASE64, 0, nullptr, out, 8, &len));
  EXPECT_EQ(-2, haEncBase64SB(u(in.data()), 3, ALPHABET_B7_BASE16, 0, nullptr, out, 8, &len));
}

TEST(HaEncBase64, NullSource) {
  ZEM_UC out[8];
  size_t len = 5;
  EXPECT_EQ(0, haEncBase64UC(nullptr, 0, ALPHABET_UC_BASE64, 0, nullptr, out, 8, &len));
  EXPECT_EQ(0u, len);
  EXPECT_EQ(-1, haEncBase64UC(nullptr, 1, ALPHABET_UC_BASE64, 0, nullptr, out, 8, &len));
  // Capacity is checked before the break string, so out must have room for the 4 characters to get
  // -1 here and not -3.
  EXPECT_EQ(-1, haEncBase64UC(u("abc"), 3, ALPHABET_UC_BASE64, 4, nullptr, out, 8, &len));
}

TEST(HaEncBase64, LineBreaks) {
  // 57 bytes make exactly one 76-character line; the break ends the output.
  const std::string in57(57, 'a');
  // The break adds 2 to the 76 characters, so 78 is exact; with 77 the single spare character
  // cannot hold it.
  EncResult r = encode(in57, 78, 76, "\r\n");
  ASSERT_EQ(0, r.rc);
  ASSERT_EQ(78u, r.text.size());
  EXPECT_EQ("\r\n", r.text.substr(76));
  EXPECT_EQ(std::string::npos, r.text.substr(0, 76).find('\r'));
  EXPECT_EQ(-3, encode(in57, 77, 76, "\r\n").rc);

  // Lines of 6 are rounded up to 8 characters; the short last group starts a
  // new line and is not checked against the length.
  r = encode("abcdefghijklm", 40, 6, "|");
  ASSERT_EQ(0, r.rc);
  // The count goes 4, 8 and passes 6 at the second group of each full line. The last group leaves
  // it at 4, which brings the closing break.
  EXPECT_EQ("YWJjZGVm|Z2hpamts|bQ==|", r.text);

  // A last line that ended with a break gets no second one.
  r = encode("abcdef", 20, 8, "\n");
  // Two groups reach 8 exactly, and that break resets the count to 0, so the closing one is left
  // out.
  EXPECT_EQ("YWJjZGVm\n", r.text);
}

TEST(HaDecBase64, Basics) {
  struct Case {
    const char* in;
    const char* bytes;
    // An offset in the input, padding included: 4 for "TQ==", though only one byte comes out.
    size_t stop;
  };
  const Case cases[] = {
      {"TQ==", "M", 4},
      {"TWE=", "Ma", 4},
      {"Zm9vYmFy", "foobar", 8},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    DecResult r = decode64(c.in, 0);
    EXPECT_EQ(0, r.rc);
    EXPECT_EQ(c.bytes, r.bytes);
    EXPECT_EQ(c.stop, r.stop);
  }
}

TEST(HaDecBase64, Errors) {
  struct Case {
    const char* in;
    int flags;
    int rc;
    // The end of the last group of four digits, not the place of the bad character: "TQ==TWFu"
    // gives 0 because a padded group does not move it.
    size_t stop;
  };
  const Case cases[] = {
      {"TQ=x", 0, -5, 0},           // a group of two needs a second "="
      {"TQ=", 0, -5, 0},            // ... also at the end
      {"TQ", 0, -5, 0},             // ends inside a group
      {"TWFuTQ", 0, -5, 4},         // stop after the last complete group
      {"TWFu\nTWFu", 0, -4, 4},     // a line break without flag bit 0
      {"TWFu*TWFu", 1, -4, 4},      // a foreign character needs both bits
      {"TQ==TWFu", 0, -4, 0},       // characters after the padding
      {"TW\xc3\xa9", 3, -5, 0},     // bytes above 127 are foreign: skipped, group incomplete
      {"A=", 0, -5, 0},             // one digit carries no byte
      {"QUJDR=", 0, -5, 4},         // ... also after complete groups
      {"QUJDR==", 0, -5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    DecResult r = decode64(c.in, c.flags);
    EXPECT_EQ(c.rc, r.rc);
    EXPECT_EQ(c.stop, r.stop);
  }
}

TEST(HaDecBase64, FlagsSkipWhitespaceAndForeignCharacters) {
  DecResult r = decode64("TWFu\r\nTWFu\n", 1);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ("ManMan", r.bytes);
  // The foreign character stands inside a group, so the two digits before it must survive the
  // skip.
  r = decode64("TW*Fu", 3);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ("Man", r.bytes);
  // With bit 0 set, what follows the padding is ignored.
  r = decode64("TQ==garbage", 1);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ("M", r.bytes);
  EXPECT_EQ(4u, r.stop);
  // The lenient mode passes over a lone final digit.
  r = decode64("QUJDR=", 1);
  EXPECT_EQ(0, r.rc);
  EXPECT_EQ("ABC", r.bytes);
}

TEST(HaDecBase64, OutputTooSmall) {
  // The first group takes 3 of the 5 bytes; the second needs 3 and finds 2, so stop stays at 4.
  DecResult r = decode64("TWFuTWFu", 0, 5);
  EXPECT_EQ(-3, r.rc);
  EXPECT_EQ(4u, r.stop);
  EXPECT_EQ(-3, decode64("TQ==", 0, 0).rc);
  EXPECT_EQ(0, decode64("TWFu", 0, 3).rc);
}

TEST(HaDecBase64, AlphabetsServed) {
  EXPECT_EQ(-2, decode64("TWFu", 0, 8, ALPHABET_B7_BASE64).rc);
  EXPECT_EQ("\xfb\xff\xbf", decode64("-_-_", 0, 8, ALPHABET_UC_BASE64URL).bytes);
  EXPECT_EQ(-4, decode64("-_-_", 0, 8, ALPHABET_UC_BASE64).rc);
  ZEM_RAW out[4];
  size_t len = 0;
  EXPECT_EQ(0, haDecBase64SB(u("+/+/"), 4, ALPHABET_UTF8_BASE64, 0, out, 4, &len, nullptr));
  EXPECT_EQ(3u, len);
  EXPECT_EQ(-2, haDecBase64SB(u("+/+/"), 4, ALPHABET_UC_BASE64, 0, out, 4, &len, nullptr));
}

TEST(HaDecBase64, EveryHighByteIsForeign) {
  for (int b = 128; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::string in = std::string("TWFu") + static_cast<char>(b);
    // Flag 1 makes the code conclusive: whitespace or padding would be accepted here, and a fifth
    // digit would give -5, so -4 can only come from the foreign mark.
    EXPECT_EQ(-4, decode64(in, 1).rc);
    ZEM_RAW out[8];
    size_t len = 0;
    for (ha_alphabet_et a : {ALPHABET_B7_BASE64, ALPHABET_B7_BASE64URL, ALPHABET_UTF8_BASE64,
                             ALPHABET_UTF8_BASE64URL}) {
      EXPECT_EQ(-4, haDecBase64SB(u(in.data()), in.size(), a, 1, out, 8, &len, nullptr));
    }
    const std::string hexin = std::string("AB") + static_cast<char>(b);
    EXPECT_EQ(-4, haDecBase16UC(hexin.data(), 3, ALPHABET_UC_BASE16, 1, out, 8, &len, nullptr));
    EXPECT_EQ(-4, haDecBase16SB(u(hexin.data()), 3, ALPHABET_B7_BASE16, 1, out, 8, &len, nullptr));
    EXPECT_EQ(-4, haDecBase16SB(u(hexin.data()), 3, ALPHABET_UTF8_BASE16, 1, out, 8, &len, nullptr));
  }
}

TEST(HaDecBase16, BothCases) {
  const unsigned char expected[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  for (const char* in : {"0123456789ABCDEF", "0123456789abcdef"}) {
    SCOPED_TRACE(in);
    ZEM_RAW out[8];
    size_t len = 0, stop = 0;
    ASSERT_EQ(0, haDecBase16UC(in, 16, ALPHABET_UC_BASE16, 0, out, 8, &len, &stop));
    EXPECT_EQ(8u, len);
    EXPECT_EQ(16u, stop);
    EXPECT_EQ(0, memcmp(expected, out, 8));
  }
}

TEST(HaDecBase16, Errors) {
  ZEM_RAW out[4];
  size_t len = 9, stop = 9;
  EXPECT_EQ(-5, haDecBase16UC("ABC", 3, ALPHABET_UC_BASE16, 0, out, 4, &len, &stop));
  EXPECT_EQ(2u, stop);
  // Four pairs fill the buffer, and the fifth is refused at its first digit, so stop is 8.
  EXPECT_EQ(-3, haDecBase16UC("0102030405", 10, ALPHABET_UC_BASE16, 0, out, 4, &len, &stop));
  EXPECT_EQ(8u, stop);
  EXPECT_EQ(-4, haDecBase16UC("01 02", 5, ALPHABET_UC_BASE16, 0, out, 4, &len, &stop));
  EXPECT_EQ(0, haDecBase16UC("01 02", 5, ALPHABET_UC_BASE16, 1, out, 4, &len, &stop));
  EXPECT_EQ(2u, len);
  // In Base16 '=' is not padding but a foreign character, so it takes both flag bits to skip it.
  EXPECT_EQ(-4, haDecBase16UC("01=02", 5, ALPHABET_UC_BASE16, 1, out, 4, &len, &stop));
  EXPECT_EQ(0, haDecBase16UC("01=02", 5, ALPHABET_UC_BASE16, 3, out, 4, &len, &stop));
  EXPECT_EQ(0, haDecBase16UC("", 0, ALPHABET_UC_BASE16, 0, out, 4, &len, &stop));
  // len still held 2 from the call before last's success, so this shows that empty input writes
  // it.
  EXPECT_EQ(0u, len);
  EXPECT_EQ(-2, haDecBase16UC("01", 2, ALPHABET_B7_BASE16, 0, out, 4, &len, &stop));
  EXPECT_EQ(-1, haDecBase16UC(nullptr, 2, ALPHABET_UC_BASE16, 0, out, 4, &len, &stop));
}

TEST(HaCRC32, KnownValueInOneAndTwoCalls) {
  const unsigned char expected[4] = {0xCB, 0xF4, 0x39, 0x26};
  haCRC32Context c;
  unsigned char d[4];
  haCRC32Init(&c);
  // Nine bytes take one eight-byte table step and one single-byte step with either kernel, since
  // the folding one hands inputs below 64 bytes to the tables.
  haCRC32Update(&c, u("123456789"), 9);
  haCRC32Final(&c, d);
  // haCRC32Final leaves Hash unchanged, so the number can be compared as well as the digest, which
  // holds it high byte first.
  EXPECT_EQ(0xCBF43926u, c.Hash);
  EXPECT_EQ(1, c.Computed);
  EXPECT_EQ(0, memcmp(expected, d, 4));

  haCRC32Init(&c);
  // Pieces of 4 and 5 bytes stay below the eight-byte step, so an equal digest also shows that the
  // two table loops agree.
  haCRC32Update(&c, u("1234"), 4);
  haCRC32Update(&c, u("56789"), 5);
  haCRC32Update(&c, nullptr, 5);  // ignored
  haCRC32Update(&c, u("x"), 0);   // ignored
  haCRC32Final(&c, d);
  EXPECT_EQ(0, memcmp(expected, d, 4));

  haCRC32Init(&c);
  haCRC32Final(&c, d);
  EXPECT_EQ(0u, c.Hash);  // no bytes: 0
}

}  // namespace
