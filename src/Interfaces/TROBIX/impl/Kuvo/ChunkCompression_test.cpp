/*
 * Checks the two chunk codecs byte for byte against hand-written streams, at the lengths where
 * counts split, on seeded random data and on malformed streams. The encode helpers reserve the
 * codec's bound, let the encoder fill it and cut the buffer to the returned length. Decoding goes
 * through one template that hands the codec a buffer of exactly the stated capacity and turns
 * kCorrupt into a flag. The last test covers serialized_chunk_size, which callers use to reserve
 * the output buffer.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

// Lays the code units out low byte first, as the codecs expect them: 0x20AC becomes AC 20.
Bytes ucs2(std::initializer_list<std::uint16_t> units) {
  Bytes b;
  for (std::uint16_t u : units) {
    b.push_back(static_cast<unsigned char>(u & 0xff));
    b.push_back(static_cast<unsigned char>(u >> 8));
  }
  return b;
}

// The encoder takes no capacity, so the buffer must have the full bound before the call; the
// returned length then trims it. An empty source still gets a buffer of one byte.
Bytes ucs2Encode(const Bytes& src) {
  Bytes out(UCS2Compress::bound(src.size()));
  out.resize(UCS2Compress::compress(src.data(), src.size(), out.data()));
  return out;
}

// Same order as ucs2Encode: reserve the bound, encode, trim. An empty source reserves two bytes
// and keeps one, the zero tail count.
Bytes fillEncode(const Bytes& src) {
  Bytes out(FillCompress::bound(src.size()));
  out.resize(FillCompress::compress(src.data(), src.size(), out.data()));
  return out;
}

// Decodes into a buffer of exactly `capacity` bytes, so that ASan sees any
// write past it; nullopt-like empty flag for a refused stream.
struct Decoded {
  // False only when the codec returned kCorrupt; an empty result with ok set is a valid decode of
  // nothing.
  bool ok;
  Bytes bytes;
};
template <class Codec>
Decoded decode(const Bytes& stream, std::size_t capacity) {
  Bytes out(capacity);
  const std::uint64_t n = Codec::decompress(stream.data(), stream.size(), out.data(), capacity);
  if (n == Codec::kCorrupt) return {false, {}};
  // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that returns
  // a value. It stands before the resize, which would otherwise grow the buffer and hide a length
  // beyond the capacity.
  EXPECT_LE(n, capacity);
  out.resize(n);
  return {true, out};
}

// One source and the exact stream it must encode to; the tests use the pair in both directions.
struct Example {
  const char* what;
  Bytes source;
  Bytes stream;
};

TEST(UCS2Compress, HandWrittenExamples) {
  // A narrow group needs at least two units, so the lone 61 before E9 travels in the wide group:
  // 02 counts both, then N is 2 for 62 63. A stream that starts narrow opens with a wide count of
  // 0.
  const Example examples[] = {
      {"empty", {}, {}},
      {"one code unit travels raw", ucs2({0x78}), {0x78, 0x00}},
      {"two narrow", ucs2({0x61, 0x62}), {0x00, 0x02, 0x61, 0x62}},
      {"narrow group then the last unit raw", ucs2({0x61, 0x62, 0x63}), {0x00, 0x02, 0x61, 0x62, 0x63, 0x00}},
      {"wide group of two, narrow of two", ucs2({0x61, 0xE9, 0x62, 0x63}),
       {0x02, 0x61, 0x00, 0xE9, 0x00, 0x02, 0x62, 0x63}},
      {"two wide", ucs2({0x4E2D, 0x6587}), {0x01, 0x2D, 0x4E, 0x87, 0x65}},
      {"narrow, wide, narrow", ucs2({0x41, 0x42, 0x20AC, 0x43, 0x44}),
       {0x00, 0x02, 0x41, 0x42, 0x01, 0xAC, 0x20, 0x02, 0x43, 0x44}},
      {"127 narrow, 128 wide", ucs2({0x7F, 0x80}), {0x01, 0x7F, 0x00, 0x80, 0x00}},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(ucs2Encode(e.source), e.stream);
    // The capacity is exactly the source size, so a decoder that needed spare room would fail
    // here.
    const Decoded d = decode<UCS2Compress>(e.stream, e.source.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, e.source);
  }
}

TEST(UCS2Compress, LongGroupsSplitAtTheirLimits) {
  Bytes narrow;
  // 600 units: groups of 253, 253 and 93 make 599, and the last travels raw. Each group costs two
  // count bytes, so the stream has 3 * 2 + 599 + 2 = 607 bytes, with the second group starting at
  // 255 and the third at 510.
  for (int i = 0; i < 600; ++i) narrow.insert(narrow.end(), {static_cast<unsigned char>('a' + i % 26), 0});
  const Bytes n = ucs2Encode(narrow);
  ASSERT_EQ(n.size(), 607u);
  // empty wide count, 253 narrow, empty wide count, 253, empty, 93, last raw
  EXPECT_EQ(n[0], 0);
  EXPECT_EQ(n[1], 253);
  EXPECT_EQ(n[255], 0);
  EXPECT_EQ(n[256], 253);
  EXPECT_EQ(n[510], 0);
  EXPECT_EQ(n[511], 93);
  EXPECT_EQ(n[605], narrow[1198]);
  EXPECT_EQ(n[606], 0);

  Bytes wide;
  // The high byte 04 keeps each unit wide while the low byte wraps at 256. Counts stand at 0, 509
  // and 1018, since 254 units take 508 bytes after their count; 254 + 254 + 91 leaves one raw
  // unit, giving 1203 bytes.
  for (int i = 0; i < 600; ++i) wide.insert(wide.end(), {static_cast<unsigned char>(i), 0x04});
  const Bytes w = ucs2Encode(wide);
  ASSERT_EQ(w.size(), 1203u);
  EXPECT_EQ(w[0], 255);
  EXPECT_EQ(w[509], 255);
  EXPECT_EQ(w[1018], 91);
  EXPECT_EQ(Bytes(w.end() - 2, w.end()), Bytes(wide.end() - 2, wide.end()));

  for (const Bytes* src : {&narrow, &wide}) {
    const Decoded d = decode<UCS2Compress>(ucs2Encode(*src), src->size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, *src);
  }
}

TEST(UCS2Compress, OddSourceKeepsItsEvenPrefix) {
  const Bytes odd = {0x61, 0x00, 0x62, 0x00, 0x63};
  // Capacity 8 exceeds the four bytes expected, so the result must be cut by the returned length,
  // not by the buffer size.
  const Decoded d = decode<UCS2Compress>(ucs2Encode(odd), 8);
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, Bytes(odd.begin(), odd.end() - 1));
}

TEST(FillCompress, HandWrittenExamples) {
  // A fill unit needs both high bytes zero, which is why 20 20 stays literal. In the mixed case,
  // 20 00 00 00 has code 1 and 00 00 20 00 has code 2; a literal count of 0 separates the two
  // runs, and the ninth byte is the tail.
  const Example examples[] = {
      {"empty", {}, {0x00}},
      {"high byte set: no fill unit", {0x61, 0x62, 0x20, 0x20}, {0x00, 0x01, 0x61, 0x62, 0x20, 0x20}},
      {"run of two blank units, then a literal",
       {0x20, 0, 0x20, 0, 0x20, 0, 0x20, 0, 0x61, 0x62, 0x63, 0x64},
       {0x00, 0x00, 0x02, 0x03, 0x01, 0x61, 0x62, 0x63, 0x64}},
      {"three bytes are all tail", {0x01, 0x02, 0x03}, {0x03, 0x01, 0x02, 0x03}},
      {"fill codes 1 and 2, tail after a run", {0x20, 0, 0, 0, 0, 0, 0x20, 0, 0x7A},
       {0x01, 0x00, 0x01, 0x01, 0x00, 0x01, 0x02, 0x7A}},
      {"literal, run, literal", {1, 2, 3, 4, 0, 0, 0, 0, 5, 6, 7, 8},
       {0x00, 0x01, 1, 2, 3, 4, 0x01, 0x00, 0x01, 5, 6, 7, 8}},
  };
  for (const Example& e : examples) {
    SCOPED_TRACE(e.what);
    EXPECT_EQ(fillEncode(e.source), e.stream);
    const Decoded d = decode<FillCompress>(e.stream, e.source.size());
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.bytes, e.source);
  }
}

TEST(FillCompress, RunsAndLiteralGroupsSplitAtTheirLimits) {
  // 1040 zero bytes are 260 units: one run of 255, a zero literal count, then a run of 5.
  EXPECT_EQ(fillEncode(Bytes(1040, 0)), (Bytes{0x00, 0x00, 0xFF, 0x00, 0x00, 0x05, 0x00}));

  Bytes literal;
  // Values run from 1 to 200, never 0, so no unit can be a fill unit. The 300 literals split into
  // 254 and 46, and the count 255 means another count follows directly, with no run record
  // between.
  for (int i = 0; i < 300 * 4; ++i) literal.push_back(static_cast<unsigned char>(1 + i % 200));
  const Bytes s = fillEncode(literal);
  ASSERT_EQ(s.size(), 1u + 1u + 254 * 4 + 1u + 46 * 4);
  EXPECT_EQ(s[1], 255);
  EXPECT_EQ(s[2 + 254 * 4], 46);
  const Decoded d = decode<FillCompress>(s, literal.size());
  ASSERT_TRUE(d.ok);
  EXPECT_EQ(d.bytes, literal);
}

// Sources of the shapes chunks carry, each decoded to itself within the
// codec's bound.
TEST(ChunkCodecs, SeededRandomRoundTrip) {
  // A fixed seed makes a failing round repeatable; the trace below names its number and length.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 600; ++round) {
    // The first 40 rounds take lengths 0 to 39, which covers the empty source and each tail size;
    // later lengths stay below 5000.
    const std::size_t len = round < 40 ? round : rng() % 5000;
    Bytes src(len);
    const int shape = round % 3;
    for (std::size_t i = 0; i < len; i += 2) {
      if (shape == 0) {  // padded UCS-2 fields: text, then blanks or NULs
        // Each group of 37 code units holds 21 of text and 16 of padding. A group spans 74 bytes,
        // so i / 74 numbers it: even groups pad with NULs, odd ones with blanks.
        const bool pad = (i / 2) % 37 > 20;
        src[i] = pad ? ((i / 74) % 2 ? 0x20 : 0) : static_cast<unsigned char>('A' + rng() % 26);
        // With an odd length the last code unit has no high byte, so the write is guarded.
        if (i + 1 < len) src[i + 1] = pad ? 0 : static_cast<unsigned char>(rng() % 8 == 0 ? 0x30 : 0);
      } else if (shape == 1) {  // mostly ASCII text
        src[i] = static_cast<unsigned char>(rng() % 10 == 0 ? rng() : rng() % 128);
        if (i + 1 < len) src[i + 1] = static_cast<unsigned char>(rng() % 10 == 0 ? 1 + rng() % 255 : 0);
      } else {
        src[i] = static_cast<unsigned char>(rng());
        if (i + 1 < len) src[i + 1] = static_cast<unsigned char>(rng());
      }
    }
    SCOPED_TRACE("round " + std::to_string(round) + " length " + std::to_string(len));
    const Bytes f = fillEncode(src);
    EXPECT_LE(f.size(), FillCompress::bound(len));
    const Decoded fd = decode<FillCompress>(f, len);
    ASSERT_TRUE(fd.ok);
    EXPECT_EQ(fd.bytes, src);

    const Bytes u = ucs2Encode(src);
    EXPECT_LE(u.size(), UCS2Compress::bound(len));
    const Decoded ud = decode<UCS2Compress>(u, len);
    ASSERT_TRUE(ud.ok);
    // The UCS-2 codec drops a trailing odd byte, so the comparison stops at the even length: 4999
    // becomes 4998.
    EXPECT_EQ(ud.bytes, Bytes(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(len & ~std::size_t{1})));
  }
}

// Streams no encoder writes, each refused without writing past the
// destination (ASan guards the exact-size buffers).
TEST(ChunkCodecs, HostileStreamsAreRefused) {
  struct Case {
    const char* what;
    bool fill;
    Bytes stream;
    std::size_t capacity;
  };
  // Each capacity isolates one cause. Overflow cases stop one byte short: 255 fill units need 1020
  // bytes against 1019, and three narrow units need 6 against 5. Truncation cases have room to
  // spare, so only the stream's end can refuse them: a count of FF promises 254 units, 1016 bytes,
  // where four follow.
  const Case cases[] = {
      {"fill: empty stream", true, {}, 16},
      {"fill: tail count above 3", true, {0x04, 1, 2, 3, 4}, 16},
      {"fill: tail longer than the stream", true, {0x03, 1}, 16},
      {"fill: literal group past the stream end", true, {0x00, 0x02, 1, 2, 3, 4}, 16},
      {"fill: literal group past the capacity", true, {0x00, 0x02, 1, 2, 3, 4, 5, 6, 7, 8}, 7},
      {"fill: continued group without its units", true, {0x00, 0xFF, 1, 2, 3, 4}, 2000},
      {"fill: run record cut short", true, {0x00, 0x00, 0x05}, 64},
      {"fill: run past the capacity", true, {0x00, 0x00, 0xFF, 0x01}, 1019},
      {"fill: tail past the capacity", true, {0x02, 0x00, 0x01, 0x00, 9, 9}, 5},
      {"ucs2: one byte", false, {0x41}, 16},
      {"ucs2: wide group past the stream end", false, {0x05, 0x41, 0x00, 0x42, 0x00}, 64},
      {"ucs2: wide group past the capacity", false, {0x02, 0x41, 0x01, 0x42, 0x01, 0x00, 0x00}, 3},
      {"ucs2: narrow group past the stream end", false, {0x00, 0x09, 0x41, 0x42, 0x43}, 64},
      {"ucs2: narrow group past the capacity", false, {0x00, 0x03, 0x41, 0x42, 0x43}, 5},
      {"ucs2: continued wide group cut short", false, {0xFF, 0x41, 0x00, 0x42, 0x00}, 2000},
      {"ucs2: one byte left after the groups", false, {0x00, 0x02, 0x41, 0x42, 0x43}, 64},
      {"ucs2: raw unit past the capacity", false, {0x41, 0x00}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = c.fill ? decode<FillCompress>(c.stream, c.capacity) : decode<UCS2Compress>(c.stream, c.capacity);
    EXPECT_FALSE(d.ok);
  }
}

TEST(ChunkCodecs, SerializedChunkSizeBound) {
  BdxChunkHeader_v0_0 h{};
  // The sizes are multiples of the divisors, so the count bytes show up in the sum: 2032 / 1016
  // gives 2, 1016 / 1016 gives 1 and, for strings, 1016 / 508 gives 2.
  h.table_seg_offset = 64;
  h.table_seg_size = 2032;  // 2 count bytes per 1016
  h.box_seg_size = 1016;
  h.string_seg_size = 1016;
  EXPECT_EQ(serialized_chunk_size(h), 64u + 2032 + 2 + 1016 + 1 + 28 + 1016 + 2 + 9);
  h = BdxChunkHeader_v0_0{};
  h.table_seg_offset = 64;
  h.string_seg_size = 2;
  EXPECT_EQ(serialized_chunk_size(h), 64u + 28 + 10);
  // The table size is 2^64 - 11, so adding the 64-byte prefix would wrap to a small number and
  // lead to a buffer far too short; the largest count is expected instead.
  h.table_seg_size = ~std::uint64_t{0} - 10;
  EXPECT_EQ(serialized_chunk_size(h), ~std::uint64_t{0});
}

}  // namespace
}  // namespace TROBIX
