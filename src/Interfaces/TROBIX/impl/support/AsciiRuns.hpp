#pragma once
// Runs of ASCII text taken whole by the converters: finding where a run ends
// sixteen bytes per step, and widening a run to UCS-2 units. SSE2 is the
// baseline of every processor the toolkit runs on. Only the converters'
// source files include this.

#include <emmintrin.h>

#include <cstddef>

namespace support {
namespace legacy {
namespace impl {

// The number of bytes below 0x80 at the start of p[0, n).
inline std::size_t asciiPrefix(const unsigned char* p, std::size_t n) {
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const int high = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (high != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(high)));
  }
  while (i < n && p[i] < 0x80) ++i;
  return i;
}

// Writes the n ASCII bytes at src as n UCS-2 units of the given byte order
// (2n bytes) at dest.
inline void widenAscii(const unsigned char* src, std::size_t n, unsigned char* dest, bool littleEndian) {
  const __m128i zero = _mm_setzero_si128();
  std::size_t i = 0;
  for (; n - i >= 16; i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i lo = littleEndian ? _mm_unpacklo_epi8(v, zero) : _mm_unpacklo_epi8(zero, v);
    const __m128i hi = littleEndian ? _mm_unpackhi_epi8(v, zero) : _mm_unpackhi_epi8(zero, v);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + 2 * i + 16), hi);
  }
  for (; i < n; ++i) {
    dest[2 * i + (littleEndian ? 0 : 1)] = src[i];
    dest[2 * i + (littleEndian ? 1 : 0)] = 0;
  }
}

// Copies a sequence of at most a few bytes without a call.
inline void copyShort(unsigned char* dest, const unsigned char* src, unsigned n) {
  for (unsigned i = 0; i < n; ++i) dest[i] = src[i];
}

}  // namespace impl
}  // namespace legacy
}  // namespace support
