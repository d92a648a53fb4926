/*
 * Drives the UTF-8 converters with fixed tables, generated sequences and round trips, checking the
 * result code, how far the source advanced and what was written. Most tests go through run, which
 * gives a converter a target of an exact size and turns its two end pointers into counts. UTF-16
 * tests repeat each case in three forms, native units and byte pairs in both orders, so one table
 * serves all of them. Bad input is checked against a table and against a separate bit-masking
 * decoder. The later tests cover short targets, resuming after them, and character counting.
 */
#include "viz/base/unicode.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace viz {
namespace UC {
namespace {

using Bytes = std::vector<utf8>;
using Units = std::vector<utf16>;
using Points = std::vector<ucs4>;

// What a converter did: its result, how many source elements it consumed and
// what it wrote.
template <typename Dest>
struct Outcome {
  ConversionResult result;
  // Counted in source elements, not bytes: a surrogate pair in native units or byte pairs counts
  // as 2, a four-byte UTF-8 character as 4.
  std::size_t consumed;
  std::vector<Dest> out;
};

// Runs `convert` over all of `src` into a target of exactly `room` elements,
// so that ASan sees any access outside either range.
template <typename Dest, typename Src, typename Convert>
Outcome<Dest> run(const std::vector<Src>& src, std::size_t room, Convert convert) {
  // The target has exactly room elements, and room may be 0. A converter must therefore compare
  // against the end pointer before its first write.
  std::vector<Dest> target(room);
  // Both pointers start out null and are set only by the converter. The subtractions below depend
  // on the converter storing them on every way out, including failures.
  const Src* srcAt = nullptr;
  Dest* destAt = nullptr;
  const ConversionResult result = convert(src.data(), src.data() + src.size(), srcAt, target.data(),
                                          target.data() + target.size(), destAt);
  // Cuts the target down to what was really written, so a comparison with the expected vector also
  // catches an element too many or too few.
  target.resize(static_cast<std::size_t>(destAt - target.data()));
  return {result, static_cast<std::size_t>(srcAt - src.data()), target};
}

// More than any table case produces, so a TargetExhausted in a test using it is a real failure and
// not a lack of space.
constexpr std::size_t kRoomy = 64;

// Splits with shifts and not by copying memory, so the pairs come out the same whatever the byte
// order of the host. For 0x20AC the pair is 20 AC, or AC 20 when swapped.
std::vector<usc2_bytes> toBytePairs(const Units& units, bool swapped) {
  std::vector<usc2_bytes> pairs;
  for (utf16 u : units) {
    const std::uint8_t high = static_cast<std::uint8_t>(u >> 8);
    const std::uint8_t low = static_cast<std::uint8_t>(u & 0xFF);
    pairs.push_back(swapped ? usc2_bytes{{low, high}} : usc2_bytes{{high, low}});
  }
  return pairs;
}

// Inverse of toBytePairs for the same swapped flag. It lets the decoder tests compare byte pairs
// with the same expected units as the native form.
Units fromBytePairs(const std::vector<usc2_bytes>& pairs, bool swapped) {
  Units units;
  for (const usc2_bytes& p : pairs) {
    units.push_back(
        static_cast<utf16>(swapped ? (p.c_[1] << 8 | p.c_[0]) : (p.c_[0] << 8 | p.c_[1])));
  }
  return units;
}

// The UTF-16 forms the tests compare: native units, or byte pairs in either
// order turned back into units.
Outcome<utf8> encodeUTF16(const Units& src, std::size_t room, int form) {
  // Form 0 is native units, 1 is high byte first and 2 is low byte first. The same number indexes
  // kFormNames, so the two must stay in step.
  if (form == 0) return run<utf8>(src, room, convertFromUTF16);
  const bool swapped = form == 2;
  return run<utf8>(
      toBytePairs(src, swapped), room,
      [swapped](const usc2_bytes* b, const usc2_bytes* e, const usc2_bytes*& at, utf8* db, utf8* de,
                utf8*& dat) { return kernelConvertFromUTF16(b, e, at, swapped, db, de, dat); });
}

Outcome<utf16> decodeToUTF16(const Bytes& src, std::size_t room, int form) {
  if (form == 0) return run<utf16>(src, room, convertToUTF16);
  const bool swapped = form == 2;
  // The raw pairs are kept in r because result and consumed pass through unchanged; only the
  // output has to be turned back into units.
  Outcome<usc2_bytes> r = run<usc2_bytes>(
      src, room,
      [swapped](const utf8* b, const utf8* e, const utf8*& at, usc2_bytes* db, usc2_bytes* de,
                usc2_bytes*& dat) { return kernelConvertToUTF16(b, e, at, db, de, dat, swapped); });
  return {r.result, r.consumed, fromBytePairs(r.out, swapped)};
}

const char* const kFormNames[3] = {"native", "big-endian pairs", "little-endian pairs"};

Outcome<ascii> decodeToASCII(const Bytes& src, std::size_t room, char replaceChar,
                             std::size_t& replaceCount) {
  // The capture by reference lets the converter's count reach the caller's variable. That holds
  // because run calls the lambda before it returns and does not keep it.
  return run<ascii>(
      src, room,
      [&](const utf8* b, const utf8* e, const utf8*& at, ascii* db, ascii* de, ascii*& dat) {
        return convertToASCII(b, e, at, db, de, dat, replaceChar, replaceCount);
      });
}

// ---------------------------------------------------------------------------
// UTF-16 <-> UTF-8

struct Utf16Case {
  const char* name;
  Units utf16;
  Bytes utf8;
};

// Well-formed text: both directions give each other.
const Utf16Case kUtf16Cases[] = {
    {"empty", {}, {}},
    {"ascii", {0x0041}, {0x41}},
    {"nul", {0x0000}, {0x00}},
    {"last one-byte", {0x007F}, {0x7F}},
    {"first two-byte", {0x0080}, {0xC2, 0x80}},
    {"e acute", {0x00E9}, {0xC3, 0xA9}},
    {"last two-byte", {0x07FF}, {0xDF, 0xBF}},
    {"first three-byte", {0x0800}, {0xE0, 0xA0, 0x80}},
    {"euro", {0x20AC}, {0xE2, 0x82, 0xAC}},
    {"below surrogates", {0xD7FF}, {0xED, 0x9F, 0xBF}},
    {"above surrogates", {0xE000}, {0xEE, 0x80, 0x80}},
    {"last BMP", {0xFFFF}, {0xEF, 0xBF, 0xBF}},
    {"first pair", {0xD800, 0xDC00}, {0xF0, 0x90, 0x80, 0x80}},
    {"grinning face", {0xD83D, 0xDE00}, {0xF0, 0x9F, 0x98, 0x80}},
    {"last pair", {0xDBFF, 0xDFFF}, {0xF4, 0x8F, 0xBF, 0xBF}},
    {"mixed",
     {0x0041, 0x00E9, 0x20AC, 0xD83D, 0xDE00, 0x005A},
     {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC, 0xF0, 0x9F, 0x98, 0x80, 0x5A}},
};

// Success alone would not show that the whole input was used, so the consumed count is compared
// with the full source length in both directions.
TEST(UnicodeUTF16, ConvertsBothWays) {
  for (const Utf16Case& c : kUtf16Cases) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.name) + ", " + kFormNames[form]);
      const Outcome<utf8> encoded = encodeUTF16(c.utf16, kRoomy, form);
      EXPECT_EQ(Success, encoded.result);
      EXPECT_EQ(c.utf16.size(), encoded.consumed);
      EXPECT_EQ(c.utf8, encoded.out);

