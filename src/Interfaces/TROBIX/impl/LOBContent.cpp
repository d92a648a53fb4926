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

// One bit per byte of `word` (bit k for byte k) where the byte is a lead
// byte: anything but 0x80-0xBF.
unsigned leadBits(std::uint64_t word) {
  const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
  return ~static_cast<unsigned>(((continuation >> 7) * 0x0102040810204080ull) >> 56) & 0xFFu;
}

// The walk over the eight bytes at data, when each of their lead bytes
// starts a sequence exactly as long as its table says (the next lead byte
// stands where it ends), with 16 bytes readable: the characters (their lead
// bytes) and in `bytes` where the last of them ends; 0 otherwise.
int block(const unsigned char* data, std::size_t& bytes) {
  std::uint64_t low;
  std::uint64_t high;
  std::memcpy(&low, data, 8);
  std::memcpy(&high, data + 8, 8);
  const unsigned leads = leadBits(low) | leadBits(high) << 8;
  if ((leads & 1u) == 0) return 0;
  int count = 0;
  for (unsigned rest = leads & 0xFFu; rest != 0; rest &= rest - 1) {
    const unsigned at = static_cast<unsigned>(__builtin_ctz(rest));
    const unsigned after = leads >> (at + 1);
    if (after == 0) return 0;
    const unsigned next = at + 1 + static_cast<unsigned>(__builtin_ctz(after));
    if (next - at != viz::UC::impl::UTF8_element_size[data[at]]) return 0;
    bytes = next;
    ++count;
  }
  return count;
}

// Walks at most `limit` characters (negative: no limit); returns the bytes
// passed and the characters counted.
std::size_t walk(const unsigned char* data, std::size_t size, std::int64_t limit, std::int64_t& counted) {
  std::size_t pos = 0;
  counted = 0;
  while (pos < size && (limit < 0 || counted < limit)) {
    // Eight bytes at a time where no sequence can be cut and no limit met.
    if (size - pos >= 16 && (limit < 0 || limit - counted >= 8)) {
      std::uint64_t word;
      std::memcpy(&word, data + pos, 8);
      if ((word & kHighBits) == 0) {
        pos += 8;
        counted += 8;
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
