#pragma once
// Small helpers of the data buffer: address alignment, the 32-bit size
// check every size and offset of a buffer passes, and the length prefix of
// variable-length values.
//
// Length prefix: the value's length written like a UTF-8 character, 1 to 6
// bytes, up to 31 bits. First byte 0x00-0x7F: 1 byte; 0xC2-0xDF: 2; 0xE0-
// 0xEF: 3; 0xF0-0xF7: 4; 0xF8-0xFB: 5; 0xFC-0xFD: 6; 0x80-0xC1, 0xFE and
// 0xFF are invalid. Continuation bytes add their low 6 bits, most
// significant first; their top bits are ignored. Length 128 is C2 80.

#include <cstddef>
#include <cstdint>

namespace UnifiedTable {
namespace DataBufferTools {

// The smallest address at or above `p` that is a multiple of `alignment`;
// alignment 0 raises the assertion "alignment > 0".
const unsigned char* alignAddress(const unsigned char* p, std::uint32_t alignment);
inline unsigned char* alignAddress(unsigned char* p, std::uint32_t alignment) {
  return const_cast<unsigned char*>(alignAddress(static_cast<const unsigned char*>(p), alignment));
}
inline bool addressIsAligned(const void* p, std::uint32_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// `s` as 32 bits; above 4,294,967,295 raises Diagnose::AssertError "Size
// overflow detected".
std::uint32_t convertSize(std::uint64_t s);

// Decodes the prefix at `p` with `available` bytes readable there. Answers
// the prefix's byte count (1 to 6) and stores the length, or 0 for an
// invalid first byte or too few bytes.
std::uint32_t decodeLengthPrefix(const unsigned char* p, std::size_t available, std::uint32_t& length);
// The prefix's byte count for `length` (below 2^31), and the writing form:
// stores it at `p` and answers the count.
std::uint32_t lengthPrefixSize(std::uint32_t length);
std::uint32_t encodeLengthPrefix(std::uint32_t length, unsigned char* p);

// Receives the var pages of a block one after the other.
class FetchChunkReceiver {
 public:
  virtual void processChunk(const unsigned char* data, std::uint32_t length) = 0;
  virtual ~FetchChunkReceiver() = default;
};

}  // namespace DataBufferTools
}  // namespace UnifiedTable
