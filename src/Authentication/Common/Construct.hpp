#pragma once
// impl::constructIn: a T made in memory from alloc; when T's constructor
// throws, the memory goes back to alloc and the exception goes on. The
// object is later destroyed by its destructor and the memory returned to
// the same allocator.

#include <new>
#include <utility>

#include "viz/base/allocator.hpp"

namespace Authentication {
namespace impl {

template <class T, class... Args>
T* constructIn(viz::allocator& alloc, Args&&... args) {
  void* p = alloc.allocate(sizeof(T));
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    alloc.deallocate(p);
    throw;
  }
}

}  // namespace impl
}  // namespace Authentication
