#include "Interfaces/TROBIX/impl/connection/RequestPacketCache.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

class RequestPacketCacheTest : public ::testing::Test {
 protected:
  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeRuntime runtime{allocator};
  RuntimeItem item{runtime, allocator};
};

// Which sizes the slot serves: a buffer given back at the session size is
// taken again by a request of that size, asked for by name or by 0; a
// request of any other size gets a buffer made for it, and the slot's
// buffer stays.
TEST_F(RequestPacketCacheTest, TheSlotServesOnlyItsSessionSize) {
  struct Case {
    std::uint32_t packetsize;
    std::uint64_t sessionSize;
    bool fromSlot;
  };
  const Case cases[] = {
      {0, 4096, true}, {4096, 4096, true}, {8192, 4096, false}, {2048, 4096, false},
  };
  for (const Case& c : cases) {
    RequestPacketCache cache(allocator);
    void* spare = allocator.allocate(4096);
    cache.give(spare, 4096, 4096);
    RequestPacket packet(item);
    cache.take(packet, c.packetsize, c.sessionSize);
    EXPECT_EQ(c.fromSlot, static_cast<void*>(packet.GetRawPacket()) == spare)
        << c.packetsize << " of session size " << c.sessionSize;
    const std::uint64_t wanted = c.packetsize == 0 ? c.sessionSize : c.packetsize;
    EXPECT_EQ(wanted - 32, packet.getVarPartSize()) << c.packetsize << " of session size " << c.sessionSize;
    RequestPacket again(item);
    cache.take(again, 0, 4096);
    EXPECT_EQ(!c.fromSlot, static_cast<void*>(again.GetRawPacket()) == spare)
        << c.packetsize << " of session size " << c.sessionSize;
  }
}

// The session packet size changed while a buffer sat in the slot (the
// lowest session went, or a new anchor session was granted another size):
// the kept buffer is never handed out for the new size, where a larger one
// would be written beyond its end, nor for the old size once more; it is
// freed.
TEST_F(RequestPacketCacheTest, ABufferOfAnEarlierSessionSizeIsNotHandedOut) {
  struct Case {
    std::uint64_t givenAt;
    std::uint64_t takenAt;
  };
  const Case cases[] = {{4096, 8192}, {8192, 4096}, {1048576, 4096}};
  for (const Case& c : cases) {
    const long live = allocator.liveBlocks();
    {
      RequestPacketCache cache(allocator);
      void* spare = allocator.allocate(static_cast<std::size_t>(c.givenAt));
      cache.give(spare, static_cast<std::uint32_t>(c.givenAt), c.givenAt);
      RequestPacket packet(item);
      // Counted, not compared by address: the stale buffer is freed before
      // the new one is made, which may then come back at the same address.
      const long made = allocator.allocations();
      const long freed = allocator.deallocations();
      cache.take(packet, 0, c.takenAt);
      EXPECT_EQ(made + 1, allocator.allocations()) << c.givenAt << " taken at " << c.takenAt << ": a new buffer";
      EXPECT_EQ(freed + 1, allocator.deallocations()) << c.givenAt << " taken at " << c.takenAt << ": the stale one";
      EXPECT_EQ(c.takenAt - 32, packet.getVarPartSize());
      // Filled to its end: a buffer of the earlier size would overrun here.
      std::memset(packet.GetRawPacket(), 0x5a, static_cast<std::size_t>(c.takenAt));
      EXPECT_EQ(live + 1, allocator.liveBlocks()) << "the stale buffer is freed";
    }
    EXPECT_EQ(live, allocator.liveBlocks());
  }
}

TEST_F(RequestPacketCacheTest, WhatTheSlotHoldsGoesWithTheCache) {
  const long live = allocator.liveBlocks();
  {
    RequestPacketCache cache(allocator);
    cache.give(allocator.allocate(4096), 4096, 4096);
    cache.give(allocator.allocate(2048), 2048, 4096);  // not the session size: freed at once
    EXPECT_EQ(live + 1, allocator.liveBlocks());
  }
  EXPECT_EQ(live, allocator.liveBlocks());
}

}  // namespace
}  // namespace TROBIX
