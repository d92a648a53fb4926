#pragma once

// viz::auto_ptr: the single owner of an object in allocator memory.
//
// The holder keeps the allocator beside the pointer and, when it lets go,
// runs the object's destructor and returns the memory to that allocator
// (`default_deleter`; plain character arrays are only deallocated). Copying
// transfers ownership: the source becomes null. The holder takes no reference
// on the allocator, so the allocator must outlive the object.
//
// Create an object straight into a holder with
//   viz::make_auto<T>(alloc, args...)   or   new (holder, alloc, sizeof(T)) T(args...)
// (see handle.hpp for the rules of the placement forms).

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "viz/base/allocator.hpp"

namespace viz {

// Destroys an object held by an auto_ptr and frees its memory.
struct default_deleter {
  template <class T>
  static void destroy(T* p, allocator* alloc) noexcept {
    if (p == nullptr) return;
    void* start;
    if constexpr (std::is_polymorphic<T>::value) {
      start = dynamic_cast<void*>(const_cast<std::remove_cv_t<T>*>(p));
    } else {
      start = const_cast<void*>(static_cast<const void*>(p));
    }
    p->~T();
    alloc->deallocate(start);
  }
  static void destroy(char* p, allocator* alloc) noexcept { alloc->deallocate(p); }
  static void destroy(const char* p, allocator* alloc) noexcept {
    alloc->deallocate(const_cast<char*>(p));
  }
};

// The {object, allocator} pair of an auto_ptr, as the placement forms see it.
struct auto_ptr_pair {
  void* p_object_;
  allocator* p_alloc_;
};

struct auto_ptr_mem_ref {
  void (*pf_reset_)(auto_ptr_pair* slot);  // frees the held object, clears the pair
  auto_ptr_pair* pp_object_;
  std::size_t dbg_size_;
};

template <class T, class Deleter>
class auto_ptr;

namespace impl {
// Carries ownership out of a temporary auto_ptr.
template <class T, class Deleter>
struct auto_ptr_ref {
  T* p_object_;
  allocator* p_alloc_;
};
}  // namespace impl

template <class T, class Deleter = default_deleter>
class auto_ptr {
 public:
  using element_type = T;

  auto_ptr() noexcept : pair_{nullptr, nullptr} {}
  // Adopts `p`, which lives in memory of `alloc`.
  auto_ptr(T* p, allocator& alloc) noexcept : pair_{toVoid(p), &alloc} {}
  auto_ptr(auto_ptr& other) noexcept : pair_{toVoid(other.release()), other.pair_.p_alloc_} {}
  auto_ptr(auto_ptr&& other) noexcept : pair_{toVoid(other.release()), other.pair_.p_alloc_} {}
  auto_ptr(impl::auto_ptr_ref<T, Deleter> ref) noexcept
      : pair_{toVoid(ref.p_object_), ref.p_alloc_} {}
  auto_ptr& operator=(auto_ptr& other) noexcept {
    if (this != &other) {
      allocator* a = other.pair_.p_alloc_;
      reset(other.release(), a);
    }
    return *this;
  }
  auto_ptr& operator=(auto_ptr&& other) noexcept { return operator=(other); }
  auto_ptr& operator=(impl::auto_ptr_ref<T, Deleter> ref) noexcept {
    reset(ref.p_object_, ref.p_alloc_);
    return *this;
  }
  ~auto_ptr() { reset_c_(&pair_); }

  operator impl::auto_ptr_ref<T, Deleter>() noexcept {
    allocator* a = pair_.p_alloc_;
    return impl::auto_ptr_ref<T, Deleter>{release(), a};
  }

  // Frees the held object (unless it is `p`) and holds `p` from `alloc`.
  void reset(T* p, allocator* alloc) noexcept {
    if (toVoid(p) == pair_.p_object_) {
      pair_.p_alloc_ = alloc;
      return;
    }
    T* old = get();
    allocator* old_alloc = pair_.p_alloc_;
    pair_.p_object_ = toVoid(p);
    pair_.p_alloc_ = alloc;
    if (old != nullptr) Deleter::destroy(old, old_alloc);
  }
  void reset(T* p, allocator& alloc) noexcept { reset(p, &alloc); }
  void reset() noexcept { reset(nullptr, nullptr); }

  // Gives the object up without freeing it; the caller frees it from
  // get_allocator() (read that first).
  T* release() noexcept { return yieldOwnership(); }
  T* yieldOwnership() noexcept {
    T* p = get();
    pair_.p_object_ = nullptr;
    return p;
  }

  // Stores `desired` if the holder still holds `expected`; the allocator is
  // not changed. Nothing is freed.
  bool cas(T* expected, T* desired) noexcept {
    void* e = toVoid(expected);
    return __atomic_compare_exchange_n(&pair_.p_object_, &e, toVoid(desired), false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }

  T* get() const noexcept { return static_cast<T*>(pair_.p_object_); }
  T* get_unconst() const noexcept { return get(); }
  allocator* get_allocator() const noexcept { return pair_.p_alloc_; }
  T& operator*() const noexcept { return *get(); }
  T* operator->() const noexcept { return get(); }
  bool is_valid() const noexcept { return pair_.p_object_ != nullptr; }

  operator auto_ptr_mem_ref() noexcept { return auto_ptr_mem_ref{&reset_c_, &pair_, sizeof(T)}; }

  static void reset_c_(auto_ptr_pair* slot) noexcept {
    T* p = static_cast<T*>(slot->p_object_);
    slot->p_object_ = nullptr;
    if (p != nullptr) Deleter::destroy(p, slot->p_alloc_);
  }

 private:
  static void* toVoid(T* p) noexcept {
    return const_cast<void*>(static_cast<const void*>(p));
  }

  auto_ptr_pair pair_;
};

// Builds a T from `args` in memory of `alloc` and hands it over in a holder.
// When the constructor throws, the memory goes back to `alloc` before the
// exception passes on; an allocator without memory raises viz::bad_alloc.
template <class T, class... Args>
auto_ptr<T> make_auto(allocator& alloc, Args&&... args) {
  void* p = alloc.allocate(sizeof(T));
  try {
    return auto_ptr<T>(::new (p) T(std::forward<Args>(args)...), alloc);
  } catch (...) {
    alloc.deallocate(p);
    throw;
  }
}

}  // namespace viz

// Placement creation into an auto_ptr: allocates `size` bytes from `alloc`
// after freeing what the holder held, and stores {object, alloc} before the
// constructor runs. Throwing forms raise viz::bad_alloc; nothrow forms answer
// null and leave the holder empty.
void* operator new(std::size_t, const viz::auto_ptr_mem_ref& ref, viz::allocator& alloc,
                   std::size_t size);
void* operator new(std::size_t, const viz::auto_ptr_mem_ref& ref, const void* caller,
                   viz::allocator& alloc, std::size_t size);
void* operator new(std::size_t, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                   viz::allocator& alloc, std::size_t size) noexcept;
void* operator new(std::size_t, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                   const void* caller, viz::allocator& alloc, std::size_t size) noexcept;
void operator delete(void* p, const viz::auto_ptr_mem_ref& ref, viz::allocator& alloc,
                     std::size_t size) noexcept;
void operator delete(void* p, const viz::auto_ptr_mem_ref& ref, const void* caller,
                     viz::allocator& alloc, std::size_t size) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                     viz::allocator& alloc, std::size_t size) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                     const void* caller, viz::allocator& alloc, std::size_t size) noexcept;
