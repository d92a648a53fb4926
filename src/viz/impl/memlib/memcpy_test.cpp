#include "viz/impl/memlib/memlib.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include "viz/impl/memlib/GuardedPages.hpp"
#include "viz/impl/memlib/instrset.hpp"
#include "viz/impl/memlib/moves.hpp"

namespace viz {
namespace impl {
namespace memlib {
namespace {

// Read during dynamic initialisation of this file, after the toolkit's
// start-up exercise.
const CopyKernels g_kernels_at_startup[2] = {memcpyKernels(), memmoveKernels()};

constexpr std::size_t kMaxSize = 300;
constexpr std::uint8_t kUntouched = 0xEE;

// A byte pattern whose period (251) does not divide 16, so a kernel that
// takes bytes from the wrong offset shows.
std::uint8_t pattern(std::size_t i) { return static_cast<std::uint8_t>((i * 7 + 3) % 251); }

CopyKernels processorKernels() { return chooseCopyKernels(readCpuidRegisters().leaf1_ecx); }

const char* familyName(CopyKernels k) {
  switch (k) {
    case CopyKernels::sse2:
      return "sse2";
    case CopyKernels::ssse3:
      return "ssse3";
    default:
      return "default";
  }
}

// Each test runs with one kernel family installed ("default" lets the first
// bulk copy choose) and leaves the processor's choice installed.
class CopyKernelsTest : public ::testing::TestWithParam<CopyKernels> {
 protected:
  void SetUp() override {
    if (GetParam() == CopyKernels::ssse3 && processorKernels() != CopyKernels::ssse3) {
      GTEST_SKIP() << "no SSSE3 on this processor";
    }
    forceCopyKernels(GetParam());
  }
  void TearDown() override { forceCopyKernels(processorKernels()); }
};

TEST_P(CopyKernelsTest, MemcpyEveryOffsetAndSize) {
  const std::size_t kSlack = 48;
  // Both from the allocator, so equally aligned; the offsets cover all 16
  // relative alignments of source and destination.
  std::vector<std::uint8_t> src(kSlack + 16 + kMaxSize + kSlack);
  std::vector<std::uint8_t> dst(src.size(), kUntouched);
  ASSERT_EQ(address(dst.data()) % 16, address(src.data()) % 16);
  for (std::size_t i = 0; i < src.size(); ++i) src[i] = pattern(i);
  int failures = 0;
  for (std::size_t so = 0; so < 16; ++so) {
    for (std::size_t dof = 0; dof < 16; ++dof) {
      for (std::size_t n = 0; n <= kMaxSize; ++n) {
        // Stray stores land near the copy; a window of kSlack bytes around
        // it is checked (and reset afterwards).
        const std::size_t dk = kSlack + dof;
        std::uint8_t* d = dst.data() + dk;
        const std::uint8_t* s = src.data() + kSlack + so;
        void* r = memcpy_impl(d, s, n);
        bool ok = r == d;
        for (std::size_t k = dk - kSlack; k < dk + n + kSlack && ok; ++k) {
          const bool inside = k >= dk && k < dk + n;
          ok = dst[k] == (inside ? src[kSlack + so + (k - dk)] : kUntouched);
        }
        for (std::size_t k = dk; k < dk + n; ++k) dst[k] = kUntouched;
        if (!ok && ++failures < 10) {
          ADD_FAILURE() << "memcpy src offset " << so << " dst offset " << dof << " size " << n;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Overlapping moves in both directions, from every source alignment; the
// expected bytes come from the untouched pattern, not from another copy.
TEST_P(CopyKernelsTest, MemmoveOverlapBothDirections) {
  const long deltas[] = {-64, -33, -32, -17, -16, -15, -8, -1, 0,
                         1, 2, 7, 8, 15, 16, 17, 32, 33, 64};
  const std::size_t kSlack = 96;
  std::vector<std::uint8_t> buf(kSlack + 16 + kMaxSize + kSlack);
  std::vector<std::uint8_t> original(buf.size());
  for (std::size_t i = 0; i < buf.size(); ++i) buf[i] = original[i] = pattern(i);
  int failures = 0;
  for (long delta : deltas) {
    for (std::size_t so = 0; so < 16; ++so) {
      for (std::size_t n = 0; n <= kMaxSize; ++n) {
        const std::size_t s_index = kSlack + so;
        const std::size_t d_index = static_cast<std::size_t>(static_cast<long>(s_index) + delta);
        void* r = memmove_impl(buf.data() + d_index, buf.data() + s_index, n);
        bool ok = r == buf.data() + d_index;
        const std::size_t lo = d_index - 16;
        const std::size_t hi = d_index + n + 16;
        for (std::size_t k = lo; k < hi && ok; ++k) {
          const bool inside = k >= d_index && k < d_index + n;
          ok = buf[k] == (inside ? original[k - d_index + s_index] : original[k]);
        }
        for (std::size_t k = lo; k < hi; ++k) buf[k] = original[k];
        if (!ok && ++failures < 10) {
          ADD_FAILURE() << "memmove delta " << delta << " src offset " << so << " size " << n;
        }
      }
    }
  }
  EXPECT_EQ(failures, 0);
}

// Sources and destinations that touch the ends of an accessible page between
// two inaccessible ones: the aligned block reads must stay inside.
TEST_P(CopyKernelsTest, CopiesAtPageEdgesDoNotFault) {
  GuardedPages pages;
  ASSERT_TRUE(pages.ok());
  std::uint8_t* const first = pages.begin();
  std::uint8_t* const last = pages.end();
  std::vector<std::uint8_t> other(kMaxSize + 64);
  for (std::size_t n = 1; n <= kMaxSize; n += (n < 80 ? 1 : 7)) {
    for (std::size_t off = 0; off < 16; ++off) {
      for (std::size_t i = 0; i < pages.size(); ++i) first[i] = pattern(i);
      std::uint8_t* d = other.data() + 16 + off;
      // Source at the start and at the end of the page, both directions.
      memcpy_impl(d, first, n);
      ASSERT_EQ(d[n - 1], pattern(n - 1));
      memcpy_impl(d, last - n, n);
      ASSERT_EQ(d[0], pattern(pages.size() - n));
      memcpy_impl(last - n, d + 1, n);
      memcpy_impl(first, d, n);
      // Overlapping backward moves starting at the page's first byte and
      // ending at its last byte.
      for (std::size_t i = 0; i < pages.size(); ++i) first[i] = pattern(i);
      memmove_impl(first + off + 1, first, n);
      ASSERT_EQ(first[off + n], pattern(n - 1));
      for (std::size_t i = 0; i < pages.size(); ++i) first[i] = pattern(i);
      memmove_impl(last - n, last - n - off - 1, n);
      ASSERT_EQ(last[-1], pattern(pages.size() - off - 2));
    }
  }
}

TEST_P(CopyKernelsTest, MemsetEveryOffsetAndSize) {
  std::vector<std::uint8_t> buf(16 + kMaxSize + 48);
  int failures = 0;
  for (std::size_t off = 0; off < 16; ++off) {
    for (std::size_t n = 0; n <= kMaxSize; ++n) {
      for (auto& b : buf) b = kUntouched;
      std::uint8_t* d = buf.data() + 16 + off;
      // Only the low 8 bits of the value count.
      void* r = memset_impl(d, 0x1AB, n);
      bool ok = r == d;
      for (std::size_t k = 0; k < buf.size() && ok; ++k) {
        const bool inside = k >= 16 + off && k < 16 + off + n;
        ok = buf[k] == (inside ? 0xAB : kUntouched);
      }
      if (!ok && ++failures < 10) ADD_FAILURE() << "memset offset " << off << " size " << n;
    }
  }
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(Families, CopyKernelsTest,
                         ::testing::Values(CopyKernels::sse2, CopyKernels::ssse3,
                                           CopyKernels::unresolved),
                         [](const ::testing::TestParamInfo<CopyKernels>& info) {
                           return std::string(familyName(info.param));
                         });

TEST(CopyKernelChoice, FromCpuidTable) {
  struct {
    std::uint32_t ecx;
    CopyKernels expected;
  } const cases[] = {
      {0u, CopyKernels::sse2},
      {1u << 9, CopyKernels::ssse3},
      {~(1u << 9), CopyKernels::sse2},  // every other feature, no SSSE3
      {0xFFFFFFFFu, CopyKernels::ssse3},
      {(1u << 0) | (1u << 19) | (1u << 20), CopyKernels::sse2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(chooseCopyKernels(c.ecx), c.expected) << std::hex << c.ecx;
  }
}

TEST(CopyKernelChoice, StartUpResolvedBothRoutines) {
  EXPECT_EQ(g_kernels_at_startup[0], processorKernels());
  EXPECT_EQ(g_kernels_at_startup[1], processorKernels());
}

// Only bulk copies (64 bytes and more) reach the kernel tables, and the first
// one settles the processor's choice; forward and backward separately.
TEST(CopyKernelChoice, FirstBulkCopyResolves) {
  alignas(16) std::uint8_t buf[256] = {};
  forceCopyKernels(CopyKernels::unresolved);
  memcpy_impl(buf + 100, buf, 63);
  memmove_impl(buf + 1, buf, 63);
  EXPECT_EQ(memcpyKernels(), CopyKernels::unresolved);
  EXPECT_EQ(memmoveKernels(), CopyKernels::unresolved);
  memcpy_impl(buf + 100, buf, 64);
  EXPECT_EQ(memcpyKernels(), processorKernels());
  EXPECT_EQ(memmoveKernels(), CopyKernels::unresolved);
  memmove_impl(buf + 1, buf, 64);
  EXPECT_EQ(memmoveKernels(), processorKernels());
  forceCopyKernels(processorKernels());
}

// Several threads hitting unresolved tables at once all copy correctly.
TEST(CopyKernelChoice, ConcurrentResolution) {
  forceCopyKernels(CopyKernels::unresolved);
  std::vector<int> errors(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &errors] {
      std::uint8_t src[300];
      std::uint8_t dst[300];
      for (int round = 0; round < 200; ++round) {
        const std::size_t off = static_cast<std::size_t>((round + t) % 16);
        for (std::size_t i = 0; i < sizeof src; ++i) src[i] = pattern(i + static_cast<std::size_t>(round));
        memcpy_impl(dst, src + off, 200);
        memmove_impl(src + off + 1, src + off, 200);
        for (std::size_t i = 0; i < 200; ++i) {
          if (dst[i] != pattern(i + off + static_cast<std::size_t>(round))) ++errors[t];
          if (src[off + 1 + i] != pattern(i + off + static_cast<std::size_t>(round))) ++errors[t];
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int e : errors) EXPECT_EQ(e, 0);
  EXPECT_EQ(memcpyKernels(), processorKernels());
  EXPECT_EQ(memmoveKernels(), processorKernels());
}

#if VIZ_MEMLIB_EXPORT
// Outside the sanitizer build the process's memcpy, memmove and memset are the
// toolkit's kernels, and its strlen is the toolkit's copy.
TEST(MemlibExport, CNamesAreTheKernels) {
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "memcpy"), reinterpret_cast<void*>(&memcpy_impl));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "memmove"), reinterpret_cast<void*>(&memmove_impl));
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "memset"), reinterpret_cast<void*>(&memset_impl));
  Dl_info ours{};
  Dl_info found{};
  ASSERT_NE(dladdr(reinterpret_cast<void*>(&memcpy_impl), &ours), 0);
  ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, "strlen"), &found), 0);
  EXPECT_EQ(found.dli_fbase, ours.dli_fbase);
}
#endif

}  // namespace
}  // namespace memlib
}  // namespace impl
}  // namespace viz
