/*
 * Checks the barrier's state changes in both orders of wait and signal, its misuse errors and its
 * reuse, then the set and wait of the registry's lock event. Tests that need a blocked waiter run
 * it on a second thread and hold back the signal until the waiter shows up, in the barrier's state
 * or as a sleeping thread.
 */
#include "BasisClient/Synchronization/Barrier.hpp"

#include <atomic>
#include <thread>

#include "BasisClient/Container/FastRegistry.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"
#include "testsupport/TestWaits.hpp"

namespace Synchronization {
namespace {

using BasisTest::argOf;
using BasisTest::messageOf;
using BasisTest::raisedBy;

TEST(Barrier, SignalBeforeWaitLetsTheWaitPass) {
  Barrier barrier;
  barrier.signal();
  EXPECT_EQ(Barrier::BARRIER_SIGNAL_BEFORE_WAIT, barrier.getState());
  barrier.wait();
  EXPECT_EQ(Barrier::BARRIER_SIGNAL_AND_WAITED, barrier.getState());
}

TEST(Barrier, WaiterIsResumedBySignaller) {
  Barrier barrier;
  int data = 0;
  std::thread waiter([&] {
    barrier.wait();
    EXPECT_EQ(42, data);
  });
  // The waiter's context appears in the word once it waits.
  while (barrier.getState() == Barrier::BARRIER_INITIAL) std::this_thread::yield();
  // A plain int is enough: the waiter reads it after wait has seen the state that signal stored,
  // which orders this write before the read.
  data = 42;
  barrier.signal();
  waiter.join();
  EXPECT_EQ(Barrier::BARRIER_SIGNAL_AND_WAITED, barrier.getState());
}

// A refused call leaves the state as it was, so the wait after the failed second signal still
// passes. Once the cycle is complete, a further signal and a further wait are both refused.
TEST(Barrier, SignalledTwiceRaises) {
  Barrier barrier;
  barrier.signal();
  const Diagnose::AssertError e = raisedBy([&] { barrier.signal(); });
  EXPECT_EQ(1000000, e.error_no());
  EXPECT_EQ("signaled twice", argOf(e, "msg"));
  EXPECT_EQ("<signal_before_wait>", argOf(e, "name"));
  EXPECT_EQ(0u, messageOf(e).find("Invalid use of barrier: signaled twice, context "));
  barrier.wait();
  EXPECT_EQ("<signal_and_waited>", argOf(raisedBy([&] { barrier.signal(); }), "name"));
  EXPECT_EQ("already waited", argOf(raisedBy([&] { barrier.wait(); }), "msg"));
}

TEST(Barrier, ResetForReuse) {
  Barrier barrier;
  barrier.resetForReuse();  // from INITIAL
  barrier.signal();
  EXPECT_EQ("cannot be reset while being used",
            argOf(raisedBy([&] { barrier.resetForReuse(); }), "msg"));
  barrier.wait();
  barrier.resetForReuse();
  EXPECT_EQ(Barrier::BARRIER_INITIAL, barrier.getState());
  // Completes a second cycle, which shows the reset barrier works and leaves it in a state its
  // destructor accepts.
  barrier.signal();
  barrier.wait();
}

TEST(Barrier, DestructorReportsAnUnfinishedCycle) {
  try {
    // The barrier lives inside the try block because its destructor is what raises, at the closing
    // brace.
    Barrier barrier;
    barrier.signal();
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ("not signaled and waited in destructor", argOf(e, "msg"));
    e.mark_processed();
    return;
  }
  FAIL() << "not reported";
}

// Runs a wait on another thread; true once it has ended. A wait that does
// not end shows as a test that does not end.
bool waitEnds(Container::impl::FastRegistryLockEvent& lock) {
  // No atomic is needed, as done is read only after the join.
  bool done = false;
  std::thread writer([&lock, &done] {
    lock.waitOnBarrier();
    done = true;
  });
  writer.join();
  return done;
}

TEST(FastRegistryLockEvent, SetBeforeWaitReturnsAtOnce) {
  Container::impl::FastRegistryLockEvent lock;
  lock.setBarrier();
  EXPECT_TRUE(waitEnds(lock));
  // The wait cleared the barrier: usable again for the next writer.
  EXPECT_NO_THROW(lock.setBarrier());
  EXPECT_TRUE(waitEnds(lock));
}

TEST(FastRegistryLockEvent, SetWakesTheWaitingWriter) {
  Container::impl::FastRegistryLockEvent lock;
  std::atomic<bool> done{false};
  std::atomic<pid_t> writerId{0};
  std::thread writer([&] {
    // The writer publishes its thread id so that the test can watch for this very thread falling
    // asleep.
    writerId = testsupport::currentThreadId();
    Container::impl::FastRegistryLockScope scope(lock.getMutex());
    lock.waitOnBarrier();
    done = true;
  });
  // Unset, the barrier holds the writer: it goes to sleep there.
  while (writerId.load() == 0) std::this_thread::yield();
  EXPECT_TRUE(testsupport::waitUntilAsleep(writerId.load()));
  // Checked while the writer sleeps and before the set, so a wait that passed too early would show
  // here.
  EXPECT_FALSE(done);
  lock.setBarrier();
  writer.join();
  EXPECT_TRUE(done);
}

// Two sets with no wait between them: the second finds the barrier still set and raises.
TEST(FastRegistryLockEvent, SetTwiceRaises) {
  Container::impl::FastRegistryLockEvent lock;
  lock.setBarrier();
  const Diagnose::AssertError e = raisedBy([&] { lock.setBarrier(); });
  EXPECT_EQ("barrier != (Synchronization::SimpleSystemEvent*) 1", argOf(e, "condition"));
  EXPECT_NE(std::string::npos, messageOf(e).find("found cleaned barrier"));
}

}  // namespace
}  // namespace Synchronization
