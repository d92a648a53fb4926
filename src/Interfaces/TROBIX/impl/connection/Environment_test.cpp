/*
 * Checks how counters travel from connections through environments to a Profile, how trace options
 * are read, and how connections are broken, both directly and in the child of a fork. The fixture
 * offers a fake runtime and a connection list without a lock; a connection is on that list only if
 * a test appends it, and is removed again before its release. The fork test uses the client
 * runtime and a real mutex instead, because a second thread has to hold that lock when fork is
 * called.
 */
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "BasisClient/Synchronization/SystemMutex.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/TestWaits.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

TEST(ProfileCounterNames, Table) {
  struct Case {
    int value;
    const char* name;
  };
  // 35 is the highest value named here; 36 and -1 lie on either side of the range and must still
  // give a text.
  const Case cases[] = {
      {0, "ALLOCATECOUNT"},      {2, "CONNECTIONCOUNT"},      {7, "SENDSIZE"},
      {18, "PARSINFOMISSCOUNT"}, {35, "DISTRIBUTEDTRANSCOUNT"}, {36, "UNKNOWN"},
      {-1, "UNKNOWN"},
  };
  for (const Case& c : cases)
    EXPECT_STREQ(c.name, profilecountvalues_tostr(static_cast<TROBIX_ProfileCountValues>(c.value))) << c.value;
}

class EnvironmentTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the list already exists when its address is
  // handed over.
  EnvironmentTest() { environment.setConnectionList(&connections); }

  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeRuntime runtime{allocator};
  Environment environment{&runtime};
  Environment::ConnectionList connections{&runtime, nullptr};
  Profile profile{&runtime.m_environmentlist};
};

TEST_F(EnvironmentTest, CountersFlowUpAndAreCountedOnce) {
  Connection* live = environment.getConnection(allocator);
  Connection* released = environment.getConnection(allocator);
  ASSERT_NE(nullptr, live);
  ASSERT_NE(nullptr, released);
  // Only this connection is listed. The counts of the other one can reach the profile only through
  // releaseConnection.
  connections.append(live);
  live->count(ProfileCounters::COMMITCOUNT, 2);
  live->count(ProfileCounters::SENDSIZE, 100);
  released->count(ProfileCounters::ROLLBACKCOUNT, 1);
  environment.releaseConnection(released);

  profile.collect();
  EXPECT_EQ(2u, profile.getCounter(TROBIX_CONNECTIONCOUNT));
  EXPECT_EQ(2u, profile.getCounter(TROBIX_COMMITCOUNT));
  EXPECT_EQ(1u, profile.getCounter(TROBIX_ROLLBACKCOUNT));
  EXPECT_EQ(100u, profile.getCounter(TROBIX_SENDSIZE));
  EXPECT_EQ(0u, live->getCounter(ProfileCounters::COMMITCOUNT));

  // Nothing new happened: a second collection changes nothing.
  profile.collect();
  EXPECT_EQ(2u, profile.getCounter(TROBIX_COMMITCOUNT));
  EXPECT_EQ(2u, profile.getCounter(TROBIX_CONNECTIONCOUNT));

  // One more commit on top of the 2 already collected gives 3, since collecting left the
  // connection's own count at zero.
  live->count(ProfileCounters::COMMITCOUNT);
  profile.collect();
  EXPECT_EQ(3u, profile.getCounter(TROBIX_COMMITCOUNT));
  profile.reset();
  EXPECT_EQ(0u, profile.getCounter(TROBIX_COMMITCOUNT));

  connections.remove(live);
  environment.releaseConnection(live);
}

TEST_F(EnvironmentTest, EveryEnvironmentOfTheRuntimeIsCollected) {
  // This environment has no connection list, so its count is found only because releaseConnection
  // left it in the environment. One connection each makes 2.
  Environment second(&runtime);
  for (Environment* e : {&environment, &second}) {
    Connection* connection = e->getConnection();
    ASSERT_NE(nullptr, connection);
    e->releaseConnection(connection);
  }
  profile.collect();
  EXPECT_EQ(2u, profile.getCounter(TROBIX_CONNECTIONCOUNT));
}

