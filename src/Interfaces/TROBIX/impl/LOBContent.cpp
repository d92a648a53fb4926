#include "Interfaces/TROBIX/impl/LOBContent.hpp"

#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/unicode.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// One bit per byte of `word` (bit k for byte k) where the byte's high bit
// is set; `word` holds no other bits.
unsigned byteBits(std::uint64_t word) {
  return static_cast<unsigned>(((word >> 7) * 0x0102040810204080ull) >> 56);
}

// Bits set in a 16-bit mask, without the library call that
// __builtin_popcount becomes where the target has no popcount instruction.
int bitCount(unsigned x) {
  x = x - ((x >> 1) & 0x5555u);
  x = (x & 0x3333u) + ((x >> 2) & 0x3333u);
  x = (x + (x >> 4)) & 0x0F0Fu;
  return static_cast<int>((x + (x >> 8)) & 0x1Fu);
}

// The bytes of 16 by kind, one bit per byte: continuation bytes (0x80-0xBF),
// and lead bytes of at least 2, 3, 4 and 5 bytes.
struct ByteKinds {
  unsigned continuation = 0;
  unsigned atLeast2 = 0;
  unsigned atLeast3 = 0;
  unsigned atLeast4 = 0;
  unsigned atLeast5 = 0;
};

ByteKinds kindsOf(const unsigned char* data) {
  ByteKinds kinds;
  for (unsigned half = 0; half < 2; ++half) {
    std::uint64_t word;
    std::memcpy(&word, data + 8 * half, 8);
    // Bit 7 of each byte, then bits 6, 5, 4 and 3 moved up to bit 7.
    const std::uint64_t b7 = word & kHighBits;
    const std::uint64_t b6 = b7 & (word << 1);
    const std::uint64_t b5 = b6 & (word << 2);
    const std::uint64_t b4 = b5 & (word << 3);
    const std::uint64_t b3 = b4 & (word << 4);
    const unsigned shift = 8 * half;
    kinds.continuation |= byteBits(b7 & ~(word << 1) & kHighBits) << shift;
    kinds.atLeast2 |= byteBits(b6) << shift;
    kinds.atLeast3 |= byteBits(b5) << shift;
    kinds.atLeast4 |= byteBits(b4) << shift;
    kinds.atLeast5 |= byteBits(b3) << shift;
  }
  return kinds;
}

// The walk over the 16 bytes at data, starting at a lead byte, when each of
// their lead bytes starts a sequence exactly as long as its table says (the
// continuation bytes are exactly those the leads call for): the characters
// whose sequences end within the 16 bytes, and in `bytes` where the last of
// them ends; 0 otherwise (also for leads of 5 or 6 bytes, left to the walk
// byte by byte).
int block(const unsigned char* data, std::size_t& bytes) {
  const ByteKinds kinds = kindsOf(data);
  if (kinds.atLeast5 != 0) return 0;
  const unsigned wanted = ((kinds.atLeast2 << 1) | (kinds.atLeast3 << 2) | (kinds.atLeast4 << 3)) & 0xFFFFu;
  if (wanted != kinds.continuation) return 0;
  const unsigned leads = ~kinds.continuation & 0xFFFFu;
  const int count = bitCount(leads);
  const unsigned last = 31u - static_cast<unsigned>(__builtin_clz(leads));
  // A last sequence running past the 16 bytes is for the next step.
  if (last + viz::UC::impl::UTF8_element_size[data[last]] > 16) {
    bytes = last;
    return count - 1;
  }
  bytes = 16;
  return count;
}

// Walks at most `limit` characters (negative: no limit); returns the bytes
// passed and the characters counted.
std::size_t walk(const unsigned char* data, std::size_t size, std::int64_t limit, std::int64_t& counted) {
  std::size_t pos = 0;
  counted = 0;
  while (pos < size && (limit < 0 || counted < limit)) {
    // Sixteen bytes at a time where no sequence can be cut and no limit met.
    if (size - pos >= 16 && (limit < 0 || limit - counted >= 16)) {
      std::uint64_t low;
      std::uint64_t high;
      std::memcpy(&low, data + pos, 8);
      std::memcpy(&high, data + pos + 8, 8);
      if (((low | high) & kHighBits) == 0) {
        pos += 16;
        counted += 16;
        continue;
      }
      std::size_t bytes = 0;
      if (const int characters = block(data + pos, bytes)) {
        pos += bytes;
        counted += characters;
        continue;
      }
    }
    const std::size_t length = viz::UC::impl::UTF8_element_size[data[pos]];
    if (length > size - pos) return pos;  // cut: the next chunk brings it whole
    ++counted;
    if (length == 0) return size;
    pos += length;
  }
  return pos;
}

}  // namespace

DataTypeCodeEnum lobContentType(DataTypeCodeType declared, unsigned char sourcetype) {
  switch (declared.getValue()) {
    case TypeCode_CLOB:
      return TypeCode_CLOB;
    case TypeCode_NCLOB:
    case TypeCode_NLOCATOR:
    case TypeCode_TEXT:
    case TypeCode_BINTEXT:
      return TypeCode_NCLOB;
    case TypeCode_BLOB:
      return TypeCode_BLOB;
    case TypeCode_LOCATOR:
      return sourcetype == LOBSourceType_CLOB    ? TypeCode_CLOB
             : sourcetype == LOBSourceType_NCLOB ? TypeCode_NCLOB
                                                 : TypeCode_BLOB;
    default:
      return TypeCode_NULL;
  }
}

std::int64_t cesu8ChunkCharacters(const unsigned char* data, std::size_t size) {
  std::int64_t counted = 0;
  walk(data, size, -1, counted);
  return counted;
}

std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters) {
  std::int64_t counted = 0;
  return walk(data, size, characters, counted);
}

std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters,
                                std::int64_t& counted) {
  return walk(data, size, characters, counted);
}

support::UC::char_encoding lobTextEncoding(support::UC::char_encoding encoding) {
  if (encoding == support::UC::CHAR_ENCODING_UTF16_BE) return support::UC::CHAR_ENCODING_UCS2_BE;
  if (encoding == support::UC::CHAR_ENCODING_UTF16_LE) return support::UC::CHAR_ENCODING_UCS2_LE;
  return encoding;
}

}  // namespace Conversion
}  // namespace TROBIX
