#pragma once
// The serialized chunk that travels in a chunk part on the socket:
//   prefix (the first table_seg_offset bytes of the area, header first)
//   [8-byte length, FillCompress(table segment)]  when the table is not empty
//   [8-byte length, FillCompress(box segment)]    when the boxes are not empty
//   [8-byte length, UCS2Compress(string segment)] when the strings are not empty
// The segments follow in this order whatever their order in the area. The
// header copy in the prefix is adjusted; the caller's area is never written.
//
// The header comes from the caller's memory: checkChunkHeader must accept it
// before serializeChunk runs, which then writes at most
// serialized_chunk_size(header) bytes.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace TROBIX {

enum class HeaderCopyOffsets {
  // Box and string offsets of the copy point into a compact image of prefix,
  // table, boxes and strings (0 for an empty segment).
  Compact,
  // The caller's offsets stay; only those of empty box and string segments
  // become 0.
  Caller,
};

// Null when the header at the start of an area of areaSize bytes describes a
// chunk inside it, else a text naming the failed check: the prefix must cover
// the header, every non-empty segment must lie inside the area and the string
// segment must hold whole UCS-2 code units.
const char* checkChunkHeader(const BdxChunkHeader_v0_0& header, std::uint64_t areaSize) noexcept;

// Writes the chunk data of the area (header first) to dest and returns its
// length N, the value of the chunk's own length word.
std::uint64_t serializeChunk(const unsigned char* area, HeaderCopyOffsets offsets, unsigned char* dest) noexcept;

// The bytes of a chunk image up to the end of its furthest part: the prefix
// and every non-empty segment. Meaningful for a header checkChunkHeader
// accepted.
std::uint64_t chunkImageEnd(const BdxChunkHeader_v0_0& header) noexcept;

}  // namespace TROBIX
