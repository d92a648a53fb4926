/*
 * Reads and writes amounts of money by the rules of a locale. The moneypunct facets supply signs,
 * symbol, grouping and a four-field layout, either fixed classic values or values taken from the C
 * library's monetary data. For each call, money_get and money_put gather these into a
 * MoneyPunctuation from the stream's locale and then walk the layout field by field. Between them
 * and the caller an amount is a row of digits in the smallest unit, with a leading '-' if
 * negative: with two fraction digits, "-1234" stands for minus 12.34.
 */
#include "viz/base/monetary.hpp"

#include <cmath>
#include <cstdint>

#include "viz/base/ctype.hpp"
#include "viz/base/impl/locale/c_locale_glibc2.hpp"
#include "viz/base/impl/locale/facets_byname.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/impl/locale/num_get_impl.hpp"
#include "viz/base/num_put.hpp"

namespace viz {

namespace {

// Used by the classic facets and for a sign position outside 0 to 4, such as the CHAR_MAX by which
// the C library marks an unspecified value.
const money_base::pattern kDefaultPattern = {
    {money_base::symbol, money_base::sign, money_base::none, money_base::value}};

money_base::pattern makePattern(int a, int b, int c, int d) {
  money_base::pattern p = {
      {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)}};
  return p;
}

// The local pattern for a sign position, symbol precedence and separation.
// Position 0 (parentheses) counts as 1; positions above 4 give the default.
money_base::pattern localPattern(int posn, bool cs, bool sep, bool negative) {
  typedef money_base m;
  // Position 1 puts the sign first, 2 puts it last, 3 right before the symbol and 4 right after
  // it. For example posn 1 with cs false and sep true gives sign, value, space, symbol, as in
  // "-12,34 EUR".
  switch (posn) {
    case 0:
    case 1:
      if (cs)
        return sep ? makePattern(m::sign, m::symbol, m::space, m::value)
                   : makePattern(m::sign, m::symbol, m::value, m::none);
      return sep ? makePattern(m::sign, m::value, m::space, m::symbol)
                 : makePattern(m::sign, m::value, m::symbol, m::none);
    case 2:
      if (cs)
        return sep ? makePattern(m::symbol, m::space, m::value, m::sign)
                   : makePattern(m::symbol, m::value, m::sign, m::none);
      return sep ? makePattern(m::value, m::space, m::symbol, m::sign)
                 : makePattern(m::value, m::symbol, m::sign, m::none);
    case 3:
      if (cs)
        return sep ? makePattern(m::sign, m::symbol, m::space, m::value)
                   : makePattern(m::sign, m::symbol, m::value, m::none);
      // With the symbol behind the value, sep makes no difference here: "12.34-EUR".
      return makePattern(m::value, m::sign, m::symbol, m::none);
    case 4:
      // Both variants print alike without padding. They differ in the place of none, where
      // internal padding goes and where the reader skips optional white space: before the value
      // for negative amounts, after it for positive ones.
      if (cs)
        return negative ? makePattern(m::symbol, m::sign, m::none, m::value)
                        : makePattern(m::symbol, m::sign, m::value, m::none);
      return sep ? makePattern(m::value, m::space, m::symbol, m::sign)
                 : makePattern(m::value, m::symbol, m::sign, m::none);
    default:
      return kDefaultPattern;
  }
}

// The international pattern: the symbol always first, never a space.
money_base::pattern intlPattern(int posn, bool cs) {
  typedef money_base m;
  // No space field is needed, as the C library's international symbol normally brings its own
  // separator as fourth character, as in "USD ".
  switch (posn) {
    case 0:
    case 1:
      return makePattern(m::symbol, m::sign, m::value, m::none);
    case 2:
      return makePattern(m::symbol, m::value, m::sign, m::none);
    case 3:
    case 4:
      return cs ? makePattern(m::symbol, m::sign, m::value, m::none)
                : makePattern(m::symbol, m::value, m::sign, m::none);
    default:
      return kDefaultPattern;
  }
}

}  // namespace

