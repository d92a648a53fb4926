// The process-wide allocators: taken from the host import when there is one,
// otherwise all the malloc singleton. Each is fetched on its first call.

#include <atomic>

#include "viz/base/allocator.hpp"
#include "viz/base/impl/VizMallocAllocator.hpp"
#include "viz/base/import.hpp"

namespace viz {
namespace {

using viz_extern::import_provider;

allocator& fetch(allocator& (import_provider::*op)() const) {
  import_provider* host = viz_extern::get_import();
  return host != nullptr ? (host->*op)() : viz_extern::VizMallocAllocator::instance();
}

// The adaptor allocator as fetched while the module initialised; null before.
std::atomic<allocator*> g_adaptor_cache{nullptr};

allocator& cachedAdaptorAllocator() { return *g_adaptor_cache.load(std::memory_order_acquire); }

struct AdaptorCacheFiller {
  AdaptorCacheFiller() {
    import_provider* host = viz_extern::get_import();
    if (host == nullptr) {
      g_adaptor_cache.store(&allocator::global_allocator(), std::memory_order_release);
      return;
    }
    g_adaptor_cache.store(&host->adp_allocator(static_cast<const void*>(&g_adaptor_cache)),
                          std::memory_order_release);
    // Offers the host to send calls of adaptor_allocator straight to the
    // cached value; what it does with that is its own affair.
    host->write_abs_jmp(reinterpret_cast<void*>(&allocator::adaptor_allocator),
                        reinterpret_cast<const void*>(&cachedAdaptorAllocator));
  }
};
const AdaptorCacheFiller g_adaptor_cache_filler;

}  // namespace

allocator& allocator::global_allocator() {
  static allocator& a = fetch(&import_provider::global_allocator);
  return a;
}

allocator& allocator::internal_global_allocator() { return global_allocator(); }

allocator& allocator::null_allocator() {
  static allocator& a = fetch(&import_provider::null_allocator);
  return a;
}

allocator& allocator::composite_allocator() {
  static allocator& a = fetch(&import_provider::composite_allocator);
  return a;
}

allocator& allocator::allocate_only_allocator() {
  static allocator& a = fetch(&import_provider::allocate_only_allocator);
  return a;
}

allocator& allocator::adaptor_allocator() {
  allocator* cached = g_adaptor_cache.load(std::memory_order_acquire);
  if (cached != nullptr) return *cached;
  import_provider* host = viz_extern::get_import();
  if (host != nullptr) return host->adp_allocator(__builtin_return_address(0));
  return global_allocator();
}

allocator& get_emergency_allocator() {
  static allocator& a = fetch(&import_provider::emergency_allocator);
  return a;
}

namespace impl {

allocator& getExceptionDefaultAllocator() {
  static allocator& a = fetch(&import_provider::exception_allocator);
  return a;
}

allocator& getLocaleAllocator() {
  static allocator& a = fetch(&import_provider::locale_allocator);
  return a;
}

}  // namespace impl
}  // namespace viz

namespace viz_extern {
namespace import {

viz::allocator& get_out_of_memory_allocator() {
  static viz::allocator& a = viz::fetch(&import_provider::emergency_exception_allocator);
  return a;
}

}  // namespace import
}  // namespace viz_extern
