/*
 * Turns a string of code points into the bytes of one encoding, picked by number, so a test can
 * bind the same text in several encodings. One pass appends the bytes of each code point, with no
 * byte order mark or terminator.
 */
#pragma once
// Test texts written out in the host encodings of character input.

#include <cstdint>
#include <string>
#include <vector>

namespace TROBIX {
namespace testsupport {

// Code points written out in encoding N, as an application would bind them.
inline std::vector<unsigned char> encode(int n, const std::u32string& text) {
  std::vector<unsigned char> out;
  for (char32_t ch : text) {
    const std::uint32_t c = ch;
    switch (n) {
      case 1: out.push_back(static_cast<unsigned char>(c)); break;
      // Encodings 2 and 8 put the high byte first, 3 and 9 the low byte: U+20AC becomes 20 AC
      // under 2 and AC 20 under 3.
      case 2: out.insert(out.end(), {static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)}); break;
      case 3: out.insert(out.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8)}); break;
      case 8:
        out.insert(out.end(), {static_cast<unsigned char>(c >> 24), static_cast<unsigned char>(c >> 16),
                               static_cast<unsigned char>(c >> 8), static_cast<unsigned char>(c)});
        break;
      case 9:
        out.insert(out.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(c >> 8),
                               static_cast<unsigned char>(c >> 16), static_cast<unsigned char>(c >> 24)});
        break;
      default:
        // UTF-8 in one to three bytes, which covers code points up to U+FFFF: U+00E9 becomes C3 A9
        // and U+20AC becomes E2 82 AC.
        if (c < 0x80) {
          out.push_back(static_cast<unsigned char>(c));
        } else if (c < 0x800) {
          out.insert(out.end(), {static_cast<unsigned char>(0xC0 | c >> 6), static_cast<unsigned char>(0x80 | (c & 0x3F))});
        } else {
          out.insert(out.end(), {static_cast<unsigned char>(0xE0 | c >> 12),
                                 static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F)),
                                 static_cast<unsigned char>(0x80 | (c & 0x3F))});
        }
    }
  }
  return out;
}

}  // namespace testsupport
}  // namespace TROBIX
