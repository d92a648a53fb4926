/*
 * Exercises the time-reading and time-writing facets against in-memory stream buffers, for both
 * char and wchar_t. Parsing cases run through checkGet, which presets the watched fields so that
 * an unwanted write shows up. Formatting cases compare the facet's text with strftime_l, with
 * langinfo names of the same locale, or with literals where the facet goes its own way. The
 * named-locale tests assert that their locales are installed, so a machine lacking one fails
 * instead of skipping.
 */
#include "viz/base/time_facets.hpp"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <cstring>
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

// Takes the calendar year and a month counted from 1 and stores them in tm units: 2005 and 1
// become tm_year 105 and tm_mon 0. The weekday and the day of the year are stored as given, not
// computed, so the caller has to pass values that agree with the date. Both count from 0, with
// Sunday as 0.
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

// Formats one conversion letter through the classic locale's facet. The stream width of 10 and the
// fill character '*' are bait: if either were honoured, the text would be padded and the
// comparison in the caller would fail.
template <class C>
std::basic_string<C> put(const std::tm& t, char letter, char modifier = 0) {
  RecordingBuf<C> out;
  TestIos ios;
  ios.width(10);  // takes no part
  use_facet<time_put<C, Out<C>>>(locale::classic())
      .put(Out<C>(&out), ios, C('*'), &t, letter, modifier);
  return out.text();
}

// Gives the C library's answer as a reference. It uses its own "C" locale object, so the result
// does not depend on the global locale. A return of 0 from strftime_l yields an empty string
// without looking at the buffer, whose content is then unspecified.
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

template <class C>
using In = istreambuf_iterator<C, char_traits<C>>;

// Selects which get function checkGet calls for a case.
enum Op { kTime, kDate, kWeekday, kMonth, kYear };

// One parsing case in tm units: mon counts from 0 and year from 1900, so 103 stands for 2003.
struct GetCase {
  Op op;
  const char* text;
  // Expected fields; -1: must keep the starting value 77.
  int hour, min, sec, mday, mon, year, wday;
  // The complete expected state, compared for equality, so an extra bit fails the case as surely
  // as a missing one.
  ios_base::iostate err;
  // What must still be unread in the buffer afterwards. It shows how far the facet consumed input,
  // on failure as well.
  const char* rest;
};

// Runs one case and compares the seven watched fields, the state and the unread input. The text is
// widened byte by byte, so wide cases have to be ASCII: a two-byte UTF-8 character would turn into
// two wide characters.
template <class C>
void checkGet(const time_get<C, In<C>>& facet, const GetCase& c, const locale& loc) {
  testing_locale::StringInBuf<C> buf(std::basic_string<C>(c.text, c.text + std::strlen(c.text)));
  TestIos ios;
  ios.imbue(loc);
  // No case expects badbit, so a facet that forgets to set err, or merely adds bits to it, is
  // caught.
  ios_base::iostate err = ios_base::badbit;
  std::tm t;
  // 77 appears in no table as an expected value, so an untouched field cannot be mistaken for a
  // parsed one.
  t.tm_hour = t.tm_min = t.tm_sec = t.tm_mday = t.tm_mon = t.tm_year = t.tm_wday = 77;
  // The iterators read from buf itself, which is why buf.rest() can tell afterwards what was
  // consumed.
  const In<C> in(&buf);
  const In<C> end;
  switch (c.op) {
    case kTime:
      facet.get_time(in, end, ios, err, &t);
      break;
    case kDate:
      facet.get_date(in, end, ios, err, &t);
      break;
    case kWeekday:
      facet.get_weekday(in, end, ios, err, &t);
      break;
    case kMonth:
      facet.get_monthname(in, end, ios, err, &t);
      break;
    case kYear:
      facet.get_year(in, end, ios, err, &t);
      break;
  }
  // Since -1 is translated to 77 here, a case cannot ask for a field value of -1.
  auto field = [](int expected) { return expected == -1 ? 77 : expected; };
  EXPECT_EQ(field(c.hour), t.tm_hour);
  EXPECT_EQ(field(c.min), t.tm_min);
  EXPECT_EQ(field(c.sec), t.tm_sec);
  EXPECT_EQ(field(c.mday), t.tm_mday);
  EXPECT_EQ(field(c.mon), t.tm_mon);
  EXPECT_EQ(field(c.year), t.tm_year);
  EXPECT_EQ(field(c.wday), t.tm_wday);
  EXPECT_EQ(c.err, err);
  EXPECT_EQ(std::basic_string<C>(c.rest, c.rest + std::strlen(c.rest)), buf.rest());
}

