/*
 * Checks conversion, byte lengths, string information, formatting and the character and byte
 * iterators against literal byte sequences. Conversion cases run through one helper that plants a
 * guard byte behind the target and hands back the result, output and counters. Iterator cases are
 * collected by templates that take the encoding number as a parameter and stop after a fixed
 * number of steps, so a range that fails to end shows up as a wrong result instead of a hang. Each
 * test sets up its own buffers and depends on no other.
 */
#include "Interfaces/TROBIX/impl/support/CharacterEncoding.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Interfaces/TROBIX/impl/support/CharIterators.hpp"
#include "Interfaces/TROBIX/impl/support/UCExceptions.hpp"

namespace support {
namespace UC {
namespace {

using Bytes = std::vector<unsigned char>;

// What one conversion left behind. The written counter is kept beside the output because the
// output is cut to the target size and would hide a counter that is too large.
struct Converted {
  viz::UC::ConversionResult result;
  Bytes out;
  std::uint64_t written;
  std::uint64_t parsed;
};

// Runs convertString on a target of exactly `size` bytes. The extra byte also keeps the pointer
// valid for size 0, so that case tests the missing room and not a null buffer.
Converted convert(char_encoding to, std::uint64_t size, bool terminate, char_encoding from, const Bytes& src) {
  Bytes out(size + 1, 0xEE);
  // Starting values that no case expects, so a counter the call fails to set is noticed.
  std::uint64_t written = 99;
  std::uint64_t parsed = 99;
  const viz::UC::ConversionResult r =
      convertString(to, out.data(), size, &written, terminate, from, src.data(), src.size(), &parsed);
  EXPECT_EQ(0xEE, out[size]) << "wrote past the buffer";
  // The limit keeps the guard byte out of the compared output even if the counter is wrong.
  out.resize(std::min<std::uint64_t>(written, size));
  return {r, out, written, parsed};
}

TEST(ConvertString, Table) {
  // Sizes and `parsed` are in bytes. There is no field for the written count, since it must equal
  // the size of `out`, terminator included.
  struct Case {
    const char* name;
    char_encoding to;
    std::uint64_t size;
    bool terminate;
    char_encoding from;
    Bytes src;
    viz::UC::ConversionResult result;
    Bytes out;
    std::uint64_t parsed;
  };
  // In the CESU-8 case ED A0 BD is D83D and ED B8 80 is DE00; together they give 0x10000 + (0x3D
  // << 10) + 0x200 = U+1F600, in UTF-8 F0 9F 98 80. The euro sign in the lossy case is written as
  // "?" with all three source bytes parsed, and still must not count as success.
  const Case cases[] = {
      {"empty into terminator only", CHAR_ENCODING_ASCII, 1, true, CHAR_ENCODING_UTF8, {}, viz::UC::Success,
       {0x00}, 0},
      {"text into terminator only", CHAR_ENCODING_ASCII, 1, true, CHAR_ENCODING_UTF8, {0x41},
       viz::UC::TargetExhausted, {0x00}, 0},
      {"empty into two bytes", CHAR_ENCODING_ASCII, 2, true, CHAR_ENCODING_UTF8, {}, viz::UC::Success, {0x00}, 0},
      {"no room for the terminator", CHAR_ENCODING_ASCII, 0, true, CHAR_ENCODING_UTF8, {0x41},
       viz::UC::SourceCorrupted, {}, 0},
      {"ucs2 terminator needs two bytes", CHAR_ENCODING_UCS2_LE, 1, true, CHAR_ENCODING_UTF8, {0x41},
       viz::UC::SourceCorrupted, {}, 0},
      {"partial character left out", CHAR_ENCODING_ASCII, 8, false, CHAR_ENCODING_UTF8, {'a', 'b', 0xC3},
       viz::UC::SourceExhausted, {'a', 'b'}, 2},
      {"cut and terminated", CHAR_ENCODING_ASCII, 3, true, CHAR_ENCODING_UTF8, {'a', 'b', 'c'},
       viz::UC::TargetExhausted, {'a', 'b', 0x00}, 2},
      {"ucs2 terminated", CHAR_ENCODING_UCS2_BE, 8, true, CHAR_ENCODING_UTF8, {0xC3, 0xA9},
       viz::UC::Success, {0x00, 0xE9, 0x00, 0x00}, 2},
      {"lossy into ascii is not success", CHAR_ENCODING_ASCII, 8, true, CHAR_ENCODING_UTF8, {0xE2, 0x82, 0xAC},
       viz::UC::SourceCorrupted, {'?', 0x00}, 3},
      {"utf16 has no conversion", CHAR_ENCODING_UTF16_LE, 8, false, CHAR_ENCODING_UTF8, {0x41},
       viz::UC::SourceCorrupted, {}, 0},
      {"unknown source", CHAR_ENCODING_UTF8, 8, false, char_encoding(0), {0x41}, viz::UC::SourceCorrupted, {}, 0},
      {"cesu8 pair into utf8", CHAR_ENCODING_UTF8, 8, true, CHAR_ENCODING_CESU8,
       {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, viz::UC::Success, {0xF0, 0x9F, 0x98, 0x80, 0x00}, 6},
      {"ucs4 into cesu8", CHAR_ENCODING_CESU8, 8, false, CHAR_ENCODING_UCS4_LE, {0x00, 0xF6, 0x01, 0x00},
       viz::UC::Success, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Converted r = convert(c.to, c.size, c.terminate, c.from, c.src);
    EXPECT_EQ(c.result, r.result);
    EXPECT_EQ(c.out, r.out);
    EXPECT_EQ(c.out.size(), r.written);
    EXPECT_EQ(c.parsed, r.parsed);
  }
}

// An overlong form reads as a character the text does not hold (C0 AF as
// "/"): every conversion from UTF-8 or CESU-8 refuses it where it stands,
// in short text and past the sixteen-byte blocks the long text is taken
// in, the characters before it converted. Its neighbours E0 A0 80 (U+0800)
// and C2 80 (U+0080) are the shortest forms and pass, also as the last
// byte of a block.
TEST(ConvertString, OverlongFormsAreRefused) {
  const Bytes twelveE9 = {0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9,
                          0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9, 0xC3, 0xA9};
  // Puts the tail at offset 15: fourteen bytes are seven whole two-byte characters, and 'a' is the
  // fifteenth. The 24 bytes appended afterwards keep the text long beyond the tail.
  auto after = [&](Bytes tail) {
    Bytes all(twelveE9.begin(), twelveE9.begin() + 14);
    all.push_back('a');  // the next byte is the block's last
    all.insert(all.end(), tail.begin(), tail.end());
    all.insert(all.end(), twelveE9.begin(), twelveE9.end());
    return all;
  };
  struct Case {
    const char* name;
    Bytes src;
    std::uint64_t parsed;  // where a refusal stands; ~0: accepted whole
  };
  const std::uint64_t whole = ~std::uint64_t{0};
  // The refused forms carry values that fit fewer bytes: C1 BF is U+007F and E0 9F BF is U+07FF,
  // the last values for one and two bytes. The accepted ones carry the very next values.
  const Case cases[] = {
      {"C0 AF", {0xC0, 0xAF}, 0},
      {"C1 BF after a", {'a', 0xC1, 0xBF}, 1},
      {"E0 80 AF", {0xE0, 0x80, 0xAF}, 0},
      {"E0 9F BF", {0xE0, 0x9F, 0xBF}, 0},
      {"C0 80 past a block", after({0xC0, 0x80}), 15},
      {"E0 80 80 at a block's end", after({0xE0, 0x80, 0x80}), 15},
      {"E0 A0 80 at a block's end", after({0xE0, 0xA0, 0x80}), whole},
      {"C2 80", {0xC2, 0x80}, whole},
  };
  const char_encoding targets[] = {CHAR_ENCODING_UTF8, CHAR_ENCODING_CESU8, CHAR_ENCODING_UCS2_LE,
                                   CHAR_ENCODING_UCS2_BE, CHAR_ENCODING_UCS4_LE};
  for (const char_encoding from : {CHAR_ENCODING_CESU8, CHAR_ENCODING_UTF8}) {
    for (const char_encoding to : targets) {
      // Text that stays in its encoding is copied without being decoded when it fits, so overlong
      // forms are not refused there.
      if (to == from) continue;
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " from " + std::to_string(from) + " to " + std::to_string(to));
        // 256 bytes never fill up: the longest source that passes has 42 bytes and 21 characters,
        // at most 84 bytes in UCS-4. A refusal therefore comes from the source alone.
        const Converted r = convert(to, 256, false, from, c.src);
        if (c.parsed == whole) {
          EXPECT_EQ(viz::UC::Success, r.result);
          EXPECT_EQ(c.src.size(), r.parsed);
        } else {
          EXPECT_EQ(viz::UC::SourceCorrupted, r.result);
          EXPECT_EQ(c.parsed, r.parsed);
        }
      }
    }
  }
}

TEST(ByteLengths, Utf8AndCesu8) {
  const unsigned char e9 = 0xE9;
  EXPECT_EQ(2u, utf8ByteLength(CHAR_ENCODING_ASCII, &e9, 1));
  // U+20AC lies above U+07FF and so takes three bytes.
  const unsigned char euro[] = {0x20, 0xAC};
  EXPECT_EQ(3u, utf8ByteLength(CHAR_ENCODING_UCS2_BE, euro, 2));
  // 00E9 counts 2, 0041 counts 1 and the lone surrogate D800 counts 3, which makes 6.
  const unsigned char le[] = {0xE9, 0x00, 0x41, 0x00, 0x00, 0xD8, 0x7F};  // the odd byte does not count
  EXPECT_EQ(6u, utf8ByteLength(CHAR_ENCODING_UCS2_LE, le, 7));
  const unsigned char face[] = {0xF0, 0x9F, 0x98, 0x80};
  EXPECT_EQ(6u, cesu8ByteLength(CHAR_ENCODING_UTF8, face, 4));
  EXPECT_EQ(4u, utf8ByteLength(CHAR_ENCODING_UTF8, face, 4));
  // CESU-8 to CESU-8 returns the given length without reading the text.
  EXPECT_EQ(6u, cesu8ByteLength(CHAR_ENCODING_CESU8, "abcdef", 6));
  EXPECT_THROW(utf8ByteLength(CHAR_ENCODING_UCS4_LE, face, 4), invalid_character_encoding);
  EXPECT_THROW(cesu8ByteLength(CHAR_ENCODING_UTF16_BE, face, 4), invalid_character_encoding);
  // Caught by hand because the exception object itself is examined; reaching ADD_FAILURE means
  // nothing was raised.
  try {
    // CESU-8 is a valid source for cesu8ByteLength but not for utf8ByteLength.
    utf8ByteLength(CHAR_ENCODING_CESU8, face, 4);
    ADD_FAILURE();
  } catch (invalid_character_encoding& e) {
    EXPECT_TRUE(e.is_identified_by(support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING()));
    EXPECT_EQ(200901, e.error_no());
    EXPECT_STREQ("Invalid character encoding", support__ERR_SUPPORT_INVALID_CHARACTER_ENCODING().message());
    e.dump();
  }
}

TEST(StringInfo, MeasuresAndTerminates) {
  std::uint64_t chars = 0, bytes = 0;
  bool terminated = false, corrupted = false, incomplete = false;
  // "a" followed by the first two bytes of a three-byte sequence: the measured start is one
  // character of one byte, and the rest is incomplete.
  const unsigned char text[] = {0x61, 0xE2, 0x82};
  EXPECT_TRUE(stringInfo(CHAR_ENCODING_UTF8, text, 3, true, &chars, &bytes, &terminated, &corrupted, &incomplete));
  EXPECT_EQ(1u, chars);
  EXPECT_EQ(1u, bytes);
  EXPECT_TRUE(incomplete);
  // A length of 2^32 is capped, so the scan ends at the literal's own zero byte. Outputs that are
  // not wanted are passed as null.
  EXPECT_FALSE(stringInfo(CHAR_ENCODING_ASCII, "abc", 1ull << 32, true, &chars, nullptr, &terminated, nullptr,
                          nullptr));
  EXPECT_EQ(3u, chars);
  EXPECT_TRUE(terminated);
  EXPECT_THROW(stringInfo(CHAR_ENCODING_UTF16_LE, text, 3, true, nullptr, nullptr, nullptr, nullptr, nullptr),
               invalid_character_encoding);

  unsigned char out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  EXPECT_EQ(viz::UC::Success, terminateString(CHAR_ENCODING_UCS2_LE, out));
  // The third byte must keep its fill value: a UCS-2 terminator is exactly two bytes.
  EXPECT_EQ((Bytes{0, 0, 0xEE}), Bytes(out, out + 3));
  EXPECT_EQ(viz::UC::Success, terminateString(CHAR_ENCODING_UCS4_BE, out));
  EXPECT_EQ((Bytes{0, 0, 0, 0}), Bytes(out, out + 4));
}

// Builds a va_list, so that the test reaches vsnprintf_unicode directly and not through
// snprintf_unicode.
int formatInto(char_encoding e, void* buffer, std::uint64_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int r = vsnprintf_unicode(e, buffer, size, format, args);
  va_end(args);
  return r;
}

TEST(VsnprintfUnicode, FormatsInTheEncoding) {
  unsigned char out[8];
  std::memset(out, 0xEE, sizeof out);
  // The result counts bytes, not characters: two units make 4, and the two zero bytes behind them
  // are not included.
  EXPECT_EQ(4, formatInto(CHAR_ENCODING_UCS2_LE, out, sizeof out, "%s", "ab"));
  EXPECT_EQ((Bytes{0x61, 0x00, 0x62, 0x00, 0x00, 0x00}), Bytes(out, out + 6));
  EXPECT_EQ(-1, formatInto(CHAR_ENCODING_UTF16_LE, out, sizeof out, "%s", "ab"));
  char big[8];
  // Cut to 32 bits, 2^40 would be 0. The claimed size exceeds the real buffer, which is sound only
  // because the output needs just 4 bytes.
  EXPECT_EQ(3, formatInto(CHAR_ENCODING_ASCII, big, 1ull << 40, "%d", 123));  // size capped, not wrapped
  EXPECT_STREQ("123", big);
}

// Reads every code point of a char iterator range.
template <int N>
std::vector<std::uint32_t> codePoints(const Bytes& text) {
  std::vector<std::uint32_t> out;
  char_iterator<N> it(text.data(), text.data() + text.size());
  // The guard bounds the loop in case the iterator never reaches its end; the texts used here need
  // far fewer steps.
  for (int guard = 0; it != it.end() && guard < 100; ++guard, ++it) out.push_back(*it);
  return out;
}

// Iter is the byte iterator under test, and N is the encoding of the source text, not of the bytes
// produced.
template <template <int> class Iter, int N>
Bytes encodedBytes(const Bytes& text) {
  char_iterator<N> b(text.data(), text.data() + text.size());
  Iter<N> it(b, b.end());
  // The end position is the same iterator type built from an empty character range.
  const Iter<N> end(b.end(), b.end());
  Bytes out;
  for (int guard = 0; it != end && guard < 100; ++guard, ++it) out.push_back(*it);
  return out;
}

// The template numbers are char_encoding values, such as 4 for UTF-8 and 5 for CESU-8. At
// malformed text the iterator is expected to yield 0 once and then stand at its end, hence the
// trailing zeros.
TEST(CharIterator, CodePointsPerEncoding) {
  using V = std::vector<std::uint32_t>;
  EXPECT_EQ((V{0x1F600}), codePoints<5>({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}));
  EXPECT_EQ((V{0x41, 0}), codePoints<5>({0x41, 0xED, 0xA0, 0xBD, 0x42}));  // lone high ends the range
  EXPECT_EQ((V{0}), codePoints<5>({0xED, 0xB8, 0x80}));                    // lone low
  EXPECT_EQ((V{0}), codePoints<5>({0xF0, 0x9F, 0x98, 0x80}));               // no four-byte CESU-8
  EXPECT_EQ((V{0x41, 0xE9, 0x1F600}), codePoints<4>({0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}));
  EXPECT_EQ((V{0x41, 0}), codePoints<4>({0x41, 0xE2, 0x82}));   // cut by the end
  EXPECT_EQ((V{0}), codePoints<4>({0x80, 0x41}));               // cannot lead
  EXPECT_EQ((V{0}), codePoints<4>({0xE2, 0x41, 0x42}));         // bad continuation
  EXPECT_EQ((V{0xE9, 0x41}), codePoints<1>({0xE9, 0x41}));
  // Read as UCS-2 characters, the two halves stay separate; the byte iterators tested below join
  // them.
  EXPECT_EQ((V{0xD83D, 0xDE00}), codePoints<2>({0xD8, 0x3D, 0xDE, 0x00}));
  EXPECT_EQ((V{0x41, 0}), codePoints<3>({0x41, 0x00, 0x42}));   // a partial unit
  // The little-endian bytes 00 F6 01 00 form the single value 0x0001F600.
  EXPECT_EQ((V{0x1F600}), codePoints<9>({0x00, 0xF6, 0x01, 0x00}));
  EXPECT_EQ((V{0x41, 0}), codePoints<8>({0x00, 0x00, 0x00, 0x41, 0x00}));
}

// Unlike the code-point reader above, these iterators yield no 0 for malformed text; the output
// simply stops before it.
TEST(ByteIterators, PresentTextAsUtf8OrCesu8) {
  EXPECT_EQ((Bytes{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}),
            (encodedBytes<cesu8_iterator, 4>({0xF0, 0x9F, 0x98, 0x80})));
  EXPECT_EQ((Bytes{0xF0, 0x9F, 0x98, 0x80}),
            (encodedBytes<utf8_iterator, 5>({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80})));
  EXPECT_EQ((Bytes{0x41, 0xC3, 0xA9}), (encodedBytes<utf8_iterator, 1>({0x41, 0xE9})));
  // A UCS-2 pair is one character; a lone surrogate its own three bytes.
  EXPECT_EQ((Bytes{0xF0, 0x9F, 0x98, 0x80}), (encodedBytes<utf8_iterator, 2>({0xD8, 0x3D, 0xDE, 0x00})));
  EXPECT_EQ((Bytes{0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}),
            (encodedBytes<cesu8_iterator, 3>({0x3D, 0xD8, 0x00, 0xDE})));
  // DC00 is a low half with nothing before it, so it is encoded alone as ED B0 80 and reading goes
  // on.
  EXPECT_EQ((Bytes{0xED, 0xB0, 0x80, 0x41}), (encodedBytes<utf8_iterator, 2>({0xDC, 0x00, 0x00, 0x41})));
  EXPECT_EQ((Bytes{0xE2, 0x82, 0xAC}), (encodedBytes<cesu8_iterator, 8>({0x00, 0x00, 0x20, 0xAC})));
  // Malformed text ends the range.
  EXPECT_EQ((Bytes{0x41}), (encodedBytes<utf8_iterator, 5>({0x41, 0xED, 0xA0, 0xBD, 0x42})));
  EXPECT_EQ((Bytes{0x41}), (encodedBytes<utf8_iterator, 4>({0x41, 0xC3})));
  // The value is 0xD800: a surrogate is not a character in UCS-4, although UCS-2 lets a lone one
  // through.
  EXPECT_EQ((Bytes{}), (encodedBytes<utf8_iterator, 9>({0x00, 0xD8, 0x00, 0x00})));
  // 0x110000 is the first value beyond the Unicode range.
  EXPECT_EQ((Bytes{}), (encodedBytes<cesu8_iterator, 8>({0x00, 0x11, 0x00, 0x00})));
}

}  // namespace
}  // namespace UC
}  // namespace support
