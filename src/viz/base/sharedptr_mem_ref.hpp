#pragma once

// The holder description for shared-pointer style holders, whose reference
// counter lives in a block apart from the object. The holder's
// `pf_reconstruct_` sets up the counter for a freshly allocated object and
// answers false when it cannot. Objects that must find their counter while
// their constructor runs link an EnablerNode into the calling thread's list
// (impl::tlsThisPointer); the placement delete unlinks it again.

#include <cstddef>
#include <new>

namespace viz {

class allocator;

namespace impl {
struct EnablerNode {
  EnablerNode* p_next_;
};
// The first node of the calling thread's list, or null.
extern thread_local EnablerNode* tlsThisPointer;
}  // namespace impl

struct sharedptr_mem_ref {
  bool (*pf_reconstruct_)(const sharedptr_mem_ref& ref, void* object, allocator& alloc);
  void** pp_refcounter_;        // the holder's counter pointer
  impl::EnablerNode* p_object_;  // the object's node, or null
};

}  // namespace viz

// Allocates `size` bytes and lets the holder set up its counter. When that
// fails the block is freed and the allocator's throwBadAlloc is called (size
// 192, alignment 1); the nothrow form answers null instead.
void* operator new(std::size_t size, const viz::sharedptr_mem_ref& ref, viz::allocator& alloc);
void* operator new(std::size_t size, const std::nothrow_t&, const viz::sharedptr_mem_ref& ref,
                   viz::allocator& alloc) noexcept;
// Called when the constructor throws: unlinks the node, frees the counter
// block and the object, and clears the holder's counter pointer.
void operator delete(void* p, const viz::sharedptr_mem_ref& ref, viz::allocator& alloc) noexcept;
void operator delete(void* p, const std::nothrow_t&, const viz::sharedptr_mem_ref& ref,
                     viz::allocator& alloc) noexcept;
