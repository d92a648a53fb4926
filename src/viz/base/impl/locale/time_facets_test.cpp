#include "viz/base/time_facets.hpp"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <string>

#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/impl/locale/locale_named_test_support.hpp"
#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing_locale::RecordingBuf;
using testing_locale::ScopedEnv;
using testing_locale::TestIos;

template <class C>
using Out = ostreambuf_iterator<C, char_traits<C>>;

std::tm makeTm(int year, int mon, int mday, int hour, int min, int sec, int wday, int yday) {
  std::tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = mday;
  t.tm_hour = hour;
  t.tm_min = min;
  t.tm_sec = sec;
  t.tm_wday = wday;
  t.tm_yday = yday;
  t.tm_isdst = 0;
  return t;
}

template <class C>
std::basic_string<C> put(const std::tm& t, char letter, char modifier = 0) {
  RecordingBuf<C> out;
  TestIos ios;
  ios.width(10);  // takes no part
  use_facet<time_put<C, Out<C>>>(locale::classic())
      .put(Out<C>(&out), ios, C('*'), &t, letter, modifier);
  return out.text();
}

std::string strftimeC(const std::tm& t, char letter) {
  locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char buf[128];
  const char format[] = {'%', letter, '\0'};
  const size_t n = strftime_l(buf, sizeof(buf), format, &t, c);
  freelocale(c);
  return std::string(buf, n);
}

// 2005-01-02 03:04:05, a Sunday, the second day of the year; noon and
// midnight of 2008-12-29, a Monday in the first ISO week of 2009.
const std::tm kTimes[] = {
    makeTm(2005, 1, 2, 3, 4, 5, 0, 1), makeTm(2008, 12, 29, 12, 30, 0, 1, 363),
    makeTm(2008, 12, 29, 0, 30, 59, 1, 363), makeTm(1999, 7, 4, 23, 0, 0, 0, 184)};

TEST(TimePut, AgreesWithStrftimeInTheCLocale) {
  // Every letter where this facet and the C library mean the same.
  const char letters[] = "aAbBCdDeGgHIjklmMnprRStTuwxXyYh%";
  for (const std::tm& t : kTimes) {
    for (const char* p = letters; *p != '\0'; ++p) {
      SCOPED_TRACE(std::string(1, *p) + " " + std::to_string(t.tm_year + 1900) + " " +
                   std::to_string(t.tm_hour));
      const std::string expected = strftimeC(t, *p);
      EXPECT_EQ(expected, put<char>(t, *p));
      EXPECT_EQ(std::wstring(expected.begin(), expected.end()), put<wchar_t>(t, *p));
    }
  }
}

TEST(TimePut, LettersOfItsOwn) {
  const std::tm& t = kTimes[0];
  struct Case {
    char letter;
    char modifier;
    const char* expected;
  } cases[] = {
      {'d', '#', "2"}, {'I', '#', "3"}, {'c', 0, "01/02/05"}, {'c', '#', ""}, {'x', '#', ""},
      {'U', 0, "1"},   {'W', 0, "0"},   {'V', 0, ""},         {'z', 0, ""},   {'Z', 0, ""},
      {'E', 0, ""},    {'O', 0, ""},    {'q', 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    EXPECT_EQ(c.expected, put<char>(t, c.letter, c.modifier));
  }
  EXPECT_EQ("2004", put<char>(t, 'G'));
  EXPECT_EQ(L"Sunday", put<wchar_t>(t, 'A'));
}

TEST(TimePut, FieldsOutOfRangeWriteNoName) {
  std::tm t = kTimes[0];
  t.tm_wday = 9;
  t.tm_mon = -1;
  t.tm_hour = 99;
  EXPECT_EQ("", put<char>(t, 'a'));
  EXPECT_EQ("", put<char>(t, 'A'));
  EXPECT_EQ("", put<char>(t, 'b'));
  EXPECT_EQ("", put<char>(t, 'B'));
  EXPECT_EQ("", put<char>(t, 'p'));
}

TEST(TimePut, SecondsSinceTheEpochUseACopy) {
  VIZ_IN_CHILD_PROCESS({
    ScopedEnv tz("TZ", "UTC");
    tzset();
    std::tm t = makeTm(2005, 1, 2, 3, 4, 5, 0, 1);
    t.tm_mday = 33;  // normalised by mktime, but only in the copy
    EXPECT_EQ(strftimeC(t, 's'), put<char>(t, 's'));
    EXPECT_EQ(33, t.tm_mday);
    EXPECT_EQ("1107313445", put<char>(t, 's'));  // 2005-02-02 03:04:05 UTC
  });
}

TEST(TimePut, RefusingBufferStopsTheText) {
  RecordingBuf<char> out(1);
  TestIos ios;
  const std::tm& t = kTimes[0];
  const Out<char> it = use_facet<time_put<char, Out<char>>>(locale::classic())
                           .put(Out<char>(&out), ios, ' ', &t, 'A');
  EXPECT_TRUE(it.failed());
  EXPECT_EQ("S", out.text());
}

TEST(TimePutByName, NamesAndFormatsOfTheCLibrary) {
  const std::tm t = makeTm(2005, 3, 2, 15, 4, 5, 3, 60);  // a Wednesday in March
  for (const char* name : {"de_DE.UTF-8", "fr_FR.UTF-8", "en_US.ISO-8859-1"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(testing_locale::namedLocaleAvailable(name));
    locale_t l = newlocale(LC_ALL_MASK, name, static_cast<locale_t>(nullptr));
    allocator& ma = impl::Locale::locale_allocator();
    const time_put_byname<char, Out<char>> facet(name, 0, ma);
    const time_put_byname<wchar_t, Out<wchar_t>> wide(name, 0, ma);
    struct Item {
      char letter;
      nl_item item;
    } items[] = {{'a', ABDAY_4}, {'A', DAY_4}, {'b', ABMON_3}, {'B', MON_3}, {'p', PM_STR}};
    for (const Item& i : items) {
      RecordingBuf<char> out;
      TestIos ios;
      facet.put(Out<char>(&out), ios, ' ', &t, i.letter);
      EXPECT_EQ(nl_langinfo_l(i.item, l), out.text()) << i.letter;
    }
    for (char letter : {'x', 'X'}) {
      RecordingBuf<char> out;
      TestIos ios;
      facet.put(Out<char>(&out), ios, ' ', &t, letter);
      char buf[128];
      const char format[] = {'%', letter, '\0'};
      const size_t n = strftime_l(buf, sizeof(buf), format, &t, l);
      EXPECT_EQ(std::string(buf, n), out.text()) << letter;
    }
    // Wide names are decoded: one wide character per character.
    RecordingBuf<wchar_t> wout;
    TestIos ios;
    wide.put(Out<wchar_t>(&wout), ios, L' ', &t, 'B');
    wchar_t expected[64];
    locale_t old = uselocale(l);
    const size_t wn = mbstowcs(expected, nl_langinfo_l(MON_3, l), 64);
    uselocale(old);
    EXPECT_EQ(std::wstring(expected, wn), wout.text());
    freelocale(l);
  }
  try {
    time_put_byname<char, Out<char>> bad("xx_NOWHERE.nonsense", 0,
                                         impl::Locale::locale_allocator());
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_STREQ("Unable to create facet time from name 'xx_NOWHERE.nonsense'",
                 e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
}

}  // namespace
}  // namespace viz
