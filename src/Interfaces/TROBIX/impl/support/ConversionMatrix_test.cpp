/*
 * Checks text conversion between seven encodings against byte sequences written out by hand, so
 * the expected values do not come from the converter itself. The table-driven tests go through one
 * helper that calls sp78convertString on a guarded buffer and returns the result code, the bytes
 * written and the source bytes consumed. One table holds the same texts in each encoding and is
 * crossed pair by pair; another holds single conversions with malformed, cut or unusual input. The
 * remaining tests call the library directly for round trips, bad arguments, index and text
 * lookups, and conversion with a code page. The tables are constant and each test sets up its own
 * buffers, so the tests can run in any order.
 */
#include "Interfaces/TROBIX/impl/support/ConversionMatrix.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace support {
namespace legacy {
namespace {

using Bytes = std::vector<unsigned char>;

// These values index kEncName, the array in desc(), Sample::chars and the expected results of the
// ASCII test, so a new or moved encoding has to change in all of them together. ASCII must stay
// first, because loops that start at U2B rely on that to leave it out. kEncCount must stay last,
// as it sizes the arrays and ends the loops.
enum Enc { A, U2B, U2L, U8, U4B, U4L, C8, kEncCount };
const char* const kEncName[] = {"ASCII", "UCS-2 BE", "UCS-2 LE", "UTF-8", "UCS-4 BE", "UCS-4 LE", "CESU-8"};

// Maps an Enc to the library's descriptor by position. The "Swapped" descriptors are the
// little-endian forms here, so U2L and U4L pick them. There is no range check: passing kEncCount
// would read past the array.
const tsp77encoding* desc(Enc e) {
  const tsp77encoding* const all[] = {sp77encodingAscii, sp77encodingUCS2,        sp77encodingUCS2Swapped,
                                      sp77encodingUTF8,  sp77encodingUCS4,        sp77encodingUCS4Swapped,
                                      sp77encodingCESU8};
  return all[e];
}

// What one conversion reported: `out` is already cut to the number of bytes written, including a
// terminator if one was written, and `parsed` counts source bytes, not characters.
struct Outcome {
  t_sp78ConversionResult result;
  Bytes out;
  std::uint32_t parsed;
};

// Runs one conversion with a target of exactly `room` bytes. The buffer has one byte more, filled
// with 0xEE like the rest, and the converter is never told about it, so a changed last byte shows
// a write beyond the target. The extra byte also keeps the buffer non-empty when `room` is 0.
Outcome convert(Enc to, std::uint32_t room, bool terminate, Enc from, const Bytes& src) {
  Bytes out(room + 1, 0xEE);
  // 99 is larger than any room used with this helper, so a call that leaves `written` untouched
  // fails the check against `room` below. In the same way an untouched `parsed` fails the caller's
  // comparison.
  std::uint32_t written = 99;
  std::uint32_t parsed = 99;
  const t_sp78ConversionResult r =
      sp78convertString(desc(to), out.data(), room, &written, terminate, desc(from), src.data(),
                        static_cast<std::uint32_t>(src.size()), &parsed);
  // These checks have to be EXPECT and not ASSERT, because gtest's ASSERT macros return without a
  // value and this function returns an Outcome.
  EXPECT_EQ(0xEE, out[room]) << "wrote past the target";
  EXPECT_LE(written, room);
  out.resize(written);
  return {r, out, parsed};
}

// One text written out by hand in every encoding, character by character;
// an empty form means the encoding cannot hold the text.
struct Sample {
  const char* name;
  // Indexed by Enc, then by character. All non-empty forms of one sample must have the same number
  // of entries, since the one-byte-short check drops the last entry on the source and target sides
  // alike.
  std::vector<Bytes> chars[kEncCount];
};

// Concatenates only the first `count` characters, which lets a test ask for the text without its
// last one. `count` must not exceed chars.size().
Bytes join(const std::vector<Bytes>& chars, std::size_t count) {
  Bytes all;
  for (std::size_t i = 0; i < count; ++i) all.insert(all.end(), chars[i].begin(), chars[i].end());
  return all;
}

// The supplementary characters show how the forms relate. For U+1F600, subtracting 0x10000 leaves
// 0xF600; its upper ten bits, 0x3D, give the high surrogate 0xD83D and its lower ten, 0x200, the
// low surrogate 0xDE00. UCS-2 stores that pair in four bytes, CESU-8 writes each half as three
// bytes (ED A0 BD, ED B8 80), and UTF-8 encodes the code point itself in four. The ASCII test
// picks its sample by position, so the order of the entries matters.
const Sample kSamples[] = {
    {"A, e acute",  // U+0041 U+00E9
     {{{0x41}, {0xE9}},
      {{0x00, 0x41}, {0x00, 0xE9}},
      {{0x41, 0x00}, {0xE9, 0x00}},
      {{0x41}, {0xC3, 0xA9}},
      {{0x00, 0x00, 0x00, 0x41}, {0x00, 0x00, 0x00, 0xE9}},
      {{0x41, 0x00, 0x00, 0x00}, {0xE9, 0x00, 0x00, 0x00}},
      {{0x41}, {0xC3, 0xA9}}}},
    {"euro, grinning face",  // U+20AC U+1F600
     {{},
      {{0x20, 0xAC}, {0xD8, 0x3D, 0xDE, 0x00}},
      {{0xAC, 0x20}, {0x3D, 0xD8, 0x00, 0xDE}},
      {{0xE2, 0x82, 0xAC}, {0xF0, 0x9F, 0x98, 0x80}},
      {{0x00, 0x00, 0x20, 0xAC}, {0x00, 0x01, 0xF6, 0x00}},
      {{0xAC, 0x20, 0x00, 0x00}, {0x00, 0xF6, 0x01, 0x00}},
      {{0xE2, 0x82, 0xAC}, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}}}},
    {"U+0800, U+FFFD, U+10FFFF",
     {{},
      {{0x08, 0x00}, {0xFF, 0xFD}, {0xDB, 0xFF, 0xDF, 0xFF}},
      {{0x00, 0x08}, {0xFD, 0xFF}, {0xFF, 0xDB, 0xFF, 0xDF}},
      {{0xE0, 0xA0, 0x80}, {0xEF, 0xBF, 0xBD}, {0xF4, 0x8F, 0xBF, 0xBF}},
      {{0x00, 0x00, 0x08, 0x00}, {0x00, 0x00, 0xFF, 0xFD}, {0x00, 0x10, 0xFF, 0xFF}},
      {{0x00, 0x08, 0x00, 0x00}, {0xFD, 0xFF, 0x00, 0x00}, {0xFF, 0xFF, 0x10, 0x00}},
      {{0xE0, 0xA0, 0x80}, {0xEF, 0xBF, 0xBD}, {0xED, 0xAF, 0xBF, 0xED, 0xBF, 0xBF}}}},
};

// Every pair of encodings converts every sample that the target can hold,
// whole and into a target one byte too short.
TEST(ConversionMatrix, EveryPairConvertsEverySample) {
  for (const Sample& s : kSamples) {
    for (int from = 0; from < kEncCount; ++from) {
      const std::vector<Bytes>& srcChars = s.chars[from];
      // An empty form cannot serve as a source either, so ASCII is a source for the first sample
      // only.
      if (srcChars.empty()) continue;
      const Bytes src = join(srcChars, srcChars.size());
      for (int to = 0; to < kEncCount; ++to) {
        SCOPED_TRACE(std::string(s.name) + ": " + kEncName[from] + " -> " + kEncName[to]);
        const std::vector<Bytes>& dstChars = s.chars[to];
        if (dstChars.empty()) continue;  // into ASCII: below
        const Bytes whole = join(dstChars, dstChars.size());
        // `whole` has exactly the size of the expected output, so Ok here also shows that the
        // converter needs no spare room. Pairs with the same encoding on both sides are included.
        Outcome o = convert(Enc(to), static_cast<std::uint32_t>(whole.size()), false, Enc(from), src);
        EXPECT_EQ(sp78_Ok, o.result) << sp78errString(o.result);
        EXPECT_EQ(whole, o.out);
        EXPECT_EQ(src.size(), o.parsed);

        // One byte short: the last character is left out whole.
        o = convert(Enc(to), static_cast<std::uint32_t>(whole.size() - 1), false, Enc(from), src);
        // For "A, e acute" from UCS-2 into UTF-8 the whole text takes 3 bytes. With room for 2,
        // only 0x41 may be written, not the lone lead byte 0xC3, and `parsed` must be 2, the
        // source bytes of the one character converted.
        EXPECT_EQ(sp78_TargetExhausted, o.result) << sp78errString(o.result);
        EXPECT_EQ(join(dstChars, dstChars.size() - 1), o.out);
        EXPECT_EQ(join(srcChars, srcChars.size() - 1).size(), o.parsed);

        // With a terminator of the target's width.
        const Bytes terminator(std::size_t(desc(Enc(to))->terminatorSize), 0);
        Bytes terminated = whole;
        terminated.insert(terminated.end(), terminator.begin(), terminator.end());
        o = convert(Enc(to), static_cast<std::uint32_t>(terminated.size()), true, Enc(from), src);
        EXPECT_EQ(sp78_Ok, o.result);
        EXPECT_EQ(terminated, o.out);
        // The text still fits and only the terminator does not. For UCS-2 one spare byte remains,
        // and the expected output is the text alone, without half a terminator.
        o = convert(Enc(to), static_cast<std::uint32_t>(terminated.size() - 1), true, Enc(from), src);
        EXPECT_EQ(sp78_TargetNotTerminated, o.result);
        EXPECT_EQ(whole, o.out);
      }
    }
  }
}

// Characters above U+00FF never reach ASCII silently: the UCS forms refuse
// them, UTF-8 and CESU-8 write "?" and say so.
TEST(ConversionMatrix, IntoAsciiIsNeverSilentlyLossy) {
  // The euro and grinning face sample: neither character has an ASCII form in the table.
  const Sample& s = kSamples[1];
  // Indexed by Enc; the ASCII slot is a placeholder that the loop skips. The UCS sources stop at
  // the first character, so nothing is written or consumed. The other two consume everything: 3 +
  // 4 bytes from UTF-8, 3 + 6 from CESU-8, with one "?" for each character rather than for each
  // byte.
  const Outcome expected[kEncCount] = {
      {},
      {sp78_SourceCorrupted, {}, 0},
      {sp78_SourceCorrupted, {}, 0},
      {sp78_CharactersReplaced, {'?', '?'}, 7},
      {sp78_SourceCorrupted, {}, 0},
      {sp78_SourceCorrupted, {}, 0},
      {sp78_CharactersReplaced, {'?', '?'}, 9},  // a CESU-8 pair is one character
  };
  for (int from = U2B; from < kEncCount; ++from) {
    SCOPED_TRACE(kEncName[from]);
    const Bytes src = join(s.chars[from], s.chars[from].size());
    const Outcome o = convert(A, 16, false, Enc(from), src);
    EXPECT_EQ(expected[from].result, o.result) << sp78errString(o.result);
    EXPECT_EQ(expected[from].out, o.out);
    EXPECT_EQ(expected[from].parsed, o.parsed);
  }
  // Terminated output still reports the loss.
  const Outcome o = convert(A, 4, true, U8, {0x41, 0xE2, 0x82, 0xAC});
  EXPECT_EQ(sp78_CharactersReplaced, o.result);
  // The three-byte euro sign becomes a single "?", and the terminator counts as written, which
  // makes 3 of the 4 bytes available.
  EXPECT_EQ((Bytes{0x41, '?', 0x00}), o.out);
}

// One row of the table below: the arguments for convert(), then the expected Outcome. Rows are
// initialised by position, so reordering the fields changes what each row means. On a stop,
// `parsed` is the offset of the first source character not converted: for UTF-8 61 E2 82 it is 1,
// since the cut sequence after 0x61 is not counted.
struct Case {
  const char* name;
  Enc from;
  Bytes src;
  Enc to;
  std::uint32_t room;
  bool terminate;
  t_sp78ConversionResult result;
  Bytes out;
  std::uint32_t parsed;
};

// Invalid and incomplete input, surrogates, and the documented examples.
const Case kCases[] = {
    // Partial characters at the end are left out and reported.
    {"utf8 cut lead into ascii", U8, {0x61, 0xC3}, A, 8, false, sp78_SourceExhausted, {0x61}, 1},
    {"utf8 cut into ucs2", U8, {0x61, 0xE2, 0x82}, U2B, 8, false, sp78_SourceExhausted, {0x00, 0x61}, 1},
    {"utf8 cut into utf8", U8, {0x61, 0xE2, 0x82}, U8, 8, false, sp78_SourceExhausted, {0x61}, 1},
    {"ucs2 odd byte", U2B, {0x00, 0x61, 0x00}, U8, 8, false, sp78_SourceExhausted, {0x61}, 2},
    {"ucs4 partial unit", U4L, {0x61, 0, 0, 0, 0x62}, U2L, 8, false, sp78_SourceExhausted, {0x61, 0x00}, 4},
    {"cesu8 cut pair", C8, {0x61, 0xED, 0xA0, 0xBD, 0xED, 0xB8}, U8, 8, false, sp78_SourceExhausted, {0x61}, 1},
    // Bytes that cannot lead, bad continuation bytes, sequences CESU-8 does not have.
    {"utf8 80 41 into cesu8", U8, {0x80, 0x41}, C8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 80 41 into ucs4", U8, {0x80, 0x41}, U4B, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 bad continuation into ascii", U8, {0x41, 0xE2, 0x41, 0x42}, A, 8, false, sp78_SourceCorrupted, {0x41}, 1},
    {"utf8 bad continuation into ucs2", U8, {0xC3, 0x41}, U2L, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 bad continuation into cesu8", U8, {0xE2, 0xC2, 0x80}, C8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 five-byte into cesu8", U8, {0xF8, 0x88, 0x80, 0x80, 0x80}, C8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 beyond U+10FFFF into cesu8", U8, {0xF4, 0x90, 0x80, 0x80}, C8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 beyond U+10FFFF into ucs2", U8, {0xF4, 0x90, 0x80, 0x80}, U2B, 8, false, sp78_Ok, {0xFF, 0xFD}, 4},
    {"utf8 0xC0 0x80 into ascii", U8, {0xC0, 0x80}, A, 8, false, sp78_SourceCorrupted, {}, 0},
    {"cesu8 four-byte into ucs2", C8, {0xF0, 0x9F, 0x98, 0x80}, U2B, 8, false, sp78_SourceCorrupted, {}, 0},
    {"cesu8 four-byte into utf8", C8, {0xF0, 0x9F, 0x98, 0x80}, U8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"cesu8 four-byte into ucs4", C8, {0xF0, 0x9F, 0x98, 0x80}, U4L, 8, false, sp78_SourceCorrupted, {}, 0},
    {"cesu8 four-byte into ascii", C8, {0xF0, 0x9F, 0x98, 0x80}, A, 8, false, sp78_SourceCorrupted, {}, 0},
    // Surrogates: UCS-4 holds code points only; UCS-2, UTF-8 and CESU-8 pass
    // unpaired surrogates as three-byte sequences.
    {"cesu8 lone high into ucs4", C8, {0xED, 0xA0, 0xBD, 0x41}, U4B, 16, false, sp78_SourceCorrupted, {}, 0},
    {"cesu8 lone low into ucs4", C8, {0x41, 0xED, 0xB8, 0x80}, U4B, 16, false, sp78_SourceCorrupted,
     {0, 0, 0, 0x41}, 1},
    {"cesu8 lone high into utf8", C8, {0xED, 0xA0, 0xBD, 0x41}, U8, 8, false, sp78_Ok, {0xED, 0xA0, 0xBD, 0x41}, 4},
    {"cesu8 lone high into ucs2", C8, {0xED, 0xA0, 0xBD, 0x41}, U2B, 8, false, sp78_Ok, {0xD8, 0x3D, 0x00, 0x41}, 4},
    {"ucs2 lone low into utf8", U2B, {0xDC, 0x00}, U8, 8, false, sp78_Ok, {0xED, 0xB0, 0x80}, 2},
    {"ucs2 lone low into cesu8", U2B, {0xDC, 0x00}, C8, 8, false, sp78_Ok, {0xED, 0xB0, 0x80}, 2},
    {"ucs2 unpaired high into utf8", U2B, {0xD8, 0x3D, 0x00, 0x41}, U8, 8, false, sp78_Ok, {0xED, 0xA0, 0xBD, 0x41}, 4},
    {"ucs2 high last into utf8", U2B, {0x00, 0x41, 0xD8, 0x3D}, U8, 8, false, sp78_SourceExhausted, {0x41}, 2},
    {"ucs2 high last into cesu8", U2B, {0x00, 0x41, 0xD8, 0x3D}, C8, 8, false, sp78_SourceExhausted, {0x41}, 2},
    {"ucs2 high last into ucs4", U2B, {0x00, 0x41, 0xD8, 0x3D}, U4B, 8, false, sp78_SourceExhausted,
     {0, 0, 0, 0x41}, 2},
    {"ucs2 D900 alone into ucs4", U2B, {0xD9, 0x00, 0x00, 0x41}, U4B, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs2 DFFF alone into ucs4", U2L, {0xFF, 0xDF}, U4L, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs2 lone low into ascii", U2B, {0xDC, 0x00}, A, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs4 D800 into ucs2", U4B, {0, 0, 0xD8, 0x00}, U2B, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs4 DFFF into utf8", U4L, {0xFF, 0xDF, 0, 0}, U8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs4 DBFF into cesu8", U4B, {0, 0, 0xDB, 0xFF}, C8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs4 beyond U+10FFFF into utf8", U4B, {0, 0x11, 0, 0}, U8, 8, false, sp78_SourceCorrupted, {}, 0},
    {"ucs4 beyond U+10FFFF into ucs4", U4B, {0, 0x11, 0, 0}, U4L, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 encoded surrogate into ucs4", U8, {0x41, 0xED, 0xA0, 0x80}, U4L, 8, false, sp78_SourceCorrupted,
     {0x41, 0, 0, 0}, 1},
    {"utf8 encoded surrogate into ucs2", U8, {0xED, 0xA0, 0x80}, U2B, 8, false, sp78_Ok, {0xD8, 0x00}, 3},
    {"utf8 encoded surrogate into cesu8", U8, {0xED, 0xA0, 0x80}, C8, 8, false, sp78_Ok, {0xED, 0xA0, 0x80}, 3},
    // Same encoding copies unchecked.
    {"utf8 to itself unchecked", U8, {0x80, 0x41}, U8, 8, false, sp78_Ok, {0x80, 0x41}, 2},
    {"ascii to itself cut", A, {0x41, 0x42, 0x43}, A, 2, false, sp78_TargetExhausted, {0x41, 0x42}, 2},
    // Documented examples.
    {"utf8 C3 A9 into ascii", U8, {0xC3, 0xA9}, A, 8, false, sp78_Ok, {0xE9}, 2},
    {"ascii E9 into utf8", A, {0xE9}, U8, 8, false, sp78_Ok, {0xC3, 0xA9}, 1},
    {"ascii E9 into ucs2", A, {0xE9}, U2B, 8, false, sp78_Ok, {0x00, 0xE9}, 1},
    {"utf8 pair into cesu8", U8, {0xF0, 0x9F, 0x98, 0x80}, C8, 8, false, sp78_Ok,
     {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4},
    {"cesu8 pair into utf8", C8, {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, U8, 8, false, sp78_Ok,
     {0xF0, 0x9F, 0x98, 0x80}, 6},
    {"utf8 pair into ucs2", U8, {0xF0, 0x9F, 0x98, 0x80}, U2B, 8, false, sp78_Ok, {0xD8, 0x3D, 0xDE, 0x00}, 4},
    {"ucs2 pair into utf8", U2B, {0xD8, 0x3D, 0xDE, 0x00}, U8, 8, false, sp78_Ok, {0xF0, 0x9F, 0x98, 0x80}, 4},
    {"ucs2 pair into cesu8", U2B, {0xD8, 0x3D, 0xDE, 0x00}, C8, 8, false, sp78_Ok,
     {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, 4},
    {"ucs2 0041 0100 into ascii", U2B, {0x00, 0x41, 0x01, 0x00}, A, 8, false, sp78_SourceCorrupted, {0x41}, 2},
    {"ucs4 pair into ucs2", U4B, {0x00, 0x01, 0xF6, 0x00}, U2B, 8, false, sp78_Ok, {0xD8, 0x3D, 0xDE, 0x00}, 4},
    {"ucs4 into utf8", U4B, {0x00, 0x01, 0xF6, 0x00}, U8, 8, false, sp78_Ok, {0xF0, 0x9F, 0x98, 0x80}, 4},
    {"ucs4 to itself", U4B, {0x00, 0x01, 0xF6, 0x00}, U4B, 8, false, sp78_Ok, {0x00, 0x01, 0xF6, 0x00}, 4},
    {"ucs2 be into ucs4 le", U2B, {0x00, 0x41}, U4L, 8, false, sp78_Ok, {0x41, 0, 0, 0}, 2},
    {"cesu8 high then 41 into ucs4", C8, {0xED, 0xA0, 0xBD, 0x41}, U4L, 8, false, sp78_SourceCorrupted, {}, 0},
    {"utf8 pair into ucs4 with 3 bytes", U8, {0xF0, 0x9F, 0x98, 0x80}, U4B, 3, false, sp78_TargetExhausted, {}, 0},
    // Arguments and terminators.
    {"empty source terminated", U8, {}, U2B, 4, true, sp78_Ok, {0x00, 0x00}, 0},
    {"empty source", U8, {}, U2B, 4, false, sp78_Ok, {}, 0},
    {"target of 0 bytes", A, {0x41}, A, 0, false, sp78_TargetExhausted, {}, 0},
    {"full target with terminator", A, {0x41, 0x42}, A, 2, true, sp78_TargetNotTerminated, {0x41, 0x42}, 2},
    {"source ends in its terminator", A, {0x41, 0x42, 0x00}, A, 3, true, sp78_Ok, {0x41, 0x42, 0x00}, 3},
};

// Runs each row of the table through convert(). The row's name is in the trace and the checks do
// not abort, so one failing row is identified and the later ones still run.
TEST(ConversionMatrix, CasesWrittenOutByHand) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Outcome o = convert(c.to, c.room, c.terminate, c.from, c.src);
    EXPECT_EQ(c.result, o.result) << sp78errString(o.result);
    EXPECT_EQ(c.out, o.out);
    EXPECT_EQ(c.parsed, o.parsed);
  }
}

// UTF-8 of a code point by the textbook rule, independent of the code under test.
Bytes utf8Of(std::uint32_t cp) {
  if (cp < 0x80) return {static_cast<unsigned char>(cp)};
  // U+00E9 takes this branch: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits, 0x29, give 0xA9.
  if (cp < 0x800) return {static_cast<unsigned char>(0xC0 | (cp >> 6)), static_cast<unsigned char>(0x80 | (cp & 0x3F))};
  if (cp < 0x10000) {
    // For U+20AC the three groups are 0x2, 0x02 and 0x2C, which give E2 82 AC.
    return {static_cast<unsigned char>(0xE0 | (cp >> 12)), static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)),
            static_cast<unsigned char>(0x80 | (cp & 0x3F))};
  }
  // For U+1F600 the four groups are 0, 0x1F, 0x18 and 0, which give F0 9F 98 80.
  return {static_cast<unsigned char>(0xF0 | (cp >> 18)), static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<unsigned char>(0x80 | (cp & 0x3F))};
}

