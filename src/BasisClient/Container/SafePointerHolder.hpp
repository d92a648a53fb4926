#pragma once
// Container::SafePointerHolder<T>: a pointer that many threads read without
// a lock while one writer at a time may replace it.
//
// A reader takes a SafePointerHandle (one compare-and-swap on a counter); as
// long as the handle lives, the object it holds stays in place. A writer
// (`set`, `reset`) first marks the holder with RESET_BIT, so that no new
// reference is handed out, then blocks on a barrier until the last
// outstanding handle is dropped, and only then swaps the pointer. Writers
// must be serialised by their caller (one mutex per holder), and a reader
// must never replace the object while it holds a handle: it would wait on
// itself.
//
// The holder does not own or release the object; what the pointer stands
// for (a reference, a slot) is the caller's business. Counter corruption and
// barrier misuse raise Diagnose::AssertError. Destroying a holder detaches
// its object like `reset`; a holder whose counter is still not zero after
// that is corrupt, and since a destructor cannot report, that ends the
// process.

#include <atomic>
#include <cstdint>

namespace Container {

namespace impl {

// The type-free part of the holder.
class SafePointerHolderBase {
 public:
  static constexpr std::uintptr_t RESET_BIT = 0x80000000u;
  static constexpr std::uintptr_t INVALID_PATTERN = 0xD00FBEEFu;

  SafePointerHolderBase(const SafePointerHolderBase&) = delete;
  SafePointerHolderBase& operator=(const SafePointerHolderBase&) = delete;

  // Number of outstanding read references, RESET_BIT while a writer waits.
  std::uintptr_t getRefCount() const { return m_RefCount.load(); }

 protected:
  SafePointerHolderBase() : m_pObject(nullptr), m_RefCount(0), m_pBarrier(nullptr) {}
  // Detaches a held object, then marks the holder destroyed.
  ~SafePointerHolderBase();

  // A read reference: the object with the count raised, or null (no count
  // taken) when the holder is empty or being reset.
  void* acquireReference();
  // Gives back a reference taken by acquireReference.
  void dropReference();
  // Waits until no reference is out, empties the holder and answers what it
  // held (null when empty). The caller serialises writers.
  void* detach();
  // Detaches and then stores `object`; answers what was held before.
  void* replace(void* object);

 private:
  std::atomic<void*> m_pObject;
  std::atomic<std::uintptr_t> m_RefCount;
  // Null; the writer's barrier while it waits; kBarrierDone once the last
  // reference was dropped during a reset.
  std::atomic<void*> m_pBarrier;
};

}  // namespace impl

template <class T>
class SafePointerHolder;

// A read reference on the object of a holder. Move-only; the reference is
// given back when the handle is destroyed.
template <class T>
class SafePointerHandle {
 public:
  SafePointerHandle() : m_pHolder(nullptr), m_pObject(nullptr) {}
  SafePointerHandle(SafePointerHandle&& other) noexcept
      : m_pHolder(other.m_pHolder), m_pObject(other.m_pObject) {
    other.m_pObject = nullptr;
  }
  SafePointerHandle& operator=(SafePointerHandle&& other) noexcept {
    if (this != &other) {
      dropReference();
      m_pHolder = other.m_pHolder;
      m_pObject = other.m_pObject;
      other.m_pObject = nullptr;
    }
    return *this;
  }
  SafePointerHandle(const SafePointerHandle&) = delete;
  SafePointerHandle& operator=(const SafePointerHandle&) = delete;
  ~SafePointerHandle() { dropReference(); }

  T* get() const { return m_pObject; }
  T* operator->() const { return m_pObject; }
  T& operator*() const { return *m_pObject; }
  bool is_valid() const { return m_pObject != nullptr; }

  // Gives the reference back now; the handle is empty afterwards.
  void dropReference();

 private:
  friend class SafePointerHolder<T>;
  SafePointerHandle(SafePointerHolder<T>* holder, T* object)
      : m_pHolder(holder), m_pObject(object) {}

  SafePointerHolder<T>* m_pHolder;
  T* m_pObject;
};

template <class T>
class SafePointerHolder : public impl::SafePointerHolderBase {
 public:
  SafePointerHolder() = default;
  // A held object is detached first (waiting for its readers); the object
  // itself is left to its owner.
  ~SafePointerHolder() = default;

  // A read reference; empty when nothing is held or a reset is under way.
  SafePointerHandle<T> getHandle() {
    return SafePointerHandle<T>(this, static_cast<T*>(acquireReference()));
  }
  // Stores `object` once every reader of the old one is gone; answers the
  // old object (null when there was none).
  T* set(T* object) { return static_cast<T*>(replace(object)); }
  // Empties the holder once every reader is gone; answers what it held.
  T* reset() { return static_cast<T*>(detach()); }

 private:
  friend class SafePointerHandle<T>;
  void drop() { dropReference(); }
};

template <class T>
void SafePointerHandle<T>::dropReference() {
  if (m_pObject == nullptr) return;
  m_pObject = nullptr;
  m_pHolder->drop();
}

}  // namespace Container