TEST(TimeGet, ClassicCases) {
  const ios_base::iostate good = ios_base::goodbit, eof = ios_base::eofbit,
                          fail = ios_base::failbit, failEof = fail | eof;
  // The state depends on what stopped the reading. The seconds in "12:34:56" run into the end of
  // input and give eofbit, while a following x stops them with goodbit; complete dates and names
  // give goodbit even at the end. Two-digit years are split between centuries: 03 gives 103 and 99
  // stays 99. In "13/02/03" the 13 is consumed before it is rejected as a month, so "/02/03" is
  // left, whereas "monday" fails on its first letter and consumes nothing.
  const GetCase cases[] = {
      {kTime, "12:34:56", 12, 34, 56, -1, -1, -1, -1, eof, ""},
      {kTime, "12:34:56x", 12, 34, 56, -1, -1, -1, -1, good, "x"},
      {kTime, "12:34", 12, 34, -1, -1, -1, -1, -1, failEof, ""},
      {kDate, "01/02/03", -1, -1, -1, 2, 0, 103, -1, good, ""},
      {kDate, "01/02/99", -1, -1, -1, 2, 0, 99, -1, good, ""},
      {kDate, "1/2/3", -1, -1, -1, 2, 0, 103, -1, good, ""},
      {kDate, "13/02/03", -1, -1, -1, -1, -1, -1, -1, fail, "/02/03"},  // month untouched
      {kDate, " 1/2/3", -1, -1, -1, -1, -1, -1, -1, fail, " 1/2/3"},
      {kWeekday, "Monday", -1, -1, -1, -1, -1, -1, 1, good, ""},  // a name found: goodbit
      {kWeekday, "Mon,", -1, -1, -1, -1, -1, -1, 1, good, ","},
      {kWeekday, "Mo", -1, -1, -1, -1, -1, -1, -1, failEof, ""},
      {kWeekday, "monday", -1, -1, -1, -1, -1, -1, -1, fail, "monday"},
      {kMonth, "May", -1, -1, -1, -1, 4, -1, -1, good, ""},
      {kMonth, "September 5", -1, -1, -1, -1, 8, -1, -1, good, " 5"},
      {kYear, "2005", -1, -1, -1, -1, -1, 105, -1, eof, ""},
      {kYear, "abc", -1, -1, -1, -1, -1, -1, -1, fail, "abc"},  // year untouched
      {kYear, "", -1, -1, -1, -1, -1, -1, -1, failEof, ""},
  };
  const locale& c = locale::classic();
  for (const GetCase& k : cases) {
    SCOPED_TRACE(k.text);
    checkGet(use_facet<time_get<char, In<char>>>(c), k, c);
    checkGet(use_facet<time_get<wchar_t, In<wchar_t>>>(c), k, c);
  }
  // The classic facet reports no order, although the dates above are read month first.
  EXPECT_EQ(time_base::no_order, (use_facet<time_get<char, In<char>>>(c).date_order()));
}

// Builds the by-name facets directly instead of installing them in a locale. checkGet imbues its
// stream with the classic locale, so the German and American formats and names have to come from
// the facet and not from the stream.
TEST(TimeGetByName, FormatsAndNamesOfTheLocale) {
  ASSERT_TRUE(testing_locale::namedLocaleAvailable("de_DE.UTF-8"));
  ASSERT_TRUE(testing_locale::namedLocaleAvailable("en_US.ISO-8859-1"));
  allocator& ma = impl::Locale::locale_allocator();
  const time_get_byname<char, In<char>> de("de_DE.UTF-8", 0, ma);
  const time_get_byname<wchar_t, In<wchar_t>> wde("de_DE.UTF-8", 0, ma);
  const time_get_byname<char, In<char>> us("en_US.ISO-8859-1", 0, ma);
  EXPECT_EQ(time_base::dmy, de.date_order());  // %d.%m.%Y: "Y" counts
  EXPECT_EQ(time_base::mdy, us.date_order());
  const locale& c = locale::classic();
  const GetCase de_cases[] = {
      {kDate, "02.03.2005", -1, -1, -1, 2, 2, 105, -1, ios_base::goodbit, ""},
      {kTime, "23:59:01", 23, 59, 1, -1, -1, -1, -1, ios_base::eofbit, ""},
      {kMonth, "M\xc3\xa4rz", -1, -1, -1, -1, 2, -1, -1, ios_base::goodbit, ""},
  };
  for (const GetCase& k : de_cases) {
    SCOPED_TRACE(k.text);
    checkGet(de, k, c);
  }
  // The wide facet reads decoded names.
  const GetCase wide_month = {kMonth, "", -1, -1, -1, -1, 2, -1, -1, ios_base::goodbit, ""};
  // checkGet is bypassed because it would widen the two UTF-8 bytes of the umlaut separately. From
  // wide_month just mon and err are used; its empty text is not read.
  testing_locale::StringInBuf<wchar_t> buf(L"M\u00e4rz");
  TestIos ios;
  ios_base::iostate err = ios_base::badbit;
  std::tm t = {};
  wde.get_monthname(In<wchar_t>(&buf), In<wchar_t>(), ios, err, &t);
  EXPECT_EQ(wide_month.mon, t.tm_mon);
  EXPECT_EQ(wide_month.err, err);
  // The 12-hour clock with its designations.
  const GetCase us_time[] = {
      {kTime, "12:05:00 AM", 0, 5, 0, -1, -1, -1, -1, ios_base::eofbit, ""},
      {kTime, "01:05:00 PM", 13, 5, 0, -1, -1, -1, -1, ios_base::eofbit, ""},
  };
  // The designation comes after the hour in the text and must correct it: 12 AM becomes hour 0 and
  // 01 PM becomes hour 13.
  for (const GetCase& k : us_time) {
    SCOPED_TRACE(k.text);
    checkGet(us, k, c);
  }
}

