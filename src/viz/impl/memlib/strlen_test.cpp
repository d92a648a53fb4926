/*
 * Checks the string routines through their hidden twins, and at the end the inline bodies, against
 * lengths the tests lay out by hand. Two sweeps start a string at each position its unit size
 * allows in a 16-byte block and vary the length, so the terminator falls on either side of block
 * boundaries. Another sets strings against an inaccessible page, where a scan reading one block
 * too many would fault rather than return a wrong number. The rest cover bounds counted in
 * characters, misaligned wide strings, and copying and joining.
 */
#include "viz/impl/memlib/strlen.hpp"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "viz/impl/memlib/GuardedPages.hpp"

namespace viz {
namespace impl {
namespace memlib {
namespace {

// As a bound this means none: added to an address it would wrap, so the scans clamp their limit to
// the top of the address space.
constexpr std::size_t kMax = ~std::size_t{0};

TEST(Strlen, EveryStartOffsetAndLength) {
  // The largest case, offset 15 with length 80, has its terminator at index 95, so whole-block
  // reads stay inside the 128 bytes.
  alignas(16) char buf[16 + 80 + 32];
  for (std::size_t off = 0; off < 16; ++off) {
    for (std::size_t len = 0; len <= 80; ++len) {
      for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = '\0';
      // Nonzero bytes before the start must not count.
      for (std::size_t i = 0; i < off; ++i) buf[i] = 'x';
      for (std::size_t i = 0; i < len; ++i) buf[off + i] = static_cast<char>(0x80 + i % 100);
      const char* s = buf + off;
      ASSERT_EQ(strlen_impl(s), len) << off << " " << len;
      ASSERT_EQ(strnlen_impl(s, kMax), len);
      ASSERT_EQ(strnlen_impl(s, len), len);
      ASSERT_EQ(strnlen_impl(s, len + 1), len);
      if (len > 0) {
        // The block read may show the terminator just past the bound; the distance found, len,
        // must then be cut to len - 1.
        ASSERT_EQ(strnlen_impl(s, len - 1), len - 1);
      }
      ASSERT_EQ(strnlen_impl(s, 0), 0u);
    }
  }
}

TEST(Wcslen, EveryAlignedStartAndLength) {
  alignas(16) wchar_t buf[4 + 40 + 8];
  for (std::size_t off = 0; off < 4; ++off) {
    for (std::size_t len = 0; len <= 40; ++len) {
      for (auto& c : buf) c = 0;
      for (std::size_t i = 0; i < off; ++i) buf[i] = L'x';
      // Characters with zero bytes inside, which a byte scan would stop at.
      for (std::size_t i = 0; i < len; ++i) buf[off + i] = static_cast<wchar_t>(0x100 + i);
      const wchar_t* s = buf + off;
      ASSERT_EQ(wcslen_impl(s), len) << off << " " << len;
      ASSERT_EQ(wcsnlen_impl(s, kMax), len);
      // Four times this bound overflows size_t, so the byte limit has to saturate.
      ASSERT_EQ(wcsnlen_impl(s, kMax / 2), len);
      ASSERT_EQ(wcsnlen_impl(s, len + 1), len);
      if (len > 0) {
        ASSERT_EQ(wcsnlen_impl(s, len - 1), len - 1);
      }
    }
  }
}

TEST(Wcslen, BoundCountsCharacters) {
  const wchar_t ten[] = L"0123456789";
  EXPECT_EQ(wcsnlen_impl(ten, 3), 3u);
  EXPECT_EQ(wcslen_impl(ten), 10u);
}

// The platform never makes misaligned wide strings; they are still measured.
TEST(Wcslen, MisalignedWideString) {
  alignas(16) unsigned char bytes[64] = {};
  // In little-endian order the units at bytes 1, 5 and 9 each read as 'a'; the one at 13 is zero
  // and ends the string.
  for (int i = 0; i < 3; ++i) bytes[1 + 4 * i] = 'a';
  const wchar_t* s = reinterpret_cast<const wchar_t*>(bytes + 1);
  EXPECT_EQ(wcslen_impl(s), 3u);
  EXPECT_EQ(wcsnlen_impl(s, 2), 2u);
}

// Strings whose terminator is the last byte before an inaccessible page.
TEST(StringScans, StopAtTheTerminatorBeforeAnInaccessiblePage) {
  GuardedPages pages;
  ASSERT_TRUE(pages.ok());
  char* const end = reinterpret_cast<char*>(pages.end());
  for (std::size_t len = 0; len <= 100; ++len) {
    for (std::size_t i = 0; i < pages.size(); ++i) pages.begin()[i] = 'a';
    end[-1] = '\0';
    const char* s = end - 1 - len;
    ASSERT_EQ(strlen_impl(s), len);
    ASSERT_EQ(strnlen_impl(s, kMax), len);
    // The bound reaches into the inaccessible page, so only the terminator can stop the scan in
    // time.
    ASSERT_EQ(strnlen_impl(s, len + 1000), len);
    char copy[128];
    ASSERT_EQ(strcpy_impl(copy, s), copy);
    ASSERT_EQ(strlen_impl(copy), len);
    // With an empty destination the joined length is again len.
    copy[0] = '\0';
    ASSERT_EQ(strcat_impl(copy, s), copy);
    ASSERT_EQ(strlen_impl(copy), len);
    // No terminator within the bound, the bound reaching the page's end.
    end[-1] = 'a';
    // Here the limit is the page's end, where the next block would begin, so the scan must stop
    // without loading it.
    ASSERT_EQ(strnlen_impl(end - len, len), len);
  }
  wchar_t* const wend = reinterpret_cast<wchar_t*>(pages.end());
  for (std::size_t len = 0; len <= 40; ++len) {
    for (std::size_t i = 0; i < pages.size() / sizeof(wchar_t); ++i) {
      reinterpret_cast<wchar_t*>(pages.begin())[i] = L'b';
    }
    wend[-1] = 0;
    const wchar_t* s = wend - 1 - len;
    ASSERT_EQ(wcslen_impl(s), len);
    ASSERT_EQ(wcsnlen_impl(s, kMax), len);
    wchar_t copy[64];
    ASSERT_EQ(wcscpy_impl(copy, s), copy);
    ASSERT_EQ(wcslen_impl(copy), len);
    wend[-1] = L'b';
    ASSERT_EQ(wcsnlen_impl(wend - len, len), len);
  }
  // A zero bound reads nothing, even from an inaccessible address.
  EXPECT_EQ(strnlen_impl(end, 0), 0u);
  EXPECT_EQ(wcsnlen_impl(wend, 0), 0u);
}

TEST(StringCopies, CopyAndConcatenate) {
  char dst[64];
  EXPECT_EQ(strcpy_impl(dst, "hello"), dst);
  EXPECT_EQ(std::string(dst), "hello");
  EXPECT_EQ(strcat_impl(dst, ", world"), dst);
  EXPECT_EQ(std::string(dst), "hello, world");
  char empty_cat[64] = "";
  char copied[64];
  strcat_impl(empty_cat, "abc");
  strcpy_impl(copied, "abc");
  EXPECT_EQ(std::string(empty_cat), std::string(copied));
  strcat_impl(dst, "");
  EXPECT_EQ(std::string(dst), "hello, world");

  wchar_t wdst[64];
  EXPECT_EQ(wcscpy_impl(wdst, L"ab"), wdst);
  // The z is no hex digit and ends the escape, and 0x1F600 fits one 4-byte wchar_t, so the result
  // has four characters.
  EXPECT_EQ(wcscat_impl(wdst, L"\x1F600z"), wdst);
  EXPECT_EQ(std::wstring(wdst), L"ab\x1F600z");
  EXPECT_EQ(wcslen_impl(wdst), 4u);
}

// The inline bodies answer the same as the instantiated routines.
TEST(StringScans, InlineBodies) {
  EXPECT_EQ(viz::strlen("abc"), 3u);
  EXPECT_EQ(viz::strnlen("abc", 2), 2u);
  EXPECT_EQ(viz::wcslen(L"abcd"), 4u);
  EXPECT_EQ(viz::wcsnlen(L"abcd", 9), 4u);
}

}  // namespace
}  // namespace memlib
}  // namespace impl
}  // namespace viz
