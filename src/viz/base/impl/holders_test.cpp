/*
 * Tests objects created into the library's holders: who owns them, how reference counts change,
 * and what is left after a failed allocation or constructor. The test classes count their live
 * instances in g_live, while the fixture's allocator counts blocks and references. TearDown runs
 * once the local holders of a test body are gone and expects no instance and no block to remain,
 * so a leak fails even a test that does not look for it.
 */
#include <atomic>
#include <cstddef>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "testsupport/BlockCountingAllocator.hpp"
#include "viz/base/auto_object.hpp"
#include "viz/base/auto_ptr.hpp"
#include "viz/base/handle.hpp"
#include "viz/base/new.hpp"
#include "viz/base/sharedptr_mem_ref.hpp"
#include "viz/base/smart_ptr.hpp"

namespace viz {
namespace {

using testing::BlockCountingAllocator;

// Atomic because the thread test may destroy its Widget on a worker thread.
std::atomic<int> g_live{0};

// Counts itself in and out, so a lost or doubled destructor call shows in g_live. The virtual
// destructor lets a Widget pointer destroy a Derived.
struct Widget {
  explicit Widget(int v = 0) : value(v) { ++g_live; }
  virtual ~Widget() { --g_live; }
  int value;
};

// The Widget base is complete when the body throws, so its destructor runs and takes the count
// back down.
struct Failing : Widget {
  Failing() : Widget(0) { throw std::runtime_error("constructor failed"); }
};

class Holders : public ::testing::Test {
 protected:
  // g_live outlives the fixture, so a test that failed must not hand its count to the next one.
  void SetUp() override { g_live = 0; }
  void TearDown() override {
    EXPECT_EQ(0, g_live.load());
    EXPECT_EQ(0, alloc_.liveBlocks());
  }
  BlockCountingAllocator alloc_;
};

// ---- smart_ptr ----

TEST_F(Holders, SmartPtrObjectSitsBehindAHeaderAndGoesBackToItsAllocator) {
  smart_ptr<Widget> p;
  Widget* w = new (p, alloc_) Widget(7);
  EXPECT_EQ(w, p.get());
  // Header and object share one block: where a Widget has 16 bytes, 32 are asked for.
  EXPECT_EQ(sizeof(Widget) + 16, alloc_.lastSize());
  EXPECT_EQ(&alloc_, p.get_allocator());
  EXPECT_EQ(1u, p.use_count());
  {
    smart_ptr<Widget> copy = p;
    EXPECT_EQ(2u, p.use_count());
    EXPECT_EQ(7, copy->value);
  }
  EXPECT_EQ(1u, p.use_count());
  p.reset();
  EXPECT_FALSE(p.is_valid());
  EXPECT_EQ(0, g_live.load());
  EXPECT_EQ(reinterpret_cast<char*>(w) - 16, alloc_.lastFreed());
}

TEST_F(Holders, SmartPtrSelfAssignmentChangesNoCount) {
  smart_ptr<Widget> p;
  new (p, alloc_) Widget;
  smart_ptr<Widget>& same = p;
  // The only reference is p's own, so an assignment that released the old object before taking the
  // new one would destroy it here.
  p = same;
  EXPECT_EQ(1u, p.use_count());
  smart_ptr<Widget> other = p;
  p = other;  // the same object through another holder
  EXPECT_EQ(2u, p.use_count());
}

TEST_F(Holders, SmartPtrAssignmentReleasesThePreviousObject) {
  smart_ptr<Widget> a;
  smart_ptr<Widget> b;
  new (a, alloc_) Widget(1);
  new (b, alloc_) Widget(2);
  a = b;
  // Widget 1 had no owner but a and is gone; Widget 2 now has two.
  EXPECT_EQ(1, g_live.load());
  EXPECT_EQ(2, a->value);
  EXPECT_EQ(2u, b.use_count());
}

TEST_F(Holders, CreatingIntoAFullHolderReleasesTheOldObjectEvenIfConstructionFails) {
  smart_ptr<Widget> p;
  new (p, alloc_) Widget(1);
  EXPECT_THROW(new (p, alloc_) Failing, std::runtime_error);
  EXPECT_FALSE(p.is_valid());
  EXPECT_EQ(0, g_live.load());
  // One for the old Widget, released before the new allocation, and one for the block whose
  // constructor threw.
  EXPECT_EQ(2, alloc_.deallocations());
}

TEST_F(Holders, FailedAllocationLeavesEveryHolderEmpty) {
  smart_ptr<Widget> sp;
  auto_ptr<Widget> ap;
  smartptr_handle<allocated_refcounted> h;
  new (sp, alloc_) Widget;
  new (ap, alloc_, sizeof(Widget)) Widget;
  alloc_.setMalfunctionStartCounter(1);
  // The holder is still full here. Creation releases the old Widget before it allocates, so the
  // failure leaves the holder empty and not with its former object.
  EXPECT_EQ(nullptr, new (std::nothrow, sp, alloc_) Widget);
  EXPECT_EQ(nullptr, new (std::nothrow, ap, alloc_, sizeof(Widget)) Widget);
  EXPECT_FALSE(sp.is_valid());
  EXPECT_FALSE(ap.is_valid());
  EXPECT_THROW(new (sp, alloc_) Widget, bad_alloc);
  EXPECT_THROW(new (ap, alloc_, sizeof(Widget)) Widget, bad_alloc);
  EXPECT_THROW(new (h, alloc_, sizeof(allocated_refcounted)) allocated_refcounted(alloc_),
               bad_alloc);
  EXPECT_FALSE(h.is_valid());
  EXPECT_EQ(0, alloc_.allocations() - alloc_.deallocations());
}

TEST_F(Holders, LastCopyDroppedOnAnotherThreadFreesWithTheCreatingAllocator) {
  smart_ptr<Widget> p;
  new (p, alloc_) Widget(3);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each copy is taken while p still holds the object, so the count cannot reach zero early. The
    // lambda is mutable because it resets its own capture.
    threads.emplace_back([copy = p]() mutable {
      for (int i = 0; i < 1000; ++i) {
        smart_ptr<Widget> again = copy;
        EXPECT_EQ(3, again->value);
      }
      copy.reset();
    });
  }
  // Dropped while the threads may still be running, so the last reference can go on any of them;
  // there must be exactly one deallocation whichever it is.
  p.reset();
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, g_live.load());
  EXPECT_EQ(1, alloc_.deallocations());
}

