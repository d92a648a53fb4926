// The pseudo-random generators.

#include "viz/base/rng.hpp"

namespace viz {

namespace {

// Powers of two, so scaling a 31-, 32- or 53-bit integer is exact and stays below 1: the largest
// 31-bit draw gives 1 - 2^-31.
constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;
constexpr double kTwoPowMinus32 = 1.0 / 4294967296.0;
constexpr double kTwoPowMinus53 = 1.0 / 9007199254740992.0;

// Maps a 64-bit draw into [0, n) by its high bits (multiply-shift), which
// keeps the low bits' weaker randomness out of small ranges.
std::uint64_t scale64(std::uint64_t draw, std::uint64_t n) noexcept {
  // The 128-bit product keeps the carry into the high half: a draw of 2^63 with n = 10 gives 5,
  // and n = 0 gives 0.
  return static_cast<std::uint64_t>((static_cast<unsigned __int128>(draw) * n) >> 64);
}

}  // namespace

// ---- rng_48 ----

double rng_48::dRand() noexcept {
  std::uint64_t x = (static_cast<std::uint64_t>(current_) * 0x2875A2E7B175ull) & 0xFFFFFFFFFFFFull;
  // Only a state that is a multiple of 2^48 maps to 0, which would stay 0.
  if (x == 0) x = 0x12875A2E7B174ull;
  current_ = static_cast<std::int64_t>(x);
  // Bits 4 to 34 of the state form the 31-bit result; the lowest four are left out.
  return static_cast<double>((x >> 4) & 0x7FFFFFFFu) * kTwoPowMinus31;
}

std::uint32_t rng_48::uRand(std::uint32_t n) noexcept {
  return static_cast<std::uint32_t>(dRand() * n);
}

std::int32_t rng_48::iRand(std::int32_t n) noexcept {
  return n <= 0 ? 0 : static_cast<std::int32_t>(dRand() * n);
}

std::uint64_t rng_48::u8Rand(std::uint64_t n) noexcept {
  // Multiplying by 2^31 undoes dRand()'s scaling and recovers its 31-bit integer. Below, hi fills
  // bits 33 to 63 and lo bits 2 to 32, without overlap.
  const std::uint64_t hi = static_cast<std::uint64_t>(dRand() * 2147483648.0);
  const std::uint64_t lo = static_cast<std::uint64_t>(dRand() * 2147483648.0);
  return scale64((hi << 33) ^ (lo << 2), n);
}

std::int64_t rng_48::i8Rand(std::int64_t n) noexcept {
  return n <= 0 ? 0 : static_cast<std::int64_t>(u8Rand(static_cast<std::uint64_t>(n)));
}

// ---- rng_mt ----

void rng_mt::sRand(std::int64_t seed) noexcept {
  const std::uint64_t s = static_cast<std::uint64_t>(seed);
  // The forced low bit keeps x odd, and the odd multiplier then keeps every state word nonzero. It
  // also makes seeds 4 and 5 produce the same state.
  std::uint32_t x = (static_cast<std::uint32_t>(s >> 32) ^ static_cast<std::uint32_t>(s)) | 1u;
  state_[0] = x;
  for (int i = 1; i < N_; ++i) {
    x *= 69069u;
    state_[i] = x;
  }
  index_ = N_ - 1;
}

std::uint32_t rng_mt::reload_() noexcept {
  if (index_ > N_) sRand(4357);
  // Must follow the possible sRand(), which leaves index_ at N_ - 1; 0 is the word returned below.
  index_ = 0;
  auto mix = [](std::uint32_t a, std::uint32_t b) {
    const std::uint32_t y = ((a & 0x80000000u) | (b & 0x7FFFFFFFu)) >> 1;
    return (b & 1u) != 0 ? y ^ 0x9908B0DFu : y;
  };
  int k = 0;
  // The state is renewed in place, so the order matters: this loop reads words 397 ahead that are
  // still old, the next one reads words already renewed, and the last word wraps round to the new
  // state_[0].
  for (; k < N_ - 397; ++k) state_[k] = state_[k + 397] ^ mix(state_[k], state_[k + 1]);
  for (; k < N_ - 1; ++k) state_[k] = state_[k - (N_ - 397)] ^ mix(state_[k], state_[k + 1]);
  state_[N_ - 1] = state_[396] ^ mix(state_[N_ - 1], state_[0]);
  return temper_(state_[0]);
}

double rng_mt::dRand() noexcept { return uRand0() * kTwoPowMinus32; }

std::uint32_t rng_mt::uRand(std::uint32_t n) noexcept {
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(uRand0()) * n) >> 32);
}

