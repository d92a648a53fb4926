/*
 * Checks the character functions in two ways: totals over all 65536 unit values, which reveal a
 * changed table as a whole, and single values at places where a mistake is likely. Both use
 * function pointers with the common int(int) signature, so one loop serves several functions.
 */
#include "kardo/src/i18n/zemu16/u16_cty.h"

#include <gtest/gtest.h>

namespace {

// Adding up results gives a count only because the class tests return exactly 1 or 0. The counter
// is an int, as a 16-bit one would wrap at 0xFFFF and never end the loop.
int countOver(int (*f)(int)) {
  int n = 0;
  for (int c = 0; c <= 0xFFFF; ++c) n += f(c);
  return n;
}

// Counts the values that change, so one mapped to itself adds nothing.
int countMapped(int (*f)(int)) {
  int n = 0;
  for (int c = 0; c <= 0xFFFF; ++c) n += f(c) != c;
  return n;
}

// Errors that cancel out keep a total the same; the named values below complement these sums.
TEST(ClassesU16, TableCountsOfUnicode31) {
  EXPECT_EQ(687, countOver(isupperU16));
  EXPECT_EQ(805, countOver(islowerU16));
  EXPECT_EQ(45445, countOver(isalphaU16));
  EXPECT_EQ(45876, countOver(isalnumU16));
  EXPECT_EQ(49172, countOver(isprintU16));
  EXPECT_EQ(697, countMapped(tolowerU16));
  EXPECT_EQ(707, countMapped(toupperU16));
}

TEST(ClassesU16, NamedCodePoints) {
  struct Case {
    int (*f)(int);
    const char* name;
    int c;
    int want;
  };
  // 0x2028 is expected in both print and cntrl, so these classes are not exclusive. 0x10041 has
  // the low 16 bits of 'A' and must still give 0, which shows that larger values are not
  // truncated.
  const Case cases[] = {
      {isalphaU16, "alpha", 0x4E00, 1},  {isalphaU16, "alpha", 0x9FA5, 1}, {isalphaU16, "alpha", 0x9FA6, 0},
      {isupperU16, "upper", 0x03F4, 1},  {isupperU16, "upper", 0x03F7, 0}, {isprintU16, "print", 0x2028, 1},
      {iscntrlU16, "cntrl", 0x2028, 1},  {isprintU16, "print", 0x00AD, 1}, {isprintU16, "print", 0x200B, 1},
      {isspaceU16, "space", 0x200B, 1},  {ispunctU16, "punct", 0x00A0, 1}, {isgraphU16, "graph", 0x00A0, 1},
      {isxdigitU16, "xdigit", 0xFF21, 0}, {isxdigitU16, "xdigit", 'f', 1},  {isxdigitU16, "xdigit", 'G', 0},
      {isgraphU16, "graph", 0x20, 0},    {ispunctU16, "punct", 0x20, 0},   {ispunctU16, "punct", '!', 1},
      {ispunctU16, "punct", 'a', 0},     {isprintU16, "print", 0xD800, 0}, {isprintU16, "print", 0xE000, 0},
      {isprintU16, "print", 0x0378, 0},  {iscntrlU16, "cntrl", -1, 0},     {iscntrlU16, "cntrl", 0x180E, 1},
      {isprintU16, "print", 0x180B, 0},  {isspaceU16, "space", 0x85, 1},   {isspaceU16, "space", 0x200C, 0},
      {isupperU16, "upper", 0x0220, 0},  {isupperU16, "upper", 0x10041, 0}, {isalphaU16, "alpha", -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << " " << std::hex << c.c);
    EXPECT_EQ(c.want, c.f(c.c));
  }
}

TEST(CaseMapU16, NamedMappings) {
  struct Case {
    int c;
    int lower;
    int upper;
  };
  // Mappings need not reverse: 0x0130 goes down to 0x0069, which goes up to 0x0049. 0x01C5 changes
  // in both directions, and 0x00DF stays itself in both.
  const Case cases[] = {
      {0x0041, 0x0061, 0x0041}, {0x007A, 0x007A, 0x005A}, {0x0130, 0x0069, 0x0130}, {0x0069, 0x0069, 0x0049},
      {0x0131, 0x0131, 0x0049}, {0x017F, 0x017F, 0x0053}, {0x00B5, 0x00B5, 0x039C}, {0x00FF, 0x00FF, 0x0178},
      {0x0345, 0x0345, 0x0399}, {0x1FBE, 0x1FBE, 0x0399}, {0x03C2, 0x03C2, 0x03A3}, {0x03F2, 0x03F2, 0x03A3},
      {0x00DF, 0x00DF, 0x00DF}, {0x01C5, 0x01C6, 0x01C4}, {0x01C8, 0x01C9, 0x01C7}, {0x01CB, 0x01CC, 0x01CA},
      {0x01F2, 0x01F3, 0x01F1}, {0x1F80, 0x1F80, 0x1F88}, {0x1FA7, 0x1FA7, 0x1FAF}, {0x1FB3, 0x1FB3, 0x1FBC},
      {0x1FC3, 0x1FC3, 0x1FCC}, {0x1FF3, 0x1FF3, 0x1FFC},
      // Added or changed after 3.1: no mapping.
      {0x0220, 0x0220, 0x0220}, {0x03D8, 0x03D8, 0x03D8}, {0x04C0, 0x04C0, 0x04C0}, {0x0500, 0x0500, 0x0500},
      {0x10A0, 0x10A0, 0x10A0}, {0x13A0, 0x13A0, 0x13A0}, {0x2132, 0x2132, 0x2132}, {0x2183, 0x2183, 0x2183},
      {-1, -1, -1},             {0x10041, 0x10041, 0x10041},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.c);
    EXPECT_EQ(c.lower, tolowerU16(c.c));
    EXPECT_EQ(c.upper, toupperU16(c.c));
  }
}

}  // namespace
