#pragma once
// A LOB value as the server keeps it, for tests: it answers read requests by
// position and length (bytes of a BLOB, UTF-16 code units of a CESU-8 text)
// and gives the row's first chunk. Header-only; for tests only.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace TROBIX {
namespace testsupport {

typedef std::vector<std::uint8_t> Bytes;

class ServedLOBValue {
 public:
  ServedLOBValue(const Bytes& bytes, bool binary) : m_bytes(bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
      m_starts.push_back(i);
      const unsigned char b = bytes[i];
      i += binary || b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
    }
    m_starts.push_back(bytes.size());
  }
  std::uint64_t units() const { return m_starts.size() - 1; }
  // The row's first chunk: `size` bytes, which may end inside a character.
  Bytes head(std::size_t size) const { return Bytes(m_bytes.begin(), m_bytes.begin() + std::min(size, m_bytes.size())); }
  Bytes answer(std::int64_t position, std::uint32_t length) const {
    const std::uint64_t first = std::min<std::uint64_t>(position - 1, units());
    const std::uint64_t last = std::min<std::uint64_t>(first + length, units());
    return Bytes(m_bytes.begin() + m_starts[first], m_bytes.begin() + m_starts[last]);
  }
  bool endsAt(std::int64_t position, std::uint32_t length) const { return position - 1 + length >= static_cast<std::int64_t>(units()); }

 private:
  Bytes m_bytes;
  std::vector<std::size_t> m_starts;
};

}  // namespace testsupport
}  // namespace TROBIX
