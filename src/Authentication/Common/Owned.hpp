#pragma once
// impl::OwnedHook: the holder of a host hook that owns its instance together
// with the allocator that made it, and destroys it (virtual destructor, then
// the memory back to that allocator) when replaced, reset or at process exit.
// Plain, unsynchronised: installing while another thread uses the hook is the
// host's responsibility.

#include "viz/base/allocator.hpp"

namespace Authentication {
namespace impl {

template <class T>
class OwnedHook {
 public:
  constexpr OwnedHook() noexcept : m_pInstance(nullptr), m_pAllocator(nullptr) {}
  OwnedHook(const OwnedHook&) = delete;
  OwnedHook& operator=(const OwnedHook&) = delete;
  ~OwnedHook() { reset(); }

  T* get() const noexcept { return m_pInstance; }
  // Takes instance (made in alloc); the same instance again changes nothing.
  void install(T* instance, viz::allocator& alloc) {
    if (instance == m_pInstance) return;
    reset();
    m_pInstance = instance;
    m_pAllocator = &alloc;
  }
  void reset() noexcept {
    T* instance = m_pInstance;
    viz::allocator* alloc = m_pAllocator;
    m_pInstance = nullptr;
    m_pAllocator = nullptr;
    if (instance == nullptr) return;
    instance->~T();
    alloc->deallocate(instance);
  }

 private:
  T* m_pInstance;
  viz::allocator* m_pAllocator;
};

}  // namespace impl
}  // namespace Authentication
