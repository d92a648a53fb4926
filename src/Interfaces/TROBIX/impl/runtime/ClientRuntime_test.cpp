/*
 * Tests the client runtime as its callers use it: the shared instance, the synchronization
 * handles, error records, trace contexts and sessions with a test server. The tests work on the
 * process's one runtime, so those that switch tracing on switch it off again before they end.
 * Where the order between threads matters, a test waits until a thread is seen blocked on a futex
 * rather than for a fixed time. Forked children report through their exit status, which the parent
 * turns into test results.
 */
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "BasisClient/Diagnose/Assert.hpp"
#include "BasisClient/Execution/Context.hpp"
#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/TROBIX/impl/runtime/SingleThreadClientRuntime.hpp"
#include "testsupport/TestWaits.hpp"
#include "TestServerFixture.hpp"
#include "api/Communication/Protocol/ClientErrorCodes.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/stdexcept.hpp"

namespace TROBIX {
namespace {
// Named apart: the file compiles in one unit with other tests of its
// executable, whose helpers have the same short names.
namespace clientruntimetest {

ClientRuntime& rt() { return *static_cast<ClientRuntime*>(GetClientRuntime()); }
viz::allocator& alloc() { return viz::allocator::global_allocator(); }

// Waits for the child to end and stores its wait status; false when it
// cannot be waited for. A child that hangs shows as a test that does not
// end.
bool childEnded(pid_t child, int& status) {
  for (;;) {
    const pid_t ended = ::waitpid(child, &status, 0);
    if (ended == child) return true;
    // A signal may interrupt waitpid before the child ends, so EINTR leads to another try; a
    // different error gives up.
    if (ended < 0 && errno != EINTR) return false;
  }
}

TEST(ClientRuntime, ConcurrentFirstCallsGetOneRuntime) {
  std::vector<std::thread> threads;
  std::vector<Runtime*> seen(8, nullptr);
  // Holds the threads back until they have been started, so that their calls overlap. If an
  // earlier test has already fetched the runtime, they simply get that one.
  std::atomic<bool> go{false};
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      // Each thread writes only its own element of a vector that no longer grows, so no lock is
      // needed; the elements are read after the joins.
      seen[i] = GetClientRuntime();
    });
  }
  go.store(true);
  for (std::thread& t : threads) t.join();
  for (Runtime* r : seen) EXPECT_EQ(seen[0], r);
  ASSERT_NE(nullptr, seen[0]);
  EXPECT_STREQ("TROBIX::ClientRuntime", seen[0]->getIdentifier());
  EXPECT_EQ(Runtime::CONCURRENCY_MULTI_THREADED, seen[0]->getConcurrencyModel());
  EXPECT_EQ(seen[0]->m_environmentlist.lock != nullptr, true);
}

TEST(ClientRuntimeCreation, InvalidContextRaisesACatchableErrorAndLeavesTheFlagClear) {
  GetClientRuntime();
  // The runtime is fetched and then detached so that the call in the thread below has to create
  // one instead of finding it ready.
  TROBIX_DetachDynamicLibrary();
  std::thread dying([] {
    // The marker takes the place of a context in this thread's local storage. A separate thread is
    // used so that the main thread's context stays as it is.
    Execution::impl::TLSInstance = Execution::impl::ContextMarker;
    bool raised = false;
    try {
      GetClientRuntime();
    } catch (const Diagnose::AssertError& e) {
      raised = true;
      e.mark_processed();
    }
    // Put back before the thread ends, so that nothing running at thread exit meets the marker.
    Execution::impl::TLSInstance = nullptr;
    EXPECT_TRUE(raised);
  });
  dying.join();
  // The failed attempt must not block later ones: a thread with its own context intact can still
  // create the runtime.
  Runtime* fresh = GetClientRuntime();
  ASSERT_NE(nullptr, fresh);
  EXPECT_STREQ("TROBIX::ClientRuntime", fresh->getIdentifier());
}

