#pragma once
// The calendar and digit tables of the time types (shared with their text
// parsers). Every table is constant data computed at compile time, so it is
// ready before any static initialiser runs and no thread ever writes it.

#include <array>
#include <cstddef>
#include <cstdint>

namespace viz {
namespace impl {

// First day of each month counted from 1 March (index 0 is March, 11 is
// February); entry 12 is the length of a March-based leap year, 13 a sentinel.
inline constexpr std::array<uint16_t, 14> mntTbl = {0,   31,  61,  92,  122, 153, 184,
                                                    214, 245, 275, 306, 337, 367, 65535};

constexpr std::array<uint16_t, 368> makeMonthIndex() {
  std::array<uint16_t, 368> idx{};
  uint16_t m = 0;
  for (uint16_t d = 0; d < 368; ++d) {
    while (m < 11 && d >= mntTbl[m + 1]) ++m;
    idx[d] = m;
  }
  return idx;
}
// Month index 0-11 (0 is March) of each March-based day of the year, 0-367.
inline constexpr std::array<uint16_t, 368> mtblIdx = makeMonthIndex();

template <std::size_t N>
constexpr std::array<uint32_t, N> makeMultiples(uint32_t step) {
  std::array<uint32_t, N> v{};
  for (uint32_t i = 0; i < N; ++i) v[i] = i * step;
  return v;
}
inline constexpr std::array<uint32_t, 25> hourTbl = makeMultiples<25>(3600);
inline constexpr std::array<uint32_t, 61> minTbl = makeMultiples<61>(60);

// Day names, Monday first; entry week_day - 1.
inline constexpr const char* weekDay[7] = {"Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

struct GlbData {
  std::array<uint8_t, 256> top_nbl_{};  // the high nibble of a byte
  std::array<uint8_t, 100> low_{};      // units digit of 0-99
  std::array<uint8_t, 100> high_{};     // tens digit of 0-99
  std::array<uint8_t, 100> low4_{};     // units digit shifted left by 4
  std::array<uint8_t, 100> byte_{};     // packed decimal byte of 0-99
  std::array<uint32_t, 10> pow1_{};     // k * 10
  std::array<uint32_t, 10> pow2_{};
  std::array<uint32_t, 10> pow3_{};
  std::array<uint32_t, 10> pow4_{};
  std::array<uint32_t, 10> pow5_{};
  std::array<uint32_t, 10> pow6_{};
  std::array<uint32_t, 10> pow7_{};
  std::array<uint32_t, 10> pow8_{};  // k * 10^8
};

constexpr GlbData makeGlbData() {
  GlbData g{};
  for (unsigned i = 0; i < 256; ++i) g.top_nbl_[i] = static_cast<uint8_t>(i >> 4);
  for (unsigned i = 0; i < 100; ++i) {
    g.low_[i] = static_cast<uint8_t>(i % 10);
    g.high_[i] = static_cast<uint8_t>(i / 10);
    g.low4_[i] = static_cast<uint8_t>((i % 10) << 4);
    g.byte_[i] = static_cast<uint8_t>((i / 10) << 4 | (i % 10));
  }
  g.pow1_ = makeMultiples<10>(10);
  g.pow2_ = makeMultiples<10>(100);
  g.pow3_ = makeMultiples<10>(1000);
  g.pow4_ = makeMultiples<10>(10000);
  g.pow5_ = makeMultiples<10>(100000);
  g.pow6_ = makeMultiples<10>(1000000);
  g.pow7_ = makeMultiples<10>(10000000);
  g.pow8_ = makeMultiples<10>(100000000);
  return g;
}
inline constexpr GlbData glbData = makeGlbData();

}  // namespace impl
}  // namespace viz
