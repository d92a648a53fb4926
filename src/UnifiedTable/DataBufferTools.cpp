/*
 * Rounds addresses up, narrows sizes to 32 bits with a check, and reads and writes length
 * prefixes. The encoder takes the byte count from lengthPrefixSize while the decoder derives it
 * from the first byte, so the size thresholds, the lead bytes and the decoder's ranges must change
 * together. The functions keep no state between calls.
 */
#include "UnifiedTable/DataBufferTools.hpp"

#include "BasisClient/Diagnose/Assert.hpp"
#include "UnifiedTable/impl/Assert.hpp"

namespace UnifiedTable {
namespace DataBufferTools {

const unsigned char* alignAddress(const unsigned char* p, std::uint32_t alignment) {
  UNIFIEDTABLE_ASSERT(alignment > 0);
  const std::uintptr_t a = reinterpret_cast<std::uintptr_t>(p);
  std::uintptr_t aligned;
  if ((alignment & (alignment - 1)) == 0) {
    // Address 13 with alignment 8 gives 20 with the low three bits cleared, 16. The mask works
    // only for powers of two; alignment 12 takes the remainder branch, 13 + 11 = 24.
    aligned = (a + alignment - 1) & ~static_cast<std::uintptr_t>(alignment - 1);
  } else {
    const std::uintptr_t rest = a % alignment;
    aligned = rest == 0 ? a : a + (alignment - rest);
  }
  return p + (aligned - a);
}

std::uint32_t convertSize(std::uint64_t s) {
  if (s > 4294967295U) {
    Diagnose::AssertError e(__FILE__, __LINE__, "Size overflow detected", "s <= (4294967295U)");
    viz::tThrow(e);
  }
  return static_cast<std::uint32_t>(s);
}

std::uint32_t decodeLengthPrefix(const unsigned char* p, std::size_t available, std::uint32_t& length) {
  if (available == 0) return 0;
  const unsigned char first = p[0];
  std::uint32_t bytes;
  std::uint32_t value;
  if (first < 0x80) {
    length = first;
    return 1;
  } else if (first < 0xC2) {
    // 0xC0 and 0xC1 could only start lengths below 0x80, which take the one-byte form.
    return 0;
  } else if (first < 0xE0) {
    bytes = 2;
    value = first & 0x1F;
  } else if (first < 0xF0) {
    bytes = 3;
    value = first & 0x0F;
  } else if (first < 0xF8) {
    bytes = 4;
    value = first & 0x07;
  } else if (first < 0xFC) {
    bytes = 5;
    value = first & 0x03;
  } else if (first < 0xFE) {
    bytes = 6;
    value = first & 0x01;
  } else {
    return 0;
  }
  // `length` is still unassigned here, so a failed decode leaves the caller's value alone.
  if (available < bytes) return 0;
  for (std::uint32_t i = 1; i < bytes; ++i) value = (value << 6) | (p[i] & 0x3F);
  length = value;
  return bytes;
}

std::uint32_t lengthPrefixSize(std::uint32_t length) {
  if (length < 0x80) return 1;
  if (length < 0x800) return 2;
  if (length < 0x10000) return 3;
  if (length < 0x200000) return 4;
  if (length < 0x4000000) return 5;
  return 6;
}

std::uint32_t encodeLengthPrefix(std::uint32_t length, unsigned char* p) {
  static const unsigned char kLead[] = {0x00, 0x00, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
  const std::uint32_t bytes = lengthPrefixSize(length);
  if (bytes == 1) {
    p[0] = static_cast<unsigned char>(length);
    return 1;
  }
  // Filled from the back, so what remains of the length fits beside the lead bits: 300 stores AC,
  // leaves 4 and becomes C4 AC.
  for (std::uint32_t i = bytes - 1; i > 0; --i) {
    p[i] = static_cast<unsigned char>(0x80 | (length & 0x3F));
    length >>= 6;
  }
  p[0] = static_cast<unsigned char>(kLead[bytes] | length);
  return bytes;
}

}  // namespace DataBufferTools
}  // namespace UnifiedTable
