#pragma once
// Helpers the by-name facets share: the C library's texts of a named locale
// turned into facet strings.

#include "viz/base/string.hpp"

namespace viz {
namespace impl {

// out = text (null: empty).
void assignLocaleText(basic_string<char>& out, const char* text);
// out = text decoded from the multibyte text of the locale locale_name
// (bytes that are no valid text: one wide character per byte). The
// temporary buffer comes from out's allocator.
void assignLocaleText(basic_string<wchar_t>& out, const char* text, const char* locale_name);
// The single character of text, or dflt when text is not exactly one
// character (for wchar_t: one decoded character).
char localeChar(const char* text, char dflt);
wchar_t localeWideChar(const char* text, const char* locale_name, wchar_t dflt);

}  // namespace impl
}  // namespace viz