TEST(ClientRuntime, NullHandles) {
  Runtime::Error error;
  EXPECT_FALSE(rt().lockMutex(nullptr));
  EXPECT_FALSE(rt().releaseMutex(nullptr));
  void* none = nullptr;
  // Destroying a null mutex counts as success, unlike a null counter or semaphore, which fail and
  // fill the error.
  EXPECT_TRUE(rt().destroyMutex(none, alloc()));
  // Zero can serve as the failure answer because a new counter's first value is 1.
  EXPECT_EQ(0u, rt().nextCounter(nullptr));
  EXPECT_FALSE(rt().destroyCounter(nullptr, alloc(), error));
  EXPECT_EQ(-1, error.errorcode);
  EXPECT_STREQ("Invalid counter handle", error.errortext);
  EXPECT_FALSE(rt().waitSemaphore(nullptr));
  EXPECT_FALSE(rt().signalSemaphore(nullptr));
  EXPECT_FALSE(rt().destroySemaphore(none, alloc(), error));
  EXPECT_STREQ("Invalid semaphore handle", error.errortext);
  // An initial value other than 0 is refused, and the handle stays null.
  EXPECT_FALSE(rt().createSemaphore(none, 1, alloc(), error));
  EXPECT_STREQ("Invalid initial semaphore value (only 0 supported)", error.errortext);
  EXPECT_EQ(nullptr, none);
  EXPECT_FALSE(rt().releaseSpinlock(alloc(), nullptr));
}

TEST(ClientRuntime, HandleOperations) {
  Runtime::Error error;
  void* mutex = nullptr;
  ASSERT_TRUE(rt().createMutex(mutex, alloc()));
  EXPECT_TRUE(rt().lockMutex(mutex));
  EXPECT_TRUE(rt().lockMutex(mutex));  // the owner may lock again
  EXPECT_TRUE(rt().releaseMutex(mutex));
  EXPECT_TRUE(rt().releaseMutex(mutex));
  EXPECT_TRUE(rt().destroyMutex(mutex, alloc()));
  // destroyMutex takes the handle by reference and clears it.
  EXPECT_EQ(nullptr, mutex);

  void* counter = nullptr;
  ASSERT_TRUE(rt().createCounter(counter, alloc(), error));
  EXPECT_EQ(1u, rt().nextCounter(counter));
  EXPECT_EQ(2u, rt().nextCounter(counter));
  EXPECT_TRUE(rt().destroyCounter(counter, alloc(), error));

  void* semaphore = nullptr;
  ASSERT_TRUE(rt().createSemaphore(semaphore, 0, alloc(), error));
  // The signal may come before or after the wait begins; the semaphore keeps it, so either order
  // lets the wait return.
  std::thread signaller([&] { rt().signalSemaphore(semaphore); });
  EXPECT_TRUE(rt().waitSemaphore(semaphore));
  // Joined before the semaphore is destroyed, so that the other thread has finished its call on
  // it.
  signaller.join();
  EXPECT_TRUE(rt().destroySemaphore(semaphore, alloc(), error));

  Runtime::Spinlock* lock = rt().createSpinlock(alloc());
  EXPECT_TRUE(lock->lock());
  // The owner may take the spinlock again, and each lock is matched by an unlock.
  EXPECT_TRUE(lock->lock());
  EXPECT_TRUE(lock->unlock());
  EXPECT_TRUE(lock->unlock());
  EXPECT_TRUE(rt().releaseSpinlock(alloc(), lock));
  EXPECT_NE(0u, rt().getCurrentThreadID());
}