namespace impl {

void initMonetaryFormats(money_base::pattern& pos, money_base::pattern& neg,
                         VizLocale_monetary* data) {
  // The last argument matters only for sign position 4 with a leading symbol.
  pos = localPattern(VizLocale_p_sign_posn(data), VizLocale_p_cs_precedes(data) != 0,
                     VizLocale_p_sep_by_space(data) != 0, false);
  neg = localPattern(VizLocale_n_sign_posn(data), VizLocale_n_cs_precedes(data) != 0,
                     VizLocale_n_sep_by_space(data) != 0, true);
}

// Uses the same sign position and precedence values as the local patterns; the separation by a
// space is not asked for.
void initMonetaryFormatsInt(money_base::pattern& pos, money_base::pattern& neg,
                            VizLocale_monetary* data) {
  pos = intlPattern(VizLocale_p_sign_posn(data), VizLocale_p_cs_precedes(data) != 0);
  neg = intlPattern(VizLocale_n_sign_posn(data), VizLocale_n_cs_precedes(data) != 0);
}

}  // namespace impl

// ---- moneypunct ----

template <class C, bool Intl>
moneypunct<C, Intl>::moneypunct(size_t refs)
    : locale::facet(refs), pos_format_(kDefaultPattern), neg_format_(kDefaultPattern) {}

template <class C, bool Intl>
moneypunct<C, Intl>::~moneypunct() {}

template <class C, bool Intl>
C moneypunct<C, Intl>::do_decimal_point() const {
  // With do_frac_digits at 0 the writer does not print this blank, but the reader accepts one
  // blank after the digits as the decimal point.
  return static_cast<C>(' ');
}
template <class C, bool Intl>
C moneypunct<C, Intl>::do_thousands_sep() const {
  return static_cast<C>(' ');
}
template <class C, bool Intl>
void moneypunct<C, Intl>::do_grouping(basic_string<char>& out) const {
  // Empty grouping switches separators off in both the reader and the writer.
  out.clear();
}
template <class C, bool Intl>
void moneypunct<C, Intl>::do_curr_symbol(string_type& out) const {
  out.clear();
}
template <class C, bool Intl>
void moneypunct<C, Intl>::do_positive_sign(string_type& out) const {
  out.clear();
}
template <class C, bool Intl>
void moneypunct<C, Intl>::do_negative_sign(string_type& out) const {
  out.clear();
}
template <class C, bool Intl>
int moneypunct<C, Intl>::do_frac_digits() const {
  return 0;
}
template <class C, bool Intl>
money_base::pattern moneypunct<C, Intl>::do_pos_format() const {
  // The constructors fill the patterns; a by-name facet overwrites the default ones in
  // initFormats_.
  return pos_format_;
}
template <class C, bool Intl>
money_base::pattern moneypunct<C, Intl>::do_neg_format() const {
  return neg_format_;
}

// ---- moneypunct_byname ----

namespace {

const char* nameOf(VizLocale_monetary* data) { return VizLocale_monetary_name(data); }

// The unused pointer argument only selects the overload for the character type, here and in the
// functions below.
char monetaryPoint(VizLocale_monetary* data, char*) {
  return impl::localeChar(VizLocale_mon_decimal_point_text(data), '\0');
}
wchar_t monetaryPoint(VizLocale_monetary* data, wchar_t*) {
  return VizWLocale_mon_decimal_point(data);
}
char monetarySep(VizLocale_monetary* data, char*) {
  return impl::localeChar(VizLocale_mon_thousands_sep_text(data), '\0');
}
wchar_t monetarySep(VizLocale_monetary* data, wchar_t*) {
  return VizWLocale_mon_thousands_sep(data);
}

void assignText(VizLocale_monetary*, basic_string<char>& out, const char* text) {
  impl::assignLocaleText(out, text);
}
// Wide text has to be decoded, so this overload passes the locale's name along; the narrow one
// needs none.
void assignText(VizLocale_monetary* data, basic_string<wchar_t>& out, const char* text) {
  impl::assignLocaleText(out, text, nameOf(data));
}

}  // namespace

