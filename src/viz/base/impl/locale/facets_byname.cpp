/*
 * Implements the numpunct, ctype and codecvt facets of named locales on top of the C library's
 * locale data. Apart from the char-to-char codecvt, a facet here holds one category handle,
 * acquired by name or taken over from the caller, and its destructor gives it back. The numeric
 * facet reads its point and separator once, at construction, and the narrow ctype copies its class
 * table then. The wide ctype and the wide codecvt ask the C library on each call. Text helpers at
 * the top turn C strings into facet strings and single characters.
 */
#include "viz/base/impl/locale/facets_byname.hpp"

#include <climits>
#include <cstring>
#include <cwchar>

#include "viz/base/codecvt.hpp"
#include "viz/base/ctype.hpp"
#include "viz/base/impl/locale/c_locale_glibc2.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/numpunct.hpp"

namespace viz {
namespace impl {

void assignLocaleText(basic_string<char>& out, const char* text) {
  if (text == nullptr) {
    out.clear();
  } else {
    out.assign(text);
  }
}

void assignLocaleText(basic_string<wchar_t>& out, const char* text, const char* locale_name) {
  if (text == nullptr || *text == '\0') {
    out.clear();
    return;
  }
  // Decoding never yields more characters than there are bytes.
  const size_t n = std::strlen(text) + 1;
  // Filled with L'\0', so a text that decodes to fewer characters than it has bytes still ends in
  // a terminator for wcslen below.
  basic_string<wchar_t> buf(n, L'\0', out.get_allocator());
  VizWLocale_decode(locale_name == nullptr ? "C" : locale_name, text, &buf[0], n);
  out.assign(buf.data(), std::wcslen(buf.data()));
}

char localeChar(const char* text, char dflt) {
  // A narrow facet can return just one char, so a separator encoded in several bytes counts as
  // unusable: "," gives ',', but the two bytes C2 A0 give dflt.
  return text != nullptr && text[0] != '\0' && text[1] == '\0' ? text[0] : dflt;
}

void assignNumericGrouping(basic_string<char>& out, const char* grouping) {
  // The cast matters where char is signed: the byte 255 would read as -1 there and never compare
  // equal.
  const bool none = grouping != nullptr && static_cast<unsigned char>(grouping[0]) == 255;
  assignLocaleText(out, none ? nullptr : grouping);
}


}  // namespace impl
}  // namespace viz

// ---- numpunct_byname ----

namespace viz {

namespace {

// The unnamed pointer only selects the overload for the character type; it is never read.
char numericPoint(VizLocale_numeric* data, char*) {
  return impl::localeChar(VizLocale_decimal_point_text(data), '.');
}
wchar_t numericPoint(VizLocale_numeric* data, wchar_t*) {
  const wchar_t c = VizWLocale_decimal_point(data);
  return c == L'\0' ? L'.' : c;
}
// A missing or multibyte separator becomes '\0', which do_grouping takes as the sign to report no
// grouping.
char numericSep(VizLocale_numeric* data, char*) {
  return impl::localeChar(VizLocale_thousands_sep_text(data), '\0');
}
wchar_t numericSep(VizLocale_numeric* data, wchar_t*) { return VizWLocale_thousands_sep(data); }

}  // namespace

// The handle is acquired before the body runs, and failure throws, so init_ and the destructor
// never meet a facet whose acquisition failed.
template <class C>
numpunct_byname<C>::numpunct_byname(const char* name, size_t refs)
    : numpunct<C>(refs), numeric_(impl::acquireForFacet(impl::acquireNumeric, name, "numpunct")) {
  init_();
}

// Takes over a handle the caller has already acquired. If construction throws, the destructor does
// not run and the handle is still the caller's to release.
template <class C>
numpunct_byname<C>::numpunct_byname(VizLocale_numeric* numeric)
    : numpunct<C>(0), numeric_(numeric) {
  init_();
}

template <class C>
numpunct_byname<C>::~numpunct_byname() {
  impl::releaseNumeric(numeric_);
}

template <class C>
void numpunct_byname<C>::init_() {
  // The typed null pointers pick the char or wchar_t overloads. numeric_ must be set before this
  // runs.
  point_ = numericPoint(numeric_, static_cast<C*>(nullptr));
  sep_ = numericSep(numeric_, static_cast<C*>(nullptr));
}

template <class C>
C numpunct_byname<C>::do_decimal_point() const {
  return point_;
}

template <class C>
C numpunct_byname<C>::do_thousands_sep() const {
  return sep_;
}

// Asks the virtual do_thousands_sep rather than sep_, so an override in a derived class also
// decides whether groups are reported.
template <class C>
void numpunct_byname<C>::do_grouping(basic_string<char>& out) const {
  // Without a separator of one character there is no grouping.
  impl::assignNumericGrouping(out,
                              do_thousands_sep() == C(0) ? nullptr : VizLocale_grouping(numeric_));
}

// The member definitions live in this source, so these two instantiations are what other sources
// link against.
template class numpunct_byname<char>;
template class numpunct_byname<wchar_t>;

}  // namespace viz

