#pragma once
// Code points written out by hand for tests: their UTF-8 sequence, their
// UTF-16 units, and a unit's bytes in either order. Header-only.

#include <cstdint>
#include <string>
#include <vector>

namespace TROBIX {
namespace testsupport {

inline std::string utf8(std::uint32_t c) {
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

// One unit below U+10000, else the two halves of the pair.
inline std::vector<std::uint32_t> utf16(std::uint32_t c) {
  if (c < 0x10000) return {c};
  return {0xD800 + ((c - 0x10000) >> 10), 0xDC00 + ((c - 0x10000) & 0x3FF)};
}

// The `size` low bytes of u, most significant first when bigEndian.
inline std::string unit(std::uint32_t u, int size, bool bigEndian) {
  std::string out;
  for (int b = 0; b < size; ++b) out += static_cast<char>(u >> (8 * (bigEndian ? size - 1 - b : b)));
  return out;
}

}  // namespace testsupport
}  // namespace TROBIX
