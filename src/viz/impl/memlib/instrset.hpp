#pragma once
// Grades the processor's instruction set (SSE2 is assumed). The grading is a
// pure function of the CPUID and XGETBV registers, so it can be checked with
// register values of other processors.

#include <cstdint>

namespace viz {
namespace impl {

struct CpuidRegisters {
  std::uint32_t leaf1_ecx = 0;  // CPUID leaf 1, ECX
  std::uint32_t leaf7_ebx = 0;  // CPUID leaf 7 sub-leaf 0, EBX
  std::uint64_t xcr0 = 0;       // XGETBV with ECX = 0
};

// 4 no SSE3, 5 no SSSE3, 6 no SSE4.1, 8 no POPCNT, 9 no SSE4.2, 10 AVX not
// usable (also when the operating system has not enabled AVX state), 11 no
// PCLMULQDQ or AES, 12 no AVX2, 13 all of them.
int cpuInstructionSetFrom(const CpuidRegisters& registers);

// This processor's registers. XCR0 is read only when OSXSAVE allows it and
// leaf 7 only when the processor has it; otherwise they stay 0.
CpuidRegisters readCpuidRegisters();

// The grade of this processor.
int cpuInstructionSet();

}  // namespace impl
}  // namespace viz
