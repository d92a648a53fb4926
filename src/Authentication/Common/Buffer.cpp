#include "Authentication/Common/Buffer.hpp"

#include <cstdint>
#include <cstring>

namespace Authentication {
namespace Common {

namespace {

// The element size of a UTF-8 lead byte; 0 for a continuation byte.
std::size_t elementSize(std::uint8_t lead) {
  if (lead < 0x80) return 1;
  if (lead < 0xC0) return 0;
  if (lead < 0xE0) return 2;
  if (lead < 0xF0) return 3;
  if (lead < 0xF8) return 4;
  if (lead < 0xFC) return 5;
  return 6;
}

std::uint8_t upper(std::uint8_t c) { return c >= 'a' && c <= 'z' ? c - ('a' - 'A') : c; }

}  // namespace

bool Buffer::equals(const void* data, std::size_t length) const {
  if (length != m_Length) return false;
  return length == 0 || std::memcmp(m_pData, data, length) == 0;
}

bool Buffer::equals(const char* text) const {
  if (text == nullptr) return m_Length == 0;
  return equals(text, std::strlen(text));
}

bool Buffer::equals(const Buffer& value, bool isCaseSensitive) const {
  if (m_Length != value.m_Length) return false;
  if (isCaseSensitive || m_Length == 0) return equals(value.m_pData, value.m_Length);
  const std::uint8_t* a = static_cast<const std::uint8_t*>(m_pData);
  const std::uint8_t* b = static_cast<const std::uint8_t*>(value.m_pData);
  std::size_t pos = 0;
  while (pos < m_Length) {
    std::size_t size = elementSize(a[pos]);
    // A stray continuation byte counts as one byte; a lead byte near the end
    // claims no more than what is left.
    if (size == 0) size = 1;
    if (size > m_Length - pos) size = m_Length - pos;
    if (std::memcmp(a + pos, b + pos, size) != 0) {
      if (size != 1 || upper(a[pos]) != upper(b[pos])) return false;
    }
    pos += size;
  }
  return true;
}

}  // namespace Common
}  // namespace Authentication
