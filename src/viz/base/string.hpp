#pragma once
// viz::basic_string: the string of the whole system (viz::string for char,
// viz::wstring for the 4-byte wchar_t).
//
// - Every string carries the allocator it was built with; there is no
//   constructor without one, and the allocator must outlive the string.
// - Up to 39 char (9 wchar_t) live inline; longer text lives in a heap buffer
//   shared copy-on-write between copies with the same allocator. Growth by
//   appends follows max(m, r + r/2 + 1); un-sharing allocates exactly.
// - A read-only view (basic_string::c_str(p)) refers to foreign characters;
//   changing it raises viz::rvalue_error.
// - Positions above the length raise viz::out_of_range; sizes that leave the
//   range raise viz::underflow_error / viz::overflow_error; allocation failure
//   raises what the allocator raises. A failed operation leaves the string
//   unchanged.
// - A source pointing into the string itself (s.append(s.c_str() + 3, n)) is
//   read as if it had been copied out first.
// One string object is not thread-safe; copies sharing a buffer may be used
// and destroyed on different threads.

#include <cstddef>
#include <iterator>
#include <type_traits>

#include "viz/base/impl/string_base.hpp"
#include "viz/base/impl/string_traits.hpp"

namespace viz {

template <class C, class Traits = char_traits<C>>
class basic_string;
template <class C, class Traits = char_traits<C>>
class basic_string_retval;
template <class C, class Traits = char_traits<C>>
class basic_string_funcarg;

namespace impl {

// Holds one string; the carrier of basic_string_retval and
// basic_string_funcarg.
template <class C, class Traits = char_traits<C>>
struct StringAux {
  explicit StringAux(allocator& ma) : str_(ma) {}
  // Keeps the source's allocator: views stay views, long heap text is shared.
  explicit StringAux(const basic_string<C, Traits>& s) : str_(s, std::true_type()) {}
  StringAux(const StringAux& o) : str_(o.str_, std::true_type()) {}
  // A read-only view of n characters at p.
  StringAux(const C* p, size_t n, impl::string_view_tag tag) : str_(p, n, tag) {}
  StringAux& operator=(const StringAux&) = delete;

  basic_string<C, Traits> str_;
};

}  // namespace impl

template <class C, class Traits>
class basic_string : public string_base<C, Traits> {
  typedef string_base<C, Traits> base;
  template <class P>
  using if_ptr = typename std::enable_if<std::is_same<P, const C*>::value ||
                                             std::is_same<P, C*>::value,
                                         int>::type;

 public:
  typedef C value_type;
  typedef Traits traits_type;
  typedef size_t size_type;
  typedef ptrdiff_t difference_type;
  typedef C& reference;
  typedef const C& const_reference;
  typedef C* pointer;
  typedef const C* const_pointer;
  typedef C* iterator;
  typedef const C* const_iterator;
  typedef std::reverse_iterator<iterator> reverse_iterator;
  typedef std::reverse_iterator<const_iterator> const_reverse_iterator;
  typedef basic_string_retval<C, Traits> retval;
  typedef basic_string_funcarg<C, Traits> funcarg;

  static constexpr size_t npos = base::npos;

  // ---- Construction. `ma` must outlive the string. ----
  explicit basic_string(allocator& ma) noexcept : base(ma) {}
  // A null p gives the empty string.
  basic_string(const C* p, allocator& ma);
  basic_string(const C* p, size_t n, allocator& ma);
  // Reserves exactly last - first (inline when it fits), then copies.
  template <class P, if_ptr<P> = 0>
  basic_string(P first, P last, allocator& ma) : base(ma) {
    init_range_(first, last);
  }
  basic_string(size_t n, C ch, allocator& ma);
  // Shares rhs's heap text when ma is rhs's allocator and rhs is not a view.
  basic_string(const basic_string& rhs, allocator& ma);
  basic_string(const basic_string& rhs, size_t pos, size_t count, allocator& ma);
  // Keeps the carried string's allocator; a view stays a view.
  basic_string(const retval& r) : base(*r.str().p_ma_) { this->init_keep_(r.str()); }
  basic_string(const retval& r, allocator& ma);
  basic_string(const funcarg& f, allocator& ma);
  // A concatenation expression (viz/base/string_add.hpp): its length is
  // computed once, exactly that is reserved, then each operand is appended.
  template <class E, typename E::is_string_add_expr = 0>
  basic_string(const E& expr, allocator& ma) : base(ma) {
    this->reserve_(expr.size());
    expr.concatenate(*this);
  }
  ~basic_string() = default;