template <class C, bool Intl>
moneypunct_byname<C, Intl>::moneypunct_byname(const char* name, size_t refs)
    : moneypunct<C, Intl>(refs),
      monetary_(impl::acquireForFacet(impl::acquireMonetary, name, "moneypunct")) {
  // Must come after monetary_ is set, as the formats, the point and the separator are all read
  // from it.
  initFormats_();
}

// Takes over monetary, which the destructor releases.
template <class C, bool Intl>
moneypunct_byname<C, Intl>::moneypunct_byname(VizLocale_monetary* monetary)
    : moneypunct<C, Intl>(0), monetary_(monetary) {
  initFormats_();
}

template <class C, bool Intl>
moneypunct_byname<C, Intl>::~moneypunct_byname() {
  impl::releaseMonetary(monetary_);
}

// Point and separator are cached because they are single characters; the strings are fetched anew
// on each request. A separator of 0 means that there is none, and do_grouping relies on that.
template <class C, bool Intl>
void moneypunct_byname<C, Intl>::initFormats_() {
  point_ = monetaryPoint(monetary_, static_cast<C*>(nullptr));
  sep_ = monetarySep(monetary_, static_cast<C*>(nullptr));
  if (Intl) {
    impl::initMonetaryFormatsInt(this->pos_format_, this->neg_format_, monetary_);
  } else {
    impl::initMonetaryFormats(this->pos_format_, this->neg_format_, monetary_);
  }
}

template <class C, bool Intl>
C moneypunct_byname<C, Intl>::do_decimal_point() const {
  return point_;
}

template <class C, bool Intl>
C moneypunct_byname<C, Intl>::do_thousands_sep() const {
  return sep_;
}

template <class C, bool Intl>
void moneypunct_byname<C, Intl>::do_grouping(basic_string<char>& out) const {
  // Only a separator that is one character is ever written or read; with
  // any other there is no grouping (a cut multibyte character would make
  // the text invalid).
  if (do_thousands_sep() == C(0)) {
    out.clear();
  } else {
    out.assign(VizLocale_mon_grouping(monetary_));
  }
}

template <class C, bool Intl>
void moneypunct_byname<C, Intl>::do_curr_symbol(string_type& out) const {
  // For example "USD " for the international facet and "$" for the local one.
  assignText(monetary_, out,
             Intl ? VizLocale_int_curr_symbol(monetary_) : VizLocale_currency_symbol(monetary_));
}

template <class C, bool Intl>
void moneypunct_byname<C, Intl>::do_positive_sign(string_type& out) const {
  assignText(monetary_, out, VizLocale_positive_sign(monetary_));
}

template <class C, bool Intl>
void moneypunct_byname<C, Intl>::do_negative_sign(string_type& out) const {
  assignText(monetary_, out, VizLocale_negative_sign(monetary_));
}

template <class C, bool Intl>
int moneypunct_byname<C, Intl>::do_frac_digits() const {
  return Intl ? VizLocale_int_frac_digits(monetary_) : VizLocale_frac_digits(monetary_);
}

// ---- money_get ----

namespace impl {

namespace {

// A snapshot of one moneypunct facet, so that reader and writer make each virtual call before they
// start and need not care which of the two facet types was asked for.
template <class C>
struct MoneyPunctuation {
  money_base::pattern pos_format;
  money_base::pattern neg_format;
  basic_string<C> positive_sign;
  basic_string<C> negative_sign;
  basic_string<C> curr_symbol;
  basic_string<char> grouping;
  C point;
  C sep;
  int frac_digits;

  MoneyPunctuation(allocator& ma, const locale& loc, bool intl)
      : positive_sign(ma), negative_sign(ma), curr_symbol(ma), grouping(ma) {
    // Both facets must be there, whichever is asked for.
    const moneypunct<C, false>& local = use_facet<moneypunct<C, false>>(loc);
    // use_facet throws if the facet is missing, so this line is needed even when international is
    // not read afterwards.
    const moneypunct<C, true>& international = use_facet<moneypunct<C, true>>(loc);
    if (intl) {
      read(international);
    } else {
      read(local);
    }
  }

