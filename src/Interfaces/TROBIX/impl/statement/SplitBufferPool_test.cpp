// The pool of a statement's split request buffers, over a counting
// allocator: what is kept comes back, what is not is freed, and nothing
// outlives the pool (the ASan build proves no buffer is freed twice).
#include "Interfaces/TROBIX/impl/statement/SplitBufferPool.hpp"

#include <gtest/gtest.h>

#include <set>

#include "testsupport/BlockCountingAllocator.hpp"

namespace TROBIX {
namespace {

constexpr std::uint32_t kPacket = 1024;

TEST(SplitBufferPool, ABufferOfThePacketSizeIsTakenAgain) {
  viz::testing::BlockCountingAllocator allocator;
  {
    SplitBufferPool pool(allocator);
    void* first = allocator.allocate(kPacket);
    void* second = allocator.allocate(kPacket);
    pool.giveBack(first, kPacket, kPacket);
    pool.giveBack(second, kPacket, kPacket);
    pool.giveBack(nullptr, kPacket, kPacket);
    EXPECT_EQ(2u, pool.size());
    std::set<void*> taken = {pool.take(kPacket), pool.take(kPacket)};
    EXPECT_EQ((std::set<void*>{first, second}), taken);
    EXPECT_EQ(nullptr, pool.take(kPacket));
    EXPECT_EQ(0, allocator.deallocations());
    for (void* buffer : taken) pool.giveBack(buffer, kPacket, kPacket);
  }
  EXPECT_EQ(0, allocator.liveBlocks());
}

TEST(SplitBufferPool, ABufferOfAnotherSizeIsFreed) {
  struct Case {
    std::uint32_t size;          // of the buffer given back
    std::uint64_t packetAtGive;  // the session's packet size then
    std::uint64_t packetAtTake;  // and when a buffer is asked for
    bool taken;
  };
  const Case cases[] = {
      {kPacket, kPacket, kPacket, true},
      {2 * kPacket, kPacket, kPacket, false},  // grown for a large row
      {kPacket, kPacket, 2 * kPacket, false},  // the packet size changed
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.size << " " << c.packetAtGive << " " << c.packetAtTake);
    viz::testing::BlockCountingAllocator allocator;
    {
      SplitBufferPool pool(allocator);
      void* buffer = allocator.allocate(c.size);
      pool.giveBack(buffer, c.size, c.packetAtGive);
      void* taken = pool.take(c.packetAtTake);
      EXPECT_EQ(c.taken ? buffer : nullptr, taken);
      EXPECT_EQ(c.taken ? 1 : 0, allocator.liveBlocks());
      EXPECT_EQ(0u, pool.size());
      if (taken != nullptr) allocator.deallocate(taken);
    }
    EXPECT_EQ(0, allocator.liveBlocks());
  }
}

TEST(SplitBufferPool, BuffersPastTheLimitAreFreedAndTheRestGoWithThePool) {
  viz::testing::BlockCountingAllocator allocator;
  {
    SplitBufferPool pool(allocator);
    for (std::size_t i = 0; i < SplitBufferPool::kMaxBuffers + 3; ++i)
      pool.giveBack(allocator.allocate(kPacket), kPacket, kPacket);
    EXPECT_EQ(SplitBufferPool::kMaxBuffers, pool.size());
    EXPECT_EQ(3, allocator.deallocations());
    EXPECT_EQ(static_cast<long>(SplitBufferPool::kMaxBuffers), allocator.liveBlocks());
  }
  EXPECT_EQ(0, allocator.liveBlocks());
}

}  // namespace
}  // namespace TROBIX