// ---- ctype_byname ----

namespace viz {

namespace {

// Passed to the C library so that one query returns the full mask of a wide character. alnum needs
// no entry, being alpha and digit together.
const ctype_base::mask kAllClasses = ctype_base::cntrl | ctype_base::punct | ctype_base::upper |
                                     ctype_base::lower | ctype_base::alpha | ctype_base::digit |
                                     ctype_base::xdigit | ctype_base::space | ctype_base::print;

}  // namespace

ctype_byname<char>::ctype_byname(const char* name, size_t refs)
    : ctype<char>(refs), ctype_(impl::acquireForFacet(impl::acquireCtype, name, "ctype")) {
  init_();
}

ctype_byname<char>::ctype_byname(VizLocale_ctype* data) : ctype<char>(1), ctype_(data) { init_(); }

ctype_byname<char>::~ctype_byname() { impl::releaseCtype(ctype_); }

// Copies the locale's classes into the facet and points ctype_table_ at the copy. No
// classification function is overridden for char, so this redirection is what puts the named
// locale's classes into effect.
void ctype_byname<char>::init_() {
  const unsigned short* table = VizLocale_ctype_table(ctype_);
  for (size_t i = 0; i < table_size; ++i) byname_table_[i] = table[i];
  ctype_table_ = byname_table_;
}

char ctype_byname<char>::do_toupper(char c) const {
  // Goes through unsigned char so that a byte such as 0xE9 arrives as 233 and not as a negative
  // number.
  return static_cast<char>(VizLocale_toupper(ctype_, static_cast<unsigned char>(c)));
}
char ctype_byname<char>::do_tolower(char c) const {
  return static_cast<char>(VizLocale_tolower(ctype_, static_cast<unsigned char>(c)));
}
// Converts in place through the single-character form; an empty range changes nothing. The result
// is high in either case.
const char* ctype_byname<char>::do_toupper(char* low, const char* high) const {
  for (; low < high; ++low) *low = do_toupper(*low);
  return high;
}
const char* ctype_byname<char>::do_tolower(char* low, const char* high) const {
  for (; low < high; ++low) *low = do_tolower(*low);
  return high;
}

ctype_byname<wchar_t>::ctype_byname(const char* name, size_t refs)
    : ctype<wchar_t>(refs), ctype_(impl::acquireForFacet(impl::acquireCtype, name, "ctype")) {}

ctype_byname<wchar_t>::ctype_byname(VizLocale_ctype* data) : ctype<wchar_t>(0), ctype_(data) {}

ctype_byname<wchar_t>::~ctype_byname() { impl::releaseCtype(ctype_); }

bool ctype_byname<wchar_t>::do_is(mask m, wchar_t c) const {
  // Nonzero means that c has at least one of the classes in m.
  return VizWLocale_ctype(ctype_, c, m) != 0;
}
// vec must have room for high - low masks, one for each character.
const wchar_t* ctype_byname<wchar_t>::do_is(const wchar_t* low, const wchar_t* high,
                                            mask* vec) const {
  for (; low < high; ++low, ++vec) *vec = VizWLocale_ctype(ctype_, *low, kAllClasses);
  return high;
}
// Both scans test one character at a time through do_is and return high when the search finds
// nothing.
const wchar_t* ctype_byname<wchar_t>::do_scan_is(mask m, const wchar_t* low,
                                                 const wchar_t* high) const {
  while (low < high && !do_is(m, *low)) ++low;
  return low;
}
const wchar_t* ctype_byname<wchar_t>::do_scan_not(mask m, const wchar_t* low,
                                                  const wchar_t* high) const {
  while (low < high && do_is(m, *low)) ++low;
  return low;
}
wchar_t ctype_byname<wchar_t>::do_toupper(wchar_t c) const { return VizWLocale_toupper(ctype_, c); }
const wchar_t* ctype_byname<wchar_t>::do_toupper(wchar_t* low, const wchar_t* high) const {
  for (; low < high; ++low) *low = VizWLocale_toupper(ctype_, *low);
  return high;
}
wchar_t ctype_byname<wchar_t>::do_tolower(wchar_t c) const { return VizWLocale_tolower(ctype_, c); }
const wchar_t* ctype_byname<wchar_t>::do_tolower(wchar_t* low, const wchar_t* high) const {
  for (; low < high; ++low) *low = VizWLocale_tolower(ctype_, *low);
  return high;
}

}  // namespace viz

// ---- codecvt_byname ----

