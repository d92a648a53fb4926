#pragma once
// TROBIX::RandomDraw: the random choices of a connection (a host, a volume
// for a row, a partition's location), drawn by statements of several
// threads at once: every draw is made under its lock, a leaf that is held
// for the draw alone.

#include <cstdint>
#include <mutex>

#include "BasisClient/Random.hpp"

namespace TROBIX {

class RandomDraw {
 public:
  explicit RandomDraw(std::int64_t seed) : m_random(seed) {}
  RandomDraw(const RandomDraw&) = delete;
  RandomDraw& operator=(const RandomDraw&) = delete;

  // One of 0 .. count - 1; Diagnose::AssertError for a count of 0.
  std::uint32_t below(std::uint32_t count) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_random.getRandomU(0, count);
  }
  // Starts the draws anew from `seed`, so that tests can repeat them.
  void setSeed(std::int64_t seed) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_random.setSeed(seed);
  }

 private:
  mutable std::mutex m_lock;
  Basis::Random m_random;
};

}  // namespace TROBIX
