#pragma once
// Money: the monetary punctuation of a locale (moneypunct), and the parser
// (money_get) and formatter (money_put) of amounts in units of the smallest
// fraction (123.45 with two fractional digits is 12345).
//
// The classic moneypunct has a blank as decimal point and separator, no
// grouping, symbol or signs, no fractional digits and the pattern {symbol,
// sign, none, value}. moneypunct_byname takes its values from the monetary
// category of a named C library locale; values the C library marks as not
// available count as 0. Narrow by-name facets group only with a separator
// of one byte, so output stays valid text; wide ones decode the locale's
// multibyte texts. All facets are immutable and may serve any thread.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/streambuf.hpp"
#include "viz/base/string.hpp"

struct VizLocale_monetary;

namespace viz {

class money_base {
 public:
  enum part { none = 0, space = 1, symbol = 2, sign = 3, value = 4 };
  struct pattern {
    char field[4];
  };
};

template <class C, bool Intl>
class moneypunct : public locale::facet, public money_base {
 public:
  typedef C char_type;
  typedef basic_string<C> string_type;
  static constexpr bool intl = Intl;
  static constexpr locale::id id{
      Intl ? impl::charFacetIndex<C>(impl::kMoneypunctCharIntl, impl::kMoneypunctWcharIntl)
           : impl::charFacetIndex<C>(impl::kMoneypunctChar, impl::kMoneypunctWchar)};

  explicit moneypunct(size_t refs = 0);
  ~moneypunct() override;

  C decimal_point() const { return do_decimal_point(); }
  C thousands_sep() const { return do_thousands_sep(); }
  void grouping(basic_string<char>& out) const { do_grouping(out); }
  void curr_symbol(string_type& out) const { do_curr_symbol(out); }
  void positive_sign(string_type& out) const { do_positive_sign(out); }
  void negative_sign(string_type& out) const { do_negative_sign(out); }
  int frac_digits() const { return do_frac_digits(); }
  pattern pos_format() const { return do_pos_format(); }
  pattern neg_format() const { return do_neg_format(); }

 protected:
  virtual C do_decimal_point() const;
  virtual C do_thousands_sep() const;
  virtual void do_grouping(basic_string<char>& out) const;
  virtual void do_curr_symbol(string_type& out) const;
  virtual void do_positive_sign(string_type& out) const;
  virtual void do_negative_sign(string_type& out) const;
  virtual int do_frac_digits() const;
  virtual pattern do_pos_format() const;
  virtual pattern do_neg_format() const;

  pattern pos_format_;
  pattern neg_format_;
};

template <class C, bool Intl>
class moneypunct_byname : public moneypunct<C, Intl> {
 public:
  typedef basic_string<C> string_type;

  // A null name raises "Invalid null locale name"; a name the C library
  // refuses, the creation-failure error for "moneypunct".
  moneypunct_byname(const char* name, size_t refs);
  // Takes over data acquired from the catalog.
  explicit moneypunct_byname(VizLocale_monetary* monetary);
  ~moneypunct_byname() override;

 protected:
  C do_decimal_point() const override;
  C do_thousands_sep() const override;
  void do_grouping(basic_string<char>& out) const override;
  void do_curr_symbol(string_type& out) const override;
  void do_positive_sign(string_type& out) const override;
  void do_negative_sign(string_type& out) const override;
  int do_frac_digits() const override;

 private:
  // Patterns, point and separator are worked out once.
  void initFormats_();

  VizLocale_monetary* monetary_;
  C point_;
  C sep_;
};

template <class C, class Iter>
class money_get_base : public locale::facet {
 public:
  typedef C char_type;
  typedef Iter iter_type;
  typedef basic_string<C> string_type;
  typedef ios_base::iostate iostate;

  Iter get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
           long double& units) const {
    return do_get(first, last, intl, str, err, units);
  }
  Iter get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
           string_type& digits) const {
    return do_get(first, last, intl, str, err, digits);
  }

 protected:
  money_get_base(size_t refs, allocator& ma) : locale::facet(refs), p_ma_(&ma) {}
  ~money_get_base() override {}

  virtual Iter do_get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
                      long double& units) const = 0;
  virtual Iter do_get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
                      string_type& digits) const = 0;

  allocator* const p_ma_;
};

// Reads an amount after the negative pattern of the chosen moneypunct.
// Failures set failbit and leave the result as it was; an amount beyond the
// range of long double fails too.
template <class C, class Iter>
class money_get : public money_get_base<C, Iter> {
 public:
  typedef basic_string<C> string_type;
  typedef ios_base::iostate iostate;
  static constexpr locale::id id{
      impl::charFacetIndex<C>(impl::kMoneyGetChar, impl::kMoneyGetWchar)};

  money_get(size_t refs, allocator& ma) : money_get_base<C, Iter>(refs, ma) {}
  ~money_get() override {}

 protected:
  Iter do_get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
              long double& units) const override;
  Iter do_get(Iter first, Iter last, bool intl, ios_base& str, iostate& err,
              string_type& digits) const override;
};

template <class C, class Iter>
class money_put_base : public locale::facet {
 public:
  typedef C char_type;
  typedef Iter iter_type;
  typedef basic_string<C> string_type;

  Iter put(Iter out, bool intl, ios_base& str, C fill, long double units) const {
    return do_put(out, intl, str, fill, units);
  }
  Iter put(Iter out, bool intl, ios_base& str, C fill, const string_type& digits) const {
    return do_put(out, intl, str, fill, digits);
  }

 protected:
  money_put_base(size_t refs, allocator& ma) : locale::facet(refs), p_ma_(&ma) {}
  ~money_put_base() override {}

  virtual Iter do_put(Iter out, bool intl, ios_base& str, C fill, long double units) const = 0;
  virtual Iter do_put(Iter out, bool intl, ios_base& str, C fill,
                      const string_type& digits) const = 0;

  allocator* const p_ma_;
};

// Writes an amount after the positive or negative pattern of the chosen
// moneypunct, with the stream's width and adjustment and the given fill. A
// zero amount is written as positive. The stream's width is not reset.
template <class C, class Iter>
class money_put : public money_put_base<C, Iter> {
 public:
  typedef basic_string<C> string_type;
  static constexpr locale::id id{
      impl::charFacetIndex<C>(impl::kMoneyPutChar, impl::kMoneyPutWchar)};

  money_put(size_t refs, allocator& ma) : money_put_base<C, Iter>(refs, ma) {}
  ~money_put() override {}

 protected:
  Iter do_put(Iter out, bool intl, ios_base& str, C fill, long double units) const override;
  Iter do_put(Iter out, bool intl, ios_base& str, C fill, const string_type& digits) const override;
};

extern template class moneypunct<char, false>;
extern template class moneypunct<char, true>;
extern template class moneypunct<wchar_t, false>;
extern template class moneypunct<wchar_t, true>;
extern template class moneypunct_byname<char, false>;
extern template class moneypunct_byname<char, true>;
extern template class moneypunct_byname<wchar_t, false>;
extern template class moneypunct_byname<wchar_t, true>;
extern template class money_get_base<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class money_get_base<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class money_get<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class money_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class money_put_base<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class money_put_base<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class money_put<char, ostreambuf_iterator<char, char_traits<char>>>;
extern template class money_put<wchar_t, ostreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
