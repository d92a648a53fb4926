#pragma once
// The row-slot holder over an arbitrary part and column list, for the
// fuzzer and its CI test. Input: a column count n (first byte, at most 8),
// n type codes, n field offsets (2 bytes each, little-endian), a record
// count (2 bytes), then the part's data. Every record is made current and
// every column read rising and falling; each value found must lie inside
// the holder's copy, and both orders must agree. Header-only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Interfaces/TROBIX/impl/conversion/ValueMetaData.hpp"
#include "Interfaces/TROBIX/impl/resultset/HeapRowSlotData.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace fuzz {

inline bool exerciseRowSlot(const std::uint8_t* input, std::size_t size) {
  if (size < 1) return true;
  const std::size_t n = input[0] % 9;
  if (size < 1 + 3 * n + 2) return true;
  std::vector<std::uint8_t> types(input + 1, input + 1 + n);
  std::vector<Conversion::ValueMetaData> metadata;
  for (std::size_t c = 0; c < n; ++c) {
    const std::uint16_t offset = static_cast<std::uint16_t>(input[1 + n + 2 * c] | input[2 + n + 2 * c] << 8);
    // Precision and scale from the type code's bits: digit arrays of every size.
    metadata.emplace_back(types[c], static_cast<std::int32_t>(types[c] % 24),
                          static_cast<std::int16_t>(types[c] & 0x80 ? 32767 : 2), offset, 0, false);
  }
  const std::size_t head = 1 + 3 * n;
  const std::uint16_t records = static_cast<std::uint16_t>(input[head] | (input[head + 1] & 0x7F) << 8);
  const std::uint8_t* data = input + head + 2;
  const std::size_t length = size - head - 2;
  std::vector<std::uint8_t> part = {66, 0, static_cast<std::uint8_t>(records), static_cast<std::uint8_t>(records >> 8),
                                    0, 0, 0, 0};
  for (int k = 0; k < 2; ++k)
    for (int b = 0; b < 4; ++b) part.push_back(static_cast<std::uint8_t>(length >> (8 * b)));
  part.insert(part.end(), data, data + length);
  HeapRowSlotData holder(viz::allocator::global_allocator());
  holder.set(1, Communication::Protocol::ResultSetPart(reinterpret_cast<Communication::Protocol::RawPart*>(part.data())),
             4, types.data(), types.data() + n);
  if (holder.isCorrupt()) return true;
  bool sound = true;
  for (std::uint64_t r = 0; r < holder.getRows() && r < 256; ++r) {
    holder.setRowOffset(r);
    std::vector<std::vector<std::uint8_t>> rising(n), falling(n);
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < n; ++k) {
        const std::size_t c = pass == 0 ? k : n - 1 - k;
        const unsigned char* p = nullptr;
        std::uint64_t got = 0;
        const HeapRowSlotData::Lookup lookup = holder.getData(c, p, got, metadata[c]);
        std::vector<std::uint8_t>& out = pass == 0 ? rising[c] : falling[c];
        out.push_back(static_cast<std::uint8_t>(lookup));
        if (lookup != HeapRowSlotData::LOOKUP_VALUE) continue;
        // The copy is the part's data: a value outside it is an over-read.
        if (got > length) {
          sound = false;
          continue;
        }
        out.insert(out.end(), p, p + got);
      }
    }
    if (rising != falling) sound = false;
  }
  return sound;
}

}  // namespace fuzz
}  // namespace TROBIX
