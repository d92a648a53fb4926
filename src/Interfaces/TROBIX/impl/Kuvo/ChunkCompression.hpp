#pragma once
// The two codecs that shrink a chunk's segments on the socket.
//
// FillCompress works on 4-byte units (two UCS-2 code units) and replaces runs
// of identical fill units, each code unit a NUL or a blank, by a run record:
//   t | L units... | C code | L units... | ... | t tail bytes
// t: the source length mod 4; L: a literal count (255 = 254 units and another
// count follows); C: a run of 1 to 255 equal fill units; code: bit 0 blank in
// the first code unit, bit 1 blank in the second. Example: 61 62 20 20 gives
// 00 01 61 62 20 20; eight zero bytes give 00 00 02 00.
//
// UCS2Compress stores runs of code units below 128 in one byte each:
//   W units... | N bytes... | W units... | ... [last code unit raw]
// W: a wide count (255 = 254 units and another W follows); N: 2 to 253 narrow
// code units. A single code unit travels raw. Example: 0061 00E9 0062 0063
// gives 02 61 00 E9 00 02 62 63.
//
// The encoders write at most the bounds below and take no capacity: callers
// reserve serialized_chunk_size. The decoders read untrusted streams: they
// take the destination capacity and return kCorrupt, with nothing written
// past the capacity, for a stream that ends inside a group or would overflow.

#include <cstdint>

#include "Interfaces/TROBIX/impl/Kuvo/KuvoTypes.hpp"

namespace TROBIX {

class FillCompress {
 public:
  static constexpr std::uint64_t kCorrupt = ~std::uint64_t{0};
  // At most length + length / 1016 + 2 bytes.
  static std::uint64_t compressLittleEndian(const void* source, std::uint64_t length, void* dest) noexcept;
  static std::uint64_t compress(const void* source, std::uint64_t length, void* dest) noexcept {
    return compressLittleEndian(source, length, dest);
  }
  // The bytes written, or kCorrupt.
  static std::uint64_t decompress(const void* source, std::uint64_t length, void* dest,
                                  std::uint64_t capacity) noexcept;
  static constexpr std::uint64_t bound(std::uint64_t length) noexcept { return length + length / 1016 + 2; }
};

class UCS2Compress {
 public:
  static constexpr std::uint64_t kCorrupt = ~std::uint64_t{0};
  // A trailing odd byte is ignored. At most length + length / 508 + 1 bytes.
  static std::uint64_t compressLittleEndian(const void* source, std::uint64_t length, void* dest) noexcept;
  static std::uint64_t compress(const void* source, std::uint64_t length, void* dest) noexcept {
    return compressLittleEndian(source, length, dest);
  }
  static std::uint64_t decompress(const void* source, std::uint64_t length, void* dest,
                                  std::uint64_t capacity) noexcept;
  static constexpr std::uint64_t bound(std::uint64_t length) noexcept { return length + length / 508 + 1; }
};

// The chunk data bytes (after the chunk's own length word) that a chunk with
// this header can need at most once serialized; saturates at the largest
// count when the header's sizes would overflow.
std::uint64_t serialized_chunk_size(const BdxChunkHeader_v0_0& header) noexcept;

}  // namespace TROBIX