  // A read-only view of the C string p (null: empty), or of n characters.
  static retval c_str(const C* p) { return retval(p, Traits::length(p)); }
  static retval c_str(const C* p, size_t n) { return retval(p, n); }

  // ---- Assignment ----
  basic_string& operator=(const basic_string& rhs) { return assign(rhs); }
  basic_string& operator=(const C* p) { return assign(p); }
  basic_string& operator=(C ch) { return assign(1, ch); }
  basic_string& operator=(const retval& r) { return assign(r.str()); }
  basic_string& operator=(const funcarg& f) { return assign(f.str()); }
  // The expression may name this string; it is materialised first.
  template <class E, typename E::is_string_add_expr = 0>
  basic_string& operator=(const E& expr) {
    const basic_string tmp(expr, *this->p_ma_);
    return assign(tmp);
  }

  basic_string& assign(const basic_string& rhs) {
    if (&rhs != this) this->assign_(rhs);
    return *this;
  }
  basic_string& assign(const basic_string& rhs, size_t pos, size_t count);
  basic_string& assign(const C* p, size_t n);
  basic_string& assign(const C* p);
  basic_string& assign(size_t n, C ch);
  template <class P, if_ptr<P> = 0>
  basic_string& assign(P first, P last) {
    return assign(first, rangeLength_(__LINE__, first, last));
  }

  // ---- Appending ----
  basic_string& append(const basic_string& rhs);
  basic_string& append(const basic_string& rhs, size_t pos, size_t count);
  basic_string& append(const C* p, size_t n);
  basic_string& append(const C* p) { return append(p, Traits::length(p)); }
  basic_string& append(size_t n, C ch);
  template <class It, typename std::enable_if<!std::is_integral<It>::value, int>::type = 0>
  basic_string& append(It first, It last) {
    return replace(end(), end(), first, last);
  }
  basic_string& operator+=(const basic_string& rhs) { return append(rhs); }
  basic_string& operator+=(const C* p) { return append(p); }
  basic_string& operator+=(C ch) { return append(1, ch); }
  template <class E, typename E::is_string_add_expr = 0>
  basic_string& operator+=(const E& expr) {
    const basic_string tmp(expr, *this->p_ma_);
    return append(tmp);
  }
  void push_back(C ch) {
    if (C* p = this->room_for_one_()) {
      p[this->size_] = ch;
      this->eos_(p, this->size_ + 1);
    } else {
      append(1, ch);
    }
  }

  // ---- Inserting ----
  basic_string& insert(size_t off, const basic_string& rhs, size_t pos, size_t count);
  basic_string& insert(size_t off, const basic_string& rhs) { return insert(off, rhs, 0, npos); }
  basic_string& insert(size_t off, const C* p, size_t n);
  basic_string& insert(size_t off, const C* p) { return insert(off, p, Traits::length(p)); }
  basic_string& insert(size_t off, size_t n, C ch);
  // Returns the writable pointer to the first inserted character.
  template <class P, if_ptr<P> = 0>
  C* insert(P where, C ch) {
    return insertAt_(where, 1, ch);
  }
  template <class P, if_ptr<P> = 0>
  C* insert(P where, size_t n, C ch) {
    return insertAt_(where, n, ch);
  }

