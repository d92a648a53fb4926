/*
 * Provides the fallback behavior of an allocator interface and the entry points through which
 * memory is requested. The allocate family raises a size of 0, notes the caller's return address
 * and passes the request to an Impl function; throwing forms turn a null result into an exception,
 * and NoThrow forms hand it back. Two base classes for allocated objects hold a reference on their
 * allocator, and their release functions return it after the object's memory.
 */
#include "viz/base/allocator.hpp"

#include <cerrno>
#include <cstring>

#include "viz/base/import.hpp"

namespace viz {

// ---- Default operations ----

void allocator::addReferences(std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) addReference();
}

// No child is made: the handle refers to this same allocator, and a reference is added on its
// behalf first.
allocator::handle allocator::createSubAllocator(const char*, const tesk_component&) {
  addReference();
  return handle(this);
}

// The number is ignored, so by default a NUMA request ends up as an ordinary sub-allocator.
allocator::handle allocator::createNUMASubAllocator(const char* name, std::uint32_t,
                                                    const tesk_component& component) {
  return createSubAllocator(name, component);
}

void allocator::dumpStatistics(ostream_type&, const char*) const {}

const char* allocator::getName() const { return "<unnamed>"; }

// A fixed answer and not a real count, so it says nothing about how many holders exist.
std::size_t allocator::getRefCount() const { return 1; }

allocator::handle allocator::createCompositeAllocator(const char* name, allocator&) {
  const tesk_component component = TC_OTHER;
  return createSubAllocator(name, component);
}

allocator& allocator::smallSizeAllocator() { return *this; }

// There is no fallback to offer, so the call does not return and reports the block size as the
// failed request.
allocator::handle allocator::createBlockAllocator(const char*, std::size_t block_size,
                                                  const tesk_component&) {
  impl::throwAllocatorBadAlloc(nullptr, block_size, 1, __FILE__, __LINE__,
                               __builtin_return_address(0), false);
}

allocator::handle allocator::createExecAllocator(const char*, const tesk_component&) {
  impl::throwAllocatorBadAlloc(nullptr, 0, 1, __FILE__, __LINE__, __builtin_return_address(0),
                               false);
}

allocator::handle allocator::createTempAllocator(const char* name, bool, bool) {
  const tesk_component component = TC_INHERIT_FROM_PARENT;
  return createSubAllocator(name, component);
}

allocator* allocator::getParentAllocator() const { return nullptr; }
allocator* allocator::getSecondParentAllocator() const { return nullptr; }
// 0 stands for an unknown size; reallocImpl then refuses to resize an existing block.
std::size_t allocator::getBlockSize(const void*) const { return 0; }
bool allocator::isBlockAllocator() const { return false; }
bool allocator::isCompositeAllocator() const { return false; }
void allocator::assertEmpty(bool) {}
void allocator::checkIntegrity() const {}
std::size_t allocator::getAlignmentSize() const { return 8; }

void allocator::throwBadAlloc(std::size_t n, std::size_t alignment, const char* file, int line,
                              const void* caller) {
  impl::throwAllocatorBadAlloc(this, n, alignment, file, line, caller, true);
}

// Resizes by keeping the block, or by allocating, copying and freeing. Null has two meanings: with
// n of 0 the block has been freed, otherwise the request failed and the old block is still valid
// and owned by the caller.
void* allocator::reallocImpl(void* block, std::size_t n, const void* caller) {
  if (n == 0) {
    deallocate(block, caller);
    return nullptr;
  }
  if (block == nullptr) return allocateNoThrow(n, caller);
  const std::size_t old = getBlockSize(block);
  if (old == 0) return nullptr;  // size unknown: the block cannot be moved safely
  // Keep the block unless shrinking would waste more than half of it.
  if (n <= old && (n > old / 2 || old <= 16)) return block;
  // Reached when the block grows or shrinks a lot. A block of 100 bytes stays put for 51 to 100
  // bytes and moves for 50 or 101; one of 16 bytes or less stays put whenever it shrinks.
  void* fresh = allocateNoThrow(n, caller);
  if (fresh == nullptr) return nullptr;
  // Copies the smaller of the two sizes, because the larger would overrun the old block when
  // growing and the new one when shrinking.
  std::memcpy(fresh, block, n < old ? n : old);
  deallocate(block, caller);
  return fresh;
}

bool allocator::isTempAllocator() const { return false; }
bool allocator::mayProvokeMalfunctionsInAllocationInterface() const { return true; }
bool allocator::takeOwnershipOfAllocatedBlock(void*) { return false; }

