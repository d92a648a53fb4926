#include "viz/base/string_add.hpp"

#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/handle.hpp"

namespace viz {
namespace impl {

namespace {

allocator& makeStringAddAllocator() {
  // Kept until the process ends; a static string may still print during
  // shutdown.
  alignas(refcounted_handle<allocator>) static unsigned char s_storage[sizeof(
      refcounted_handle<allocator>)];
  static refcounted_handle<allocator>* s_alloc = new (s_storage) refcounted_handle<allocator>(
      allocator::global_allocator().createSubAllocator("viz::impl::StringAdd",
                                                       TC_INHERIT_FROM_PARENT));
  return **s_alloc;
}

// Creates the allocator while the module's static objects are built.
struct StringAddAllocProvider {
  StringAddAllocProvider() { makeStringAddAllocator(); }
};
const StringAddAllocProvider g_string_add_alloc_provider;

}  // namespace

allocator& StringAddAllocator::get_allocator() { return makeStringAddAllocator(); }

}  // namespace impl
}  // namespace viz