namespace viz {

codecvt_byname<char, char, std::mbstate_t>::codecvt_byname(const char* name, size_t refs)
    : codecvt<char, char, std::mbstate_t>(refs) {
  // The name is only checked for null. No data is acquired, as the base class does the conversion
  // whatever the name.
  if (name == nullptr) locale::throwOnNullName(impl::kFacetsByNameFile, __LINE__);
}

codecvt_byname<char, char, std::mbstate_t>::~codecvt_byname() {}

// Errors carry the word "ctype" because character encoding belongs to the LC_CTYPE category.
codecvt_byname<wchar_t, char, std::mbstate_t>::codecvt_byname(const char* name, size_t refs)
    : codecvt<wchar_t, char, std::mbstate_t>(refs),
      codecvt_(impl::acquireForFacet(impl::acquireCodecvt, name, "ctype")) {}

codecvt_byname<wchar_t, char, std::mbstate_t>::codecvt_byname(VizLocale_codecvt* data)
    : codecvt<wchar_t, char, std::mbstate_t>(0), codecvt_(data) {}

codecvt_byname<wchar_t, char, std::mbstate_t>::~codecvt_byname() { impl::releaseCodecvt(codecvt_); }

namespace {

// Callers pass negative results only: -1 is an error, and other negative values mean that the
// conversion could not be completed.
codecvt_base::result conversionFailure(int r) {
  return r == -1 ? codecvt_base::error : codecvt_base::partial;
}

}  // namespace

codecvt_base::result codecvt_byname<wchar_t, char, std::mbstate_t>::do_out(
    state_type& st, const wchar_t* from, const wchar_t* from_end, const wchar_t*& from_next,
    char* to, char* to_limit, char*& to_next) const {
  // Stays ok when the input is used up, which includes empty input.
  result r = ok;
  while (from < from_end) {
    // Input left over for want of room is reported, never taken as done.
    if (to >= to_limit) {
      r = partial;
      break;
    }
    const int n = VizWLocale_wctomb(codecvt_, to, static_cast<size_t>(to_limit - to), *from, &st);
    if (n < 0) {
      r = conversionFailure(n);
      break;
    }
    // One wide character may take several bytes, so the output moves by n and the input by one.
    to += n;
    ++from;
  }
  // Set on every way out, so after partial the caller can resume at the first unconverted
  // character.
  from_next = from;
  to_next = to;
  return r;
}

codecvt_base::result codecvt_byname<wchar_t, char, std::mbstate_t>::do_in(
    state_type& st, const char* from, const char* from_end, const char*& from_next, wchar_t* to,
    wchar_t* to_limit, wchar_t*& to_next) const {
  result r = ok;
  while (from < from_end) {
    if (to >= to_limit) {
      r = partial;
      break;
    }
    // The roles are reversed here: n counts the bytes consumed, and one wide character is stored
    // for them.
    const int n =
        VizWLocale_mbtowc(codecvt_, to, from, static_cast<size_t>(from_end - from), &st);
    if (n < 0) {
      r = conversionFailure(n);
      break;
    }
    ++to;
    from += n;
  }
  from_next = from;
  to_next = to;
  return r;
}

codecvt_base::result codecvt_byname<wchar_t, char, std::mbstate_t>::do_unshift(
    state_type& st, char* to, char* to_limit, char*& to_next) const {
  // Preset so that an unshift which writes nothing leaves to_next == to and is reported as noconv.
  to_next = to;
  const int r = VizWLocale_unshift(codecvt_, &st, to, static_cast<size_t>(to_limit - to), &to_next);
  if (r < 0) return conversionFailure(r);
  return to_next == to ? noconv : ok;
}

// Returns -1 for a stateful encoding, the width for a fixed one and 0 for a varying one: limits of
// 1 and 1 give 1, limits of 1 and 6 give 0.
int codecvt_byname<wchar_t, char, std::mbstate_t>::do_encoding() const noexcept {
  if (VizWLocale_is_stateless(codecvt_) == 0) return -1;
  const int most = VizWLocale_mb_cur_max(codecvt_);
  return most == VizWLocale_mb_cur_min(codecvt_) ? most : 0;
}

bool codecvt_byname<wchar_t, char, std::mbstate_t>::do_always_noconv() const noexcept {
  return false;
}

// Counts the bytes that make up at most max wide characters. The characters are thrown away, but
// st advances as in do_in. Decoding stops quietly at the first failure, and the bytes before it
// are still counted.
int codecvt_byname<wchar_t, char, std::mbstate_t>::do_length(state_type& st, const char* from,
                                                             const char* end,
                                                             size_t max) const {
  const char* p = from;
  for (size_t count = 0; p < end && count < max; ++count) {
    wchar_t scratch;
    const int n = VizWLocale_mbtowc(codecvt_, &scratch, p, static_cast<size_t>(end - p), &st);
    if (n < 0) break;
    p += n;
  }
  const size_t used = static_cast<size_t>(p - from);
  // The interface returns int, so a longer stretch is capped rather than wrapped to a negative
  // count.
  return used > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(used);
}

int codecvt_byname<wchar_t, char, std::mbstate_t>::do_max_length() const noexcept {
  return VizWLocale_mb_cur_max(codecvt_);
}

}  // namespace viz
