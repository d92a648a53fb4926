#pragma once

// viz::auto_object: holds at most one object of T (or of a class derived from
// T) inside its own storage, without touching an allocator. Used to keep a
// copy of an exception whose dynamic type is known only at run time. T must
// have a virtual destructor when objects of derived classes are stored.

#include <cstddef>
#include <new>
#include <utility>

namespace viz {

template <class T>
class auto_object {
 public:
  static constexpr std::size_t space_size = 4 * sizeof(std::max_align_t);

  auto_object() noexcept : p_pbject_(nullptr) {}
  auto_object(const auto_object&) = delete;
  auto_object& operator=(const auto_object&) = delete;
  ~auto_object() { reset(); }

  // Destroys the held object, then builds a U from `args` in the storage.
  template <class U, class... Args>
  U* construct(Args&&... args) {
    static_assert(sizeof(U) <= space_size, "object does not fit into an auto_object");
    static_assert(alignof(U) <= alignof(std::max_align_t), "object alignment too large");
    reset();
    U* p = new (static_cast<void*>(aligned_space_)) U(std::forward<Args>(args)...);
    p_pbject_ = p;
    return p;
  }

  // For code that copies an object of unknown type into space(): call reset()
  // first, build the object there (at most space_size bytes, suitably
  // aligned), then hand it over with adopt_.
  void* space() noexcept { return aligned_space_; }
  void adopt_(T* constructed_in_space) noexcept { p_pbject_ = constructed_in_space; }

  // Runs the held object's destructor and empties the holder.
  void reset() noexcept {
    T* p = p_pbject_;
    p_pbject_ = nullptr;
    if (p != nullptr) destruct_(p);
  }

  T* get() const noexcept { return p_pbject_; }
  T& operator*() const noexcept { return *p_pbject_; }
  T* operator->() const noexcept { return p_pbject_; }
  bool is_valid() const noexcept { return p_pbject_ != nullptr; }
  bool operator==(const auto_object& o) const noexcept { return p_pbject_ == o.p_pbject_; }
  bool operator!=(const auto_object& o) const noexcept { return p_pbject_ != o.p_pbject_; }

 private:
  static void destruct_(T* p) noexcept { p->~T(); }

  T* p_pbject_;
  alignas(std::max_align_t) unsigned char aligned_space_[space_size];
};

}  // namespace viz
