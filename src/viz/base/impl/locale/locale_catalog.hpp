#pragma once
// The catalog of named category data: per category kind, a map from the
// resolved locale name to the C locale layer's data and the number of
// holders. An acquisition resolves the name (a category's entry of a
// composite name, or the default from the environment for an empty one),
// answers the cached data with one holder more or creates them; a release
// counts a holder off and destroys the data with the last one. Data are
// released under the name they were acquired with, whatever name the C
// library gives them.
//
// Each kind has its own map and lock; any thread may acquire and release.

#include <cstddef>

#include "viz/base/impl/locale/c_locale_glibc2.hpp"

namespace viz {
namespace impl {

// name: the locale name, rewritten to the name used; buf: 256 characters
// for a name written by the resolution. Null data with *err 0: a composite
// name without the category; with *err 2 or 3: the C library refused.
VizLocale_ctype* acquireCtype(const char*& name, char* buf, VizLocale_name_hint* hint, int* err);
VizLocale_codecvt* acquireCodecvt(const char*& name, char* buf, VizLocale_name_hint* hint,
                                  int* err);
VizLocale_numeric* acquireNumeric(const char*& name, char* buf, VizLocale_name_hint* hint,
                                  int* err);
VizLocale_time* acquireTime(const char*& name, char* buf, VizLocale_name_hint* hint, int* err);
VizLocale_collate* acquireCollate(const char*& name, char* buf, VizLocale_name_hint* hint,
                                  int* err);
VizLocale_monetary* acquireMonetary(const char*& name, char* buf, VizLocale_name_hint* hint,
                                    int* err);
VizLocale_messages* acquireMessages(const char*& name, char* buf, VizLocale_name_hint* hint,
                                    int* err);

// Null data: nothing.
void releaseCtype(VizLocale_ctype* data);
void releaseCodecvt(VizLocale_codecvt* data);
void releaseNumeric(VizLocale_numeric* data);
void releaseTime(VizLocale_time* data);
void releaseCollate(VizLocale_collate* data);
void releaseMonetary(VizLocale_monetary* data);
void releaseMessages(VizLocale_messages* data);

enum CatalogKind {
  kCatalogCtype,
  kCatalogCodecvt,
  kCatalogNumeric,
  kCatalogTime,
  kCatalogCollate,
  kCatalogMonetary,
  kCatalogMessages
};
// For inspection: the holders of the entry for name (0 without one) and
// the number of entries of a kind.
size_t catalogHolders(CatalogKind kind, const char* name);
size_t catalogEntries(CatalogKind kind);

}  // namespace impl
}  // namespace viz
