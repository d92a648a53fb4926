/*
 * Checks a chunk header against its area and writes the chunk in its compressed wire form.
 * checkChunkHeader must have accepted the header first: the serializer and chunkImageEnd add
 * offsets and sizes without testing them again. The segments are compressed one after another
 * behind the prefix, and the adjusted header is then laid over the start of the output.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"

namespace TROBIX {

namespace {

// An empty segment passes with any offset. The offset is tested first so that the subtraction
// can't wrap.
bool segmentInside(std::uint64_t offset, std::uint64_t size, std::uint64_t areaSize) noexcept {
  return size == 0 || (offset <= areaSize && size <= areaSize - offset);
}

// An empty segment counts as 0, so a stray offset in it can't lengthen the image.
std::uint64_t segmentEnd(std::uint64_t offset, std::uint64_t size) noexcept { return size == 0 ? 0 : offset + size; }

void putLength(unsigned char* at, std::uint64_t length) noexcept { std::memcpy(at, &length, sizeof length); }

}  // namespace

const char* checkChunkHeader(const BdxChunkHeader_v0_0& h, std::uint64_t areaSize) noexcept {
  if (areaSize < sizeof h) return "chunk area smaller than the chunk header";
  if (h.table_seg_offset < sizeof h) return "chunk prefix does not cover the chunk header";
  if (h.table_seg_offset > areaSize) return "chunk prefix exceeds the chunk area";
  if (!segmentInside(h.table_seg_offset, h.table_seg_size, areaSize)) return "table segment exceeds the chunk area";
  if (!segmentInside(h.box_seg_offset, h.box_seg_size, areaSize)) return "box segment exceeds the chunk area";
  if (!segmentInside(h.string_seg_offset, h.string_seg_size, areaSize)) return "string segment exceeds the chunk area";
  // UCS2Compress ignores a trailing odd byte, so the receiver would unpack one byte less than the
  // header declares and refuse the chunk.
  if (h.string_seg_size % 2 != 0) return "string segment of odd size";
  return nullptr;
}

std::uint64_t serializeChunk(const unsigned char* area, HeaderCopyOffsets offsets, unsigned char* dest) noexcept {
  BdxChunkHeader_v0_0 h;
  std::memcpy(&h, area, sizeof h);
  const std::uint64_t prefix = h.table_seg_offset;
  std::memcpy(dest, area, prefix);
  std::uint64_t o = prefix;
  if (h.table_seg_size != 0) {
    // The stream goes 8 bytes ahead, since its length is known only afterwards and is then put
    // into the gap.
    const std::uint64_t n = FillCompress::compress(area + h.table_seg_offset, h.table_seg_size, dest + o + 8);
    putLength(dest + o, n);
    o += 8 + n;
  }
  if (h.box_seg_size != 0) {
    const std::uint64_t n = FillCompress::compress(area + h.box_seg_offset, h.box_seg_size, dest + o + 8);
    putLength(dest + o, n);
    o += 8 + n;
  }
  if (h.string_seg_size != 0) {
    const std::uint64_t n = UCS2Compress::compress(area + h.string_seg_offset, h.string_seg_size, dest + o + 8);
    putLength(dest + o, n);
    o += 8 + n;
  }
  BdxChunkHeader_v0_0 copy = h;
  if (offsets == HeaderCopyOffsets::Compact) {
    // With a prefix of 64, a table of 8 and boxes of 4, the copy says 72 for the boxes and 76 for
    // the strings.
    copy.box_seg_offset = h.box_seg_size != 0 ? prefix + h.table_seg_size : 0;
    copy.string_seg_offset = h.string_seg_size != 0 ? prefix + h.table_seg_size + h.box_seg_size : 0;
  } else {
    if (h.box_seg_size == 0) copy.box_seg_offset = 0;
    if (h.string_seg_size == 0) copy.string_seg_offset = 0;
  }
  // Replaces the header that came with the prefix copy; the area keeps its own.
  std::memcpy(dest, &copy, sizeof copy);
  return o;
}

std::uint64_t chunkImageEnd(const BdxChunkHeader_v0_0& h) noexcept {
  // Needs no case for an empty table: the sum is then the prefix itself, the least an image can
  // span.
  std::uint64_t end = h.table_seg_offset + h.table_seg_size;
  const std::uint64_t box = segmentEnd(h.box_seg_offset, h.box_seg_size);
  const std::uint64_t strings = segmentEnd(h.string_seg_offset, h.string_seg_size);
  if (box > end) end = box;
  if (strings > end) end = strings;
  return end;
}

}  // namespace TROBIX
