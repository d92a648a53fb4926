/*
 * Builds chunks field by field and runs both placement functions on areas filled with 0xEE, so
 * that any byte written shows. The first two tests compare the placed segments and header with
 * known contents; the last one feeds broken replies and expects a particular error text from each.
 * Reply lets declared sizes and real streams disagree, which is how the broken replies are made.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkPlacement.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace TROBIX {
namespace {

using Bytes = std::vector<unsigned char>;

// No tail, one literal unit 41 00 42 00, then a run of one unit with code 3, blank in both code
// units.
const Bytes kTableStream = {0x00, 0x01, 0x41, 0x00, 0x42, 0x00, 0x01, 0x03};  // 41 00 42 00 20 00 20 00
const Bytes kTable = {0x41, 0x00, 0x42, 0x00, 0x20, 0x00, 0x20, 0x00};
const Bytes kBoxStream = {0x00, 0x01, 0x01, 0x02, 0x03, 0x04};  // 01 02 03 04
const Bytes kBox = {0x01, 0x02, 0x03, 0x04};
// A wide count of 0, then two narrow units stored as one byte each.
const Bytes kStringStream = {0x00, 0x02, 0x78, 0x79};  // "xy" in UCS-2
const Bytes kStrings = {0x78, 0x00, 0x79, 0x00};

// A reply's chunk data written out field by field.
struct Reply {
  // The prefix is only declared here; bytes() doesn't pad to it. A test that sets 72 must also
  // supply 8 bytes in afterHeader, or the streams won't start where the header says.
  std::uint64_t prefix = 64;
  // Sizes are those of the unpacked segments; the compressed lengths come from the streams
  // themselves.
  std::uint64_t tableSize = 8, boxOffset = 0, boxSize = 0, stringOffset = 0, stringSize = 0;
  Bytes afterHeader;  // the rest of the prefix
  std::vector<Bytes> streams;
  Bytes bytes() const {
    Bytes b = {0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00};  // row_cnt, complete flags, reserved
    b.reserve(256);
    // Writes the low byte first, whatever the host's byte order.
    auto u64 = [&b](std::uint64_t v) {
      for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    // The header puts the string fields before the box fields, though the streams travel boxes
    // first. The string offset lands at byte 24 and the box offset at 48, where the tests read
    // them back; the fields end at 64.
    u64(prefix);
    u64(tableSize);
    u64(stringOffset);
    u64(stringSize);
    u64(stringSize);
    u64(boxOffset);
    u64(boxSize);
    b.insert(b.end(), afterHeader.begin(), afterHeader.end());
    // Written as given, without regard to the declared sizes, so a missing or mismatched stream
    // can be expressed.
    for (const Bytes& s : streams) {
      u64(s.size());
      b.insert(b.end(), s.begin(), s.end());
    }
    return b;
  }
};

// A consistent reply with all three segments: table of 8 bytes, boxes and strings of 4. Callers
// then break single fields.
Reply allSegments(std::uint64_t boxOffset, std::uint64_t stringOffset) {
  Reply r;
  r.boxOffset = boxOffset;
  r.boxSize = 4;
  r.stringOffset = stringOffset;
  r.stringSize = 4;
  r.streams = {kTableStream, kBoxStream, kStringStream};
  return r;
}

Bytes slice(const Bytes& b, std::size_t at, std::size_t n) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}

std::uint64_t u64At(const Bytes& b, std::size_t at) {
  std::uint64_t v = 0;
  std::memcpy(&v, b.data() + at, 8);
  return v;
}

TEST(ChunkPlacement, AlignedOffsetsRoundedAndCarriedInTheHeader) {
  // 75 rounds to 80 and 85 to 88, so the boxes fill 80..84 and the strings 88..92. In an area of
  // 96, the gaps and the last four bytes must keep their 0xEE.
  const Bytes chunk = allSegments(75, 85).bytes();
  Bytes area(96, 0xEE);
  ASSERT_EQ(placeChunkAtAlignedOffsets(chunk.data(), chunk.size(), area.data(), area.size()), nullptr);
  // Row count, flags, prefix and table size lie ahead of the first rounded offset and must arrive
  // unchanged.
  EXPECT_EQ(slice(area, 0, 24), slice(chunk, 0, 24));
  EXPECT_EQ(u64At(area, 24), 88u) << "string offset rounded";
  EXPECT_EQ(u64At(area, 48), 80u) << "box offset rounded";
  EXPECT_EQ(slice(area, 64, 8), kTable);
  EXPECT_EQ(slice(area, 72, 8), Bytes(8, 0xEE)) << "the gap before the rounded box offset";
  EXPECT_EQ(slice(area, 80, 4), kBox);
  EXPECT_EQ(slice(area, 88, 4), kStrings);
  EXPECT_EQ(slice(area, 92, 4), Bytes(4, 0xEE));
}

TEST(ChunkPlacement, BackToBackKeepsTheReceivedOffsets) {
  // Offsets inside the area, clear of the prefix and of each other, yet not
  // where the segments land.
  Reply r = allSegments(96, 104);
  r.prefix = 72;
  r.afterHeader = {0x01, 0, 0, 0, 0, 0, 0, 0};  // the last-chunk flag
  const Bytes chunk = r.bytes();
  Bytes area(chunk.size(), 0xEE);  // the compressed chunk must fit the area too
  ASSERT_EQ(placeChunkBackToBack(chunk.data(), chunk.size(), area.data(), area.size()), nullptr);
  // The whole prefix is unchanged, so the header still says 96 and 104 while boxes and strings
  // land at 80 and 84, directly behind the table.
  EXPECT_EQ(slice(area, 0, 72), slice(chunk, 0, 72));
  EXPECT_EQ(slice(area, 72, 8), kTable);
  EXPECT_EQ(slice(area, 80, 4), kBox);
  EXPECT_EQ(slice(area, 84, 4), kStrings);

  Reply zeros;
  zeros.prefix = 72;
  zeros.afterHeader = Bytes(8, 0);
  zeros.tableSize = 200;
  // A run of 0x32 = 50 units unpacks to 200 bytes, which after the 72-byte prefix end exactly at
  // 272.
  zeros.streams = {{0x00, 0x00, 0x32, 0x00}};
  const Bytes small = zeros.bytes();
  Bytes exact(272, 0xEE);
  ASSERT_EQ(placeChunkBackToBack(small.data(), small.size(), exact.data(), exact.size()), nullptr)
      << "unpacked data filling the area exactly";
  EXPECT_EQ(slice(exact, 72, 200), Bytes(200, 0));
}

// Hand-built replies that must be refused, each with the check it fails.
TEST(ChunkPlacement, RefusedReplies) {
  struct Case {
    const char* what;
    bool aligned;
    Reply reply;
    std::uint64_t areaSize;
    const char* error;
    // True for replies refused before the first write. Those that fail while unpacking already
    // have the prefix in the area.
    bool areaUntouched;
  };
  Reply overlapping = allSegments(76, 84);  // box 80..84 (size 10 below), strings 88..
  // The boxes now take 80..90 after rounding and meet the strings, which start at 88.
  overlapping.boxSize = 10;
  Reply shortPrefix = allSegments(75, 85);
  shortPrefix.prefix = 32;
  Reply unpacksLong = allSegments(75, 85);
  unpacksLong.tableSize = 4;  // its stream gives 8 bytes
  Reply unpacksShort = allSegments(75, 85);
  unpacksShort.tableSize = 12;
  unpacksShort.boxOffset = 80;  // keeps the table clear of the box
  Reply streamMissing = allSegments(75, 85);
  // The header still declares 4 string bytes, so the failure comes only after table and boxes were
  // unpacked.
  streamMissing.streams.pop_back();
  // The default prefix of 64 covers the header but not the 72-byte metadata record.
  Reply metadataCut = allSegments(0, 0);
  metadataCut.afterHeader = {};
  Reply zeros;  // 84 bytes of chunk that unpack to 272
  zeros.prefix = 72;
  zeros.afterHeader = Bytes(8, 0);
  zeros.tableSize = 200;
  zeros.streams = {{0x00, 0x00, 0x32, 0x00}};
  // The offset is 2^64 - 3, so adding the size of 4 would wrap to 1 and look harmless. The
  // unpacked data itself would fit; only the declared offset is wrong.
  Reply farStrings = allSegments(96, ~std::uint64_t{0} - 2);
  farStrings.prefix = 72;
  farStrings.afterHeader = Bytes(8, 0);
  Reply stringsOnTable = allSegments(96, 74);  // the table lies at 72..80
  stringsOnTable.prefix = 72;
  stringsOnTable.afterHeader = Bytes(8, 0);
  Reply boxOnPrefix = allSegments(8, 104);
  boxOnPrefix.prefix = 72;
  boxOnPrefix.afterHeader = Bytes(8, 0);

  // Size limits are missed by a single byte: 91 where 92 are needed, 83 for a chunk of 84, and 271
  // for data ending at 272.
  const Case cases[] = {
      {"required size one byte past the area", true, allSegments(75, 85), 91,
       "Data size exceeds shared memory size", true},
      {"segments overlap after rounding", true, overlapping, 200, "segments overlap after rounding", true},
      {"prefix inside the header", true, shortPrefix, 200, "result chunk prefix does not cover its header", true},
      {"table stream unpacks past its segment", true, unpacksLong, 200, "segment does not unpack to its length",
       false},
      {"table stream shorter than its segment", true, unpacksShort, 200, "segment does not unpack to its length",
       false},
      {"string stream missing", true, streamMissing, 200, "compressed segment length beyond the chunk", false},
      {"prefix shorter than the metadata record", false, metadataCut, 200,
       "result chunk prefix does not cover the chunk metadata", true},
      {"chunk longer than the area", false, zeros, 83, "result chunk size exceeds available shm size",
       true},
      {"unpacked data one byte past the area", false, zeros, 271, "Data size exceeds shared memory size",
       true},
      // The header goes to the caller as received: its offsets must lie in
      // the area and clear of the prefix and the table.
      {"string segment near 2^64, back to back", false, farStrings, 200, "string segment exceeds the chunk area",
       true},
      {"string segment on the table, back to back", false, stringsOnTable, 200, "segments overlap", true},
      {"box segment on the prefix, back to back", false, boxOnPrefix, 200, "segment overlaps the chunk prefix", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes chunk = c.reply.bytes();
    Bytes area(c.areaSize, 0xEE);
    const char* error = c.aligned ? placeChunkAtAlignedOffsets(chunk.data(), chunk.size(), area.data(), area.size())
                                  : placeChunkBackToBack(chunk.data(), chunk.size(), area.data(), area.size());
    ASSERT_NE(error, nullptr);
    // The text is compared so that a reply refused by a different check than the intended one
    // counts as a failure.
    EXPECT_STREQ(error, c.error);
    if (c.areaUntouched) {
      EXPECT_EQ(area, Bytes(c.areaSize, 0xEE));
    }
  }
}

}  // namespace
}  // namespace TROBIX
