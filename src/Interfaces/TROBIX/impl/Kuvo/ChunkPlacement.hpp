#pragma once
// Where a received chunk goes in the caller's area. The chunk data (after the
// chunk part's 8-byte length) is untrusted: a header, the rest of the prefix
// up to rowDataOffset, then for each non-empty segment in the order rows,
// boxes, strings an 8-byte compressed length and the compressed bytes. The
// segments are found by this order and the sizes, never by the offsets.
//
// Both functions return null when the chunk was placed, else a text naming
// the failed check. A chunk refused by a size or layout check leaves the area
// untouched; a stream found corrupt while unpacking may have written inside
// the area, never past it.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace TROBIX {

// Each segment at its own offset, the box and string offsets first rounded
// up to a multiple of 8 (the header copied to the area carries the rounded
// values). Needs a prefix covering the 64-byte chunk header.
const char* placeChunkAtAlignedOffsets(const unsigned char* chunk, std::uint64_t chunkLength, unsigned char* area,
                                       std::uint64_t areaSize) noexcept;

// The segments unpacked back to back after the prefix, the header's offsets
// left as received; those offsets must still describe segments inside the
// area, apart from the prefix and from each other, as the aligned road
// requires. Needs a prefix covering the 72-byte metadata record, whose
// last-chunk flag the caller reads from the area afterwards.
const char* placeChunkBackToBack(const unsigned char* chunk, std::uint64_t chunkLength, unsigned char* area,
                                 std::uint64_t areaSize) noexcept;

}  // namespace TROBIX
