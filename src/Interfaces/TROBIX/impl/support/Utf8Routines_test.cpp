/*
 * Checks the conversions between UCS-2, UTF-8, CESU-8 and single-byte text, and the length, case
 * and array routines beside them. The two UCS-2 directions run through helpers that convert into a
 * buffer with one guard byte behind it and turn the end pointers the routine hands back into
 * counts. Tables then compare the result code, the bytes written and the amount of source
 * consumed. A conversion that stops early is expected to leave both positions after the last
 * character it finished, so a caller can resume there. Test data is spelled as single bytes, which
 * keeps byte order visible.
 */
#include "Interfaces/TROBIX/impl/support/Utf8Routines.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace legacy {
namespace {

using Bytes = std::vector<unsigned char>;

// out is cut to what was written, and unitsRead counts two-byte units rather than characters, so a
// surrogate pair counts as 2.
struct FromUcs2Result {
  tsp83UTF8_ConversionResult result;
  Bytes out;
  std::size_t unitsRead;
};

// Runs one conversion with exactly room bytes offered as the target. The source is given as bytes
// and viewed as units, so le alone says how each two bytes are read.
FromUcs2Result fromUcs2(bool cesu8, const Bytes& src, bool le, std::size_t room) {
  // The extra byte lies just behind the end given to the converter. It must still be 0xEE
  // afterwards, and it also gives the buffer an element when room is 0.
  Bytes out(room + 1, 0xEE);
  const tsp81_UCS2Char* b = reinterpret_cast<const tsp81_UCS2Char*>(src.data());
  const tsp81_UCS2Char* e = reinterpret_cast<const tsp81_UCS2Char*>(src.data() + src.size());
  const tsp81_UCS2Char* at = nullptr;
  unsigned char* destAt = nullptr;
  const auto r = cesu8 ? sp83CESU8ConvertFromUCS2(b, e, &at, le, out.data(), out.data() + room, &destAt)
                       : sp83UTF8ConvertFromUCS2(b, e, &at, le, out.data(), out.data() + room, &destAt);
  EXPECT_EQ(0xEE, out[room]) << "wrote past the end";
  // Drops the fill and the guard byte, so that a case lists only the bytes really written.
  out.resize(static_cast<std::size_t>(destAt - out.data()));
  // The distance is taken in bytes and halved: a pair read to its end lies 4 bytes on and gives 2
  // units.
  return {r, out, static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(at) - src.data()) / 2};
}

