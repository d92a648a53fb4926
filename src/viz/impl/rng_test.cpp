/*
 * Pins three random generators to exact numbers, so a change in seeding, regeneration or output
 * shows up as a failed comparison. Seeding is checked through the raw state words, the output
 * through draws taken in a fixed order from a freshly built generator. The derived draws are
 * checked for range only.
 */
#include "viz/base/rng.hpp"

#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

namespace viz {
namespace {

TEST(RngMt, SeedingFoldsAndForcesOdd) {
  rng_mt a;
  a.sRand(5489);
  EXPECT_EQ(5489u, a.stateWord(0));
  EXPECT_EQ(379119741u, a.stateWord(1));  // 5489 * 69069 mod 2^32
  rng_mt b;
  b.sRand(5488);
  // 5488 is even and is forced to 5489, so the whole state must match, not just the first word.
  for (int i = 0; i < rng_mt::N_; ++i) ASSERT_EQ(a.stateWord(i), b.stateWord(i)) << i;
  rng_mt c;
  c.sRand(0x1234567812345678ll);  // equal halves fold to 0, then 1
  EXPECT_EQ(1u, c.stateWord(0));
  rng_mt d;
  d.sRand(0x0000000100000000ll);  // the high half counts: 1
  EXPECT_EQ(1u, d.stateWord(0));
}

TEST(RngMt, FirstOutputsForSeed4357) {
  rng_mt r;
  r.sRand(4357);
  const std::uint32_t expected[] = {3510405877u, 4290933890u, 2191955339u, 564929546u, 152112058u};
  for (std::uint32_t e : expected) EXPECT_EQ(e, r.uRand0());
}

TEST(RngMt, UnseededBehavesAsSeed4357) {
  rng_mt unseeded;
  rng_mt seeded;
  seeded.sRand(4357);
  // 700 draws exceed the N_ state words, so the comparison also crosses a regeneration.
  for (int i = 0; i < 700; ++i) ASSERT_EQ(seeded.uRand0(), unseeded.uRand0()) << i;
}

// The regeneration must be MT19937's: a reference engine loaded with the
// same state words gives the same outputs across several regenerations.
TEST(RngMt, MatchesReferenceAcrossRegenerations) {
  rng_mt r;
  r.sRand(20261212);
  std::stringstream words;
  for (int i = 0; i < rng_mt::N_; ++i) words << r.stateWord(i) << ' ';
  std::mt19937 ref;
  words >> ref;
  for (int i = 0; i < 3 * rng_mt::N_ + 5; ++i) ASSERT_EQ(ref(), r.uRand0()) << "draw " << i;
}

TEST(RngMt, DerivedDrawsStayInRange) {
  rng_mt r;
  r.sRand(1);
  for (int i = 0; i < 1000; ++i) {
    EXPECT_LT(r.uRand(7), 7u);
    const double d = r.dRand();
    EXPECT_TRUE(d >= 0.0 && d < 1.0);
    EXPECT_LT(r.u8Rand(3), 3u);
  }
  // A bound of zero has no value below it; the result must be 0.
  EXPECT_EQ(0, r.iRand(0));
}

TEST(Rng48, FirstDraws) {
  rng_48 zero;
  zero.sRand(0);
  // Dividing an integer below 2^31 by 2^31 is exact in a double, so plain equality is right here.
  EXPECT_EQ(1512995607.0 / 2147483648.0, zero.dRand());
  EXPECT_EQ(325960686088564ll, zero.state());
  rng_48 fresh;
  // The starting state must be read first, because the draw below advances it.
  EXPECT_EQ(4711, fresh.state());
  EXPECT_EQ(224078337.0 / 2147483648.0, fresh.dRand());
  EXPECT_EQ(154794206601235ll, fresh.state());
}

TEST(RngTmt, SeedAndCertification) {
  rng_tmt t(0);
  EXPECT_EQ(0xAA853ADFF6892154ull, t.stateWord(0));
  EXPECT_EQ(0xAC6136B1DD0630C2ull, t.stateWord(1));
}

TEST(RngTmt, PublishedFirstOutputsForSeed1) {
  rng_tmt t(1);
  // Each call advances the state, so these three lines depend on their order.
  EXPECT_EQ(15503804787016557143ull, t.generate());
  EXPECT_EQ(17280942441431881838ull, t.generate());
  EXPECT_EQ(2177846447079362065ull, t.generate());
}

}  // namespace
}  // namespace viz
