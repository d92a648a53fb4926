#pragma once
// Hand-written wire bytes of parts and options for tests of the code that
// reads them: a part header (kind, attributes 0, argument count, big count
// 0, buffer length and size both the data length, little endian) followed by
// the data. Header-only; for tests only.

#include <cstdint>
#include <vector>

namespace TROBIX {
namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

inline void putLE(Bytes& bytes, std::uint64_t value, int size) {
  for (int b = 0; b < size; ++b) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
}

inline Bytes partBytes(std::uint8_t kind, std::int16_t count, const Bytes& data) {
  Bytes bytes = {kind, 0};
  putLE(bytes, static_cast<std::uint16_t>(count), 2);
  putLE(bytes, 0, 4);
  putLE(bytes, data.size(), 4);
  putLE(bytes, data.size(), 4);
  bytes.insert(bytes.end(), data.begin(), data.end());
  return bytes;
}

// Options: key, type code, value.
inline Bytes intOption(std::uint8_t key, std::int32_t value) {
  Bytes bytes = {key, 0x03};
  putLE(bytes, static_cast<std::uint32_t>(value), 4);
  return bytes;
}
inline Bytes boolOption(std::uint8_t key, bool value) { return {key, 0x1C, static_cast<std::uint8_t>(value)}; }

// A part of options in the given order.
inline Bytes optionsPart(std::uint8_t kind, const std::vector<Bytes>& options) {
  Bytes data;
  for (const Bytes& o : options) data.insert(data.end(), o.begin(), o.end());
  return partBytes(kind, static_cast<std::int16_t>(options.size()), data);
}

}  // namespace testsupport
}  // namespace TROBIX
