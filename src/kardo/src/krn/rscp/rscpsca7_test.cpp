/*
 * Checks the conversions between 8-bit character codes and 7-bit ASCII: what stands in for a byte
 * above 0x7F, which functions stop there instead, and that counted copies stay within their count.
 * Most buffers are filled with '@' beforehand, so a byte that was not written can be told from one
 * that was. The error count outlives a single call, so a test that reads it resets it first.
 */
#include "kardo/src/krn/rscp/rscpsca7.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(UcToA7, EveryByteValue) {
  UcsToA7s_ErrReset();
  for (int c = 0; c < 256; ++c) {
    SCOPED_TRACE(c);
    const int expected = c < 0x80 ? c : '#';
    EXPECT_EQ(expected, UcToA7(c));
    EXPECT_EQ(expected, B8ToA7(c));
  }
  // Codes 0x80 to 0xFF are 128 values, and both functions count each one.
  EXPECT_EQ(2 * 128, UcsToA7s_ErrCnt());
  // Only the low byte counts.
  EXPECT_EQ('A', UcToA7(0x141));
  UcsToA7s_ErrReset();
  EXPECT_EQ(0, UcsToA7s_ErrCnt());
}

TEST(UcsToA7sCheck, StopsAtTheFirstNonAscii) {
  char dst[8];
  memset(dst, '@', sizeof dst);
  EXPECT_EQ(1, UcsToA7sCheck(dst, "ab\xE9z"));
  EXPECT_STREQ("ab", dst);
  EXPECT_EQ(0, UcsToA7sCheck(dst, "abc"));
  EXPECT_STREQ("abc", dst);
}

TEST(UcnToA7nCheck, CopiesZeroBytesAndStopsAtNonAscii) {
  char dst[4] = {'@', '@', '@', '@'};
  EXPECT_EQ(0, UcnToA7nCheck(dst, "a\0b", 3));
  EXPECT_EQ(0, memcmp(dst, "a\0b@", 4));
  memset(dst, '@', sizeof dst);
  // The literal is split because \xE9b would be read as one hexadecimal escape.
  EXPECT_EQ(1, UcnToA7nCheck(dst, "a\xE9" "b", 3));
  EXPECT_EQ(0, memcmp(dst, "a@@@", 4));
}

TEST(UcsToA7sSubst, SubstituteMustBeAscii) {
  UcsToA7s_ErrReset();
  char dst[8];
  UcsToA7sSubst(dst, "x\xE9y", '?');
  EXPECT_STREQ("x?y", dst);
  UcsToA7sSubst(dst, "x\xE9y", 0xE0);
  EXPECT_STREQ("x#y", dst);
  EXPECT_EQ(0, UcsToA7s_ErrCnt());  // string conversions do not count
}

TEST(CountedCopies, NothingForZeroOrNegativeCounts) {
  for (int n : {0, -1}) {
    SCOPED_TRACE(n);
    char dst[2] = {'@', '@'};
    A7nToUcn(dst, "ab", n);
    UcnToA7nSubst(dst, "ab", n, '?');
    UcnToA7n(dst, "ab", n);
    EXPECT_EQ(0, memcmp(dst, "@@", 2));
  }
  char dst[3] = {'@', '@', '@'};
  // A zero byte does not end a counted copy; the third '@' shows where it stops.
  UcnToA7n(dst, "\xFF\0", 2);
  EXPECT_EQ(0, memcmp(dst, "#\0@", 3));
  A7nToUcn(dst, "a\0c", 3);
  EXPECT_EQ(0, memcmp(dst, "a\0c", 3));
}

TEST(A7sToUcs, CopiesWithTerminator) {
  char dst[8];
  memset(dst, '@', sizeof dst);
  A7sToUcs(dst, "hello");
  EXPECT_EQ(std::string("hello\0@", 7), std::string(dst, 7));
}

}  // namespace
