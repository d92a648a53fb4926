#include "viz/base/impl/locale/c_locale_glibc2.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "viz/base/impl/locale/locale_named_test_support.hpp"

// The C library's newlocale never frees its copy of the LOCPATH list,
// which the named-locale tests set; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace {

using viz::testing_locale::namedLocaleAvailable;
using viz::testing_locale::ScopedEnv;
using viz::testing_locale::sign;

TEST(CLocaleLayer, ExtractsTheCategoryOfACompositeName) {
  struct Case {
    const char* name;
    const char* expected;  // null: no entry
  } cases[] = {
      {"LC_CTYPE=A;LC_TIME=B", "B"},
      {"LC_CTYPE=A;LC_TIME=B;LC_NUMERIC=N", "B"},
      {"LC_TIME=B", "B"},
      {"A", "A"},
      {"de_DE.UTF-8", "de_DE.UTF-8"},
      {"LC_CTYPE=A;LC_NUMERIC=N", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char buf[256];
    const char* got = VizLocale_extract_time_name(c.name, buf, nullptr);
    if (c.expected == nullptr) {
      EXPECT_EQ(nullptr, got);
    } else {
      ASSERT_NE(nullptr, got);
      EXPECT_STREQ(c.expected, got);
    }
  }
  // A plain name is answered as it is, not copied.
  const char* plain = "A";
  char buf[256];
  EXPECT_EQ(plain, VizLocale_extract_numeric_name(plain, buf, nullptr));
  // A value longer than the buffer is cut at 255 characters.
  const std::string long_name = "LC_TIME=" + std::string(400, 'x');
  EXPECT_EQ(255u, std::strlen(VizLocale_extract_time_name(long_name.c_str(), buf, nullptr)));
}

TEST(CLocaleLayer, DefaultNamesFromTheEnvironment) {
  VIZ_IN_CHILD_PROCESS({
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv num("LC_NUMERIC", "");
    ScopedEnv lang("LANG", nullptr);
    EXPECT_STREQ("C", VizLocale_numeric_default(nullptr));
  } {
    ScopedEnv all("LC_ALL", nullptr);
    ScopedEnv num("LC_NUMERIC", "de_DE.UTF-8");
    ScopedEnv lang("LANG", "fr_FR.UTF-8");
    EXPECT_STREQ("de_DE.UTF-8", VizLocale_numeric_default(nullptr));
    EXPECT_STREQ("fr_FR.UTF-8", VizLocale_time_default(nullptr));
  } {
    ScopedEnv all("LC_ALL", "en_US.ISO-8859-1");
    ScopedEnv num("LC_NUMERIC", "de_DE.UTF-8");
    EXPECT_STREQ("en_US.ISO-8859-1", VizLocale_numeric_default(nullptr));
  });
}

TEST(CLocaleLayer, CreationAndNames) {
  int err = 0;
  EXPECT_EQ(nullptr, VizLocale_numeric_create("xx_NOWHERE.nonsense", nullptr, &err));
  EXPECT_EQ(2, err);
  err = 0;
  EXPECT_EQ(nullptr, VizLocale_codecvt_create("de_DE.UTF-8", nullptr, &err));
  EXPECT_EQ(3, err);
  VizLocale_codecvt* token = VizLocale_codecvt_create("C", nullptr, &err);
  EXPECT_NE(nullptr, token);
  EXPECT_STREQ("C", VizLocale_codecvt_name(token));

  VizLocale_numeric* c = VizLocale_numeric_create("C", nullptr, &err);
  ASSERT_NE(nullptr, c);
  EXPECT_STREQ("C", VizLocale_numeric_name(c));
  EXPECT_EQ('.', VizLocale_decimal_point(c));
  // No separator: no grouping, whatever the grouping item says.
  EXPECT_EQ('\0', VizLocale_thousands_sep(c));
  EXPECT_STREQ("", VizLocale_grouping(c));
  VizLocale_numeric_destroy(c);

  ASSERT_TRUE(namedLocaleAvailable("de_DE.UTF-8"));
  VizLocale_numeric* de = VizLocale_numeric_create("de_DE.UTF-8", nullptr, &err);
  ASSERT_NE(nullptr, de);
  EXPECT_STREQ("de_DE.UTF-8", VizLocale_numeric_name(de));
  EXPECT_EQ(',', VizLocale_decimal_point(de));
  EXPECT_EQ('.', VizLocale_thousands_sep(de));
  EXPECT_STREQ("\3\3", VizLocale_grouping(de));
  VizLocale_numeric_destroy(de);
}

// Two strings whose first 63 characters order one way (a tertiary, case
// difference) and whose whole texts order the other way (a primary
// difference later on).
void longPair(std::string& a, std::string& b) {
  a = "a" + std::string(90, 'x') + "b";
  b = "A" + std::string(90, 'x') + "a";
}

TEST(CLocaleLayer, CollationComparesWholeStrings) {
  ASSERT_TRUE(namedLocaleAvailable("de_DE.UTF-8"));
  int err = 0;
  VizLocale_collate* data = VizLocale_collate_create("de_DE.UTF-8", nullptr, &err);
  ASSERT_NE(nullptr, data);
  locale_t loc = newlocale(LC_COLLATE_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  std::string a, b;
  longPair(a, b);
  const int whole = sign(strcoll_l(a.c_str(), b.c_str(), loc));
  // The pair really tells a chunked comparison from a whole one.
  ASSERT_NE(whole, sign(strcoll_l(a.substr(0, 63).c_str(), b.substr(0, 63).c_str(), loc)));
  EXPECT_EQ(whole, sign(VizLocale_strcmp(data, a.data(), a.size(), b.data(), b.size())));
  EXPECT_EQ(-whole, sign(VizLocale_strcmp(data, b.data(), b.size(), a.data(), a.size())));
  EXPECT_EQ(0, VizLocale_strcmp(data, a.data(), 0, b.data(), 0));
  const std::wstring wa(a.begin(), a.end());
  const std::wstring wb(b.begin(), b.end());
  EXPECT_EQ(whole, sign(VizWLocale_strcmp(data, wa.data(), wa.size(), wb.data(), wb.size())));
  // Counted: the characters beyond the length take no part.
  EXPECT_EQ(0, VizLocale_strcmp(data, "abcX", 3, "abcY", 3));

  char key[512];
  const size_t n = VizLocale_strxfrm(data, key, sizeof(key), "Strasse!", 7);
  char expected[512];
  EXPECT_EQ(strxfrm_l(expected, "Strasse", sizeof(expected), loc), n);
  EXPECT_STREQ(expected, key);
  EXPECT_EQ(0u, VizLocale_strxfrm(data, key, sizeof(key), "abc", 0));
  EXPECT_STREQ("", key);
  freelocale(loc);
  VizLocale_collate_destroy(data);
}

TEST(CLocaleLayer, DecodesTheLocalesMultibyteText) {
  ASSERT_TRUE(namedLocaleAvailable("fr_FR.UTF-8"));
  wchar_t buf[8];
  EXPECT_EQ(std::wstring(L"caf\u00e9"), VizWLocale_decode("fr_FR.UTF-8", "caf\xc3\xa9", buf, 8));
  // Latin-1 names are one byte per character.
  EXPECT_EQ(std::wstring(L"caf\u00c3\u00a9"), VizWLocale_decode("C", "caf\xc3\xa9", buf, 8));
  // Cut to fit, always terminated; one slot holds only the terminator.
  EXPECT_EQ(std::wstring(L"ca"), VizWLocale_decode("fr_FR.UTF-8", "caf\xc3\xa9", buf, 3));
  EXPECT_EQ(std::wstring(), VizWLocale_decode("fr_FR.UTF-8", "abc", buf, 1));
  // Bytes that are no valid text are widened one by one.
  EXPECT_EQ(std::wstring(L"a\u00ff"), VizWLocale_decode("fr_FR.UTF-8", "a\xff", buf, 8));
}

}  // namespace
