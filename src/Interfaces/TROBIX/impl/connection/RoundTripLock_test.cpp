#include "Interfaces/TROBIX/impl/connection/RoundTripLock.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

class RoundTripLockTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lock.create(runtime.global_allocator())); }
  void TearDown() override { lock.destroy(runtime.global_allocator()); }

  testsupport::FakeRuntime runtime;
  RoundTripLock lock{runtime};
};

// Holds of one thread nest: only the first takes the mutex, and it is let
// go once, when the last of them ends, whichever of them began first.
TEST_F(RoundTripLockTest, NestedHoldsTakeTheMutexOnceAndTheLastToEndLetsItGo) {
  const int locksBefore = runtime.mutexLocks.load();
  const int releasesBefore = runtime.mutexReleases.load();
  for (const bool outerEndsFirst : {false, true}) {
    SCOPED_TRACE(outerEndsFirst ? "outer hold ends first" : "inner hold ends first");
    const int locks = runtime.mutexLocks.load();
    const int releases = runtime.mutexReleases.load();
    std::optional<RoundTripScope> outer(std::in_place, lock);
    std::optional<RoundTripScope> middle(std::in_place, lock);
    std::optional<RoundTripScope> inner(std::in_place, lock);
    EXPECT_EQ(locks + 1, runtime.mutexLocks.load());
    (outerEndsFirst ? outer : inner).reset();
    middle.reset();
    EXPECT_TRUE(lock.heldByThisThread());
    EXPECT_EQ(releases, runtime.mutexReleases.load());
    (outerEndsFirst ? inner : outer).reset();
    EXPECT_FALSE(lock.heldByThisThread());
    EXPECT_EQ(releases + 1, runtime.mutexReleases.load());
    EXPECT_EQ(locks + 1, runtime.mutexLocks.load());
  }
  // The count starts again with the next first hold.
  { const RoundTripScope again(lock); }
  EXPECT_EQ(locksBefore + 3, runtime.mutexLocks.load());
  EXPECT_EQ(releasesBefore + 3, runtime.mutexReleases.load());
}

// A hold counts for its own lock and its own thread only: another
// connection's lock, or another thread holding this one, is no hold of it.
TEST_F(RoundTripLockTest, HeldOnlyByItsThreadAndOnlyForItsOwnLock) {
  RoundTripLock other(runtime);
  ASSERT_TRUE(other.create(runtime.global_allocator()));
  EXPECT_FALSE(lock.heldByThisThread());
  {
    const RoundTripScope held(lock);
    EXPECT_TRUE(lock.heldByThisThread());
    EXPECT_FALSE(other.heldByThisThread());
    bool heldThere = true;
    bool otherHeldThere = false;
    std::thread([&] {
      heldThere = lock.heldByThisThread();
      // The other lock is free to take while this thread holds `lock`.
      const RoundTripScope otherHeld(other);
      otherHeldThere = other.heldByThisThread();
    }).join();
    EXPECT_FALSE(heldThere);
    EXPECT_TRUE(otherHeldThere);
    EXPECT_FALSE(other.heldByThisThread());
  }
  EXPECT_FALSE(lock.heldByThisThread());
  other.destroy(runtime.global_allocator());
  EXPECT_FALSE(other.isMade());
}

}  // namespace
}  // namespace TROBIX
