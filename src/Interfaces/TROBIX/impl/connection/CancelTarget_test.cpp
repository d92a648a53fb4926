#include "Interfaces/TROBIX/impl/connection/CancelTarget.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "Interfaces/TROBIX/impl/connection/PhysicalConnection.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// A lock that knows whether it is held and whether it was given back.
class WatchedLock : public Runtime::Spinlock {
 public:
  bool lock() override {
    m_mutex.lock();
    ++m_depth;
    return true;
  }
  bool unlock() override {
    --m_depth;
    m_mutex.unlock();
    return true;
  }
  bool deleteLock() override {
    ++m_deleted;
    return true;
  }
  bool held() const { return m_depth.load() > 0; }
  int deleted() const { return m_deleted.load(); }

 private:
  std::recursive_mutex m_mutex;
  std::atomic<int> m_depth{0};
  std::atomic<int> m_deleted{0};
};

// Hands out `lock` (null: the runtime has none to give).
class WatchedRuntime : public testsupport::FakeRuntime {
 public:
  explicit WatchedRuntime(WatchedLock* lock) : m_lock(lock) {}
  Spinlock* createSpinlock(viz::allocator&) override { return m_lock; }

 private:
  WatchedLock* m_lock;
};

// Notes whether the watched lock was held when a block came back.
class LockNotingAllocator : public viz::testing::BlockCountingAllocator {
 public:
  explicit LockNotingAllocator(const WatchedLock& lock) : m_lock(lock) {}
  void deallocateImpl(void* block, const void* p) noexcept override {
    if (block != nullptr && m_lock.held()) freedUnderLock = true;
    BlockCountingAllocator::deallocateImpl(block, p);
  }
  bool freedUnderLock = false;

 private:
  const WatchedLock& m_lock;
};

// A session whose block comes from `blocks`: its end shows as a deallocation there.
viz::smart_ptr<PhysicalConnection> session(Runtime& runtime, viz::allocator& blocks) {
  const char* host = "h";
  viz::smart_ptr<Location> location;
  new (location, alloc()) Location(host, host + std::strlen(host), 30015, alloc());
  viz::smart_ptr<PhysicalConnection> s;
  new (s, blocks) PhysicalConnection(1, nullptr, nullptr, 0, location, runtime, alloc());
  return s;
}

// A session that ends holding the lock would run its close under a spin lock.
TEST(CancelTarget, TheLastReferenceGoesAfterTheLock) {
  WatchedLock lock;
  WatchedRuntime runtime(&lock);
  LockNotingAllocator blocks(lock);
  CancelTarget target;
  ASSERT_TRUE(target.createLock(runtime, alloc()));
  target.setExecuting(session(runtime, blocks));
  ASSERT_TRUE(target.executing().is_valid());
  ASSERT_EQ(0, blocks.deallocations());

  target.clearExecuting();
  EXPECT_EQ(1, blocks.deallocations());
  EXPECT_FALSE(blocks.freedUnderLock);
  EXPECT_FALSE(target.executing().is_valid());
  EXPECT_FALSE(lock.held());
  target.releaseLock(runtime, alloc());
}

TEST(CancelTarget, ReleasingTheLockDropsTheSessionAndGivesTheLockBackOnce) {
  WatchedLock lock;
  WatchedRuntime runtime(&lock);
  viz::testing::BlockCountingAllocator blocks;
  CancelTarget target;
  ASSERT_TRUE(target.createLock(runtime, alloc()));
  target.setExecuting(session(runtime, blocks));

  target.releaseLock(runtime, alloc());
  EXPECT_EQ(1, blocks.deallocations());
  EXPECT_EQ(1, lock.deleted());
  EXPECT_FALSE(target.hasLock());
  EXPECT_FALSE(lock.held());
  // The connection's destructor gives its locks back again after a failed construction.
  target.releaseLock(runtime, alloc());
  EXPECT_EQ(1, lock.deleted());
}

// A runtime out of locks: the connection reports the failure, and its reset
// still clears the session.
TEST(CancelTarget, WithoutALockTheSessionIsStillForgotten) {
  WatchedRuntime runtime(nullptr);
  viz::testing::BlockCountingAllocator blocks;
  CancelTarget target;
  EXPECT_FALSE(target.createLock(runtime, alloc()));
  EXPECT_FALSE(target.hasLock());
  target.setExecuting(session(runtime, blocks));
  EXPECT_TRUE(target.executing().is_valid());
  target.clearExecuting();
  EXPECT_FALSE(target.executing().is_valid());
  EXPECT_EQ(1, blocks.deallocations());
  target.releaseLock(runtime, alloc());
}

// A cancel copies the session while the round trip sets and clears it: the
// copy is the session or nothing, and it stays usable after the clear.
TEST(CancelTarget, ACancelCopiesTheSessionWhileTheRoundTripClearsIt) {
  testsupport::FakeRuntime runtime;
  CancelTarget target;
  ASSERT_TRUE(target.createLock(runtime, alloc()));
  std::atomic<bool> done{false};
  std::thread canceller([&] {
    while (!done.load()) {
      viz::smart_ptr<PhysicalConnection> copy = target.executing();
      if (!copy.is_valid()) continue;
      EXPECT_EQ(1, copy->getClientConnectionID());
    }
  });
  for (int i = 0; i < 2000; ++i) {
    viz::smart_ptr<PhysicalConnection> s = session(runtime, alloc());
    target.setExecuting(s);
    s = viz::smart_ptr<PhysicalConnection>();  // the target holds the only reference now
    target.clearExecuting();
  }
  done.store(true);
  canceller.join();
  EXPECT_FALSE(target.executing().is_valid());
  target.releaseLock(runtime, alloc());
}

// The state letter /proc gives a thread of this process ('S': asleep).
char threadState(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // The command name in parentheses may hold blanks: the state follows its end.
  const std::size_t end = line.rfind(')');
  return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// A cancel that finds the request being written sleeps until the write
// ends, whichever mark ends it first; a write the peer does not read may
// take that long, and a canceller that spun would hold a core all the while.
// (One that never sleeps keeps this test from ending; the suite's time
// limit reports it.)
TEST(CancelTarget, ACancelSleepsUntilTheSendSettles) {
  struct Case {
    const char* name;
    void (*settle)(CancelTarget&);
  };
  const Case cases[] = {
      {"the reply is awaited", [](CancelTarget& t) { t.setWaiting(true); }},
      {"the write ended", [](CancelTarget& t) { t.setSending(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CancelTarget target;
    target.setSending(true);
    std::atomic<long> tid{0};
    std::atomic<bool> settled{false};
    std::thread canceller([&] {
      tid.store(static_cast<long>(::syscall(SYS_gettid)));
      target.settleSend();
      settled.store(true);
    });
    while (target.settling() == 0 || tid.load() == 0) std::this_thread::yield();
    while (threadState(tid.load()) != 'S') std::this_thread::yield();
    EXPECT_FALSE(settled.load());
    c.settle(target);
    canceller.join();
    EXPECT_TRUE(settled.load());
    EXPECT_EQ(0, target.settling());
  }
  // Nothing to settle: no wait at all.
  CancelTarget idle;
  idle.settleSend();
  idle.setSending(true);
  idle.setWaiting(true);
  idle.settleSend();
  EXPECT_EQ(0, idle.settling());
}

}  // namespace
}  // namespace TROBIX