// ---- auto_ptr ----

struct Base2 {
  virtual ~Base2() = default;
  char pad[24] = {};
};
// Base2 comes first, so the Widget part lies past the start of the object: 32 bytes in, with an
// 8-byte vtable pointer and the 24 bytes of pad.
struct Derived : Base2, Widget {
  Derived() : Widget(5) {}
};

TEST_F(Holders, AutoPtrCopyTransfersOwnership) {
  auto_ptr<Widget> a;
  new (a, alloc_, sizeof(Widget)) Widget(4);
  EXPECT_EQ(&alloc_, a.get_allocator());
  // Copying empties the source and takes the allocator along with the object, so just one holder
  // frees it.
  auto_ptr<Widget> b(a);
  EXPECT_FALSE(a.is_valid());
  EXPECT_EQ(4, b->value);
  auto_ptr<Widget> c;
  c = b;
  EXPECT_FALSE(b.is_valid());
  EXPECT_EQ(&alloc_, c.get_allocator());
  EXPECT_EQ(1, g_live.load());
}

TEST_F(Holders, AutoPtrFreesTheCompleteObject) {
  auto_ptr<Widget> p;
  void* memory = alloc_.allocate(sizeof(Derived));
  Widget* w = new (memory) Derived;
  EXPECT_NE(memory, static_cast<void*>(w));
  // The holder is given only the address of the Widget part, yet the allocator must get back the
  // start of the Derived.
  p.reset(w, alloc_);
  p.reset();
  EXPECT_EQ(memory, alloc_.lastFreed());
}

TEST_F(Holders, AutoPtrReleaseGivesUpWithoutFreeing) {
  auto_ptr<Widget> p;
  Widget* w = new (p, alloc_, sizeof(Widget)) Widget;
  EXPECT_EQ(w, p.release());
  EXPECT_FALSE(p.is_valid());
  EXPECT_EQ(1, g_live.load());
  // After release no holder owns the Widget, so the test destroys it; otherwise TearDown would
  // find it alive.
  default_deleter::destroy(w, &alloc_);
}

