#include "Interfaces/TROBIX/impl/LOBContent.hpp"

#include <cstdint>
#include <cstring>

#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/unicode.hpp"

namespace TROBIX {
namespace Conversion {
namespace {

using namespace Communication::Protocol;

// Walks at most `limit` characters (negative: no limit); returns the bytes
// passed and the characters counted.
std::size_t walk(const unsigned char* data, std::size_t size, std::int64_t limit, std::int64_t& counted) {
  std::size_t pos = 0;
  counted = 0;
  while (pos < size && (limit < 0 || counted < limit)) {
    // ASCII, a character a byte, eight bytes at a time.
    if (size - pos >= 8 && (limit < 0 || limit - counted >= 8)) {
      std::uint64_t word;
      std::memcpy(&word, data + pos, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        pos += 8;
        counted += 8;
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
