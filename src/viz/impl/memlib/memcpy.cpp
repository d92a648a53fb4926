// memcpy: ascending copy. Short copies use 8-byte general-purpose moves; bulk
// copies first align the destination, then store aligned 16-byte blocks, 32
// bytes per step, built from aligned source loads (byte shifts on SSE2, one
// byte-align on SSSE3). Every source byte is loaded before any store that could
// overwrite it when the destination lies below the source, which memmove
// relies on.

#include "viz/impl/memlib/memlib.hpp"

#include <atomic>
#include <utility>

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

// Output block from the aligned source blocks lo and hi, starting K bytes into lo.
template <int K>
inline __m128i mergeSse2(__m128i lo, __m128i hi) {
  return _mm_or_si128(_mm_srli_si128(lo, K), _mm_slli_si128(hi, 16 - K));
}

template <int K>
__attribute__((target("ssse3"))) inline __m128i mergeSsse3(__m128i lo, __m128i hi) {
  return _mm_alignr_epi8(hi, lo, K);
}

#define VIZ_FORWARD_KERNEL_BODY(MERGE)                                       \
  const __m128i* s = blockOf(src);                                           \
  __m128i* d = reinterpret_cast<__m128i*>(dst);                              \
  if constexpr (K == 0) {                                                    \
    for (; count >= 32; count -= 32, s += 2, d += 2) {                       \
      const __m128i a = _mm_load_si128(s);                                   \
      const __m128i b = _mm_load_si128(s + 1);                               \
      _mm_store_si128(d, a);                                                 \
      _mm_store_si128(d + 1, b);                                             \
    }                                                                        \
    if (count != 0) _mm_store_si128(d, _mm_load_si128(s));                   \
  } else {                                                                   \
    /* One block in hand; the next ones are loaded before the stores. */     \
    __m128i lo = _mm_load_si128(s);                                          \
    for (; count >= 32; count -= 32, s += 2, d += 2) {                       \
      const __m128i mid = _mm_load_si128(s + 1);                             \
      const __m128i hi = _mm_load_si128(s + 2);                              \
      _mm_store_si128(d, MERGE<K>(lo, mid));                                 \
      _mm_store_si128(d + 1, MERGE<K>(mid, hi));                             \
      lo = hi;                                                               \
    }                                                                        \
    if (count != 0) _mm_store_si128(d, MERGE<K>(lo, _mm_load_si128(s + 1))); \
  }

template <int K>
VIZ_MEMLIB_OVERREADS void forwardSse2(std::uint8_t* dst, const std::uint8_t* src,
                                      std::size_t count) {
  VIZ_FORWARD_KERNEL_BODY(mergeSse2)
}

template <int K>
VIZ_MEMLIB_OVERREADS __attribute__((target("ssse3"))) void forwardSsse3(
    std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  VIZ_FORWARD_KERNEL_BODY(mergeSsse3)
}

#undef VIZ_FORWARD_KERNEL_BODY

#define VIZ_SIXTEEN(F) \
  F<0>, F<1>, F<2>, F<3>, F<4>, F<5>, F<6>, F<7>, F<8>, F<9>, F<10>, F<11>, F<12>, F<13>, F<14>, F<15>

const CopyKernel kForwardSse2[16] = {VIZ_SIXTEEN(forwardSse2)};
const CopyKernel kForwardSsse3[16] = {VIZ_SIXTEEN(forwardSsse3)};

#undef VIZ_SIXTEEN

void resolveForward(std::uint8_t* dst, const std::uint8_t* src, std::size_t count);

// The active kernels, indexed by the source address mod 16. Until the first
// bulk copy every entry names the resolver. Entries are swapped whole, and
// every value they ever hold copies correctly, so relaxed order suffices.
std::atomic<CopyKernel> g_forward[16] = {
    resolveForward, resolveForward, resolveForward, resolveForward,
    resolveForward, resolveForward, resolveForward, resolveForward,
    resolveForward, resolveForward, resolveForward, resolveForward,
    resolveForward, resolveForward, resolveForward, resolveForward};

void installForward(CopyKernels kernels) {
  for (int i = 0; i < 16; ++i) {
    CopyKernel k = resolveForward;
    if (kernels == CopyKernels::sse2) k = kForwardSse2[i];
    if (kernels == CopyKernels::ssse3) k = kForwardSsse3[i];
    g_forward[i].store(k, std::memory_order_relaxed);
  }
}

void resolveForward(std::uint8_t* dst, const std::uint8_t* src, std::size_t count) {
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  installForward(chooseCopyKernels(ecx));
  g_forward[address(src) & 15].load(std::memory_order_relaxed)(dst, src, count);
}

// The last 0-15 bytes, ascending.
inline void copyPiecesForward(std::uint8_t* d, const std::uint8_t* s, std::size_t n) {
  if (n & 8) {
    move8(d, s);
    d += 8;
    s += 8;
  }
  if (n & 4) {
    move4(d, s);
    d += 4;
    s += 4;
  }
  if (n & 2) {
    move2(d, s);
    d += 2;
    s += 2;
  }
  if (n & 1) *d = *s;
}

}  // namespace

CopyKernels memcpyKernels() {
  const CopyKernel k = g_forward[1].load(std::memory_order_relaxed);
  if (k == kForwardSse2[1]) return CopyKernels::sse2;
  if (k == kForwardSsse3[1]) return CopyKernels::ssse3;
  return CopyKernels::unresolved;
}

void forceCopyKernels(CopyKernels kernels) {
  installForward(kernels);
  forceMemmoveKernels(kernels);
}

}  // namespace memlib
}  // namespace impl
}  // namespace viz

extern "C" void* memcpy_impl(void* dst, const void* src, std::size_t n) noexcept {
  using namespace viz::impl::memlib;
  std::uint8_t* d = static_cast<std::uint8_t*>(dst);
  const std::uint8_t* s = static_cast<const std::uint8_t*>(src);
  if (n < kBulkThreshold) {
    for (; n >= 16; n -= 16, d += 16, s += 16) {
      move8(d, s);
      move8(d + 8, s + 8);
    }
    copyPiecesForward(d, s, n);
    return dst;
  }
  const std::size_t head = (0 - address(d)) & 15;
  if (head != 0) {
    copyPiecesForward(d, s, head);
    d += head;
    s += head;
    n -= head;
  }
  const std::size_t blocks = n & ~std::size_t{15};
  g_forward[address(s) & 15].load(std::memory_order_relaxed)(d, s, blocks);
  copyPiecesForward(d + blocks, s + blocks, n - blocks);
  return dst;
}

#if VIZ_MEMLIB_EXPORT
extern "C" TROBIX_EXPORT __attribute__((alias("memcpy_impl"))) void* memcpy(
    void* dst, const void* src, std::size_t n) noexcept;
#endif
