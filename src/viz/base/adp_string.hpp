#pragma once
// viz_adp::basic_string: the toolkit string in the shape of the standard
// library's string.
//
// It derives from viz::basic_string and adds no data, so convert() can view a
// viz::basic_string in place as an adaptor string. Constructors that name no
// allocator take viz::allocator::adaptor_allocator() (looked up once per
// construction); modifiers return the adaptor; substr, pop_back, the
// standard compare and find forms are added. Storage, sharing and growth
// are the base's, and so is every check the adaptor takes over (read-only
// views raise viz::rvalue_error, positions above the length
// viz::out_of_range). Instantiated for char and wchar_t only.
//
// compare answers -1, 0 or +1 for char (bytes compared as unsigned), and
// wmemcmp's result (or -1, 0, +1 by length) for wchar_t.

#include <cstddef>
#include <type_traits>

#include "viz/base/allocator.hpp"
#include "viz/base/string.hpp"

namespace viz_adp {

template <class C, class Traits = viz::char_traits<C>,
          class Adp = std::integral_constant<bool, true>>
class basic_string : public viz::basic_string<C, Traits> {
  typedef viz::basic_string<C, Traits> base;
  template <class P>
  using if_ptr = typename std::enable_if<std::is_same<P, const C*>::value ||
                                             std::is_same<P, C*>::value,
                                         int>::type;

 public:
  typedef typename base::retval retval;
  typedef typename base::funcarg funcarg;
  static constexpr size_t npos = base::npos;

  // ---- Construction: without an allocator, the adaptor allocator ----
  basic_string() : base(adp()) {}
  explicit basic_string(viz::allocator& ma) : base(ma) {}
  basic_string(const basic_string& str) : base(str, adp()) {}
  basic_string(const base& bstr) : base(bstr, adp()) {}  // NOLINT: like a copy
  basic_string(const base& bstr, viz::allocator& ma) : base(bstr, ma) {}
  basic_string(const retval& r) : base(r.str(), adp()) {}  // NOLINT: like a copy
  basic_string(const retval& r, viz::allocator& ma) : base(r.str(), ma) {}
  basic_string(const funcarg& f) : base(f.str(), adp()) {}  // NOLINT: like a copy
  basic_string(const funcarg& f, viz::allocator& ma) : base(f.str(), ma) {}
  // The clipped n characters of the source from pos.
  basic_string(const basic_string& str, size_t pos, size_t n) : base(str, pos, n, adp()) {}
  basic_string(const base& bstr, size_t pos, size_t n, viz::allocator& ma)
      : base(bstr, pos, n, ma) {}
  basic_string(const C* s, size_t n) : base(s, n, adp()) {}
  basic_string(const C* s, size_t n, viz::allocator& ma) : base(s, n, ma) {}
  template <class P, if_ptr<P> = 0>
  basic_string(P first, P last) : base(first, last, adp()) {}
  template <class P, if_ptr<P> = 0>
  basic_string(P first, P last, viz::allocator& ma) : base(first, last, ma) {}
  // Null gives the empty string.
  basic_string(const C* s) : base(s, adp()) {}  // NOLINT: like a string literal
  basic_string(const C* s, viz::allocator& ma) : base(s, ma) {}
  basic_string(size_t n, C c) : base(n, c, adp()) {}
  basic_string(size_t n, C c, viz::allocator& ma) : base(n, c, ma) {}
  // Concatenations, reserving the final size once; a null array adds nothing.
  basic_string(C c, const basic_string& str);
  basic_string(const basic_string& str, C c);
  basic_string(const C* s, const basic_string& str);
  basic_string(const basic_string& str, const C* s);
  basic_string(const basic_string& str1, const basic_string& str2);
  ~basic_string() = default;

  // The same object viewed as an adaptor string; nothing is copied.
  static basic_string& convert(base& bstr) { return static_cast<basic_string&>(bstr); }
  static const basic_string& convert(const base& bstr) {
    return static_cast<const basic_string&>(bstr);
  }

  // ---- Assignment ----
  basic_string& operator=(const basic_string& str) { return assign(str); }
  basic_string& operator=(const base& bstr) { return assign(bstr); }
  basic_string& operator=(const retval& r) { return assign(r.str()); }
  basic_string& operator=(const C* s) { return assign(s); }
  basic_string& operator=(C c);
  basic_string& assign(const base& str) {
    if (&str != this) base::assign(str);
    return *this;
  }
  basic_string& assign(const base& str, size_t pos, size_t n);
  basic_string& assign(const C* s, size_t n) {
    base::assign(s, n);
    return *this;
  }
  template <class P, if_ptr<P> = 0>
  basic_string& assign(P first, P last) {
    base::assign(first, last);
    return *this;
  }
  basic_string& assign(const C* s);
  // n = 0 gives up a shared text for the inline buffer; an unshared heap
  // text stays, cut to length 0.
  basic_string& assign(size_t n, C c);

