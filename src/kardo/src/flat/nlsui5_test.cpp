#include "kardo/src/flat/nlsui5.h"

#include <gtest/gtest.h>

namespace {

TEST(StrCaseCmpR, Table) {
  struct Case {
    const char* s1;
    const char* s2;
    int sign;
  };
  const Case cases[] = {
      {"zem_clock", "ZEM_CLOCK", 0}, {"abc", "ABD", -1}, {"ABD", "abc", 1},
      {"", "", 0},                   {"", "a", -1},      {"a[", "A{", -1},  // '[' is not a letter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s1) + " / " + c.s2);
    const int r = strcasecmpR(c.s1, c.s2);
    EXPECT_EQ(c.sign, (r > 0) - (r < 0));
  }
  // The result is the difference of the comparison values.
  EXPECT_EQ('c', strcasecmpR("abc", "ab"));
  EXPECT_EQ(-'c', strcasecmpR("ab", "ABC"));
}

TEST(StrNCaseCmpR, Bounded) {
  EXPECT_EQ(0, strncasecmpR("abcd", "ABCE", 3));
  EXPECT_GT(0, strncasecmpR("abcd", "ABCE", 4));
  EXPECT_EQ(0, strncasecmpR("x", "y", 0));
  EXPECT_EQ(0, strncasecmpR("ab", "AB", 10));  // stops at the end
  const char* same = "abc";
  EXPECT_EQ(0, strncasecmpR(same, same, 3));
}

}  // namespace
