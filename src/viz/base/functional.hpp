#pragma once

// The comparison, key and hash functors that the ordered and hashed
// containers take.

#include <cstddef>
#include <cstdint>

namespace viz {

template <class T>
struct less {
  bool operator()(const T& a, const T& b) const { return a < b; }
};

template <class T>
struct equal_to {
  bool operator()(const T& a, const T& b) const { return a == b; }
};

// The value is its own key (sets).
template <class T>
struct identity {
  const T& operator()(const T& v) const { return v; }
};

// The key is the pair's first member (maps).
template <class Pair>
struct select1st {
  const typename Pair::first_type& operator()(const Pair& p) const { return p.first; }
};

namespace impl {
// The minimal-standard step (16807 x mod 2^31-1 in Schrage's form) over the
// key XOR 0xDEADBEEF; the hash of int and of pointers.
std::size_t hash_mix(std::uint64_t key) noexcept;
}  // namespace impl

// Only the specialisations below exist; other key types bring their own
// functor.
template <class T>
struct hash;

template <>
struct hash<int> {
  std::size_t operator()(int v) const noexcept {
    return impl::hash_mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
  }
};

template <>
struct hash<void*> {
  std::size_t operator()(const void* v) const noexcept {
    return impl::hash_mix(static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v)));
  }
};

}  // namespace viz
