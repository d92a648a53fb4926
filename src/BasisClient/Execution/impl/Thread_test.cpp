/*
 * Checks the life of a Thread from start to the freeing of its object, using a thread class that
 * runs a given function and counts calls to destroyObject. The count shows which side freed the
 * object: join, forget or the ending thread. Objects on the stack only count, while those left to
 * a detached thread also delete themselves. Bodies that must stay alive during a check spin on a
 * release flag, so the results do not depend on timing.
 */
#include "BasisClient/Execution/Thread.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/prctl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "BasisClient/Diagnose/Assert.hpp"
#include "viz/base/new.hpp"
#include "viz/base/stdexcept.hpp"
#include "testsupport/TestWaits.hpp"

namespace Execution {
namespace {

// A thread whose body is a function; it counts its own destruction so that
// tests can see who freed it.
class FunctionThread : public Thread {
 public:
  // deleteSelf may be true only for objects made with new. The counter must outlive the thread,
  // which may raise it as its last act.
  FunctionThread(const char* name, std::function<bool(FunctionThread&, ThreadRC&)> body,
                 bool deleteSelf = false, std::atomic<int>* destroyed = nullptr)
      : Thread(name), m_Body(std::move(body)), m_DeleteSelf(deleteSelf), m_pDestroyed(destroyed) {}

  bool run(ThreadRC& rc) override { return m_Body(*this, rc); }
  void destroyObject() override {
    // Counted before the delete, as the pointer to the counter is itself a member.
    if (m_pDestroyed != nullptr) ++*m_pDestroyed;
    if (m_DeleteSelf) delete this;
  }

  // Written by the body and read by the test after join, so it needs no lock.
  std::string m_SystemName;

