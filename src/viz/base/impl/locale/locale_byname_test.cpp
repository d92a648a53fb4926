/*
 * Checks locales built from a name, from a base plus a name, and from two locales, and then the
 * by-name facets on their own. Expected values come partly from the C library, through a second
 * handle opened with newlocale, and partly from literals. Finished locales pass through kept, and
 * their facets are read with use_facet, which throws when a facet is missing, or with getFacet_,
 * which gives null. Tests that need a named locale first assert that the system has it. The
 * catalog counters show whether construction, failed or concurrent, leaves the expected entries
 * and holders behind.
 */
#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "viz/base/codecvt.hpp"
#include "viz/base/collate.hpp"
#include "viz/base/ctype.hpp"
#include "viz/base/impl/locale/facets_byname.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/impl/locale/locale_named_test_support.hpp"
#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/messages.hpp"
#include "viz/base/monetary.hpp"
#include "viz/base/num_get.hpp"
#include "viz/base/num_put.hpp"
#include "viz/base/numpunct.hpp"
#include "viz/base/stdexcept.hpp"
#include "viz/base/time_facets.hpp"

namespace viz {
namespace {

using testing_locale::namedLocaleAvailable;
using testing_locale::RecordingBuf;
using testing_locale::ScopedEnv;
using testing_locale::TestIos;

// Strings that facets fill through an output argument are built on the allocator of the locale
// layer itself.
allocator& ma() { return impl::Locale::locale_allocator(); }

// Locales are never freed (their handles are not counted); the tests keep
// every one they build reachable, as the process would.
locale kept(const locale& loc) {
  // ConcurrentConstructionCountsEveryHolder calls this from eight threads at once, so the push
  // into the shared vector needs the lock.
  static std::mutex lock;
  // The vector is created with new and never deleted, so no static destructor drops the pointers
  // at exit and a leak checker still finds the locales reachable.
  static std::vector<impl::Locale*>* all = new std::vector<impl::Locale*>();
  std::lock_guard<std::mutex> guard(lock);
  all->push_back(loc.impl_);
  return loc;
}

// The concurrency test indexes this list with a fixed size of 3; a name added here needs its
// arrays and loops changed too.
const char* const kNamed[] = {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.ISO-8859-1"};

TEST(LocaleByName, CIsTheClassicLocale) {
  locale c("C");
  // Comparing the impl pointers demands the very same object, which is stricter than a locale with
  // equal content.
  EXPECT_EQ(locale::classic().impl_, c.impl_);
  EXPECT_TRUE(c == locale::classic());
}

TEST(LocaleByName, NullAndUnknownNames) {
  // The null goes through the constructor that takes a bare name, the "*" through the one with a
  // base and a category mask. Both have to end in the same error number and text.
  const char* const bad[] = {nullptr, "*"};
  for (const char* name : bad) {
    try {
      if (name == nullptr) {
        locale l(name);
      } else {
        locale l(locale::classic(), name, locale::all);
      }
      FAIL() << "no exception";
    } catch (const runtime_error& e) {
      EXPECT_EQ(1000021, e.error_no());
      EXPECT_STREQ("Invalid null locale name", e.what());
      e.dump();
    }
  }
  // Building the ctype data puts an entry into the catalog before the C layer has accepted the
  // name. The count taken here and compared after the throw shows that the failed entry was
  // removed again; a leftover would make it one higher.
  const size_t entries = impl::catalogEntries(impl::kCatalogCtype);
  try {
    locale l("xx_NOWHERE.nonsense");
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000088, e.error_no());
    // The facet word in the text is ctype, so that category's failure is the one reported for a
    // name that no category knows.
    EXPECT_STREQ("Unable to create facet ctype from name 'xx_NOWHERE.nonsense'",
                 e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
  EXPECT_EQ(entries, impl::catalogEntries(impl::kCatalogCtype));
}

TEST(LocaleByName, FacetsMatchTheCLibrary) {
  for (const char* name : kNamed) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(namedLocaleAvailable(name));
    const locale loc = kept(locale(name));
    EXPECT_STREQ(name, loc.name().c_str());
    // This second handle, opened directly from the C library for the same name, is the reference
    // for the values below. It belongs to the test and is freed at the end of each round.
    locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    const numpunct<char>& np = use_facet<numpunct<char>>(loc);
    EXPECT_EQ(*nl_langinfo_l(RADIXCHAR, l), np.decimal_point());
    const char* sep = nl_langinfo_l(THOUSEP, l);
    basic_string<char> g(ma());
    np.grouping(g);
    // A char facet can hold a separator of one byte only. U+202F, the separator the French wide
    // output below expects, takes three bytes in UTF-8, so strlen gives 3 and the grouping has to
    // be empty. A missing separator, with length 0, goes the same way.
    if (std::strlen(sep) == 1) {
      EXPECT_EQ(sep[0], np.thousands_sep());
      EXPECT_STREQ(nl_langinfo_l(GROUPING, l), g.c_str());
    } else {
      EXPECT_STREQ("", g.c_str());
    }
    basic_string<char> word(ma());
    np.truename(word);
    // The words for booleans are not localized: "true" is expected for the German and French names
    // as well.
    EXPECT_STREQ("true", word.c_str());
    const moneypunct<char, true>& intl = use_facet<moneypunct<char, true>>(loc);
    intl.curr_symbol(word);
    EXPECT_STREQ(nl_langinfo_l(INT_CURR_SYMBOL, l), word.c_str());
    const moneypunct<char, false>& local = use_facet<moneypunct<char, false>>(loc);
    local.curr_symbol(word);
    EXPECT_STREQ(nl_langinfo_l(CURRENCY_SYMBOL, l), word.c_str());
    // For FRAC_DIGITS the pointer leads to a byte whose value is the number itself, not to a digit
    // as text. The unsigned cast keeps values above 127 from turning negative.
    EXPECT_EQ(static_cast<unsigned char>(*nl_langinfo_l(FRAC_DIGITS, l)), local.frac_digits());
    // The stream facets are the classic ones; wide code conversion exists
    // only for "C".
    const locale& c = locale::classic();
    // Equal pointers mean that the named locale shares the facet object of the classic locale
    // instead of having its own.
    EXPECT_EQ(c.getFacet_(num_get<char, impl::istreambuf_iterator_c>::id),
              loc.getFacet_(num_get<char, impl::istreambuf_iterator_c>::id));
    EXPECT_EQ(c.getFacet_(money_put<wchar_t, impl::ostreambuf_iterator_w>::id),
              loc.getFacet_(money_put<wchar_t, impl::ostreambuf_iterator_w>::id));
    EXPECT_EQ(nullptr, (loc.getFacet_(codecvt<wchar_t, char, std::mbstate_t>::id)));
    const locale::facet* narrow_conv = loc.getFacet_(codecvt<char, char, std::mbstate_t>::id);
    typedef codecvt_byname<char, char, std::mbstate_t> NarrowByName;
    // getFacet_ and use_facet hand back base types, so a dynamic_cast is what tells a by-name
    // facet from a plain one in the same slot.
    EXPECT_NE(nullptr, dynamic_cast<const NarrowByName*>(narrow_conv));
    EXPECT_NE(nullptr, dynamic_cast<const collate_byname<char>*>(&use_facet<collate<char>>(loc)));
    EXPECT_NE(nullptr,
              dynamic_cast<const messages_byname<wchar_t>*>(&use_facet<messages<wchar_t>>(loc)));
    EXPECT_TRUE(use_facet<ctype<wchar_t>>(loc).is(ctype_base::upper, L'\u00c4'));
    // Time output in the locale's names.
    std::tm t = {};
    // Weekdays in tm count from 0 for Sunday, and DAY_1 is Sunday in the C library, so both sides
    // name the same day.
    t.tm_wday = 0;
    RecordingBuf<char> out;
    TestIos ios;
    // The conversion letter 'A' asks for the full weekday name, the form DAY_1 holds.
    use_facet<time_put<char, impl::ostreambuf_iterator_c>>(loc).put(
        impl::ostreambuf_iterator_c(&out), ios, ' ', &t, 'A');
    EXPECT_EQ(nl_langinfo_l(DAY_1, l), out.text());
    freelocale(l);
  }
}

TEST(LocaleByName, CombinedLocalesAndTheirNames) {
  for (const char* name : kNamed) ASSERT_TRUE(namedLocaleAvailable(name));
  const locale de = kept(locale("de_DE.UTF-8"));
  const locale fr = kept(locale("fr_FR.UTF-8"));
  // Only the numeric category is replaced. As the categories now differ, the name lists all six of
  // them, with the German name in the LC_NUMERIC part and "C" in the others.
  const locale by_numeric = kept(locale(locale::classic(), "de_DE.UTF-8", locale::numeric));
  EXPECT_STREQ(
      "LC_CTYPE=C;LC_TIME=C;LC_NUMERIC=de_DE.UTF-8;LC_COLLATE=C;LC_MONETARY=C;LC_MESSAGES=C",
      by_numeric.name().c_str());
  EXPECT_EQ(',', use_facet<numpunct<char>>(by_numeric).decimal_point());
  // The ctype facet is the same object as in the base, so a category outside the mask is shared
  // and not rebuilt.
  EXPECT_EQ(locale::classic().getFacet_(ctype<char>::id), by_numeric.getFacet_(ctype<char>::id));
  // A base and a name by ctype keeps the base's wide code conversion.
  const locale by_ctype = kept(locale(locale::classic(), "de_DE.UTF-8", locale::ctype));
  // A locale built from the bare name has null in this slot, as FacetsMatchTheCLibrary checks;
  // here the facet comes from the classic base.
  EXPECT_NE(nullptr, (by_ctype.getFacet_(codecvt<wchar_t, char, std::mbstate_t>::id)));

  // The first locale is the base and the second supplies the categories in the mask: numeric from
  // German, the rest from French.
  const locale mixed = kept(locale(fr, de, locale::numeric));
  EXPECT_STREQ(
      "LC_CTYPE=fr_FR.UTF-8;LC_TIME=fr_FR.UTF-8;LC_NUMERIC=de_DE.UTF-8;LC_COLLATE=fr_FR.UTF-8;"
      "LC_MONETARY=fr_FR.UTF-8;LC_MESSAGES=fr_FR.UTF-8",
      mixed.name().c_str());
  EXPECT_EQ(de.getFacet_(numpunct<char>::id), mixed.getFacet_(numpunct<char>::id));
  EXPECT_EQ(fr.getFacet_(collate<char>::id), mixed.getFacet_(collate<char>::id));
  // When every category ends up with the same name, the result has the plain name and not the
  // six-part form. That holds for a full replacement and, in the next check, for a French category
  // laid over a French base.
  EXPECT_STREQ("de_DE.UTF-8", kept(locale(fr, de, locale::all)).name().c_str());
  EXPECT_STREQ("fr_FR.UTF-8", kept(locale(fr, fr, locale::numeric)).name().c_str());
  // An empty mask takes nothing from the second locale, so both the name and the numeric facet
  // stay French.
  const locale none = kept(locale(fr, de, locale::none));
  EXPECT_STREQ("fr_FR.UTF-8", none.name().c_str());
  EXPECT_EQ(fr.getFacet_(numpunct<char>::id), none.getFacet_(numpunct<char>::id));
  EXPECT_STREQ("de_DE.UTF-8", kept(locale(fr, "de_DE.UTF-8", locale::all)).name().c_str());
  // A composite name builds the locale it names.
  const locale again = kept(locale(mixed.name().c_str()));
  // The name survives a round trip: the composite text is parsed per category and put together
  // again to the same text.
  EXPECT_STREQ(mixed.name().c_str(), again.name().c_str());
  EXPECT_EQ(',', use_facet<numpunct<char>>(again).decimal_point());
  EXPECT_EQ('.', use_facet<numpunct<char>>(again).thousands_sep());
}

TEST(LocaleByName, CategoriesMissingFromACompositeNameStayEmpty) {
  ASSERT_TRUE(namedLocaleAvailable("de_DE.UTF-8"));
  // Two of the six categories are named. The locale reports this text unchanged, without filling
  // in the others, and their facet slots stay null.
  const char name[] = "LC_CTYPE=de_DE.UTF-8;LC_NUMERIC=de_DE.UTF-8";
  const locale loc = kept(locale(name));
  EXPECT_STREQ(name, loc.name().c_str());
  EXPECT_EQ(',', use_facet<numpunct<char>>(loc).decimal_point());
  EXPECT_EQ(nullptr, (loc.getFacet_(moneypunct<char, false>::id)));
  EXPECT_EQ(nullptr, (loc.getFacet_(collate<wchar_t>::id)));
  try {
    // The same gap seen through use_facet: where getFacet_ returns null, this throws "Bad cast".
    use_facet<moneypunct<char, true>>(loc);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_STREQ("Bad cast", e.what());
    e.dump();
  }
  // The stream facets of money are the classic ones all the same.
  EXPECT_EQ(locale::classic().getFacet_(money_get<char, impl::istreambuf_iterator_c>::id),
            loc.getFacet_(money_get<char, impl::istreambuf_iterator_c>::id));
}

TEST(LocaleByName, EmptyNameTakesTheEnvironment) {
  ASSERT_TRUE(namedLocaleAvailable("en_US.ISO-8859-1"));
  // The variable has to be set before the locale is built, since an empty name is resolved at
  // construction. LC_ALL outranks the variables for single categories and LANG, so one setting
  // decides the whole name. Running in a child process keeps the change away from the other tests.
  VIZ_IN_CHILD_PROCESS(ScopedEnv all("LC_ALL", "en_US.ISO-8859-1");
                       const locale loc = kept(locale(""));
                       EXPECT_STREQ("en_US.ISO-8859-1", loc.name().c_str());
                       EXPECT_EQ(',', use_facet<numpunct<char>>(loc).thousands_sep()););
}

TEST(LocaleByName, FrenchGroupedOutputIsValidText) {
  ASSERT_TRUE(namedLocaleAvailable("fr_FR.UTF-8"));
  const locale fr = kept(locale("fr_FR.UTF-8"));
  TestIos ios;
  // The stream has to carry the French locale too, because a standard num_put takes its
  // punctuation from the stream's locale and not from the one the facet was fetched from.
  ios.imbue(fr);
  RecordingBuf<char> narrow;
  use_facet<num_put<char, impl::ostreambuf_iterator_c>>(fr).put(
      impl::ostreambuf_iterator_c(&narrow), ios, ' ', 1234567L);
  // The separator does not fit into one char, and its first byte alone would be invalid UTF-8.
  // With the narrow grouping empty, the digits come out unbroken.
  EXPECT_EQ("1234567", narrow.text());  // no cut separator
  RecordingBuf<wchar_t> wide;
  use_facet<num_put<wchar_t, impl::ostreambuf_iterator_w>>(fr).put(
      impl::ostreambuf_iterator_w(&wide), ios, L' ', 1234567L);
  // One wchar_t holds U+202F whole, so groups of three are formed from the right: 1, 234, 567.
  EXPECT_EQ(std::wstring(L"1\u202f234\u202f567"), wide.text());
}

TEST(LocaleByName, ConcurrentConstructionCountsEveryHolder) {
  for (const char* name : kNamed) ASSERT_TRUE(namedLocaleAvailable(name));
  size_t before[3];
  // Locales kept by earlier tests may already hold these entries, so the check is on the growth
  // and not on the total.
  for (int i = 0; i < 3; ++i) before[i] = impl::catalogHolders(impl::kCatalogNumeric, kNamed[i]);
  const int kThreads = 8;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // All threads walk the names in the same order, so they compete for the same entries, both
    // when creating them and when raising their counts.
    threads.emplace_back([] {
      for (const char* name : kNamed) {
        kept(locale(name));
      }
    });
  }
  for (std::thread& th : threads) th.join();
  for (int i = 0; i < 3; ++i) {
    // Two numeric facets per locale.
    EXPECT_EQ(before[i] + 2 * kThreads, impl::catalogHolders(impl::kCatalogNumeric, kNamed[i]))
        << kNamed[i];
  }
}

TEST(ByNameFacets, CharacterClassesOfALatin1Locale) {
  ASSERT_TRUE(namedLocaleAvailable("en_US.ISO-8859-1"));
  const ctype_byname<char> narrow("en_US.ISO-8859-1", 0);
  // Where char is signed, '\xe4' is negative, so this also covers the upper half of the character
  // table.
  EXPECT_TRUE(narrow.is(ctype_base::alpha, '\xe4'));
  EXPECT_EQ('\xc4', narrow.toupper('\xe4'));
  EXPECT_EQ('a', narrow.tolower('A'));
  const ctype_byname<wchar_t> wide("en_US.ISO-8859-1", 0);
  ctype_base::mask m = 0;
  const wchar_t upper_a_umlaut = L'\u00c4';
  // This overload writes one mask per character of the range, here a range of one character into
  // one mask.
  wide.is(&upper_a_umlaut, &upper_a_umlaut + 1, &m);
  // The comparison is exact: a further class bit would fail the test just as a missing one would.
  EXPECT_EQ(ctype_base::alpha | ctype_base::upper | ctype_base::print, m);
  EXPECT_EQ(L'\u00e4', wide.tolower(upper_a_umlaut));
}

TEST(ByNameFacets, CodeConversionByName) {
  const codecvt_byname<wchar_t, char, std::mbstate_t> c("C", 0);
  EXPECT_FALSE(c.always_noconv());
  std::mbstate_t st = {};
  // The array also holds a terminator; the calls below pass from + 2 as the end, so just the two
  // characters are converted. The byte 0xe9 has to become U+00E9, the same number.
  const char from[] = "a\xe9";
  const char* from_next = nullptr;
  wchar_t to[4];
  wchar_t* to_next = nullptr;
  c.in(st, from, from + 2, from_next, to, to + 4, to_next);
  EXPECT_EQ(std::wstring(L"a\u00e9"), std::wstring(to, to_next));
  // Conversion goes through the C layer: characters without a byte are an
  // error, a full output is partial, and the lengths are its own.
  struct OutCase {
    std::wstring from;
    size_t room;
    codecvt_base::result result;
    std::string written;
    size_t converted;
  };
  // With room for 2, "abcd" writes "ab" and stops as partial with two characters consumed. In the
  // third case the euro sign, U+20AC, has no byte, so the call stops in front of it: one byte
  // written, one character consumed, and the b never reached.
  const OutCase out_cases[] = {
      {L"abÿ", 8, codecvt_base::ok, "ab\xff", 3},
      {L"abcd", 2, codecvt_base::partial, "ab", 2},
      {L"a€b", 8, codecvt_base::error, "a", 1},
      {L"", 8, codecvt_base::ok, "", 0},
  };
  for (const OutCase& k : out_cases) {
    std::mbstate_t ost = {};
    const wchar_t* next_in = nullptr;
    char bytes[8];
    char* next_out = nullptr;
    EXPECT_EQ(k.result, c.out(ost, k.from.data(), k.from.data() + k.from.size(), next_in, bytes,
                              bytes + k.room, next_out));
    EXPECT_EQ(k.written, std::string(bytes, next_out));
    EXPECT_EQ(k.converted, static_cast<size_t>(next_in - k.from.data()));
  }
  wchar_t two[2];
  // Two bytes meet room for one wide character, so the call stops as partial and from_next points
  // at the byte still to be read.
  EXPECT_EQ(codecvt_base::partial, c.in(st, from, from + 2, from_next, two, two + 1, to_next));
  EXPECT_EQ(from + 1, from_next);
  char* unshift_next = nullptr;
  char sink[4];
  // There is no shift state to close, so nothing is written and the output pointer stays at the
  // start of the buffer.
  EXPECT_EQ(codecvt_base::noconv, c.unshift(st, sink, sink + 4, unshift_next));
  EXPECT_EQ(sink, unshift_next);
  EXPECT_EQ(1, c.encoding());
  EXPECT_EQ(1, c.max_length());
  // The length is bounded by the input and by the limit, whichever is smaller: 2 bytes with limit
  // 5 give 2, with limit 1 they give 1, and an empty range gives 0.
  EXPECT_EQ(2, c.length(st, from, from + 2, 5));
  EXPECT_EQ(1, c.length(st, from, from + 2, 1));
  EXPECT_EQ(0, c.length(st, from, from, 5));
  const codecvt_byname<char, char, std::mbstate_t> narrow("de_DE.UTF-8", 0);
  EXPECT_TRUE(narrow.always_noconv());
  try {
    // The wide conversion refuses a locale that the system may well have, with a text of its own,
    // while the narrow one above accepts the same name.
    codecvt_byname<wchar_t, char, std::mbstate_t> w("de_DE.UTF-8", 0);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_STREQ("No platform localization support, unable to create de_DE.UTF-8 locale",
                 e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
  try {
    codecvt_byname<char, char, std::mbstate_t> n(nullptr, 0);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000021, e.error_no());
    e.dump();
  }
}

// What a named locale's grouping text makes of the facet's grouping: a first
// size of 255 means no grouping at all (no C library here hands one out, so
// the rule is tried on the text).
TEST(ByNameFacets, GroupingOpeningWith255IsEmpty) {
  // Only a 255 in first place empties the result, whatever follows it. After a 3 it is kept as it
  // stands, and 127 is an ordinary size.
  const struct {
    const char* text;
    const char* grouping;
  } cases[] = {
      {nullptr, ""},        {"", ""},           {"\xff", ""},         {"\xff\3", ""},
      {"\3", "\3"},         {"\3\2", "\3\2"},   {"\3\xff", "\3\xff"}, {"\x7f", "\x7f"},
  };
  for (const auto& c : cases) {
    basic_string<char> g(ma());
    // Old content in the string shows that the call replaces it in each case, also for a null or
    // empty text.
    g.assign("stale");
    impl::assignNumericGrouping(g, c.text);
    EXPECT_EQ(std::string(c.grouping), std::string(g.data(), g.size()))
        << (c.text == nullptr ? "null" : c.text);
  }
}

TEST(ByNameFacets, NullAndUnknownNames) {
  try {
    numpunct_byname<char> n(nullptr, 0);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000021, e.error_no());
    e.dump();
  }
  // Captureless lambdas convert to plain function pointers, so facets of different types fit in
  // one table. The word is the one expected in the message; the char and wchar_t forms of ctype
  // share it.
  struct Case {
    const char* word;
    void (*make)();
  } cases[] = {
      {"numpunct", [] { numpunct_byname<wchar_t> f("xx_NOWHERE.nonsense", 0); }},
      {"ctype", [] { ctype_byname<char> f("xx_NOWHERE.nonsense", 0); }},
      {"ctype", [] { ctype_byname<wchar_t> f("xx_NOWHERE.nonsense", 0); }},
  };
  for (const Case& c : cases) {
    try {
      c.make();
      FAIL() << "no exception";
    } catch (const runtime_error& e) {
      EXPECT_EQ(
          std::string("Unable to create facet ") + c.word + " from name 'xx_NOWHERE.nonsense'",
          e.get_msgarg_by_name("DESRC"));
      e.dump();
    }
  }
}

}  // namespace
}  // namespace viz
