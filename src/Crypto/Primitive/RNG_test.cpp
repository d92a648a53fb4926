/*
 * Tests the generators and the entropy pool behind them. Seeded generators are compared with fixed
 * streams, while the device and the pool can be checked just for success and for outputs that
 * differ. Generator owns the object under test, and readHex turns one read into a hex string. The
 * pool is a single instance shared by the tests in the process, so no test assumes that it is
 * still uninitialised.
 */
#include "Crypto/Primitive/RNG.hpp"

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Crypto/Primitive/EntropyPool.hpp"
#include "testsupport/Hex.hpp"
#include "viz/base/allocator.hpp"

namespace {

using Crypto::Primitive::EntropyPool;
using Crypto::Primitive::RNG;
using testsupport::toHex;

class Generator {
 public:
  explicit Generator(RNG::Type type) : m_p(RNG::create(type, viz::allocator::global_allocator())) {}
  // destroy takes the pointer by reference and nulls it, which is why m_p cannot be const.
  ~Generator() { RNG::destroy(m_p); }
  RNG* operator->() { return m_p; }
  RNG* get() { return m_p; }

 private:
  RNG* m_p;
};

// n must not exceed the 64-byte buffer.
std::string readHex(RNG* g, std::size_t n) {
  unsigned char out[64];
  EXPECT_TRUE(g->read(out, n));
  return toHex(out, n);
}

const std::string kSeed = "fixed seed 0123456789";

// Expected streams computed independently (HMAC_DRBG steps over HMAC-SHA1).
TEST(SHA1PRNG, FixedSeedGivesFixedStream) {
  Generator g(RNG::TypeSHA1PRNG);
  ASSERT_TRUE(g->setSeed(kSeed.data(), kSeed.size()));
  EXPECT_EQ("5c86256de2d9a249fa0208add397cfa5b9725967", readHex(g.get(), 20));
  EXPECT_EQ("04c2c4b5646dcf77545d782debcc09b6ec856b21", readHex(g.get(), 20));

  Generator once(RNG::TypeSHA1PRNG);
  once->setSeed(kSeed.data(), kSeed.size());
  // Just the first 20 bytes match the two separate reads above, because each read ends with a step
  // that changes K and V. The split of a request is therefore part of the stream.
  EXPECT_EQ(
      "5c86256de2d9a249fa0208add397cfa5b9725967e9841816bde41734278f915a426cba63abbc835f58514afae5",
      readHex(once.get(), 45));

  Generator empty(RNG::TypeSHA1PRNG);
  // An empty seed is accepted: the mixing steps still run, with the separator byte alone.
  empty->setSeed("", 0);
  EXPECT_EQ("240459283aea43ac", readHex(empty.get(), 8));
}

TEST(SHA1PRNG, EqualSeedsGiveEqualStreamsAndSetSeedRestarts) {
  Generator a(RNG::TypeSHA1PRNG);
  Generator b(RNG::TypeSHA1PRNG);
  a->setSeed("seed", 4);
  b->setSeed("seed", 4);
  const std::string first = readHex(a.get(), 33);
  EXPECT_EQ(first, readHex(b.get(), 33));
  // The streams stay equal after an uneven 33-byte read because both generators were read with the
  // same lengths.
  EXPECT_EQ(readHex(a.get(), 7), readHex(b.get(), 7));
  a->setSeed("seed", 4);
  EXPECT_EQ(first, readHex(a.get(), 33));
  // A zero-length read writes nothing, so the uninitialised array is never looked at.
  unsigned char none[1];
  EXPECT_TRUE(a->read(none, 0));
}

TEST(SHA1PRNG, UnseededGeneratorSeedsFromThePool) {
  Generator a(RNG::TypeSHA1PRNG);
  Generator b(RNG::TypeSHA1PRNG);
  const std::string x = readHex(a.get(), 32);
  // Holds whichever test ran first, since the read above needs the pool.
  EXPECT_TRUE(EntropyPool::getInstance().isInitializedPool());
  EXPECT_NE(x, readHex(b.get(), 32));
}

TEST(SimplePRNG, ZeroSeedSteps) {
  Generator g(RNG::TypeSimplePRNG);
  const unsigned char zeros[8] = {};
  ASSERT_TRUE(g->setSeed(zeros, sizeof zeros));
  // The first step yields 0 and the second 33, which is 0x21. Six bytes use the first word and
  // half of the second; the other half is discarded, so the next read starts at the third step.
  EXPECT_EQ("000000002100", readHex(g.get(), 6));
  // Third step: seed1 = 3 * 33 + 99 = 198.
  EXPECT_EQ("c6000000", readHex(g.get(), 4));
}

TEST(SysRNG, ReadsTheDeviceAndTakesNoSeed) {
  Generator g(RNG::TypeSysRNG);
  unsigned char out[64];
  std::memset(out, 0, sizeof out);
  // Opens the device without asking for bytes, and the following reads reuse the descriptor.
  EXPECT_TRUE(g->read(out, 0));
  EXPECT_TRUE(g->read(out, sizeof out));
  // 64 bytes of the device are all zero with a chance of 2^-512.
  const unsigned char zero[sizeof out] = {};
  EXPECT_NE(0, std::memcmp(zero, out, sizeof out));
  unsigned char again[sizeof out];
  EXPECT_TRUE(g->read(again, sizeof again));
  EXPECT_NE(toHex(out, sizeof out), toHex(again, sizeof again));
  EXPECT_FALSE(g->setSeed("x", 1));
}

TEST(RNG, FactoryAndDestroy) {
  viz::allocator& a = viz::allocator::global_allocator();
  EXPECT_EQ(nullptr, RNG::create(static_cast<RNG::Type>(0), a));
  RNG* none = nullptr;
  // Destroying null must be harmless and leave the pointer null.
  RNG::destroy(none);
  RNG* g = RNG::create(RNG::TypeSysRNG, a);
  ASSERT_NE(nullptr, g);
  RNG::destroy(g);
  EXPECT_EQ(nullptr, g);
}

TEST(EntropyPool, InitialisesOnceAndServesBytes) {
  EntropyPool& pool = EntropyPool::getInstance();
  EXPECT_EQ(&pool, &EntropyPool::getInstance());
  EXPECT_TRUE(pool.initialize());
  // A repeated call reports success as well, so callers need not track whether the pool is ready.
  EXPECT_TRUE(pool.initialize());
  unsigned char a[20];
  unsigned char b[20];
  EXPECT_TRUE(pool.read(a, sizeof a));
  EXPECT_TRUE(pool.read(b, sizeof b));
  EXPECT_NE(toHex(a, 20), toHex(b, 20));
}

TEST(EntropyPool, ConcurrentReadersGetDistinctBytes) {
  constexpr int kThreads = 4;
  // Sized before the threads start, so each thread writes its own element and the vector never
  // reallocates under them.
  std::vector<std::string> results(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop variable changes while the threads run.
    threads.emplace_back([t, &results] {
      unsigned char out[32];
      for (int i = 0; i < 50; ++i) EntropyPool::getInstance().read(out, sizeof out);
      results[t] = toHex(out, sizeof out);
    });
  }
  // The results may be read just after every join. Each thread kept its last of 50 reads, and the
  // 4 results form 6 pairs to compare.
  for (std::thread& th : threads) th.join();
  for (int a = 0; a < kThreads; ++a) {
    for (int b = a + 1; b < kThreads; ++b) EXPECT_NE(results[a], results[b]);
  }
}

}  // namespace
