/*
 * Checks how money amounts are read, written and punctuated, for narrow and wide characters. Test
 * punctuation is put into a copy of the classic locale, and amounts then pass through money_get
 * from an in-memory buffer or through money_put into a recording one. Tables of cases give the
 * expected digits, error bits, unread text or output. A round trip joins the two directions by
 * parsing what was just written. The remaining tests compare the classic facet with fixed values
 * and the facets built from locale names with what the C library reports for the same names.
 */
#include "viz/base/monetary.hpp"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "viz/base/impl/locale/locale_impl.hpp"
#include "viz/base/impl/locale/locale_named_test_support.hpp"
#include "viz/base/impl/locale/locale_test_support.hpp"
#include "viz/base/stdexcept.hpp"

namespace viz {
namespace {

using testing_locale::namedLocaleAvailable;
using testing_locale::RecordingBuf;
using testing_locale::ScopedLocaleCopy;
using testing_locale::StringInBuf;
using testing_locale::TestIos;

typedef money_base M;
typedef ios_base::iostate iostate;
typedef ios_base::fmtflags fmtflags;
template <class C>
using In = istreambuf_iterator<C, char_traits<C>>;
template <class C>
using Out = ostreambuf_iterator<C, char_traits<C>>;

const iostate kGood = ios_base::goodbit;
const iostate kFail = ios_base::failbit;
const iostate kEof = ios_base::eofbit;
const iostate kFailEof = kFail | kEof;
const fmtflags kNone = fmtflags(0);
const fmtflags kShowbase = ios_base::showbase;

allocator& ma() { return impl::Locale::locale_allocator(); }

// One set of money punctuation in plain char form, so that a single constant can serve both the
// char and the wchar_t facet.
struct Punct {
  char point;
  char sep;
  // Each byte is a group size, not a printable digit: "\3" means groups of three, and an empty
  // string means no grouping.
  const char* grouping;
  const char* symbol;
  const char* positive;
  // May hold more than one character. With "()" the first stands at the sign's place in the
  // pattern and the rest follows the whole amount, so -12 reads "(12)".
  const char* negative;
  // Number of digits after the decimal point. With 2, the digit string "1234" stands for the
  // amount 12.34.
  int frac;
  M::pattern pos;
  M::pattern neg;
};

// Symbol first, then sign, then value. The none field is where internal padding goes, as in
// "$-****1234".
const M::pattern kDefault = {{M::symbol, M::sign, M::none, M::value}};

// Local-notation punctuation chosen by the test.
template <class C>
class TestMoneyPunct : public moneypunct<C, false> {
 public:
  // The two patterns are handed over by setting the base class's own fields, while the other
  // punctuation is answered by the overrides below. That is why there is no override for the
  // formats.
  explicit TestMoneyPunct(const Punct& p) : moneypunct<C, false>(0), p_(p) {
    this->pos_format_ = p.pos;
    this->neg_format_ = p.neg;
  }

 protected:
  C do_decimal_point() const override { return static_cast<C>(p_.point); }
  C do_thousands_sep() const override { return static_cast<C>(p_.sep); }
  void do_grouping(basic_string<char>& out) const override { out.assign(p_.grouping); }
  void do_curr_symbol(basic_string<C>& out) const override { widen(out, p_.symbol); }
  void do_positive_sign(basic_string<C>& out) const override { widen(out, p_.positive); }
  void do_negative_sign(basic_string<C>& out) const override { widen(out, p_.negative); }
  int do_frac_digits() const override { return p_.frac; }