      const Outcome<utf16> decoded = decodeToUTF16(c.utf8, kRoomy, form);
      EXPECT_EQ(Success, decoded.result);
      EXPECT_EQ(c.utf8.size(), decoded.consumed);
      EXPECT_EQ(c.utf16, decoded.out);
    }
  }
}

TEST(UnicodeUTF16, BytePairOrder) {
  // The euro sign as pairs: 20 AC big-endian, AC 20 little-endian.
  const Bytes euro = {0xE2, 0x82, 0xAC};
  // The round trip in ConvertsBothWays would still pass if the helpers and the converters both had
  // the order reversed. Here the bytes are looked at directly, which pins down what the swapped
  // flag means.
  for (bool swapped : {false, true}) {
    std::vector<usc2_bytes> out(1);
    const utf8* srcAt = nullptr;
    usc2_bytes* destAt = nullptr;
    EXPECT_EQ(Success, kernelConvertToUTF16(euro.data(), euro.data() + 3, srcAt, out.data(),
                                            out.data() + 1, destAt, swapped));
    EXPECT_EQ(swapped ? 0xAC : 0x20, out[0].c_[0]);
    EXPECT_EQ(swapped ? 0x20 : 0xAC, out[0].c_[1]);

    // The input bytes stay the same for both values of swapped, so only the way they are read
    // changes, and a different character must come out.
    const usc2_bytes in[1] = {{{0x20, 0xAC}}};
    Bytes text(3);
    const usc2_bytes* inAt = nullptr;
    utf8* textAt = nullptr;
    EXPECT_EQ(Success, kernelConvertFromUTF16(in, in + 1, inAt, swapped, text.data(),
                                              text.data() + 3, textAt));
    // 20 AC read big-endian is U+20AC; read little-endian it is U+AC20.
    EXPECT_EQ(swapped ? Bytes({0xEA, 0xB0, 0xA0}) : Bytes({0xE2, 0x82, 0xAC}), text);
  }
}

struct LooseUtf16Case {
  const char* name;
  Units utf16;
  ConversionResult result;
  std::size_t consumed;
  Bytes utf8;
};

// UTF-16 that is not well-formed: unpaired surrogates are kept as their own
// values; a high surrogate at the very end waits for its partner.
const LooseUtf16Case kLooseUtf16Cases[] = {
    {"high then ascii", {0xD83D, 0x0041}, Success, 2, {0xED, 0xA0, 0xBD, 0x41}},
    {"lone low", {0xDC00}, Success, 1, {0xED, 0xB0, 0x80}},
    {"low before pair",
     {0xDE00, 0xD83D, 0xDE00},
     Success,
     3,
     {0xED, 0xB8, 0x80, 0xF0, 0x9F, 0x98, 0x80}},
    {"two highs then low",
     {0xD83D, 0xD83D, 0xDE00},
     Success,
     3,
     {0xED, 0xA0, 0xBD, 0xF0, 0x9F, 0x98, 0x80}},
    {"high last", {0xD83D}, SourceExhausted, 0, {}},
    {"high last after text", {0x0041, 0xD83D}, SourceExhausted, 1, {0x41}},
};