  // A template because the local and the international facet are unrelated types with the same
  // members.
  template <class P>
  void read(const P& mp) {
    pos_format = mp.pos_format();
    neg_format = mp.neg_format();
    mp.positive_sign(positive_sign);
    mp.negative_sign(negative_sign);
    mp.curr_symbol(curr_symbol);
    mp.grouping(grouping);
    point = mp.decimal_point();
    sep = mp.thousands_sep();
    // Only a facet made outside the library could give a negative count.
    frac_digits = mp.frac_digits() < 0 ? 0 : mp.frac_digits();
  }
};

// Consumes the characters of [s, s_end) as long as they match; true when
// all matched.
template <class It, class C>
bool getString(It& first, It& last, const C* s, const C* s_end) {
  // The input cannot be rewound: what matched before a mismatch stays consumed. Against "USD", the
  // input "US1" loses "US", stops at '1' and gives false. An empty string matches at once.
  while (s != s_end && !(first == last)) {
    if (static_cast<C>(*first) != *s) break;
    ++first;
    ++s;
  }
  return s == s_end;
}

template <class It, class C>
void skipSpace(It& first, It& last, const ctype<C>& ct) {
  while (!(first == last) && ct.is(ctype_base::space, static_cast<C>(*first))) ++first;
}

// The value field: integer digits with optional separators, the decimal
// point and exactly frac_digits fraction digits. Without a point the
// fraction counts as zeros. False when no digit starts the field.
template <class It, class C>
bool getMonetaryValue(It& first, It& last, basic_string<C>& buf, const ctype<C>& ct,
                      const MoneyPunctuation<C>& mp, bool& syntax_ok) {
  if (first == last || !ct.is(ctype_base::digit, static_cast<C>(*first))) return false;
  const bool grouped = !mp.grouping.empty();
  // Separators are not stored, only the group lengths are. "1,234,567" puts 1234567 into buf and
  // leaves the lengths to be compared with the locale's grouping after the loop.
  MoneyGroupRecord groups;
  while (!(first == last)) {
    const C c = static_cast<C>(*first);
    if (ct.is(ctype_base::digit, c)) {
      buf.push_back(c);
      groups.countDigit();
    } else if (grouped && c == mp.sep) {
      groups.separator();
    } else {
      break;
    }
    ++first;
  }
  syntax_ok = true;
  if (grouped) {
    groups.finish();
    // A wrong grouping does not stop the reading: the field is consumed to its end and the caller
    // then reports the failure.
    syntax_ok = groups.matches(mp.grouping);
  }
  if (first == last || static_cast<C>(*first) != mp.point) {
    // With two fraction digits, "12" becomes "1200", so that buf is in the smallest unit either
    // way.
    buf.append(static_cast<size_t>(mp.frac_digits), static_cast<C>('0'));
    return true;
  }
  ++first;
  int count = 0;
  // No separators are accepted after the point.
  while (!(first == last) && ct.is(ctype_base::digit, static_cast<C>(*first))) {
    buf.push_back(static_cast<C>(*first));
    ++first;
    ++count;
  }
  // With two fraction digits, "12.5" and "12.345" are both consumed but count as errors; "12.50"
  // gives "1250".
  syntax_ok = syntax_ok && count == mp.frac_digits;
  return true;
}

// The caller must pass is_positive as true, since it is only ever changed to false here. Both
// first and the return value tell where reading stopped.
template <class C, class It>
It moneyDoGet(allocator& ma, It& first, It& last, bool intl, ios_base& str, ios_base::iostate& err,
              basic_string<C>& digits, bool& is_positive) {
  // An empty range sets eofbit alone and leaves digits as they were.
  if (first == last) {
    err = ios_base::eofbit;
    return first;
  }
  const locale loc = str.getloc();
  const MoneyPunctuation<C> mp(ma, loc, intl);
  const ctype<C>& ct = use_facet<ctype<C>>(loc);
  const basic_string<C>& ps = mp.positive_sign;
  const basic_string<C>& ns = mp.negative_sign;
  const bool symbol_required = (str.flags() & ios_base::showbase) != 0;
  // Collected apart from digits, so that a failed read leaves the caller's string unchanged.
  basic_string<C> buf(ma);
  err = ios_base::goodbit;
  for (int i = 0; i < 4; ++i) {
    // The sign is unknown until it has been read, so the negative pattern guides the reading of
    // positive amounts as well.
    switch (mp.neg_format.field[i]) {
      case money_base::space:
        // At least one white space character is required here, while none accepts any number,
        // including zero.
        if (first == last || !ct.is(ctype_base::space, static_cast<C>(*first))) {
          err = ios_base::failbit;
          return first;
        }
        ++first;
        skipSpace(first, last, ct);
        break;
      case money_base::none:
        skipSpace(first, last, ct);
        break;
      case money_base::symbol: {
        const C* s = mp.curr_symbol.data();
        // Without showbase the symbol is optional. If it is required and missing, reading goes on
        // through the other fields, but the failbit keeps the result from being stored.
        if (!getString(first, last, s, s + mp.curr_symbol.size()) && symbol_required) {
          err = ios_base::failbit;
        }
        break;
      }
      case money_base::sign:
        if (first == last) {
          if (!ps.empty() && ns.empty()) {
            is_positive = false;
          } else if (!ps.empty() && !ns.empty()) {
            err = ios_base::failbit;
            return first;
          }
        } else {
          const C c = static_cast<C>(*first);
          // The positive sign is tried first, so it wins if both signs begin with the same
          // character. Only this first character is taken here; the rest must follow after the
          // whole pattern.
          if (!ps.empty() && c == ps[0]) {
            ++first;
          } else if (!ns.empty() && c == ns[0]) {
            ++first;
            is_positive = false;
          } else if (!ps.empty() && !ns.empty()) {
            // Neither sign is empty, so one of them had to appear.
            err = ios_base::failbit;
            return first;
          }
        }
        break;
      case money_base::value: {
        bool syntax_ok = true;
        if (!getMonetaryValue(first, last, buf, ct, mp, syntax_ok)) {
          err = ios_base::failbit;
          return first;
        }
        if (!syntax_ok) err = err | ios_base::failbit;
        break;
      }
      default:
        break;
    }
  }
  // The rest of a longer sign closes the amount. With "()" as negative sign, '(' was read in the
  // sign field and ')' is expected here, so "(1.23)" gives "-123" with two fraction digits.
  const basic_string<C>& tail = is_positive ? ps : ns;
  if (tail.size() >= 2 && !getString(first, last, tail.data() + 1, tail.data() + tail.size())) {
    err = err | ios_base::failbit;
  }
  if ((err & ios_base::failbit) == 0) {
    if (is_positive) {
      digits = buf;
    } else {
      digits.clear();
      digits.push_back(static_cast<C>('-'));
      digits += buf;
    }
  }
  // Reaching the end is reported along with success or failure, not instead of it.
  if (first == last) err = err | ios_base::eofbit;
  return first;
}

}  // namespace

}  // namespace impl

