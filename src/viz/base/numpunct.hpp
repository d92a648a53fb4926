#pragma once
// viz::numpunct<C>: the numeric punctuation of the classic locale for char
// and wchar_t: '.' as decimal point, ',' as thousands separator, no grouping,
// and the words "true" and "false".
//
// The string operations assign their result into the caller's string, which
// keeps its own allocator. The grouping is a narrow string of group sizes,
// one byte each, the first for the group nearest the decimal point; the last
// size repeats, and a size of 0 or 255 ends grouping. Facets are immutable;
// any thread may use them.

#include <cstddef>

#include "viz/base/locale.hpp"
#include "viz/base/string.hpp"

struct VizLocale_numeric;

namespace viz {

namespace impl {
template <class C>
struct NumpunctIndex;
template <>
struct NumpunctIndex<char> {
  static constexpr size_t value = kNumpunctChar;
};
template <>
struct NumpunctIndex<wchar_t> {
  static constexpr size_t value = kNumpunctWchar;
};
}  // namespace impl

template <class C>
class numpunct : public locale::facet {
 public:
  typedef C char_type;
  typedef basic_string<C> string_type;
  static constexpr locale::id id{impl::NumpunctIndex<C>::value};

  explicit numpunct(size_t refs = 0) : locale::facet(refs) {}
  ~numpunct() override;

  C decimal_point() const { return do_decimal_point(); }
  C thousands_sep() const { return do_thousands_sep(); }
  void grouping(basic_string<char>& out) const { do_grouping(out); }
  void truename(string_type& out) const { do_truename(out); }
  void falsename(string_type& out) const { do_falsename(out); }

 protected:
  virtual C do_decimal_point() const;
  virtual C do_thousands_sep() const;
  virtual void do_grouping(basic_string<char>& out) const;
  virtual void do_truename(string_type& out) const;
  virtual void do_falsename(string_type& out) const;
};

// The punctuation of the numeric category of a named C library locale; the
// words stay "true" and "false" (the numeric category has none of its
// own). A narrow facet groups only with a separator of one byte, so that
// grouped output stays valid text; a wide facet decodes the locale's
// separator and point.
template <class C>
class numpunct_byname : public numpunct<C> {
 public:
  typedef basic_string<C> string_type;

  // A null name raises "Invalid null locale name"; a name the C library
  // refuses, the creation-failure error for "numpunct".
  numpunct_byname(const char* name, size_t refs);
  // Takes over data acquired from the catalog.
  explicit numpunct_byname(VizLocale_numeric* numeric);
  ~numpunct_byname() override;

 protected:
  C do_decimal_point() const override;
  C do_thousands_sep() const override;
  void do_grouping(basic_string<char>& out) const override;

 private:
  // Decoding is costly and every insertion asks: done once.
  void init_();

  VizLocale_numeric* numeric_;
  C point_;
  C sep_;
};

extern template class numpunct<char>;
extern template class numpunct<wchar_t>;
extern template class numpunct_byname<char>;
extern template class numpunct_byname<wchar_t>;

}  // namespace viz