// Runs only towards UTF-8, because the decoder refuses encoded surrogates and could not give these
// units back. In "high then ascii", 0x0041 is no low surrogate, so D83D is written alone as ED A0
// BD and 0x0041 is read again as a character of its own.
TEST(UnicodeUTF16, UnpairedSurrogatesAndTruncation) {
  for (const LooseUtf16Case& c : kLooseUtf16Cases) {
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(std::string(c.name) + ", " + kFormNames[form]);
      const Outcome<utf8> r = encodeUTF16(c.utf16, kRoomy, form);
      EXPECT_EQ(c.result, r.result);
      // For a high surrogate at the end, the count stops before it. A caller can then put that
      // unit in front of the next block and convert again.
      EXPECT_EQ(c.consumed, r.consumed);
      EXPECT_EQ(c.utf8, r.out);
    }
  }
}

TEST(UnicodeUTF16, TargetTooSmall) {
  for (int form = 0; form < 3; ++form) {
    SCOPED_TRACE(kFormNames[form]);
    // The euro sign needs three bytes: nothing is written and the source
    // stays on it.
    Outcome<utf8> r = encodeUTF16({0x20AC}, 2, form);
    EXPECT_EQ(TargetExhausted, r.result);
    EXPECT_EQ(0u, r.consumed);
    EXPECT_TRUE(r.out.empty());

    // After 0x41 three bytes are left, but the pair needs four. The source must stay on the high
    // surrogate, at 1: stopping between the halves would make the next call see a lone low
    // surrogate.
    r = encodeUTF16({0x0041, 0xD83D, 0xDE00}, 4, form);
    EXPECT_EQ(TargetExhausted, r.result);
    EXPECT_EQ(1u, r.consumed);
    EXPECT_EQ(Bytes({0x41}), r.out);

    // With no room at all, even a one-byte character must report TargetExhausted and not Success.
    r = encodeUTF16({0x0041}, 0, form);
    EXPECT_EQ(TargetExhausted, r.result);
    EXPECT_EQ(0u, r.consumed);

    // A pair needs two units.
    Outcome<utf16> d = decodeToUTF16({0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, form);
    EXPECT_EQ(TargetExhausted, d.result);
    EXPECT_EQ(1u, d.consumed);
    EXPECT_EQ(Units({0x0041}), d.out);

    d = decodeToUTF16({0x41}, 0, form);
    EXPECT_EQ(TargetExhausted, d.result);
    EXPECT_EQ(0u, d.consumed);
  }
}

// ---------------------------------------------------------------------------
// UTF-8 decoding errors, shared by every decoder

struct BadUtf8Case {
  const char* name;
  Bytes utf8;
  // What the UTF-16 and UCS-4 decoders and bytelen report. The 8-bit decoder answers
  // SourceCorrupted for every row, so this field is not used for it.
  ConversionResult result;
  std::size_t at;       // start of the offending character
  std::size_t asciiAt;  // where the 8-bit decoder stops: the offending byte
  Points before;        // characters decoded before it
};

const BadUtf8Case kBadUtf8Cases[] = {
    // Cut off by the end of the source. The 8-bit decoder calls these corrupt.
    {"two-byte cut", {0xC3}, SourceExhausted, 0, 0, {}},
    {"three-byte cut after lead", {0xE2}, SourceExhausted, 0, 0, {}},
    {"three-byte cut after text", {0x41, 0xE2, 0x82}, SourceExhausted, 1, 1, {0x41}},
    {"four-byte cut", {0xF0, 0x9F, 0x98}, SourceExhausted, 0, 0, {}},
    {"four-byte cut after text", {0x41, 0x42, 0xF0}, SourceExhausted, 2, 2, {0x41, 0x42}},
    // Not a lead byte.
    {"continuation as lead", {0x80, 0x41}, SourceCorrupted, 0, 0, {}},
    {"continuation after text", {0x41, 0xBF}, SourceCorrupted, 1, 1, {0x41}},
    {"lead F5", {0xF5, 0x80, 0x80, 0x80}, SourceCorrupted, 0, 0, {}},
    {"lead F7", {0xF7, 0xBF, 0xBF, 0xBF}, SourceCorrupted, 0, 0, {}},
    {"five-byte form", {0xF8, 0x88, 0x80, 0x80, 0x80}, SourceCorrupted, 0, 0, {}},
    {"six-byte form", {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}, SourceCorrupted, 0, 0, {}},
    {"byte FE", {0xFE}, SourceCorrupted, 0, 0, {}},
    {"byte FF", {0xFF}, SourceCorrupted, 0, 0, {}},
    // Overlong forms.
    {"overlong NUL", {0xC0, 0x80}, SourceCorrupted, 0, 0, {}},
    {"overlong A", {0xC1, 0x81}, SourceCorrupted, 0, 0, {}},
    {"overlong three-byte", {0xE0, 0x80, 0x80}, SourceCorrupted, 0, 1, {}},
    {"overlong three-byte top", {0xE0, 0x9F, 0xBF}, SourceCorrupted, 0, 1, {}},
    {"overlong four-byte", {0xF0, 0x8F, 0xBF, 0xBF}, SourceCorrupted, 0, 1, {}},
    {"overlong and cut", {0x41, 0xE0, 0x80}, SourceCorrupted, 1, 2, {0x41}},
    // Encoded surrogates and values above U+10FFFF.
    {"high surrogate", {0xED, 0xA0, 0xBD}, SourceCorrupted, 0, 1, {}},
    {"low surrogate", {0xED, 0xBF, 0xBF}, SourceCorrupted, 0, 1, {}},
    {"surrogate and cut", {0xED, 0xA0}, SourceCorrupted, 0, 1, {}},
    {"above U+10FFFF", {0xF4, 0x90, 0x80, 0x80}, SourceCorrupted, 0, 1, {}},
    // Bad continuation bytes.
    {"two-byte then ascii", {0x41, 0xC3, 0x41}, SourceCorrupted, 1, 2, {0x41}},
    {"two-byte then lead", {0xC3, 0xC3, 0xA9}, SourceCorrupted, 0, 1, {}},
    {"two-byte then NUL", {0xC3, 0x00}, SourceCorrupted, 0, 1, {}},
    {"three-byte bad third", {0xE2, 0x82, 0x41}, SourceCorrupted, 0, 2, {}},
    {"four-byte bad fourth", {0xE9, 0x41, 0xF0, 0x9F, 0x98, 0x41}, SourceCorrupted, 0, 1, {}},
    {"four-byte bad fourth after text",
     {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x41},
     SourceCorrupted,
     2,
     5,
     {0xE9}},
};

// Each row goes through every decoder and bytelen, since they share the decoding step but turn its
// outcome into a result and a stop position on their own. The text before the bad character must
// still be delivered.
TEST(UnicodeDecode, RejectsBadInputEverywhere) {
  for (const BadUtf8Case& c : kBadUtf8Cases) {
    SCOPED_TRACE(c.name);
    Units beforeUnits(c.before.begin(), c.before.end());  // all below U+10000
    for (int form = 0; form < 3; ++form) {
      SCOPED_TRACE(kFormNames[form]);
      // The stop position is the lead of the bad character, not the byte that broke it. For 41 C3
      // 41 that is 1, although the mismatch shows only at 2.
      const Outcome<utf16> r = decodeToUTF16(c.utf8, kRoomy, form);
      EXPECT_EQ(c.result, r.result);
      EXPECT_EQ(c.at, r.consumed);
      EXPECT_EQ(beforeUnits, r.out);
    }

    const Outcome<ucs4> r4 = run<ucs4>(c.utf8, kRoomy, convertToUCS4);
    EXPECT_EQ(c.result, r4.result);
    EXPECT_EQ(c.at, r4.consumed);
    EXPECT_EQ(c.before, r4.out);

    // Malformed input is never replaced, even with a replacement character.
    std::size_t replaced = 99;
    // The 8-bit decoder moves on to the offending byte, so for 41 C3 41 it stops at 2. A sequence
    // that is merely cut off has no such byte, and there it stays on the lead.
    const Outcome<ascii> ra = decodeToASCII(c.utf8, kRoomy, '?', replaced);
    EXPECT_EQ(SourceCorrupted, ra.result);
    EXPECT_EQ(c.asciiAt, ra.consumed);
    EXPECT_EQ(std::vector<ascii>(c.before.begin(), c.before.end()), std::vector<ascii>(ra.out));
    EXPECT_EQ(0u, replaced);

    const utf8* at = nullptr;
    // The counters start at 99, a value no row expects, so a call that leaves them unset is
    // noticed.
    std::size_t characters = 99;
    std::size_t bytes = 99;
    // A NUL ends the count only where a character would start. In C3 00 it stands where a
    // continuation byte is due, so the row expects SourceCorrupted and not a normal end.
    EXPECT_EQ(c.result,
              bytelen(c.utf8.data(), c.utf8.data() + c.utf8.size(), at, characters, bytes));
    EXPECT_EQ(c.at, static_cast<std::size_t>(at - c.utf8.data()));
    EXPECT_EQ(c.before.size(), characters);
    EXPECT_EQ(c.at, bytes);
  }
}

// Well-formed UTF-8 is exactly: continuation bytes 10xxxxxx, the value
// assembled from the payload bits needs that many bytes, and it is neither
// a surrogate nor above U+10FFFF. This oracle masks the bits instead of
// subtracting offsets, and is checked over every two-byte input and over
// every lead and second byte of three- and four-byte inputs.
bool wellFormed(const Bytes& b, ucs4& value) {
  // Both tables are indexed by sequence length, so entries 0 and 1 are only padding. The input
  // must be two to four bytes long and hold exactly one candidate sequence.
  static const ucs4 kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
  static const ucs4 kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  const std::size_t n = b.size();
  const utf8 leadTag = n == 2 ? 0xC0 : n == 3 ? 0xE0 : 0xF0;
  // Clears the payload bits and compares what is left with the tag for this length. For E2 in a
  // three-byte input, E2 without its low four bits is E0, which matches.
  if ((b[0] & ~kLeadMask[n] & 0xFF) != leadTag) return false;
  value = b[0] & kLeadMask[n];
  for (std::size_t i = 1; i < n; ++i) {
    if ((b[i] & 0xC0) != 0x80) return false;
    value = value << 6 | (b[i] & 0x3F);
  }
  // The lower bound is what rejects overlong forms. C1 81 assembles to 1 << 6 | 1 = 0x41, which is
  // below 0x80 and would have fitted in one byte.
  return value >= kSmallest[n] && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
}

TEST(UnicodeDecode, AcceptsExactlyTheWellFormedSequences) {
  // Values on both sides of the continuation range: 7F and C0 lie just outside, 80 and BF are its
  // ends, and 00 and FF are the extremes of a byte.
  const utf8 tails[] = {0x00, 0x7F, 0x80, 0xBF, 0xC0, 0xFF};
  std::vector<Bytes> inputs;
  for (unsigned lead = 0xC0; lead <= 0xDF; ++lead)
    for (unsigned second = 0; second < 256; ++second)
      inputs.push_back({static_cast<utf8>(lead), static_cast<utf8>(second)});
  for (unsigned lead = 0xE0; lead <= 0xEF; ++lead)
    for (unsigned second = 0; second < 256; ++second)
      for (utf8 third : tails)
        inputs.push_back({static_cast<utf8>(lead), static_cast<utf8>(second), third});
  // The third and fourth byte are always equal here, which keeps the number of inputs down. Cases
  // where only the fourth byte is wrong are therefore not produced by this loop.
  for (unsigned lead = 0xF0; lead <= 0xF7; ++lead)
    for (unsigned second = 0; second < 256; ++second)
      for (utf8 tail : tails)
        inputs.push_back({static_cast<utf8>(lead), static_cast<utf8>(second), tail, tail});

  // One element is enough: every input is as long as its lead byte asks for, so a valid one is a
  // single character and TargetExhausted can't occur.
  ucs4 out[1];
  std::size_t accepted = 0;
  for (const Bytes& in : inputs) {
    ucs4 expected = 0;
    const bool valid = wellFormed(in, expected);
    const utf8* srcAt = nullptr;
    ucs4* destAt = nullptr;
    const ConversionResult result =
        convertToUCS4(in.data(), in.data() + in.size(), srcAt, out, out + 1, destAt);
    if (valid) {
      ++accepted;
      // ASSERT ends the test at the first mismatch, so a decoder error does not print a message
      // for thousands of inputs. The lead and second byte are shown to identify the input.
      ASSERT_EQ(Success, result) << std::hex << int(in[0]) << ' ' << int(in[1]);
      ASSERT_EQ(expected, out[0]);
    } else {
      ASSERT_EQ(SourceCorrupted, result) << std::hex << int(in[0]) << ' ' << int(in[1]);
      // As every input starts with a lead-range byte, a rejected one fails in its first character,
      // and the source pointer must not have moved.
      ASSERT_EQ(in.data(), srcAt);
    }
  }
  // 30 leads C2-DF with 64 continuations; 16 three-byte leads with 64 second
  // bytes less E0 80-9F and ED A0-BF; the five leads F0-F4 with 64 less
  // F0 80-8F and F4 90-BF; 2 of the 6 tails are continuation bytes.
  EXPECT_EQ(30u * 64u + 2u * (16u * 64u - 32u - 32u) + 2u * (5u * 64u - 16u - 48u), accepted);
}

TEST(UnicodeDecode, ElementSizeTable) {
  // Tests the table alone. It gives lengths 5 and 6 and also covers C0, C1 and F5 to F7, all of
  // which the decoder refuses by its own checks.
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned expected = b < 0x80   ? 1
                              : b < 0xC0 ? 0
                              : b < 0xE0 ? 2
                              : b < 0xF0 ? 3
                              : b < 0xF8 ? 4
                              : b < 0xFC ? 5
                                         : 6;
    EXPECT_EQ(expected, impl::UTF8_element_size[b]) << b;
  }
}

