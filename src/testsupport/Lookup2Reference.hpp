#pragma once
// The published lookup2 hash, written out here a second time and apart from
// the library's, so tests check routed hashes against an independent
// reading of the algorithm: 12-byte blocks, both state words starting at
// the golden ratio 0x9e3779b9, the initial value 0, the length added before
// the last mix. Header-only; for tests only.

#include <cstddef>
#include <cstdint>
#include <string>

namespace TROBIX {
namespace testsupport {

inline void lookup2Mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c) {
  a -= b; a -= c; a ^= (c >> 13);
  b -= c; b -= a; b ^= (a << 8);
  c -= a; c -= b; c ^= (b >> 13);
  a -= b; a -= c; a ^= (c >> 12);
  b -= c; b -= a; b ^= (a << 16);
  c -= a; c -= b; c ^= (b >> 5);
  a -= b; a -= c; a ^= (c >> 3);
  b -= c; b -= a; b ^= (a << 10);
  c -= a; c -= b; c ^= (b >> 15);
}

inline std::uint32_t lookup2(const std::string& text) {
  const unsigned char* k = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t len = text.size();
  std::uint32_t a = 0x9e3779b9u;
  std::uint32_t b = 0x9e3779b9u;
  std::uint32_t c = 0;
  auto word = [](const unsigned char* p) {
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  };
  for (; len >= 12; len -= 12, k += 12) {
    a += word(k);
    b += word(k + 4);
    c += word(k + 8);
    lookup2Mix(a, b, c);
  }
  c += static_cast<std::uint32_t>(text.size());
  // The first byte of the last word is taken by the length.
  switch (len) {
    case 11: c += std::uint32_t{k[10]} << 24; [[fallthrough]];
    case 10: c += std::uint32_t{k[9]} << 16; [[fallthrough]];
    case 9: c += std::uint32_t{k[8]} << 8; [[fallthrough]];
    case 8: b += std::uint32_t{k[7]} << 24; [[fallthrough]];
    case 7: b += std::uint32_t{k[6]} << 16; [[fallthrough]];
    case 6: b += std::uint32_t{k[5]} << 8; [[fallthrough]];
    case 5: b += k[4]; [[fallthrough]];
    case 4: a += std::uint32_t{k[3]} << 24; [[fallthrough]];
    case 3: a += std::uint32_t{k[2]} << 16; [[fallthrough]];
    case 2: a += std::uint32_t{k[1]} << 8; [[fallthrough]];
    case 1: a += k[0]; [[fallthrough]];
    default: break;
  }
  lookup2Mix(a, b, c);
  return c;
}

}  // namespace testsupport
}  // namespace TROBIX
