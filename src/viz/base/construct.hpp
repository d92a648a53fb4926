#pragma once

// Building and destroying single objects in allocator memory.
//
// Toolkit values that keep an allocator (strings, containers, pairs of them)
// have no plain copy constructor: a copy is always built on an explicit
// allocator. `copy_with` and `default_with` hide that difference, so a
// container can store `int` and `viz::string` alike. `destroy` ends an object
// that was placed in allocator memory and gives the memory back.

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

#include "viz/base/allocator.hpp"

namespace viz {

namespace impl {

// True for types whose copies are built on an allocator.
template <class T>
using uses_allocator = std::is_constructible<T, const T&, allocator&>;

// A copy of v; types that keep an allocator get `a`. The result is a
// prvalue, so it also initialises members of types that cannot be moved.
template <class T>
T copy_with(const T& v, allocator& a) {
  if constexpr (uses_allocator<T>::value) {
    return T(v, a);
  } else {
    (void)a;
    return T(v);
  }
}

// A default value; types that keep an allocator get `a`.
template <class T>
T default_with(allocator& a) {
  if constexpr (std::is_constructible<T, allocator&>::value) {
    return T(a);
  } else {
    (void)a;
    return T();
  }
}

}  // namespace impl

// Runs the destructor of *p (the virtual one when T has one, so the complete
// object ends), returns its memory to `a` and sets p to null. A null pointer
// does nothing. The object must have been placed in memory from `a`.
template <class T>
void destroy(T*& p, allocator& a) noexcept {
  if (p == nullptr) return;
  void* block;
  if constexpr (std::is_polymorphic<T>::value) {
    block = dynamic_cast<void*>(const_cast<typename std::remove_cv<T>::type*>(p));
  } else {
    block = const_cast<typename std::remove_cv<T>::type*>(p);
  }
  p->~T();
  a.deallocate(block);
  p = nullptr;
}

// Copies [first, last) into raw storage at dest and returns the end of the
// copy. Plain data is copied with one memcpy (the allocator is not used);
// other types are copied one by one with `alloc`, and when a copy throws the
// ones already built are destroyed before the exception goes on.
template <class T>
T* uninitialized_copy(const T* const& first, const T* const& last, T* const& dest,
                      allocator& alloc) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if constexpr (std::is_trivially_copyable<T>::value) {
    (void)alloc;
    if (n != 0) std::memcpy(static_cast<void*>(dest), first, n * sizeof(T));
    return dest + n;
  } else {
    std::size_t done = 0;
    try {
      for (; done < n; ++done) ::new (static_cast<void*>(dest + done)) T(impl::copy_with(first[done], alloc));
    } catch (...) {
      while (done > 0) dest[--done].~T();
      throw;
    }
    return dest + n;
  }
}

}  // namespace viz
