#include "Interfaces/TROBIX/impl/statement/ItabTransfer.hpp"

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace {

// The parameter block is made once, kept across writers and given back
// only when everything goes.
TEST(ItabTransfer, TheParameterBlockLivesUntilDestroy) {
  viz::testing::BlockCountingAllocator allocator;
  {
    ItabTransfer transfer(allocator);
    void* block = transfer.paramBlock();
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(block, transfer.paramBlock());
    transfer.replaceWriter(nullptr);
    EXPECT_EQ(block, transfer.paramBlock());
    EXPECT_EQ(1, allocator.liveBlocks());
    transfer.destroy();
    EXPECT_EQ(0, allocator.liveBlocks());
    EXPECT_NE(nullptr, transfer.paramBlock());
  }
  EXPECT_EQ(0, allocator.liveBlocks());
}

// The read block points at the caller's table and at a private copy of the
// area: a change the caller makes afterwards does not reach the reader.
TEST(ItabTransfer, TheShmReadBlockDescribesACopyOfTheArea) {
  struct Case {
    std::int32_t shmId;
    std::int32_t instance;
    std::int32_t copiedInstance;
  };
  const Case cases[] = {{999, 7, 7}, {1000, 7, 99}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shmId);
    ItabTransfer transfer(viz::allocator::global_allocator());
    unsigned char area[16] = {};
    TROBIX_ShmDescriptor shm{c.shmId, area, 4, sizeof area, c.instance};
    BdxItabDescriptor_v0_0 table{};
    const ExecuteReadParamData_v0_0& block = transfer.shmReadBlock(shm, table);
    EXPECT_EQ(0, block.version.major);
    EXPECT_EQ(0, block.version.minor);
    EXPECT_EQ(&table, block.itab_descr);
    ASSERT_NE(nullptr, block.shm_descr);
    EXPECT_NE(&shm, block.shm_descr);
    shm.shmOffset = 8;
    EXPECT_EQ(c.shmId, block.shm_descr->shmId);
    EXPECT_EQ(area, block.shm_descr->shmPtr);
    EXPECT_EQ(4u, block.shm_descr->shmOffset);
    EXPECT_EQ(sizeof area, block.shm_descr->shmSize);
    EXPECT_EQ(c.copiedInstance, block.shm_descr->shmInstanceId);
    EXPECT_EQ(nullptr, transfer.reader());
  }
}

}  // namespace
}  // namespace TROBIX