void* allocator::allocateViaReservationsNoThrow(std::size_t n, const void*) {
  notifyOOM(n, false);
  // Set after the notification, so nothing done there can replace the value the caller reads.
  errno = ENOMEM;
  return nullptr;
}

void* allocator::allocateAlignedViaReservationsNoThrow(std::size_t n, std::size_t,
                                                       const void*) {
  notifyOOM(n, false);
  errno = ENOMEM;
  return nullptr;
}

void allocator::notifyOOM(std::size_t, bool) const {}

// ---- Entry points ----

void* allocator::allocate(std::size_t n) { return allocate(n, __builtin_return_address(0)); }

void* allocator::allocate(std::size_t n, const void* caller) {
  // A request for 0 bytes asks for 1, so null can mean nothing but failure. The exception still
  // reports the n that was passed in.
  void* p = allocateNoThrowImpl(n == 0 ? 1 : n, caller);
  if (p == nullptr) throwBadAlloc(n, 1, __FILE__, __LINE__, caller);
  return p;
}

void* allocator::allocateNoThrow(std::size_t n) noexcept {
  return allocateNoThrowImpl(n == 0 ? 1 : n, __builtin_return_address(0));
}

void* allocator::allocateNoThrow(std::size_t n, const void* caller) noexcept {
  return allocateNoThrowImpl(n == 0 ? 1 : n, caller);
}

namespace {
// Raises the size to the alignment but does not round it to a multiple: 10 bytes at 64 become 64,
// 100 bytes at 64 stay 100, and 0 with 0 becomes 1.
std::size_t alignedRequestSize(std::size_t n, std::size_t alignment) {
  std::size_t size = n > alignment ? n : alignment;
  return size == 0 ? 1 : size;
}
}  // namespace

void* allocator::allocateAligned(std::size_t n, std::size_t alignment) {
  // The return address has to be taken in this outermost function; one level deeper it would name
  // this file and not the code asking for memory.
  return allocateAligned(n, alignment, __builtin_return_address(0));
}

void* allocator::allocateAligned(std::size_t n, std::size_t alignment, const void* caller) {
  void* p = allocateAlignedNoThrowImpl(alignedRequestSize(n, alignment), alignment, caller);
  if (p == nullptr) throwBadAlloc(n, alignment, __FILE__, __LINE__, caller);
  return p;
}

void* allocator::allocateAlignedNoThrow(std::size_t n, std::size_t alignment) noexcept {
  return allocateAlignedNoThrowImpl(alignedRequestSize(n, alignment), alignment,
                                    __builtin_return_address(0));
}

void* allocator::allocateAlignedNoThrow(std::size_t n, std::size_t alignment,
                                        const void* caller) noexcept {
  return allocateAlignedNoThrowImpl(alignedRequestSize(n, alignment), alignment, caller);
}

void allocator::deallocate(void* block) noexcept {
  deallocateImpl(block, __builtin_return_address(0));
}

void allocator::deallocate(void* block, const void* caller) noexcept {
  deallocateImpl(block, caller);
}

void* allocator::realloc(void* block, std::size_t n) {
  return reallocImpl(block, n, __builtin_return_address(0));
}

void* allocator::reallocThrow(void* block, std::size_t n) {
  const void* caller = __builtin_return_address(0);
  void* p = reallocImpl(block, n, caller);
  // Null after a request for 0 bytes is the normal result of freeing, so it must not throw.
  if (p == nullptr && n != 0) throwBadAlloc(n, 1, __FILE__, __LINE__, caller);
  return p;
}

void* allocator::allocateViaReservations(std::size_t n, const void* caller) {
  void* p = allocateViaReservationsNoThrow(n, caller);
  if (p == nullptr) throwBadAlloc(n, 1, __FILE__, __LINE__, caller);
  return p;
}

void* allocator::allocateAlignedViaReservations(std::size_t n, std::size_t alignment,
                                                const void* caller) {
  void* p = allocateAlignedViaReservationsNoThrow(n, alignment, caller);
  if (p == nullptr) throwBadAlloc(n, alignment, __FILE__, __LINE__, caller);
  return p;
}

allocator* allocator::getNonTempParentAllocator() {
  // Climbs from this allocator to the first one that is not temporary, and gives null if the chain
  // ends before that.
  allocator* a = this;
  while (a != nullptr && a->isTempAllocator()) a = a->getParentAllocator();
  return a;
}