TEST(ClientRuntime, MutexScopesNest) {
  void* mutex = nullptr;
  ASSERT_TRUE(rt().createMutex(mutex, alloc()));
  std::atomic<bool> taken{false};
  std::atomic<pid_t> waiter{0};
  // Declared outside the block because it is joined after the scopes have released the mutex; a
  // join inside would wait for a thread that itself waits for the mutex.
  std::thread other;
  {
    Runtime::MutexScope outer(rt(), mutex);
    Runtime::MutexScope inner(rt(), mutex);
    other = std::thread([&] {
      // Publishes the thread's id before it blocks, so that the main thread knows which one to
      // watch.
      waiter.store(::testsupport::currentThreadId());
      Runtime::MutexScope waits(rt(), mutex);
      taken.store(true);
    });
    while (waiter.load() == 0) std::this_thread::yield();
    // Checked once the other thread sleeps on the mutex (a SystemMutex, whose
    // lock word lies inside it); a lock that let it through would have set
    // the flag before it ever slept.
    EXPECT_TRUE(::testsupport::waitUntilBlocked(waiter.load(), {SYS_futex},
                                                ::testsupport::within(mutex, sizeof(Synchronization::SystemMutex))));
    EXPECT_FALSE(taken.load());
  }
  other.join();
  EXPECT_TRUE(taken.load());
  EXPECT_TRUE(rt().destroyMutex(mutex, alloc()));
}

