/*
 * Compares, hashes and builds sort keys for character ranges, by code value in collate and by a
 * named locale's rules in collate_byname. The named facet passes counted ranges to the C layer
 * through overloads that choose the narrow or wide function. It holds its locale data from
 * construction on, and its destructor releases that data whichever constructor supplied it.
 */
#include "viz/base/collate.hpp"

#include <cstdint>

#include "viz/base/exception.hpp"
#include "viz/base/impl/locale/facets_byname.hpp"
#include "viz/base/impl/locale/locale_catalog.hpp"
#include "viz/base/new.hpp"

namespace viz {

namespace {

// The code value a character orders and hashes by.
inline int64_t codeValue(char c) { return static_cast<unsigned char>(c); }
// The value stays signed, so a wide character of -5 orders before 0.
inline int64_t codeValue(wchar_t c) { return static_cast<int32_t>(c); }

// These overloads give the templates below one name to call for both character types.
size_t collateKey(VizLocale_collate* data, char* dest, size_t dest_n, const char* src,
                  size_t src_n) {
  return VizLocale_strxfrm(data, dest, dest_n, src, src_n);
}
size_t collateKey(VizLocale_collate* data, wchar_t* dest, size_t dest_n, const wchar_t* src,
                  size_t src_n) {
  return VizWLocale_strxfrm(data, dest, dest_n, src, src_n);
}
int collateCompare(VizLocale_collate* data, const char* s1, size_t n1, const char* s2, size_t n2) {
  return VizLocale_strcmp(data, s1, n1, s2, n2);
}
int collateCompare(VizLocale_collate* data, const wchar_t* s1, size_t n1, const wchar_t* s2,
                   size_t n2) {
  return VizWLocale_strcmp(data, s1, n1, s2, n2);
}

// The caller passes its own line, so the exception reports where the failure was noticed and not
// this helper.
[[noreturn]] void throwNoMemory(int line) {
  tThrow(bad_alloc(impl::kFacetsByNameFile, line, false));
}

}  // namespace

template <class C>
collate<C>::~collate() {}

template <class C>
int collate<C>::do_compare(const C* low1, const C* high1, const C* low2, const C* high2) const {
  for (; low1 != high1 && low2 != high2; ++low1, ++low2) {
    const int64_t a = codeValue(*low1);
    const int64_t b = codeValue(*low2);
    if (a != b) return a < b ? -1 : 1;
  }
  // At least one range has ended here and the common part is equal, so the longer range is the
  // greater: "ab" against "abc" gives -1.
  if (low1 != high1) return 1;
  return low2 != high2 ? -1 : 0;
}

template <class C>
void collate<C>::do_transform(string_type& result, const C* low, const C* high) const {
  result.assign(low, static_cast<size_t>(high - low));
}

template <class C>
long collate<C>::do_hash(const C* low, const C* high) const {
  // Unsigned arithmetic lets long input wrap, where signed overflow would be undefined. For "abc":
  // 97, then 97 * 5 + 98 = 583, then 583 * 5 + 99 = 3014.
  uint64_t h = 0;
  for (; low != high; ++low) h = h * 5 + static_cast<uint64_t>(codeValue(*low));
  return static_cast<long>(h);
}

template <class C>
collate_byname<C>::collate_byname(const char* name, size_t refs, allocator& ma)
    : collate<C>(refs),
      p_ma_(&ma),
      collate_(impl::acquireForFacet(impl::acquireCollate, name, "collate")) {}

// Nothing is acquired here, yet the destructor releases data, so the caller must hand over a hold
// of its own.
template <class C>
collate_byname<C>::collate_byname(VizLocale_collate* data, allocator& ma)
    : collate<C>(0), p_ma_(&ma), collate_(data) {}

template <class C>
collate_byname<C>::~collate_byname() {
  impl::releaseCollate(collate_);
}

template <class C>
int collate_byname<C>::do_compare(const C* low1, const C* high1, const C* low2,
                                  const C* high2) const {
  return collateCompare(collate_, low1, static_cast<size_t>(high1 - low1), low2,
                        static_cast<size_t>(high2 - low2));
}

template <class C>
void collate_byname<C>::do_transform(string_type& result, const C* low, const C* high) const {
  const size_t src_n = static_cast<size_t>(high - low);
  if (src_n == 0) {
    result.clear();
    return;
  }
  // This first pass only measures. The count leaves out the terminator, hence n + 1 as the room
  // for the second pass.
  const size_t n = collateKey(collate_, nullptr, 0, low, src_n);
  if (n == static_cast<size_t>(-1)) throwNoMemory(__LINE__);
  string_type scratch(n, C(0), *p_ma_);
  // The C library writes its terminator into the string's own.
  if (collateKey(collate_, &scratch[0], n + 1, low, src_n) == static_cast<size_t>(-1)) {
    throwNoMemory(__LINE__);
  }
  // The result is written only after both passes succeed, so a failed key leaves it unchanged.
  result.assign(scratch.data(), n);
}

// The member templates are defined in this source file, so a further character type needs its own
// instantiation here.
template class collate<char>;
template class collate<wchar_t>;
template class collate_byname<char>;
template class collate_byname<wchar_t>;

}  // namespace viz
