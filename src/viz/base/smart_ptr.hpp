#pragma once

// viz::smart_ptr: shared ownership of an object in allocator memory.
//
// The object is preceded by a 16-byte header {reference count, allocator}, so
// the holder is one pointer wide and creation costs one allocation. Create
// the object straight into a holder:
//   viz::smart_ptr<Foo> p;
//   new (p, alloc) Foo(args...);
// The last holder to let go runs the destructor and returns header and object
// to the allocator given at creation. Copies of one smart_ptr may be used and
// dropped on different threads; a single holder is not synchronised.
// T must be the exact type that was created (no conversions to bases).

#include <atomic>
#include <cstddef>
#include <new>

#include "viz/base/allocator.hpp"

namespace viz {

namespace impl {
// The header in front of every smart_ptr object.
struct smart_ptr_header {
  std::atomic<std::size_t> count_;
  allocator* p_alloc_;
};
static_assert(sizeof(smart_ptr_header) == 16, "smart_ptr objects sit 16 bytes into their block");

inline smart_ptr_header* headerOf(const void* object) noexcept {
  return reinterpret_cast<smart_ptr_header*>(
      static_cast<char*>(const_cast<void*>(object)) - sizeof(smart_ptr_header));
}
}  // namespace impl

struct smartptr_mem_ref {
  void (*pf_reset_)(void** slot);  // drops the slot's reference, sets it to null
  void** pp_object_;
};

template <class T>
class smart_ptr {
 public:
  static constexpr std::size_t base_offset = sizeof(impl::smart_ptr_header);

  smart_ptr() noexcept : p_object_(nullptr) {}
  smart_ptr(const smart_ptr& other) noexcept : p_object_(other.p_object_) {
    if (p_object_ != nullptr) increment(p_object_);
  }
  smart_ptr(smart_ptr&& other) noexcept : p_object_(other.p_object_) { other.p_object_ = nullptr; }
  smart_ptr& operator=(const smart_ptr& other) {
    void* p = other.p_object_;
    if (p == p_object_) return *this;
    if (p != nullptr) increment(p);
    void* old = __atomic_exchange_n(&p_object_, p, __ATOMIC_ACQ_REL);
    if (old != nullptr) decrement(old);
    return *this;
  }
  smart_ptr& operator=(smart_ptr&& other) {
    if (this != &other) {
      void* old = __atomic_exchange_n(&p_object_, other.p_object_, __ATOMIC_ACQ_REL);
      other.p_object_ = nullptr;
      if (old != nullptr) decrement(old);
    }
    return *this;
  }
  // A holder ends on one thread, so no exchange: a holder in a function's
  // frame then stays in a register, where an exchange would put it in memory
  // and have the stack protector guard that frame.
  ~smart_ptr() {
    void* p = p_object_;
    p_object_ = nullptr;
    if (p != nullptr) decrement(p);
  }

  void reset() { reset_c_(&p_object_); }

  T* get() const noexcept { return static_cast<T*>(p_object_); }
  T* get_unconst() const noexcept { return get(); }
  T& operator*() const noexcept { return *get(); }
  T* operator->() const noexcept { return get(); }
  bool is_valid() const noexcept { return p_object_ != nullptr; }
  // The allocator that holds the object; null for an empty holder.
  allocator* get_allocator() const noexcept {
    return p_object_ == nullptr ? nullptr : impl::headerOf(p_object_)->p_alloc_;
  }
  // The number of holders sharing the object (0 for an empty holder).
  std::size_t use_count() const noexcept {
    if (p_object_ == nullptr) return 0;
    return impl::headerOf(p_object_)->count_.load(std::memory_order_acquire);
  }

  operator smartptr_mem_ref() noexcept { return smartptr_mem_ref{&reset_c_, &p_object_}; }

  static void reset_c_(void** slot) {
    void* p = __atomic_exchange_n(slot, nullptr, __ATOMIC_ACQ_REL);
    if (p != nullptr) decrement(p);
  }

 private:
  static void increment(void* object) noexcept {
    impl::headerOf(object)->count_.fetch_add(1, std::memory_order_relaxed);
  }
  static void decrement(void* object) {
    impl::smart_ptr_header* h = impl::headerOf(object);
    if (h->count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    allocator* alloc = h->p_alloc_;
    static_cast<T*>(object)->~T();
    h->~smart_ptr_header();
    alloc->deallocate(h);
  }

  void* p_object_;  // a T* sitting base_offset bytes into its block
};

}  // namespace viz

// Placement creation into a smart_ptr: drops the holder's object, allocates
// size + 16 bytes (size defaults to the object's size), writes the header
// {1, alloc} and stores the object address before the constructor runs.
// Throwing forms raise viz::bad_alloc; nothrow forms answer null and leave
// the holder empty.
void* operator new(std::size_t size, const viz::smartptr_mem_ref& ref, viz::allocator& alloc);
void* operator new(std::size_t, const viz::smartptr_mem_ref& ref, viz::allocator& alloc,
                   std::size_t size);
void* operator new(std::size_t size, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                   viz::allocator& alloc) noexcept;
void* operator new(std::size_t, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                   viz::allocator& alloc, std::size_t size) noexcept;
void operator delete(void* p, const viz::smartptr_mem_ref& ref, viz::allocator& alloc) noexcept;
void operator delete(void* p, const viz::smartptr_mem_ref& ref, viz::allocator& alloc,
                     std::size_t size) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                     viz::allocator& alloc) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                     viz::allocator& alloc, std::size_t size) noexcept;
