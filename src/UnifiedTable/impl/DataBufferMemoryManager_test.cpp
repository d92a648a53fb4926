/*
 * Tests the chunk manager with an allocator that counts its blocks. Table-driven cases pin down
 * page sizes, auxiliary placement, the choice of a free chunk, the reuse window and what reset
 * keeps. A random sequence then writes patterns into the memory handed out, to show that live
 * blocks do not overlap and that destruction gives everything back; the same sequence also runs
 * under allocation failures.
 */
#include "UnifiedTable/impl/DataBufferMemoryManager.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "UnifiedTable/impl/DbVarPage.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace UnifiedTable {
namespace impl {
namespace {

using Chunk = DataBufferMemoryManager::Chunk;

std::uint32_t offsetInChunk(const Chunk* c, const void* p) {
  // The const_cast is needed only because data() has no const overload; nothing is written.
  return static_cast<std::uint32_t>(static_cast<const unsigned char*>(p) - const_cast<Chunk*>(c)->data());
}

TEST(DataBufferMemoryManager, VarPageOfDefaultSize) {
  viz::testing::BlockCountingAllocator alloc;
  DataBufferMemoryManager mm(alloc);
  DbVarPage* vp = mm.getVarPage(100);
  // 4040 bytes of page data, 40 of page header and 16 of chunk header make up the 4096 checked
  // below.
  EXPECT_EQ(4040u, vp->capacity());
  EXPECT_EQ(0u, vp->fill());
  EXPECT_EQ(4096u, mm.usedChunks().begin()->memsize);
  EXPECT_EQ(Chunk::Var, mm.usedChunks().begin()->type);
  // Above the default the page is as large as asked.
  EXPECT_EQ(10000u, mm.getVarPage(10000)->capacity());
}

TEST(DataBufferMemoryManager, AuxiliaryPlacementAndAlignment) {
  struct Request {
    std::uint32_t size;
    std::uint32_t alignment;
    int chunk;  // index of the chunk serving it, in creation order
    std::uint32_t offset;
    std::uint32_t capacity;
  };
  // In the first row 12 bytes end at 12, so the next 8-aligned piece starts at 16 and ends at 20;
  // one byte follows there, and 16-byte alignment then moves 21 up to 32. In the second the
  // oversized chunk is full at once. In the third the 6 bytes end exactly at 4096, which still
  // fits, and the next byte opens a new chunk.
  const std::vector<std::vector<Request>> sequences = {
      {{12, 8, 0, 0, 4096}, {4, 8, 0, 16, 4096}, {1, 1, 0, 20, 4096}, {3, 16, 0, 32, 4096}},
      {{10000, 8, 0, 0, 10000}, {8, 8, 1, 0, 4096}},
      {{4090, 8, 0, 0, 4096}, {6, 2, 0, 4090, 4096}, {1, 1, 1, 0, 4096}},
  };
  for (const auto& sequence : sequences) {
    viz::testing::BlockCountingAllocator alloc;
    DataBufferMemoryManager mm(alloc);
    std::vector<const Chunk*> chunks;
    for (const Request& r : sequence) {
      SCOPED_TRACE(r.size);
      void* p = mm.getAuxMemoryImpl(r.size, r.alignment);
      // A new chunk shows as a change of the current one, so the vector grows in creation order
      // and its size gives the index of the serving chunk.
      if (chunks.empty() || chunks.back() != mm.currentAuxChunk()) chunks.push_back(mm.currentAuxChunk());
      ASSERT_EQ(static_cast<std::size_t>(r.chunk + 1), chunks.size());
      EXPECT_EQ(r.offset, offsetInChunk(chunks.back(), p));
      EXPECT_EQ(r.capacity, chunks.back()->capacity());
      EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % r.alignment);
    }
  }
}

TEST(DataBufferMemoryManager, FindAndMoveChoice) {
  viz::testing::BlockCountingAllocator alloc;
  DataBufferMemoryManager mm(alloc);
  struct Case {
    std::vector<std::uint32_t> capacities;  // list order from the head
    std::uint32_t minimum, optimal, maximal;
    int taken;  // index into capacities, -1 none
  };
  const Case cases[] = {
      {{500, 900, 2000}, 0, 1000, 5000, 1},  // 10 x 900 = 9 x 1000: taken at once
      {{500, 800}, 0, 1000, 5000, 1},        // below the mark: the largest
      {{800, 500}, 0, 1000, 5000, 0},
      {{800, 800}, 0, 1000, 5000, 0},        // the first of equals
      {{3000, 6000}, 0, 1000, 5000, 0},      // 6000 is above the maximum
      {{100, 200}, 300, 1000, 5000, -1},
  };
  for (const Case& c : cases) {
    DataBufferMemoryManager::ChunkList list;
    std::vector<Chunk*> made;
    // push() prepends, so building from the last capacity to the first leaves the list in the
    // order of the table.
    for (auto it = c.capacities.rbegin(); it != c.capacities.rend(); ++it) {
      Chunk* chunk = mm.createChunk(*it);
      // createChunk() has already put the chunk on the used list. It must leave that list before
      // joining another, because both would share its next link and the chunk could be freed
      // twice.
      DataBufferMemoryManager::ChunkList& used = const_cast<DataBufferMemoryManager::ChunkList&>(mm.usedChunks());
      used.remove(chunk);
      list.push(chunk);
      made.insert(made.begin(), chunk);
    }
    DataBufferMemoryManager::ChunkList dest;
    Chunk* got = list.findAndMove(c.minimum, c.optimal, c.maximal, dest);
    EXPECT_EQ(c.taken < 0 ? nullptr : made[static_cast<std::size_t>(c.taken)], got);
    // A ChunkList does not free its chunks when destroyed, so the test returns those of both
    // lists.
    mm.clear(list);
    mm.clear(dest);
  }
}

TEST(DataBufferMemoryManager, ReuseWindowOfVarChunks) {
  viz::testing::BlockCountingAllocator alloc;
  DataBufferMemoryManager mm(alloc);
  struct Case {
    std::uint32_t memsize;
    bool reusable;
  };
  // Default capacity 4,040: reusable for memsize 3,232 to 5,050.
  for (const Case& c : {Case{3231, false}, Case{3232, true}, Case{4096, true}, Case{5050, true},
                        Case{5051, false}, Case{8192, false}}) {
    // A chunk on the stack will do, as the check reads just memsize. At the edges 5 x 3232 = 4 x
    // 4040 = 16160 and 4 x 5050 = 5 x 4040 = 20200, and both count as inside.
    Chunk chunk{nullptr, c.memsize, Chunk::Var};
    EXPECT_EQ(c.reusable, mm.varChunkReuseable(chunk)) << c.memsize;
  }
}

TEST(DataBufferMemoryManager, ResetKeepsWithinThreshold) {
  struct Case {
    std::uint64_t threshold;
    std::uint32_t freeBig, freeVar;
    bool aux;
  };
  // One big page of 1,000, one default var page (4,096), one of 9,000 (not
  // reusable) and the auxiliary chunk (4,112): big first, then aux, then var.
  const Case cases[] = {
      {0, 0, 0, false},
      {1016, 1, 0, false},
      {1016 + 4112, 1, 0, true},
      {1016 + 4112 + 4096, 1, 1, true},
      {~0ull, 1, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.threshold);
    viz::testing::BlockCountingAllocator alloc;
    DataBufferMemoryManager mm(alloc);
    mm.getBigPage({1000, 1000});
    mm.getVarPage(100);
    mm.getVarPage(9000);
    mm.getAuxMemoryImpl(10, 8);
    mm.reset(c.threshold);
    EXPECT_EQ(c.freeBig, mm.freeBigChunks().size());
    EXPECT_EQ(c.freeVar, mm.freeVarChunks().size());
    EXPECT_EQ(c.aux, mm.currentAuxChunk() != nullptr);
    // The kept auxiliary chunk is the one chunk that stays on the used list after a reset.
    EXPECT_EQ(c.aux ? 1u : 0u, mm.usedChunks().size());
    EXPECT_EQ(0u, mm.currentAuxPos());
    EXPECT_EQ(static_cast<long>(c.freeBig + c.freeVar + (c.aux ? 1 : 0)), alloc.liveBlocks());
    // Kept chunks serve the next requests without allocating.
    const long before = alloc.allocations();
    if (c.freeBig != 0) {
      EXPECT_EQ(1000u, mm.getBigPage({500, 1000}).size);
    }
    if (c.freeVar != 0) mm.getVarPage(50);
    if (c.aux) mm.getAuxMemoryImpl(10, 8);
    EXPECT_EQ(before, alloc.allocations());
  }
}

// Random page, auxiliary and reset sequences; every live block is filled
// with its own pattern and checked before each reset.
void stress(DataBufferMemoryManager& mm, std::uint32_t seed) {
  // The standard fixes the output of mt19937 for a seed, and the remainders below, unlike the
  // library's distributions, give the same steps on every platform.
  std::mt19937 gen(seed);
  auto rng = [&gen] { return static_cast<std::uint32_t>(gen()); };
  struct Block {
    unsigned char* p;
    std::uint32_t size;
    unsigned char pattern;
  };
  std::vector<Block> live;
  // A failed ASSERT_EQ leaves this lambda only; the steps in stress() go on.
  auto check = [&] {
    for (const Block& b : live)
      for (std::uint32_t i = 0; i < b.size; ++i) ASSERT_EQ(b.pattern, b.p[i]);
  };
  for (int step = 0; step < 200; ++step) {
    // Steps run from 0 to 199, so the patterns fit a byte and no two blocks share one.
    const unsigned char pattern = static_cast<unsigned char>(step);
    switch (rng() % 5) {
      case 0: {
        const std::uint32_t size = 1 + rng() % 20000;
        const auto page = mm.getBigPage({size, size + rng() % 100});
        live.push_back({page.mem, size, pattern});
        break;
      }
      case 1: {
        DbVarPage* vp = mm.getVarPage(rng() % 6000);
        // Fills the whole capacity, not just the size asked for, so a wrong page end would run
        // into a neighbouring block.
        live.push_back({vp->begin(), vp->capacity(), pattern});
        break;
      }
      case 2:
      case 3: {
        // Gives 1, 2, 4, 8 or 16, the powers of two up to the manager's limit. The size below may
        // be 0.
        const std::uint32_t alignment = 1u << (rng() % 5);
        const std::uint32_t size = rng() % 3000;
        unsigned char* p = static_cast<unsigned char*>(mm.getAuxMemoryImpl(size, alignment));
        ASSERT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % alignment);
        live.push_back({p, size, pattern});
        break;
      }
      default:
        // Has to come before the reset, after which the blocks may be freed or handed out again.
        check();
        live.clear();
        mm.reset(rng() % 40000);
        break;
    }
    // The last entry is the block added in this step; after a reset the list is empty and there is
    // nothing to fill.
    if (!live.empty()) std::memset(live.back().p, live.back().pattern, live.back().size);
  }
  check();
}

TEST(DataBufferMemoryManager, SeededStress) {
  const std::uint32_t seed = 20261212;
  SCOPED_TRACE(seed);
  viz::testing::BlockCountingAllocator alloc;
  {
    // The inner scope destroys the manager before the live blocks are counted.
    DataBufferMemoryManager mm(alloc);
    stress(mm, seed);
  }
  EXPECT_EQ(0L, alloc.liveBlocks());
}

TEST(DataBufferMemoryManager, StressUnderAllocationFailures) {
  viz::testing::BlockCountingAllocator alloc;
  const long steps = testsupport::stepAllocationFailures(alloc, [&] {
    // Built inside the lambda, so each run starts with empty lists.
    DataBufferMemoryManager mm(alloc);
    stress(mm, 7);
    return true;
  });
  EXPECT_GT(steps, 10);
}

}  // namespace
}  // namespace impl
}  // namespace UnifiedTable
