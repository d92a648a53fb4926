/*
 * Turns a received chunk into an image in the caller's area, under two layout rules. Both entry
 * points copy the header to a local, check prefix, sizes and overlaps on it, and write to the area
 * only after those checks pass. They then share unpackSegments, which walks the compressed streams
 * and decodes each to the place the entry point worked out. Range checks are written as
 * subtractions from a known larger value, so that hostile 64-bit sizes can't wrap.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkPlacement.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

namespace {

constexpr std::uint64_t kMax = ~std::uint64_t{0};

// A destination in the area, not a position in the stream. The flag picks the codec: UCS2Compress
// for strings, FillCompress for rows and boxes.
struct Segment {
  std::uint64_t offset;
  std::uint64_t size;
  bool strings;
};

// The compressed segments after the prefix, unpacked to their places in
// turn, each to its offset in the area.
const char* unpackSegments(const unsigned char* chunk, std::uint64_t chunkLength, std::uint64_t prefix,
                           const Segment (&segments)[3], unsigned char* area, std::uint64_t areaSize) noexcept {
  // Read position in the chunk. It never passes chunkLength, which keeps the subtractions below
  // from wrapping; this rests on the callers having checked the prefix against chunkLength.
  std::uint64_t r = prefix;
  for (const Segment& s : segments) {
    // An empty segment has no length word in the stream, so nothing may be consumed for it.
    if (s.size == 0) continue;
    if (chunkLength - r < 8) return "compressed segment length beyond the chunk";
    std::uint64_t n = 0;
    std::memcpy(&n, chunk + r, sizeof n);
    r += 8;
    // Compared with what is left instead of testing r + n, which a huge n could wrap.
    if (n > chunkLength - r) return "compressed segment beyond the chunk";
    if (s.offset > areaSize || s.size > areaSize - s.offset) return "segment beyond the shared memory area";
    const std::uint64_t got = s.strings ? UCS2Compress::decompress(chunk + r, n, area + s.offset, s.size)
                                        : FillCompress::decompress(chunk + r, n, area + s.offset, s.size);
    // Catches two failures at once: a stream that ends early gives a smaller count, and one that
    // is corrupt or too long for s.size gives kCorrupt. A stream of 8 bytes fails for a size of 4
    // as well as for 12.
    if (got != s.size) return "segment does not unpack to its length";
    r += n;
  }
  return nullptr;
}

// 75 becomes 80, 85 becomes 88 and 80 stays. The addition wraps for values above kMax - 7, so
// callers must exclude those first.
std::uint64_t roundUp8(std::uint64_t v) noexcept { return (v + 7) & ~std::uint64_t{7}; }

// Ranges are half-open, so 72..80 and 80..84 only touch. Empty segments overlap nothing, whatever
// their offset. The sums are unguarded: callers must first have ruled out that the end of a
// non-empty segment wraps.
bool overlap(const Segment& a, const Segment& b) noexcept {
  return a.size != 0 && b.size != 0 && a.offset < b.offset + b.size && b.offset < a.offset + a.size;
}

// Null when no segment lies on the prefix or on another segment; else the
// text of the first overlap found (`apart` names two segments that meet).
const char* overlapping(const Segment (&segments)[3], std::uint64_t prefix, const char* apart) noexcept {
  const Segment prefixSegment = {0, prefix, false};
  for (int i = 0; i < 3; ++i) {
    if (overlap(segments[i], prefixSegment)) return "segment overlaps the chunk prefix";
    for (int j = i + 1; j < 3; ++j) {
      if (overlap(segments[i], segments[j])) return apart;
    }
  }
  return nullptr;
}

}  // namespace

const char* placeChunkAtAlignedOffsets(const unsigned char* chunk, std::uint64_t chunkLength, unsigned char* area,
                                       std::uint64_t areaSize) noexcept {
  BdxChunkHeader_v0_0 h;
  if (chunkLength < sizeof h) return "result chunk shorter than its header";
  // Copied because the chunk pointer need not be aligned, and because the offsets are changed
  // below.
  std::memcpy(&h, chunk, sizeof h);
  const std::uint64_t prefix = h.table_seg_offset;
  if (prefix < sizeof h) return "result chunk prefix does not cover its header";
  if (prefix > chunkLength) return "result chunk prefix beyond the chunk";
  if (h.box_seg_offset > kMax - 7 || h.string_seg_offset > kMax - 7) return "segment offset out of range";
  h.box_seg_offset = roundUp8(h.box_seg_offset);
  h.string_seg_offset = roundUp8(h.string_seg_offset);
  const Segment segments[3] = {{prefix, h.table_seg_size, false},
                               {h.box_seg_offset, h.box_seg_size, false},
                               {h.string_seg_offset, h.string_seg_size, true}};
  // Starts at the prefix, so a chunk without segments still needs room for it. With offsets 75 and
  // 85 and 4 bytes each, strings end at 92, and an area of 91 is refused.
  std::uint64_t required = prefix;
  for (const Segment& s : segments) {
    if (s.size > kMax - s.offset) return "Data size exceeds shared memory size";
    if (s.size != 0 && s.offset + s.size > required) required = s.offset + s.size;
  }
  if (required > areaSize) return "Data size exceeds shared memory size";
  if (const char* failed = overlapping(segments, prefix, "segments overlap after rounding")) return failed;
  std::memcpy(area, chunk, prefix);
  // Must follow the prefix copy, which would otherwise bring back the unrounded offsets.
  std::memcpy(area, &h, sizeof h);
  return unpackSegments(chunk, chunkLength, prefix, segments, area, areaSize);
}

const char* placeChunkBackToBack(const unsigned char* chunk, std::uint64_t chunkLength, unsigned char* area,
                                 std::uint64_t areaSize) noexcept {
  if (chunkLength > areaSize) return "result chunk size exceeds available shm size";
  BdxChunkHeader_v0_0 h;
  if (chunkLength < sizeof h) return "result chunk shorter than its header";
  std::memcpy(&h, chunk, sizeof h);
  const std::uint64_t prefix = h.table_seg_offset;
  if (prefix < sizeof(Communication::Protocol::ChunkMetadata)) {
    return "result chunk prefix does not cover the chunk metadata";
  }
  if (prefix > chunkLength) return "result chunk prefix beyond the chunk";
  Segment segments[3] = {{prefix, h.table_seg_size, false}, {0, h.box_seg_size, false}, {0, h.string_seg_size, true}};
  // Each segment starts where the one before it ends; the sum is checked before it is formed. A
  // 200-byte table after a prefix of 72 puts both empty successors at 272.
  for (int i = 1; i < 3; ++i) {
    if (segments[i - 1].size > kMax - segments[i - 1].offset) return "Data size exceeds shared memory size";
    segments[i].offset = segments[i - 1].offset + segments[i - 1].size;
  }
  // The offsets only grow, so the end of the last segment bounds all three, and the prefix as
  // well.
  if (segments[2].size > kMax - segments[2].offset || segments[2].offset + segments[2].size > areaSize) {
    return "Data size exceeds shared memory size";
  }
  // The header reaches the caller as received, who reads the segments by
  // its offsets: it must describe the area as a header on every other road
  // does, whatever offsets the unpacking below goes by.
  if (const char* failed = checkChunkHeader(h, areaSize)) return failed;
  // Serves the overlap check only; the unpacking goes by segments. checkChunkHeader has to come
  // first, as it rules out ends that wrap.
  const Segment declared[3] = {{prefix, h.table_seg_size, false},
                               {h.box_seg_offset, h.box_seg_size, false},
                               {h.string_seg_offset, h.string_seg_size, true}};
  if (const char* failed = overlapping(declared, prefix, "segments overlap")) return failed;
  std::memcpy(area, chunk, prefix);
  return unpackSegments(chunk, chunkLength, prefix, segments, area, areaSize);
}

}  // namespace TROBIX
