#include "viz/base/impl/locale/facets_byname.hpp"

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
  basic_string<wchar_t> buf(n, L'\0', out.get_allocator());
  VizWLocale_decode(locale_name == nullptr ? "C" : locale_name, text, &buf[0], n);
  out.assign(buf.data(), std::wcslen(buf.data()));
}

char localeChar(const char* text, char dflt) {
  return text != nullptr && text[0] != '\0' && text[1] == '\0' ? text[0] : dflt;
}

wchar_t localeWideChar(const char* text, const char* locale_name, wchar_t dflt) {
  if (text == nullptr || *text == '\0') return dflt;
  wchar_t buf[8];
  VizWLocale_decode(locale_name == nullptr ? "C" : locale_name, text, buf, 8);
  return buf[0] != L'\0' && buf[1] == L'\0' ? buf[0] : dflt;
}

}  // namespace impl
}  // namespace viz

// ---- numpunct_byname ----

namespace viz {

namespace {

char numericChar(VizLocale_numeric*, const char* text, char dflt, char*) {
  return impl::localeChar(text, dflt);
}
wchar_t numericChar(VizLocale_numeric* data, const char* text, char dflt, wchar_t*) {
  return impl::localeWideChar(text, VizLocale_numeric_name(data), static_cast<wchar_t>(dflt));
}

}  // namespace

template <class C>
numpunct_byname<C>::numpunct_byname(const char* name, size_t refs)
    : numpunct<C>(refs), numeric_(impl::acquireForFacet(impl::acquireNumeric, name, "numpunct")) {
  init_();
}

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
  point_ =
      numericChar(numeric_, VizLocale_decimal_point_text(numeric_), '.', static_cast<C*>(nullptr));
  sep_ =
      numericChar(numeric_, VizLocale_thousands_sep_text(numeric_), '\0', static_cast<C*>(nullptr));
}

template <class C>
C numpunct_byname<C>::do_decimal_point() const {
  return point_;
}

template <class C>
C numpunct_byname<C>::do_thousands_sep() const {
  return sep_;
}

template <class C>
void numpunct_byname<C>::do_grouping(basic_string<char>& out) const {
  // Without a separator of one character there is no grouping.
  if (do_thousands_sep() == C(0)) {
    out.clear();
  } else {
    out.assign(VizLocale_grouping(numeric_));
  }
}

template class numpunct_byname<char>;
template class numpunct_byname<wchar_t>;

}  // namespace viz

// ---- ctype_byname ----

namespace viz {

namespace {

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

void ctype_byname<char>::init_() {
  const unsigned short* table = VizLocale_ctype_table(ctype_);
  for (size_t i = 0; i < table_size; ++i) byname_table_[i] = table[i];
  ctype_table_ = byname_table_;
}

char ctype_byname<char>::do_toupper(char c) const {
  return static_cast<char>(VizLocale_toupper(ctype_, static_cast<unsigned char>(c)));
}
char ctype_byname<char>::do_tolower(char c) const {
  return static_cast<char>(VizLocale_tolower(ctype_, static_cast<unsigned char>(c)));
}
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
  return VizWLocale_ctype(ctype_, c, m) != 0;
}
const wchar_t* ctype_byname<wchar_t>::do_is(const wchar_t* low, const wchar_t* high,
                                            mask* vec) const {
  for (; low < high; ++low, ++vec) *vec = VizWLocale_ctype(ctype_, *low, kAllClasses);
  return high;
}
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
  if (name == nullptr) locale::throwOnNullName(impl::kFacetsByNameFile, __LINE__);
}

codecvt_byname<char, char, std::mbstate_t>::~codecvt_byname() {}

codecvt_byname<wchar_t, char, std::mbstate_t>::codecvt_byname(const char* name, size_t refs)
    : codecvt<wchar_t, char, std::mbstate_t>(refs),
      codecvt_(impl::acquireForFacet(impl::acquireCodecvt, name, "ctype")) {}

codecvt_byname<wchar_t, char, std::mbstate_t>::~codecvt_byname() { impl::releaseCodecvt(codecvt_); }

bool codecvt_byname<wchar_t, char, std::mbstate_t>::do_always_noconv() const noexcept {
  return false;
}

}  // namespace viz
