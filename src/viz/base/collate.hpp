#pragma once
// viz::collate<C>: compares, transforms and hashes strings for a locale.
// The classic facet orders by code value (char as unsigned bytes, wchar_t
// as signed 32-bit values), its key is the text itself. collate_byname<C>
// asks the collation of a named C library locale instead, on the whole
// strings; it keeps the classic hash, so strings the named collation calls
// equal may hash apart. Ranges are first and one-past-last pointers and
// need not be terminated. Facets are immutable; any thread may use them.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/string.hpp"

struct VizLocale_collate;

namespace viz {

template <class C>
class collate : public locale::facet {
 public:
  typedef C char_type;
  typedef basic_string<C> string_type;
  static constexpr locale::id id{impl::charFacetIndex<C>(impl::kCollateChar, impl::kCollateWchar)};

  explicit collate(size_t refs = 0) : locale::facet(refs) {}
  ~collate() override;

  // Negative, 0 or positive as the first range orders before, with or
  // after the second.
  int compare(const C* low1, const C* high1, const C* low2, const C* high2) const {
    return do_compare(low1, high1, low2, high2);
  }
  // Replaces result by the collation key of the range.
  void transform(string_type& result, const C* low, const C* high) const {
    do_transform(result, low, high);
  }
  long hash(const C* low, const C* high) const { return do_hash(low, high); }

 protected:
  virtual int do_compare(const C* low1, const C* high1, const C* low2, const C* high2) const;
  virtual void do_transform(string_type& result, const C* low, const C* high) const;
  virtual long do_hash(const C* low, const C* high) const;
};

template <class C>
class collate_byname : public collate<C> {
 public:
  typedef basic_string<C> string_type;

  // The collation of the named locale (a category entry of a composite
  // name counts). A null name raises "Invalid null locale name"; a name
  // the C library refuses, the creation-failure error for "collate".
  collate_byname(const char* name, size_t refs, allocator& ma);
  // Takes over data acquired from the catalog.
  collate_byname(VizLocale_collate* data, allocator& ma);
  ~collate_byname() override;

 protected:
  int do_compare(const C* low1, const C* high1, const C* low2, const C* high2) const override;
  void do_transform(string_type& result, const C* low, const C* high) const override;

 private:
  allocator* const p_ma_;
  VizLocale_collate* collate_;
};

extern template class collate<char>;
extern template class collate<wchar_t>;
extern template class collate_byname<char>;
extern template class collate_byname<wchar_t>;

}  // namespace viz
