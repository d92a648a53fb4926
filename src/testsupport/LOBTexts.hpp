#pragma once
// Texts of character LOBs for tests, given as UTF-16 code units: their
// CESU-8 form as an SQL hex literal and their form in the host encodings.
// Header-only; for tests only.

#include <string>

namespace TROBIX {
namespace testsupport {

inline std::string cesu8(const std::u16string& text) {
  std::string out;
  for (char16_t unit : text) {
    const unsigned c = unit;
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// X'<hex of the CESU-8 bytes>'.
inline std::string cesu8Hex(const std::u16string& text) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out = "X'";
  for (unsigned char b : cesu8(text)) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out + "'";
}

inline bool isAscii(const std::u16string& text) {
  for (char16_t unit : text) {
    if (unit >= 0x80) return false;
  }
  return true;
}

// 1: ASCII (low bytes), 2: UCS-2 big-endian, 3: UCS-2 little-endian,
// 4: UTF-8 (a pair as one 4-byte sequence).
inline std::string encodeUnits(int encoding, const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned c = text[i];
    switch (encoding) {
      case 1:
        out += static_cast<char>(c);
        break;
      case 2:
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c & 0xFF);
        break;
      case 3:
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
        break;
      default:
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
          const unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00u);
          out += static_cast<char>(0xF0 | cp >> 18);
          out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
          out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += cesu8(std::u16string(1, text[i]));
        }
    }
  }
  return out;
}

}  // namespace testsupport
}  // namespace TROBIX