  // ---- Replacing ----
  basic_string& replace(size_t off, size_t count, const basic_string& rhs, size_t roff,
                        size_t rcount);
  basic_string& replace(size_t off, size_t count, const basic_string& rhs) {
    return replace(off, count, rhs, 0, npos);
  }
  basic_string& replace(size_t off, size_t count, const C* p, size_t n);
  basic_string& replace(size_t off, size_t count, const C* p) {
    return replace(off, count, p, Traits::length(p));
  }
  basic_string& replace(size_t off, size_t count, size_t n, C ch);
  // Iterator forms over [first, last) of this string's text.
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, const basic_string& rhs) {
    const size_t off = rangeOffset_(__LINE__, first, last);
    return replace(off, static_cast<size_t>(last - first), rhs);
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, const C* p, size_t n) {
    const size_t off = rangeOffset_(__LINE__, first, last);
    return replace(off, static_cast<size_t>(last - first), p, n);
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, const C* p) {
    const size_t off = rangeOffset_(__LINE__, first, last);
    return replace(off, static_cast<size_t>(last - first), p);
  }
  template <class P, if_ptr<P> = 0>
  basic_string& replace(P first, P last, size_t n, C ch) {
    const size_t off = rangeOffset_(__LINE__, first, last);
    return replace(off, static_cast<size_t>(last - first), n, ch);
  }
  // Source range [f2, l2): character pointers are used directly, other
  // iterators are first copied into a temporary string.
  template <class P, class It, if_ptr<P> = 0,
            typename std::enable_if<!std::is_integral<It>::value, int>::type = 0>
  basic_string& replace(P first, P last, It f2, It l2) {
    const size_t off = rangeOffset_(__LINE__, first, last);
    return replaceRange_(off, static_cast<size_t>(last - first), f2, l2);
  }

  // ---- Erasing ----
  basic_string& erase(size_t off = 0, size_t count = npos);
  // Return the writable pointer at the erased position.
  template <class P, if_ptr<P> = 0>
  C* erase(P p) {
    return eraseAt_(p);
  }
  template <class P, if_ptr<P> = 0>
  C* erase(P first, P last) {
    return eraseRange_(first, last);
  }
  // The flag has no effect; every form truncates to the empty string.
  void clear(bool = false);
  // Replace or remove every occurrence of a character; return how many.
  size_t replace_all(C from, C to);
  size_t erase_all(C ch);

  // ---- Size and capacity ----
  void resize(size_t n) { resize(n, C()); }
  void resize(size_t n, C ch);
  // Sets the length without writing the characters between the old and the
  // new length. With use_buffer, a result of at most the inline capacity
  // moves inline (an unshared heap buffer is given back).
  void raw_resize(size_t new_sz, bool use_buffer = false);
  // Makes room for at least n characters (exactly n when it grows).
  void reserve(size_t n = 0) { this->reserve_(n); }
  // Drops unused capacity of an unshared heap buffer.
  void shrink_to_fit() { this->shrink_(); }
  void swap(basic_string& rhs);

  size_t size() const noexcept { return this->size_; }
  size_t length() const noexcept { return this->size_; }
  bool empty() const noexcept { return this->size_ == 0; }
  // A view answers its length: nothing can be added to it.
  size_t capacity() const noexcept { return this->rvalue_() ? this->size_ : this->rsrv_; }
  size_t byte_size() const noexcept { return this->size_ * sizeof(C); }
  // Bytes of text storage, terminator included.
  size_t buffer_size() const noexcept { return (capacity() + 1) * sizeof(C); }
  static size_t max_size() noexcept {
    return allocate_raw_chunk<C>::max_size - impl::string_layout<C>::kOverhead;
  }
  bool rvalue() const noexcept { return this->rvalue_(); }
  bool shared() const noexcept { return this->shared_(); }
  allocator& get_allocator() const noexcept { return *this->p_ma_; }