// ---------------------------------------------------------------------------
// UCS-4 <-> UTF-8

struct Ucs4Case {
  ucs4 value;
  Bytes utf8;
};

// Takes both sides of each change in length, 7F/80, 7FF/800 and FFFF/10000, together with the last
// value before the surrogates and the highest code point.
const Ucs4Case kUcs4Cases[] = {
    {0x00000000, {0x00}},
    {0x0000007F, {0x7F}},
    {0x00000080, {0xC2, 0x80}},
    {0x000007FF, {0xDF, 0xBF}},
    {0x00000800, {0xE0, 0xA0, 0x80}},
    {0x0000D7FF, {0xED, 0x9F, 0xBF}},
    {0x0000FFFF, {0xEF, 0xBF, 0xBF}},
    {0x00010000, {0xF0, 0x90, 0x80, 0x80}},
    {0x0001F600, {0xF0, 0x9F, 0x98, 0x80}},
    {0x0010FFFF, {0xF4, 0x8F, 0xBF, 0xBF}},
};

// Values the encoder writes in the early long forms, which no decoder takes.
const Ucs4Case kUcs4EncodeOnlyCases[] = {
    {0x0000D800, {0xED, 0xA0, 0x80}},
    {0x00110000, {0xF4, 0x90, 0x80, 0x80}},
    {0x001FFFFF, {0xF7, 0xBF, 0xBF, 0xBF}},
    {0x00200000, {0xF8, 0x88, 0x80, 0x80, 0x80}},
    {0x03FFFFFF, {0xFB, 0xBF, 0xBF, 0xBF, 0xBF}},
    {0x04000000, {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}},
    {0x7FFFFFFF, {0xFD, 0xBF, 0xBF, 0xBF, 0xBF, 0xBF}},
};

