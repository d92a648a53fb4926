#pragma once
// viz::num_get<C, Iter>: reads numbers, booleans and pointers from a stream
// buffer under the stream's format flags, with the punctuation of the
// numpunct<C> facet of the stream's locale.
//
// Digits, signs, base prefixes and exponent letters are always ASCII, for
// wide streams too; the locale supplies only the separator, the grouping,
// the decimal point and the names of true and false. Every extraction
// assigns its outcome to err (goodbit or failbit, plus eofbit when the
// input ran out) and never touches the stream's own state. A value is
// stored only where the extraction says so: malformed input leaves it as it
// was, overflow stores the extreme value with failbit. The facet is
// immutable and may serve any number of threads. Instantiated for char and
// wchar_t over istreambuf_iterator.

#include <cstddef>

#include "viz/base/allocator.hpp"
#include "viz/base/ios_base.hpp"
#include "viz/base/locale.hpp"
#include "viz/base/streambuf.hpp"

namespace viz {

template <class C, class Iter>
class num_get_base : public locale::facet {
 public:
  typedef C char_type;
  typedef Iter iter_type;
  typedef ios_base::iostate iostate;

  Iter get(Iter in, Iter end, ios_base& str, iostate& err, bool& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, long& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, unsigned short& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, unsigned int& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, unsigned long& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, float& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, double& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, void*& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, long double& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, long long& v) const {
    return do_get(in, end, str, err, v);
  }
  Iter get(Iter in, Iter end, ios_base& str, iostate& err, unsigned long long& v) const {
    return do_get(in, end, str, err, v);
  }

 protected:
  // ma must outlive the facet; it serves the facet's temporary strings.
  num_get_base(size_t refs, allocator& ma) : locale::facet(refs), p_ma_(&ma) {}
  ~num_get_base() override {}

  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, bool& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, long& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned short& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned int& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned long& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, float& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, double& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, void*& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, long double& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, long long& v) const = 0;
  virtual Iter do_get(Iter in, Iter end, ios_base& str, iostate& err,
                      unsigned long long& v) const = 0;

  allocator* const p_ma_;
};

template <class C, class Iter>
class num_get : public num_get_base<C, Iter> {
 public:
  typedef ios_base::iostate iostate;
  static constexpr locale::id id{impl::charFacetIndex<C>(impl::kNumGetChar, impl::kNumGetWchar)};

  num_get(size_t refs, allocator& ma) : num_get_base<C, Iter>(refs, ma) {}
  ~num_get() override {}

 protected:
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, bool& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, long& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned short& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned int& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned long& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, float& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, double& v) const override;
  // Reads the pointer as num_put writes it: hexadecimal, with or without
  // "0x", whatever the stream's basefield.
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, void*& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, long double& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, long long& v) const override;
  Iter do_get(Iter in, Iter end, ios_base& str, iostate& err, unsigned long long& v) const override;
};

extern template class num_get_base<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class num_get_base<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;
extern template class num_get<char, istreambuf_iterator<char, char_traits<char>>>;
extern template class num_get<wchar_t, istreambuf_iterator<wchar_t, char_traits<wchar_t>>>;

}  // namespace viz