  // ---- Access. Writable forms raise on a view and make a shared buffer
  // private first. ----
  const C* c_str() const noexcept { return this->c_str_(); }
  const C* data() const noexcept { return this->c_str_(); }
  C* nc_str() { return this->nc_str_(__LINE__); }
  iterator begin() { return nc_str(); }
  iterator end() { return nc_str() + this->size_; }
  const_iterator begin() const noexcept { return c_str(); }
  const_iterator end() const noexcept { return c_str() + this->size_; }
  const_iterator cbegin() const noexcept { return c_str(); }
  const_iterator cend() const noexcept { return c_str() + this->size_; }
  reverse_iterator rbegin() { return reverse_iterator(end()); }
  reverse_iterator rend() { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
  const_reverse_iterator crbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator crend() const noexcept { return const_reverse_iterator(begin()); }
  // at checks n < size() (viz::out_of_range); elem and [] do not.
  const C& at(size_t n) const;
  C& at(size_t n);
  const C& elem(size_t n) const noexcept { return c_str()[n]; }
  C& elem(size_t n) { return nc_str()[n]; }
  const C& operator[](size_t n) const noexcept { return c_str()[n]; }
  C& operator[](size_t n) { return nc_str()[n]; }

  // ---- Searching: positions, npos when nothing is found ----
  size_t find(const C* p, size_t pos, size_t n) const;
  size_t find(const basic_string& s, size_t pos = 0) const { return find(s.c_str(), pos, s.size()); }
  size_t find(const C* p, size_t pos = 0) const { return find(p, pos, Traits::length(p)); }
  size_t find(C ch, size_t pos = 0) const { return find(&ch, pos, 1); }
  size_t rfind(const C* p, size_t pos, size_t n) const;
  size_t rfind(const basic_string& s, size_t pos = npos) const {
    return rfind(s.c_str(), pos, s.size());
  }
  size_t rfind(const C* p, size_t pos = npos) const { return rfind(p, pos, Traits::length(p)); }
  size_t rfind(C ch, size_t pos = npos) const { return rfind(&ch, pos, 1); }
  size_t find_first_of(const C* p, size_t pos, size_t n) const;
  size_t find_first_of(const basic_string& s, size_t pos = 0) const {
    return find_first_of(s.c_str(), pos, s.size());
  }
  size_t find_first_of(const C* p, size_t pos = 0) const {
    return find_first_of(p, pos, Traits::length(p));
  }
  size_t find_first_of(C ch, size_t pos = 0) const { return find_first_of(&ch, pos, 1); }
  size_t find_last_of(const C* p, size_t pos, size_t n) const;
  size_t find_last_of(const basic_string& s, size_t pos = npos) const {
    return find_last_of(s.c_str(), pos, s.size());
  }
  size_t find_last_of(const C* p, size_t pos = npos) const {
    return find_last_of(p, pos, Traits::length(p));
  }
  size_t find_last_of(C ch, size_t pos = npos) const { return find_last_of(&ch, pos, 1); }
  size_t find_first_not_of(const C* p, size_t pos, size_t n) const;
  size_t find_first_not_of(const basic_string& s, size_t pos = 0) const {
    return find_first_not_of(s.c_str(), pos, s.size());
  }
  size_t find_first_not_of(const C* p, size_t pos = 0) const {
    return find_first_not_of(p, pos, Traits::length(p));
  }
  size_t find_first_not_of(C ch, size_t pos = 0) const { return find_first_not_of(&ch, pos, 1); }
  size_t find_last_not_of(const C* p, size_t pos, size_t n) const;
  size_t find_last_not_of(const basic_string& s, size_t pos = npos) const {
    return find_last_not_of(s.c_str(), pos, s.size());
  }
  size_t find_last_not_of(const C* p, size_t pos = npos) const {
    return find_last_not_of(p, pos, Traits::length(p));
  }
  size_t find_last_not_of(C ch, size_t pos = npos) const { return find_last_not_of(&ch, pos, 1); }

  // ---- Comparing: <0, 0, >0 as the texts compare (null C string = empty).
  // Positions above the respective length raise viz::out_of_range. ----
  int compare(const basic_string& s) const { return compare_(0, npos, s.c_str(), s.size()); }
  int compare(const C* p) const { return compare_(0, npos, p, Traits::length(p)); }
  int compare(size_t pos, size_t n, const basic_string& s) const {
    return compare_(pos, n, s.c_str(), s.size());
  }
  int compare(size_t pos, size_t n, const basic_string& s, size_t pos2, size_t n2) const;
  int compare(size_t pos, size_t n, const C* p) const {
    return compare_(pos, n, p, Traits::length(p));
  }
  int compare(size_t pos, size_t n, const C* p, size_t n2) const { return compare_(pos, n, p, n2); }
  bool equal(const basic_string& s) const;
  bool equal(const C* p) const { return compare(p) == 0; }
  bool equal(size_t pos, size_t n, const basic_string& s) const { return compare(pos, n, s) == 0; }
  bool equal(size_t pos, size_t n, const basic_string& s, size_t pos2, size_t n2) const {
    return compare(pos, n, s, pos2, n2) == 0;
  }
  bool equal(size_t pos, size_t n, const C* p) const { return compare(pos, n, p) == 0; }
  bool equal(size_t pos, size_t n, const C* p, size_t n2) const {
    return compare(pos, n, p, n2) == 0;
  }

  // ---- Copying out ----
  // Writes count characters from off into dest, which keeps its allocator.
  void substr(basic_string& dest, size_t off = 0, size_t count = npos) const;
  // Copies up to count characters from off to dest (not terminated);
  // returns how many.
  size_t copy(C* dest, size_t count, size_t off = 0) const;

 protected:
  // Copy that keeps rhs's allocator (views stay views).
  basic_string(const basic_string& rhs, const std::true_type&) : base(*rhs.p_ma_) {
    this->init_keep_(rhs);
  }
  basic_string(const C* p, size_t n, impl::string_view_tag tag) noexcept : base(p, n, tag) {}

 private:
  friend struct impl::StringAux<C, Traits>;
  basic_string(const basic_string&) = delete;

  template <class P>
  size_t rangeLength_(int line, P first, P last) const {
    if (last < first) this->throwRange_(line, npos);
    return static_cast<size_t>(last - first);
  }
  // Offset of first in the text after the read-only check; raises
  // viz::out_of_range unless text <= first <= last <= end.
  size_t rangeOffset_(int line, const C* first, const C* last) const;
  size_t offsetOf_(int line, const C* p) const;
  void init_range_(const C* first, const C* last);
  C* insertAt_(const C* where, size_t n, C ch);
  C* eraseAt_(const C* p);
  C* eraseRange_(const C* first, const C* last);
  int compare_(size_t pos, size_t n, const C* p, size_t n2) const;
  basic_string& replaceRange_(size_t off, size_t count, const C* f2, const C* l2) {
    return replace(off, count, f2, rangeLength_(__LINE__, f2, l2));
  }
  basic_string& replaceRange_(size_t off, size_t count, C* f2, C* l2) {
    return replace(off, count, f2, rangeLength_(__LINE__, f2, l2));
  }
  template <class It>
  basic_string& replaceRange_(size_t off, size_t count, It f2, It l2) {
    this->chkRValue_(__LINE__);
    basic_string tmp(*this->p_ma_);
    for (; f2 != l2; ++f2) tmp.push_back(static_cast<C>(*f2));
    return replace(off, count, tmp);
  }
};

// Returns a string by value: a copy that keeps the source's allocator.
template <class C, class Traits>
class basic_string_retval {
 public:
  explicit basic_string_retval(allocator& ma) : str_(ma) {}
  basic_string_retval(const basic_string<C, Traits>& s) : str_(s) {}
  basic_string_retval(const basic_string_retval& o) : str_(o.str_) {}
  basic_string_retval& operator=(const basic_string_retval&) = delete;