TEST(UnicodeUCS4, ConvertsBothWays) {
  for (const Ucs4Case& c : kUcs4Cases) {
    SCOPED_TRACE(c.value);
    const Outcome<utf8> encoded = run<utf8>(Points{c.value}, kRoomy, convertFromUCS4);
    EXPECT_EQ(Success, encoded.result);
    EXPECT_EQ(1u, encoded.consumed);
    EXPECT_EQ(c.utf8, encoded.out);

    const Outcome<ucs4> decoded = run<ucs4>(c.utf8, kRoomy, convertToUCS4);
    EXPECT_EQ(Success, decoded.result);
    EXPECT_EQ(c.utf8.size(), decoded.consumed);
    EXPECT_EQ(Points{c.value}, decoded.out);
  }
  // The encoder looks only at the size of the value. 0x110000 is below 0x200000, so it gets four
  // bytes, F4 90 80 80, and the decoder turns it down because 90 is above the 8F allowed after F4.
  for (const Ucs4Case& c : kUcs4EncodeOnlyCases) {
    SCOPED_TRACE(c.value);
    const Outcome<utf8> encoded = run<utf8>(Points{c.value}, kRoomy, convertFromUCS4);
    EXPECT_EQ(Success, encoded.result);
    EXPECT_EQ(c.utf8, encoded.out);
    EXPECT_EQ(SourceCorrupted, run<ucs4>(c.utf8, kRoomy, convertToUCS4).result);
  }
}

