#include "Interfaces/TROBIX/impl/lob/LOBContent.hpp"

#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "viz/base/unicode.hpp"

namespace TROBIX {
namespace {

using namespace Communication::Protocol;

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// The walk over the 16 bytes at data, starting at a lead byte, when each of
// their lead bytes starts a sequence exactly as long as its table says (the
// continuation bytes are exactly those the leads call for): the characters
// whose sequences end within the 16 bytes, and in `bytes` where the last of
// them ends; 0 otherwise (also for leads of 5 or 6 bytes, left to the walk
// byte by byte). Works on bit 7 of each byte of two words, the other bits of
// a byte moved up to bit 7 by shifts that cannot reach the next byte's.
int block(const unsigned char* data, std::size_t& bytes) {
  std::uint64_t carry = 0;  // continuation bytes the first word's leads call for in the second
  int count = 0;
  unsigned last = 0;
  for (unsigned half = 0; half < 2; ++half) {
    std::uint64_t word;
    std::memcpy(&word, data + 8 * half, 8);
    const std::uint64_t atLeast2 = word & (word << 1) & kHighBits;  // 0xC0-0xFF
    const std::uint64_t atLeast3 = atLeast2 & (word << 2);           // 0xE0-0xFF
    const std::uint64_t atLeast4 = atLeast3 & (word << 3);           // 0xF0-0xFF
    if ((atLeast4 & (word << 4)) != 0) return 0;                     // 0xF8-0xFF
    const std::uint64_t continuation = word & ~(word << 1) & kHighBits;
    if (((atLeast2 << 8) | (atLeast3 << 16) | (atLeast4 << 24) | carry) != continuation) return 0;
    carry = (atLeast2 >> 56) | (atLeast3 >> 48) | (atLeast4 >> 40);
    const std::uint64_t leads = ~continuation & kHighBits;
    count += static_cast<int>(((leads >> 7) * 0x0101010101010101ull) >> 56);
    if (leads != 0) last = 8 * half + static_cast<unsigned>(63 - __builtin_clzll(leads)) / 8;
  }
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
std::size_t walk(const unsigned char* data, std::size_t size, std::int64_t limit, std::int64_t& counted,
                 bool endsValue) {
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
    if (length > size - pos) {
      // Cut: the next chunk brings it whole, but nothing follows the value's
      // end.
      if (!endsValue) return pos;
      ++counted;
      return size;
    }
    ++counted;
    if (length == 0) return size;
    pos += length;
  }
  return pos;
}

// Whether a high (A0-AF) or low (B0-BF) half of a surrogate pair starts at
// data[at]: ED and its second byte, within the first `end` bytes.
bool highHalfAt(const unsigned char* data, std::size_t at, std::size_t end) {
  return at + 1 < end && ::support::UC::leadsHighHalf(data + at);
}
bool lowHalfAt(const unsigned char* data, std::size_t at, std::size_t end) {
  return at + 1 < end && ::support::UC::leadsLowHalf(data + at);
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

std::int64_t cesu8ChunkCharacters(const unsigned char* data, std::size_t size, bool endsValue) {
  std::int64_t counted = 0;
  walk(data, size, -1, counted, endsValue);
  return counted;
}

std::int64_t cesu8CodePoints(const unsigned char* data, std::size_t size) {
  // 0xED only ever leads a sequence: each one found can start a pair.
  std::int64_t pairs = 0;
  const unsigned char* p = data;
  while (size >= 6 && p + 6 <= data + size) {
    const void* found = std::memchr(p, 0xED, static_cast<std::size_t>(data + size - 5 - p));
    if (found == nullptr) break;
    p = static_cast<const unsigned char*>(found);
    if (::support::UC::leadsSurrogatePair(p)) {
      ++pairs;
      p += 6;
    } else {
      ++p;
    }
  }
  return cesu8ChunkCharacters(data, size) - pairs;
}

std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters,
                                bool endsValue) {
  std::int64_t counted = 0;
  return walk(data, size, characters, counted, endsValue);
}

std::size_t cesu8CharacterBytes(const unsigned char* data, std::size_t size, std::int64_t characters,
                                std::int64_t& counted, bool endsValue) {
  return walk(data, size, characters, counted, endsValue);
}

bool cesu8EndsCut(const unsigned char* data, std::size_t size) {
  for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
    const unsigned char b = data[size - back];
    // The last byte that can lead: cut when its sequence wants more.
    if ((b & 0xC0) != 0x80) return viz::UC::impl::UTF8_element_size[b] > back;
  }
  return false;
}

bool cesu8LoneSurrogate(const unsigned char* data, std::size_t size, std::size_t end, bool lowOpens) {
  // In well-formed text a high half starts at i exactly where a low half
  // starts at i + 3 (0xED only ever leads a sequence). Text beyond the basic
  // plane holds a pair every few bytes: the sixteen positions of a block are
  // compared at once; ASCII is passed over 64 bytes at a time.
  for (std::size_t j = 0; j < 3 && j < size; ++j) {
    if (lowHalfAt(data, j, end) && !(j == 0 && lowOpens)) return true;
  }
  const __m128i ed = _mm_set1_epi8(static_cast<char>(0xED));
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i a0 = _mm_set1_epi8(static_cast<char>(0xA0));
  const __m128i b0 = _mm_set1_epi8(static_cast<char>(0xB0));
  const auto load = [data](std::size_t at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at)); };
  // Positions i to i + 15 compared, bytes i to i + 19 read.
  const auto blockBad = [&](std::size_t i) {
    const __m128i high = _mm_and_si128(_mm_cmpeq_epi8(load(i), ed), _mm_cmpeq_epi8(_mm_and_si128(load(i + 1), f0), a0));
    const __m128i low = _mm_and_si128(_mm_cmpeq_epi8(load(i + 3), ed), _mm_cmpeq_epi8(_mm_and_si128(load(i + 4), f0), b0));
    return _mm_movemask_epi8(_mm_xor_si128(high, low)) != 0;
  };
  std::size_t i = 0;
  while (i + 68 <= size) {
    const __m128i any = _mm_or_si128(_mm_or_si128(_mm_or_si128(load(i), load(i + 16)), _mm_or_si128(load(i + 32), load(i + 48))),
                                     load(i + 52));
    if (_mm_movemask_epi8(any) != 0 && (blockBad(i) || blockBad(i + 16) || blockBad(i + 32) || blockBad(i + 48))) {
      return true;
    }
    i += 64;
  }
  for (; i + 20 <= size; i += 16) {
    if (blockBad(i)) return true;
  }
  for (; i < size; ++i) {
    if (highHalfAt(data, i, end) && !(i + 6 <= end && lowHalfAt(data, i + 3, end))) return true;
    if (i >= 3 && lowHalfAt(data, i, end) && !highHalfAt(data, i - 3, end)) return true;
  }
  return false;
}

support::UC::char_encoding lobTextEncoding(support::UC::char_encoding encoding) {
  if (encoding == support::UC::CHAR_ENCODING_UTF16_BE) return support::UC::CHAR_ENCODING_UCS2_BE;
  if (encoding == support::UC::CHAR_ENCODING_UTF16_LE) return support::UC::CHAR_ENCODING_UCS2_LE;
  return encoding;
}

}  // namespace TROBIX
