/*
 * Tests seeding, drawing and tracing of the random generators with a fast sampler in place of the
 * real timing wait. The fixture counts samples, and the tests compare that count and the step
 * count with what a request should cost. Clearing the initialised flag makes a test start
 * unseeded, but the secret state, the pool, the step counter and the feedback toggle carry over
 * from earlier tests in the process. Expectations are therefore differences, ranges or values that
 * follow a forced seeding.
 */
#include "kardo/src/sec/rng/rngxx.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "kardo/src/krn/dptrc/dptrace.h"
#include "kardo/src/krn/perf/pfclock.h"
#include "kardo/src/sec/rng/rngxxi.h"

namespace {

// Samples taken since the last reset; tests set it to 0 before the call they measure.
std::atomic<unsigned> g_samples{0};

// Stands in for the 10 ms processor-time wait: distinct, cheap samples.
void fastSample(ZEM_UINT* calls, ZEM_UINT* timer) {
  // The counter is advanced before use, so the first sample after a reset reports 1001 calls.
  const unsigned n = ++g_samples;
  *calls = 1000 + n;
  *timer = iRng_HighResTimer() ^ (n * 2654435761u);
}

class RngTest : public testing::Test {
 protected:
  void SetUp() override {
    // Calibration values as the microsecond clocks give them: no busy-wait.
    ZEM_UINT per_mu10 = 0, null10 = 0;
    pfget6_adjust10(&per_mu10, &null10);
    pfset_adjust(per_mu10, null10);
    iRng_SetSampleFunc(fastSample);
    iRng_SetPrngInitialized(0);
    g_samples = 0;
  }
  // Puts the real sampler back, so the fake does not leak into code that runs after the fixture.
  void TearDown() override { iRng_SetSampleFunc(nullptr); }
};

TEST_F(RngTest, NotInitialised) {
  unsigned char buf[8];
  // The fill pattern shows that a refused draw leaves the buffer untouched.
  memset(buf, 0xAA, sizeof buf);
  EXPECT_EQ(1, Rng_PseudoRandom(buf, 8));
  for (unsigned char b : buf) EXPECT_EQ(0xAA, b);
  EXPECT_EQ(0u, iRng_GetPrngStrength());
  EXPECT_EQ(1, iRng_SetPrngStrength(100));
}

TEST_F(RngTest, SeedingSizes) {
  // Below the minimum: 40 values, two per sample.
  EXPECT_GT(Rng_PseudoRandomInit(8, 0), 0u);
  // 8 is raised to 40, and a sample supplies two pool values, hence 20 samples.
  EXPECT_EQ(20u, g_samples.load());
  EXPECT_EQ(40u, iRng_GetPrngStrength());
  EXPECT_EQ(0, iRng_EntropyCount());  // folded into the state

  g_samples = 0;
  Rng_PseudoRandomInit(1000, 0);
  // 1000 is cut to 256, which takes 128 samples.
  EXPECT_EQ(128u, g_samples.load());
  EXPECT_EQ(256u, iRng_GetPrngStrength());

  // Strength already there: nothing is sampled, unless forced.
  g_samples = 0;
  Rng_PseudoRandomInit(128, 0);
  EXPECT_EQ(0u, g_samples.load());
  Rng_PseudoRandomInit(128, 1);
  EXPECT_EQ(64u, g_samples.load());
  // A forced seeding also lowers the claim, here from 256 to 128.
  EXPECT_EQ(128u, iRng_GetPrngStrength());
}

TEST_F(RngTest, ConvenienceSeedsOnceAndStepsPer16Bytes) {
  unsigned char buf[24];
  // The step counter is not reset between tests, so it is compared with its value at the start.
  const unsigned long before = iRng_StepCount();
  ASSERT_EQ(0, Rng_PseudoRandomConvenience(buf, 24));
  EXPECT_EQ(64u, g_samples.load());  // 128 bits
  EXPECT_EQ(2ul, iRng_StepCount() - before);
  g_samples = 0;
  ASSERT_EQ(0, Rng_PseudoRandomConvenience(buf, 16));
  EXPECT_EQ(0u, g_samples.load());  // seeded already
  // The 8 bytes left over from the second step are not reused, so 16 more bytes cost a third step.
  EXPECT_EQ(3ul, iRng_StepCount() - before);
  EXPECT_EQ(0, Rng_PseudoRandom(buf, 0));
  EXPECT_EQ(3ul, iRng_StepCount() - before);
}

TEST_F(RngTest, OutputsDoNotRepeat) {
  Rng_PseudoRandomInit(128, 1);
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    unsigned char buf[16];
    ASSERT_EQ(0, Rng_PseudoRandom(buf, 16));
    // The explicit length keeps zero bytes in the key; insert reports false in second when the
    // same 16 bytes came before.
    EXPECT_TRUE(seen.insert(std::string(reinterpret_cast<char*>(buf), 16)).second);
  }
}

