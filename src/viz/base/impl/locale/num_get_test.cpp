/*
 * Checks the input facet num_get by comparing the stored value, the error state and, in the case
 * tables, the text left unread with what is expected. parse and parseAs set up a buffer, a stream
 * state and a locale, run one extraction and hand the results back as a Got. The tables start from
 * a marker value, or for bool from both values, so that a value left alone can be told from a
 * stored one. Two tests work without a table: one reads back the pointers that num_put wrote, the
 * other draws eleven values in turn from one buffer, where the order of calls must match the text.
 */
#include "viz/base/num_get.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <string>

#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/istream.hpp"
#include "viz/base/num_put.hpp"
#include "viz/base/numpunct.hpp"

namespace viz {
namespace {

using testing_locale::PunctLocale;
using testing_locale::RecordingBuf;
using testing_locale::StringInBuf;
using testing_locale::TestIos;
using testing_locale::TestPunct;

typedef ios_base::fmtflags fmtflags;
typedef ios_base::iostate iostate;
template <class C>
using In = istreambuf_iterator<C, char_traits<C>>;

// With no base bit set, getBaseOrZero picks the radix from the text: "017" is read as octal 15,
// "0x1F" as 31, and text without a leading '0' as decimal.
const fmtflags kNone = fmtflags(0);
const fmtflags kDec = ios_base::dec;
const fmtflags kHex = ios_base::hex;
const fmtflags kOct = ios_base::oct;
const iostate kGood = ios_base::goodbit;
const iostate kFail = ios_base::failbit;
const iostate kEof = ios_base::eofbit;
const iostate kFailEof = kFail | kEof;

template <class T, class C>
struct Got {
  T val;
  iostate err;
  std::basic_string<C> rest;
};

// Extracts a T from text with the given flags and locale; the value starts
// as init so that "untouched" is visible, err as badbit so that an
// assignment (not a merge) is visible.
template <class T, class C>
Got<T, C> parseAs(const std::basic_string<C>& text, fmtflags flags, T init,
                  const locale& loc = locale::classic()) {
  StringInBuf<C> buf(text);
  TestIos ios;
  // The same locale goes into the stream state and supplies the facet below, so parser and
  // punctuation cannot come from different locales.
  ios.imbue(loc);
  ios.flags(flags);
  iostate err = ios_base::badbit;
  T v = init;
  In<C> end;
  use_facet<num_get<C, In<C>>>(loc).get(In<C>(&buf), end, ios, err, v);
  return Got<T, C>{v, err, buf.rest()};
}

template <class T>
Got<T, char> parse(const char* text, fmtflags flags, T init,
                   const locale& loc = locale::classic()) {
  return parseAs<T, char>(std::string(text), flags, init, loc);
}

// Selects the type that the switch in CasesByTypeAndBase hands to extract; a new enumerator needs
// its own case there, or value stays empty and the comparison fails.
enum Kind { kL, kLL, kUS, kUI, kUL, kULL };

// The expected value is text because one table has to hold both the minimum of long long and the
// maximum of unsigned long long, which no standard integer type covers together.
struct IntCase {
  fmtflags flags;
  Kind kind;
  const char* text;
  const char* value;  // decimal text of the stored value; "77" is untouched
  iostate err;
  const char* rest;
};

// A lone "0x" fails because getBaseOrZero consumes both characters and reports no digit, while
// "08" succeeds: its '0' counts as a digit already read and the '8' ends the octal number. A minus
// sign on an unsigned type is no error; the value is negated modulo the type, so "-1" gives
// 4294967295 for unsigned int. "8000000000000000" in hex reaches the minimum of long long in the
// negative accumulation, which without a minus sign counts as overflow.
const IntCase kIntCases[] = {
    // Base detection by basefield.
    {kDec, kL, "0x1F", "0", kGood, "x1F"},
    {kNone, kL, "0x1F", "31", kEof, ""},
    {kNone, kL, "0X1f", "31", kEof, ""},
    {kNone, kL, "017", "15", kEof, ""},
    {kNone, kL, "0", "0", kEof, ""},
    {kNone, kL, "08", "0", kGood, "8"},
    {kNone, kL, "0x", "77", kFailEof, ""},
    {kHex, kL, "1F", "31", kEof, ""},
    {kHex, kL, "0x1F", "31", kEof, ""},
    {kHex, kL, "0", "0", kEof, ""},
    {kHex, kL, "0x", "77", kFailEof, ""},
    {kHex, kL, "-ff", "-255", kEof, ""},
    {kOct, kL, "0x1", "0", kGood, "x1"},
    {kOct, kL, "778", "63", kGood, "8"},
    {kHex | kOct, kL, "010", "8", kEof, ""},  // two base bits: detected
    // Signs.
    {kDec, kL, "-", "77", kFailEof, ""},
    {kDec, kL, "+5", "5", kEof, ""},
    {kDec, kL, "+-5", "77", kFail, "-5"},
    {kDec, kL, "-12abc", "-12", kGood, "abc"},
    {kDec, kL, "", "77", kFailEof, ""},
    {kDec, kL, "x", "77", kFail, "x"},
    // Overflow: all digits consumed, the extreme value stored.
    {kDec, kULL, "18446744073709551615", "18446744073709551615", kEof, ""},
    {kDec, kULL, "18446744073709551616", "18446744073709551615", kFailEof, ""},
    {kDec, kUL, "99999999999999999999999x", "18446744073709551615", kFail, "x"},
    {kDec, kLL, "-9223372036854775808", "-9223372036854775808", kEof, ""},
    {kDec, kLL, "9223372036854775807", "9223372036854775807", kEof, ""},
    {kDec, kLL, "9223372036854775808", "9223372036854775807", kFailEof, ""},
    {kDec, kLL, "-9223372036854775809", "-9223372036854775808", kFailEof, ""},
    {kDec, kL, "-99999999999999999999", "-9223372036854775808", kFailEof, ""},
    {kHex, kLL, "8000000000000000", "9223372036854775807", kFailEof, ""},
    {kDec, kUS, "65535", "65535", kEof, ""},
    {kDec, kUS, "70000", "65535", kFailEof, ""},
    {kDec, kUI, "-1", "4294967295", kEof, ""},
    {kDec, kUI, "4294967296", "4294967295", kFailEof, ""},
    {kDec, kUL, "-1", "18446744073709551615", kEof, ""},
};

// Converting the result to decimal text lets the six types share one table. The start value 77
// shows up as "77" when the extraction stores nothing, so no case may expect a genuine 77.
template <class T>
std::string extract(const IntCase& c) {
  const Got<T, char> g = parse<T>(c.text, c.flags, T(77));
  EXPECT_EQ(c.err, g.err);
  EXPECT_EQ(c.rest, g.rest);
  return std::to_string(g.val);
}

TEST(NumGetInteger, CasesByTypeAndBase) {
  for (const IntCase& c : kIntCases) {
    SCOPED_TRACE(c.text);
    std::string value;
    switch (c.kind) {
      case kL:
        value = extract<long>(c);
        break;
      case kLL:
        value = extract<long long>(c);
        break;
      case kUS:
        value = extract<unsigned short>(c);
        break;
      case kUI:
        value = extract<unsigned int>(c);
        break;
      case kUL:
        value = extract<unsigned long>(c);
        break;
      case kULL:
        value = extract<unsigned long long>(c);
        break;
    }
    EXPECT_EQ(c.value, value);
  }
}

struct GroupCase {
  const char* grouping;
  const char* text;
  long value;
  iostate err;
  const char* rest;
};

TEST(NumGetInteger, GroupingThroughTheLocalesPunctuation) {
  // "0,0,...,0,1" is 1 whatever the number of groups; 64 groups just fit
  // the record, 71 do not.
  std::string fitting = "0";
  // The first "0", 62 repeats and the final "1" make 64 groups: 63 separators push 63 sizes and
  // finish pushes the last one into the remaining slot. With 71 groups the record overflows and
  // matches answers false, yet the value 1 is stored, since getInteger sets it before it gives the
  // grouping verdict.
  for (int i = 0; i < 62; ++i) fitting += ",0";
  fitting += ",1";
  std::string many = "0";
  for (int i = 0; i < 69; ++i) many += ",0";
  many += ",1";
  // A wrong grouping fails but still stores the number, as in "12,34". In ",123" the leading group
  // is empty, which is allowed for the most significant one, whereas the empty middle group of
  // "1,,234" is not. With "\3\2" the last size repeats: "12,34,567" has sizes 3, 2, 2 from the
  // right and passes, "1,234,567" has a 3 where 2 is due.
  const GroupCase cases[] = {
      {"\3", "1,234", 1234, kEof, ""},
      {"\3", "12,34", 1234, kFailEof, ""},
      {"\3", ",123", 123, kEof, ""},
      {"\3", "1234", 1234, kEof, ""},
      {"\3", "1,,234", 1234, kFailEof, ""},
      {"\3", "1,234,567 ", 1234567, kGood, " "},
      {"\3", "-1,234", -1234, kEof, ""},
      {"\3\2", "12,34,567", 1234567, kEof, ""},
      {"\3\2", "1,234,567", 1234567, kFailEof, ""},
      {"", "1,234", 1, kGood, ",234"},
      {"\1", fitting.c_str(), 1, kEof, ""},
      {"\1", many.c_str(), 1, kFailEof, ""},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.text);
    SCOPED_TRACE(c.grouping);
    // The locale is given the address of punct, so punct is declared first and thereby destroyed
    // after it.
    TestPunct<char> punct('.', ',', c.grouping);
    PunctLocale loc(&punct, nullptr);
    const Got<long, char> g = parse<long>(c.text, kDec, 77L, loc.get());
    EXPECT_EQ(c.value, g.val);
    EXPECT_EQ(c.err, g.err);
    EXPECT_EQ(c.rest, g.rest);
  }
}

// Characters above 0x7F get the digit value 0xFF, so the fullwidth three ends the number like a
// letter would. The Arabic digit leaves no digits at all: the value stays 77 and the state is fail
// without eof, because input remains.
TEST(NumGetInteger, WideStreamsReadOnlyAsciiDigits) {
  const Got<long, wchar_t> a = parseAs<long, wchar_t>(L"0x1f", kNone, 77L);
  EXPECT_EQ(31, a.val);
  EXPECT_EQ(kEof, a.err);
  const Got<long, wchar_t> b = parseAs<long, wchar_t>(L"12\xFF13", kDec, 77L);
  EXPECT_EQ(12, b.val);
  EXPECT_EQ(kGood, b.err);
  EXPECT_EQ(L"\xFF13", b.rest);
  const Got<long, wchar_t> c = parseAs<long, wchar_t>(L"\x0661", kDec, 77L);  // Arabic one
  EXPECT_EQ(77, c.val);
  EXPECT_EQ(kFail, c.err);
}

struct FloatCase {
  const char* text;
  double value;
  iostate err;
  const char* rest;
};

const double kUntouched = 77.0;

// An exponent mark without digits spoils the whole number, so "1e" stores nothing although a
// mantissa was read. The names "nan" and "inf" are not accepted and stay unread. A number beyond
// the range of double stores the largest finite value with its sign, as 1e400 does.
TEST(NumGetFloat, SyntaxCases) {
  const FloatCase cases[] = {
      {"3.25", 3.25, kEof, ""},
      {".5", 0.5, kEof, ""},
      {"5.", 5.0, kEof, ""},
      {"+1e3", 1000.0, kEof, ""},
      {"1E-2", 0.01, kEof, ""},
      {"-2.5e-1", -0.25, kEof, ""},
      {"12.5 ", 12.5, kGood, " "},
      {".", kUntouched, kFailEof, ""},
      {"-", kUntouched, kFailEof, ""},
      {"1e", kUntouched, kFailEof, ""},
      {"1e+", kUntouched, kFailEof, ""},
      {"1x", 1.0, kGood, "x"},
      {"nan", kUntouched, kFail, "nan"},
      {"inf", kUntouched, kFail, "inf"},
      {"1e400", DBL_MAX, kFailEof, ""},
      {"-1e400", -DBL_MAX, kFailEof, ""},
  };
  for (const FloatCase& c : cases) {
    SCOPED_TRACE(c.text);
    const Got<double, char> g = parse<double>(c.text, kDec, kUntouched);
    EXPECT_DOUBLE_EQ(c.value, g.val);
    EXPECT_EQ(c.err, g.err);
    EXPECT_EQ(c.rest, g.rest);
  }
}

TEST(NumGetFloat, LocalePunctuation) {
  TestPunct<char> comma(',', '.', "");
  PunctLocale comma_loc(&comma, nullptr);
  TestPunct<char> grouped('.', ',', "\3");
  PunctLocale grouped_loc(&grouped, nullptr);
  // Each case keeps its own copy of the locale, so one table can mix punctuations. With an empty
  // grouping the '.' of the comma locale has no meaning and "3.25" stops at 3. A separator after
  // the decimal point ends the number, hence 1.2 from "1.2,3". Unlike the integer tests, a wrong
  // grouping here leaves the value untouched.
  struct Case {
    const locale loc;
    FloatCase c;
  } cases[] = {
      {comma_loc.get(), {"3,25", 3.25, kEof, ""}},
      {comma_loc.get(), {"3.25", 3.0, kGood, ".25"}},
      {grouped_loc.get(), {"1,234.5", 1234.5, kEof, ""}},
      {grouped_loc.get(), {"1.2,3", 1.2, kGood, ",3"}},
      {grouped_loc.get(), {"12,34.5", kUntouched, kFailEof, ""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.c.text);
    const Got<double, char> g = parse<double>(k.c.text, kDec, kUntouched, k.loc);
    EXPECT_DOUBLE_EQ(k.c.value, g.val);
    EXPECT_EQ(k.c.err, g.err);
    EXPECT_EQ(k.c.rest, g.rest);
  }
}

// 0.375, -150 and 25 are exact in binary, so plain equality is enough. 1e39 lies above the largest
// float, about 3.4e38, though a double would hold it. The fullwidth zero must not extend the
// exponent, which would turn 25 into 2.5e10.
TEST(NumGetFloat, FloatLongDoubleAndWide) {
  const Got<float, char> f = parse<float>("0.375", kDec, 7.0f);
  EXPECT_EQ(0.375f, f.val);
  const Got<float, char> big = parse<float>("1e39", kDec, 7.0f);
  EXPECT_EQ(FLT_MAX, big.val);
  EXPECT_EQ(kFailEof, big.err);
  const Got<long double, char> ld = parse<long double>("-1.5e2", kDec, 7.0L);
  EXPECT_EQ(-150.0L, ld.val);
  EXPECT_EQ(kEof, ld.err);
  const Got<double, wchar_t> w = parseAs<double, wchar_t>(L"2.5E1\xFF10", kDec, 7.0);
  EXPECT_EQ(25.0, w.val);
  EXPECT_EQ(kGood, w.err);
  EXPECT_EQ(L"\xFF10", w.rest);
}

struct BoolCase {
  fmtflags flags;
  const char* truename;
  const char* falsename;
  const char* text;
  int value;  // 7: untouched
  iostate err;
  const char* rest;
};

// When one name begins the other, the shorter one wins as soon as it is complete: with "yes" and
// "yesno" the input "yesno" gives true and leaves "no". Without boolalpha the text is read as a
// number, where base detection applies and 2 is rejected.
TEST(NumGetBool, ByNumberAndByName) {
  const fmtflags alpha = ios_base::boolalpha;
  const BoolCase cases[] = {
      {kDec, "true", "false", "1", 1, kEof, ""},
      {kDec, "true", "false", "0", 0, kEof, ""},
      {kDec, "true", "false", "2", 7, kFailEof, ""},
      {kNone, "true", "false", "0x1", 1, kEof, ""},
      {alpha, "true", "false", "true", 1, kEof, ""},
      {alpha, "true", "false", "false", 0, kEof, ""},
      {alpha, "true", "false", "tr", 7, kFailEof, ""},
      {alpha, "true", "false", "trux", 7, kFailEof, ""},
      {alpha, "true", "false", "truest", 1, kGood, "st"},
      {alpha, "true", "false", "1", 7, kFailEof, ""},
      {alpha, "yes", "yesno", "yesno", 1, kGood, "no"},
      // No names: nothing is ever read by name.
      {alpha, "", "", "", 7, kFailEof, ""},
      {alpha, "", "", "x", 7, kFail, "x"},
  };
  for (const BoolCase& c : cases) {
    SCOPED_TRACE(c.text);
    TestPunct<char> punct('.', ',', "", c.truename, c.falsename);
    PunctLocale loc(&punct, nullptr);
    // Both starting values: an untouched value keeps either.
    for (bool init : {false, true}) {
      const Got<bool, char> g = parse<bool>(c.text, c.flags, init, loc.get());
      EXPECT_EQ(c.value == 7 ? init : c.value == 1, g.val);
      EXPECT_EQ(c.err, g.err);
      EXPECT_EQ(c.rest, g.rest);
    }
  }
}

// Pointers are read as hex whatever the base flags say, so each written text is read back under
// four flag sets. The start value equals the expected one when p is &object; there the error state
// alone shows that the text was accepted.
TEST(NumGetPointer, ReadsWhatNumPutWrites) {
  int object = 0;
  void* const pointers[] = {nullptr, &object, reinterpret_cast<void*>(~uintptr_t(0))};
  const fmtflags flag_sets[] = {kDec, kOct, kNone, kHex | ios_base::showbase};
  for (void* p : pointers) {
    for (fmtflags flags : flag_sets) {
      RecordingBuf<char> out;
      TestIos ios;
      use_facet<num_put<char, ostreambuf_iterator<char, char_traits<char>>>>(locale::classic())
          .put(ostreambuf_iterator<char, char_traits<char>>(&out), ios, ' ',
               static_cast<const void*>(p));
      SCOPED_TRACE(out.text());
      const Got<void*, char> g = parse<void*>(out.text().c_str(), flags, &object);
      EXPECT_EQ(p, g.val);
      EXPECT_EQ(kEof, g.err);
    }
  }
  EXPECT_EQ(reinterpret_cast<void*>(0x7f3a), (parse<void*>("7f3a", kDec, nullptr).val));
  const Got<void*, char> bad = parse<void*>("0x", kDec, &object);
  EXPECT_EQ(&object, bad.val);
  EXPECT_EQ(kFailEof, bad.err);
}

TEST(NumGetStream, FreshStreamExtractsEveryType) {
  StringInBuf<char> buf("1 -2 3 4 5 6 0.5 0x10 -7.25 -8 9");
  istream is(&buf);
  const num_get<char, In<char>>* ng = is.get_num_get();
  ASSERT_NE(nullptr, ng);
  iostate err = kGood;
  In<char> end;
  auto next = [&](auto& v) {
    // The read position lives in the buffer, so a new iterator goes on where the previous
    // extraction stopped. Blanks are skipped by hand before the facet is called.
    In<char> it(&buf);
    while (*it == ' ') ++it;
    ng->get(it, end, is, err, v);
    EXPECT_EQ(kGood, err & kFail);
  };
  bool b = false;
  long l = 0;
  unsigned short us = 0;
  unsigned int ui = 0;
  unsigned long ul = 0;
  float f = 0;
  double d = 0;
  void* p = nullptr;
  long double ld = 0;
  long long ll = 0;
  unsigned long long ull = 0;
  next(b);
  next(l);
  next(us);
  next(ui);
  next(ul);
  next(f);
  next(d);
  next(p);
  next(ld);
  next(ll);
  next(ull);
  EXPECT_TRUE(b);
  EXPECT_EQ(-2, l);
  EXPECT_EQ(3u, us);
  EXPECT_EQ(4u, ui);
  EXPECT_EQ(5u, ul);
  EXPECT_EQ(6.0f, f);
  EXPECT_EQ(0.5, d);
  EXPECT_EQ(reinterpret_cast<void*>(0x10), p);
  EXPECT_EQ(-7.25L, ld);
  EXPECT_EQ(-8, ll);
  EXPECT_EQ(9u, ull);
  // The state is assigned and not merged, so this is the outcome of the last call, whose number
  // ends with the input.
  EXPECT_EQ(kEof, err);
}

}  // namespace
}  // namespace viz
