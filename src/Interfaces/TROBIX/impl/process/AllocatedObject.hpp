#pragma once
// Objects built in memory of a given allocator and destroyed there: the
// pattern of every object whose allocator is not the global one.

#include <new>
#include <utility>

#include "viz/base/allocator.hpp"

namespace TROBIX {

// A T built in memory from `allocator`. Raises what allocate or the
// constructor raise; the memory goes back when the constructor throws.
template <class T, class... Args>
T* newFrom(viz::allocator& allocator, Args&&... args) {
  void* memory = allocator.allocate(sizeof(T));
  try {
    return new (memory) T(std::forward<Args>(args)...);
  } catch (...) {
    allocator.deallocate(memory);
    throw;
  }
}

// Destroys `object` (nothing for null) and returns its memory to `allocator`.
template <class T>
void deleteFrom(viz::allocator& allocator, T* object) noexcept {
  if (object == nullptr) return;
  object->~T();
  allocator.deallocate(object);
}

}  // namespace TROBIX