TEST_F(Holders, AutoPtrOfCharactersOnlyDeallocates) {
  auto_ptr<char> text(static_cast<char*>(alloc_.allocate(10)), alloc_);
  text.reset();
  EXPECT_EQ(1, alloc_.deallocations());
}

TEST_F(Holders, AutoPtrConstructorFailureLeavesTheHolderEmpty) {
  auto_ptr<Widget> p;
  // The matching operator delete clears the holder; without that, p's destructor would go on to
  // destroy an object that was never completed.
  EXPECT_THROW(new (p, alloc_, sizeof(Failing)) Failing, std::runtime_error);
  EXPECT_FALSE(p.is_valid());
}

TEST_F(Holders, MakeAutoBuildsIntoAHolderAndGivesTheMemoryBackWhenConstructionFails) {
  {
    auto_ptr<Widget> p = make_auto<Widget>(alloc_, 7);
    ASSERT_TRUE(p.is_valid());
    EXPECT_EQ(7, p->value);
    EXPECT_EQ(1, g_live.load());
    EXPECT_EQ(1, alloc_.liveBlocks());
  }
  EXPECT_THROW(make_auto<Failing>(alloc_), std::runtime_error);
  EXPECT_EQ(0, alloc_.liveBlocks());
  alloc_.setMalfunctionStartCounter(1);
  try {
    make_auto<Widget>(alloc_, 1);
    ADD_FAILURE() << "no bad_alloc";
  } catch (const bad_alloc& e) {
    e.mark_processed();
  }
  alloc_.setMalfunctionStartCounter(0);
  EXPECT_EQ(0, g_live.load());
}

// ---- handles ----

class Counted : public allocated_refcounted {
 public:
  explicit Counted(allocator& a) : allocated_refcounted(a) { ++g_live; }
  ~Counted() override { --g_live; }
};

// The base is already built when this throws, so its destructor runs; the test checks that no
// allocator reference stays behind.
class Throws : public allocated_refcounted {
 public:
  explicit Throws(allocator& a) : allocated_refcounted(a) { throw std::runtime_error("no"); }
};

TEST_F(Holders, RefcountedHandleCountsReferences) {
  refcounted_handle<Counted> h;
  Counted* c = new (h, alloc_, sizeof(Counted)) Counted(alloc_);
  EXPECT_EQ(c, h.get());
  {
    refcounted_handle<Counted> second = h.copy();
    EXPECT_EQ(2u, c->getRefCount());
    // from_object adds a reference and does not take over an existing one, so the count goes from
    // 2 to 3.
    refcounted_handle<Counted> third = refcounted_handle<Counted>::from_object(*c);
    EXPECT_EQ(3u, c->getRefCount());
  }
  EXPECT_EQ(1u, c->getRefCount());
  // The living object keeps a reference to its allocator and gives it back when destroyed.
  EXPECT_EQ(1, alloc_.refs());
  h.reset();
  EXPECT_EQ(0, g_live.load());
  EXPECT_EQ(0, alloc_.refs());
}

TEST_F(Holders, HandleConstructorFailureLeavesTheHandleEmpty) {
  refcounted_handle<Throws> h;
  EXPECT_THROW(new (h, alloc_, sizeof(Throws)) Throws(alloc_), std::runtime_error);
  EXPECT_FALSE(h.is_valid());
  EXPECT_EQ(0, alloc_.refs());
}

TEST_F(Holders, ReleasableHandleYieldsOwnership) {
  releasable_handle<Counted> h;
  new (h, alloc_, sizeof(Counted)) Counted(alloc_);
  // From here c lives without an owner. The first cas finds the handle null and stores c, the
  // second finds c there and fails, and the handle releases c at the end of the test.
  Counted* c = h.yieldOwnership();
  EXPECT_FALSE(h.is_valid());
  EXPECT_TRUE(h.cas(nullptr, c));
  EXPECT_FALSE(h.cas(nullptr, c));
  EXPECT_EQ(c, h.get());
}