// Every Unicode encoding carries every scalar value there and back.
TEST(ConversionMatrix, RoundTripOfCodePointsThroughEveryEncoding) {
  // Walks a sample of the range to keep the run short: steps of 7 below 0x3000, where the one- and
  // two-byte forms and the start of the three-byte form lie, then steps of 997. Both steps are
  // odd, so the low six bits keep varying.
  for (std::uint32_t cp = 1; cp <= 0x10FFFF; cp += (cp < 0x3000 ? 7 : 997)) {
    // Surrogates are not scalar values, and the UCS-4 step would refuse them, as the rows on
    // encoded surrogates above expect.
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    const Bytes text = utf8Of(cp);
    // Starts after ASCII, which cannot hold most of these code points. UTF-8 itself is among the
    // intermediate encodings.
    for (int via = U2B; via < kEncCount; ++via) {
      // Room for one character in any form; the longest is the six bytes of a CESU-8 pair.
      Bytes mid(16);
      std::uint32_t written = 0, parsed = 0;
      // ASSERT ends the test at the first failure, because the way back would otherwise read a
      // `mid` that was not filled properly.
      ASSERT_EQ(sp78_Ok, sp78convertBuffer(desc(Enc(via)), mid.data(), 16, &written, sp77encodingUTF8, text.data(),
                                           static_cast<std::uint32_t>(text.size()), &parsed))
          << std::hex << cp << " via " << kEncName[via];
      Bytes back(8);
      std::uint32_t written2 = 0;
      // Only the `written` bytes of `mid` are the source; the rest is padding from the vector's
      // initial zeros.
      ASSERT_EQ(sp78_Ok, sp78convertBuffer(sp77encodingUTF8, back.data(), 8, &written2, desc(Enc(via)), mid.data(),
                                           written, &parsed));
      back.resize(written2);
      ASSERT_EQ(text, back) << std::hex << cp << " via " << kEncName[via];
    }
  }
}

