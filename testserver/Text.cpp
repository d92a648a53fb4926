#include "Text.hpp"

namespace TestServer {

namespace {

// The surrogate half coded at s[i] (three bytes ED xx xx), or 0.
unsigned surrogateAt(const std::string& s, std::size_t i, unsigned char low, unsigned char high) {
  if (i + 2 >= s.size()) return 0;
  const unsigned char b0 = static_cast<unsigned char>(s[i]);
  const unsigned char b1 = static_cast<unsigned char>(s[i + 1]);
  const unsigned char b2 = static_cast<unsigned char>(s[i + 2]);
  if (b0 != 0xED || b1 < low || b1 > high || (b2 & 0xC0) != 0x80) return 0;
  return 0xD000u | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
}

void put3(std::string& out, unsigned unit) {
  out += static_cast<char>(0xE0 | unit >> 12);
  out += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}

}  // namespace

std::string cesu8ToUtf8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    const unsigned high = surrogateAt(in, i, 0xA0, 0xAF);
    const unsigned low = high != 0 ? surrogateAt(in, i + 3, 0xB0, 0xBF) : 0;
    if (high == 0 || low == 0) {
      out += in[i++];
      continue;
    }
    const unsigned cp = 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u);
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
    i += 6;
  }
  return out;
}

std::string utf8ToCesu8(const std::string& in) {
  std::string out;
  out.reserve(in.size());
  const auto continuation = [&in](std::size_t at) { return (static_cast<unsigned char>(in[at]) & 0xC0) == 0x80; };
  for (std::size_t i = 0; i < in.size();) {
    const unsigned char b0 = static_cast<unsigned char>(in[i]);
    // Only a whole four-byte sequence is a character beyond U+FFFF: other
    // bytes stored as text (a lead whose continuation is missing) go as
    // they are, for the client to refuse, and are never made a character.
    if (b0 < 0xF0 || b0 > 0xF4 || i + 3 >= in.size() || !continuation(i + 1) || !continuation(i + 2) ||
        !continuation(i + 3)) {
      out += in[i++];
      continue;
    }
    const unsigned cp = (b0 & 0x07u) << 18 | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 12 |
                        (static_cast<unsigned char>(in[i + 2]) & 0x3Fu) << 6 |
                        (static_cast<unsigned char>(in[i + 3]) & 0x3Fu);
    if (cp < 0x10000u || cp > 0x10FFFFu) {
      out += in[i++];
      continue;
    }
    put3(out, 0xD800u + ((cp - 0x10000u) >> 10));
    put3(out, 0xDC00u + ((cp - 0x10000u) & 0x3FFu));
    i += 4;
  }
  return out;
}

}  // namespace TestServer
