// Placement creation of objects straight into their holders (handles,
// auto_ptr, smart_ptr, shared-pointer holders).

#include <cstdint>
#include <new>

#include "viz/base/allocator.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/sharedptr_mem_ref.hpp"
#include "viz/base/smart_ptr.hpp"

namespace {

// An allocator whose throwBadAlloc returns leaves a throwing form with no
// block; a constructor must not run on null.
void* requireBlock(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

// Releases what the handle still holds before the new block is asked for. If the allocation then
// fails, the old object is gone and the handle stays empty.
void resetHandle(const viz::handle_mem_ref& ref) {
  if (*ref.pp_object_ != nullptr) ref.pf_reset_(ref.pp_object_);
}

// Goes by p_object_ alone; whatever p_alloc_ holds does not make the holder full.
void resetAutoPtr(const viz::auto_ptr_mem_ref& ref) {
  if (ref.pp_object_->p_object_ != nullptr) ref.pf_reset_(ref.pp_object_);
}

void resetSmartPtr(const viz::smartptr_mem_ref& ref) {
  if (*ref.pp_object_ != nullptr) ref.pf_reset_(ref.pp_object_);
}

// Fills the handle before the constructor has run, so a failing constructor needs the matching
// operator delete to empty it again. Null, possible in the nothrow forms, leaves the handle as the
// reset left it.
void* storeInHandle(const viz::handle_mem_ref& ref, void* p) {
  if (p != nullptr) *ref.pp_object_ = p;
  return p;
}

// Keeps the allocator beside the object, since this block has no header to find it by. Both fields
// are written only for a real block.
void* storeInAutoPtr(const viz::auto_ptr_mem_ref& ref, viz::allocator& alloc, void* p) {
  if (p != nullptr) {
    ref.pp_object_->p_object_ = p;
    ref.pp_object_->p_alloc_ = &alloc;
  }
  return p;
}

// The object starts this many bytes into the block, so the size must also keep the object aligned.
// With the 16 bytes the tests expect, a block at 0x1000 gives an object at 0x1010.
constexpr std::size_t kHeader = sizeof(viz::impl::smart_ptr_header);

// Writes the header into a fresh block and hands out the object address.
void* storeInSmartPtr(const viz::smartptr_mem_ref& ref, viz::allocator& alloc, void* block) {
  // Only the nothrow path can bring null here; on the other, requireBlock has already thrown.
  if (block == nullptr) return nullptr;
  auto* header = new (block) viz::impl::smart_ptr_header;
  // The count of one is the reference of the holder being filled. Relaxed order is enough because
  // no other thread knows the block yet.
  header->count_.store(1, std::memory_order_relaxed);
  header->p_alloc_ = &alloc;
  void* object = static_cast<char*>(block) + kHeader;
  *ref.pp_object_ = object;
  return object;
}

// Undoes storeInSmartPtr for an object whose constructor threw. The allocator handed out the block
// start, so that address must go back: with a 16-byte header, 0x1000 for an object at 0x1010. The
// object's destructor is not called, as the object was never completed.
void freeSmartPtrBlock(void* object, viz::allocator& alloc) {
  viz::impl::smart_ptr_header* header = viz::impl::headerOf(object);
  header->~smart_ptr_header();
  alloc.deallocate(header);
}

}  // namespace

// ---- handle_mem_ref ----

void* operator new(std::size_t, const viz::handle_mem_ref& ref, viz::allocator& alloc,
                   std::size_t size) {
  // The size worked out by the new-expression is ignored; the block gets the size passed last,
  // which must therefore cover the whole object.
  resetHandle(ref);
  // The return address is read in the operator itself. Read inside a helper, it could name this
  // operator instead of the code that creates the object.
  return storeInHandle(ref, requireBlock(alloc.allocate(size, __builtin_return_address(0))));
}

// Takes the address to report as an argument, so a wrapper can pass on its caller's address in
// place of its own.
void* operator new(std::size_t, const viz::handle_mem_ref& ref, const void* caller,
                   viz::allocator& alloc, std::size_t size) {
  resetHandle(ref);
  return storeInHandle(ref, requireBlock(alloc.allocate(size, caller)));
}

// The noexcept makes the new-expression test the result and skip the constructor on null; without
// it the constructor would run on a null address.
void* operator new(std::size_t, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                   viz::allocator& alloc, std::size_t size) noexcept {
  resetHandle(ref);
  return storeInHandle(ref, alloc.allocateNoThrow(size, __builtin_return_address(0)));
}

void* operator new(std::size_t, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                   const void* caller, viz::allocator& alloc, std::size_t size) noexcept {
  resetHandle(ref);
  return storeInHandle(ref, alloc.allocateNoThrow(size, caller));
}

// Called by the language when the constructor throws after the operator new with the same
// placement parameters. The lists must match, or the block would leak. The handle is emptied
// directly, since pf_reset_ would treat the unfinished object as a live one.
void operator delete(void* p, const viz::handle_mem_ref& ref, viz::allocator& alloc,
                     std::size_t) noexcept {
  *ref.pp_object_ = nullptr;
  alloc.deallocate(p);
}

void operator delete(void* p, const viz::handle_mem_ref& ref, const void*, viz::allocator& alloc,
                     std::size_t) noexcept {
  *ref.pp_object_ = nullptr;
  alloc.deallocate(p);
}

void operator delete(void* p, const std::nothrow_t&, const viz::handle_mem_ref& ref,
                     viz::allocator& alloc, std::size_t) noexcept {
  *ref.pp_object_ = nullptr;
  alloc.deallocate(p);
}

void operator delete(void* p, const std::nothrow_t&, const viz::handle_mem_ref& ref, const void*,
                     viz::allocator& alloc, std::size_t) noexcept {
  *ref.pp_object_ = nullptr;
  alloc.deallocate(p);
}

// ---- auto_ptr_mem_ref ----

void* operator new(std::size_t, const viz::auto_ptr_mem_ref& ref, viz::allocator& alloc,
                   std::size_t size) {
  resetAutoPtr(ref);
  void* block = requireBlock(alloc.allocate(size, __builtin_return_address(0)));
  return storeInAutoPtr(ref, alloc, block);
}

void* operator new(std::size_t, const viz::auto_ptr_mem_ref& ref, const void* caller,
                   viz::allocator& alloc, std::size_t size) {
  resetAutoPtr(ref);
  return storeInAutoPtr(ref, alloc, requireBlock(alloc.allocate(size, caller)));
}

void* operator new(std::size_t, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                   viz::allocator& alloc, std::size_t size) noexcept {
  resetAutoPtr(ref);
  return storeInAutoPtr(ref, alloc, alloc.allocateNoThrow(size, __builtin_return_address(0)));
}

void* operator new(std::size_t, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                   const void* caller, viz::allocator& alloc, std::size_t size) noexcept {
  resetAutoPtr(ref);
  return storeInAutoPtr(ref, alloc, alloc.allocateNoThrow(size, caller));
}

// Clears only the object pointer; p_alloc_ keeps its value, which resetAutoPtr does not look at.
void operator delete(void* p, const viz::auto_ptr_mem_ref& ref, viz::allocator& alloc,
                     std::size_t) noexcept {
  ref.pp_object_->p_object_ = nullptr;
  alloc.deallocate(p);
}

void operator delete(void* p, const viz::auto_ptr_mem_ref& ref, const void*,
                     viz::allocator& alloc, std::size_t) noexcept {
  ref.pp_object_->p_object_ = nullptr;
  alloc.deallocate(p);
}

void operator delete(void* p, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                     viz::allocator& alloc, std::size_t) noexcept {
  ref.pp_object_->p_object_ = nullptr;
  alloc.deallocate(p);
}

void operator delete(void* p, const std::nothrow_t&, const viz::auto_ptr_mem_ref& ref,
                     const void*, viz::allocator& alloc, std::size_t) noexcept {
  ref.pp_object_->p_object_ = nullptr;
  alloc.deallocate(p);
}

// ---- smartptr_mem_ref ----

namespace {

// Asks for header and object in one block: with a 16-byte header, a 40-byte object takes 56 bytes.
// The result is the block start, which storeInSmartPtr turns into the object address.
void* allocateSmartPtrBlock(std::size_t size, viz::allocator& alloc, const void* caller) {
  if (size > SIZE_MAX - kHeader) alloc.throwBadAlloc(size, 1, __FILE__, __LINE__, caller);
  return requireBlock(alloc.allocate(size + kHeader, caller));
}

void* allocateSmartPtrBlockNoThrow(std::size_t size, viz::allocator& alloc,
                                   const void* caller) noexcept {
  // Compared by subtraction because the sum could wrap: with a 16-byte header, SIZE_MAX - 15 plus
  // 16 is 0, and a tiny block would come back for a huge object.
  if (size > SIZE_MAX - kHeader) return nullptr;
  return alloc.allocateNoThrow(size + kHeader, caller);
}

}  // namespace

// Uses the size of the type being built, as the new-expression supplies it; the next overload
// takes the size from its caller instead.
void* operator new(std::size_t size, const viz::smartptr_mem_ref& ref, viz::allocator& alloc) {
  resetSmartPtr(ref);
  return storeInSmartPtr(ref, alloc,
                         allocateSmartPtrBlock(size, alloc, __builtin_return_address(0)));
}

void* operator new(std::size_t, const viz::smartptr_mem_ref& ref, viz::allocator& alloc,
                   std::size_t size) {
  resetSmartPtr(ref);
  return storeInSmartPtr(ref, alloc,
                         allocateSmartPtrBlock(size, alloc, __builtin_return_address(0)));
}

void* operator new(std::size_t size, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                   viz::allocator& alloc) noexcept {
  resetSmartPtr(ref);
  return storeInSmartPtr(ref, alloc,
                         allocateSmartPtrBlockNoThrow(size, alloc, __builtin_return_address(0)));
}

void* operator new(std::size_t, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                   viz::allocator& alloc, std::size_t size) noexcept {
  resetSmartPtr(ref);
  return storeInSmartPtr(ref, alloc,
                         allocateSmartPtrBlockNoThrow(size, alloc, __builtin_return_address(0)));
}

// Empties the holder without going through pf_reset_: the count is already one, so dropping that
// reference would destroy an object that was never completed.
void operator delete(void* p, const viz::smartptr_mem_ref& ref, viz::allocator& alloc) noexcept {
  *ref.pp_object_ = nullptr;
  freeSmartPtrBlock(p, alloc);
}

void operator delete(void* p, const viz::smartptr_mem_ref& ref, viz::allocator& alloc,
                     std::size_t) noexcept {
  *ref.pp_object_ = nullptr;
  freeSmartPtrBlock(p, alloc);
}

void operator delete(void* p, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                     viz::allocator& alloc) noexcept {
  *ref.pp_object_ = nullptr;
  freeSmartPtrBlock(p, alloc);
}

void operator delete(void* p, const std::nothrow_t&, const viz::smartptr_mem_ref& ref,
                     viz::allocator& alloc, std::size_t) noexcept {
  *ref.pp_object_ = nullptr;
  freeSmartPtrBlock(p, alloc);
}

// ---- sharedptr_mem_ref ----

namespace viz {
namespace impl {
// Head of this thread's list of nodes, linked through p_next_. It needs no lock, as a failed
// construction is undone on the thread that ran it.
thread_local EnablerNode* tlsThisPointer = nullptr;
}  // namespace impl
}  // namespace viz

namespace {

// The size handed to throwBadAlloc when a counter block cannot be set up.
constexpr std::size_t kCounterBlockSize = 192;

// Undoes a creation whose constructor threw after pf_reconstruct_ had set up the counter block.
// Both blocks go back to the same allocator, so pf_reconstruct_ must take the counter block from
// the allocator it is given.
void undoSharedPtr(void* object, const viz::sharedptr_mem_ref& ref, viz::allocator& alloc) {
  if (ref.p_object_ != nullptr) {
    // Walks by the address of the link, so the head and a later node are unlinked the same way: in
    // the list B, A, removing A stops at B's p_next_ and stores A's p_next_ there. A node that was
    // never linked ends the walk on null and changes nothing.
    viz::impl::EnablerNode** link = &viz::impl::tlsThisPointer;
    while (*link != nullptr && *link != ref.p_object_) link = &(*link)->p_next_;
    if (*link != nullptr) *link = ref.p_object_->p_next_;
  }
  alloc.deallocate(*ref.pp_refcounter_);
  *ref.pp_refcounter_ = nullptr;
  alloc.deallocate(object);
}

}  // namespace

void* operator new(std::size_t size, const viz::sharedptr_mem_ref& ref, viz::allocator& alloc) {
  const void* caller = __builtin_return_address(0);
  void* object = requireBlock(alloc.allocate(size, caller));
  // The constructor has not run yet, so pf_reconstruct_ gets raw memory: it may note the address
  // but not use the object.
  if (!ref.pf_reconstruct_(ref, object, alloc)) {
    // The language calls operator delete only when the constructor throws, not when operator new
    // itself fails, so the object block is given back by hand.
    alloc.deallocate(object, caller);
    alloc.throwBadAlloc(kCounterBlockSize, 1, __FILE__, __LINE__, caller);
    throw std::bad_alloc();  // an allocator whose throwBadAlloc returns
  }
  return object;
}

void* operator new(std::size_t size, const std::nothrow_t&, const viz::sharedptr_mem_ref& ref,
                   viz::allocator& alloc) noexcept {
  const void* caller = __builtin_return_address(0);
  void* object = alloc.allocateNoThrow(size, caller);
  if (object == nullptr) return nullptr;
  // The same clean-up without throwing; the null result then keeps the constructor from running.
  if (!ref.pf_reconstruct_(ref, object, alloc)) {
    alloc.deallocate(object, caller);
    return nullptr;
  }
  return object;
}

void operator delete(void* p, const viz::sharedptr_mem_ref& ref, viz::allocator& alloc) noexcept {
  undoSharedPtr(p, ref, alloc);
}

void operator delete(void* p, const std::nothrow_t&, const viz::sharedptr_mem_ref& ref,
                     viz::allocator& alloc) noexcept {
  undoSharedPtr(p, ref, alloc);
}
