/*
 * Tests the collation facets in two groups. The classic facet is held to exact results, since it
 * orders by code value. The by-name facets are compared with what the C library's own locale
 * functions answer for the same text. The last tests use the catalog's holder counts to show that
 * a facet keeps its locale data exactly as long as it lives, and that a failed construction leaves
 * no holder behind.
 */
#include "viz/base/collate.hpp"

#include <gtest/gtest.h>
#include <locale.h>

#include <cstring>
#include <string>

#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/impl/locale/locale_named_test_support.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing_locale::namedLocaleAvailable;
using testing_locale::sign;

const collate<char>& classicCollate() { return use_facet<collate<char>>(locale::classic()); }

// Builds the pointer ranges from the string sizes, so the length decides where a text ends and not
// a null character.
int compare(const collate<char>& c, const std::string& a, const std::string& b) {
  return c.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
}

TEST(ClassicCollate, OrdersByCodeValue) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  } cases[] = {
      {"abc", "abd", -1}, {"abd", "abc", 1}, {"ab", "abc", -1}, {"abc", "ab", 1},
      {"", "", 0},        {"", "a", -1},     {"abc", "abc", 0}, {"\xe9", "z", 1},  // unsigned bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    // The classic facet returns exactly -1, 0 or 1, so no sign() is needed, unlike in the by-name
    // tests.
    EXPECT_EQ(c.expected, compare(classicCollate(), c.a, c.b));
  }
  const collate<wchar_t>& w = use_facet<collate<wchar_t>>(locale::classic());
  // A negative wide character must sort before zero, which fails if the value is compared as
  // unsigned.
  const wchar_t neg[] = {static_cast<wchar_t>(-5)};
  const wchar_t zero[] = {L'\0'};
  EXPECT_EQ(-1, w.compare(neg, neg + 1, zero, zero + 1));
  EXPECT_EQ(1, w.compare(zero, zero + 1, neg, neg + 1));
}

TEST(ClassicCollate, HashAndTransform) {
  const char abc[] = "abc";
  // An empty range never enters the hash loop and leaves the starting value 0.
  EXPECT_EQ(0, classicCollate().hash(abc, abc));
  EXPECT_EQ(3014, classicCollate().hash(abc, abc + 3));
  const std::string big(10000, '\xff');
  (void)classicCollate().hash(big.data(), big.data() + big.size());  // wraps quietly
  const wchar_t wabc[] = L"abc";
  EXPECT_EQ(3014, use_facet<collate<wchar_t>>(locale::classic()).hash(wabc, wabc + 3));
  basic_string<char> key(impl::Locale::locale_allocator());
  const char hello[] = "Hello";
  classicCollate().transform(key, hello, hello + 5);
  EXPECT_STREQ("Hello", key.c_str());
}

TEST(CollateByName, AgreesWithTheCLibraryOnLongStrings) {
  ASSERT_TRUE(namedLocaleAvailable("de_DE.UTF-8"));
  allocator& ma = impl::Locale::locale_allocator();
  collate_byname<char> by_name("de_DE.UTF-8", 0, ma);
  collate_byname<wchar_t> wide("de_DE.UTF-8", 0, ma);
  locale_t loc = newlocale(LC_COLLATE_MASK, "de_DE.UTF-8", static_cast<locale_t>(nullptr));
  // In the first pair the leading letters differ only in case, but the last ones are different
  // letters and outweigh that. The second pair first differs at character 71. Comparing just a
  // leading piece would misjudge both. The third pair starts with a two-byte UTF-8 character, and
  // its literal is split because 'b' would otherwise extend the hex escape.
  const std::string pairs[][2] = {
      {"a" + std::string(90, 'x') + "b", "A" + std::string(90, 'x') + "a"},
      {std::string(70, 'y') + "Z", std::string(70, 'y') + "z"},
      {"\xc3\xa4"
       "b",
       "az"},
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(p[0]);
    // The C library promises only the sign of this result, not its size.
    const int expected = sign(strcoll_l(p[0].c_str(), p[1].c_str(), loc));
    EXPECT_EQ(expected, sign(compare(by_name, p[0], p[1])));
    // Each byte becomes one wide character, so the two-byte character turns into two. The wide
    // text is therefore not the same text as the narrow one and gets its own expected value from
    // wcscoll_l.
    const std::wstring w0(p[0].begin(), p[0].end());
    const std::wstring w1(p[1].begin(), p[1].end());
    EXPECT_EQ(
        sign(wcscoll_l(w0.c_str(), w1.c_str(), loc)),
        sign(wide.compare(w0.data(), w0.data() + w0.size(), w1.data(), w1.data() + w1.size())));
  }
  basic_string<char> key(ma);
  // The literal is split because 'e' is a hex digit and would be read as part of the escape.
  const std::string text =
      "Stra\xc3\x9f"
      "e";
  by_name.transform(key, text.data(), text.data() + text.size());
  char expected[256];
  const size_t n = strxfrm_l(expected, text.c_str(), sizeof(expected), loc);
  // strxfrm_l leaves the terminator out of its count, and so must the key's size.
  EXPECT_EQ(n, key.size());
  EXPECT_EQ(0, std::memcmp(expected, key.data(), n));
  // An empty range gives an empty key.
  by_name.transform(key, text.data(), text.data());
  EXPECT_TRUE(key.empty());
  freelocale(loc);
}

TEST(CollateByName, HoldsItsDataUntilDestroyed) {
  ASSERT_TRUE(namedLocaleAvailable("fr_FR.UTF-8"));
  allocator& ma = impl::Locale::locale_allocator();
  // Locales of other tests may hold the same data for good.
  const size_t before = impl::catalogHolders(impl::kCatalogCollate, "fr_FR.UTF-8");
  {
    collate_byname<char> a("fr_FR.UTF-8", 0, ma);
    // The composite name also sets another category. Only its LC_COLLATE part counts, so the
    // narrow and the wide facet hold the same entry and its count rises by two.
    collate_byname<wchar_t> b("LC_CTYPE=C;LC_COLLATE=fr_FR.UTF-8", 0, ma);
    EXPECT_EQ(before + 2, impl::catalogHolders(impl::kCatalogCollate, "fr_FR.UTF-8"));
  }
  // Leaving the block destroyed both facets, which gave back their holds.
  EXPECT_EQ(before, impl::catalogHolders(impl::kCatalogCollate, "fr_FR.UTF-8"));
}

TEST(CollateByName, NullAndUnknownNames) {
  allocator& ma = impl::Locale::locale_allocator();
  try {
    collate_byname<char> c(nullptr, 0, ma);
    // Reached only if the constructor did not throw.
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000021, e.error_no());
    EXPECT_STREQ("Invalid null locale name", e.what());
    e.dump();
  }
  try {
    collate_byname<wchar_t> c("xx_NOWHERE.nonsense", 0, ma);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000088, e.error_no());
    EXPECT_STREQ("Unable to create facet collate from name 'xx_NOWHERE.nonsense'",
                 e.get_msgarg_by_name("DESRC"));
    // The error names the source shared by the by-name facets, not that of collate.
    EXPECT_STREQ("viz/base/impl/locale/facets_byname", e.file());
    e.dump();
  }
  // A constructor that throws gets no destructor call, so a hold taken for the failed name would
  // never be released.
  EXPECT_EQ(0u, impl::catalogHolders(impl::kCatalogCollate, "xx_NOWHERE.nonsense"));
}

}  // namespace
}  // namespace viz
