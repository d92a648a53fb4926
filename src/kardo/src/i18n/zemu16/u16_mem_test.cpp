/*
 * Checks the unit functions on small arrays and the bounded copies around their capacity limit.
 * Guard elements behind the usable area show whether a function writes too far.
 */
#include "kardo/src/i18n/zemu16/u16_mem.h"

#include <stdlib.h>
#include <string.h>

#include <gtest/gtest.h>

namespace {

TEST(MemoryU16, CompareFindSet) {
  const utf16_t a[] = {1, 2, 0xE000, 4};
  const utf16_t b[] = {1, 2, 0x0041, 4};
  EXPECT_GT(memcmpU16(a, b, 4), 0);
  EXPECT_EQ(0, memcmpU16(a, b, 2));
  EXPECT_EQ(0, memcmpU16(a, b, 0));
  // The argument's low 16 bits equal a[2]; the next check stops the search one element before it.
  EXPECT_EQ(a + 2, memchrU16(a, 0x1E000, 4));
  EXPECT_EQ(nullptr, memchrU16(a, 0xE000, 2));
  utf16_t s[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(s, memsetU16(s, 0x12345, 4));
  EXPECT_EQ(0x2345, s[3]);
  // The fifth element lies outside the count and must keep its value.
  EXPECT_EQ(9, s[4]);
}

// n against capacity, in both units and both copy kinds.
TEST(MemoryU16, BoundedCopiesClearOnOverflow) {
  struct Case {
    size_t s1max;
    size_t n;
    int rc;
  };
  // Covers a full fit, a partial and an empty copy, one unit too many, and a capacity of zero with
  // and without data.
  const Case cases[] = {{4, 4, 0}, {4, 3, 0}, {4, 0, 0}, {4, 5, 34}, {0, 1, 34}, {0, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.s1max << " " << c.n);
    const utf16_t src[5] = {1, 2, 3, 4, 5};
    // One extra unit serves as the guard and also keeps the allocation non-empty when s1max is 0.
    utf16_t* d = static_cast<utf16_t*>(malloc((c.s1max + 1) * sizeof(utf16_t)));
    for (size_t i = 0; i <= c.s1max; ++i) d[i] = 0x7777;
    EXPECT_EQ(c.rc, memcpy_sU16(d, c.s1max, src, c.n));
    for (size_t i = 0; i < c.s1max; ++i) EXPECT_EQ(c.rc == 0 ? (i < c.n ? src[i] : 0x7777) : 0, d[i]);
    EXPECT_EQ(0x7777, d[c.s1max]);  // never past the capacity
    free(d);

    char* b = static_cast<char*>(malloc(c.s1max + 1));
    memset(b, 'x', c.s1max + 1);
    EXPECT_EQ(c.rc, memmove_sRFB(b, c.s1max, "abcde", c.n));
    if (c.rc != 0) {
      for (size_t i = 0; i < c.s1max; ++i) EXPECT_EQ(0, b[i]);
    }
    free(b);
  }
}

TEST(MemoryU16, MovesAllowOverlap) {
  utf16_t s[6] = {1, 2, 3, 4, 5, 6};
  // The destination starts inside the source, so a forward copy would repeat the 1 throughout.
  EXPECT_EQ(0, memmove_sU16(s + 1, 5, s, 4));
  const utf16_t want[6] = {1, 1, 2, 3, 4, 6};
  EXPECT_EQ(0, memcmp(want, s, sizeof s));
  char b[] = "abcdef";
  // Here the destination lies before the source: "cde" replaces "abc" and "def" stays.
  EXPECT_EQ(0, memmove_sRFB(b, 6, b + 2, 3));
  EXPECT_STREQ("cdedef", b);
}

}  // namespace
