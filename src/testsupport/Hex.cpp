/*
 * Converts bytes to hex text and back, high half of each byte first: 0x3F becomes "3f".
 */
#include "testsupport/Hex.hpp"

namespace testsupport {

std::string toHex(const void* data, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  const unsigned char* p = static_cast<const unsigned char*>(data);
  std::string s;
  s.reserve(2 * n);
  for (std::size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}

std::vector<unsigned char> fromHex(const std::string& hex) {
  std::vector<unsigned char> out;
  // Comparing i + 1 avoids subtracting from an unsigned size, which would wrap on empty text.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

}  // namespace testsupport
