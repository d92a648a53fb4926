/*
 * Grades the processor from its feature registers and picks a copy kernel family from one feature
 * bit. Reading the registers is separate from judging them, so the live grade passes through the
 * same ladder as hand-made values, where the first missing feature decides.
 */
#include "viz/impl/memlib/instrset.hpp"

#include <cpuid.h>

#include "viz/impl/memlib/memlib.hpp"

namespace viz {
namespace impl {

namespace {

bool bit(std::uint64_t value, int n) { return ((value >> n) & 1) != 0; }

}  // namespace

int cpuInstructionSetFrom(const CpuidRegisters& r) {
  const std::uint32_t ecx = r.leaf1_ecx;
  if (!bit(ecx, 0)) return 4;
  if (!bit(ecx, 9)) return 5;
  if (!bit(ecx, 19)) return 6;
  if (!bit(ecx, 23)) return 8;
  if (!bit(ecx, 20)) return 9;
  // Both XCR0 bits are needed, SSE state (2) and AVX state (4): a value of 2 masks to 2, not 6,
  // and gives 10.
  if (!bit(ecx, 28) || !bit(ecx, 27) || (r.xcr0 & 6) != 6) return 10;
  if (!bit(ecx, 1) || !bit(ecx, 25)) return 11;
  if (!bit(r.leaf7_ebx, 5)) return 12;
  return 13;
}

CpuidRegisters readCpuidRegisters() {
  CpuidRegisters r;
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
  const unsigned int max_leaf = __get_cpuid_max(0, nullptr);
  if (max_leaf >= 1) {
    __cpuid(1, eax, ebx, ecx, edx);
    r.leaf1_ecx = ecx;
  }
  // XGETBV raises an invalid-opcode fault when OSXSAVE is clear, so this test must come first.
  if (bit(r.leaf1_ecx, 27)) {
    std::uint32_t low = 0, high = 0;
    __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    r.xcr0 = (static_cast<std::uint64_t>(high) << 32) | low;
  }
  if (max_leaf >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    r.leaf7_ebx = ebx;
  }
  return r;
}

int cpuInstructionSet() { return cpuInstructionSetFrom(readCpuidRegisters()); }

namespace memlib {

CopyKernels chooseCopyKernels(std::uint32_t cpuid1_ecx) {
  return bit(cpuid1_ecx, 9) ? CopyKernels::ssse3 : CopyKernels::sse2;
}

}  // namespace memlib

}  // namespace impl
}  // namespace viz