TEST_F(RngTest, EveryOtherStepFeedsThePoolUntilItFolds) {
  Rng_PseudoRandomInit(128, 1);
  ASSERT_EQ(0, iRng_EntropyCount());
  unsigned char buf[16];
  int steps = 0, highest = 0;
  // One value per two steps; the step after the pool passes 127 folds it.
  while (steps < 300) {
    ASSERT_EQ(0, Rng_PseudoRandom(buf, 16));
    ++steps;
    const int n = iRng_EntropyCount();
    // A falling count marks the fold; the bound of 300 ends the loop if that never happens.
    if (n < highest) break;
    EXPECT_LE(n, (steps + 1) / 2);
    highest = n;
  }
  EXPECT_EQ(128, highest);
  // The toggle's position depends on earlier steps. If the first step feeds the pool, it holds 128
  // values after step 255 and step 256 folds it; otherwise the fold comes at step 257.
  EXPECT_GE(steps, 256);
  EXPECT_LE(steps, 257);
  EXPECT_LE(iRng_EntropyCount(), 1);
}

TEST_F(RngTest, TwoThreadsDrawingAtOnceGetDifferentBytes) {
  Rng_PseudoRandomInit(128, 1);
  constexpr int kDraws = 300;
  std::vector<std::string> a, b;
  auto draw = [](std::vector<std::string>* out) {
    for (int i = 0; i < kDraws; ++i) {
      unsigned char buf[16];
      // A failed draw ends the thread early, which the size checks after the joins then report.
      if (Rng_PseudoRandom(buf, 16) != 0) return;
      out->emplace_back(reinterpret_cast<char*>(buf), 16);
    }
  };
  std::thread t1(draw, &a), t2(draw, &b);
  t1.join();
  t2.join();
  ASSERT_EQ(static_cast<size_t>(kDraws), a.size());
  ASSERT_EQ(static_cast<size_t>(kDraws), b.size());
  std::set<std::string> all(a.begin(), a.end());
  all.insert(b.begin(), b.end());
  EXPECT_EQ(2u * kDraws, all.size());
}

TEST_F(RngTest, RealRandomSamplesPerPiece) {
  unsigned char buf[20];
  EXPECT_EQ(0, Rng_RealRandom(buf, 0));
  EXPECT_EQ(0u, g_samples.load());
  ASSERT_EQ(0, Rng_RealRandom(buf, 20));
  // 20 bytes need a full piece of 16 and a second one for the last 4.
  EXPECT_EQ(128u, g_samples.load());  // 64 samples twice
  unsigned char other[20];
  ASSERT_EQ(0, Rng_RealRandom(other, 20));
  EXPECT_NE(0, memcmp(buf, other, 20));
}

TEST_F(RngTest, TraceLinesWhenTheLevelAllows) {
  FILE* f = tmpfile();
  ASSERT_NE(nullptr, f);
  Rng_SetTracefile(f);
  // Level 2 admits both the error line (above 0) and the seeding line (above 1).
  CTrcSetTraceLevelFct(2);
  unsigned char buf[4];
  EXPECT_EQ(1, Rng_PseudoRandom(buf, 4));
  Rng_PseudoRandomInit(40, 1);
  // Level and stream are restored before the file is closed, so later trace output cannot reach a
  // closed stream.
  CTrcSetTraceLevelFct(0);
  Rng_SetTracefile(nullptr);
  rewind(f);
  std::string text;
  char line[512];
  while (fgets(line, sizeof line, f) != nullptr) text += line;
  fclose(f);
  EXPECT_NE(std::string::npos, text.find("*** ERROR => Rng_PseudoRandom() The Pseudo-RNG was not initialized."));
  // The three numbers are the strength used, the strength now claimed and the pool size.
  EXPECT_NE(std::string::npos, text.find("Rng_PseudoRandomInit() : Initialization of the Pseudo-RNG  (40/40/256)"));
}

// The one test that seeds from real processor-time jitter (about 0.2 s of
// busy-waiting at the smallest strength).
TEST_F(RngTest, RealTimingSamples) {
  iRng_SetSampleFunc(nullptr);
  ZEM_UINT calls = 0, timer = 0;
  iRng_GetRealRandom(&calls, &timer);
  // The count starts at 1 and the wait reads the clock at least once more.
  EXPECT_GE(calls, 2u);
  Rng_PseudoRandomInit(40, 1);
  EXPECT_EQ(40u, iRng_GetPrngStrength());
  unsigned char buf[32];
  ASSERT_EQ(0, Rng_PseudoRandom(buf, 32));
  // The halves come from two successive steps, so equal halves would mean the state did not
  // advance.
  EXPECT_NE(0, memcmp(buf, buf + 16, 16));
}

}  // namespace
