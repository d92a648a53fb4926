#pragma once
// Unaligned scalar moves and the attributes shared by the memory kernels.
// Included only by the kernels' own sources.

#include <cstddef>
#include <cstdint>

#include <emmintrin.h>

// The bulk kernels read whole aligned 16-byte blocks, which may reach beyond
// the caller's buffer (never beyond the page holding a wanted byte), so the
// sanitizers must not instrument them.
#define VIZ_MEMLIB_OVERREADS __attribute__((no_sanitize("address", "thread")))

namespace viz {
namespace impl {
namespace memlib {

typedef std::uint64_t __attribute__((may_alias, aligned(1))) UnalignedU64;
typedef std::uint32_t __attribute__((may_alias, aligned(1))) UnalignedU32;
typedef std::uint16_t __attribute__((may_alias, aligned(1))) UnalignedU16;

inline void move8(std::uint8_t* d, const std::uint8_t* s) {
  *reinterpret_cast<UnalignedU64*>(d) = *reinterpret_cast<const UnalignedU64*>(s);
}
inline void move4(std::uint8_t* d, const std::uint8_t* s) {
  *reinterpret_cast<UnalignedU32*>(d) = *reinterpret_cast<const UnalignedU32*>(s);
}
inline void move2(std::uint8_t* d, const std::uint8_t* s) {
  *reinterpret_cast<UnalignedU16*>(d) = *reinterpret_cast<const UnalignedU16*>(s);
}

inline std::uintptr_t address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// The aligned 16-byte block that holds p.
inline const __m128i* blockOf(const void* p) {
  return reinterpret_cast<const __m128i*>(address(p) & ~std::uintptr_t{15});
}

// A bulk kernel copies count bytes (a multiple of 16) with aligned 16-byte
// stores. Forward kernels take the destination's start (16-byte aligned) and
// the source's start; backward kernels take both ends (the destination's end
// 16-byte aligned). The table index is the source address mod 16.
using CopyKernel = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::size_t count);

}  // namespace memlib
}  // namespace impl
}  // namespace viz