void allocator::setMalfunctionStartCounter(std::uint32_t n) noexcept {
  malfunction_counter_.store(n, std::memory_order_relaxed);
}

// A value of 0 switches the failures off and 1 makes the call fail. Starting from 3, two calls
// pass, taking the counter to 2 and then 1, and those after them fail.
bool allocator::reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter() noexcept {
  std::uint32_t v = malfunction_counter_.load(std::memory_order_relaxed);
  for (;;) {
    if (v == 0) return false;
    if (v == 1) {
      // Stays at 1: every later allocation fails too.
      errno = ENOMEM;
      return true;
    }
    // When another thread got in first, v is reloaded and both tests run again. Otherwise a stale
    // value could take the counter from 1 to 0 and switch the failures off.
    if (malfunction_counter_.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) {
      return false;
    }
  }
}

void allocator::throwBadAllocProvokedByMalFunction(std::size_t n, std::size_t alignment, int line,
                                                   const void* caller) {
  throwBadAlloc(n, alignment, __FILE__, line, caller);
}

// ---- allocated_refcounted ----

allocated_refcounted::allocated_refcounted(allocator& alloc) : p_alloc_(&alloc), ref_count_(1) {
  // The object starts with one reference for its creator and in turn holds one on its allocator.
  alloc.addReference();
}

// Relaxed order is enough, since whoever adds a reference must already hold one and publishes
// nothing by it.
void allocated_refcounted::addReference() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void allocated_refcounted::addReferences(std::size_t n) {
  ref_count_.fetch_add(n, std::memory_order_relaxed);
}

void allocated_refcounted::release() {
  // The last holder does not decrement: at a count of 1 nobody else can hold the object, so the
  // loop ends and the object is destroyed. Acquire order makes the writes of earlier holders
  // visible before that happens.
  std::size_t count = ref_count_.load(std::memory_order_acquire);
  while (count > 1) {
    if (ref_count_.compare_exchange_weak(count, count - 1, std::memory_order_acq_rel,
                                         std::memory_order_acquire)) {
      return;
    }
  }
  destroyImp();
}

void allocated_refcounted::destroyImp() {
  // A count of 0 tells the destructor that the allocator is released here,
  // after the memory went back to it.
  ref_count_.store(0, std::memory_order_relaxed);
  // Copied out first, because the member is gone once the destructor has run.
  allocator* alloc = p_alloc_;
  // Casting to void* gives the start of the most derived object, even if this base lies at an
  // offset within it. It must be done before the destructor runs.
  void* start = dynamic_cast<void*>(this);
  if (start != nullptr) {
    this->~allocated_refcounted();
    alloc->deallocate(start);
  }
  // Comes last, since giving up the reference may end the allocator, which had to take the memory
  // back first.
  alloc->release();
}

allocated_refcounted::~allocated_refcounted() {
  // A count other than 0 means the object dies without passing through destroyImp, for instance as
  // a local variable, so the allocator's reference is given back here.
  if (ref_count_.load(std::memory_order_relaxed) != 0) p_alloc_->release();
}

// ---- allocated_releasable ----

allocated_releasable::allocated_releasable(allocator& alloc)
    : word_(reinterpret_cast<std::uintptr_t>(&alloc)) {
  alloc.addReference();
}

void allocated_releasable::release() {
  // The lowest bit of the stored allocator address serves as a flag, which requires allocators at
  // even addresses. It tells the destructor to leave the reference alone, because it is given back
  // below, after the memory. getAllocator is called with the bit set and has to ignore it.
  word_ |= 1;
  allocator* alloc = &getAllocator();
  void* start = dynamic_cast<void*>(this);
  this->~allocated_releasable();
  alloc->deallocate(start);
  alloc->release();
}

allocated_releasable::~allocated_releasable() {
  if ((word_ & 1) == 0) getAllocator().release();
}

// ---- Handlers and helpers ----

void new_handler() {
  // A new-handler is told nothing about the failed request, so the size is reported as 0.
  impl::throwAllocatorBadAlloc(nullptr, 0, 1, __FILE__, __LINE__, __builtin_return_address(0),
                               true);
}

void unexpected_handler() {
  viz_extern::import::abort(__FILE__, __LINE__, "unexpected exception type thrown");
}

namespace impl {

void throwBadAllocation(std::size_t items) {
  // Takes the return address here so that the report names the code that called this helper.
  throwBadAllocationItems(items, __FILE__, __LINE__, __builtin_return_address(0));
}

}  // namespace impl
}  // namespace viz