template <class C, class Iter>
Iter money_get<C, Iter>::do_get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
                                string_type& digits) const {
  // Needed by the helper only; the caller learns the sign from the leading '-' in digits.
  bool is_positive = true;
  return impl::moneyDoGet(*this->p_ma_, first, last, intl, str, err, digits, is_positive);
}

template <class C, class Iter>
Iter money_get<C, Iter>::do_get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
                                long double& units) const {
  bool is_positive = true;
  string_type buf(*this->p_ma_);
  impl::moneyDoGet(*this->p_ma_, first, last, intl, str, err, buf, is_positive);
  // An empty buf without failbit comes from an empty range. In both cases units keeps its old
  // value.
  if ((err & ios_base::failbit) != 0 || buf.empty()) return first;
  long double value = 0;
  // A negative amount starts at index 1 to pass over the '-'. "-1234" builds 1, 12, 123, 1234 and
  // is negated at the end.
  for (size_t i = is_positive ? 0 : 1; i < buf.size(); ++i) {
    value = value * 10 + static_cast<long double>(buf[i] - static_cast<C>('0'));
  }
  // Too many digits overflow to infinity, which counts as a failed read and leaves units alone.
  if (std::isinf(value)) {
    err = err | ios_base::failbit;
    return first;
  }
  units = is_positive ? value : -value;
  return first;
}

// ---- money_put ----