// A six-byte form carries 31 bits. Encoding 0x80000000 would leave 2 for the lead after five
// shifts by six, and 2 | FC is FE, which no longer marks a six-byte form. The 0x42 behind the bad
// value shows that the converter stops and does not skip it.
TEST(UnicodeUCS4, ValuesWithTheTopBitAreRejected) {
  for (ucs4 value : {0x80000000u, 0xFFFFFFFFu}) {
    const Outcome<utf8> r = run<utf8>(Points{0x41, value, 0x42}, kRoomy, convertFromUCS4);
    EXPECT_EQ(SourceCorrupted, r.result);
    EXPECT_EQ(1u, r.consumed);
    EXPECT_EQ(Bytes({0x41}), r.out);
  }
}

// The largest encodable value needs six bytes, so a target of five must stay empty and not receive
// the first part of the sequence.
TEST(UnicodeUCS4, TargetTooSmall) {
  Outcome<utf8> e = run<utf8>(Points{0x7FFFFFFF}, 5, convertFromUCS4);
  EXPECT_EQ(TargetExhausted, e.result);
  EXPECT_EQ(0u, e.consumed);
  EXPECT_TRUE(e.out.empty());

  e = run<utf8>(Points{0x41, 0x20AC}, 3, convertFromUCS4);
  EXPECT_EQ(TargetExhausted, e.result);
  EXPECT_EQ(1u, e.consumed);
  EXPECT_EQ(Bytes({0x41}), e.out);

  // The second character is decoded before the lack of room is found, yet the source has to stay
  // on its lead at 1, or the euro sign would be lost on resuming.
  const Outcome<ucs4> d = run<ucs4>(Bytes{0x41, 0xE2, 0x82, 0xAC}, 1, convertToUCS4);
  EXPECT_EQ(TargetExhausted, d.result);
  EXPECT_EQ(1u, d.consumed);
  EXPECT_EQ(Points{0x41}, d.out);
}

// Every value of the Basic Multilingual Plane and a spread of the
// supplementary planes (with both ends) through every path: UCS-4 and UTF-16
// give the same UTF-8, and it decodes back to both.
TEST(UnicodeRoundTrip, ScalarValues) {
  Points points;
  Units units;
  // Steps by 1 up to 0x10000, then by 37, then by 1 again near the top. Strides of 37 from 0x10000
  // reach 0x10FFDF and would jump past 0x10FFFF; the single steps at the end make sure that it is
  // included.
  for (ucs4 v = 0; v <= 0x10FFFF; v += v < 0x10000 ? 1 : v < 0x10FFFF - 37 ? 37 : 1) {
    // Surrogates are left out because the encoder writes them but the decoder rejects them, so
    // they can't make the round trip.
    if (v >= 0xD800 && v <= 0xDFFF) continue;
    points.push_back(v);
    if (v < 0x10000) {
      units.push_back(static_cast<utf16>(v));
    } else {
      // For 0x1F600 the offset is 0xF600: the upper bits give 0x3D and so D83D, the lower ten bits
      // give 0x200 and so DE00.
      units.push_back(static_cast<utf16>(0xD800 + ((v - 0x10000) >> 10)));
      units.push_back(static_cast<utf16>(0xDC00 + ((v - 0x10000) & 0x3FF)));
    }
  }
  // A supplementary character adds one point but two units, so the difference of the sizes is the
  // number of such characters.
  const std::size_t supplementary = units.size() - points.size();
  // Counts per encoded length: 0x80 values take one byte, 0x800 - 0x80 = 0x780 take two, and the
  // rest of the plane takes three, less the 0x800 surrogates skipped above. As this is also the
  // room given below, one byte too many ends in TargetExhausted.
  const std::size_t utf8Bytes =
      0x80 * 1 + 0x780 * 2 + (0x10000 - 0x800 - 0x800) * 3 + supplementary * 4;

  const Outcome<utf8> fromPoints = run<utf8>(points, utf8Bytes, convertFromUCS4);
  ASSERT_EQ(Success, fromPoints.result);
  ASSERT_EQ(utf8Bytes, fromPoints.out.size());
  const Outcome<utf8> fromUnits = run<utf8>(units, utf8Bytes, convertFromUTF16);
  ASSERT_EQ(Success, fromUnits.result);
  // Comparing inside ASSERT_TRUE reports only that the vectors differ and leaves their many
  // elements out of the message.
  ASSERT_TRUE(fromPoints.out == fromUnits.out);

  // The way back also gets a target of exactly the expected size, so a surplus character shows up
  // as TargetExhausted.
  const Outcome<ucs4> backToPoints = run<ucs4>(fromPoints.out, points.size(), convertToUCS4);
  ASSERT_EQ(Success, backToPoints.result);
  ASSERT_TRUE(points == backToPoints.out);
  const Outcome<utf16> backToUnits = run<utf16>(fromPoints.out, units.size(), convertToUTF16);
  ASSERT_EQ(Success, backToUnits.result);
  ASSERT_TRUE(units == backToUnits.out);

  const utf8* at = nullptr;
  std::size_t characters = 0;
  std::size_t bytes = 0;
  // U+0000 stops the count, so start after it.
  EXPECT_EQ(Success, bytelen(fromPoints.out.data() + 1, fromPoints.out.data() + utf8Bytes, at,
                             characters, bytes));
  EXPECT_EQ(points.size() - 1, characters);
  EXPECT_EQ(utf8Bytes - 1, bytes);
}

