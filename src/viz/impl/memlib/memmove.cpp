// memmove: a destination below the source, or at or beyond its end, is an
// ascending memcpy. Otherwise the copy runs from the top down: short copies in
// 8-byte moves, bulk copies after aligning the destination's end, with aligned
// 16-byte stores built from aligned source loads, the next lower block always
// loaded before the stores above it.

#include "viz/impl/memlib/memlib.hpp"

#include <atomic>

#include <cpuid.h>
#include <emmintrin.h>
#include <tmmintrin.h>

#include "viz/base/export.hpp"
#include "viz/impl/memlib/moves.hpp"

namespace viz {
namespace impl {
namespace memlib {

namespace {

constexpr std::size_t kBulkThreshold = 64;

template <int K>
inline __m128i mergeSse2(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_srli_si128(lo, K), _mm_slli_si128(hi, 16 - K));
}

template <int K>
__attribute__((target("ssse3"))) inline __m128i mergeSsse3(__m128i lo, __m128i hi) {
  return _mm_alignr_epi8(hi, lo, K);
}

// dst and src are the ends of the areas; the block holding src's end is the
// first one in hand when the source end is not aligned.
#define VIZ_BACKWARD_KERNEL_BODY(MERGE)                                          \
  const __m128i* s = blockOf(src);                                               \
  __m128i* d = reinterpret_cast<__m128i*>(dst);                                  \
  if constexpr (K == 0) {                                                        \
    for (; count >= 32; count -= 32, s -= 2, d -= 2) {                           \
      const __m128i a = _mm_load_si128(s - 1);                                   \
      const __m128i b = _mm_load_si128(s - 2);                                   \
      _mm_store_si128(d - 1, a);                                                 \
      _mm_store_si128(d - 2, b);                                                 \
    }                                                                            \
    if (count != 0) _mm_store_si128(d - 1, _mm_load_si128(s - 1));               \
  } else {                                                                       \
    __m128i hi = _mm_load_si128(s);                                              \
    for (; count >= 32; count -= 32, s -= 2, d -= 2) {                           \
      const __m128i mid = _mm_load_si128(s - 1);                                 \
      const __m128i lo = _mm_load_si128(s - 2);                                  \
      _mm_store_si128(d - 1, MERGE<K>(mid, hi));                                 \
      _mm_store_si128(d - 2, MERGE<K>(lo, mid));                                 \
      hi = lo;                                                                   \
    }                                                                            \
    if (count != 0) _mm_store_si128(d - 1, MERGE<K>(_mm_load_si128(s - 1), hi)); \
  }

template <int K>
VIZ_MEMLIB_OVERREADS void backwardSse2(std::uint8_t* dst, const std::uint8_t* src,
                                       std::size_t count) {
  VIZ_BACKWARD_KERNEL_BODY(mergeSse2)
}

template <int K>
VIZ_MEMLIB_OVERREADS __attribute__((target("ssse3"))) void backwardSsse3(
    std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  VIZ_BACKWARD_KERNEL_BODY(mergeSsse3)
}

#undef VIZ_BACKWARD_KERNEL_BODY

#define VIZ_SIXTEEN(F) \
  F<0>, F<1>, F<2>, F<3>, F<4>, F<5>, F<6>, F<7>, F<8>, F<9>, F<10>, F<11>, F<12>, F<13>, F<14>, F<15>

const CopyKernel kBackwardSse2[16] = {VIZ_SIXTEEN(backwardSse2)};
const CopyKernel kBackwardSsse3[16] = {VIZ_SIXTEEN(backwardSsse3)};

#undef VIZ_SIXTEEN

void resolveBackward(std::uint8_t* dst, const std::uint8_t* src, std::size_t count);

// As memcpy's table: indexed by the source end's address mod 16.
std::atomic<CopyKernel> g_backward[16] = {
    resolveBackward, resolveBackward, resolveBackward, resolveBackward,
    resolveBackward, resolveBackward, resolveBackward, resolveBackward,
    resolveBackward, resolveBackward, resolveBackward, resolveBackward,
    resolveBackward, resolveBackward, resolveBackward, resolveBackward};

void installBackward(CopyKernels kernels) {
  for (int i = 0; i < 16; ++i) {
    CopyKernel k = resolveBackward;
    if (kernels == CopyKernels::sse2) k = kBackwardSse2[i];
    if (kernels == CopyKernels::ssse3) k = kBackwardSsse3[i];
    g_backward[i].store(k, std::memory_order_relaxed);
  }
}

void resolveBackward(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  installBackward(chooseCopyKernels(ecx));
  g_backward[address(src) & 15].load(std::memory_order_relaxed)(dst, src, count);
}

// The n (0-15) bytes below the ends d and s, highest piece first; each piece
// is loaded whole before it is stored.
inline void copyPiecesBackward(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n & 8) {
    d -= 8;
    s -= 8;
    move8(d, s);
  }
  if (n & 4) {
    d -= 4;
    s -= 4;
    move4(d, s);
  }
  if (n & 2) {
    d -= 2;
    s -= 2;
    move2(d, s);
  }
  if (n & 1) d[-1] = s[-1];
}

}  // namespace

CopyKernels memmoveKernels() {
  const CopyKernel k = g_backward[1].load(std::memory_order_relaxed);
  if (k == kBackwardSse2[1]) return CopyKernels::sse2;
  if (k == kBackwardSsse3[1]) return CopyKernels::ssse3;
  return CopyKernels::unresolved;
}

void forceMemmoveKernels(CopyKernels kernels) { installBackward(kernels); }

}  // namespace memlib
}  // namespace impl
}  // namespace viz

extern "C" void* memmove_impl(void* dst, const void* src, std::size_t n) noexcept {
  using namespace viz::impl::memlib;
  if (address(dst) - address(src) >= n) return memcpy_impl(dst, src, n);
  std::uint8_t* d = static_cast<std::uint8_t*>(dst) + n;
  const std::uint8_t* s = static_cast<const std::uint8_t*>(src) + n;
  if (n < kBulkThreshold) {
    for (; n >= 16; n -= 16) {
      d -= 16;
      s -= 16;
      const std::uint64_t low = *reinterpret_cast<const UnalignedU64*>(s);
      const std::uint64_t high = *reinterpret_cast<const UnalignedU64*>(s + 8);
      *reinterpret_cast<UnalignedU64*>(d + 8) = high;
      *reinterpret_cast<UnalignedU64*>(d) = low;
    }
    copyPiecesBackward(d, s, n);
    return dst;
  }
  const std::size_t top = address(d) & 15;
  if (top != 0) {
    copyPiecesBackward(d, s, top);
    d -= top;
    s -= top;
    n -= top;
  }
  const std::size_t blocks = n & ~std::size_t{15};
  g_backward[address(s) & 15].load(std::memory_order_relaxed)(d, s, blocks);
  copyPiecesBackward(d - blocks, s - blocks, n - blocks);
  return dst;
}

#if VIZ_MEMLIB_EXPORT
extern "C" TROBIX_EXPORT __attribute__((alias("memmove_impl"))) void* memmove(
    void* dst, const void* src, std::size_t n) noexcept;
#endif
