#pragma once
// Test helpers for UTF-16 text of the kernel library: build UTF-16 strings
// from byte literals and read them back.

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace testsupport {

// Each byte becomes one unit (zero-extended).
inline std::u16string u16(const char* s) {
  std::u16string r;
  for (; *s != 0; ++s) r.push_back(static_cast<unsigned char>(*s));
  return r;
}

// The string's units as the library's unit type; valid while s lives.
inline const uint16_t* p16(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.c_str()); }

// The low bytes of n units.
inline std::string narrow(const uint16_t* s, size_t n) {
  std::string r;
  for (size_t i = 0; i < n; ++i) r.push_back(static_cast<char>(s[i]));
  return r;
}

}  // namespace testsupport
