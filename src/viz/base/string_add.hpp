#pragma once
// Lazy concatenation of strings: `s1 + "x" + s2 + 'c'` builds small
// expression nodes that only point to their operands; turning the expression
// into a string computes the total length once, reserves exactly that, and
// appends every operand once:
//   viz::string s(s1 + "x" + s2 + 'c', alloc);
//   t = prefix + name;  t += '(' + arg + ')';
// Nodes are temporaries: every operand must outlive the full expression that
// uses it, so never keep a node (e.g. in an `auto` variable) past it.
// A null C-string operand counts as empty.

#include <cstddef>

#include "viz/base/impl/string_traits.hpp"
#include "viz/base/string.hpp"

namespace viz {

class allocator;

namespace impl {

// The allocator of the temporary strings that printing an expression or its
// c_str() needs: a sub-allocator "viz::impl::StringAdd" of the global one,
// made once.
struct StringAddAllocator {
  static allocator& get_allocator();
};

template <class C>
class StringAdd;

// A temporary string holding an expression's text.
template <class C>
class StringAddPtr {
 public:
  explicit StringAddPtr(const StringAdd<C>& e) : str_(e, StringAddAllocator::get_allocator()) {}
  const C* get() const { return str_.c_str(); }
  operator const C*() const { return str_.c_str(); }  // NOLINT: used as a C string
  const basic_string<C>& str() const { return str_; }

 private:
  basic_string<C> str_;
};

template <class C>
class StringAdd {
 public:
  // Marks the type for the constructors of basic_string that take an
  // expression.
  typedef int is_string_add_expr;

  class Argument {
   public:
    enum Type { sbyte = 0, c_sting = 1, stl_str = 2, i_node = 3 };

    Argument(C ch) : type_(sbyte) { ch_ = ch; }                     // NOLINT
    Argument(const C* p) : type_(c_sting) { c_str_ = p; }           // NOLINT
    Argument(const basic_string<C>& s) : type_(stl_str) { p_str_ = &s; }  // NOLINT
    Argument(const StringAdd& n) : type_(i_node) { p_node_ = &n; }  // NOLINT

    size_t size() const {
      switch (type_) {
        case sbyte:
          return 1;
        case c_sting:
          return c_str_ != nullptr ? char_traits<C>::length(c_str_) : 0;
        case stl_str:
          return p_str_->size();
        case i_node:
          return p_node_->size();
      }
      return 0;
    }
    void concatenate(basic_string<C>& str) const {
      switch (type_) {
        case sbyte:
          str.append(1, ch_);
          break;
        case c_sting:
          if (c_str_ != nullptr) str.append(c_str_, char_traits<C>::length(c_str_));
          break;
        case stl_str:
          // The pointer form: appending a whole string to an empty one would
          // share it and drop the exact reserve.
          str.append(p_str_->c_str(), p_str_->size());
          break;
        case i_node:
          p_node_->concatenate(str);
          break;
      }
    }

    union {
      C ch_;
      const C* c_str_;
      const basic_string<C>* p_str_;
      const StringAdd* p_node_;
    };
    const Type type_;
  };

  StringAdd(const Argument& l, const Argument& r) : left_(l), right_(r) {}
  StringAdd(const StringAdd&) = default;

  // Total length of the text.
  size_t size() const {
    // Chains grow to the left; walk that side in a loop.
    size_t n = right_.size();
    const StringAdd* node = this;
    while (node->left_.type_ == Argument::i_node) {
      node = node->left_.p_node_;
      n += node->right_.size();
    }
    return n + node->left_.size();
  }
  // Appends the text to str, operands in source order.
  void concatenate(basic_string<C>& str) const {
    left_.concatenate(str);
    right_.concatenate(str);
  }
  StringAddPtr<C> c_str() const { return StringAddPtr<C>(*this); }
  // The allocator of temporary strings made from expressions.
  static allocator& temp_allocator() { return StringAddAllocator::get_allocator(); }

  bool equal(const basic_string<C>& s) const { return c_str().str().equal(s); }
  bool less(const basic_string<C>& s) const { return c_str().str().compare(s) < 0; }
  bool le(const basic_string<C>& s) const { return c_str().str().compare(s) <= 0; }

  Argument left_;
  Argument right_;

 private:
  StringAdd& operator=(const StringAdd&);
};

}  // namespace impl

// ---- Building expressions ----
// The overloads that take an expression live beside it in viz::impl, where
// argument-dependent lookup finds them from any namespace; the ones over
// strings alone live beside basic_string in viz.
template <class C>
impl::StringAdd<C> operator+(C a, const basic_string<C>& b) {
  return impl::StringAdd<C>(a, b);
}
template <class C>
impl::StringAdd<C> operator+(const C* a, const basic_string<C>& b) {
  return impl::StringAdd<C>(a, b);
}
template <class C>
impl::StringAdd<C> operator+(const basic_string<C>& a, C b) {
  return impl::StringAdd<C>(a, b);
}
template <class C>
impl::StringAdd<C> operator+(const basic_string<C>& a, const C* b) {
  return impl::StringAdd<C>(a, b);
}
template <class C>
impl::StringAdd<C> operator+(const basic_string<C>& a, const basic_string<C>& b) {
  return impl::StringAdd<C>(a, b);
}

namespace impl {

template <class C>
StringAdd<C> operator+(C a, const StringAdd<C>& b) {
  return StringAdd<C>(a, b);
}
template <class C>
StringAdd<C> operator+(const C* a, const StringAdd<C>& b) {
  return StringAdd<C>(a, b);
}
template <class C>
StringAdd<C> operator+(const basic_string<C>& a, const StringAdd<C>& b) {
  return StringAdd<C>(a, b);
}
template <class C>
StringAdd<C> operator+(const StringAdd<C>& a, C b) {
  return StringAdd<C>(a, b);
}
template <class C>
StringAdd<C> operator+(const StringAdd<C>& a, const C* b) {
  return StringAdd<C>(a, b);
}
template <class C>
StringAdd<C> operator+(const StringAdd<C>& a, const basic_string<C>& b) {
  return StringAdd<C>(a, b);
}
template <class C>
StringAdd<C> operator+(const StringAdd<C>& a, const StringAdd<C>& b) {
  return StringAdd<C>(a, b);
}

}  // namespace impl

}  // namespace viz