namespace impl {
namespace {

template <class C>
void widenDigits(const basic_string<char>& narrow, basic_string<C>& out, const ctype<C>& ct) {
  for (size_t i = 0; i < narrow.size(); ++i) out.push_back(ct.widen(narrow[i]));
}

// Works in three steps: normalise digits and sign, compute the exact output length to find the
// padding, then write the pattern. The length must count just what the last step writes, or the
// padded field gets the wrong width.
template <class C, class It>
It moneyDoPut(allocator& ma, It out, bool intl, ios_base& str, C fill,
              const basic_string<C>& digits, bool chk_digits) {
  const locale loc = str.getloc();
  const ctype<C>& ct = use_facet<ctype<C>>(loc);
  const MoneyPunctuation<C> mp(ma, loc, intl);
  // The facets are fetched before this test, so a locale without them throws even for empty
  // digits.
  if (digits.empty()) return out;
  const C* first = digits.data();
  const C* last = first + digits.size();
  bool is_negative = *first == static_cast<C>('-');
  if (is_negative) ++first;
  // Text from a caller is cut at its first non-digit: "12a4" prints as 12, and "-" or "abc" prints
  // nothing. Digits made from a number skip this step.
  if (chk_digits) {
    const C* p = first;
    while (p != last && ct.is(ctype_base::digit, *p)) ++p;
    last = p;
    if (first == last) return out;
  }
  // A zero amount has no sign.
  bool all_zero = true;
  for (const C* p = first; p != last && all_zero; ++p) all_zero = *p == static_cast<C>('0');
  // Must come before the sign and the pattern are chosen: "-000" is written like a positive
  // amount.
  if (all_zero) is_negative = false;
  const basic_string<C>& sgn = is_negative ? mp.negative_sign : mp.positive_sign;
  const size_t frac = static_cast<size_t>(mp.frac_digits);
  basic_string<C> grouped(ma);
  if (!mp.grouping.empty()) {
    // A copy is needed because separators are inserted into it. Only the integer part is grouped:
    // "1234567" with two fraction digits and groups of three becomes "12,34567", and the point is
    // added later.
    grouped.append(first, static_cast<size_t>(last - first));
    const size_t n = grouped.size();
    // With no more digits than the fraction needs, there is no integer part to group.
    if (frac < n) {
      insertGrouping(grouped, n - frac, mp.grouping, mp.sep, static_cast<C>('+'),
                     static_cast<C>('-'), 0);
    }
    // From here on the value is the grouped text, so value_length includes the separators.
    first = grouped.data();
    last = first + grouped.size();
  }
  const size_t value_length = static_cast<size_t>(last - first);
  // The last summand is the decimal point: "1234" with two fraction digits needs 5 characters for
  // "12.34".
  size_t length = value_length + sgn.size() + (frac != 0 ? 1 : 0);
  // Room for the leading zero and the zeros that fill up the fraction: "5" with two fraction
  // digits has 1 + 1 so far and gets 1 + 1 more, the 4 characters of "0.05".
  if (frac != 0 && frac >= value_length) length += 1 + (frac - value_length);
  const bool generate_curr = (str.flags() & ios_base::showbase) != 0;
  if (generate_curr) length += mp.curr_symbol.size();
  const money_base::pattern format = is_negative ? mp.neg_format : mp.pos_format;
  // The patterns built above place a space only in the second or third field. It is written, and
  // so counted, even when the symbol is not.
  if (format.field[1] == money_base::space || format.field[2] == money_base::space) ++length;
  const streamsize width = str.width();
  // Width 10 and length 5 give 5 fill characters; a width that is too small never cuts the amount.
  const streamsize fill_amt = width > 0 && static_cast<size_t>(width) > length
                                  ? width - static_cast<streamsize>(length)
                                  : 0;
  const ios_base::fmtflags fill_pos = str.flags() & ios_base::adjustfield;
  // Right adjustment and no adjustment at all both put the padding first.
  if (fill_amt != 0 && (fill_pos & (ios_base::left | ios_base::internal)) == 0) {
    out = viz::fill_n(out, fill_amt, fill);
  }
  const C zero = static_cast<C>('0');
  for (int i = 0; i < 4; ++i) {
    switch (format.field[i]) {
      case money_base::space:
        *out = static_cast<C>(' ');
        ++out;
        // fall through
      case money_base::none:
        // Internal padding goes where the pattern has its gap, after the blank if there is one.
        // The built patterns have exactly one space or none field, so it is written once.
        if (fill_amt != 0 && fill_pos == ios_base::internal) out = viz::fill_n(out, fill_amt, fill);
        break;
      case money_base::symbol:
        if (generate_curr) {
          out =
              viz::copy(mp.curr_symbol.data(), mp.curr_symbol.data() + mp.curr_symbol.size(), out);
        }
        break;
      case money_base::sign:
        if (!sgn.empty()) {
          *out = sgn[0];
          ++out;
        }
        break;
      case money_base::value:
        if (frac == 0) {
          out = viz::copy(first, last, out);
        } else if (frac < value_length) {
          // Here value_length exceeds frac, so at least one character stands before the point:
          // "1234" with two fraction digits is split into "12" and "34".
          out = viz::copy(first, last - frac, out);
          *out = mp.point;
          ++out;
          out = viz::copy(last - frac, last, out);
        } else {
          *out = zero;
          ++out;
          *out = mp.point;
          ++out;
          // Zeros stand in for the missing fraction digits: "5" with two fraction digits gives
          // "0.", one zero and then 5.
          out = viz::fill_n(out, static_cast<streamsize>(frac - value_length), zero);
          out = viz::copy(first, last, out);
        }
        break;
      default:
        break;
    }
  }
  // Closes a sign of several characters behind the complete pattern, so "()" encloses the amount
  // as in "(12.34)".
  if (sgn.size() >= 2) out = viz::copy(sgn.data() + 1, sgn.data() + sgn.size(), out);
  // Only left adjustment fills after the amount; without any adjustment bit
  // the fill goes before it alone, not on both sides.
  if (fill_amt != 0 && (fill_pos & ios_base::left) != 0 &&
      (fill_pos & (ios_base::right | ios_base::internal)) == 0) {
    out = viz::fill_n(out, fill_amt, fill);
  }
  return out;
}

}  // namespace
}  // namespace impl

