#pragma once

// Holders for objects that manage their own life (releasable.hpp).
//
//   releasable_handle<T>  owns a `releasable`; gives it up with `release`.
//   refcounted_handle<T>  owns one reference on a `refcounted` (the allocator
//                         factories return refcounted_handle<allocator>).
//   smartptr_handle<T>    owns one reference on any type with `addReference`
//                         and `release`; storing a pointer adds a reference.
//
// Objects can be built straight into a holder with the placement forms
//   new (handle, alloc, sizeof(T)) T(args...)
// The holder's previous object is released first, the new address is stored
// in the holder before T's constructor runs, and a throwing constructor leaves
// the holder empty with the memory returned to `alloc`. Such an object must be
// one whose `release` gives its memory back to `alloc` (allocated_refcounted,
// allocated_releasable).
//
// A holder itself is not synchronised; `cas` is the only atomic operation.

#include <cstddef>
#include <new>

namespace viz {

class allocator;

// What a handle tells the placement operators about itself.
struct handle_mem_ref {
  void (*pf_reset_)(void** slot);  // releases what the slot holds, sets it to null
  void** pp_object_;               // the holder's object pointer
  std::size_t dbg_size_;           // size the caller announced, for debugging
};

template <class T>
class releasable_handle {
 public:
  releasable_handle() noexcept : p_object_(nullptr) {}
  // Adopts `p`: the handle will call `p->release()` once.
  explicit releasable_handle(T* p) noexcept : p_object_(p) {}
  releasable_handle(releasable_handle&& other) noexcept : p_object_(other.yieldOwnership()) {}
  releasable_handle& operator=(releasable_handle&& other) noexcept {
    if (this != &other) reset(other.yieldOwnership());
    return *this;
  }
  releasable_handle(const releasable_handle&) = delete;
  releasable_handle& operator=(const releasable_handle&) = delete;
  ~releasable_handle() { reset_c_(&p_object_); }

  // Releases the held object (unless it is `p` itself) and adopts `p`.
  void reset(T* p = nullptr) {
    void* old = p_object_;
    if (old == p) return;
    p_object_ = p;
    if (old != nullptr) static_cast<T*>(old)->release();
  }

  // Gives the object up without releasing it; the caller now owns it.
  T* release() noexcept { return yieldOwnership(); }
  T* yieldOwnership() noexcept {
    T* p = static_cast<T*>(p_object_);
    p_object_ = nullptr;
    return p;
  }

  // Stores `desired` when the holder still holds `expected`; answers whether
  // it did. The previous object is not released: the caller took it over.
  bool cas(T* expected, T* desired) noexcept {
    void* e = expected;
    return __atomic_compare_exchange_n(&p_object_, &e, static_cast<void*>(desired), false,
                                       __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
  }

  T* get() const noexcept { return static_cast<T*>(p_object_); }
  T* get_unconst() const noexcept { return static_cast<T*>(p_object_); }
  T& operator*() const noexcept { return *get(); }
  T* operator->() const noexcept { return get(); }
  bool is_valid() const noexcept { return p_object_ != nullptr; }

  operator handle_mem_ref() noexcept { return handle_mem_ref{&reset_c_, &p_object_, sizeof(T)}; }

  static void reset_c_(void** slot) {
    void* p = *slot;
    *slot = nullptr;
    if (p != nullptr) static_cast<T*>(p)->release();
  }

 private:
  void* p_object_;  // a T*, kept untyped so the placement operators may fill it
};

template <class T>
class refcounted_handle : public releasable_handle<T> {
 public:
  refcounted_handle() noexcept = default;
  // Adopts one reference already held by the caller.
  explicit refcounted_handle(T* p) noexcept : releasable_handle<T>(p) {}
  refcounted_handle(refcounted_handle&&) noexcept = default;
  refcounted_handle& operator=(refcounted_handle&&) noexcept = default;

  // A further handle on the same object, holding a reference of its own.
  refcounted_handle copy() const {
    T* p = this->get();
    if (p != nullptr) p->addReference();
    return refcounted_handle(p);
  }

