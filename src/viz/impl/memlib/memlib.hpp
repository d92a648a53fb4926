#pragma once
// Internal interface of the toolkit's block-memory routines. memcpy_impl,
// memmove_impl and memset_impl are the module's own kernels; outside the
// sanitizer build they are also exported under the C library's names, so every
// copy in the process may run through them. Bulk copies choose once per
// process between SSE2 and SSSE3 kernels; the functions below let tests force
// either family and compute the choice from given CPUID values.

#include <cstddef>
#include <cstdint>

// The sanitizers own the C names of the memory routines in their builds.
#if defined(TROBIX_SANITIZE)
#define VIZ_MEMLIB_EXPORT 0
#else
#define VIZ_MEMLIB_EXPORT 1
#endif

extern "C" {
__attribute__((visibility("hidden"))) void* memcpy_impl(void* dst, const void* src,
                                                        std::size_t n) noexcept;
__attribute__((visibility("hidden"))) void* memmove_impl(void* dst, const void* src,
                                                         std::size_t n) noexcept;
__attribute__((visibility("hidden"))) void* memset_impl(void* dst, int value,
                                                        std::size_t n) noexcept;
}

namespace viz {
namespace impl {
namespace memlib {

// The kernel family a bulk copy uses. unresolved: the next bulk copy examines
// the processor and settles the choice.
enum class CopyKernels { unresolved, sse2, ssse3 };

// The family the processor allows, from CPUID leaf 1's ECX (SSSE3 is bit 9).
CopyKernels chooseCopyKernels(std::uint32_t cpuid1_ecx);

// Installs a family for both memcpy and memmove (unresolved makes the next
// bulk copy choose again). ssse3 must only be forced on a processor that has
// it. Safe while other threads copy: every installed entry copies correctly.
void forceCopyKernels(CopyKernels kernels);

// The families memcpy and memmove currently use.
CopyKernels memcpyKernels();
CopyKernels memmoveKernels();

// memmove's half of forceCopyKernels.
void forceMemmoveKernels(CopyKernels kernels);

}  // namespace memlib
}  // namespace impl
}  // namespace viz
