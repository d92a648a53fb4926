#pragma once

// Basis::Random: the Mersenne Twister (viz::rng_mt) with its seed and ranged
// draws. Not for secrets. The draws are const, but they advance the
// generator, so one object must not be drawn from by two threads at once.

#include <cstdint>

#include "viz/base/rng.hpp"

namespace Basis {

class Random {
 public:
  explicit Random(std::int64_t seed) : m_seed(seed) { m_rnd.sRand(seed); }

  void setSeed(std::int64_t seed) {
    m_seed = seed;
    m_rnd.sRand(seed);
  }
  std::int64_t getSeed() const { return m_seed; }

  std::int32_t next() const { return static_cast<std::int32_t>(m_rnd.uRand0()); }
  std::uint32_t nextU() const { return m_rnd.uRand0(); }
  std::int64_t next8() const { return static_cast<std::int64_t>(next8U()); }
  std::uint64_t next8U() const;

  // A draw in [amin, amax): amin plus the next output modulo amax - amin.
  // An empty range (amax <= amin) fails the assertion "amin < amax"
  // (Diagnose::AssertError, which the caller may catch).
  std::int32_t getRandom(std::int32_t amin, std::int32_t amax) const;
  std::uint32_t getRandomU(std::uint32_t amin, std::uint32_t amax) const;
  std::int64_t getRandom8(std::int64_t amin, std::int64_t amax) const;
  std::uint64_t getRandom8U(std::uint64_t amin, std::uint64_t amax) const;
  // A draw in [0, n); the same assertion for n <= 0.
  std::int64_t operator()(std::int64_t n) const { return getRandom8(0, n); }

  // In [0, 1) and in [amin, amax).
  float getRandomFloat() const;
  float getRandomFloat(float amin, float amax) const;
  // A printable ASCII character (space to tilde).
  char getRandomChar8() const;
  bool getRandomBool() const { return (m_rnd.uRand0() & 1u) != 0; }
  // True with a probability of percent / 100 (always for 100 and more).
  bool getRandomBoolProb(std::uint32_t percent) const;

 private:
  std::int64_t m_seed;
  mutable viz::rng_mt m_rnd;
};

}  // namespace Basis