std::int32_t rng_mt::iRand(std::int32_t n) noexcept {
  return n <= 0 ? 0 : static_cast<std::int32_t>(uRand(static_cast<std::uint32_t>(n)));
}

std::uint64_t rng_mt::u8Rand(std::uint64_t n) noexcept {
  // A separate statement fixes which draw becomes the high half; inside one expression the order
  // of the two calls would be unspecified.
  const std::uint64_t hi = uRand0();
  return scale64((hi << 32) | uRand0(), n);
}

std::int64_t rng_mt::i8Rand(std::int64_t n) noexcept {
  return n <= 0 ? 0 : static_cast<std::int64_t>(u8Rand(static_cast<std::uint64_t>(n)));
}

// ---- rng_tmt ----

void rng_tmt::seed(std::uint64_t s) noexcept {
  m_state[0] = s ^ (static_cast<std::uint64_t>(MAT1) << 32);
  m_state[1] = MAT2 ^ TMAT;
  // The words take turns, each stirred by the other. Starting at 1 reads m_state[0] first, which
  // carries the seed into m_state[1].
  for (int i = 1; i < MIN_LOOP; ++i) {
    const std::uint64_t p = m_state[(i - 1) & 1];
    m_state[i & 1] ^= static_cast<std::uint64_t>(i) + 6364136223846793005ull * (p ^ (p >> 62));
  }
  // An all-zero state would never leave zero.
  if ((m_state[0] & MASK64) == 0 && m_state[1] == 0) {
    // The test masks m_state[0] because next_state() discards the bits outside MASK64.
    m_state[0] = 'T';
    m_state[1] = 'M';
  }
}

void rng_tmt::next_state() noexcept {
  m_state[0] &= MASK64;
  std::uint64_t x = m_state[0] ^ m_state[1];
  x ^= x << SH0;
  x ^= x >> 32;
  x ^= x << 32;
  x ^= x << SH1;
  m_state[0] = m_state[1];
  m_state[1] = x;
  if ((x & 1u) != 0) {
    m_state[0] ^= MAT1;
    m_state[1] ^= static_cast<std::uint64_t>(MAT2) << 32;
  }
}

std::uint64_t rng_tmt::generate() noexcept {
  next_state();
  std::uint64_t x = m_state[0] + m_state[1];
  x ^= m_state[0] >> SH8;
  // Only the local x is changed here, so the output step leaves the state as next_state() set it.
  if ((x & 1u) != 0) x ^= TMAT;
  return x;
}

// Dropping 11 bits leaves 53, as many as a double holds exactly.
double rng_tmt::generate_double() noexcept { return (generate() >> 11) * kTwoPowMinus53; }

std::int32_t rng_tmt::generate_int(std::int32_t n) noexcept {
  return n <= 0 ? 0 : static_cast<std::int32_t>(scale64(generate(), static_cast<std::uint64_t>(n)));
}

std::int32_t rng_tmt::generate_int(std::int32_t lo, std::uint32_t n) noexcept {
  if (n == 0) return lo;
  // Unsigned addition lets the sum wrap without signed overflow: lo = -5 with an offset of 7 gives
  // 2.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(lo) +
                                   static_cast<std::uint32_t>(scale64(generate(), n)));
}

}  // namespace viz
