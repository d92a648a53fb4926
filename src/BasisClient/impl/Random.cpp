/*
 * Shapes the 32-bit outputs of one generator into integers, floats, characters and yes/no draws.
 * Ranges are half-open, amin included and amax excluded, and are checked before the generator is
 * advanced. The 64-bit draws take two outputs, the others one, so the sequence after a seed
 * depends on which methods are called.
 */
#include "BasisClient/Random.hpp"

#include "BasisClient/Diagnose/Assert.hpp"

namespace Basis {

namespace {

constexpr const char* kSource = "BasisClient/Random";

// Keeps the span above zero, so the modulo in the callers never divides by zero. The caller passes
// its own line for the report.
void checkRange(bool ok, int line) {
  if (!ok) Diagnose::AssertError::triggerAssert("amin < amax", kSource, line);
}

}  // namespace

std::uint64_t Random::next8U() const {
  // Drawn in a statement of its own: within one expression the order of the two calls would be
  // unspecified, and the halves could swap.
  const std::uint64_t hi = m_rnd.uRand0();
  return (hi << 32) | m_rnd.uRand0();
}

std::int32_t Random::getRandom(std::int32_t amin, std::int32_t amax) const {
  checkRange(amin < amax, __LINE__);
  // Unsigned arithmetic keeps wide ranges defined: INT32_MIN to INT32_MAX gives 4294967295, which
  // a signed difference cannot hold.
  const std::uint32_t span = static_cast<std::uint32_t>(amax) - static_cast<std::uint32_t>(amin);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(amin) + m_rnd.uRand0() % span);
}

std::uint32_t Random::getRandomU(std::uint32_t amin, std::uint32_t amax) const {
  checkRange(amin < amax, __LINE__);
  return amin + m_rnd.uRand0() % (amax - amin);
}

std::int64_t Random::getRandom8(std::int64_t amin, std::int64_t amax) const {
  checkRange(amin < amax, __LINE__);
  const std::uint64_t span = static_cast<std::uint64_t>(amax) - static_cast<std::uint64_t>(amin);
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(amin) + next8U() % span);
}

std::uint64_t Random::getRandom8U(std::uint64_t amin, std::uint64_t amax) const {
  checkRange(amin < amax, __LINE__);
  return amin + next8U() % (amax - amin);
}

float Random::getRandomFloat() const {
  // 24 bits: every value is exact in a float and stays below 1.
  return static_cast<float>(m_rnd.uRand0() >> 8) * (1.0f / 16777216.0f);
}

float Random::getRandomFloat(float amin, float amax) const {
  checkRange(amin < amax, __LINE__);
  const float r = amin + (amax - amin) * getRandomFloat();
  // Rounding may reach amax for wide ranges; the range stays half-open.
  return r < amax ? r : amin;
}

// 95 characters from the blank (32) to the tilde (126).
char Random::getRandomChar8() const { return static_cast<char>(' ' + m_rnd.uRand0() % 95u); }

// The remainder is 0 to 99, so 0 never holds and 100 always does.
bool Random::getRandomBoolProb(std::uint32_t percent) const { return m_rnd.uRand0() % 100u < percent; }

}  // namespace Basis
