#include "kardo/src/krn/ha/haxxcrc32.h"

#include <cpuid.h>
#include <emmintrin.h>
#include <stdint.h>
#include <string.h>
#include <wmmintrin.h>

#include "kardo/src/krn/ha/haxxcrc32i.h"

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

}  // namespace

uint32_t impl::haCrc32Slicing(uint32_t h, const unsigned char* p, size_t n) {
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

bool impl::haCrc32ClmulPresent() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) != 0;
}

namespace {

// Carries the 128 message bits in x over the next 128 (k: the constants for
// that distance, one per half).
__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

__attribute__((target("pclmul"))) inline __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

}  // namespace

// Four lanes of 128 bits are folded forward by 512 bits per step, then into
// one lane; what is left of the message is one 16-byte block whose CRC from a
// zero register is the register for the whole, and the tail follows by table.
__attribute__((target("pclmul"))) uint32_t impl::haCrc32Clmul(uint32_t h, const unsigned char* p, size_t n) {
  if (n < 64) return haCrc32Slicing(h, p, n);
  const __m128i k512 = _mm_set_epi64x(0x1c6e41596LL, 0x154442bd4LL);
  const __m128i k128 = _mm_set_epi64x(0x0ccaa009eLL, 0x1751997d0LL);
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(h)));
  __m128i x1 = load(p + 16);
  __m128i x2 = load(p + 32);
  __m128i x3 = load(p + 48);
  p += 64;
  n -= 64;
  for (; n >= 64; n -= 64, p += 64) {
    x0 = _mm_xor_si128(fold(x0, k512), load(p));
    x1 = _mm_xor_si128(fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(fold(x3, k512), load(p + 48));
  }
  __m128i x = _mm_xor_si128(fold(x0, k128), x1);
  x = _mm_xor_si128(fold(x, k128), x2);
  x = _mm_xor_si128(fold(x, k128), x3);
  for (; n >= 16; n -= 16, p += 16) x = _mm_xor_si128(fold(x, k128), load(p));
  unsigned char last[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(last), x);
  return haCrc32Slicing(haCrc32Slicing(0, last, sizeof last), p, n);
}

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
  static const bool clmul = impl::haCrc32ClmulPresent();
  const uint32_t h = ~context->Hash;
  context->Hash = ~(clmul ? impl::haCrc32Clmul(h, bytes, length) : impl::haCrc32Slicing(h, bytes, length));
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