TEST(ClientRuntime, ExceptionsBecomeErrorRecords) {
  struct Case {
    bool forked;
    const char* expected;
  };
  const Case cases[] = {
      {false, "Socket connect timeout (250 ms)"},
      {true, "Socket connect timeout (250 ms) (unsupported use of connection in forked process)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.forked);
    viz::runtime_error e(__FILE__, __LINE__, Network::ERR_NETWORK_CONNECT_TIMEOUT);
    // Fills the message's timeout placeholder, which gives the "250 ms" in the expected text.
    e << viz::message_argument<int>("timeout", 250);
    Runtime::Error error;
    // Only the text depends on the forked argument: the remark is appended to it, while the code
    // is 89009 in both cases.
    ClientRuntime::setRuntimeError(error, e, c.forked);
    EXPECT_EQ(89009, error.errorcode);
    EXPECT_STREQ(c.expected, error.errortext);
    e.mark_processed();
  }
}

TEST(ClientRuntime, TaskTraceContextOnlyWhileTracing) {
  rt().setTraceOptions(static_cast<const char*>(nullptr));
  // A thread that has never traced is used, so null shows that no context is made while tracing is
  // off.
  std::thread other([] { EXPECT_EQ(nullptr, rt().getTaskTraceContext()); });
  other.join();
  rt().setTraceOptions("a");
  std::thread traced([] {
    Runtime::TaskTraceContext* c = rt().getTaskTraceContext();
    ASSERT_NE(nullptr, c);
    // The context carries the flags in force, here 0x10 from "a".
    EXPECT_EQ(0x10u, c->flags);
    EXPECT_EQ(1000u, c->traceableLimit);
    // A second call on the same thread returns the same context rather than a new one.
    EXPECT_EQ(c, rt().getTaskTraceContext());
  });
  traced.join();
  rt().setTraceOptions(static_cast<const char*>(nullptr));
  // Once tracing is off the answer is null again, on this thread as well.
  EXPECT_EQ(nullptr, rt().getTaskTraceContext());
}

TEST(SingleThreadClientRuntime, ForwardsWithNoOpLocksAndOneContext) {
  Runtime* single = GetSingleThreadClientRuntime();
  ASSERT_NE(nullptr, single);
  EXPECT_EQ(single, GetSingleThreadClientRuntime());
  EXPECT_STREQ("TROBIX::SingleThreadClientRuntime", single->getIdentifier());
  EXPECT_EQ(Runtime::CONCURRENCY_SINGLE_THREADED, single->getConcurrencyModel());
  EXPECT_EQ(0u, single->getCurrentThreadID());
  Runtime::Spinlock* lock = single->createSpinlock(alloc());
  EXPECT_TRUE(lock->lock());
  // The lock is released without an unlock, which is fine here because this runtime's locks do
  // nothing.
  EXPECT_TRUE(single->releaseSpinlock(alloc(), lock));
  // The switch is set on the multi-threaded runtime and must show through the single-threaded one,
  // which forwards to it.
  rt().setTraceOptions("p");
  Runtime::TaskTraceContext* first = single->getTaskTraceContext();
  ASSERT_NE(nullptr, first);
  Runtime::TaskTraceContext* fromOther = nullptr;
  std::thread other([&] { fromOther = single->getTaskTraceContext(); });
  other.join();
  // This runtime keeps one context whatever the calling thread, so both threads get the same
  // pointer.
  EXPECT_EQ(first, fromOther);
  EXPECT_EQ(0x04u, first->flags);
  rt().setTraceOptions(static_cast<const char*>(nullptr));
}

// ---- Sessions through the runtime ----

class ClientRuntimeSession : public TestServer::TestServerFixture {
 protected:
  bool sendAndReceive(const Runtime::SessionHandle& session, Runtime::Error& error) {
    setCannedReply();
    return exchange(session, error);
  }
  // Without a logon the server refuses requests; a canned answer keeps this about the transport.
  void setCannedReply() {
    // The reply is registered under the message type of the request that exchange sends, so the
    // two must use the same request bytes.
    server.setReply(TestServer::messageTypeOf(request()), TestServer::emptyReply(0, 1));
  }
  static TestServer::Bytes request() { return TestServer::emptyReply(0, 1); }  // any framed packet will do
  // One request and its reply, without touching the server: a forked child
  // may not take the server's lock, which one of its threads may have held
  // at the fork.
  bool exchange(const Runtime::SessionHandle& session, Runtime::Error& error) {
    const TestServer::Bytes request = ClientRuntimeSession::request();
    // A request is passed as arrays of pieces and sizes; here there is one piece, hence the count
    // of 1.
    const void* piece = request.data();
    const std::size_t size = request.size();
    std::int64_t t = 0;
    if (!rt().request(session, &piece, &size, 1, t, error)) return false;
    unsigned char reply[128];
    // The buffer goes in by reference together with an allocator, so receive could hand back
    // another one. The final check shows that the 56-byte reply arrived in the 128 bytes given
    // here.
    void* buffer = reply;
    std::size_t length = sizeof reply;
    return rt().receive(session, buffer, length, alloc(), nullptr, t, error) && length == 56 && buffer == reply;
  }
};

TEST_F(ClientRuntimeSession, OpenRequestReceiveRelease) {
  Runtime::SessionHandle session;
  std::uint64_t packetsize = 0;
  Runtime::ServerVersionInfo version;
  Runtime::Error error;
  ASSERT_TRUE(rt().openSession(uri().c_str(), session, packetsize, version, nullptr, error, 10000)) << error.errortext;
  EXPECT_EQ(1048576u, packetsize);
  EXPECT_EQ(0x1234, version.server_minor);
  viz::string address(alloc());
  rt().getNetworkAddress(session, address);
  EXPECT_STREQ("127.0.0.1", address.c_str());
  EXPECT_TRUE(sendAndReceive(session, error)) << error.errortext;
  EXPECT_TRUE(rt().releaseSession(session, error));
  // The handle still names a session, so the call gets as far as the closed descriptor and fails
  // with 89006. A handle that was never opened fails with 200102 instead.
  EXPECT_FALSE(sendAndReceive(session, error));
  EXPECT_EQ(89006, error.errorcode);  // the descriptor is closed

  Runtime::SessionHandle none;
  EXPECT_FALSE(rt().releaseSession(none, error));
  EXPECT_EQ(200102, error.errorcode);
  EXPECT_FALSE(sendAndReceive(none, error));
  EXPECT_EQ(200102, error.errorcode);
  rt().getNetworkAddress(none, address);
  EXPECT_STREQ("", address.c_str());
}

TEST_F(ClientRuntimeSession, OpenFailuresFillTheError) {
  Runtime::SessionHandle session;
  std::uint64_t packetsize = 0;
  Runtime::ServerVersionInfo version;
  Runtime::Error error;
  // With a timeout of 0 the time is already used up, so the call fails although the server is
  // there.
  EXPECT_FALSE(rt().openSession(uri().c_str(), session, packetsize, version, nullptr, error, 0));
  EXPECT_EQ(200109, error.errorcode);
  EXPECT_STREQ("Connect timeout", error.errortext);
  EXPECT_FALSE(session.is_valid());
  EXPECT_FALSE(rt().openSession("not a uri", session, packetsize, version, nullptr, error, 100));
  EXPECT_EQ(200100, error.errorcode);
}

// A child may not use the parent's session: its request fails with the fork
// remark, and the parent's session goes on working.
TEST_F(ClientRuntimeSession, ForkedChildIsRefusedWhileTheParentGoesOn) {
  Runtime::SessionHandle session;
  std::uint64_t packetsize = 0;
  Runtime::ServerVersionInfo version;
  Runtime::Error error;
  ASSERT_TRUE(rt().openSession(uri().c_str(), session, packetsize, version, nullptr, error, 10000));
  // Set before the fork, because the child must not take the server's lock.
  setCannedReply();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    Runtime::Error childError;
    // The child's result: 0 is as expected, 1 means the exchange went through, 2 that the remark
    // is missing. The later check overwrites the earlier one.
    int rc = 0;
    if (exchange(session, childError)) rc = 1;
    const char* remark = ClientRuntime::kForkRemark;
    const std::size_t n = std::strlen(childError.errortext), m = std::strlen(remark);
    // Compares the end of the text with the remark. The length test comes first because n - m is
    // unsigned and would wrap for a shorter text.
    if (n < m || std::strcmp(childError.errortext + n - m, remark) != 0) rc = 2;
    rt().breakCommunication(session);  // must not end the parent's connection
    // Leaves without running exit handlers or the fixture's teardown, which belong to the parent.
    _exit(rc);
  }
  int status = 0;
  ASSERT_TRUE(childEnded(child, status));
  // The exit status has a meaning only after a normal exit; a child ended by a signal fails here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  EXPECT_TRUE(sendAndReceive(session, error)) << error.errortext;
  // Exactly one request is expected on this connection; one sent by the child would make the
  // difference 1.
  EXPECT_EQ(0u, server.requests(0).size() - 1);  // only the parent's request arrived
}

