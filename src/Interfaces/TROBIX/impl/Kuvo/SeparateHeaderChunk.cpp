/*
 * Builds the block in two steps: the caller asks for the size, provides that much memory, then has
 * header and area copied in and gets the descriptor back.
 */
#include "Interfaces/TROBIX/impl/Kuvo/SeparateHeaderChunk.hpp"

#include <cstring>

namespace TROBIX {

std::uint64_t separateHeaderBlockSize(const BdxShmDescriptor_v0_0& shm) noexcept {
  constexpr std::uint64_t kHeader = sizeof(BdxChunkHeader_v0_0);
  // Compares before adding, because the sum itself could wrap round to a small size.
  return shm.shmSize > ~std::uint64_t{0} - kHeader ? 0 : shm.shmSize + kHeader;
}

BdxShmDescriptor_v0_0 composeSeparateHeaderChunk(const BdxChunkHeader_v0_0& header, const BdxShmDescriptor_v0_0& shm,
                                                 unsigned char* block) noexcept {
  BdxChunkHeader_v0_0 shifted = header;
  shifted.table_seg_offset += sizeof shifted;
  shifted.string_seg_offset += sizeof shifted;
  shifted.box_seg_offset += sizeof shifted;
  std::memcpy(block, &shifted, sizeof shifted);
  // Skipped for an empty area, whose shmPtr may be null: memcpy requires valid pointers even for
  // zero bytes.
  if (shm.shmSize != 0) std::memcpy(block + sizeof shifted, shm.shmPtr + shm.shmOffset, shm.shmSize);
  BdxShmDescriptor_v0_0 temp = shm;
  temp.shmPtr = block;
  temp.shmOffset = 0;
  temp.shmSize = shm.shmSize + sizeof shifted;
  temp.shmInstanceId = copiedShmInstanceId(shm);
  return temp;
}

}  // namespace TROBIX
