#pragma once
// A chunk whose header the caller passes apart from its area is sent as one
// block: the header, then the area's shmSize bytes. The caller's offsets
// count from the start of its area, which begins 64 bytes into the block, so
// the block's header copy carries every segment offset plus 64; the caller's
// header and area are only read.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace TROBIX {

// The bytes the block needs, 0 when the area is too large to add a header.
std::uint64_t separateHeaderBlockSize(const BdxShmDescriptor_v0_0& shm) noexcept;

// Fills `block` (separateHeaderBlockSize bytes) and returns the descriptor
// of the block: the caller's segment id, the block as its memory, offset 0,
// the enlarged size, and the instance number a private copy carries.
BdxShmDescriptor_v0_0 composeSeparateHeaderChunk(const BdxChunkHeader_v0_0& header, const BdxShmDescriptor_v0_0& shm,
                                                 unsigned char* block) noexcept;

}  // namespace TROBIX
