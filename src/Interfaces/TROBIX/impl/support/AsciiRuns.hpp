#pragma once
// Runs of text taken whole by the converters: finding where a run of ASCII
// ends, converting between UTF-8 and CESU-8 the runs they spell alike and
// the supplementary characters between them, sixteen bytes per step, and
// widening a run of ASCII to UCS-2 units. SSE2 is the
// baseline of every processor the toolkit runs on. Only the converters'
// source files include this.

#include <emmintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Copies n <= 16 bytes without a call and without writing past dest + n.
inline void copyUpTo16(unsigned char* dest, const unsigned char* src, std::size_t n) {
  if (n >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, src, 8);
    std::memcpy(&tail, src + n - 8, 8);
    std::memcpy(dest, &head, 8);
    std::memcpy(dest + n - 8, &tail, 8);
  } else if (n >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, src, 4);
    std::memcpy(&tail, src + n - 4, 4);
    std::memcpy(dest, &head, 4);
    std::memcpy(dest + n - 4, &tail, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) dest[i] = src[i];
  }
}

// Converts src from *in to dest from *out sixteen bytes per step, for as long
// as the text consists of whole sequences of one to three bytes, each a lead
// byte (below 0x80, 0xC0-0xDF, 0xE0-0xEF) with its continuation bytes
// (0x80-0xBF), none of them overlong: the text that UTF-8 and CESU-8 spell
// alike, which is copied.
// With stopAtED, a sequence led by 0xED (a surrogate half, in CESU-8 possibly
// a pair) ends such a run too. Where a run ends on a sequence boundary the
// sequence there is offered to special(p, available, to, room, &written),
// which converts one sequence and returns the bytes it took, or 0 to leave
// it; the runs go on after it (and after the special sequences that follow
// it). A short tail is left to the caller's steps. Past what *out reports
// the target holds what it held before; nothing is written past destLength.
template <class Special>
inline void convertPrefix(const unsigned char* src, std::size_t srcLength, unsigned char* dest,
                          std::size_t destLength, bool stopAtED, Special special, std::size_t* in,
                          std::size_t* out) {
  const __m128i c0 = _mm_set1_epi8(static_cast<char>(0xC0));
  const __m128i c80 = _mm_set1_epi8(static_cast<char>(0x80));
  const __m128i f0 = _mm_set1_epi8(static_cast<char>(0xF0));
  const __m128i e0 = _mm_set1_epi8(static_cast<char>(0xE0));
  const __m128i fe = _mm_set1_epi8(static_cast<char>(0xFE));
  const __m128i last = _mm_set_epi8(-1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);  // byte 15
  const __m128i ed = stopAtED ? _mm_set1_epi8(static_cast<char>(0xED)) : _mm_setzero_si128();
  std::size_t base = *in;    // where the current run starts in src
  std::size_t obase = *out;  // and in dest
  std::size_t i = base;      // [base, i) checked out
  std::size_t copied = base;  // [base, copied) written
  std::size_t limit = base + std::min(srcLength - base, destLength - obase);
  // The first two bytes of this block that the previous block's last
  // sequence asks to be continuation bytes (0xFF each).
  __m128i carry = _mm_setzero_si128();
  __m128i saved = _mm_setzero_si128();  // what the last block written of text other than ASCII replaced
  auto to = [&](std::size_t at) { return dest + obase + (at - base); };
  // Writes the run from where the blocks written end up to `end`.
  auto flush = [&](std::size_t end) {
    for (; end - copied >= 16; copied += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to(copied)),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + copied)));
    }
    copyUpTo16(to(copied), src + copied, end - copied);
    copied = end;
  };
  while (limit - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    if (_mm_movemask_epi8(_mm_or_si128(v, carry)) == 0) {
      // All ASCII, nothing to finish from before: nothing else to check.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(to(i)), v);
      copied = i + 16;
      i += 16;
      // Inside a run of ASCII, the usual text, go on four blocks per step:
      // one test of the high bits of 64 bytes instead of four. Mixed text
      // seldom gets here, so it pays nothing for the wider loads.
      while (limit - i >= 64) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 32));
        const __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 48));
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(v0, v1), _mm_or_si128(v2, v3))) != 0) break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to(i)), v0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to(i + 16)), v1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to(i + 32)), v2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to(i + 48)), v3);
        i += 64;
        copied = i;
      }
      continue;
    }
    const __m128i top2 = _mm_and_si128(v, c0);
    const __m128i top4 = _mm_and_si128(v, f0);
    const __m128i cont = _mm_cmpeq_epi8(top2, c80);
    const __m128i other = _mm_cmpeq_epi8(top4, f0);  // leads of four bytes and more
    const __m128i lead = _mm_andnot_si128(other, _mm_cmpeq_epi8(top2, c0));
    const __m128i lead3 = _mm_cmpeq_epi8(top4, e0);
    // A byte must be a continuation exactly when a lead one or two back asks.
    const __m128i wanted = _mm_or_si128(_mm_or_si128(_mm_slli_si128(lead, 1), _mm_slli_si128(lead3, 2)), carry);
    __m128i bad = _mm_or_si128(_mm_xor_si128(cont, wanted), other);
    // Overlong forms are left to the steps, which refuse them: the leads C0
    // and C1, and E0 before a byte below A0 (or at the block's end, where
    // the byte after it is not seen).
    // Most text has none of these leads: one test passes it.
    const __m128i c0c1 = _mm_cmpeq_epi8(_mm_and_si128(v, fe), c0);
    const __m128i isE0 = _mm_cmpeq_epi8(v, e0);
    if (_mm_movemask_epi8(_mm_or_si128(c0c1, isE0)) != 0) {
      const __m128i next = _mm_srli_si128(v, 1);
      const __m128i below_a0 = _mm_or_si128(_mm_cmpeq_epi8(_mm_and_si128(next, e0), c80), last);
      bad = _mm_or_si128(bad, _mm_or_si128(c0c1, _mm_and_si128(isE0, below_a0)));
    }
    if (stopAtED) bad = _mm_or_si128(bad, _mm_cmpeq_epi8(v, ed));
    const int mask = _mm_movemask_epi8(bad);
    if (mask != 0) {
      i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
      // A sequence the run cuts there is left to the steps.
      if ((i > base && (src[i - 1] & 0xC0) == 0xC0) || (i > base + 1 && (src[i - 2] & 0xF0) == 0xE0)) break;
      flush(i);
      // Such sequences come in a row, or with one ASCII byte between them
      // (a blank between emoji): all of them are taken here.
      const std::size_t start = i;
      std::size_t o = obase + (i - base);
      for (;;) {
        std::size_t written = 0;
        const std::size_t used = special(src + i, srcLength - i, dest + o, destLength - o, &written);
        if (used == 0) break;
        i += used;
        o += written;
        if (srcLength - i >= 2 && destLength - o >= 1 && src[i] < 0x80 &&
            (src[i + 1] >= 0xF0 || (stopAtED && src[i + 1] == 0xED))) {
          dest[o++] = src[i++];
        }
      }
      if (i == start) break;
      base = i;
      obase = o;
      copied = base;
      limit = base + std::min(srcLength - base, destLength - obase);
      carry = _mm_setzero_si128();
      continue;
    }
    carry = _mm_or_si128(_mm_srli_si128(lead, 15), _mm_srli_si128(lead3, 14));
    // The block goes out at once, even where its last sequence runs on into
    // the next one: what it held before is kept, should the run end inside
    // that sequence after all.
    saved = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to(i)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to(i)), v);
    copied = i + 16;
    i += 16;
  }
  // Everything before i checked out; step back over a sequence that i cuts.
  if (i > base && (src[i - 1] & 0xC0) == 0xC0) {
    i -= 1;
  } else if (i > base + 1 && (src[i - 2] & 0xF0) == 0xE0) {
    i -= 2;
  }
  if (i < copied) {
    // The cut sequence began in the last block written: its bytes there
    // get back what they held.
    alignas(16) unsigned char before[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(before), saved);
    const std::size_t from = i - (copied - 16);
    copyUpTo16(to(i), before + from, 16 - from);
    copied = i;
  }
  flush(i);
  *in = i;
  *out = obase + (i - base);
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