// ---------------------------------------------------------------------------
// Resuming after TargetExhausted

// Converts `src` through a target of `room` elements at a time, resuming from
// where each call stopped, and returns everything written.
template <typename Dest, typename Src, typename Convert>
std::vector<Dest> convertInPieces(const std::vector<Src>& src, std::size_t room, Convert convert) {
  std::vector<Dest> all;
  std::size_t done = 0;
  for (;;) {
    // Copies the unread tail, so each call begins at the start of a vector, as a fresh call would,
    // and no state is carried over except done.
    const std::vector<Src> rest(src.begin() + static_cast<std::ptrdiff_t>(done), src.end());
    const Outcome<Dest> r = run<Dest>(rest, room, convert);
    all.insert(all.end(), r.out.begin(), r.out.end());
    done += r.consumed;
    // Any result other than TargetExhausted ends the loop. Since the source is complete, only
    // Success is acceptable at that point.
    if (r.result != TargetExhausted) {
      EXPECT_EQ(Success, r.result);
      return all;
    }
    EXPECT_FALSE(r.out.empty()) << "no progress with room " << room;
    // EXPECT_FALSE only records the failure and goes on. Without this return, a room smaller than
    // the next character would repeat the same call forever.
    if (r.out.empty()) return all;
  }
}

TEST(UnicodeResume, TargetExhaustedLosesNothing) {
  const Units units = {0x41, 0xE9, 0x20AC, 0xD83D, 0xDE00, 0x5A, 0xDBFF, 0xDFFF, 0x7FF, 0x42};
  // The expected text comes from one call with ample room, so the test compares conversion in
  // pieces with conversion in one go.
  const Bytes text = run<utf8>(units, kRoomy, convertFromUTF16).out;
  const Points points = run<ucs4>(text, kRoomy, convertToUCS4).out;
  const std::vector<ascii> latin = {'a', static_cast<ascii>(0xE9), 'b', static_cast<ascii>(0xFF)};
  const Bytes latinUtf8 = {0x61, 0xC3, 0xA9, 0x62, 0xC3, 0xBF};
  // The smallest room must still hold the longest single character, or no progress is made: four
  // bytes for UTF-8, room - 2 = 2 for an 8-bit value in UTF-8 or a surrogate pair, and room - 3 =
  // 1 for a UCS-4 value.
  for (std::size_t room = 4; room <= 9; ++room) {
    SCOPED_TRACE(room);
    EXPECT_EQ(text, convertInPieces<utf8>(units, room, convertFromUTF16));
    EXPECT_EQ(text, convertInPieces<utf8>(points, room, convertFromUCS4));
    EXPECT_EQ(latinUtf8, convertInPieces<utf8>(latin, room - 2, convertFromASCII));
    EXPECT_EQ(units, convertInPieces<utf16>(text, room - 2, convertToUTF16));
    EXPECT_EQ(points, convertInPieces<ucs4>(text, room - 3, convertToUCS4));
  }
}

// ---------------------------------------------------------------------------
// 8-bit <-> UTF-8

TEST(UnicodeASCII, EveryByteValue) {
  for (unsigned b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const std::vector<ascii> one = {static_cast<ascii>(b)};
    // Values from 0x80 on need two bytes. For E9, E9 >> 6 is 3, giving C3, and the low six bits
    // are 29, giving A9. The shift binds tighter than the OR, so no parentheses are needed.
    const Bytes expected =
        b < 0x80 ? Bytes{static_cast<utf8>(b)}
                 : Bytes{static_cast<utf8>(0xC0 | b >> 6), static_cast<utf8>(0x80 | (b & 0x3F))};
    const Outcome<utf8> encoded = run<utf8>(one, kRoomy, convertFromASCII);
    EXPECT_EQ(Success, encoded.result);
    EXPECT_EQ(expected, encoded.out);

    std::size_t replaced = 99;
    // A replacement character of 0 turns substitution off, so a value wrongly taken as too large
    // would give SourceCorrupted and not pass as a replaced character.
    const Outcome<ascii> decoded = decodeToASCII(expected, kRoomy, 0, replaced);
    EXPECT_EQ(Success, decoded.result);
    EXPECT_EQ(one, decoded.out);
    EXPECT_EQ(0u, replaced);
  }
  // Spot checks written out by hand.
  EXPECT_EQ(Bytes({0xC3, 0xA9}),
            run<utf8>(std::vector<ascii>{static_cast<ascii>(0xE9)}, 2, convertFromASCII).out);
  EXPECT_EQ(Bytes({0xC2, 0x80}),
            run<utf8>(std::vector<ascii>{static_cast<ascii>(0x80)}, 2, convertFromASCII).out);
}

