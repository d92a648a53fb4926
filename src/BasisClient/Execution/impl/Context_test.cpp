/*
 * Checks how a thread comes by its execution context and how the state of that context moves.
 * Context::self gives a thread a context on first use, and the context returns to a free list when
 * the thread ends or recycles it, so the order in which threads start and end decides who gets
 * which object. Tests that need a thread without a context start a std::thread of their own, as
 * the main thread may already have one. The scope tests check that a state set for a block is put
 * back afterwards.
 */
#include "BasisClient/Execution/Context.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Execution/impl/SystemContext.hpp"
#include "gtest/gtest.h"
#include "testsupport/BasisTestSupport.hpp"

namespace Execution {
namespace {

using BasisTest::argOf;
using BasisTest::raisedBy;

TEST(Context, FirstSelfOfAThreadIsARunningSystemContext) {
  std::thread fresh([] {
    // Has to be read before Context::self, which gives the thread its context.
    EXPECT_EQ(nullptr, impl::TLSInstance);
    Context& context = Context::self();
    EXPECT_STREQ("<SYSTEM>", context.getExecutionContextName());
    EXPECT_EQ(Context::Context_Unknown, context.getExecutionContextType());
    EXPECT_TRUE(context.getState() == ContextState::Running);
    EXPECT_STREQ("Running", context.getState().getStateName());
    EXPECT_EQ(0u, context.getContextID());
    EXPECT_TRUE(context.isCurrentExecutionContext());
    EXPECT_EQ(&context, &Context::self());
    EXPECT_NE(nullptr, dynamic_cast<impl::SystemContext*>(&context));
  });
  fresh.join();
}

TEST(Context, FinishedThreadsContextIsReusedWithItsName) {
  Context* first = nullptr;
  std::thread a([&] {
    first = &Context::self();
    // Left in place when the thread ends, so that the next user of the context can find it.
    first->setExecutionContextName("worker-a");
  });
  a.join();
  // The context can still be read after the join, because the end of a thread frees it for reuse
  // and does not destroy it.
  EXPECT_TRUE(first->getState() == ContextState::Terminated);
  EXPECT_FALSE(first->isCurrentExecutionContext());
  Context* second = nullptr;
  std::thread b([&] {
    second = &Context::self();
    EXPECT_STREQ("worker-a", second->getExecutionContextName());
    EXPECT_TRUE(second->getState() == ContextState::Running);
    // The name stays with the context, so the default is put back for later tests that get this
    // object and expect "<SYSTEM>".
    second->setExecutionContextName("<SYSTEM>");
  });
  b.join();
  EXPECT_EQ(first, second);
}

TEST(Context, ManyThreadsGetDistinctContexts) {
  // Four slots are static, so at least two of the six contexts must come from the allocator.
  constexpr int kThreads = 6;  // beyond the static slots
  std::vector<Context*> seen(kThreads, nullptr);
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      seen[i] = &Context::self();
      ++ready;
      while (!go) std::this_thread::yield();  // keep all alive at once
    });
  }
  while (ready < kThreads) std::this_thread::yield();
  // Opened only when all six hold a context; a thread that ended earlier would hand its context to
  // a later one, and two entries would be equal.
  go = true;
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    for (int j = i + 1; j < kThreads; ++j) EXPECT_NE(seen[i], seen[j]);
  }
}

TEST(Context, RecycleReturnsTheContextAndTheThreadGetsANewOne) {
  std::thread worker([] {
    Context* context = &Context::self();
    // recycleSystemContext sets the pointer it is given to null, so a copy is needed to look at
    // the context afterwards.
    Context* kept = context;
    Context::recycleSystemContext(context);
    EXPECT_EQ(nullptr, context);
    EXPECT_TRUE(kept->getState() == ContextState::Terminated);
    EXPECT_EQ(nullptr, impl::TLSInstance);
    // The most recently freed context comes back first.
    EXPECT_EQ(kept, &Context::self());
    EXPECT_TRUE(kept->getState() == ContextState::Running);
  });
  worker.join();
  Context* none = nullptr;
  // A null pointer is accepted and stays null.
  Context::recycleSystemContext(none);
  EXPECT_EQ(nullptr, none);
}

