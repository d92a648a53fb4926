/*
 * Checks how a chunk area is validated and packed for sending: the header and other prefix bytes
 * first, then for each segment that is not empty an eight-byte stream length and the compressed
 * stream, in the order table, boxes, strings. Most tests build an area with header() and run it
 * through serialize(), which checks, sizes and packs it. They compare the result with bytes
 * written by hand, read back the offsets in the header copy, or decompress the streams again. One
 * test feeds the header check alone, with bare numbers and no area behind them.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

void append(Bytes& b, std::initializer_list<unsigned char> bytes) { b.insert(b.end(), bytes); }
void appendU64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The parameters run table, boxes, strings, while the struct holds the string fields before the
// box fields in memory. h{} zeroes whatever is not set here, so headers can be compared byte by
// byte.
BdxChunkHeader_v0_0 header(std::uint64_t tableOff, std::uint64_t tableSize, std::uint64_t boxOff,
                           std::uint64_t boxSize, std::uint64_t strOff, std::uint64_t strSize) {
  BdxChunkHeader_v0_0 h{};
  h.row_cnt = 1;
  h.box_complete = true;
  h.string_complete = true;
  h.table_seg_offset = tableOff;
  h.table_seg_size = tableSize;
  h.box_seg_offset = boxOff;
  h.box_seg_size = boxSize;
  h.string_seg_offset = strOff;
  h.string_seg_size = strSize;
  h.string_total_size = strSize;
  return h;
}

// The header must pass the check before its numbers size the buffer. serialized_chunk_size is only
// an upper bound, so the output is cut to the length serializeChunk returns.
Bytes serialize(const Bytes& area, HeaderCopyOffsets offsets) {
  BdxChunkHeader_v0_0 h;
  std::memcpy(&h, area.data(), sizeof h);
  EXPECT_EQ(checkChunkHeader(h, area.size()), nullptr);
  Bytes out(serialized_chunk_size(h));
  const std::uint64_t n = serializeChunk(area.data(), offsets, out.data());
  EXPECT_LE(n, out.size());
  out.resize(n);
  return out;
}

// A header, eight prefix bytes, a table of one UCS-2 line "AB" padded with
// two blanks, and the strings "xy\u00e9" at a later offset; no boxes, but a
// stale box offset the copy must clear.
Bytes sampleArea() {
  // The 0xEE filler stays at bytes 80 to 95 and 102 to 127, which belong to no segment and must
  // not show up in the output.
  Bytes area(128, 0xEE);
  BdxChunkHeader_v0_0 h = header(72, 8, 0x77, 0, 96, 6);
  std::memcpy(area.data(), &h, sizeof h);
  std::memset(area.data() + 64, 0xAA, 8);
  const unsigned char table[] = {0x41, 0x00, 0x42, 0x00, 0x20, 0x00, 0x20, 0x00};
  std::memcpy(area.data() + 72, table, sizeof table);
  const unsigned char strings[] = {0x78, 0x00, 0x79, 0x00, 0xE9, 0x00};
  std::memcpy(area.data() + 96, strings, sizeof strings);
  return area;
}

Bytes sampleHeaderBytes(unsigned char stringOffset) {
  Bytes b;
  append(b, {0x01, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00});  // row_cnt, complete flags, reserved
  appendU64(b, 72);                                              // table_seg_offset
  appendU64(b, 8);                                               // table_seg_size
  appendU64(b, stringOffset);                                    // string_seg_offset
  appendU64(b, 6);                                               // string_seg_size
  appendU64(b, 6);                                               // string_total_size
  appendU64(b, 0);                                               // box_seg_offset, cleared
  appendU64(b, 0);                                               // box_seg_size
  return b;
}

TEST(ChunkSerializer, AllSegmentsHandWritten) {
  // Compact closes the gap after the table, so the strings move to 72 + 8 = 80. Caller keeps the
  // 96 of the area.
  for (const auto& c : {std::make_pair(HeaderCopyOffsets::Compact, 80), std::make_pair(HeaderCopyOffsets::Caller, 96)}) {
    SCOPED_TRACE(c.second);
    Bytes expected = sampleHeaderBytes(static_cast<unsigned char>(c.second));
    append(expected, {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA});
    // This counts the bytes of the stream that follows, not those of the table; here both happen
    // to be 8.
    appendU64(expected, 8);
    append(expected, {0x00, 0x01, 0x41, 0x00, 0x42, 0x00, 0x01, 0x03});
    appendU64(expected, 6);
    append(expected, {0x00, 0x02, 0x78, 0x79, 0xE9, 0x00});
    const Bytes area = sampleArea();
    EXPECT_EQ(serialize(area, c.first), expected);
    EXPECT_EQ(area, sampleArea()) << "the caller's area is only read";
  }
}

TEST(ChunkSerializer, EmptyTableBeforeBoxesAndStrings) {
  Bytes area(80, 0);
  // The empty table still marks the end of the prefix at 64. The boxes lie at 70 to 73 and the
  // strings at 74 to 75, so bytes 64 to 69 are a gap that is not sent.
  const BdxChunkHeader_v0_0 h = header(64, 0, 70, 4, 74, 2);
  std::memcpy(area.data(), &h, sizeof h);
  const unsigned char segs[] = {1, 2, 3, 4, 0x41, 0x00};
  std::memcpy(area.data() + 70, segs, sizeof segs);

  const Bytes s = serialize(area, HeaderCopyOffsets::Compact);
  Bytes tail;
  // No length is written for the empty table. The four box bytes grow to a stream of six, so a
  // stream can be longer than its segment.
  appendU64(tail, 6);
  append(tail, {0x00, 0x01, 1, 2, 3, 4});
  appendU64(tail, 2);
  append(tail, {0x41, 0x00});
  ASSERT_EQ(s.size(), 64 + tail.size());
  EXPECT_EQ(Bytes(s.begin() + 64, s.end()), tail);
  BdxChunkHeader_v0_0 copy;
  std::memcpy(&copy, s.data(), sizeof copy);
  // Compact offsets add up the uncompressed sizes: 64 + 0 for the boxes, then 64 + 4 = 68 for the
  // strings.
  EXPECT_EQ(copy.box_seg_offset, 64u);
  EXPECT_EQ(copy.string_seg_offset, 68u);
}

TEST(ChunkSerializer, TableOnlyClearsTheOtherOffsets) {
  Bytes area(64 + 100 + 40, 0x20);
  // Both empty segments carry the stale offset 9, which must come out as 0.
  const BdxChunkHeader_v0_0 tableOnly = header(64, 100, 9, 0, 9, 0);
  std::memcpy(area.data(), &tableOnly, sizeof tableOnly);
  const Bytes s = serialize(area, HeaderCopyOffsets::Compact);
  BdxChunkHeader_v0_0 copy;
  std::memcpy(&copy, s.data(), sizeof copy);
  EXPECT_EQ(copy.box_seg_offset, 0u);
  EXPECT_EQ(copy.string_seg_offset, 0u);
  std::uint64_t length = 0;
  std::memcpy(&length, s.data() + 64, 8);
  EXPECT_EQ(s.size(), 64 + 8 + length);

  const BdxChunkHeader_v0_0 withStrings = header(64, 100, 0, 0, 164, 40);
  std::memcpy(area.data(), &withStrings, sizeof withStrings);
  // The temporary vector lives until the end of this statement, so its data() is still valid while
  // memcpy reads it.
  std::memcpy(&copy, serialize(area, HeaderCopyOffsets::Compact).data(), sizeof copy);
  EXPECT_EQ(copy.box_seg_offset, 0u);
  // With no boxes between them, the strings follow the table directly: 64 + 100 = 164.
  EXPECT_EQ(copy.string_seg_offset, 164u);
}

TEST(ChunkSerializer, HeaderChecks) {
  const std::uint64_t kMax = ~std::uint64_t{0};
  // Each bad case breaks its limit narrowly: 64 + 33 = 97 and 90 + 8 = 98 both exceed 96. The box
  // offset kMax - 3 plus 8 wraps to 4, which a plain sum would accept. The odd strings end at 83,
  // inside the area, so only their size is wrong.
  const struct {
    const char* what;
    BdxChunkHeader_v0_0 h;
    std::uint64_t area;
    const char* error;
  } cases[] = {
      {"fits exactly", header(64, 16, 0, 0, 80, 16), 96, nullptr},
      {"empty segments' offsets are not looked at", header(64, 0, kMax, 0, kMax, 0), 64, nullptr},
      {"area smaller than a header", header(64, 0, 0, 0, 0, 0), 63, "chunk area smaller than the chunk header"},
      {"prefix inside the header", header(32, 16, 0, 0, 0, 0), 96, "chunk prefix does not cover the chunk header"},
      {"prefix past the area", header(100, 0, 0, 0, 0, 0), 96, "chunk prefix exceeds the chunk area"},
      {"table one byte too long", header(64, 33, 0, 0, 0, 0), 96, "table segment exceeds the chunk area"},
      {"box offset wraps around", header(64, 0, kMax - 3, 8, 0, 0), 96, "box segment exceeds the chunk area"},
      {"strings past the area", header(64, 0, 0, 0, 90, 8), 96, "string segment exceeds the chunk area"},
      {"odd string segment", header(64, 0, 0, 0, 80, 3), 96, "string segment of odd size"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const char* error = checkChunkHeader(c.h, c.area);
    if (c.error == nullptr) {
      EXPECT_EQ(error, nullptr);
    } else {
      ASSERT_NE(error, nullptr);
      EXPECT_STREQ(error, c.error);
    }
  }
}

// Random chunks with segments in any order: the serialized data stays
// within serialized_chunk_size and its segments decode to the area's.
TEST(ChunkSerializer, RandomChunksStayWithinTheBoundAndDecode) {
  std::mt19937 rng(46);
  for (int round = 0; round < 200; ++round) {
    // String sizes are made even because the header check refuses odd ones. Boxes are left empty
    // in at least a quarter of the rounds on average.
    const std::uint64_t sizes[3] = {rng() % 3000, rng() % 4 == 0 ? 0 : rng() % 700, (rng() % 2000) & ~1u};
    const std::uint64_t prefix = 64 + rng() % 16;
    std::uint64_t offsets[3];
    std::uint64_t at = prefix;
    // The start is rotated, so order 1 lays out boxes, strings, table. The prefix then reaches
    // over the first two segments, which are sent within it and again as streams.
    const int order = static_cast<int>(rng() % 3);
    for (int k = 0; k < 3; ++k) {
      const int seg = (order + k) % 3;
      offsets[seg] = at;
      at += sizes[seg] + rng() % 8;
    }
    Bytes area(at);
    // About a third each of random bytes, blanks and zeros, so that the compressors meet both runs
    // and mixed data.
    for (auto& b : area) b = static_cast<unsigned char>(rng() % 3 == 0 ? rng() : (rng() % 2 ? 0x20 : 0));
    // Whatever lies before the table belongs to the prefix.
    const BdxChunkHeader_v0_0 h = header(offsets[0], sizes[0], offsets[1], sizes[1], offsets[2], sizes[2]);
    std::memcpy(area.data(), &h, sizeof h);
    SCOPED_TRACE("round " + std::to_string(round));
    const Bytes s = serialize(area, HeaderCopyOffsets::Compact);

    // The table offset is the prefix length, so the first stream length stands there.
    std::uint64_t r = offsets[0];
    for (int seg = 0; seg < 3; ++seg) {
      if (sizes[seg] == 0) continue;
      std::uint64_t n = 0;
      // Both limits are asserted before the bytes are read, so a wrong length ends the test
      // instead of reading past the buffer.
      ASSERT_LE(r + 8, s.size());
      std::memcpy(&n, s.data() + r, 8);
      r += 8;
      ASSERT_LE(r + n, s.size());
      Bytes out(sizes[seg]);
      // Strings have their own compression; table and boxes share the other one.
      const std::uint64_t got = seg == 2 ? UCS2Compress::decompress(s.data() + r, n, out.data(), out.size())
                                         : FillCompress::decompress(s.data() + r, n, out.data(), out.size());
      ASSERT_EQ(got, sizes[seg]);
      EXPECT_TRUE(std::equal(out.begin(), out.end(), area.begin() + static_cast<std::ptrdiff_t>(offsets[seg])));
      r += n;
    }
    EXPECT_EQ(r, s.size());
  }
}

}  // namespace
}  // namespace TROBIX