TEST(ConversionMatrix, ArgumentChecks) {
  unsigned char out[4];
  // Non-zero start values, so the zeros expected after the first call show that a refused call
  // resets both counts.
  std::uint32_t written = 99;
  std::uint32_t parsed = 99;
  EXPECT_EQ(sp78_NullArgument,
            sp78convertString(sp77encodingAscii, nullptr, 4, &written, false, sp77encodingAscii, "a", 1, &parsed));
  EXPECT_EQ(0u, written);
  EXPECT_EQ(0u, parsed);
  EXPECT_EQ(sp78_NullArgument,
            sp78convertString(sp77encodingAscii, out, 4, &written, false, sp77encodingAscii, nullptr, 1, &parsed));
  // A null source is accepted when its length is 0; the call before differs only in the length of
  // 1 and is refused.
  EXPECT_EQ(sp78_Ok,
            sp78convertString(sp77encodingAscii, out, 4, &written, false, sp77encodingAscii, nullptr, 0, &parsed));
  EXPECT_EQ(sp78_NullArgument, sp78convertString(nullptr, out, 4, &written, false, sp77encodingAscii, "a", 1, &parsed));
  EXPECT_EQ(sp78_TargetExhausted,
            sp78convertString(sp77encodingAscii, out, 0, &written, false, sp77encodingAscii, "a", 1, &parsed));
  // A copy that differs from the ASCII descriptor only in its type number, so the refusal can come
  // from nothing else. The same descriptor must give a different error depending on whether it is
  // the source or the target.
  tsp77encoding unknown = *sp77encodingAscii;
  unknown.EncodingType = 21;
  EXPECT_EQ(sp78_BadSourceEncoding,
            sp78convertString(sp77encodingAscii, out, 4, &written, false, &unknown, "a", 1, &parsed));
  EXPECT_EQ(sp78_BadTargetEncoding,
            sp78convertString(&unknown, out, 4, &written, false, sp77encodingAscii, "a", 1, &parsed));
}

