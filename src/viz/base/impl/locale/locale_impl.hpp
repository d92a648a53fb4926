#pragma once
// viz::impl::Locale: the object behind every viz::locale handle, a table of
// facet pointers indexed by locale::id and a name.
//
// The table does not own its facets: overwriting or dropping an entry never
// destroys a facet, and the destructor frees only the table storage and the
// name. An implementation is changed only before a handle to it is published;
// afterwards it is read-only and may be shared by any number of threads.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/string.hpp"

struct VizLocale_name_hint;

namespace viz {
namespace impl {

class Locale {
 public:
  // Empty table with room for 27 entries; the name is copied (null: "").
  Locale(const char* name, allocator& ma);
  // A table of n null entries.
  Locale(size_t n, const char* name, allocator& ma);
  // The same facet pointers and name as other, in storage of ma.
  Locale(const Locale& other, allocator& ma);
  ~Locale();

  Locale(const Locale&) = delete;
  Locale& operator=(const Locale&) = delete;

  // Puts f at slot n.index_, growing the table with null entries when the
  // slot lies beyond it; the previous entry is overwritten, not released. A
  // null f or an unassigned id inserts nothing and answers null; else f.
  locale::facet* insert(locale::facet* f, const locale::id& n);
  // Copies from's entry at n.index_ (when there is one and it is not null).
  void insert(Locale* from, const locale::id& n);
  // Replaces the whole table by [first, last).
  void assign_facets(locale::facet** first, locale::facet** last);

  // The facet at index, or null beyond the table.
  locale::facet* facetAt(size_t index) const noexcept {
    return index < size_ ? facets_[index] : nullptr;
  }
  size_t size() const noexcept { return size_; }
  allocator& get_allocator() const noexcept { return *p_ma_; }

  // Category inserts of a locale by name: each fills its category's slots
  // with by-name facets over the catalog's data for name (or, for "C",
  // with the classic facets). name is rewritten to the name really used
  // (the environment's default for an empty name, a category's entry of a
  // composite name); buf holds 256 characters for it. Nothing of a
  // category is inserted until all its facets exist; failures release what
  // was acquired.
  VizLocale_name_hint* insert_ctype_facets(const char*& name, char* buf, VizLocale_name_hint* hint);
  VizLocale_name_hint* insert_numeric_facets(const char*& name, char* buf,
                                             VizLocale_name_hint* hint);
  VizLocale_name_hint* insert_time_facets(const char*& name, char* buf, VizLocale_name_hint* hint);
  VizLocale_name_hint* insert_collate_facets(const char*& name, char* buf,
                                             VizLocale_name_hint* hint);
  VizLocale_name_hint* insert_monetary_facets(const char*& name, char* buf,
                                              VizLocale_name_hint* hint);
  VizLocale_name_hint* insert_messages_facets(const char*& name, char* buf,
                                              VizLocale_name_hint* hint);

  // Raises viz::runtime_error ERR_VIZ_LOCALE_ERROR "Bad cast".
  [[noreturn]] static void throwBadCast(const char* file, int line);
  // The allocator of all locale objects.
  static allocator& locale_allocator();

  basic_string<char> name;

 private:
  // Makes the table n entries long, new entries null. Growth beyond the
  // capacity takes the old size plus the larger of the old size and the
  // number of entries added.
  void resize_(size_t n);
  void reserve_(size_t n);

  allocator* p_ma_;
  locale::facet** facets_;  // the table storage (facets_vec_), from p_ma_
  size_t size_;
  size_t capacity_;
};

// The classic and the global locale handles (function statics, built during
// module initialisation). locale::global changes the global one.
locale* getClassicLocale();
locale* getGlobalLocale();
// The classic implementation with its 26 facets; built on the first call.
Locale* vizGetCLocalePtr();
// A copy of loc made with ma, named "*". A null loc raises viz::null_pointer.
Locale* copy_nameless_Locale(Locale* loc, allocator& ma);

// Names of combined locales: the two-locale form (base name1, the
// categories of cat from name2) and the base-and-name form (base name, each
// category's own name for the categories of cat).
void vizLocaleCombineNames(Locale* loc, const char* name1, const char* name2, int cat);
void vizLocaleCombineNames(Locale* loc, const char* name, const char* ctype_name,
                           const char* time_name, const char* numeric_name,
                           const char* collate_name, const char* monetary_name,
                           const char* messages_name, int cat);

}  // namespace impl

// Points at which facets would be counted; facets are never counted.
inline locale::facet* getVizFacet(locale::facet* f) noexcept { return f; }
inline void releaseVizFacet(locale::facet*& f, allocator& ma) noexcept {
  (void)f;
  (void)ma;
}

}  // namespace viz