TEST(ClientRuntimeFork, ChildForkedWhileAnotherThreadHoldsTheListLockCompletes) {
  void* lock = rt().m_environmentlist.lock;
  std::atomic<bool> held{false};
  // Taken before the holder starts, since the holder watches this thread to learn when fork has
  // blocked.
  const pid_t forking = ::testsupport::currentThreadId();
  std::thread holder([&] {
    EXPECT_TRUE(rt().lockMutex(lock));
    held.store(true);
    // Released once the fork waits for the lock (a SystemMutex) in its
    // prepare handler.
    EXPECT_TRUE(::testsupport::waitUntilBlocked(forking, {SYS_futex},
                                                ::testsupport::within(lock, sizeof(Synchronization::SystemMutex))));
    EXPECT_TRUE(rt().releaseMutex(lock));
  });
  while (!held.load()) std::this_thread::yield();
  // Returns only after the holder has released the lock, because the prepare handler waits for it.
  // The child therefore does not inherit a lock held by a thread it does not have.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child's only thread can take the list lock.
    const bool ok = rt().lockMutex(lock) && rt().releaseMutex(lock);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  const bool ended = childEnded(child, status);
  // Joined before the assertions: a failing ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  holder.join();
  ASSERT_TRUE(ended);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
}

}  // namespace clientruntimetest
}  // namespace
}  // namespace TROBIX