  basic_string<C, Traits>& str() noexcept { return str_.str_; }
  const basic_string<C, Traits>& str() const noexcept { return str_.str_; }

 private:
  friend class basic_string<C, Traits>;
  basic_string_retval(const C* p, size_t n) : str_(p, n, impl::string_view_tag()) {}

  impl::StringAux<C, Traits> str_;
};

// Accepts any string-like argument without copying characters: a C string
// becomes a read-only view, a string or retval a copy keeping its allocator.
template <class C, class Traits>
class basic_string_funcarg {
 public:
  basic_string_funcarg(const C* p) : str_(p, Traits::length(p), impl::string_view_tag()) {}
  basic_string_funcarg(const C* p, size_t n) : str_(p, n, impl::string_view_tag()) {}
  basic_string_funcarg(const basic_string<C, Traits>& s) : str_(s) {}
  basic_string_funcarg(const basic_string_retval<C, Traits>& r) : str_(r.str()) {}
  basic_string_funcarg(const basic_string_funcarg& o) : str_(o.str_) {}
  // A concatenation expression, materialised under its temporaries'
  // allocator.
  template <class E, typename E::is_string_add_expr = 0>
  basic_string_funcarg(const E& expr) : str_(E::temp_allocator()) {  // NOLINT: like a string
    str_.str_ = expr;
  }
  basic_string_funcarg& operator=(const basic_string_funcarg&) = delete;