  // ---- Appending ----
  basic_string& append(const base& str);
  basic_string& append(const base& str, size_t pos, size_t n) {
    base::append(str, pos, n);
    return *this;
  }
  basic_string& append(const C* s, size_t n) {
    base::append(s, n);
    return *this;
  }
  basic_string& append(const C* s);
  basic_string& append(size_t n, C c) {
    base::append(n, c);
    return *this;
  }
  basic_string& operator+=(const base& str) { return append(str); }
  basic_string& operator+=(const C* s) { return append(s); }
  basic_string& operator+=(C c) { return append(1, c); }

  // ---- Insertion ----
  basic_string& insert(size_t pos, const base& str, size_t pos2, size_t n);
  basic_string& insert(size_t pos, const base& str);
  basic_string& insert(size_t pos, const C* s, size_t n);
  basic_string& insert(size_t pos, const C* s);
  basic_string& insert(size_t pos, size_t n, C c);
  template <class P, if_ptr<P> = 0>
  void insert(P p, size_t n, C c) {
    insert(positionOf(p), n, c);
  }
  template <class P, if_ptr<P> = 0>
  C* insert(P p, C c) {
    return base::insert(p, c);
  }
  // Inserts the zero character.
  template <class P, if_ptr<P> = 0>
  C* insert(P p) {
    return base::insert(p, C());
  }

  // ---- Removal ----
  basic_string& erase(size_t pos = 0, size_t n = npos);
  template <class P, if_ptr<P> = 0>
  C* erase(P p) {
    return base::erase(p);
  }
  template <class P, if_ptr<P> = 0>
  C* erase(P first, P last) {
    return base::erase(first, last);
  }
  // An empty string raises viz::out_of_range with index -1 and bounds [0, 0).
  void pop_back();

  // ---- Replacement of the clipped n characters at pos ----
  basic_string& replace(size_t pos, size_t n, const base& str, size_t pos2, size_t k);
  basic_string& replace(size_t pos, size_t n, const base& str);
  basic_string& replace(size_t pos, size_t n, const C* s, size_t k);
  basic_string& replace(size_t pos, size_t n, const C* s);
  basic_string& replace(size_t pos, size_t n, size_t k, C c) {
    base::replace(pos, n, k, c);
    return *this;
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, const base& str) {
    return replace(positionOf(first), static_cast<size_t>(last - first), str);
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, const C* s, size_t k) {
    return replace(positionOf(first), static_cast<size_t>(last - first), s, k);
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, const C* s) {
    return replace(positionOf(first), static_cast<size_t>(last - first), s);
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, size_t k, C c) {
    return replace(positionOf(first), static_cast<size_t>(last - first), k, c);
  }
  template <class P, class Q, if_ptr<P> = 0, if_ptr<Q> = 0>
  basic_string& replace(P first, P last, Q s_first, Q s_last) {
    return replaceRange(first, last, s_first, s_last);
  }

  // ---- Substrings, comparison, search ----
  basic_string substr(size_t pos = 0, size_t n = npos) const;
  // `out` receives the clipped n characters from pos (in place when it is
  // this string).
  void substr(basic_string& out, size_t pos, size_t n) const;

  int compare(const base& str) const { return compareRange(0, npos, str.c_str(), str.length()); }
  int compare(size_t pos, size_t n, const base& str) const;
  int compare(size_t pos, size_t n, const base& str, size_t pos2, size_t k) const;
  int compare(const C* s) const;
  int compare(size_t pos, size_t n, const C* s) const;
  // Exactly k characters of s take part.
  int compare(size_t pos, size_t n, const C* s, size_t k) const;
  int compare(size_t pos, size_t n, const C* s, size_t pos2, size_t k) const;

  size_t find(C c, size_t pos = 0) const;
  size_t find(const C* s, size_t pos, size_t n) const;
  size_t find(const C* s, size_t pos = 0) const;
  size_t find(const base& str, size_t pos = 0) const {
    return find(str.c_str(), pos, str.length());
  }

  void swap(base& other) { base::swap(other); }

 private:
  static viz::allocator& adp() { return viz::allocator::adaptor_allocator(); }
  // The index of p in the text; a pointer outside [text, end] raises.
  size_t positionOf(const C* p) const;
  basic_string& replaceRange(const C* first, const C* last, const C* s_first, const C* s_last);
  // Compares the clipped n characters at pos with the k characters of s.
  int compareRange(size_t pos, size_t n, const C* s, size_t k) const;
  void concatenate(const C* a, size_t la, const C* b, size_t lb);
};

typedef basic_string<char> string;
typedef basic_string<wchar_t> wstring;

static_assert(sizeof(string) == sizeof(viz::string), "the adaptor adds no data");

extern template class basic_string<char, viz::char_traits<char>,
                                   std::integral_constant<bool, true>>;
extern template class basic_string<wchar_t, viz::char_traits<wchar_t>,
                                   std::integral_constant<bool, true>>;

}  // namespace viz_adp
