#include "kardo/src/flat/nlsui5.h"

#include <locale.h>
#include <stdlib.h>
#include <string.h>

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

namespace {

// Switches LC_ALL to a locale of the build tree's fixture and back to "C".
class LocaleScope {
 public:
  explicit LocaleScope(const char* name) {
#ifdef TROBIX_TEST_LOCALE_DIR
    setenv("LOCPATH", TROBIX_TEST_LOCALE_DIR, 1);
    m_ok = setlocale(LC_ALL, name) != nullptr;
#else
    (void)name;
#endif
  }
  ~LocaleScope() {
    setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
  }
  bool ok() const { return m_ok; }

 private:
  bool m_ok = false;
};

TEST(CaseMapR, AsciiInEveryLocale) {
  char s[] = "ABC xyz 09[";
  EXPECT_EQ(s, strtolowerR(s));
  EXPECT_STREQ("abc xyz 09[", s);
  EXPECT_STREQ("ABC XYZ 09[", strtoupperR(s));
  char n[] = "abcdef";
  EXPECT_STREQ("ABCdef", strntoupperR(n, 3));
  EXPECT_STREQ("abcdef", strntolowerR(n, 100));
  char d[8];
  EXPECT_EQ(d, strcpytoupperR(d, "mIx"));
  EXPECT_STREQ("MIX", d);
  EXPECT_STREQ("mix", strcpytolowerR(d, "MIX"));
}

TEST(CaseMapR, SingleByteLocaleUsesItsTables) {
  LocaleScope locale("de_DE.ISO-8859-1");
  ASSERT_TRUE(locale.ok()) << "locale fixture not built";
  char s[] = "\xC9t\xC9";
  EXPECT_STREQ("\xE9t\xE9", strtolowerR(s));
  EXPECT_STREQ("\xC9T\xC9", strtoupperR(s));
  EXPECT_EQ(0, strcasecmpR("\xC9T\xC9", "\xE9t\xE9"));
}

// In BIG5 the second byte of a character may be an ASCII letter; it must
// survive case mapping while a lone letter is mapped.
TEST(CaseMapR, TwoByteCharactersOfBig5StayIntact) {
  LocaleScope locale("zh_TW.BIG5");
  ASSERT_TRUE(locale.ok()) << "locale fixture not built";
  ASSERT_GT(MB_CUR_MAX, 1u);
  char s[] = "\xA4\x41" "A\xA4\x61" "b";
  EXPECT_STREQ("\xA4\x41" "a\xA4\x61" "b", strtolowerR(s));
  EXPECT_STREQ("\xA4\x41" "A\xA4\x61" "B", strtoupperR(s));
  char d[8];
  EXPECT_STREQ("\xA4\x41" "a", strcpytolowerR(d, "\xA4\x41" "A"));
  // The bounded form maps a lead byte whose second byte lies beyond len as a
  // single byte, and leaves the second byte alone.
  char n[] = "a\xA4\x41";
  EXPECT_STREQ("A\xA4\x41", strntoupperR(n, 2));
  // Comparison: the second bytes compare unchanged.
  EXPECT_NE(0, strcasecmpR("\xA4\x41", "\xA4\x61"));
  EXPECT_EQ(0, strcasecmpR("\xA4\x41" "x", "\xA4\x41" "X"));
}

TEST(CaseMapU16, StringsAndComparison) {
  ZEM_UTF16 s[] = {'A', 'z', 0x0130, 0x00E9, 0x01C5, '1', 0};
  strtolowerU16(s);
  const ZEM_UTF16 lower[] = {'a', 'z', 0x0069, 0x00E9, 0x01C6, '1', 0};
  EXPECT_EQ(0, memcmp(lower, s, sizeof s));
  strtoupperU16(s);
  const ZEM_UTF16 upper[] = {'A', 'Z', 0x0049, 0x00C9, 0x01C4, '1', 0};
  EXPECT_EQ(0, memcmp(upper, s, sizeof s));
  ZEM_UTF16 d[7];
  strcpytolowerU16(d, upper);
  EXPECT_EQ('a', d[0]);
  EXPECT_EQ(0, d[6]);
  strntoupperU16(d, 1);
  EXPECT_EQ('A', d[0]);
  EXPECT_EQ('z', d[1]);

  const ZEM_UTF16 a[] = {'H', 0x00C9, 'l', 0};
  const ZEM_UTF16 b[] = {'h', 0x00E9, 'L', 0};
  const ZEM_UTF16 c[] = {'h', 0x00E9, 'M', 0};
  EXPECT_EQ(0, strcasecmpU16(a, b));
  EXPECT_EQ('l' - 'm', strcasecmpU16(a, c));
  EXPECT_EQ(0, strncasecmpU16(a, c, 2));
  EXPECT_EQ(0, strncasecmpU16(a, c, 0));
}

}  // namespace