  operator const basic_string<C, Traits>&() const noexcept { return str_.str_; }
  const basic_string<C, Traits>& str() const noexcept { return str_.str_; }
  const C* c_str() const noexcept { return str_.str_.c_str(); }
  size_t size() const noexcept { return str_.str_.size(); }
  bool empty() const noexcept { return str_.str_.empty(); }

 private:
  impl::StringAux<C, Traits> str_;
};

typedef basic_string<char> string;
typedef basic_string<wchar_t> wstring;
typedef basic_string_retval<char> string_retval;
typedef basic_string_retval<wchar_t> wstring_retval;
typedef basic_string_funcarg<char> string_funcarg;
typedef basic_string_funcarg<wchar_t> wstring_funcarg;

// ---- Comparison operators ----
template <class C, class T>
bool operator==(const basic_string<C, T>& a, const basic_string<C, T>& b) {
  return a.equal(b);
}
template <class C, class T>
bool operator==(const basic_string<C, T>& a, const C* b) {
  return a.compare(b) == 0;
}
template <class C, class T>
bool operator==(const C* a, const basic_string<C, T>& b) {
  return b.compare(a) == 0;
}
template <class C, class T>
bool operator!=(const basic_string<C, T>& a, const basic_string<C, T>& b) {
  return !a.equal(b);
}
template <class C, class T>
bool operator!=(const basic_string<C, T>& a, const C* b) {
  return a.compare(b) != 0;
}
template <class C, class T>
bool operator!=(const C* a, const basic_string<C, T>& b) {
  return b.compare(a) != 0;
}
template <class C, class T>
bool operator<(const basic_string<C, T>& a, const basic_string<C, T>& b) {
  return a.compare(b) < 0;
}
template <class C, class T>
bool operator<(const basic_string<C, T>& a, const C* b) {
  return a.compare(b) < 0;
}
template <class C, class T>
bool operator<(const C* a, const basic_string<C, T>& b) {
  return b.compare(a) > 0;
}
template <class C, class T>
bool operator>(const basic_string<C, T>& a, const basic_string<C, T>& b) {
  return a.compare(b) > 0;
}
template <class C, class T>
bool operator>(const basic_string<C, T>& a, const C* b) {
  return a.compare(b) > 0;
}
template <class C, class T>
bool operator>(const C* a, const basic_string<C, T>& b) {
  return b.compare(a) < 0;
}
template <class C, class T>
bool operator<=(const basic_string<C, T>& a, const basic_string<C, T>& b) {
  return a.compare(b) <= 0;
}
template <class C, class T>
bool operator<=(const basic_string<C, T>& a, const C* b) {
  return a.compare(b) <= 0;
}
template <class C, class T>
bool operator<=(const C* a, const basic_string<C, T>& b) {
  return b.compare(a) >= 0;
}
template <class C, class T>
bool operator>=(const basic_string<C, T>& a, const basic_string<C, T>& b) {
  return a.compare(b) >= 0;
}
template <class C, class T>
bool operator>=(const basic_string<C, T>& a, const C* b) {
  return a.compare(b) >= 0;
}
template <class C, class T>
bool operator>=(const C* a, const basic_string<C, T>& b) {
  return b.compare(a) <= 0;
}

extern template class basic_string<char, char_traits<char>>;
extern template class basic_string<wchar_t, char_traits<wchar_t>>;

}  // namespace viz
