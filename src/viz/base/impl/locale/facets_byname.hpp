#pragma once
// Helpers the by-name facets share: the C library's texts of a named locale
// turned into facet strings.

#include "viz/base/locale.hpp"
#include "viz/base/string.hpp"

struct VizLocale_name_hint;

namespace viz {
namespace impl {

// out = text (null: empty).
void assignLocaleText(basic_string<char>& out, const char* text);
// out = text decoded from the multibyte text of the locale locale_name
// (bytes that are no valid text: one wide character per byte). The
// temporary buffer comes from out's allocator.
void assignLocaleText(basic_string<wchar_t>& out, const char* text, const char* locale_name);
// The single character of text, or dflt when text is not exactly one
// character.
char localeChar(const char* text, char dflt);

// out = the grouping a named locale's numpunct facet reports for grouping:
// none for a null text or one whose first size is 255 (no grouping at all).
void assignNumericGrouping(basic_string<char>& out, const char* grouping);

// The source name the errors of by-name facets carry.
constexpr const char kFacetsByNameFile[] = "viz/base/impl/locale/facets_byname";

// Acquires the category data of name for a by-name facet of its own: a
// null name raises "Invalid null locale name", a name the catalog cannot
// serve the creation-failure error for the facet word.
template <class Data>
Data* acquireForFacet(Data* (*acquire)(const char*&, char*, VizLocale_name_hint*, int*),
                      const char* name, const char* facet) {
  if (name == nullptr) locale::throwOnNullName(kFacetsByNameFile, __LINE__);
  char buf[256];
  const char* used = name;
  int err = 0;
  Data* data = acquire(used, buf, nullptr, &err);
  if (data == nullptr) {
    locale::throwOnCreationFailure(kFacetsByNameFile, __LINE__, err, name, facet);
  }
  return data;
}

}  // namespace impl
}  // namespace viz
