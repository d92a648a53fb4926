#include "kardo/src/krn/ha/haxxcrc32.h"

#include <stdint.h>
#include <string.h>

namespace {

// Slicing tables: entry[0] is the byte-at-a-time table; entry[k][b] is the
// register contribution of byte b followed by k zero bytes, so eight table
// look-ups, one per byte of a word, advance the register by eight bytes.
struct CrcTables {
  uint32_t entry[8][256];
  constexpr CrcTables() : entry() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
      entry[0][i] = c;
    }
    for (int k = 1; k < 8; ++k) {
      for (uint32_t i = 0; i < 256; ++i) {
        entry[k][i] = (entry[k - 1][i] >> 8) ^ entry[0][entry[k - 1][i] & 0xFF];
      }
    }
  }
};

constexpr CrcTables kCrcTables;

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the eight-byte step reads the message as little-endian words"
#endif

uint32_t crcBytes(uint32_t h, const unsigned char* p, size_t n) {
  const uint32_t(&t)[8][256] = kCrcTables.entry;
  for (; n >= 8; n -= 8, p += 8) {
    uint32_t low;
    uint32_t high;
    memcpy(&low, p, 4);
    memcpy(&high, p + 4, 4);
    low ^= h;
    h = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
        t[3][high & 0xFF] ^ t[2][(high >> 8) & 0xFF] ^ t[1][(high >> 16) & 0xFF] ^ t[0][high >> 24];
  }
  for (; n > 0; --n, ++p) h = (h >> 8) ^ t[0][(h ^ *p) & 0xFF];
  return h;
}

}  // namespace

extern "C" {

void haCRC32Init(haCRC32Context* context) {
  if (context == nullptr) return;
  context->Hash = 0;
  context->Computed = 0;
}

void haCRC32Update(haCRC32Context* context, const unsigned char* bytes,
                   unsigned int length) {
  if (context == nullptr || bytes == nullptr || length == 0) return;
  // The stored value is the finished CRC so far; complementing it restores the
  // running register, which lets one CRC continue over several calls.
  context->Hash = ~crcBytes(~context->Hash, bytes, length);
}

void haCRC32Final(haCRC32Context* context, unsigned char digest[4]) {
  if (context == nullptr || digest == nullptr) return;
  digest[0] = static_cast<unsigned char>(context->Hash >> 24);
  digest[1] = static_cast<unsigned char>(context->Hash >> 16);
  digest[2] = static_cast<unsigned char>(context->Hash >> 8);
  digest[3] = static_cast<unsigned char>(context->Hash);
  context->Computed = 1;
}

}  // extern "C"
