#pragma once
// For the hash tests only: the lower-case hex text of a digest, to compare
// with published vectors.

#include <stddef.h>

#include <string>

inline std::string haTestHex(const unsigned char* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += kDigits[p[i] >> 4];
    s += kDigits[p[i] & 15];
  }
  return s;
}
