#pragma once
// Test helpers for the typed parts: a part in a buffer of its own, built
// empty for writers or from hand-written data bytes for readers. Only the
// component's tests include this header.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Part.hpp"
#include "api/Communication/Protocol/RawLayout.hpp"

namespace Communication {
namespace Protocol {
namespace testing {

using Bytes = std::vector<std::uint8_t>;

// Appends the little-endian bytes of `value`.
template <class T>
void put(Bytes& bytes, T value) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &value, sizeof b);
  bytes.insert(bytes.end(), b, b + sizeof b);
}

inline void put(Bytes& bytes, const char* text) {
  bytes.insert(bytes.end(), text, text + std::strlen(text));
}

class PartBuffer {
 public:
  // An empty part of `kind` with `size` bytes of data space; the space is
  // filled with 0xEE so that bytes a writer forgot stand out.
  explicit PartBuffer(unsigned size, PartKindEnum kind = PartKind_Parameters)
      : m_bytes(kPartHeaderSize + size, 0xEE) {
    Part(raw()).Init(kind, 0, kPartHeaderSize + size);
  }
  // A part of `kind` holding exactly `data` with the given argument count
  // (the 32-bit form when `count` does not fit 16 bits or is -1).
  PartBuffer(PartKindEnum kind, std::int64_t count, const Bytes& data) : PartBuffer(static_cast<unsigned>(data.size()), kind) {
    Part part(raw());
    if (count >= 0 && count < 32767)
      part.setArgumentCountFields(static_cast<std::int16_t>(count), 0);
    else
      part.setArgumentCountFields(-1, static_cast<std::int32_t>(count));
    // The buffer's size came through 32 bits; bounding the copy by it also
    // shows GCC's -O3, which otherwise warns of a write out of bounds.
    const std::size_t n = std::min(data.size(), m_bytes.size() - kPartHeaderSize);
    if (n != 0) std::memcpy(m_bytes.data() + kPartHeaderSize, data.data(), n);
    part.setLength(static_cast<int>(data.size()));
  }

  RawPart* raw() { return reinterpret_cast<RawPart*>(m_bytes.data()); }
  // The data bytes in use.
  Bytes data() const {
    Part part(const_cast<RawPart*>(reinterpret_cast<const RawPart*>(m_bytes.data())));
    return Bytes(m_bytes.begin() + kPartHeaderSize, m_bytes.begin() + kPartHeaderSize + part.getLength());
  }
  std::int16_t smallCount() const {
    std::int16_t v;
    std::memcpy(&v, &m_bytes[2], 2);
    return v;
  }
  std::int32_t bigCount() const {
    std::int32_t v;
    std::memcpy(&v, &m_bytes[4], 4);
    return v;
  }

 private:
  Bytes m_bytes;
};

}  // namespace testing
}  // namespace Protocol
}  // namespace Communication