struct ToAsciiCase {
  const char* name;
  Bytes utf8;
  // 0 means that nothing is substituted, and the first character above 0xFF then stops the
  // conversion with SourceCorrupted.
  char replaceChar;
  ConversionResult result;
  std::size_t consumed;
  std::string out;
  // Counts characters, not source bytes: a four-byte sequence adds 1.
  std::size_t replaced;
};

// The limit is 0xFF, not 0x7F: C3 A9 becomes the single byte E9 without being counted, while C4
// 80, which is 0x100, is the first to be replaced.
const ToAsciiCase kToAsciiCases[] = {
    {"latin", {0x41, 0xC3, 0xA9}, '?', Success, 3, "A\xE9", 0},
    {"euro replaced", {0xE2, 0x82, 0xAC}, '?', Success, 3, "?", 1},
    {"euro without replacement", {0x41, 0xE2, 0x82, 0xAC}, 0, SourceCorrupted, 1, "A", 0},
    {"first beyond 8 bits", {0xC4, 0x80}, '?', Success, 2, "?", 1},
    {"pair replaced once", {0x41, 0xF0, 0x9F, 0x98, 0x80, 0x42}, '*', Success, 6, "A*B", 1},
    {"two replaced", {0xE2, 0x82, 0xAC, 0xC4, 0x80}, '?', Success, 5, "??", 2},
    {"overlong A", {0xC1, 0x81}, '?', SourceCorrupted, 0, "", 0},
};

TEST(UnicodeASCII, ToEightBit) {
  for (const ToAsciiCase& c : kToAsciiCases) {
    SCOPED_TRACE(c.name);
    std::size_t replaced = 99;
    const Outcome<ascii> r = decodeToASCII(c.utf8, kRoomy, c.replaceChar, replaced);
    EXPECT_EQ(c.result, r.result);
    // When the conversion stops at an unreplaceable character, the source stays on its lead byte,
    // so "euro without replacement" consumes only the 0x41.
    EXPECT_EQ(c.consumed, r.consumed);
    EXPECT_EQ(c.out, std::string(r.out.begin(), r.out.end()));
    EXPECT_EQ(c.replaced, replaced);
  }
}

TEST(UnicodeASCII, TargetTooSmall) {
  // Two bytes of UTF-8 need two bytes of room, but the source stays on the
  // byte that did not fit.
  Outcome<utf8> e =
      run<utf8>(std::vector<ascii>{'A', static_cast<ascii>(0xE9)}, 2, convertFromASCII);
  EXPECT_EQ(TargetExhausted, e.result);
  EXPECT_EQ(1u, e.consumed);
  EXPECT_EQ(Bytes({0x41}), e.out);
  e = run<utf8>(std::vector<ascii>{'A'}, 0, convertFromASCII);
  EXPECT_EQ(TargetExhausted, e.result);
  EXPECT_EQ(0u, e.consumed);

  std::size_t replaced = 99;
  // The A fills the only element. Room is checked before the euro sign is decoded, so its
  // replacement is not counted yet; counting it here would count it twice after resuming.
  const Outcome<ascii> d = decodeToASCII({0x41, 0xE2, 0x82, 0xAC, 0x42}, 1, '?', replaced);
  EXPECT_EQ(TargetExhausted, d.result);
  EXPECT_EQ(1u, d.consumed);
  EXPECT_EQ(std::vector<ascii>{'A'}, d.out);
  EXPECT_EQ(0u, replaced);
}

// ---------------------------------------------------------------------------
// Counting

struct BytelenCase {
  const char* name;
  Bytes utf8;
  std::size_t characters;
  // The length up to the first NUL or the end of the range; the NUL itself is in neither count.
  std::size_t bytes;
};

const BytelenCase kBytelenCases[] = {
    {"empty", {}, 0, 0},
    {"one to three bytes", {0x41, 0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 3, 6},
    {"stops at NUL", {0x41, 0x42, 0x00, 0x43, 0x44}, 2, 2},
    {"leading NUL", {0x00, 0x41}, 0, 0},
    {"four bytes", {0x41, 0xF0, 0x9F, 0x98, 0x80}, 2, 5},
};

// Reaching a NUL and reaching the end both give Success, so the stop position is what tells them
// apart. For 41 42 00 43 44 it stays on the NUL at 2, and the bytes behind it are not looked at.
TEST(UnicodeBytelen, CountsCharactersAndBytes) {
  for (const BytelenCase& c : kBytelenCases) {
    SCOPED_TRACE(c.name);
    const utf8* at = nullptr;
    std::size_t characters = 99;
    std::size_t bytes = 99;
    EXPECT_EQ(Success,
              bytelen(c.utf8.data(), c.utf8.data() + c.utf8.size(), at, characters, bytes));
    EXPECT_EQ(c.characters, characters);
    EXPECT_EQ(c.bytes, bytes);
    // The returned pointer and the byte length describe the same position, so they must agree.
    EXPECT_EQ(c.bytes, static_cast<std::size_t>(at - c.utf8.data()));
  }
}

}  // namespace
}  // namespace UC
}  // namespace viz
