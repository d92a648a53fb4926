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

// Bytes past the eighth (a filler field) are zero.
inline void putLE(Bytes& bytes, std::uint64_t value, int size) {
  for (int b = 0; b < size; ++b) bytes.push_back(b < 8 ? static_cast<std::uint8_t>(value >> (8 * b)) : 0);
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

// A reply segment of `kind` (2 reply, 5 error) with `functionCode`, holding
// the given parts, each padded to 8.
inline Bytes replySegmentBytes(std::uint8_t kind, std::int16_t functionCode, const std::vector<Bytes>& parts) {
  Bytes body;
  for (Bytes p : parts) {
    while (p.size() % 8 != 0) p.push_back(0);
    body.insert(body.end(), p.begin(), p.end());
  }
  Bytes bytes;
  putLE(bytes, 24 + body.size(), 4);  // segment length
  putLE(bytes, 0, 4);                 // segment offset
  putLE(bytes, parts.size(), 2);      // number of parts
  putLE(bytes, 1, 2);                 // segment number
  bytes.push_back(kind);
  bytes.push_back(0);  // reply segment options
  putLE(bytes, static_cast<std::uint16_t>(functionCode), 2);
  putLE(bytes, 0, 8);  // filler
  bytes.insert(bytes.end(), body.begin(), body.end());
  return bytes;
}

}  // namespace testsupport
}  // namespace TROBIX