TEST(Utf8FromUcs2, Table) {
  struct Case {
    const char* name;
    bool cesu8;
    bool le;
    Bytes src;
    std::size_t room;
    tsp83UTF8_ConversionResult result;
    Bytes out;
    std::size_t unitsRead;
  };
  // D83D DE00 is U+1F600: 0x10000 + (0x3D << 10) + 0x200. UTF-8 takes four bytes for it, CESU-8
  // three for each half. A high surrogate at the end is SourceExhausted, since its low half may
  // come in the next piece, but one followed by another character is written alone as three bytes.
  // A pair is written whole or not at all: with room for 6, the letter leaves 5, the CESU-8 pair
  // needs 6, and the conversion stops with 1 unit read.
  const Case cases[] = {
      {"pair", false, false, {0xD8, 0x3D, 0xDE, 0x00}, 8, sp83UTF8Convert_Success, {0xF0, 0x9F, 0x98, 0x80}, 2},
      {"pair, 3 bytes room", false, false, {0xD8, 0x3D, 0xDE, 0x00}, 3, sp83UTF8Convert_TargetExhausted, {}, 0},
      {"high surrogate last", false, false, {0xD8, 0x3D}, 8, sp83UTF8Convert_SourceExhausted, {}, 0},
      {"high surrogate unpaired", false, false, {0xD8, 0x3D, 0x00, 0x41}, 8, sp83UTF8Convert_Success,
       {0xED, 0xA0, 0xBD, 0x41}, 2},
      {"little-endian pair", false, true, {0x3D, 0xD8, 0x00, 0xDE}, 8, sp83UTF8Convert_Success,
       {0xF0, 0x9F, 0x98, 0x80}, 2},
      {"one to three bytes", false, false, {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}, 6, sp83UTF8Convert_Success,
       {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3},
      {"cesu8 pair", true, false, {0xD8, 0x3D, 0xDE, 0x00}, 8, sp83UTF8Convert_Success,
       {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 2},
      {"cesu8 pair does not fit", true, false, {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, 6,
       sp83UTF8Convert_TargetExhausted, {0x41}, 1},
      {"cesu8 high surrogate last", true, false, {0x00, 0x41, 0xD8, 0x3D}, 8, sp83UTF8Convert_SourceExhausted,
       {0x41}, 1},
      {"cesu8 lone low surrogate", true, true, {0x00, 0xDC}, 8, sp83UTF8Convert_Success, {0xED, 0xB0, 0x80}, 1},
  };
  for (const Case& c : cases) {
    // The name is attached to failures inside the helper too, such as a damaged guard byte.
    SCOPED_TRACE(c.name);
    const FromUcs2Result r = fromUcs2(c.cesu8, c.src, c.le, c.room);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.unitsRead, r.unitsRead);
  }
}

// out holds the units as raw bytes in the order asked for, so comparing it does not depend on the
// byte order of the host. bytesRead counts source bytes.
struct ToUcs2Result {
  tsp83UTF8_ConversionResult result;
  Bytes out;
  std::size_t bytesRead;
};

// The room is given in units here, so the buffer has 2 * units bytes and the guard byte sits at
// index 2 * units.
ToUcs2Result toUcs2(bool cesu8, const Bytes& src, bool le, std::size_t units) {
  Bytes out(2 * units + 1, 0xEE);
  tsp81_UCS2Char* b = reinterpret_cast<tsp81_UCS2Char*>(out.data());
  tsp81_UCS2Char* e = reinterpret_cast<tsp81_UCS2Char*>(out.data() + 2 * units);
  tsp81_UCS2Char* destAt = nullptr;
  const unsigned char* at = nullptr;
  const auto r = cesu8 ? sp83CESU8ConvertToUCS2(src.data(), src.data() + src.size(), &at, b, e, &destAt, le)
                       : sp83UTF8ConvertToUCS2(src.data(), src.data() + src.size(), &at, b, e, &destAt, le);
  EXPECT_EQ(0xEE, out[2 * units]) << "wrote past the end";
  out.resize(static_cast<std::size_t>(reinterpret_cast<unsigned char*>(destAt) - out.data()));
  return {r, out, static_cast<std::size_t>(at - src.data())};
}

TEST(Utf8ToUcs2, Table) {
  struct Case {
    const char* name;
    bool cesu8;
    Bytes src;
    std::size_t units;
    tsp83UTF8_ConversionResult result;
    Bytes out;
    std::size_t bytesRead;
  };
  // F4 90 80 80 decodes to 0x110000, one past the last code point, and becomes U+FFFD without an
  // error. A wrong continuation byte outranks a short source: E2 41 lacks its third byte, yet is
  // corrupted because 41 can never follow E2. In CESU-8 a pair needs both units free, so with room
  // for 2 the letter takes one and the pair is left unread. A high half is exhausted at the end
  // but carried through before a letter.
  const Case cases[] = {
      {"beyond U+10FFFF", false, {0xF4, 0x90, 0x80, 0x80}, 4, sp83UTF8Convert_Success, {0xFF, 0xFD}, 4},
      {"pair needs two units", false, {0xF0, 0x9F, 0x98, 0x80}, 1, sp83UTF8Convert_TargetExhausted, {}, 0},
      {"pair", false, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 4, sp83UTF8Convert_Success,
       {0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, 5},
      {"cannot lead", false, {0x41, 0x80, 0x41}, 4, sp83UTF8Convert_SourceCorrupted, {0x00, 0x41}, 1},
      {"cut by the end", false, {0x41, 0xE2, 0x82}, 4, sp83UTF8Convert_SourceExhausted, {0x00, 0x41}, 1},
      {"bad continuation", false, {0xE2, 0x41, 0x42}, 4, sp83UTF8Convert_SourceCorrupted, {}, 0},
      {"bad continuation before the end", false, {0xE2, 0x41}, 4, sp83UTF8Convert_SourceCorrupted, {}, 0},
      {"cesu8 pair", true, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4, sp83UTF8Convert_Success,
       {0xD8, 0x3D, 0xDE, 0x00}, 6},
      {"cesu8 pair needs two units", true, {0x41, 0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 2,
       sp83UTF8Convert_TargetExhausted, {0x00, 0x41}, 1},
      {"cesu8 high half last", true, {0x41, 0xED, 0xA0, 0xBD}, 4, sp83UTF8Convert_SourceExhausted, {0x00, 0x41}, 1},
      {"cesu8 unpaired high half", true, {0xED, 0xA0, 0xBD, 0x41}, 4, sp83UTF8Convert_Success,
       {0xD8, 0x3D, 0x00, 0x41}, 4},
      {"cesu8 four-byte sequence", true, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 4, sp83UTF8Convert_SourceCorrupted,
       {0x00, 0x41}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToUcs2Result r = toUcs2(c.cesu8, c.src, false, c.units);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.bytesRead, r.bytesRead);
  }
  // The table asks for big-endian output, so the other order is checked here: U+00E9 must come out
  // as E9 00.
  const ToUcs2Result le = toUcs2(false, {0xC3, 0xA9}, true, 2);
  EXPECT_EQ((Bytes{0xE9, 0x00}), le.out);
}

// These routines take no byte order argument; the column side is big-endian. One pair goes to
// CESU-8 and back, then to UTF-8 and back.
TEST(Utf8ColumnValues, BigEndianForms) {
  const unsigned char ucs2[] = {0xD8, 0x3D, 0xDE, 0x00};
  unsigned char out[8];
  const tsp81_UCS2Char* at = nullptr;
  unsigned char* destAt = nullptr;
  const tsp81_UCS2Char* b = reinterpret_cast<const tsp81_UCS2Char*>(ucs2);
  EXPECT_EQ(sp83UTF8Convert_Success,
            sp83ConvertColumnValueFromUCS2ToCESU8(b, b + 2, &at, out, out + 8, &destAt));
  EXPECT_EQ(6, destAt - out);
  tsp81_UCS2Char back[2];
  tsp81_UCS2Char* backAt = nullptr;
  const unsigned char* srcAt = nullptr;
  // destAt, left by the step before, ends the source, so just the six bytes written are read back.
  // The two units of room are exactly what the pair needs.
  EXPECT_EQ(sp83UTF8Convert_Success,
            sp83ConvertColumnValueFromCESU8ToUCS2(out, destAt, &srcAt, back, back + 2, &backAt));
  EXPECT_EQ(0, std::memcmp(ucs2, back, 4));
  EXPECT_EQ(sp83UTF8Convert_Success, sp83ConvertColumnValueFromUCS2ToUTF8(b, b + 2, &at, out, out + 8, &destAt));
  EXPECT_EQ(4, destAt - out);
  EXPECT_EQ(sp83UTF8Convert_Success,
            sp83ConvertColumnValueFromUTF8ToUCS2(out, destAt, &srcAt, back, back + 2, &backAt));
  EXPECT_EQ(0, std::memcmp(ucs2, back, 4));
}

TEST(Utf8FromAscii, BytesFrom0x80TakeTwoBytes) {
  const unsigned char src[] = {0x41, 0xE9};
  unsigned char out[4] = {};
  std::uint32_t parsed = 0;
  std::uint32_t written = 0;
  EXPECT_EQ(sp83UTF8Convert_Success, sp83UTF8fromASCII(src, 2, &parsed, out, 4, &written));
  EXPECT_EQ(3u, written);
  EXPECT_EQ(0, std::memcmp("\x41\xC3\xA9", out, 3));
  // With 2 bytes of room the letter takes one and E9 needs two, so it is not started: one byte
  // parsed, one written.
  EXPECT_EQ(sp83UTF8Convert_TargetExhausted, sp83UTF8fromASCII(src, 2, &parsed, out, 2, &written));
  EXPECT_EQ(1u, parsed);
  EXPECT_EQ(1u, written);
}

TEST(Utf8ToAscii, Table) {
  struct Case {
    const char* name;
    Bytes src;
    // Zero means no replacement: a character without a single-byte form then stops the conversion
    // as SourceCorrupted.
    char repl;
    std::uint32_t room;
    tsp83UTF8_ConversionResult result;
    Bytes out;
    std::uint32_t parsed;
    std::uint32_t replaced;
  };
  // The replacement stands in only for well-formed characters. The euro sign becomes one '?' and
  // counts once, while C0 80, an overlong zero, is corrupted even though '?' is given.
  const Case cases[] = {
      {"latin small e acute", {0xC3, 0xA9}, '?', 4, sp83UTF8Convert_Success, {0xE9}, 2, 0},
      {"euro replaced", {0xE2, 0x82, 0xAC}, '?', 4, sp83UTF8Convert_Success, {'?'}, 3, 1},
      {"euro without replacement", {0xE2, 0x82, 0xAC}, 0, 4, sp83UTF8Convert_SourceCorrupted, {}, 0, 0},
      {"overlong zero", {0xC0, 0x80}, '?', 4, sp83UTF8Convert_SourceCorrupted, {}, 0, 0},
      {"bad continuation after C3", {0xC3, 0x41}, '?', 4, sp83UTF8Convert_SourceCorrupted, {}, 0, 0},
      {"bad continuation after E2", {0xE2, 0x41, 0x42}, '?', 4, sp83UTF8Convert_SourceCorrupted, {}, 0, 0},
      {"cannot lead", {0x41, 0xBF}, '?', 4, sp83UTF8Convert_SourceCorrupted, {0x41}, 1, 0},
      {"cut by the end", {0x41, 0xC3}, '?', 4, sp83UTF8Convert_SourceExhausted, {0x41}, 1, 0},
      {"output full", {0x41, 0x42}, '?', 1, sp83UTF8Convert_TargetExhausted, {0x41}, 1, 0},
      {"no room at all", {0x41}, '?', 0, sp83UTF8Convert_TargetExhausted, {}, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes out(c.room + 1, 0xEE);
    // No case expects 99, so a count the routine fails to set shows up as a mismatch.
    std::uint32_t parsed = 99, written = 99, replaced = 99;
    EXPECT_EQ(c.result, sp83UTF8toASCII(c.src.data(), static_cast<std::uint32_t>(c.src.size()), &parsed, out.data(),
                                        c.room, c.repl, &replaced, &written));
    EXPECT_EQ(0xEE, out[c.room]);
    out.resize(written);
    EXPECT_EQ(c.out, out);
    EXPECT_EQ(c.parsed, parsed);
    EXPECT_EQ(c.replaced, replaced);
  }
}

TEST(Utf8ToAscii, ThroughACodePage) {
  tsp81_CodePage page{};
  // The page maps a byte to its character. It starts as the identity, and the next line gives 0x80
  // to the euro sign, which leaves U+0080 without a byte.
  for (int b = 0; b < 256; ++b) page.map[b] = static_cast<std::uint16_t>(b);
  page.map[0x80] = 0x20AC;
  const Bytes src = {0xE2, 0x82, 0xAC, 0xC2, 0x80, 0xF0, 0x9F, 0x98, 0x80};
  unsigned char out[4];
  std::uint32_t parsed = 0, written = 0, replaced = 0;
  EXPECT_EQ(sp83UTF8Convert_Success,
            sp83UTF8toASCIICp(src.data(), 9, &parsed, out, 4, '#', &replaced, &written, &page));
  EXPECT_EQ(3u, written);
  EXPECT_EQ(0x80, out[0]);  // the euro sign through the page
  EXPECT_EQ('#', out[1]);   // U+0080 is taken by the euro sign
  EXPECT_EQ('#', out[2]);   // beyond the page
  EXPECT_EQ(2u, replaced);
}

TEST(Utf8Measure, Bytelen) {
  std::uint32_t chars = 99, bytes = 99;
  // The length passed is 5, but counting stops at the zero byte: two characters in three bytes,
  // with the x behind it ignored.
  EXPECT_EQ(sp83UTF8Convert_Success,
            sp83UTF8_Bytelen(reinterpret_cast<const unsigned char*>("a\xC3\xA9\0x"), 5, &chars, &bytes));
  EXPECT_EQ(2u, chars);
  EXPECT_EQ(3u, bytes);
  EXPECT_EQ(sp83UTF8Convert_SourceExhausted,
            sp83UTF8_Bytelen(reinterpret_cast<const unsigned char*>("a\xE2\x82"), 3, &chars, &bytes));
  EXPECT_EQ(1u, chars);
  EXPECT_EQ(sp83UTF8Convert_SourceCorrupted,
            sp83UTF8_Bytelen(reinterpret_cast<const unsigned char*>("a\xC3\x41"), 3, &chars, &bytes));
  EXPECT_EQ(1u, bytes);
  // A length of 0 must reset both counts left by the calls above, and the letter there is not
  // counted.
  EXPECT_EQ(sp83UTF8Convert_Success, sp83UTF8_Bytelen(reinterpret_cast<const unsigned char*>("a"), 0, &chars, &bytes));
  EXPECT_EQ(0u, chars);
  EXPECT_EQ(0u, bytes);
}

TEST(Utf8Case, MapsInPlaceAtNaturalLength) {
  unsigned char text[] = {0x61, 0xC3, 0xA9};
  unsigned char* stop = nullptr;
  EXPECT_EQ(sp83UTF8Convert_Success, sp83UTF8StringToUpper(text, &stop, 3));
  const unsigned char upper[] = {0x41, 0xC3, 0x89};
  EXPECT_EQ(0, std::memcmp(upper, text, 3));
  EXPECT_EQ(text + 3, stop);

  // KELVIN SIGN (three bytes) lowers to k (one byte); the text shrinks and
  // the freed bytes become zero.
  unsigned char kelvin[] = {0xE2, 0x84, 0xAA, 0x41, 0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(sp83UTF8Convert_Success, sp83UTF8StringToLower(kelvin, &stop, 8));
  // The four-byte character has no mapping here and just moves up by two: 1 + 1 + 4 bytes of text,
  // then two zeros.
  const unsigned char lowered[] = {0x6B, 0x61, 0xF0, 0x9F, 0x98, 0x80, 0x00, 0x00};
  EXPECT_EQ(0, std::memcmp(lowered, kelvin, 8));
  EXPECT_EQ(kelvin + 6, stop);
}

// The in-place mapping relies on this: a mapped character never needs more
// UTF-8 bytes than the one it replaces, or the text would overrun its buffer.
TEST(Utf8Case, NoMappingLengthensACharacter) {
  const auto utf8Length = [](unsigned v) { return v < 0x80 ? 1 : v < 0x800 ? 2 : 3; };
  // The counter is wider than 16 bits on purpose of the bound: a 16-bit one would wrap after
  // 0xFFFF and the loop would not end.
  for (unsigned v = 0; v <= 0xFFFF; ++v) {
    const std::uint16_t value = static_cast<std::uint16_t>(v);
    ASSERT_LE(utf8Length(sp81UCS2ToUpper(value)), utf8Length(v)) << std::hex << v;
    ASSERT_LE(utf8Length(sp81UCS2ToLower(value)), utf8Length(v)) << std::hex << v;
  }
}

// The letter before the fault stays lower case although it is valid, so a failed call must not
// leave the text half mapped. stop points at the start of the faulty or cut character.
TEST(Utf8Case, InvalidTextIsLeftUnchanged) {
  unsigned char bad[] = {0x61, 0x80, 0x62};
  unsigned char* stop = nullptr;
  EXPECT_EQ(sp83UTF8Convert_SourceCorrupted, sp83UTF8StringToUpper(bad, &stop, 3));
  EXPECT_EQ(bad + 1, stop);
  EXPECT_EQ(0x61, bad[0]);
  unsigned char cut[] = {0x61, 0xC3};
  EXPECT_EQ(sp83UTF8Convert_SourceExhausted, sp83UTF8StringToUpper(cut, &stop, 2));
  EXPECT_EQ(cut + 1, stop);
  EXPECT_EQ(0x61, cut[0]);
}

TEST(Utf8Array, ConvertsEveryStringAndEndsWithNull) {
  std::uint16_t a[] = {'a', 0x00E9, 0};
  std::uint16_t b[] = {0};
  tsp81_UCS2Char* in[] = {reinterpret_cast<tsp81_UCS2Char*>(a), reinterpret_cast<tsp81_UCS2Char*>(b)};
  char** out = nullptr;
  // Success is 1 here, not a conversion result. The strings and the array holding them are
  // separate malloc blocks owned by the caller, so the strings are freed first.
  ASSERT_EQ(1, sp83UTF8ArrayFromUCS2Array(2, in, &out));
  EXPECT_STREQ("a\xC3\xA9", out[0]);
  EXPECT_STREQ("", out[1]);
  EXPECT_EQ(nullptr, out[2]);
  for (int i = 0; i < 2; ++i) std::free(out[i]);
  std::free(out);

  std::uint16_t lone[] = {0xD800, 0};  // a high surrogate cut by the end
  // The good string comes first, so one result already exists when the second string fails, and
  // the routine has to release it itself.
  tsp81_UCS2Char* bad[] = {reinterpret_cast<tsp81_UCS2Char*>(a), reinterpret_cast<tsp81_UCS2Char*>(lone)};
  // out still holds the array freed above, so it is cleared before the check that a failure leaves
  // it null.
  out = nullptr;
  EXPECT_EQ(0, sp83UTF8ArrayFromUCS2Array(2, bad, &out));  // ASan proves nothing leaks
  EXPECT_EQ(nullptr, out);
}

}  // namespace
}  // namespace legacy
}  // namespace support
