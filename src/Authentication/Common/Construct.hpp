#pragma once
// impl::constructIn: a T made in memory from alloc; when T's constructor
// throws, the memory goes back to alloc and the exception goes on. The
// object is later destroyed by its destructor and the memory returned to
// the same allocator.

#include <utility>

#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"

namespace Authentication {
namespace impl {

template <class T, class... Args>
T* constructIn(viz::allocator& alloc, Args&&... args) {
  return viz::make_auto<T>(alloc, std::forward<Args>(args)...).release();
}

}  // namespace impl
}  // namespace Authentication