// The indices expected here are the same numbers as the Enc values, and a null descriptor gives
// -1. The error texts are the enumerator names without their sp78_ prefix.
TEST(ConversionMatrix, IndexAndTexts) {
  EXPECT_EQ(0, sp78getConvertFuncIndex(sp77encodingAscii));
  EXPECT_EQ(1, sp78getConvertFuncIndex(sp77encodingUCS2));
  EXPECT_EQ(2, sp78getConvertFuncIndex(sp77encodingUCS2Swapped));
  EXPECT_EQ(3, sp78getConvertFuncIndex(sp77encodingUTF8));
  EXPECT_EQ(4, sp78getConvertFuncIndex(sp77encodingUCS4));
  EXPECT_EQ(5, sp78getConvertFuncIndex(sp77encodingUCS4Swapped));
  EXPECT_EQ(6, sp78getConvertFuncIndex(sp77encodingCESU8));
  EXPECT_EQ(-1, sp78getConvertFuncIndex(nullptr));
  EXPECT_STREQ("Ok", sp78errString(sp78_Ok));
  EXPECT_STREQ("TargetNotTerminated", sp78errString(sp78_TargetNotTerminated));
  EXPECT_STREQ("NullArgument", sp78errString(sp78_NullArgument));
  EXPECT_STREQ("CharactersReplaced", sp78errString(sp78_CharactersReplaced));
}

