/*
 * Checks the descriptors through their public pointers, mostly with tables of cases that are run
 * in a loop under a trace name. The tests cover the constant fields, lookup by number, measuring,
 * finding complete characters, filling and pad counting, literal copying, character tests and the
 * special-character helpers. Buffers are written as explicit bytes, so the expected results do not
 * depend on the byte order of the machine, apart from the checks of the native pointers. Where an
 * operation moves a position and a remaining count, both are set up again or deliberately carried
 * over between calls.
 */
#include "Interfaces/TROBIX/impl/support/EncodingDescriptors.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace legacy {
namespace {

using Bytes = std::vector<unsigned char>;

// Takes only the used bytes, so unused array elements do not enter the comparison; an empty
// constant gives an empty vector.
Bytes bytesOf(const tsp77charConst& c) { return Bytes(c.bytes, c.bytes + c.byteCount); }

TEST(EncodingDescriptors, IdentityAndSizes) {
  struct Case {
    const tsp77encoding* e;
    const char* name;
    int type;
    int fixed;
    int terminator;
    Bytes indicator;
    Bytes nl;
    Bytes blank;
  };
  // Type codes are written as plain numbers rather than the kSp77Type constants, so changing a
  // constant by accident makes the test fail.
  const Case cases[] = {
      {sp77encodingAscii, "encodingAscii", 0, 1, 1, {}, {0x0A}, {0x20}},
      {sp77encodingUCS2, "encodingUCS2", 20, 2, 2, {0xFE, 0xFF}, {0x00, 0x0A}, {0x00, 0x20}},
      {sp77encodingUCS2Swapped, "encodingUCS2Swapped", 19, 2, 2, {0xFF, 0xFE}, {0x0A, 0x00}, {0x20, 0x00}},
      {sp77encodingUTF8, "encodingUTF8", 22, 0, 1, {0xEF, 0xBB, 0xBF}, {0x0A}, {0x20}},
      {sp77encodingUCS4, "encodingUCS4", 23, 4, 4, {0xFE, 0xFF, 0x00, 0x00}, {0x00, 0x00, 0x00, 0x0A},
       {0x00, 0x00, 0x00, 0x20}},
      {sp77encodingUCS4Swapped, "encodingUCS4Swapped", 24, 4, 4, {0xFF, 0xFE, 0x00, 0x00},
       {0x0A, 0x00, 0x00, 0x00}, {0x20, 0x00, 0x00, 0x00}},
      {sp77encodingCESU8, "encodingCESU8", 25, 0, 1, {0xEF, 0xBB, 0xBF}, {0x0A}, {0x20}},
  };
  for (const Case& c : cases) {
    // Names the failing encoding, since all cases share the same expectation lines.
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(sp77isValidEncoding(c.e));
    EXPECT_STREQ("sp77_Encoding", *c.e->encodingClass);
    EXPECT_STREQ(c.name, c.e->whichEncodingClass);
    EXPECT_EQ(c.type, c.e->EncodingType);
    EXPECT_EQ(c.fixed, c.e->fixedCharacterSize);
    EXPECT_EQ(c.terminator, c.e->terminatorSize);
    EXPECT_EQ(c.indicator, bytesOf(c.e->charTable->indicator));
    EXPECT_EQ(c.nl, bytesOf(c.e->charTable->nl));
    EXPECT_EQ(c.blank, bytesOf(c.e->charTable->blank));
    // The terminator must be exactly terminatorSize zero bytes, which ties the size field to the
    // table.
    EXPECT_EQ(Bytes(std::size_t(c.terminator), 0), bytesOf(c.e->charTable->terminator));
  }
  // These two expectations hold for little-endian native descriptors.
  EXPECT_EQ(sp77encodingUCS2Swapped, sp77nativeUnicodeEncoding());
  EXPECT_EQ(sp77encodingUCS4Swapped, sp77encodingUCS4Native);
  EXPECT_FALSE(sp77isValidEncoding(nullptr));
  // The untouched copy would still be valid; only replacing its marker below makes it fail.
  tsp77encoding fake = *sp77encodingAscii;
  const char* otherName = "sp77_Encoding";
  fake.encodingClass = &otherName;
  EXPECT_FALSE(sp77isValidEncoding(&fake));  // the marker is an object, not a text
}

TEST(EncodingDescriptors, LegacyEncodingByNumber) {
  EXPECT_EQ(sp77encodingAscii, get_legacy_encoding(1));
  EXPECT_EQ(sp77encodingUCS2, get_legacy_encoding(2));
  EXPECT_EQ(sp77encodingUCS2Swapped, get_legacy_encoding(3));
  EXPECT_EQ(sp77encodingUTF8, get_legacy_encoding(4));
  EXPECT_EQ(sp77encodingCESU8, get_legacy_encoding(5));
  // The numbers 6 and 7 sit between valid ones, so the gap is tested as well as both ends of the
  // range.
  EXPECT_EQ(nullptr, get_legacy_encoding(6));
  EXPECT_EQ(nullptr, get_legacy_encoding(7));
  EXPECT_EQ(sp77encodingUCS4, get_legacy_encoding(8));
  EXPECT_EQ(sp77encodingUCS4Swapped, get_legacy_encoding(9));
  EXPECT_EQ(nullptr, get_legacy_encoding(0));
  EXPECT_EQ(nullptr, get_legacy_encoding(10));
}

// Gathers the return value and the five outputs of stringInfo so that a case can state them in one
// initializer, in this order.
struct Info {
  int result;
  std::uint32_t chars;
  std::uint32_t bytes;
  bool terminated;
  bool corrupted;
  bool exhausted;
};

// The length is separate from text.size() because it may be a character count or the unlimited
// value 0xFFFFFFFF.
Info info(const tsp77encoding* e, const Bytes& text, std::uint32_t length, bool inBytes = true) {
  Info i{};
  i.result = e->stringInfo(text.data(), length, inBytes, &i.chars, &i.bytes, &i.terminated, &i.corrupted,
                           &i.exhausted);
  return i;
}

TEST(EncodingDescriptors, StringInfo) {
  struct Case {
    const char* name;
    const tsp77encoding* e;
    Bytes text;
    std::uint32_t length;
    bool inBytes;
    Info expected;
  };
  // In the expected values, the first number only says zero or non-zero. Counts cover the good
  // part before the stop: for 61 E2 82 the cut character is left out, giving 1 character, 1 byte
  // and exhausted. With 41 after E2 the sequence is wrong rather than short, so corrupted is set
  // instead. Measured by characters, C3 A9 41 42 with length 2 gives 3 bytes.
  const Case cases[] = {
      {"ascii embedded zero", sp77encodingAscii, {'a', 'b', 0, 'c'}, 4, true, {0, 2, 2, true, false, false}},
      {"ascii whole length", sp77encodingAscii, {'a', 'b', 'c'}, 3, true, {0, 3, 3, false, false, false}},
      {"ascii unlimited", sp77encodingAscii, {'a', 'b', 0}, 0xFFFFFFFF, true, {0, 2, 2, true, false, false}},
      {"ucs2 odd length", sp77encodingUCS2, {0, 'a', 0, 'b', 0}, 5, true, {1, 2, 4, false, false, true}},
      {"ucs2 terminated", sp77encodingUCS2Swapped, {'a', 0, 0, 0, 'b', 0}, 6, true, {0, 1, 2, true, false, false}},
      {"ucs2 by characters", sp77encodingUCS2, {0, 'a', 0, 'b', 0, 'c'}, 2, false, {0, 2, 4, false, false, false}},
      {"ucs2 unlimited", sp77encodingUCS2, {0, 'a', 0, 0}, 0xFFFFFFFF, true, {0, 1, 2, true, false, false}},
      {"ucs4 partial unit", sp77encodingUCS4, {0, 0, 0, 'a', 0, 0}, 6, true, {1, 1, 4, false, false, true}},
      {"utf8 cut", sp77encodingUTF8, {0x61, 0xE2, 0x82}, 3, true, {1, 1, 1, false, false, true}},
      {"utf8 bad continuation", sp77encodingUTF8, {0x61, 0xE2, 0x41, 0x42}, 4, true, {1, 1, 1, false, true, false}},
      {"utf8 cannot lead", sp77encodingUTF8, {0x61, 0x80}, 2, true, {1, 1, 1, false, true, false}},
      {"utf8 terminated", sp77encodingUTF8, {0xC3, 0xA9, 0x00, 0x41}, 4, true, {0, 1, 2, true, false, false}},
      {"utf8 by characters", sp77encodingUTF8, {0xC3, 0xA9, 0x41, 0x42, 0}, 2, false, {0, 2, 3, false, false, false}},
      {"cesu8 pair counts twice", sp77encodingCESU8, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 6, true,
       {0, 2, 6, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Info i = info(c.e, c.text, c.length, c.inBytes);
    // Compares success with success, because the interface promises no particular non-zero value.
    EXPECT_EQ(c.expected.result != 0, i.result != 0);
    EXPECT_EQ(c.expected.chars, i.chars);
    EXPECT_EQ(c.expected.bytes, i.bytes);
    EXPECT_EQ(c.expected.terminated, i.terminated);
    EXPECT_EQ(c.expected.corrupted, i.corrupted);
    EXPECT_EQ(c.expected.exhausted, i.exhausted);
  }
}

TEST(EncodingDescriptors, CompletePart) {
  struct Case {
    const char* name;
    const tsp77encoding* e;
    Bytes text;
    std::uint32_t complete;
    bool cut;
  };
  // A stray continuation byte is also reported as cut: C3 A9 A9 keeps the first 2 bytes. ASCII
  // accepts C3 as a whole character, while UTF-8 waits for a second byte.
  const Case cases[] = {
      {"utf8 cut three-byte", sp77encodingUTF8, {0x61, 0xE2, 0x82}, 1, true},
      {"utf8 whole three-byte", sp77encodingUTF8, {0x61, 0xE2, 0x82, 0xAC}, 4, false},
      {"utf8 trailing lead", sp77encodingUTF8, {0x61, 0xC3}, 1, true},
      {"utf8 ascii end", sp77encodingCESU8, {0xC3, 0xA9, 0x41}, 3, false},
      {"utf8 stray continuation after whole", sp77encodingUTF8, {0xC3, 0xA9, 0xA9}, 2, true},
      {"utf8 only continuations", sp77encodingUTF8, {0x80, 0x80}, 0, true},
      {"ascii", sp77encodingAscii, {0xC3}, 1, false},
      {"ucs2 odd", sp77encodingUCS2, {0, 'a', 0}, 2, true},
      {"ucs4", sp77encodingUCS4Swapped, {'a', 0, 0, 0, 'b', 0, 0}, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts at a value no case expects, so an output that was never written shows up even where 0
    // is correct.
    std::uint32_t complete = 99;
    const int r = c.e->stringComplete(c.text.data(), static_cast<std::uint32_t>(c.text.size()), &complete);
    EXPECT_EQ(c.complete, complete);
    EXPECT_EQ(c.cut, r != 0);
  }
}

TEST(EncodingDescriptors, FillsAndPads) {
  unsigned char out[8];
  // The filler makes any byte written past the allowed room visible.
  std::memset(out, 0xEE, sizeof out);
  void* pos = out;
  // Three blanks need 6 bytes but only 5 are offered, so two are written, the fifth byte keeps its
  // filler and 1 byte remains.
  std::uint32_t remaining = 5;
  sp77encodingUCS2Swapped->fillString(&pos, &remaining, 3, ' ');
  EXPECT_EQ((Bytes{0x20, 0x00, 0x20, 0x00, 0xEE}), Bytes(out, out + 5));
  EXPECT_EQ(1u, remaining);

  pos = out;
  // Here the room is the limit: three pads are asked for and two fit.
  remaining = 2;
  sp77encodingUTF8->fillString(&pos, &remaining, 3, '*');
  EXPECT_EQ(0u, remaining);
  EXPECT_EQ('*', out[1]);

  const Bytes ucs4 = {0, 0, 0, 0x61, 0, 0, 0, 0x20, 0, 0, 0, 0x20};
  EXPECT_EQ(2u, sp77encodingUCS4->countPadChars(ucs4.data(), 12, ' '));
  // Three bytes hold no whole UCS-4 unit, so nothing is counted.
  EXPECT_EQ(0u, sp77encodingUCS4->countPadChars(ucs4.data(), 3, ' '));
  const Bytes ucs2 = {0x20, 0x01, 0x00, 0x20};  // U+2001 is not a blank
  // Big endian, the units are 0x2001 and 0x0020, so only the last is a pad. Little endian, the
  // last unit reads as 0x2000 and the count is 0.
  EXPECT_EQ(1u, sp77encodingUCS2->countPadChars(ucs2.data(), 4, ' '));
  EXPECT_EQ(0u, sp77encodingUCS2Swapped->countPadChars(ucs2.data(), 4, ' '));
  EXPECT_EQ(2u, sp77encodingAscii->countPadChars("ab  ", 4, ' '));
  EXPECT_EQ(4u, sp77encodingAscii->countPadChars("    ", 4, ' '));
}

TEST(EncodingDescriptors, AsciiCopy) {
  char out[8] = {};
  void* pos = out;
  std::uint32_t remaining = 2;
  EXPECT_EQ(0, sp77encodingAscii->asciiCopy(&pos, &remaining, "abc", 3));
  EXPECT_EQ(0, std::memcmp("ab", out, 2));
  EXPECT_EQ(0u, remaining);
  // The position and the zero remaining carry over from the previous call, so this checks the
  // refusal on a full buffer.
  EXPECT_NE(0, sp77encodingAscii->asciiCopy(&pos, &remaining, "abc", 3));

  unsigned char u[8] = {};
  pos = u;
  // An odd size leaves one byte after two units; the copy further down must then fail, as no unit
  // fits.
  remaining = 5;
  EXPECT_EQ(0, sp77encodingUCS2->asciiCopy(&pos, &remaining, "abc", 3));
  EXPECT_EQ((Bytes{0, 'a', 0, 'b'}), Bytes(u, u + 4));
  EXPECT_EQ(1u, remaining);
  EXPECT_NE(0, sp77encodingUCS2->asciiCopy(&pos, &remaining, "c", 1));

  pos = u;
  remaining = 8;
  // A byte above 0x7F is widened to the unit with the same value, 0x000000E9, stored lowest byte
  // first.
  EXPECT_EQ(0, sp77encodingUCS4Swapped->asciiCopy(&pos, &remaining, "\xE9", 1));
  EXPECT_EQ((Bytes{0xE9, 0, 0, 0}), Bytes(u, u + 4));

  const char e9[] = "\xE9";
  pos = u;
  // The character needs two bytes in UTF-8. With one byte the copy must fail and leave both
  // position and count alone.
  remaining = 1;
  EXPECT_NE(0, sp77encodingUTF8->asciiCopy(&pos, &remaining, e9, 1));
  EXPECT_EQ(static_cast<void*>(u), pos);
  EXPECT_EQ(1u, remaining);
  // Only the count is reset, since the refused copy left pos at the start of u.
  remaining = 2;
  EXPECT_EQ(0, sp77encodingCESU8->asciiCopy(&pos, &remaining, e9, 1));
  EXPECT_EQ((Bytes{0xC3, 0xA9}), Bytes(u, u + 2));
}

TEST(EncodingDescriptors, CharacterTests) {
  // Vertical tab separates the two tests: it is a space but not a blank.
  const unsigned char tab = 0x09, vt = 0x0B, a = 'a', e9 = 0xE9, del = 0x7F;
  EXPECT_TRUE(sp77encodingAscii->isBlank(&tab));
  EXPECT_FALSE(sp77encodingAscii->isBlank(&vt));
  EXPECT_TRUE(sp77encodingAscii->isSpace(&vt));
  EXPECT_TRUE(sp77encodingUTF8->isAscii7(&a));
  EXPECT_FALSE(sp77encodingUTF8->isAscii7(&e9));
  EXPECT_TRUE(sp77encodingAscii->isControl(&del));
  EXPECT_FALSE(sp77encodingAscii->isControl(&a));

  // The same two bytes are tried in both orders: 20 00 is a blank in little endian but the unit
  // 0x2000 in big endian.
  const unsigned char be[] = {0x00, 0x20}, le[] = {0x20, 0x00}, ideo[] = {0x30, 0x20};
  EXPECT_TRUE(sp77encodingUCS2->isBlank(be));
  EXPECT_FALSE(sp77encodingUCS2->isBlank(le));
  EXPECT_TRUE(sp77encodingUCS2Swapped->isSpace(le));
  EXPECT_FALSE(sp77encodingUCS2->isAscii7(ideo));  // U+3020: the high byte must be zero
  // The second array has a line feed in its lowest byte and a 1 higher up, so a test that looked
  // at the low byte alone would wrongly accept it.
  const unsigned char be4[] = {0, 0, 0, 0x0A}, odd4[] = {0, 1, 0, 0x0A};
  EXPECT_TRUE(sp77encodingUCS4->isSpace(be4));
  EXPECT_TRUE(sp77encodingUCS4->isControl(be4));
  EXPECT_FALSE(sp77encodingUCS4->isSpace(odd4));
  EXPECT_FALSE(sp77encodingUCS4Swapped->isSpace(be4));
}

TEST(EncodingDescriptors, CharMoveAndCompare) {
  // The big-endian line feed starts with a zero byte, so these checks also show that the
  // comparison does not stop at zero as a string comparison would.
  const tsp77charConst& nl = sp77encodingUCS2->charTable->nl;
  const unsigned char text[] = {0x00, 0x0A, 0x41};
  EXPECT_TRUE(sp77charIsEqual(nl, text, 3));
  EXPECT_FALSE(sp77charIsEqual(nl, text, 1));
  // From the second byte on, the buffer holds 0A 41, which is long enough but differs.
  EXPECT_FALSE(sp77charIsEqual(nl, text + 1, 2));
  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(0, sp77charMove(out, 1, nl));
  // Too short a buffer must stay untouched, not receive the first half of the character.
  EXPECT_EQ(0xEE, out[0]);
  EXPECT_EQ(2, sp77charMove(out, 4, nl));
  // The third byte keeps its filler: only the two bytes of the constant are copied, although four
  // were available.
  EXPECT_EQ((Bytes{0x00, 0x0A, 0xEE}), Bytes(out, out + 3));
  // ASCII has no byte-order mark, so an empty constant moves nothing and returns 0.
  EXPECT_EQ(0, sp77charMove(out, 4, sp77encodingAscii->charTable->indicator));
}

}  // namespace
}  // namespace legacy
}  // namespace support