  // A handle that takes a new reference on an object someone else holds.
  static refcounted_handle from_object(T& object) {
    object.addReference();
    return refcounted_handle(&object);
  }
};

template <class T>
class smartptr_handle {
 public:
  smartptr_handle() noexcept : p_object_(nullptr) {}
  // Takes a reference of its own on `p` (when not null).
  explicit smartptr_handle(T* p) : p_object_(nullptr) { reset_(p); }
  smartptr_handle(const smartptr_handle& other) : p_object_(nullptr) { reset_(other.get()); }
  smartptr_handle(smartptr_handle&& other) noexcept : p_object_(other.yieldOwnership()) {}
  smartptr_handle& operator=(const smartptr_handle& other) {
    reset_(other.get());
    return *this;
  }
  smartptr_handle& operator=(smartptr_handle&& other) noexcept {
    if (this != &other) {
      void* old = p_object_;
      p_object_ = other.yieldOwnership();
      if (old != nullptr) static_cast<T*>(old)->release();
    }
    return *this;
  }
  ~smartptr_handle() { reset_c_(&p_object_); }

  // Holding `p` already: nothing. Otherwise releases the old object and takes
  // a reference on `p`.
  void reset_(T* p) {
    void* old = p_object_;
    if (old == p) return;
    if (p != nullptr) p->addReference();
    p_object_ = p;
    if (old != nullptr) static_cast<T*>(old)->release();
  }
  void reset() { reset_(nullptr); }

  smartptr_handle copy() const { return smartptr_handle(get()); }
  static smartptr_handle from_object(T& object) { return smartptr_handle(&object); }
  void swap(smartptr_handle& other) noexcept {
    void* p = p_object_;
    p_object_ = other.p_object_;
    other.p_object_ = p;
  }

  // Gives up the held reference without releasing it; the caller now owns it.
  T* release() noexcept { return yieldOwnership(); }
  T* yieldOwnership() noexcept {
    T* p = static_cast<T*>(p_object_);
    p_object_ = nullptr;
    return p;
  }

  T* get() const noexcept { return static_cast<T*>(p_object_); }
  T& operator*() const noexcept { return *get(); }
  T* operator->() const noexcept { return get(); }
  bool is_valid() const noexcept { return p_object_ != nullptr; }

  operator handle_mem_ref() noexcept { return handle_mem_ref{&reset_c_, &p_object_, sizeof(T)}; }

  static void reset_c_(void** slot) {
    void* p = *slot;
    *slot = nullptr;
    if (p != nullptr) static_cast<T*>(p)->release();
  }

 private:
  void* p_object_;  // a T* on which this handle holds one reference
};

}  // namespace viz

// Placement creation into a handle. `size` is the number of bytes to allocate
// (normally sizeof(T)); `caller` is the code address recorded by the
// allocator, the forms without it record their own caller. The throwing forms
// raise viz::bad_alloc through the allocator; the nothrow forms answer null.
// In both failure cases the handle has been reset and stays empty.
void* operator new(std::size_t, const viz::handle_mem_ref& ref, viz::allocator& alloc,
                   std::size_t size);
void* operator new(std::size_t, const viz::handle_mem_ref& ref, const void* caller,
                   viz::allocator& alloc, std::size_t size);
void* operator new(std::size_t, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                   viz::allocator& alloc, std::size_t size) noexcept;
void* operator new(std::size_t, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                   const void* caller, viz::allocator& alloc, std::size_t size) noexcept;
// Called by the language when T's constructor throws: empties the handle and
// frees the memory.
void operator delete(void* p, const viz::handle_mem_ref& ref, viz::allocator& alloc,
                     std::size_t size) noexcept;
void operator delete(void* p, const viz::handle_mem_ref& ref, const void* caller,
                     viz::allocator& alloc, std::size_t size) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                     viz::allocator& alloc, std::size_t size) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                     const void* caller, viz::allocator& alloc, std::size_t size) noexcept;