TEST(ContextStateScope, SetsAndRestoresTheState) {
  Context& context = Context::self();
  ASSERT_TRUE(context.getState() == ContextState::Running);
  {
    ContextStateScope scope(context, ContextState::NetworkRead);
    EXPECT_STREQ("Network Read", context.getState().getStateName());
    {
      ContextStateScope inner(context, ContextState::NetworkWrite);
      EXPECT_TRUE(context.getState() == ContextState::NetworkWrite);
    }
    // The inner scope puts back the state it found, NetworkRead, and not Running.
    EXPECT_TRUE(context.getState() == ContextState::NetworkRead);
  }
  EXPECT_TRUE(context.getState() == ContextState::Running);
}

// The scope without a context takes the calling thread's, made on a thread
// that has none yet, and gives it back its state.
TEST(ContextStateScope, OnTheCallingThreadSetsAndRestoresItsOwnContextsState) {
  bool during = false;
  bool after = false;
  std::thread fresh([&] {
    {
      ContextStateScope scope(ContextState::NetworkWrite);
      during = Context::self().getState() == ContextState::NetworkWrite;
    }
    after = Context::self().getState() == ContextState::Running;
  });
  fresh.join();
  EXPECT_TRUE(during);
  EXPECT_TRUE(after);
}

TEST(ContextStateScope, ForeignContextRaisesAndDisabledScopeDoesNothing) {
  Context* other = nullptr;
  std::atomic<bool> done{false};
  std::atomic<bool> started{false};
  std::thread owner([&] {
    other = &Context::self();
    // Set after the pointer is written, so whoever sees the flag also sees a valid other.
    started = true;
    while (!done) std::this_thread::yield();
  });
  while (!started) std::this_thread::yield();
  // The expected string is the text of the checked condition, so rewording that condition breaks
  // this test.
  EXPECT_EQ("context.isCurrentExecutionContext()",
            argOf(raisedBy([&] { ContextStateScope scope(*other, ContextState::NetworkConnect); }),
                  "condition"));
  {
    // With false as last argument the same foreign context raises nothing and keeps its state.
    ContextStateScope disabled(*other, ContextState::NetworkConnect, false);
  }
  // The owner is held in its loop until after this check, since its end would turn the state to
  // Terminated.
  EXPECT_TRUE(other->getState() == ContextState::Running);
  done = true;
  owner.join();
}

TEST(Context, InitializeOutsideStartingRaises) {
  Context& context = Context::self();
  // The calling thread's context is already Running, so the check for Starting fails.
  EXPECT_EQ("getState() == ContextState::Starting",
            argOf(raisedBy([&] { context.initializeExecutionContext(); }), "condition"));
}

TEST(ContextState, NamesAndIdentity) {
  const ContextState* const states[] = {
      &ContextState::Unknown,    &ContextState::Initialized, &ContextState::Starting,
      &ContextState::Running,    &ContextState::Suspended,   &ContextState::Terminating,
      &ContextState::Terminated, &ContextState::NetworkRead, &ContextState::NetworkWrite,
      &ContextState::NetworkConnect};
  const char* const names[] = {"Unknown",    "Initialized",  "Starting",      "Running",
                               "Suspended",  "Terminating",  "Terminated",    "Network Read",
                               "Network Write", "Network Connect"};
  for (int i = 0; i < 10; ++i) {
    EXPECT_STREQ(names[i], states[i]->getStateName());
    // Compares all 100 pairs; only the ten with i == j may be equal.
    for (int j = 0; j < 10; ++j) EXPECT_EQ(i == j, *states[i] == *states[j]);
  }
}

}  // namespace
}  // namespace Execution
