#pragma once
// The LOB descriptor of a result row or an output parameter, and its two-byte
// null view. Numbers are little-endian and unaligned in the row, so both
// views copy the bytes out instead of overlaying a struct.
//
//   offset size field
//   0      1    m_SourceType     1 BLOB, 2 CLOB, 3 NCLOB
//   1      1    m_Options        bit 0 null, bit 1 data included, bit 2 last data
//   2      2    m_Filler
//   4      8    m_CharacterSize  u64
//   12     8    m_ByteSize       u64 (a character LOB: bytes of its CESU-8 form)
//   20     8    m_LocatorID      opaque
//   28     4    m_ChunkSize      u32, data bytes after the head (data included)
//   32     ...  chunk
// A NULL value is only the first two bytes. Example, a CLOB of 3 characters
// in 4 bytes with all of it included ("ab" then U+00E9):
//   02 06 00 00 | 03 00..00 | 04 00..00 | 8 locator bytes | 04 00 00 00 | 61 62 C3 A9
//
// The caller has checked the value's extent in the row (2 bytes for a NULL,
// 32 otherwise) before building a view over it.

#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/Enumerations.hpp"

namespace Communication {
namespace Protocol {

typedef unsigned char LocatorIDType[8];

class NullCheckRawExecuteLOBDescriptor {
 public:
  static constexpr unsigned kSize = 2;
  explicit NullCheckRawExecuteLOBDescriptor(const unsigned char* value) noexcept
      : m_sourcetype(value[0]), m_options(value[1]) {}
  bool isNull() const noexcept { return (m_options & (1u << LOBOptions_NullIndicator)) != 0; }
  unsigned char getOptions() const noexcept { return m_options; }
  unsigned char getSourceType() const noexcept { return m_sourcetype; }

 private:
  unsigned char m_sourcetype;
  unsigned char m_options;
};

class RawExecuteLOBDescriptor {
 public:
  static constexpr unsigned kSize = 32;
  explicit RawExecuteLOBDescriptor(const unsigned char* value) noexcept { std::memcpy(m_bytes, value, kSize); }

  unsigned char getSourceType() const noexcept { return m_bytes[0]; }
  unsigned char getOptions() const noexcept { return m_bytes[1]; }
  bool hasData() const noexcept { return (m_bytes[1] & (1u << LOBOptions_DataIncluded)) != 0; }
  std::uint64_t getCharacterSize() const noexcept { return load(4, 8); }
  std::uint64_t getByteSize() const noexcept { return load(12, 8); }
  const LocatorIDType& getLocatorID() const noexcept {
    return *reinterpret_cast<const LocatorIDType*>(m_bytes + 20);
  }
  std::uint32_t getChunkSize() const noexcept { return static_cast<std::uint32_t>(load(28, 4)); }

 private:
  std::uint64_t load(unsigned offset, unsigned size) const noexcept {
    std::uint64_t v = 0;
    for (unsigned i = size; i-- > 0;) v = (v << 8) | m_bytes[offset + i];
    return v;
  }
  unsigned char m_bytes[kSize];
};

}  // namespace Protocol
}  // namespace Communication
