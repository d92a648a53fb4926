/*
 * Checks the random draws against known generator outputs for a fixed seed, then the refusal of
 * empty ranges and the bounds of very wide ones.
 */
#include "BasisClient/Random.hpp"

#include <gtest/gtest.h>

#include "BasisClient/Diagnose/Assert.hpp"

namespace Basis {
namespace {

TEST(Random, DrawsFollowTheGeneratorFromTheSeed) {
  Random r(4357);
  EXPECT_EQ(4357, r.getSeed());
  // The first output after seeding with 4357 is 3510405877.
  EXPECT_EQ(3510405877u, r.nextU());
  // 4290933890 mod 10 = 0, 2191955339 mod 10 = 9, 564929546 mod 7 = 6.
  EXPECT_EQ(0, r.getRandom(0, 10));
  EXPECT_EQ(109, r.getRandom(100, 110));
  EXPECT_EQ(-1, r.getRandom(-7, 0));
  // Setting the same seed again restarts the sequence from its first output.
  r.setSeed(4357);
  EXPECT_EQ(3510405877u, r.nextU());
}

TEST(Random, OneCandidateAlwaysGivesZero) {
  Random r(12345);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(0, r.getRandom(0, 1));
}

TEST(Random, EmptyRangeRaisesACatchableAssertion) {
  Random r(1);
  // Equal bounds are empty too, because the upper bound is excluded.
  const int cases[][2] = {{0, 0}, {5, 4}, {-1, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c[0]);
    try {
      r.getRandom(c[0], c[1]);
      FAIL() << "no assertion";
    } catch (Diagnose::AssertError& e) {
      e.mark_processed();
    }
  }
  // The call operator with 0 leaves no candidate and must raise the same assertion.
  try {
    r(0);
    FAIL() << "no assertion";
  } catch (Diagnose::AssertError& e) {
    e.mark_processed();
  }
}

TEST(Random, WideRangesStayInside) {
  Random r(99);
  for (int i = 0; i < 1000; ++i) {
    // The span exceeds INT32_MAX, so this also exercises the unsigned arithmetic behind the draw.
    const int32_t v = r.getRandom(INT32_MIN, INT32_MAX);
    EXPECT_LT(v, INT32_MAX);
    const int64_t w = r.getRandom8(INT64_MIN, INT64_MAX);
    EXPECT_LT(w, INT64_MAX);
    const float f = r.getRandomFloat(-1.0f, 1.0f);
    EXPECT_TRUE(f >= -1.0f && f < 1.0f);
    const char c = r.getRandomChar8();
    EXPECT_TRUE(c >= ' ' && c <= '~');
  }
  // One draw each suffices, since these two results do not depend on the generator.
  EXPECT_FALSE(r.getRandomBoolProb(0));
  EXPECT_TRUE(r.getRandomBoolProb(100));
}

}  // namespace
}  // namespace Basis
