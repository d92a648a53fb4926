#pragma once

// The allocator interface of the toolkit and the objects that live in
// allocator memory.
//
// All toolkit code obtains memory through an explicit `viz::allocator&` and
// calls only the non-virtual entry points (`allocate`, `allocateNoThrow`,
// `allocateAligned`, `deallocate`, `realloc`, ...), never the `...Impl`
// operations. A request of 0 bytes counts as 1 byte. The `NoThrow` forms
// answer null on failure; the others throw `viz::bad_alloc` ("Allocation
// failed $REASON$", ERR_VIZ_NOMEMORY) after the allocator added its own
// description (`addBadAllocInfo`).
//
// The process-wide allocators (`allocator::global_allocator` and friends) come
// from the host import when the hosting process supplies one, otherwise they
// are all the one malloc-based allocator. They are fetched on first use and
// never released; any thread may call them.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "viz/base/handle.hpp"
#include "viz/base/releasable.hpp"

namespace viz {

class exception;
template <class C>
struct char_traits;
template <class C, class Traits>
class basic_ostream;

// Tags the component that owns a sub-allocator, mutex or lock. Every caller
// in this system passes TC_OTHER; values 1 to 20 belong to other components.
enum tesk_component : int {
  TC_INHERIT_FROM_PARENT = 0,
  TC_OTHER = 21,
};

// Usage figures of an allocator. No allocator of this system keeps any, so
// every record handed out is all zeros.
struct allocator_statistics {
  std::size_t bytes_in_use = 0;
  std::size_t blocks_in_use = 0;
  std::size_t peak_bytes_in_use = 0;
};

class allocator_base : public refcounted {};

class allocator : public allocator_base {
 public:
  using ostream_type = basic_ostream<char, char_traits<char>>;
  using handle = refcounted_handle<allocator>;

  allocator() noexcept : malfunction_counter_(0) {}

  // ---- Overridable operations, in the order of the virtual table. ----
  // `release` and `addReference` come from refcounted.

  // Adds n references (default: n calls of addReference).
  virtual void addReferences(std::size_t n);
  // Default: a new reference on this allocator itself.
  virtual handle createSubAllocator(const char* name, const tesk_component& component);
  virtual handle createNUMASubAllocator(const char* name, std::uint32_t node,
                                        const tesk_component& component);
  virtual const allocator_statistics& getStatistics() const = 0;
  // Default: writes nothing.
  virtual void dumpStatistics(ostream_type& os, const char* id) const;
  // Default: "<unnamed>".
  virtual const char* getName() const;
  // Default: 1.
  virtual std::size_t getRefCount() const;
  // Default: as createSubAllocator; `second` is ignored.
  virtual handle createCompositeAllocator(const char* name, allocator& second);
  // Default: itself.
  virtual allocator& smallSizeAllocator();
  // Default: throws viz::bad_alloc (not reported to the out-of-memory hook).
  virtual handle createBlockAllocator(const char* name, std::size_t block_size,
                                      const tesk_component& component);
  // Default: throws viz::bad_alloc (not reported to the out-of-memory hook).
  virtual handle createExecAllocator(const char* name, const tesk_component& component);
  // Default: createSubAllocator(name, TC_INHERIT_FROM_PARENT).
  virtual handle createTempAllocator(const char* name, bool eager_free, bool check_emptiness);
  // Default: null.
  virtual allocator* getParentAllocator() const;
  virtual allocator* getSecondParentAllocator() const;
  // The usable size of a block; 0 when the allocator cannot tell.
  virtual std::size_t getBlockSize(const void* block) const;
  virtual bool isBlockAllocator() const;
  virtual bool isCompositeAllocator() const;
  virtual void assertEmpty(bool dump_blocks);
  virtual void checkIntegrity() const;
  // Default: 8.
  virtual std::size_t getAlignmentSize() const;
  virtual void* allocateNoThrowImpl(std::size_t n, const void* caller) noexcept = 0;
  virtual void* allocateAlignedNoThrowImpl(std::size_t n, std::size_t alignment,
                                           const void* caller) noexcept = 0;
  virtual void deallocateImpl(void* block, const void* caller) noexcept = 0;
  // Adds this allocator's description of a failed request to `e`.
  virtual void addBadAllocInfo(exception& e, std::size_t n, std::size_t alignment) = 0;
  // Builds viz::bad_alloc (reported to the out-of-memory hook), lets
  // addBadAllocInfo describe the request and throws it.
  virtual void throwBadAlloc(std::size_t n, std::size_t alignment, const char* file, int line,
                             const void* caller);
  // n == 0 frees and answers null; a null block allocates; otherwise the
  // block is resized, or null is answered and the old block stays valid.
  virtual void* reallocImpl(void* block, std::size_t n, const void* caller);
  virtual bool isTempAllocator() const;
  virtual bool mayProvokeMalfunctionsInAllocationInterface() const;
  virtual bool takeOwnershipOfAllocatedBlock(void* block);
  // Default: notifyOOM(n, false), errno = ENOMEM, null.
  virtual void* allocateViaReservationsNoThrow(std::size_t n, const void* caller);
  virtual void* allocateAlignedViaReservationsNoThrow(std::size_t n, std::size_t alignment,
                                                      const void* caller);
  virtual void notifyOOM(std::size_t n, bool) const;

  // ---- Entry points. The forms without `caller` record their own caller. ----

