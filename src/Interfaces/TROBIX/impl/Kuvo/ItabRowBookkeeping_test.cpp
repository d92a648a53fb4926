/*
 * Feeds sequences of chunk headers to ItabRowBookkeeping and compares the row count expected after
 * each one.
 */
#include "Interfaces/TROBIX/impl/Kuvo/ItabRowBookkeeping.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace TROBIX {
namespace {

// The case tables fill this by position, box flag before string flag.
struct Chunk {
  std::uint32_t rows;
  bool boxComplete;
  bool stringComplete;
  std::uint32_t expected;
};

// In the saturating case 0xFFFFFFF0 pending rows leave room for 0xF, so adding 0x100 stops at
// 0xFFFFFFFF, which the completing chunk then expects.
TEST(ItabRowBookkeeping, SequencesOfChunks) {
  const struct {
    const char* what;
    std::vector<Chunk> chunks;
  } cases[] = {
      {"one complete chunk", {{50, true, true, 50}}},
      {"incomplete strings twice, then the completing chunk", {{100, true, false, 0}, {100, true, false, 0},
                                                               {100, true, true, 200}}},
      {"incomplete boxes, completing chunk, then complete again", {{30, false, true, 0}, {5, true, true, 30},
                                                                   {7, true, true, 7}}},
      {"an empty complete chunk expects none", {{0, true, true, 0}}},
      {"pending rows saturate", {{0xFFFFFFF0u, true, false, 0}, {0x100, false, false, 0},
                                 {1, true, true, 0xFFFFFFFFu}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Pending rows carry over between calls, so each sequence starts with a fresh object.
    ItabRowBookkeeping rows;
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      BdxChunkHeader_v0_0 h{};
      h.row_cnt = c.chunks[i].rows;
      h.box_complete = c.chunks[i].boxComplete;
      h.string_complete = c.chunks[i].stringComplete;
      EXPECT_EQ(rows.expectedRowCounts(h), c.chunks[i].expected) << "chunk " << i;
    }
    // Every sequence ends with a complete chunk, which must leave nothing pending.
    EXPECT_EQ(rows.pendingRows(), 0u);
  }
}

}  // namespace
}  // namespace TROBIX