 private:
  std::function<bool(FunctionThread&, ThreadRC&)> m_Body;
  const bool m_DeleteSelf;
  std::atomic<int>* const m_pDestroyed;
};

std::string systemThreadName() {
  // PR_GET_NAME fills up to 16 bytes, the terminator included.
  char name[16] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return name;
}

TEST(Thread, StartsRunsAndJoins) {
  std::atomic<int> destroyed{0};
  // Static, so the body can take its address without a capture.
  static int result = 0;
  FunctionThread t(
      "worker-with-a-long-name",
      [](FunctionThread& self, ThreadRC& rc) {
        self.m_SystemName = systemThreadName();
        EXPECT_EQ(&self, Thread::selfFast());
        EXPECT_EQ(&self, &Context::self());
        EXPECT_EQ(Thread::getCurrentThreadID(), self.getThreadID());
        EXPECT_EQ(ContextState::Running, self.getState());
        rc = &result;
        // False makes join hand on the pointer stored in rc; true would replace it by null.
        return false;
      },
      false, &destroyed);
  EXPECT_EQ(ContextState::Initialized, t.getState());
  ASSERT_TRUE(t.start());
  EXPECT_NE(0u, t.getThreadID());
  EXPECT_NE(Thread::getCurrentThreadID(), t.getThreadID());
  // Holds even if the body has already ended, because the handle stays set until join.
  EXPECT_FALSE(t.start());  // already running
  ThreadRC rc = nullptr;
  EXPECT_TRUE(t.join(rc));
  EXPECT_EQ(&result, rc);
  EXPECT_EQ(1, destroyed.load());
  // destroyObject only counted here, so the object can still be read after join.
  EXPECT_EQ(ContextState::Terminated, t.getState());
  EXPECT_EQ("worker-with-a-l", t.m_SystemName);  // the system keeps 15 characters
  EXPECT_STREQ("worker-with-a-long-name", t.getExecutionContextName());
  EXPECT_EQ(nullptr, Thread::selfFast());  // the main thread is no Thread
}

TEST(Thread, BodyAnsweringTrueGivesNullResult) {
  FunctionThread t("true-body", [](FunctionThread&, ThreadRC& rc) {
    // A value that must not arrive: the answer true drops it.
    rc = reinterpret_cast<ThreadRC>(0x1234);
    return true;
  });
  ASSERT_TRUE(t.start());
  // Starts non-null, so the null below shows that join wrote it.
  ThreadRC rc = reinterpret_cast<ThreadRC>(0x1);
  EXPECT_TRUE(t.join(rc));
  EXPECT_EQ(nullptr, rc);
}

TEST(Thread, NamesAreCutAndDefaulted) {
  FunctionThread unnamed(nullptr, [](FunctionThread&, ThreadRC&) { return true; });
  EXPECT_STREQ("unnamed-Thread", unnamed.getThreadName());
  const std::string longName(40, 'n');
  FunctionThread cut(longName.c_str(), [](FunctionThread&, ThreadRC&) { return true; });
  // The buffer holds 32 bytes, so 31 of the 40 characters and the terminator fit.
  EXPECT_EQ(std::string(31, 'n'), cut.getThreadName());
  cut.setExecutionContextName("renamed");
  EXPECT_STREQ("renamed", cut.getExecutionContextName());
}

TEST(Thread, SuspendedThreadWaitsForResume) {
  std::atomic<bool> ran{false};
  FunctionThread t("suspended", [&](FunctionThread&, ThreadRC&) {
    ran = true;
    return true;
  });
  // start returns although the body is held back, since the thread publishes its id before it
  // waits.
  ASSERT_TRUE(t.start(Thread::Suspended));
  // The thread goes to sleep waiting for the resume, its body not run.
  EXPECT_TRUE(testsupport::waitUntilAsleep(static_cast<pid_t>(t.getThreadID())));
  EXPECT_FALSE(ran.load());
  // Signals the semaphore the new thread waits on; without it the join below would never return.
  t.resumeForSynchronization(nullptr);
  ThreadRC rc;
  EXPECT_TRUE(t.join(rc));
  EXPECT_TRUE(ran.load());
}

TEST(Thread, JoinFromItselfAsserts) {
  std::atomic<int> errNo{0};
  std::string reason;
  FunctionThread t("self-join", [&](FunctionThread& self, ThreadRC&) {
    // Caught inside the body, because an exception leaving it would be raised by the outer join
    // instead.
    try {
      ThreadRC rc;
      self.join(rc);
    } catch (const Diagnose::AssertError& e) {
      errNo = e.error_no();
      reason = e.get_msgarg_by_name("reason");
    }
    return true;
  });
  ASSERT_TRUE(t.start());
  ThreadRC rc;
  // The refused join changed nothing, so the one from outside still works.
  EXPECT_TRUE(t.join(rc));
  EXPECT_EQ(2040002, errNo.load());
  EXPECT_EQ("possible deadlock", reason);
}

TEST(Thread, JoinOfADetachedThreadAsserts) {
  // Keeps the body running while join is tried; a detached thread that ended earlier would have
  // freed the object under the call.
  std::atomic<bool> release{false};
  std::atomic<int> destroyed{0};
  FunctionThread* t = new FunctionThread(
      "detached",
      [&](FunctionThread&, ThreadRC&) {
        while (!release.load()) std::this_thread::yield();
        return true;
      },
      true, &destroyed);
  ASSERT_TRUE(t->start(Thread::Detached));
  try {
    ThreadRC rc;
    t->join(rc);
    ADD_FAILURE() << "no assertion";
  } catch (const Diagnose::AssertError& e) {
    EXPECT_EQ(2040002, e.error_no());
    EXPECT_STREQ("thread is detached", e.get_msgarg_by_name("reason"));
  }
  release = true;
  // The ending thread frees the detached object itself.
  while (destroyed.load() == 0) std::this_thread::yield();
}

TEST(Thread, ForgottenRunningThreadFreesItselfWhenItEnds) {
  std::atomic<bool> release{false};
  std::atomic<int> destroyed{0};
  FunctionThread* t = new FunctionThread(
      "forgotten",
      [&](FunctionThread&, ThreadRC&) {
        while (!release.load()) std::this_thread::yield();
        return true;
      },
      true, &destroyed);
  ASSERT_TRUE(t->start());
  EXPECT_TRUE(t->isAlive());
  t->forget();
  // The body is still held, so forget itself must not have freed the object.
  EXPECT_EQ(0, destroyed.load());
  release = true;
  while (destroyed.load() == 0) std::this_thread::yield();
  EXPECT_EQ(1, destroyed.load());
}

TEST(Thread, ForgettingAnEndedThreadFreesItAtOnce) {
  std::atomic<int> destroyed{0};
  std::atomic<bool> bodyDone{false};
  FunctionThread* t = new FunctionThread(
      "ended",
      [&](FunctionThread&, ThreadRC&) {
        bodyDone = true;
        return true;
      },
      false, &destroyed);
  // A thread that is not detached sets m_stopped as it ends, which turns isAlive false and leaves
  // the freeing to forget.
  ASSERT_TRUE(t->start());
  while (t->isAlive()) std::this_thread::yield();
  t->forget();
  EXPECT_EQ(1, destroyed.load());
  // Allowed only because this object does not delete itself, so it still exists after the first
  // forget.
  t->forget();  // already detached: returns at once
  EXPECT_EQ(1, destroyed.load());
  // The destructor accepts the object because forget has cleared the handle.
  delete t;
}

TEST(Thread, CurrentThreadIdsAreTheKernelsAndPthreads) {
  EXPECT_EQ(static_cast<ThreadID>(::gettid()), Thread::getCurrentThreadID());
  EXPECT_EQ(static_cast<SysThreadID>(pthread_self()), Thread::getSystemThreadID());
  // selfPtr gives the main thread a system context if it has none, and that is not of type
  // Context_Thread.
  EXPECT_EQ(nullptr, Thread::selfPtr());  // a system context is no Thread
}

// Whatever leaves a body ends only its thread; join raises it again in the
// joining thread, which carries on.
TEST(Thread, ExceptionLeavingTheBodyIsRaisedByJoin) {
  struct Case {
    const char* name;
    std::function<bool(FunctionThread&, ThreadRC&)> body;
    // Each case brings its own join, because the type to catch must be written out in the code.
    std::function<void(ThreadRC&, FunctionThread&)> joinAndCheck;
  };
  const Case cases[] = {
      {"viz-error",
       [](FunctionThread&, ThreadRC&) -> bool {
         viz::runtime_error e(__FILE__, __LINE__, "body failed");
         viz::tThrow(e);
       },
       [](ThreadRC& rc, FunctionThread& t) {
         try {
           t.join(rc);
           ADD_FAILURE() << "join returned";
         } catch (const viz::runtime_error& e) {
           e.mark_processed();
           EXPECT_NE(std::string::npos, std::string(e.what()).find("body failed"));
         }
       }},
      {"bad-alloc",
       [](FunctionThread&, ThreadRC&) -> bool {
         viz::bad_alloc e(__FILE__, __LINE__, true);
         viz::tThrow(e);
       },
       [](ThreadRC& rc, FunctionThread& t) {
         try {
           t.join(rc);
           ADD_FAILURE() << "join returned";
         } catch (const viz::bad_alloc& e) {
           e.mark_processed();
         }
       }},
      {"std-error",
       [](FunctionThread&, ThreadRC&) -> bool { throw std::logic_error("plain failure"); },
       [](ThreadRC& rc, FunctionThread& t) {
         EXPECT_THROW(t.join(rc), std::logic_error);
       }},
      {"int",
       [](FunctionThread&, ThreadRC&) -> bool { throw 7; },
       [](ThreadRC& rc, FunctionThread& t) { EXPECT_THROW(t.join(rc), int); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> destroyed{0};
    FunctionThread t(c.name, c.body, false, &destroyed);
    ASSERT_TRUE(t.start());
    // Any non-null pointer will do; the check below shows that join resets it even when it raises.
    ThreadRC rc = &destroyed;
    // The exception is kept in the object when the body ends and raised here, in the joining
    // thread.
    c.joinAndCheck(rc, t);
    EXPECT_EQ(nullptr, rc);
    EXPECT_EQ(1, destroyed.load());  // joined and freed before the raise
    EXPECT_EQ(ContextState::Terminated, t.getState());
  }
}

TEST(Thread, ExceptionInADetachedThreadEndsOnlyThatThread) {
  // The wait for this count also keeps the local alive until the thread has used it.
  std::atomic<int> destroyed{0};
  FunctionThread* t = new FunctionThread(
      "detached-thrower", [](FunctionThread&, ThreadRC&) -> bool { throw std::runtime_error("x"); },
      true, &destroyed);
  // Past this call the object may already be gone, so the test looks only at its own counter.
  ASSERT_TRUE(t->start(Thread::Detached));
  // The ending thread still frees its object.
  while (destroyed.load() == 0) std::this_thread::yield();
  EXPECT_EQ(1, destroyed.load());
}

}  // namespace
}  // namespace Execution
