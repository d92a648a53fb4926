#pragma once
// Code points written out by hand for tests: their UTF-8 sequence, their
// UTF-16 units, a unit's bytes in either order, and a text's smallest parts
// in each host form. Header-only.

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

// The forms a text reads as: CESU-8 bytes (BINARY), single bytes (ASCII, a
// code point up to U+00FF each), UTF-8, CESU-8, UCS-2 and UCS-4 in either
// byte order.
enum class TextForm { Binary, Ascii, Utf8, Cesu8, Ucs2Be, Ucs2Le, Ucs4Be, Ucs4Le };

// The smallest parts of `value` a piece in `form` holds, in order: single
// bytes for BINARY, a UTF-16 unit's sequence or unit for CESU-8 and UCS-2,
// a code point's otherwise.
inline std::vector<std::string> textAtoms(const std::vector<std::uint32_t>& value, TextForm form) {
  std::vector<std::string> atoms;
  for (std::uint32_t c : value) {
    switch (form) {
      case TextForm::Binary:
        for (std::uint32_t u : utf16(c)) {
          for (char b : utf8(u)) atoms.push_back(std::string(1, b));
        }
        break;
      case TextForm::Ascii:
        atoms.push_back(std::string(1, static_cast<char>(c)));
        break;
      case TextForm::Utf8:
        atoms.push_back(utf8(c));
        break;
      case TextForm::Cesu8:
        for (std::uint32_t u : utf16(c)) atoms.push_back(utf8(u));
        break;
      case TextForm::Ucs2Be:
      case TextForm::Ucs2Le:
        for (std::uint32_t u : utf16(c)) atoms.push_back(unit(u, 2, form == TextForm::Ucs2Be));
        break;
      case TextForm::Ucs4Be:
      case TextForm::Ucs4Le:
        atoms.push_back(unit(c, 4, form == TextForm::Ucs4Be));
        break;
    }
  }
  return atoms;
}

// The SQL literal X'...' of the CESU-8 bytes of `value`.
inline std::string cesu8Literal(const std::vector<std::uint32_t>& value) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (const std::string& atom : textAtoms(value, TextForm::Binary)) {
    const unsigned char b = static_cast<unsigned char>(atom[0]);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}

}  // namespace testsupport
}  // namespace TROBIX
