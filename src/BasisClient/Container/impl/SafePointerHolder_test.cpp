/*
 * Checks the holder's counting, its replacement of objects and its blocking reset, first on one
 * thread and then with real reader and writer threads. The tests watch the counter through
 * getRefCount(), where the reset bit also shows that a writer has begun.
 */
#include "BasisClient/Container/SafePointerHolder.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "BasisClient/Diagnose/Assert.hpp"
#include "testsupport/TestWaits.hpp"

namespace Container {
namespace {

TEST(SafePointerHolder, HandleHoldsAReferenceUntilDropped) {
  int object = 7;
  SafePointerHolder<int> holder;
  EXPECT_FALSE(holder.getHandle().is_valid());
  EXPECT_EQ(nullptr, holder.set(&object));
  {
    SafePointerHandle<int> a = holder.getHandle();
    SafePointerHandle<int> b = holder.getHandle();
    ASSERT_TRUE(a.is_valid());
    EXPECT_EQ(7, *a);
    EXPECT_EQ(2u, holder.getRefCount());
    // The move hands over b's reference without touching the counter, so it stays at 2 and b's
    // destructor gives nothing back.
    SafePointerHandle<int> moved(std::move(b));
    EXPECT_FALSE(b.is_valid());
    EXPECT_EQ(2u, holder.getRefCount());
    a.dropReference();
    EXPECT_FALSE(a.is_valid());
    EXPECT_EQ(1u, holder.getRefCount());
  }
  EXPECT_EQ(0u, holder.getRefCount());
  EXPECT_EQ(&object, holder.reset());
  EXPECT_EQ(nullptr, holder.reset());
}

TEST(SafePointerHolder, SetAnswersTheOldObject) {
  int first = 1;
  int second = 2;
  SafePointerHolder<int> holder;
  holder.set(&first);
  EXPECT_EQ(&first, holder.set(&second));
  // The temporary handle dies with this statement; a named one still alive would make the reset
  // below wait on its own thread forever.
  EXPECT_EQ(&second, holder.getHandle().get());
  holder.reset();
}

TEST(SafePointerHolder, ResetWaitsForTheLastReader) {
  int object = 1;
  SafePointerHolder<int> holder;
  holder.set(&object);
  SafePointerHandle<int> reader = holder.getHandle();
  std::atomic<bool> done{false};
  std::atomic<pid_t> writerId{0};
  std::thread writer([&] {
    // Stored before reset() sets the bit, so the id is valid once the main thread sees that bit.
    writerId = testsupport::currentThreadId();
    EXPECT_EQ(&object, holder.reset());
    done = true;
  });
  // While the writer waits, the holder hands out no new reference.
  while ((holder.getRefCount() & SafePointerHolder<int>::RESET_BIT) == 0) std::this_thread::yield();
  EXPECT_FALSE(holder.getHandle().is_valid());
  // The writer waits asleep for the last reader.
  EXPECT_TRUE(testsupport::waitUntilAsleep(writerId.load()));
  EXPECT_FALSE(done.load());
  // Takes the counter from RESET_BIT + 1 to RESET_BIT, which is what signals the writer's barrier.
  reader.dropReference();
  writer.join();
  EXPECT_TRUE(done.load());
  EXPECT_EQ(0u, holder.getRefCount());
}

TEST(SafePointerHolder, ManyReadersAndAWriter) {
  int objects[2] = {0, 1};
  SafePointerHolder<int> holder;
  holder.set(&objects[0]);
  std::atomic<bool> stop{false};
  std::thread readers[3];
  for (std::thread& t : readers) {
    t = std::thread([&] {
      while (!stop.load()) {
        SafePointerHandle<int> h = holder.getHandle();
        // An empty handle is normal here, since set() refuses readers while it swaps.
        if (h.is_valid()) {
          EXPECT_TRUE(*h == 0 || *h == 1);
        }
      }
    });
  }
  for (int i = 0; i < 200; ++i) holder.set(&objects[i % 2]);
  stop = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(0u, holder.getRefCount() & ~SafePointerHolder<int>::RESET_BIT);
  holder.reset();
}

}  // namespace
}  // namespace Container