TEST_F(EnvironmentTest, GetTraceOptionsLeavesOnlyTheRuntimeKeys) {
  ConnectProperties options(allocator);
  options.put("OTHER", "1");
  environment.getTraceOptions(options);
  // The caller's own key is gone, and the fake runtime has no trace options to fill in.
  EXPECT_TRUE(options.empty());
}

TEST_F(EnvironmentTest, BreakAllConnectionsKeepsTheTransaction) {
  Connection* connection = environment.getConnection(allocator);
  connections.append(connection);
  connection->transaction().record().setPrimaryConnection(1);
  connection->transaction().record().onReadTransactionStarted(1);
  Environment::breakConnections(environment);
  EXPECT_TRUE(connection->getPhysicalConnections().isBroken());
  EXPECT_EQ(TROBIX_Connection::READ_TRANSACTION, connection->transaction().status());
  connections.remove(connection);
  environment.releaseConnection(connection);
}

// The child of a fork breaks every connection, and does not hang although
// another thread held the connection-list lock just before the fork.
TEST(EnvironmentFork, ChildBreaksConnectionsWithoutHanging) {
  Runtime* runtime = GetClientRuntime();
  ASSERT_NE(nullptr, runtime);
  Environment environment(runtime);
  void* lock = nullptr;
  ASSERT_TRUE(runtime->createMutex(lock, runtime->global_allocator()));
  Environment::ConnectionList connections(runtime, lock);
  environment.setConnectionList(&connections);
  Connection* connection = environment.getConnection();
  ASSERT_NE(nullptr, connection);
  connections.append(connection);

  std::atomic<bool> holding{false};
  std::atomic<bool> done{false};
  std::atomic<bool> forkWaited{false};
  // Taken on the thread that will fork; inside the helper thread the call would name the helper
  // itself.
  const pid_t forking = ::testsupport::currentThreadId();
  // Detached: a finished but unjoined thread would count as leaked in the child.
  std::thread([&] {
    connections.lock();
    holding = true;
    // Released once the fork waits for the lock (a SystemMutex) in its
    // prepare handler.
    forkWaited = ::testsupport::waitUntilBlocked(forking, {SYS_futex},
                                                 ::testsupport::within(lock, sizeof(Synchronization::SystemMutex)));
    connections.unlock();
    done = true;
  }).detach();
  while (!holding) std::this_thread::yield();
  const pid_t child = fork();
  // Exit code 3 tells an unbroken connection from success. Leaving by _exit skips the exit
  // handlers and destructors that the child copied from the test program.
  if (child == 0) {
    // The fork handler broke the connection already.
    _exit(connection->getPhysicalConnections().isBroken() ? 0 : 3);
  }
  while (!done) std::this_thread::yield();
  // Checked only after the helper is done: a failed assertion returns from the test, and the
  // detached helper still uses its local variables by reference.
  ASSERT_GT(child, 0);
  EXPECT_TRUE(forkWaited.load());
  int status = 0;
  const bool ended = ::testsupport::waitForChildStatus(child, status);
  EXPECT_TRUE(ended);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The child broke its own copy of the connection; in the parent, forkParent only unlocks the
  // list.
  EXPECT_FALSE(connection->getPhysicalConnections().isBroken());

  connections.remove(connection);
  environment.releaseConnection(connection);
  // The list is declared after the environment and so destroyed before it. Clearing the pointer
  // first keeps a later fork or collection from using the list or its mutex.
  environment.setConnectionList(nullptr);
  EXPECT_TRUE(runtime->destroyMutex(lock, runtime->global_allocator()));
}

}  // namespace
}  // namespace TROBIX
