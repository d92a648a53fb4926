/*
 * The tests drive the allocator base class through a counting allocator, which reports the last
 * size, alignment, live blocks and references it saw, and the process-wide malloc allocator
 * through its visible results. Failures are injected with a malfunction counter: a test arms it,
 * expects null or bad_alloc, and sets it to 0 before it needs memory again. The later tests place
 * counted and single-owner objects in allocator memory and follow release through destructor,
 * freed block and dropped allocator reference. Inner scopes end handles and objects before the
 * counts are read, and every allocator is declared before what refers to it.
 */
#include "viz/base/allocator.hpp"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/impl/VizMallocAllocator.hpp"
#include "viz/base/new.hpp"
#include "viz/base/viz_error_codes.hpp"

namespace viz {
namespace {

using testing::BlockCountingAllocator;
using viz_extern::VizMallocAllocator;

// The alignment must not be 0, as the modulo would divide by zero. Null passes as aligned, since 0
// % n is 0, so this is no substitute for a null check.
bool isAligned(const void* p, std::size_t alignment) {
  return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

TEST(Allocator, ZeroBytesGiveABlockOfOne) {
  BlockCountingAllocator alloc;
  void* p = alloc.allocate(0);
  ASSERT_NE(nullptr, p);
  // The base class raises the size from 0 to 1 before the request reaches the allocator, in both
  // the throwing and the null-returning form. A valid empty request thus gets a real block, and
  // null stays a sign of failure.
  EXPECT_EQ(1u, alloc.lastSize());
  void* q = alloc.allocateNoThrow(0);
  ASSERT_NE(nullptr, q);
  EXPECT_EQ(1u, alloc.lastSize());
  alloc.deallocate(p);
  alloc.deallocate(q);

  allocator& global = allocator::global_allocator();
  void* g = global.allocate(0);
  EXPECT_NE(nullptr, g);
  global.deallocate(g);
  global.deallocate(nullptr);  // harmless
}

// The requested size is the larger of n and the alignment: 3 bytes at 64 ask for 64, 5000 bytes at
// 4096 ask for 5000, and 0 bytes at 16 ask for 16.
struct AlignedCase {
  std::size_t n;
  std::size_t alignment;
  std::size_t requested;  // what reaches the allocator
};
const AlignedCase kAlignedCases[] = {
    {3, 64, 64},       // smaller than the alignment: the alignment is asked for
    {0, 16, 16},
    {100, 4096, 4096},
    {5000, 4096, 5000},
    {1, 8, 8},
    {24, 4, 24},       // below the size of a pointer
};

TEST(Allocator, AlignedBlocksHonourTheAlignment) {
  for (const AlignedCase& c : kAlignedCases) {
    SCOPED_TRACE(::testing::Message() << c.n << " bytes aligned to " << c.alignment);
    BlockCountingAllocator counting;
    // Where a pointer has 8 bytes, the row {24, 4} skips the counting allocator and runs on the
    // global one alone.
    if (c.alignment >= sizeof(void*)) {
      void* p = counting.allocateAligned(c.n, c.alignment);
      EXPECT_EQ(c.requested, counting.lastSize());
      EXPECT_EQ(c.alignment, counting.lastAlignment());
      EXPECT_TRUE(isAligned(p, c.alignment));
      counting.deallocate(p);
    }
    allocator& global = allocator::global_allocator();
    void* p = global.allocateAligned(c.n, c.alignment);
    ASSERT_NE(nullptr, p);
    EXPECT_TRUE(isAligned(p, c.alignment));
    // For the row {3, 64} this writes 64 bytes, not 3, so the malloc allocator has to raise the
    // size as the counting one does.
    std::memset(p, 0xab, c.requested);  // the whole request is usable
    global.deallocate(p);
    void* q = global.allocateAlignedNoThrow(c.n, c.alignment);
    ASSERT_NE(nullptr, q);
    EXPECT_TRUE(isAligned(q, c.alignment));
    global.deallocate(q);
  }
}

TEST(Allocator, InvalidAlignmentFails) {
  allocator& global = allocator::global_allocator();
  // An alignment must be a power of two. 24 is a multiple of 8 but no power of two, and 0 is
  // refused as well rather than taken as "no alignment".
  EXPECT_EQ(nullptr, global.allocateAlignedNoThrow(10, 24));
  EXPECT_EQ(nullptr, global.allocateAlignedNoThrow(10, 0));
  try {
    global.allocateAligned(10, 24);
    FAIL() << "no exception";
  } catch (const viz::bad_alloc& e) {
    // A bad alignment carries the same error code as exhausted memory, so a handler cannot tell
    // the two apart by the code.
    EXPECT_TRUE(e.is_identified_by(viz__ERR_VIZ_NOMEMORY()));
  }
}

TEST(Allocator, ElementCountOverflowThrowsBadAlloc) {
  // The helper is called directly with the largest size_t, which checks the exception type without
  // building a container of that size.
  EXPECT_THROW(impl::throwBadAllocation(SIZE_MAX), viz::bad_alloc);
}

TEST(Allocator, MalfunctionCounterFailsFromTheSetCountOn) {
  // Calls count from 1, so expected[i] belongs to call i + 1. A start of 3 lets calls 1 and 2 pass
  // and fails calls 3 to 6; a start of 0 turns the injection off.
  const struct {
    std::uint32_t start;
    bool expected[6];
  } kCases[] = {
      {0, {false, false, false, false, false, false}},
      {1, {true, true, true, true, true, true}},
      {3, {false, false, true, true, true, true}},
      {5, {false, false, false, false, true, true}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.start);
    BlockCountingAllocator alloc;
    alloc.setMalfunctionStartCounter(c.start);
    for (int i = 0; i < 6; ++i) {
      // Cleared before each call so that an ENOMEM left by the previous round cannot satisfy the
      // check below.
      errno = 0;
      const bool failed = alloc.reportAllocationAndHandleFailingModeDueToMalfunctionStartCounter();
      EXPECT_EQ(c.expected[i], failed) << "call " << i + 1;
      if (failed) {
        EXPECT_EQ(ENOMEM, errno);
      }
    }
  }
}

TEST(Allocator, InjectedFailureReachesBothEntryPointForms) {
  BlockCountingAllocator alloc;
  // The first allocation succeeds and the next three fail. The failure does not wear off after one
  // call, which lets one setting cover the null, throwing and aligned forms in turn.
  alloc.setMalfunctionStartCounter(2);
  void* first = alloc.allocate(10);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(nullptr, alloc.allocateNoThrow(10));
  EXPECT_THROW(alloc.allocate(10), bad_alloc);
  EXPECT_THROW(alloc.allocateAligned(10, 16), bad_alloc);
  // Setting the counter to 0 makes the same allocator usable again. The final live count of 0 also
  // shows that the failed calls left no block behind.
  alloc.setMalfunctionStartCounter(0);
  void* again = alloc.allocate(10);
  EXPECT_NE(nullptr, again);
  alloc.deallocate(first);
  alloc.deallocate(again);
  EXPECT_EQ(0, alloc.liveBlocks());
}

TEST(Allocator, ReallocOfTheMallocAllocatorResizesAndKeepsContent) {
  allocator& global = allocator::global_allocator();
  char* p = static_cast<char*>(global.realloc(nullptr, 10));  // null: a fresh block
  ASSERT_NE(nullptr, p);
  std::memcpy(p, "0123456789", 10);
  const std::size_t sizes[] = {100000, 5, 64, 1};
  for (std::size_t n : sizes) {
    SCOPED_TRACE(n);
    p = static_cast<char*>(global.realloc(p, n));
    ASSERT_NE(nullptr, p);
    // Shrinking to 5 loses the later bytes for good, so growing to 64 afterwards still compares 5.
    // At size 1 a single byte is left to compare.
    EXPECT_EQ(0, std::memcmp(p, "0123456789", n < 5 ? n : 5));
  }
  p = static_cast<char*>(global.reallocThrow(p, 4000));
  ASSERT_NE(nullptr, p);
  // The last size in the loop was 1, so the first character is the one byte that must survive this
  // growth.
  EXPECT_EQ('0', p[0]);
  // Null means success here: the block is already freed, and p must not be deallocated afterwards.
  EXPECT_EQ(nullptr, global.reallocThrow(p, 0));  // frees, no throw
}

TEST(Allocator, ReallocToZeroFreesTheBlock) {
  BlockCountingAllocator alloc;
  void* p = alloc.allocate(32);
  // The generic realloc treats size 0 as a free too, so the live count drops to 0 without a
  // deallocate call.
  EXPECT_EQ(nullptr, alloc.realloc(p, 0));
  EXPECT_EQ(0, alloc.liveBlocks());
}

TEST(Allocator, GenericReallocMovesOnlyWhenWorthIt) {
  BlockCountingAllocator alloc;
  char* p = static_cast<char*>(alloc.allocate(200));
  // The limit comes from the reported block size rather than from 200, so the test holds if the
  // allocator rounds sizes up. With a block of 200, a request for 101 stays in place and one for
  // 20 moves.
  const std::size_t old = alloc.getBlockSize(p);
  std::memset(p, 'x', 200);
  // Within the block and more than half of it: the block stays.
  EXPECT_EQ(p, alloc.realloc(p, old / 2 + 1));
  // Shrinking to half or less moves to a smaller block and keeps the prefix.
  char* q = static_cast<char*>(alloc.realloc(p, 20));
  ASSERT_NE(nullptr, q);
  EXPECT_NE(p, q);
  EXPECT_EQ(std::string(20, 'x'), std::string(q, 20));
  char* r = static_cast<char*>(alloc.realloc(q, 1000));
  ASSERT_NE(nullptr, r);
  // The 20 bytes carried over are the defined ones; the rest of the 1000 has no set content.
  EXPECT_EQ(std::string(20, 'x'), std::string(r, 20));
  alloc.deallocate(r);
  EXPECT_EQ(0, alloc.liveBlocks());
}

TEST(Allocator, FailedReallocLeavesTheOldBlockValid) {
  // No malfunction counter is set here. Constructing the allocator with false is enough to make
  // realloc fail, while plain allocation still works.
  BlockCountingAllocator unknown_sizes(false);
  char* p = static_cast<char*>(unknown_sizes.allocate(8));
  // Eight bytes include the terminating zero, which the string comparison after the failed calls
  // relies on.
  std::memcpy(p, "abcdefg", 8);
  EXPECT_EQ(nullptr, unknown_sizes.realloc(p, 100));
  EXPECT_THROW(unknown_sizes.reallocThrow(p, 100), bad_alloc);
  EXPECT_STREQ("abcdefg", p);
  unknown_sizes.deallocate(p);

  BlockCountingAllocator failing;
  char* q = static_cast<char*>(failing.allocate(8));
  std::memcpy(q, "abcdefg", 8);
  // Armed after the first allocation, so q exists before requests begin to fail. The new size is
  // far beyond the block, which rules out staying in place.
  failing.setMalfunctionStartCounter(1);
  EXPECT_EQ(nullptr, failing.realloc(q, 100000));
  EXPECT_STREQ("abcdefg", q);
  failing.deallocate(q);
  EXPECT_EQ(0, failing.liveBlocks());
}

TEST(Allocator, ReservationsAlwaysFail) {
  BlockCountingAllocator alloc;
  errno = 0;
  EXPECT_EQ(nullptr, alloc.allocateViaReservationsNoThrow(10, nullptr));
  EXPECT_EQ(ENOMEM, errno);
  // Plain allocate turns 0 bytes into a block of one, but a reservation for 0 bytes still throws.
  EXPECT_THROW(alloc.allocateViaReservations(0, nullptr), bad_alloc);
  EXPECT_THROW(alloc.allocateAlignedViaReservations(10, 64, nullptr), bad_alloc);
}

TEST(Allocator, DefaultFactoriesShareOrRefuse) {
  BlockCountingAllocator alloc;
  const tesk_component component = TC_OTHER;
  {
    allocator::handle sub = alloc.createSubAllocator("sub", component);
    EXPECT_EQ(&alloc, sub.get());
    // The base class hands itself out as the sub-allocator, and the handle holds one reference.
    // The temporary allocator is the same object again and makes it 2; leaving the scope brings it
    // back to 0.
    EXPECT_EQ(1, alloc.refs());
    allocator::handle temp = alloc.createTempAllocator("temp", false, false);
    EXPECT_EQ(2, alloc.refs());
  }
  EXPECT_EQ(0, alloc.refs());
  // Block and exec allocators are refused with an exception instead of being answered with the
  // shared allocator.
  EXPECT_THROW(alloc.createBlockAllocator("block", 64, component), bad_alloc);
  EXPECT_THROW(alloc.createExecAllocator("exec", component), bad_alloc);
  // The search starts at the allocator itself, so one that is not temporary is its own result.
  EXPECT_EQ(&alloc, alloc.getNonTempParentAllocator());
}

// Reports itself as temporary and names a parent, which is what the search for a non-temporary
// allocator reads. Allocation stays that of the counting base.
class TempAllocator : public BlockCountingAllocator {
 public:
  explicit TempAllocator(allocator* parent) : parent_(parent) {}
  bool isTempAllocator() const override { return true; }
  allocator* getParentAllocator() const override { return parent_; }

 private:
  // Borrowed, without a reference taken: the parent has to outlive this object.
  allocator* parent_;
};

TEST(Allocator, NonTempParentSkipsTemporaryAllocators) {
  BlockCountingAllocator root;
  TempAllocator middle(&root);
  TempAllocator top(&middle);
  // The walk passes top and middle, which are temporary, and stops at root. The orphan below runs
  // out of parents while still temporary and yields null, so callers must expect that result.
  EXPECT_EQ(&root, top.getNonTempParentAllocator());
  TempAllocator orphan(nullptr);
  EXPECT_EQ(nullptr, orphan.getNonTempParentAllocator());
}

TEST(MallocAllocator, EveryProcessWideAccessorIsTheSingleton) {
  allocator* const all[] = {
      &allocator::global_allocator(),        &allocator::internal_global_allocator(),
      &allocator::null_allocator(),          &allocator::composite_allocator(),
      &allocator::allocate_only_allocator(), &allocator::adaptor_allocator(),
      &get_emergency_allocator(),            &impl::getExceptionDefaultAllocator(),
      &impl::getLocaleAllocator(),
  };
  for (allocator* a : all) {
    // The addresses are compared, so a separate instance behind one accessor would fail even if it
    // behaved the same.
    EXPECT_EQ(&VizMallocAllocator::instance(), a);
  }
  EXPECT_STREQ("VizMallocAllocator", allocator::global_allocator().getName());
  EXPECT_EQ(nullptr, allocator::global_allocator().getParentAllocator());
}

TEST(MallocAllocator, ReleasingTheGlobalAllocatorNeverDestroysIt) {
  allocator& global = allocator::global_allocator();
  global.addReference();
  // One reference was taken and 100 are given back, so a wrong release cannot end the life of the
  // process-wide object. The calls below prove that it still works.
  for (int i = 0; i < 100; ++i) global.release();
  EXPECT_STREQ("VizMallocAllocator", global.getName());
  void* p = global.allocate(16);
  EXPECT_NE(nullptr, p);
  global.deallocate(p);
}

TEST(MallocAllocator, StatisticsAreEmpty) {
  const allocator_statistics& s = allocator::global_allocator().getStatistics();
  EXPECT_EQ(0u, s.bytes_in_use);
  EXPECT_EQ(0u, s.blocks_in_use);
}

// The expected alignment is the block size when that is a power of two, as with 512 or 64. Other
// sizes such as 3000 and 48 give 0, and a block size of 0 gives 4096.
struct BlockCase {
  std::size_t block_size;
  std::size_t alignment;  // 0: plain malloc
};
const BlockCase kBlockCases[] = {
    {0, 4096}, {3000, 0}, {512, 512}, {1, 1}, {4, 4}, {64, 64}, {48, 0},
};

TEST(MallocAllocator, BlockAllocatorsAlignTheirBlocks) {
  const tesk_component component = TC_OTHER;
  for (const BlockCase& c : kBlockCases) {
    SCOPED_TRACE(c.block_size);
    allocator::handle child =
        allocator::global_allocator().createBlockAllocator("child", c.block_size, component);
    ASSERT_TRUE(child.is_valid());
    EXPECT_STREQ("child", child->getName());
    EXPECT_EQ(c.alignment, child->getAlignmentSize());
    EXPECT_EQ(&allocator::global_allocator(), child->getParentAllocator());
    for (int i = 0; i < 4; ++i) {
      // A block size of 0 names no size to request, so 10 bytes stand in for it.
      void* p = child->allocate(c.block_size == 0 ? 10 : c.block_size);
      ASSERT_NE(nullptr, p);
      // An alignment of 0 would divide by zero in isAligned.
      if (c.alignment != 0) {
        EXPECT_TRUE(isAligned(p, c.alignment));
      }
      child->deallocate(p);
    }
  }
}

TEST(MallocAllocator, BlockAllocatorReallocKeepsAlignmentAndContent) {
  const tesk_component component = TC_OTHER;
  allocator::handle child = allocator::global_allocator().createBlockAllocator("c", 512, component);
  char* p = static_cast<char*>(child->allocate(100));
  std::memcpy(p, "payload", 8);
  p = static_cast<char*>(child->reallocThrow(p, 5000));
  // C realloc promises no more than the alignment of ordinary types, so a grown block has to be
  // brought back to 512 explicitly. The 5000 bytes also show that the child accepts sizes above
  // its block size.
  EXPECT_TRUE(isAligned(p, 512));
  EXPECT_STREQ("payload", p);
  child->deallocate(p);
}

TEST(MallocAllocator, BlockAllocatorLivesWhileReferenced) {
  const tesk_component component = TC_OTHER;
  allocator::handle child = allocator::global_allocator().createBlockAllocator("c", 0, component);
  // Both handles refer to one child, and each holds a reference to it.
  allocator::handle second = child.copy();
  child.reset();  // one reference left
  EXPECT_STREQ("c", second->getName());
  // The last release returns the child's memory to its parent (the sanitizer
  // build reports a leak otherwise).
}

// ---- Objects in allocator memory ----

struct Tracker {
  // Kept outside the counted object so that the number can still be read after that object's
  // memory is gone.
  int destroyed = 0;
};

class Shared : public allocated_refcounted {
 public:
  Shared(allocator& alloc, Tracker* tracker) : allocated_refcounted(alloc), tracker_(tracker) {}
  ~Shared() override { ++tracker_->destroyed; }

 private:
  Tracker* tracker_;
};

// The counted base is not at the start of the object.
struct Padding {
  // The virtual destructor matters for the layout: under the common C++ ABI a base without virtual
  // functions would let Shared take offset 0, and the test would no longer cover a shifted base.
  virtual ~Padding() = default;
  char bytes[40] = {};
};
class Offset : public Padding, public Shared {
 public:
  using Shared::Shared;
};

TEST(AllocatedRefcounted, LastReleaseDestroysAndFreesFromItsAllocator) {
  BlockCountingAllocator alloc;
  Tracker tracker;
  void* memory = alloc.allocate(sizeof(Offset));
  Offset* object = new (memory) Offset(alloc, &tracker);
  Shared* base = object;
  // Guards the premise of the test: base must differ from the block's start, otherwise freeing the
  // wrong address would go unnoticed.
  EXPECT_NE(memory, static_cast<void*>(base));
  EXPECT_EQ(1, alloc.refs());

  base->addReference();
  // The object starts with one reference, so adding one gives 2. The first release leaves object
  // and block alone, and the second ends both.
  EXPECT_EQ(2u, base->getRefCount());
  base->release();
  EXPECT_EQ(0, tracker.destroyed);
  EXPECT_EQ(1, alloc.liveBlocks());

  base->release();
  EXPECT_EQ(1, tracker.destroyed);
  EXPECT_EQ(0, alloc.liveBlocks());
  EXPECT_EQ(memory, alloc.lastFreed());  // the start of the complete object
  EXPECT_EQ(0, alloc.refs());
}

TEST(AllocatedRefcounted, DirectDestructionDropsTheAllocatorReference) {
  BlockCountingAllocator alloc;
  Tracker tracker;
  {
    // The destructor alone gives the allocator reference back. Calling release on such an object
    // would hand stack memory to the allocator.
    Shared on_stack(alloc, &tracker);
    EXPECT_EQ(1, alloc.refs());
  }
  EXPECT_EQ(1, tracker.destroyed);
  EXPECT_EQ(0, alloc.refs());
}

// Has no count of its own: a single release destroys the object and frees its block, so exactly
// one owner may call it.
class Single : public allocated_releasable {
 public:
  Single(allocator& alloc, Tracker* tracker) : allocated_releasable(alloc), tracker_(tracker) {}
  ~Single() override { ++tracker_->destroyed; }

 private:
  Tracker* tracker_;
};

TEST(AllocatedReleasable, ReleaseDestroysAndFrees) {
  BlockCountingAllocator alloc;
  Tracker tracker;
  Single* object = new (alloc.allocate(sizeof(Single))) Single(alloc, &tracker);
  EXPECT_EQ(&alloc, &object->getAllocator());
  EXPECT_EQ(1, alloc.refs());
  object->release();
  EXPECT_EQ(1, tracker.destroyed);
  EXPECT_EQ(0, alloc.liveBlocks());
  EXPECT_EQ(0, alloc.refs());
  {
    Single on_stack(alloc, &tracker);
  }
  EXPECT_EQ(0, alloc.refs());
}

}  // namespace
}  // namespace viz
