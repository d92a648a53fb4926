// memset: up to 16 bytes as a fixed sequence of 4-, 2- and 1-byte stores;
// longer fills as an unaligned first and last 16 bytes around aligned 16-byte
// stores of every block in between.

#include "viz/impl/memlib/memlib.hpp"

#include <emmintrin.h>

#include "viz/base/export.hpp"
#include "viz/impl/memlib/moves.hpp"

extern "C" void* memset_impl(void* dst, int value, std::size_t n) noexcept {
  using namespace viz::impl::memlib;
  std::uint8_t* d = static_cast<std::uint8_t*>(dst);
  const std::uint32_t pattern = static_cast<std::uint8_t>(value) * 0x01010101u;
  if (n <= 16) {
    for (; n >= 4; n -= 4, d += 4) *reinterpret_cast<UnalignedU32*>(d) = pattern;
    if (n & 2) {
      *reinterpret_cast<UnalignedU16*>(d) = static_cast<std::uint16_t>(pattern);
      d += 2;
    }
    if (n & 1) *d = static_cast<std::uint8_t>(pattern);
    return dst;
  }
  const __m128i v = _mm_set1_epi32(static_cast<int>(pattern));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), v);
  const std::uintptr_t last_block = address(d + n - 1) & ~std::uintptr_t{15};
  for (std::uintptr_t block = (address(d) & ~std::uintptr_t{15}) + 16; block < last_block;
       block += 16) {
    _mm_store_si128(reinterpret_cast<__m128i*>(block), v);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), v);
  return dst;
}

#if VIZ_MEMLIB_EXPORT
extern "C" TROBIX_EXPORT __attribute__((alias("memset_impl"))) void* memset(
    void* dst, int value, std::size_t n) noexcept;
#endif
