#include "Interfaces/TROBIX/impl/connection/RandomDraw.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <thread>
#include <vector>

namespace TROBIX {
namespace {

TEST(RandomDraw, DrawsStayBelowTheCountAndRepeatFromOneSeed) {
  RandomDraw draw(7);
  for (const std::uint32_t count : {1u, 2u, 3u, 1000u}) {
    draw.setSeed(20261217);
    std::vector<std::uint32_t> first;
    for (int i = 0; i < 200; ++i) first.push_back(draw.below(count));
    draw.setSeed(20261217);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(first[i], draw.below(count)) << count << " at " << i;
    const std::set<std::uint32_t> seen(first.begin(), first.end());
    EXPECT_LT(*seen.rbegin(), count);
    // Every value of a small range turns up in 200 draws.
    if (count <= 3) {
      EXPECT_EQ(count, seen.size());
    }
  }
}

// Statements of several threads draw from one connection at once: each
// draw is whole (a run under ThreadSanitizer sees no race on the generator).
TEST(RandomDraw, ThreadsDrawAtOnce) {
  const RandomDraw draw(20261217);
  std::vector<std::thread> threads;
  std::vector<int> outOfRange(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i)
        if (draw.below(5) >= 5) ++outOfRange[static_cast<std::size_t>(t)];
    });
  }
  for (auto& thread : threads) thread.join();
  for (int n : outOfRange) EXPECT_EQ(0, n);
}

}  // namespace
}  // namespace TROBIX