  void* allocate(std::size_t n);
  void* allocate(std::size_t n, const void* caller);
  void* allocateNoThrow(std::size_t n) noexcept;
  void* allocateNoThrow(std::size_t n, const void* caller) noexcept;
  // Asks for max(n, alignment) bytes aligned to `alignment` (a power of two).
  void* allocateAligned(std::size_t n, std::size_t alignment);
  void* allocateAligned(std::size_t n, std::size_t alignment, const void* caller);
  void* allocateAlignedNoThrow(std::size_t n, std::size_t alignment) noexcept;
  void* allocateAlignedNoThrow(std::size_t n, std::size_t alignment, const void* caller) noexcept;
  // Null is accepted and ignored.
  void deallocate(void* block) noexcept;
  void deallocate(void* block, const void* caller) noexcept;
  // See reallocImpl. realloc answers null on failure; reallocThrow throws
  // viz::bad_alloc instead (n == 0 still answers null without throwing).
  void* realloc(void* block, std::size_t n);
  void* reallocThrow(void* block, std::size_t n);
  // Reservation forms: 0 stays 0. They fail in this system.
  void* allocateViaReservations(std::size_t n, const void* caller);
  void* allocateAlignedViaReservations(std::size_t n, std::size_t alignment, const void* caller);

  // Follows getParentAllocator past temporary allocators; null if none is left.
  allocator* getNonTempParentAllocator();

  // Failure injection for allocators that exercise failure paths: after
  // setMalfunctionStartCounter(k) with k >= 1, the k-th following call of
  // reportAllocation...() and every later one answer true (and set errno to
  // ENOMEM). 0 switches it off. The malloc allocator never consults it.
  void setMalfunctionStartCounter(std::uint32_t n) noexcept;
  bool reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter() noexcept;
  void throwBadAllocProvokedByMalFunction(std::size_t n, std::size_t alignment, int line,
                                          const void* caller);

  // ---- Process-wide allocators (never released; any thread). ----
  static allocator& global_allocator();
  static allocator& internal_global_allocator();
  static allocator& null_allocator();
  static allocator& composite_allocator();
  static allocator& allocate_only_allocator();
  // For adaptor strings; cached while the module initialises.
  static allocator& adaptor_allocator();

 protected:
  ~allocator() override = default;

 private:
  std::atomic<std::uint32_t> malfunction_counter_;
};

// Process-wide allocator for the buffers of message-argument streams.
allocator& get_emergency_allocator();

// Base of shared objects that live in allocator memory and free themselves
// when the last reference is released. The object holds one reference on its
// allocator from construction to destruction. Create it with
// `new (alloc.allocate(sizeof(T))) T(alloc, ...)` or a placement form of
// handle.hpp; its count starts at 1.
class allocated_refcounted : public refcounted {
 public:
  explicit allocated_refcounted(allocator& alloc);
  // Drops one reference; at a count of 1 the complete object is destroyed and
  // its memory is returned to its allocator.
  void release() override;
  void addReference() override;
  virtual void addReferences(std::size_t n);
  // Releases the allocator only when destroyed directly (not through release).
  ~allocated_refcounted() override;

  allocator& getAllocator() const noexcept { return *p_alloc_; }
  std::size_t getRefCount() const noexcept { return ref_count_.load(std::memory_order_acquire); }

 private:
  void destroyImp();

  allocator* p_alloc_;                  // holds the object; referenced by it
  std::atomic<std::size_t> ref_count_;  // never below 1 while the object lives
};

// Base of single-owner objects that live in allocator memory: `release`
// destroys the complete object and returns its memory to its allocator.
class allocated_releasable : public releasable {
 public:
  explicit allocated_releasable(allocator& alloc);
  void release() override;
  ~allocated_releasable() override;

  allocator& getAllocator() const noexcept {
    return *reinterpret_cast<allocator*>(word_ & ~static_cast<std::uintptr_t>(1));
  }

 private:
  std::uintptr_t word_;  // the allocator; bit 0 set while release runs
};

// Handlers a host may install; the toolkit never installs them.
// new_handler throws viz::bad_alloc (reported to the out-of-memory hook);
// unexpected_handler ends the process through the host's abort hook.
void new_handler();
[[noreturn]] void unexpected_handler();

namespace impl {

// Throws viz::bad_alloc for an element count that cannot be turned into a
// byte size (arguments: "trying to allocate " and "items: " = items).
[[noreturn]] void throwBadAllocation(std::size_t items);

// The allocators behind viz::exception::default_allocator and
// viz::impl::Locale::locale_allocator, for the classes that own those names.
allocator& getExceptionDefaultAllocator();
allocator& getLocaleAllocator();

// Bridges to the exception classes; their definitions belong with
// viz::bad_alloc.
// Builds viz::bad_alloc(file, line, caller), reported to the out-of-memory
// hook when `report_oom`, lets `alloc` (when not null) add its information
// through addBadAllocInfo(e, n, alignment) and throws it by the throw protocol.
[[noreturn]] void throwAllocatorBadAlloc(allocator* alloc, std::size_t n, std::size_t alignment,
                                         const char* file, int line, const void* caller,
                                         bool report_oom);
// Adds the malloc allocator's description to `e`, in this order: unsigned
// 64-bit "size" = n, text "name" = name, text "type" = type.
void addMallocBadAllocArguments(exception& e, std::uint64_t n, const char* name,
                                const char* type);
// Throws viz::bad_alloc(file, line, caller) with a text argument with the
// empty name = "trying to allocate " and an unsigned 64-bit argument
// "items: " = items.
[[noreturn]] void throwBadAllocationItems(std::size_t items, const char* file, int line,
                                          const void* caller);

}  // namespace impl
}  // namespace viz
