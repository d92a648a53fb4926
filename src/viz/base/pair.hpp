#pragma once

// viz::pair, a plain pair of values.
//
// Members that keep an allocator (strings, containers) are built on the
// allocator the pair is given, so a pair of them is copied with
// `pair(other, alloc)`; pairs of plain values also copy the usual way.

#include "viz/base/construct.hpp"

namespace viz {

template <class A, class B>
struct pair {
  typedef A first_type;
  typedef B second_type;

  A first;
  B second;

  pair() : first(), second() {}
  pair(const A& a, const B& b) : first(a), second(b) {}
  // Members that keep an allocator take `m`.
  pair(const A& a, const B& b, allocator& m)
      : first(impl::copy_with<A>(a, m)), second(impl::copy_with<B>(b, m)) {}
  // The second member is a default value (built on `m` where it keeps one).
  pair(const A& a, allocator& m) : first(impl::copy_with<A>(a, m)), second(impl::default_with<B>(m)) {}
  pair(const pair& o, allocator& m)
      : first(impl::copy_with<A>(o.first, m)), second(impl::copy_with<B>(o.second, m)) {}
  pair(const pair& o) = default;
  template <class A2, class B2>
  pair(const pair<A2, B2>& o) : first(o.first), second(o.second) {}  // NOLINT: converting
};

template <class A, class B>
pair<A, B> make_pair(const A& a, const B& b) {
  return pair<A, B>(a, b);
}

template <class A, class B>
bool operator==(const pair<A, B>& x, const pair<A, B>& y) {
  return x.first == y.first && x.second == y.second;
}
template <class A, class B>
bool operator!=(const pair<A, B>& x, const pair<A, B>& y) {
  return !(x == y);
}
template <class A, class B>
bool operator<(const pair<A, B>& x, const pair<A, B>& y) {
  return x.first < y.first || (!(y.first < x.first) && x.second < y.second);
}

}  // namespace viz
