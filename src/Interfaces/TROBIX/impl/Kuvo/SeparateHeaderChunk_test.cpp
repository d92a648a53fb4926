/*
 * Checks the block on a small area laid out by hand and the size calculation at the edge of 64
 * bits. The first test keeps copies of its inputs, so it can also prove that composing left them
 * unchanged.
 */
#include "Interfaces/TROBIX/impl/Kuvo/SeparateHeaderChunk.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"

namespace TROBIX {
namespace {

TEST(SeparateHeaderChunk, OffsetsShiftOnlyInTheBlock) {
  // The caller's area holds only segments: 8 table bytes at 0, strings at 8.
  std::vector<unsigned char> segment(32, 0);
  const unsigned char area[] = {0x41, 0, 0x42, 0, 0x20, 0, 0x20, 0, 0x78, 0, 0x79, 0};
  // Starting at 16 makes shmOffset count: a copy taken from shmPtr alone would fail the comparison
  // of the area bytes below.
  std::memcpy(segment.data() + 16, area, sizeof area);
  BdxShmDescriptor_v0_0 shm{};
  shm.shmId = 1000;
  shm.shmInstanceId = 3;
  shm.shmPtr = segment.data();
  shm.shmOffset = 16;
  shm.shmSize = 16;
  BdxChunkHeader_v0_0 header{};
  header.row_cnt = 1;
  header.table_seg_offset = 0;
  header.table_seg_size = 8;
  header.string_seg_offset = 8;
  header.string_seg_size = 4;
  // The strings end at 8 + 4 = 12, so the empty box segment starts there.
  header.box_seg_offset = 12;
  const BdxChunkHeader_v0_0 before = header;
  const std::vector<unsigned char> segmentBefore = segment;

  ASSERT_EQ(separateHeaderBlockSize(shm), 80u);
  // The filler differs from the area's four trailing zero bytes, so a copy that stops short of
  // shmSize shows up.
  std::vector<unsigned char> block(80, 0xEE);
  const BdxShmDescriptor_v0_0 temp = composeSeparateHeaderChunk(header, shm, block.data());

  BdxChunkHeader_v0_0 copy;
  std::memcpy(&copy, block.data(), sizeof copy);
  EXPECT_EQ(copy.table_seg_offset, 64u);
  EXPECT_EQ(copy.string_seg_offset, 72u);
  EXPECT_EQ(copy.box_seg_offset, 76u);
  EXPECT_EQ(copy.row_cnt, 1u);
  EXPECT_EQ(0, std::memcmp(block.data() + 64, segment.data() + 16, 16));
  EXPECT_EQ(0, std::memcmp(&header, &before, sizeof header)) << "the caller's header is only read";
  EXPECT_EQ(segment, segmentBefore);
  EXPECT_EQ(temp.shmId, 1000);
  EXPECT_EQ(temp.shmPtr, block.data());
  EXPECT_EQ(temp.shmOffset, 0u);
  EXPECT_EQ(temp.shmSize, 80u);
  EXPECT_EQ(temp.shmInstanceId, 99);
  EXPECT_EQ(checkChunkHeader(copy, temp.shmSize), nullptr) << "the block is a chunk the writer can send";
}

TEST(SeparateHeaderChunk, AreaTooLargeForAHeader) {
  BdxShmDescriptor_v0_0 shm{};
  // This is 2^64 - 64, the smallest size refused; one byte less still fits, and with the 64 header
  // bytes gives exactly the largest 64-bit value.
  shm.shmSize = ~std::uint64_t{0} - 63;
  EXPECT_EQ(separateHeaderBlockSize(shm), 0u);
  shm.shmSize = ~std::uint64_t{0} - 64;
  EXPECT_EQ(separateHeaderBlockSize(shm), ~std::uint64_t{0});
}

}  // namespace
}  // namespace TROBIX
