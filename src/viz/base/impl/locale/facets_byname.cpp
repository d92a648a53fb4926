#include "viz/base/impl/locale/facets_byname.hpp"

#include <cstring>
#include <cwchar>

#include "viz/base/impl/locale/c_locale_glibc2.hpp"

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