// Letters on which the facet deliberately differs from strftime, such as c, U, W, V, z and Z, are
// missing from this list and pinned in LettersOfItsOwn. A letter whose behaviour changes has to
// move between the two tests.
TEST(TimePut, AgreesWithStrftimeInTheCLocale) {
  // Every letter where this facet and the C library mean the same.
  const char letters[] = "aAbBCdDeGgHIjklmMnprRStTuwxXyYh%";
  for (const std::tm& t : kTimes) {
    for (const char* p = letters; *p != '\0'; ++p) {
      // Year and hour together tell the four sample times apart; two of them share a date and
      // differ in the hour, 12 and 0.
      SCOPED_TRACE(std::string(1, *p) + " " + std::to_string(t.tm_year + 1900) + " " +
                   std::to_string(t.tm_hour));
      const std::string expected = strftimeC(t, *p);
      EXPECT_EQ(expected, put<char>(t, *p));
      // Output in the C locale is ASCII, so widening it character by character gives the right
      // wide text.
      EXPECT_EQ(std::wstring(expected.begin(), expected.end()), put<wchar_t>(t, *p));
    }
  }
}

// Pins results that differ from strftime for Sunday, 2 January 2005. The modifier '#' drops the
// leading zero of d and I, and empties c and x. Week numbers come without padding: U gives "1"
// where strftime gives "01", and W gives "0" because the first Monday is still to come.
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
  // ISO weeks start on Monday, so this Sunday still belongs to the last week of 2004, and G names
  // that year instead of 2005.
  EXPECT_EQ("2004", put<char>(t, 'G'));
  EXPECT_EQ(L"Sunday", put<wchar_t>(t, 'A'));
}

// These fields select names, and the values lie outside the tables: weekdays run from 0 to 6,
// months from 0 to 11 and hours from 0 to 23. The facet must write nothing for them, neither a
// wrong name nor a placeholder.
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
  // TZ and tzset act on the whole process, so the work is done in a child to keep the other tests
  // in their own time zone. Day 33 of January normalises to 2 February, and the caller's tm must
  // still say 33 afterwards.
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

// The buffer accepts a single character: the S of "Sunday" goes in, the next letter is refused,
// and the returned iterator must report the failure.
TEST(TimePut, RefusingBufferStopsTheText) {
  RecordingBuf<char> out(1);
  TestIos ios;
  const std::tm& t = kTimes[0];
  const Out<char> it = use_facet<time_put<char, Out<char>>>(locale::classic())
                           .put(Out<char>(&out), ios, ' ', &t, 'A');
  EXPECT_TRUE(it.failed());
  EXPECT_EQ("S", out.text());
}

// Checks by-name facets against the C library's own tables. langinfo numbers its items from 1 with
// Sunday and January first, so tm_wday 3 matches DAY_4 and tm_mon 2 matches MON_3; hour 15 selects
// PM_STR.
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
    // x and X are whole formats, not single names, so strftime_l is the reference here.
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
    // mbstowcs decodes by the calling thread's current locale, so l is installed just for this
    // call and the former locale put back. The five UTF-8 bytes of the German name for March
    // become four wide characters.
    locale_t old = uselocale(l);
    const size_t wn = mbstowcs(expected, nl_langinfo_l(MON_3, l), 64);
    uselocale(old);
    EXPECT_EQ(std::wstring(expected, wn), wout.text());
    // The strings from nl_langinfo_l belong to l, so it is released after their last use.
    freelocale(l);
  }
  // An unknown locale name must make the constructor throw, with the full message stored under the
  // parameter key DESRC.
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
