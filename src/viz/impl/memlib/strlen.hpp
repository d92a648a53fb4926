#pragma once
// The toolkit's C-string routines as inline functions; strlen.cpp instantiates
// them as the exported C functions and their hidden twins. Scans read whole
// aligned 16-byte blocks, never one beyond the block holding the terminator
// (or, for the bounded scans, one that begins at or beyond the bound), so they
// never touch a page the string does not reach. Wide strings are the
// platform's 4-byte wchar_t.

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

#include "viz/impl/memlib/memlib.hpp"

// The scans read the whole aligned block around a string's start and end.
#define VIZ_MEMLIB_SCAN __attribute__((no_sanitize("address", "thread")))

// The hidden twins of the exported string routines (defined in strlen.cpp).
extern "C" {
__attribute__((visibility("hidden"))) std::size_t strlen_impl(const char* s) noexcept;
__attribute__((visibility("hidden"))) std::size_t strnlen_impl(const char* s,
                                                               std::size_t max_size) noexcept;
__attribute__((visibility("hidden"))) std::size_t wcslen_impl(const wchar_t* s) noexcept;
__attribute__((visibility("hidden"))) std::size_t wcsnlen_impl(const wchar_t* s,
                                                               std::size_t max_size) noexcept;
__attribute__((visibility("hidden"))) char* strcpy_impl(char* dst, const char* src) noexcept;
__attribute__((visibility("hidden"))) wchar_t* wcscpy_impl(wchar_t* dst,
                                                           const wchar_t* src) noexcept;
__attribute__((visibility("hidden"))) char* strcat_impl(char* dst, const char* src) noexcept;
__attribute__((visibility("hidden"))) wchar_t* wcscat_impl(wchar_t* dst,
                                                           const wchar_t* src) noexcept;
}

namespace viz {

namespace impl {
namespace memlib {

typedef std::uint32_t __attribute__((may_alias, aligned(1))) UnalignedWide;

// Bits of the zero bytes (wide: zero 4-byte lanes, 4 bits each) in the aligned
// block at p.
VIZ_MEMLIB_SCAN inline unsigned zeroMask(const char* block, bool wide) {
  const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(block));
  const __m128i z = _mm_setzero_si128();
  return static_cast<unsigned>(
      _mm_movemask_epi8(wide ? _mm_cmpeq_epi32(v, z) : _mm_cmpeq_epi8(v, z)));
}

// Byte distance from start to the first zero unit (1 or 4 bytes) at or after
// start, scanning no block that begins at or beyond limit (an address);
// answers limit - start when the scan stops there. start must lie below limit.
VIZ_MEMLIB_SCAN inline std::size_t scanZero(const char* start, std::uintptr_t limit, bool wide) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(start);
  std::uintptr_t block = begin & ~std::uintptr_t{15};
  unsigned mask = zeroMask(reinterpret_cast<const char*>(block), wide) >> (begin - block);
  if (mask != 0) return static_cast<std::size_t>(__builtin_ctz(mask));
  for (;;) {
    block += 16;
    if (block >= limit) return limit - begin;
    mask = zeroMask(reinterpret_cast<const char*>(block), wide);
    if (mask != 0) return block - begin + static_cast<std::size_t>(__builtin_ctz(mask));
  }
}

// Wide strings that are not 4-byte aligned (which the platform never makes)
// are measured one character at a time.
inline std::size_t misalignedWideLength(const wchar_t* s, std::size_t max_len) {
  const char* p = reinterpret_cast<const char*>(s);
  std::size_t n = 0;
  while (n < max_len && *reinterpret_cast<const UnalignedWide*>(p + 4 * n) != 0) ++n;
  return n;
}

}  // namespace memlib
}  // namespace impl

inline std::size_t strlen(const char* s) {
  return impl::memlib::scanZero(s, ~std::uintptr_t{0}, false);
}

inline std::size_t strnlen(const char* s, std::size_t max_len) {
  if (max_len == 0) return 0;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(s);
  // A bound beyond the top of the address space scans to the terminator.
  const std::uintptr_t limit = max_len > ~begin ? ~std::uintptr_t{0} : begin + max_len;
  const std::size_t n = impl::memlib::scanZero(s, limit, false);
  return n < max_len ? n : max_len;
}

inline std::size_t wcsnlen(const wchar_t* s, std::size_t max_len) {
  if (max_len == 0) return 0;
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(s);
  if ((begin & 3) != 0) return impl::memlib::misalignedWideLength(s, max_len);
  const std::size_t max_bytes = max_len > (~std::size_t{0} >> 2) ? ~std::size_t{0} : max_len * 4;
  const std::uintptr_t limit = max_bytes > ~begin ? ~std::uintptr_t{0} : begin + max_bytes;
  const std::size_t n = impl::memlib::scanZero(reinterpret_cast<const char*>(s), limit, true) / 4;
  return n < max_len ? n : max_len;
}

inline std::size_t wcslen(const wchar_t* s) { return wcsnlen(s, ~std::size_t{0}); }

inline char* strcpy(char* dst, const char* src) {
  memcpy_impl(dst, src, strlen(src) + 1);
  return dst;
}

inline wchar_t* wcscpy(wchar_t* dst, const wchar_t* src) {
  memcpy_impl(dst, src, (wcslen(src) + 1) * sizeof(wchar_t));
  return dst;
}

inline char* strcat(char* dst, const char* src) {
  const std::size_t n = strlen(src);
  memcpy_impl(dst + strlen(dst), src, n + 1);
  return dst;
}

inline wchar_t* wcscat(wchar_t* dst, const wchar_t* src) {
  const std::size_t n = wcslen(src);
  memcpy_impl(dst + wcslen(dst), src, (n + 1) * sizeof(wchar_t));
  return dst;
}

}  // namespace viz