TEST_F(Holders, SmartptrHandleResetToTheSameObjectChangesNothing) {
  smartptr_handle<Counted> h;
  Counted* c = new (h, alloc_, sizeof(Counted)) Counted(alloc_);
  EXPECT_EQ(1u, c->getRefCount());
  // Releasing first would destroy the object, and only adding a reference would leave a count of
  // 2.
  h.reset_(c);
  EXPECT_EQ(1u, c->getRefCount());
  smartptr_handle<Counted> other = h.copy();
  EXPECT_EQ(2u, c->getRefCount());
  smartptr_handle<Counted> empty;
  // The reference now lies with the handle named empty, so resetting that one takes the count from
  // 2 to 1.
  other.swap(empty);
  EXPECT_FALSE(other.is_valid());
  empty.reset();
  EXPECT_EQ(1u, c->getRefCount());
  h.reset_(nullptr);
  EXPECT_EQ(0, g_live.load());
}

TEST_F(Holders, AllocatorHandlesHoldAReference) {
  const tesk_component component = TC_OTHER;
  {
    allocator::handle sub = alloc_.createSubAllocator("sub", component);
    allocator::handle copy = sub.copy();
    EXPECT_EQ(2, alloc_.refs());
  }
  EXPECT_EQ(0, alloc_.refs());
}

// ---- shared-pointer holders ----

// A minimal holder: a counter block from the same allocator.
struct SharedHolder {
  // Must stay the first member: reconstruct turns its address back into that of the holder.
  void* counter = nullptr;
  impl::EnablerNode node{nullptr};
  bool refuse = false;

  static bool reconstruct(const sharedptr_mem_ref& ref, void*, allocator& alloc) {
    SharedHolder* self = reinterpret_cast<SharedHolder*>(ref.pp_refcounter_);
    // Refuses before allocating, so the operator new has only the object block to give back.
    if (self->refuse) return false;
    *ref.pp_refcounter_ = alloc.allocate(16);
    return true;
  }
  // The result points into this holder, which must stay in place while it is used.
  sharedptr_mem_ref ref() {
    static_assert(offsetof(SharedHolder, counter) == 0, "counter first");
    return sharedptr_mem_ref{&reconstruct, &counter, &node};
  }
};

// Links its node in as the new head before throwing, so undoSharedPtr has a node to take out.
struct ThrowingWithNode : Widget {
  explicit ThrowingWithNode(impl::EnablerNode* node) {
    node->p_next_ = impl::tlsThisPointer;
    impl::tlsThisPointer = node;
    throw std::runtime_error("late failure");
  }
};

TEST_F(Holders, SharedPtrCreationFailureUndoesEverything) {
  SharedHolder holder;
  Widget* w = new (holder.ref(), alloc_) Widget(1);
  EXPECT_NE(nullptr, holder.counter);
  // SharedHolder frees nothing itself, so object and counter block are given back by hand.
  w->~Widget();
  alloc_.deallocate(w);
  alloc_.deallocate(holder.counter);

  SharedHolder throwing;
  EXPECT_THROW(new (throwing.ref(), alloc_) ThrowingWithNode(&throwing.node), std::runtime_error);
  EXPECT_EQ(nullptr, throwing.counter);
  EXPECT_EQ(nullptr, impl::tlsThisPointer);

  SharedHolder refusing;
  refusing.refuse = true;
  // The Widget constructor is never reached; TearDown checks that the object block went back.
  EXPECT_THROW(new (refusing.ref(), alloc_) Widget, bad_alloc);
  EXPECT_EQ(nullptr, new (std::nothrow, refusing.ref(), alloc_) Widget);
}

// ---- auto_object ----

TEST_F(Holders, AutoObjectRunsTheVirtualDestructor) {
  auto_object<Widget> o;
  EXPECT_FALSE(o.is_valid());
  Derived* d = o.construct<Derived>();
  // Derived holds its Widget part at an offset, so get must return the converted address, not the
  // start of the object.
  EXPECT_EQ(static_cast<Widget*>(d), o.get());
  EXPECT_EQ(5, o->value);
  EXPECT_EQ(1, g_live.load());
  o.construct<Widget>(9);  // replaces the held object
  // Still one: the Derived was destroyed when the new Widget took its place.
  EXPECT_EQ(1, g_live.load());
  o.reset();
  EXPECT_EQ(0, g_live.load());
  EXPECT_EQ(0, alloc_.allocations());
}

}  // namespace
}  // namespace viz