template <class C, class Iter>
Iter money_put<C, Iter>::do_put(Iter out, bool intl, ios_base& str, C fill,
                                const string_type& digits) const {
  // The digits come from the caller, so the helper has to check them.
  return impl::moneyDoPut(*this->p_ma_, out, intl, str, fill, digits, true);
}

template <class C, class Iter>
Iter money_put<C, Iter>::do_put(Iter out, bool intl, ios_base& str, C fill,
                                long double units) const {
  // Neither infinity nor NaN is an amount: nothing is written.
  if (!std::isfinite(units)) return out;
  // The number is first turned into narrow digits and then widened by the stream's ctype facet,
  // after which it takes the same path as a digit string.
  basic_string<char> narrow(*this->p_ma_);
  impl::getMoneyDigitsAux(*this->p_ma_, narrow, str, units);
  string_type digits(*this->p_ma_);
  impl::widenDigits(narrow, digits, use_facet<ctype<C>>(str.getloc()));
  return impl::moneyDoPut(*this->p_ma_, out, intl, str, fill, digits, false);
}

// The templates are defined in this source file, so another character type or iterator would need
// its own line here. The reading and writing facets are instantiated for stream buffer iterators
// only.
template class moneypunct<char, false>;
template class moneypunct<char, true>;
template class moneypunct<wchar_t, false>;
template class moneypunct<wchar_t, true>;
template class moneypunct_byname<char, false>;
template class moneypunct_byname<char, true>;
template class moneypunct_byname<wchar_t, false>;
template class moneypunct_byname<wchar_t, true>;
template class money_get_base<char, istreambuf_iterator<char, char_traits<char>>>;
template class money_get_base<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class money_get<char, istreambuf_iterator<char, char_traits<char>>>;
template class money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class money_put_base<char, ostreambuf_iterator<char, char_traits<char>>>;
template class money_put_base<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
template class money_put<char, ostreambuf_iterator<char, char_traits<char>>>;
template class money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