TEST(ConversionMatrix, CodePage) {
  tsp81_CodePage page{};
  // Each byte first stands for the code of the same value; then 0x80 is moved to U+20AC, so a
  // correct result for the euro sign can only come from the page.
  for (int b = 0; b < 256; ++b) page.map[b] = static_cast<std::uint16_t>(b);
  page.map[0x80] = 0x20AC;
  page.mapchar = '#';
  unsigned char out[8];
  std::uint32_t written = 0, parsed = 0;
  // U+0041, U+20AC and U+2122 in UCS-2 big-endian. The last has no entry in the map, so it needs
  // the replacement character.
  const unsigned char euro[] = {0x00, 0x41, 0x20, 0xAC, 0x21, 0x22};
  EXPECT_EQ(sp78_CharactersReplaced, sp78convertBufferCp(sp77encodingAscii, out, 8, &written, sp77encodingUCS2,
                                                          euro, 6, &parsed, &page));
  EXPECT_EQ((Bytes{0x41, 0x80, '#'}), Bytes(out, out + written));
  // The same source cut to 4 bytes leaves out U+2122, so nothing is replaced and the result is
  // plain Ok.
  EXPECT_EQ(sp78_Ok, sp78convertBufferCp(sp77encodingAscii, out, 8, &written, sp77encodingUCS2, euro, 4, &parsed,
                                         &page));
  EXPECT_EQ((Bytes{0x41, 0x80}), Bytes(out, out + written));
  // With a replacement character of 0 the unmapped character is refused instead of replaced. The
  // two characters before it stay written, hence the count of 2.
  page.mapchar = 0;
  EXPECT_EQ(sp78_SourceCorrupted, sp78convertBufferCp(sp77encodingAscii, out, 8, &written, sp77encodingUCS2, euro,
                                                      6, &parsed, &page));
  EXPECT_EQ(2u, written);
  const unsigned char byte80 = 0x80;
  // The other direction reads the map directly: byte 0x80 becomes 0x20AC, stored low byte first.
  EXPECT_EQ(sp78_Ok, sp78convertBufferCp(sp77encodingUCS2Swapped, out, 8, &written, sp77encodingAscii, &byte80, 1,
                                         &parsed, &page));
  EXPECT_EQ((Bytes{0xAC, 0x20}), Bytes(out, out + written));
}

}  // namespace
}  // namespace legacy
}  // namespace support
