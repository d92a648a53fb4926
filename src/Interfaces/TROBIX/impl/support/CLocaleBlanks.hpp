#pragma once
// White space as the C locale's isspace knows it, whatever the process
// locale says: the one test every reader of numbers, dates and times in
// text uses, in the library and in the Python module alike. Codes are
// compared, so a character above 0x7F is never a blank in any encoding.

#include <cstdint>

namespace support {

inline bool isCSpace(std::uint32_t v) {
  return v == ' ' || v == '\t' || v == '\n' || v == '\v' || v == '\f' || v == '\r';
}

}  // namespace support
