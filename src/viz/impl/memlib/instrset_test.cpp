/*
 * Tests the grading ladder twice: with made-up register values, which reach each grade on any
 * processor, and with the live registers, checked against the compiler's detection builtins.
 */
#include "viz/impl/memlib/instrset.hpp"

#include <cstdint>

#include <gtest/gtest.h>

namespace viz {
namespace impl {
namespace {

constexpr std::uint32_t kSse3 = 1u << 0;
constexpr std::uint32_t kPclmul = 1u << 1;
constexpr std::uint32_t kSsse3 = 1u << 9;
constexpr std::uint32_t kSse41 = 1u << 19;
constexpr std::uint32_t kSse42 = 1u << 20;
constexpr std::uint32_t kPopcnt = 1u << 23;
constexpr std::uint32_t kAes = 1u << 25;
constexpr std::uint32_t kOsxsave = 1u << 27;
constexpr std::uint32_t kAvx = 1u << 28;
// AVX2 is left out because its bit belongs to leaf 7 EBX, not to leaf 1 ECX.
constexpr std::uint32_t kAll =
    kSse3 | kPclmul | kSsse3 | kSse41 | kSse42 | kPopcnt | kAes | kOsxsave | kAvx;
constexpr std::uint32_t kAvx2 = 1u << 5;
// Bit 1 is SSE state and bit 2 is AVX state; the rows with 2 and 4 set just one of them.
constexpr std::uint64_t kXcrSseAvx = 6;

// Most rows clear a single feature from the full set, so the expected grade can come only from
// that feature's test.
TEST(CpuInstructionSet, FromRegistersTable) {
  struct {
    const char* name;
    std::uint32_t ecx;
    std::uint32_t ebx7;
    std::uint64_t xcr0;
    int expected;
  } const cases[] = {
      {"nothing beyond SSE2", 0, 0, 0, 4},
      {"no SSE3", kAll & ~kSse3, kAvx2, kXcrSseAvx, 4},
      {"no SSSE3", kAll & ~kSsse3, kAvx2, kXcrSseAvx, 5},
      {"no SSE4.1", kAll & ~kSse41, kAvx2, kXcrSseAvx, 6},
      {"no POPCNT", kAll & ~kPopcnt, kAvx2, kXcrSseAvx, 8},
      {"no SSE4.2", kAll & ~kSse42, kAvx2, kXcrSseAvx, 9},
      {"no AVX", kAll & ~kAvx, kAvx2, kXcrSseAvx, 10},
      {"no OSXSAVE", kAll & ~kOsxsave, kAvx2, kXcrSseAvx, 10},
      {"AVX state not enabled", kAll, kAvx2, 0, 10},
      {"only SSE state enabled", kAll, kAvx2, 2, 10},
      {"only AVX state enabled", kAll, kAvx2, 4, 10},
      {"no PCLMULQDQ", kAll & ~kPclmul, kAvx2, kXcrSseAvx, 11},
      {"no AES", kAll & ~kAes, kAvx2, kXcrSseAvx, 11},
      {"no AVX2", kAll, 0, kXcrSseAvx, 12},
      {"everything", kAll, kAvx2, kXcrSseAvx, 13},
      {"everything, more XCR0 bits", 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFu, 13},
      // The first failing test decides, whatever follows.
      {"no SSSE3 and no AVX", kAll & ~kSsse3 & ~kAvx, 0, 0, 5},
  };
  for (const auto& c : cases) {
    CpuidRegisters r;
    r.leaf1_ecx = c.ecx;
    r.leaf7_ebx = c.ebx7;
    r.xcr0 = c.xcr0;
    EXPECT_EQ(cpuInstructionSetFrom(r), c.expected) << c.name;
  }
}

// Cross-checks the live reading with the compiler's own processor detection.
TEST(CpuInstructionSet, AgreesWithThisProcessor) {
  const int level = cpuInstructionSet();
  EXPECT_GE(level, 4);
  EXPECT_LE(level, 13);
  // The ladder steps from 6 to 8, so 7 is not a grade.
  EXPECT_NE(level, 7);
  __builtin_cpu_init();
  // Grade 6 means that the SSE3 and SSSE3 tests both passed, so the two answers are joined before
  // comparing.
  const bool has_ssse3 = __builtin_cpu_supports("sse3") && __builtin_cpu_supports("ssse3");
  EXPECT_EQ(level >= 6, has_ssse3);
  const bool has_sse42 = has_ssse3 && __builtin_cpu_supports("sse4.1") &&
                         __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("sse4.2");
  EXPECT_EQ(level >= 10, has_sse42);
  // Below 10 an earlier missing feature has already decided the grade, which then says nothing
  // about AVX.
  if (level >= 10) {
    EXPECT_EQ(level >= 11, __builtin_cpu_supports("avx") != 0);
  }
}

}  // namespace
}  // namespace impl
}  // namespace viz
