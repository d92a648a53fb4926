#pragma once

// Non-cryptographic pseudo-random generators:
//   rng_48  - 48-bit multiplicative congruential generator, doubles in [0, 1);
//   rng_mt  - MT19937 (32-bit outputs), seeded from a 64-bit value folded to
//             32 odd bits; unseeded it behaves as if seeded with 4357;
//   rng_tmt - TinyMT64 (64-bit outputs, 127-bit state).
// None allocates or fails. A generator holds plain state: sharing one between
// threads needs outside locking. Never use them for secrets.

#include <cstdint>

namespace viz {

class rng_48 {
 public:
  rng_48() noexcept : current_(4711) {}
  void sRand(std::int64_t seed) noexcept { current_ = seed; }
  // Advances the state; 31 random bits as a fraction in [0, 1).
  double dRand() noexcept;
  // Draws in [0, n) (0 for n of 0 or less).
  std::uint32_t uRand(std::uint32_t n) noexcept;
  std::int32_t iRand(std::int32_t n) noexcept;
  std::uint64_t u8Rand(std::uint64_t n) noexcept;
  std::int64_t i8Rand(std::int64_t n) noexcept;

  std::int64_t state() const noexcept { return current_; }

 private:
  std::int64_t current_;
};

class rng_mt {
 public:
  enum { N_ = 624 };

  // Unseeded: the state words are left as they are until the first draw.
  rng_mt() noexcept : index_(N_ + 1) {}
  void sRand(std::int64_t seed) noexcept;
  // The next 32-bit output.
  std::uint32_t uRand0() noexcept {
    if (++index_ > N_ - 1) return reload_();
    return temper_(state_[index_]);
  }
  // A fraction in [0, 1) from one output.
  double dRand() noexcept;
  // Draws in [0, n) (0 for n of 0 or less).
  std::uint32_t uRand(std::uint32_t n) noexcept;
  std::int32_t iRand(std::int32_t n) noexcept;
  std::uint64_t u8Rand(std::uint64_t n) noexcept;
  std::int64_t i8Rand(std::int64_t n) noexcept;

  // State word i (for tests of the seeding).
  std::uint32_t stateWord(int i) const noexcept { return state_[i]; }

 private:
  static std::uint32_t temper_(std::uint32_t y) noexcept {
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
  }
  std::uint32_t reload_() noexcept;

  std::uint32_t state_[N_ + 1];
  std::int32_t index_;
};

class rng_tmt {
 public:
  static constexpr std::uint32_t MAT1 = 0xFA051F40u;
  static constexpr std::uint32_t MAT2 = 0xFFD0FFF4u;
  static constexpr std::uint64_t TMAT = 0x58D02FFEFFBFFFBCull;
  static constexpr int SH0 = 12;
  static constexpr int SH1 = 11;
  static constexpr int SH8 = 8;
  static constexpr std::uint64_t MASK64 = 0x7FFFFFFFFFFFFFFFull;
  static constexpr int MIN_LOOP = 8;
  static constexpr bool linearity_check = false;

  rng_tmt() noexcept { seed(0); }
  explicit rng_tmt(std::uint64_t s) noexcept { seed(s); }
  void seed(std::uint64_t s) noexcept;
  std::uint64_t generate() noexcept;
  // A fraction in [0, 1) from one output.
  double generate_double() noexcept;
  // Draws in [0, n) and in [lo, lo + n) (lo for n of 0 or less).
  std::int32_t generate_int(std::int32_t n) noexcept;
  std::int32_t generate_int(std::int32_t lo, std::uint32_t n) noexcept;

  std::uint64_t stateWord(int i) const noexcept { return m_state[i]; }

 private:
  void next_state() noexcept;

  std::uint64_t m_state[2];
};

}  // namespace viz