 private:
  // Converts by a cast per character, which is right for the ASCII punctuation used in these
  // tests. The output is cleared first because the caller's string may already hold text.
  static void widen(basic_string<C>& out, const char* s) {
    out.clear();
    for (; *s != '\0'; ++s) out.push_back(static_cast<C>(*s));
  }
  Punct p_;
};

// A copy of the classic locale with p as the local money punctuation of
// both character types.
class MoneyLocale {
 public:
  // Both facets are registered, so one MoneyLocale serves the char and the wchar_t run of the same
  // case.
  explicit MoneyLocale(const Punct& p) : narrow_(p), wide_(p) {
    copy_.impl()->insert(&narrow_, moneypunct<char, false>::id);
    copy_.impl()->insert(&wide_, moneypunct<wchar_t, false>::id);
  }
  locale get() const { return copy_.get(); }

 private:
  TestMoneyPunct<char> narrow_;
  TestMoneyPunct<wchar_t> wide_;
  // Declared after the facets so that it is destroyed before them: the locale copy was given their
  // addresses and must not outlive them.
  ScopedLocaleCopy copy_;
};

const Punct kClassicLike = {' ', ' ', "", "", "", "", 0, kDefault, kDefault};
// Only the negative pattern asks for a blank, between symbol and value. Reading follows the
// negative pattern, so "-$ 12" fits and a plain "12" does not.
const Punct kSignSymbolSpace = {
    '.', ',', "", "$", "", "-", 0, kDefault, {{M::sign, M::symbol, M::space, M::value}}};
const Punct kParens = {'.', ',', "\3", "", "", "()", 0, kDefault, kDefault};
const Punct kParensUngrouped = {'.', ',', "", "", "", "()", 0, kDefault, kDefault};
const Punct kDollar = {'.', ',', "", "$", "", "-", 0, kDefault, kDefault};
const Punct kCents = {'.', ',', "", "", "", "-", 2, kDefault, kDefault};
const Punct kGroupedCents = {'.', ',', "\3", "", "", "-", 2, kDefault, kDefault};

// One reading case: the input, the flags it is read under, and what must come out.
struct GetCase {
  const Punct* punct;
  fmtflags flags;
  const char* text;
  const char* digits;  // "untouched" when the result must stay as it was
  iostate err;
  // The part of the text still unread in the buffer afterwards. It pins down how far the parser
  // went, also when it fails.
  const char* rest;
};

template <class C>
std::basic_string<C> widenText(const char* s) {
  // The iterator-range constructor converts each char to C on its own, so the text has to be
  // ASCII.
  return std::basic_string<C>(s, s + std::char_traits<char>::length(s));
}

// Runs one reading case for one character type. Both outputs are given recognisable values
// beforehand, so the checks can tell a result that was written from one that was left alone.
template <class C>
void checkGet(const GetCase& c) {
  MoneyLocale loc(*c.punct);
  StringInBuf<C> buf(widenText<C>(c.text));
  TestIos ios;
  ios.imbue(loc.get());
  ios.flags(c.flags);
  // No case expects badbit, so an err that get() forgot to assign makes the comparison below fail.
  iostate err = ios_base::badbit;
  basic_string<C> digits(ma());
  digits.assign(widenText<C>("untouched").c_str());
  // A default-constructed iterator marks the end of input. The false argument selects the local
  // notation, which is the one MoneyLocale replaces.
  use_facet<money_get<C, In<C>>>(loc.get()).get(In<C>(&buf), In<C>(), false, ios, err, digits);
  EXPECT_EQ(widenText<C>(c.digits), std::basic_string<C>(digits.c_str()));
  EXPECT_EQ(c.err, err);
  EXPECT_EQ(widenText<C>(c.rest), buf.rest());
}

TEST(MoneyGet, PatternsSignsSymbolsAndFractions) {
  // Digits come back without punctuation and filled up to the fraction length: with two fraction
  // digits "1,234" gives "123400", and "12x" gives "1200" with the x left unread. A fraction that
  // was started must be complete, so "1,234.5" fails. The currency symbol is required under
  // showbase and optional without it, as the kDollar rows show.
  const GetCase cases[] = {
      {&kClassicLike, kNone, "1234", "1234", kEof, ""},
      {&kClassicLike, kNone, "1234 56", "untouched", kFailEof, ""},
      {&kClassicLike, kNone, "", "untouched", kEof, ""},
      {&kSignSymbolSpace, kNone, "-$ 12", "-12", kEof, ""},
      {&kSignSymbolSpace, kNone, "12", "untouched", kFail, "12"},
      {&kSignSymbolSpace, kNone, "-$", "untouched", kFail, ""},  // the end is no blank
      {&kParens, kNone, "(12)", "-12", kEof, ""},
      {&kParens, kNone, "(1,234)", "-1234", kEof, ""},
      {&kParens, kNone, "(12", "untouched", kFailEof, ""},
      // The closing parenthesis is no decimal point.
      {&kParensUngrouped, kNone, "(12)", "-12", kEof, ""},
      {&kDollar, kShowbase, "12", "untouched", kFailEof, ""},
      {&kDollar, kNone, "12", "12", kEof, ""},
      {&kDollar, kShowbase, "$-7 ", "-7", kGood, " "},
      {&kGroupedCents, kNone, "1,234.56", "123456", kEof, ""},
      {&kGroupedCents, kNone, "1,234", "123400", kEof, ""},
      {&kGroupedCents, kNone, "12,34.56", "untouched", kFailEof, ""},
      {&kGroupedCents, kNone, "1,234.5", "untouched", kFailEof, ""},
      {&kCents, kNone, "12.34", "1234", kEof, ""},
      {&kCents, kNone, "12x", "1200", kGood, "x"},
      {&kCents, kNone, "-0.05", "-005", kEof, ""},
  };
  for (const GetCase& c : cases) {
    SCOPED_TRACE(c.text);
    // Every row runs for both character types, since the expectations do not depend on the width.
    checkGet<char>(c);
    checkGet<wchar_t>(c);
  }
}

// An amount's integer part may hold up to 127 thousands separators; more
// fail as a grouping error.
TEST(MoneyGet, UpTo127Separators) {
  const struct {
    int separators;
    bool accepted;
  } cases[] = {{1, true}, {63, true}, {64, true}, {100, true}, {127, true}, {128, false}, {200, false}};
  for (const auto& c : cases) {
    std::string text = "1", digits = "1";
    // Each round adds one separator and one full group of three, so one separator gives the text
    // "1,000" and the digits "1000".
    for (int i = 0; i < c.separators; ++i) {
      text += ",000";
      digits += "000";
    }
    // The text has no decimal point, so the parser supplies both fraction digits: "1,000" is
    // expected as "100000".
    digits += "00";
    // The case only borrows the pointers of text and digits. Both strings must stay unchanged
    // until the two checks are done.
    const GetCase get = {&kGroupedCents, kNone, text.c_str(),
                         c.accepted ? digits.c_str() : "untouched", c.accepted ? kEof : kFailEof, ""};
    SCOPED_TRACE(c.separators);
    checkGet<char>(get);
    checkGet<wchar_t>(get);
  }
}

// The long double form gives the amount in the smallest unit, so "-12.34" with two fraction digits
// becomes -1234. Rows expecting 7 are failures, where the preset value must survive.
TEST(MoneyGet, UnitsAsLongDouble) {
  struct Case {
    const Punct* punct;
    std::string text;
    long double units;
    iostate err;
  } cases[] = {
      {&kClassicLike, "99999999999999999999", 99999999999999999999.0L, kEof},
      {&kCents, "-12.34", -1234.0L, kEof},
      {&kCents, "-0.00", -0.0L, kEof},
      {&kClassicLike, "1" + std::string(5000, '0'), 7.0L, kFailEof},  // beyond long double
      {&kClassicLike, "x", 7.0L, kFail},
  };
  for (const Case& c : cases) {
    // Shortened because one of the texts is 5001 characters long and would swamp a failure
    // message.
    SCOPED_TRACE(c.text.substr(0, 30));
    MoneyLocale loc(*c.punct);
    StringInBuf<char> buf(c.text);
    TestIos ios;
    ios.imbue(loc.get());
    iostate err = kGood;
    // The value the failing rows expect to find unchanged.
    long double units = 7.0L;
    use_facet<money_get<char, In<char>>>(loc.get()).get(In<char>(&buf), In<char>(), false, ios, err,
                                                        units);
    EXPECT_EQ(c.units, units);
    EXPECT_EQ(c.err, err);
  }
}

// One writing case: an unpunctuated digit string with an optional leading minus, the flags and
// width to write it under, and the exact text expected.
struct PutCase {
  const Punct* punct;
  fmtflags flags;
  long width;
  const char* digits;
  const char* expected;
};

// Writes one amount through a fresh locale and stream and returns the text. The round-trip test
// uses it as well, to produce its input.
template <class C>
std::basic_string<C> put(const Punct& p, fmtflags flags, long width, const basic_string<C>& digits,
                         C fill) {
  MoneyLocale loc(p);
  RecordingBuf<C> out;
  TestIos ios;
  ios.imbue(loc.get());
  ios.flags(flags);
  ios.width(width);
  use_facet<money_put<C, Out<C>>>(loc.get()).put(Out<C>(&out), false, ios, fill, digits);
  EXPECT_EQ(width, ios.width());  // not reset
  return out.text();
}

// With the sign "()" this shows that the closing parenthesis comes after the symbol, not directly
// after the value: "(12$)".
const M::pattern kSignValueSymbol = {{M::sign, M::value, M::symbol, M::none}};
const Punct kDollarSign = {'.', ',', "", "$", "", "-", 0, kDefault, kDefault};
const Punct kDollarSpace = {
    '.', ',', "", "$", "", "-", 0, kDefault, {{M::sign, M::symbol, M::space, M::value}}};
const Punct kDollarParens = {'.', ',', "", "$", "", "()", 0, kDefault, kSignValueSymbol};

TEST(MoneyPut, PatternsFractionsGroupingAndFill) {
  // The symbol is only written under showbase, so it is combined with the adjustments here to make
  // the padding rows show where the symbol stands.
  const fmtflags internal = ios_base::internal | kShowbase;
  const fmtflags left = ios_base::left | kShowbase;
  // Padding depends on the adjustment: "$-1234" has six characters, so width 10 adds four fill
  // characters, at the none field for internal, at the end for left and in front otherwise.
  // Internal and left together, or a negative width, add none. Writing stops at the first
  // character that is no digit, so "12ab34" gives "12", and without any leading digit nothing is
  // written, not even padding.
  const PutCase cases[] = {
      {&kClassicLike, kNone, 0, "12345", "12345"},
      {&kClassicLike, kNone, 0, "-12345", "12345"},
      {&kCents, kNone, 0, "5", "0.05"},
      {&kCents, kNone, 0, "123", "1.23"},
      {&kCents, kNone, 0, "12", "0.12"},
      {&kCents, kNone, 0, "-12", "-0.12"},
      {&kCents, kNone, 0, "-000", "0.00"},  // zero has no sign
      {&kCents, kNone, 6, "5", "**0.05"},   // the added zeros count for the width
      {&kGroupedCents, kNone, 0, "1234567", "12,345.67"},
      {&kGroupedCents, kNone, 0, "-1234567", "-12,345.67"},
      {&kClassicLike, kNone, 0, "12ab34", "12"},
      {&kClassicLike, kNone, 5, "ab", ""},
      {&kClassicLike, kNone, 5, "", ""},
      {&kDollarSign, internal, 10, "-1234", "$-****1234"},
      {&kDollarSign, left, 10, "-1234", "$-1234****"},
      {&kDollarSign, kShowbase, 10, "-1234", "****$-1234"},
      {&kDollarSign, kNone, 10, "-1234", "*****-1234"},
      {&kDollarSign, internal | ios_base::left, 10, "-1234", "$-1234"},
      {&kDollarSign, kShowbase, -3, "-1234", "$-1234"},
      {&kDollarSpace, internal, 10, "-1234", "-$ ***1234"},
      {&kDollarParens, kShowbase, 0, "-12", "(12$)"},
      {&kDollarParens, left, 8, "-12", "(12$)***"},
  };
  for (const PutCase& c : cases) {
    SCOPED_TRACE(c.digits);
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(std::string(c.expected),
              put<char>(*c.punct, c.flags, c.width, basic_string<char>(c.digits, ma()), '*'));
    // The digit string is an input of the same character type as the output, so it has to be
    // widened along with the expected text.
    const std::wstring wdigits = widenText<wchar_t>(c.digits);
    EXPECT_EQ(widenText<wchar_t>(c.expected),
              put<wchar_t>(*c.punct, c.flags, c.width, basic_string<wchar_t>(wdigits.c_str(), ma()),
                           L'*'));
  }
}

// The value counts smallest units and is rounded to a whole number before it is punctuated. So
// -0.4 becomes zero, which is written "0.00" without a sign.
TEST(MoneyPut, UnitsAsLongDouble) {
  struct Case {
    long double units;
    const char* expected;
  } cases[] = {{1234.0L, "12.34"},
               {-1234.0L, "-12.34"},
               {-0.4L, "0.00"},
               {5.0L, "0.05"},
               {1e15L, "10000000000000.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    MoneyLocale loc(kCents);
    RecordingBuf<char> out;
    TestIos ios;
    ios.imbue(loc.get());
    use_facet<money_put<char, Out<char>>>(loc.get()).put(Out<char>(&out), false, ios, ' ', c.units);
    EXPECT_EQ(std::string(c.expected), out.text());
  }
  MoneyLocale loc(kCents);
  // Shared by the infinity and NaN calls below, so that one check covers both.
  RecordingBuf<char> out;
  TestIos ios;
  ios.imbue(loc.get());
  const money_put<char, Out<char>>& mp = use_facet<money_put<char, Out<char>>>(loc.get());
  // The largest amounts are written in full, without overrunning anything.
  RecordingBuf<char> big;
  mp.put(Out<char>(&big), false, ios, ' ', LDBL_MAX);
  // The count holds where long double has a 15-bit exponent, as in the x87 format, whose largest
  // value is about 1.19e4932. A narrower long double would need another number here.
  EXPECT_EQ(4934u, big.text().size());  // its 4933 digits and the decimal point
  // Infinity and NaN have no digits to punctuate, so both calls must leave the output empty.
  mp.put(Out<char>(&out), false, ios, ' ', static_cast<long double>(INFINITY));
  mp.put(Out<char>(&out), false, ios, ' ', static_cast<long double>(NAN));
  EXPECT_EQ("", out.text());
}

TEST(Money, PutThenGetGivesTheInputBack) {
  // The parser reads every amount after the negative pattern, so the
  // punctuations here write positive amounts after the same pattern.
  const Punct* puncts[] = {&kGroupedCents, &kDollarSign, &kParens, &kCents};
  // Covers both signs, an amount shorter than the fraction and one long enough to be grouped:
  // "1234567" is written "12,345.67" under kGroupedCents and "-42" is written "(42)" under
  // kParens.
  const char* amounts[] = {"1234567", "-1234567", "5", "-42", "100000"};
  for (const Punct* p : puncts) {
    for (const char* amount : amounts) {
      SCOPED_TRACE(amount);
      const std::string text = put<char>(*p, kShowbase, 0, basic_string<char>(amount, ma()), ' ');
      SCOPED_TRACE(text);
      MoneyLocale loc(*p);
      StringInBuf<char> buf(text);
      TestIos ios;
      ios.imbue(loc.get());
      // Reading uses the same showbase flag as writing, so the symbol is demanded exactly where it
      // was written.
      ios.flags(kShowbase);
      iostate err = kGood;
      basic_string<char> digits(ma());
      use_facet<money_get<char, In<char>>>(loc.get()).get(In<char>(&buf), In<char>(), false, ios,
                                                          err, digits);
      // Only failbit counts. The parser normally reaches the end of the text, so eofbit may well
      // be set on success.
      EXPECT_EQ(0, err & kFail);
      // The parser gives the fraction digits in full ("5" comes back as
      // "005" with two of them); compare the amounts.
      EXPECT_EQ(std::stoll(amount), std::stoll(digits.c_str()));
    }
  }
}

// One facet is the local narrow one and the other the international wide one, so the fixed values
// are sampled across both template arguments.
TEST(ClassicMoneypunct, FixedValues) {
  const moneypunct<char, false>& a = use_facet<moneypunct<char, false>>(locale::classic());
  const moneypunct<wchar_t, true>& b = use_facet<moneypunct<wchar_t, true>>(locale::classic());
  EXPECT_EQ(' ', a.decimal_point());
  EXPECT_EQ(' ', a.thousands_sep());
  EXPECT_EQ(L' ', b.decimal_point());
  EXPECT_EQ(0, a.frac_digits());
  EXPECT_EQ(0, b.frac_digits());
  // Starts non-empty, so the first check shows that curr_symbol replaces the old content and does
  // not append to it.
  basic_string<char> s("x", ma());
  a.curr_symbol(s);
  EXPECT_TRUE(s.empty());
  a.grouping(s);
  EXPECT_TRUE(s.empty());
  const M::pattern p = b.neg_format();
  EXPECT_EQ(0, std::memcmp(kDefault.field, p.field, 4));
}

// Compares the four fields as text. The explicit length keeps a field with the value zero from
// ending the string early.
void expectPattern(const M::pattern& expected, const M::pattern& got) {
  EXPECT_EQ(std::string(expected.field, 4), std::string(got.field, 4));
}

// The patterns are spelled out by hand in the table, while symbols, signs, separators and digits
// are compared with what nl_langinfo_l reports for the same locale name.
TEST(MoneypunctByName, MatchesTheCLibrary) {
  struct Case {
    const char* name;
    M::pattern local;
    M::pattern intl;
  } cases[] = {
      {"de_DE.UTF-8",
       {{M::sign, M::value, M::space, M::symbol}},
       {{M::symbol, M::sign, M::value, M::none}}},
      {"fr_FR.UTF-8",
       {{M::sign, M::value, M::space, M::symbol}},
       {{M::symbol, M::sign, M::value, M::none}}},
      {"en_US.ISO-8859-1",
       {{M::sign, M::symbol, M::value, M::none}},
       {{M::symbol, M::sign, M::value, M::none}}},
      {"C.UTF-8", kDefault, kDefault},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Ends the test at once when the locale is not installed, before the C library or the facets
    // are asked for it.
    ASSERT_TRUE(namedLocaleAvailable(c.name));
    locale_t l = newlocale(LC_ALL_MASK, c.name, static_cast<locale_t>(nullptr));
    moneypunct_byname<char, false> local(c.name, 0);
    moneypunct_byname<char, true> intl(c.name, 0);
    moneypunct_byname<wchar_t, false> wlocal(c.name, 0);
    // Positive and negative amounts are expected to share one pattern in each of these locales, so
    // the table holds one per notation.
    expectPattern(c.local, local.pos_format());
    expectPattern(c.local, local.neg_format());
    expectPattern(c.intl, intl.pos_format());
    expectPattern(c.intl, intl.neg_format());
    // The C library uses CHAR_MAX for an unspecified count, which is 127 or 255 depending on
    // whether char is signed. Going through unsigned char gives a non-negative number, and either
    // marker must show up in the facet as zero digits.
    const int frac = static_cast<unsigned char>(*nl_langinfo_l(FRAC_DIGITS, l));
    EXPECT_EQ(frac == 255 || frac == 127 ? 0 : frac, local.frac_digits());
    basic_string<char> s(ma());
    local.curr_symbol(s);
    EXPECT_STREQ(nl_langinfo_l(CURRENCY_SYMBOL, l), s.c_str());
    intl.curr_symbol(s);
    EXPECT_STREQ(nl_langinfo_l(INT_CURR_SYMBOL, l), s.c_str());
    local.negative_sign(s);
    EXPECT_STREQ(nl_langinfo_l(NEGATIVE_SIGN, l), s.c_str());
    const char* sep = nl_langinfo_l(MON_THOUSANDS_SEP, l);
    local.grouping(s);
    // A narrow facet can return only a single char. A separator of several bytes, as UTF-8 needs
    // outside ASCII, does not fit, so the facet must report no grouping at all. An absent
    // separator takes the same branch.
    if (std::strlen(sep) == 1) {
      EXPECT_EQ(sep[0], local.thousands_sep());
      EXPECT_STREQ(nl_langinfo_l(MON_GROUPING, l), s.c_str());
    } else {
      EXPECT_STREQ("", s.c_str());  // never a cut character
    }
    // Must stay behind the last comparison: the strings from nl_langinfo_l belong to the locale
    // object and may not be used once it is freed.
    freelocale(l);
  }
}

// A wchar_t can hold separators that take several bytes in UTF-8, so here the wide facet keeps its
// grouping while the narrow one for the same locale gives it up.
TEST(MoneypunctByName, WideFacetsDecodeTheLocalesText) {
  ASSERT_TRUE(namedLocaleAvailable("fr_FR.UTF-8"));
  moneypunct_byname<wchar_t, false> fr("fr_FR.UTF-8", 0);
  basic_string<wchar_t> s(ma());
  fr.curr_symbol(s);
  EXPECT_EQ(std::wstring(L"\u20ac"), std::wstring(s.c_str()));
  EXPECT_EQ(L'\u202f', fr.thousands_sep());
  EXPECT_EQ(L',', fr.decimal_point());
  basic_string<char> g(ma());
  fr.grouping(g);
  EXPECT_STREQ("\3", g.c_str());
  // Grouped output of the narrow facet stays valid text: no separator.
  moneypunct_byname<char, false> narrow("fr_FR.UTF-8", 0);
  // Declared after the narrow facet so that the locale copy is destroyed first, while the facet it
  // was given still exists.
  ScopedLocaleCopy copy;
  copy.impl()->insert(&narrow, moneypunct<char, false>::id);
  RecordingBuf<char> out;
  TestIos ios;
  ios.imbue(copy.get());
  use_facet<money_put<char, Out<char>>>(copy.get())
      .put(Out<char>(&out), false, ios, ' ', basic_string<char>("123456789", ma()));
  // The pattern is sign, value, space, symbol. The last two of the nine digits form the fraction,
  // and without showbase only the symbol is dropped, which leaves the trailing blank.
  EXPECT_EQ("1234567,89 ", out.text());  // the symbol's blank, no symbol
}

// Construction itself must throw for a name that cannot be used. The FAIL after each constructor
// is reached only if it did not.
TEST(MoneypunctByName, NullAndUnknownNames) {
  try {
    moneypunct_byname<char, true> m(nullptr, 0);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    EXPECT_EQ(1000021, e.error_no());
    e.dump();
  }
  try {
    moneypunct_byname<wchar_t, false> m("xx_NOWHERE.nonsense", 0);
    FAIL() << "no exception";
  } catch (const runtime_error& e) {
    // The rejected name has to appear in the message argument, so that a user can see which locale
    // was asked for.
    EXPECT_STREQ("Unable to create facet moneypunct from name 'xx_NOWHERE.nonsense'",
                 e.get_msgarg_by_name("DESRC"));
    e.dump();
  }
}

}  // namespace
}  // namespace viz
