/*
 * Checks a Connection without a server: its state after init, cursor naming, the end of
 * transactions, session ids, error copying, cloning, and construction when memory runs out. Most
 * tests run on the connection, allocator, runtime and environment of the shared fixture and drive
 * the transaction record and session set directly, so no request is sent. The last test builds its
 * own allocator and environment, because it counts live blocks and makes allocations fail.
 */
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/topology/Location.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeRuntime.hpp"

namespace TROBIX {
namespace {

class ConnectionTest : public testsupport::ConnectionFixture {
 protected:
  // Takes the length from the name itself, so no terminating zero is relied on, and copies the
  // text before the EncodedString goes out of scope. Each call uses up one number of the
  // connection's counter.
  std::string nextCursorName() {
    EncodedString name(allocator);
    connection->getNextCursorName(name);
    return std::string(name.buffer(), static_cast<std::size_t>(name.length()));
  }
};

TEST_F(ConnectionTest, InitDefaults) {
  ASSERT_NE(nullptr, connection);
  // Flags, enumerators, characters and numbers all widen to long long, so one table and one loop
  // can compare them; the name tells which row failed.
  struct Case {
    const char* name;
    long long actual;
    long long expected;
  };
  const Connection& c = *connection;
  const Case cases[] = {
      {"sqlmode", c.getSQLMode(), TROBIX_INTERNAL},
      {"isolation", c.getIsolationLevel(), 1},
      {"ddlautocommit", c.getDDLAutoCommit(), true},
      {"autocommit", c.getAutoCommit(), false},
      {"splitbatch", c.settings().getSplitBatchCommands(), true},
      {"nodatafound", c.settings().isNoDataFoundSimulated(), true},
      {"decimalseparator", c.settings().getDecimalSeparator(), '.'},
      {"strategy", c.settings().getPartitionSelectionStrategy(), ClientSettings::STRATEGY_SELECTONE},
      {"batch", c.features().getMaxNumberOfRecordsInBatch(), 32767},
      {"dataformat", c.features().getDataFormatVersion(), 1},
      {"distribution", c.getDistributionMode(), DISTRIBUTION_OFF},
      {"distributeupdates", c.isDistributeUpdateStatements(), true},
      {"kernelversion", c.getKernelVersion(), 0},
      {"reconnect", c.getReconnect(), false},
      {"scrollable", c.settings().getResultSetIsScrollable(), false},
      {"7bit", c.settings().is7BitAscii(), false},
      {"closing", c.isClosing(), false},
      {"cancellationpoint", c.isCancellationPoint(), false},
      {"closed", c.isClosed(), true},
      {"lobsize", c.getPreferredLOBSize(), 1047552},
  };
  for (const Case& k : cases) EXPECT_EQ(k.expected, k.actual) << k.name;
  EXPECT_EQ(&environment, &c.getEnvironment());
}

// Only the second argument differs between the two calls. The keeping call has to come first,
// since the clearing one leaves no property to look for.
TEST_F(ConnectionTest, InitClearsConnectDetailsOnlyWhenAsked) {
  connection->getProperties().setProperty("RECONNECT", "1", TROBIX_StringEncodingType::Ascii);
  connection->init(true, false, true);
  EXPECT_TRUE(connection->getProperties().containsProperty("RECONNECT"));
  connection->init(true, true, true);
  EXPECT_TRUE(connection->getProperties().empty());
}

TEST_F(ConnectionTest, CursorNamesCountUp) {
  EXPECT_EQ("SQLCURS_1", nextCursorName());
  EXPECT_EQ("SQLCURS_2", nextCursorName());
  // Rows of kept-alive LOBs have a count of their own: two cursor names were already handed out,
  // yet the first row is still 1.
  EXPECT_EQ(1, connection->keepAliveLOBs().nextRow());
  EXPECT_EQ(2, connection->keepAliveLOBs().nextRow());
}

TEST_F(ConnectionTest, CursorNamesStayUniqueAcrossThreads) {
  constexpr int kPerThread = 500;
  std::vector<std::string> names[2];
  std::vector<std::thread> threads;
  // Each thread appends to its own list, so the lists need no lock and the connection's name
  // counter is what the threads contend for.
  for (auto& list : names) {
    threads.emplace_back([this, &list] {
      for (int i = 0; i < kPerThread; ++i) {
        EncodedString name(allocator);
        connection->getNextCursorName(name);
        list.emplace_back(name.buffer(), static_cast<std::size_t>(name.length()));
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all(names[0].begin(), names[0].end());
  all.insert(names[1].begin(), names[1].end());
  // The set drops duplicates: 2 threads with 500 names each must give 1000 entries, and a single
  // name handed out twice would give 999.
  EXPECT_EQ(2u * kPerThread, all.size());
}

TEST_F(ConnectionTest, KillEndsTheTransactionKillForForkedProcessKeepsIt) {
  const std::int64_t ended = connection->transaction().count();
  connection->transaction().record().setPrimaryConnection(1);
  connection->transaction().record().onWriteTransactionStarted(1);
  connection->killForForkedProcess();
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->transaction().status());
  EXPECT_EQ(ended, connection->transaction().count());
  EXPECT_TRUE(connection->getPhysicalConnections().isBroken());
  // Has to follow the checks above, because this call ends the write transaction they expect to
  // find open. The end advances the count by one, which is how holders of an older count learn
  // that their transaction is over.
  connection->kill();
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->transaction().status());
  EXPECT_EQ(ended + 1, connection->transaction().count());
}

TEST_F(ConnectionTest, ReleaseKeepsTheCookieOnlyForAReconnect) {
  std::strcpy(connection->logon().sessionCookie().getCookie(), "cookie");
  // The second argument alone decides about the cookie. The keeping release runs first, as the
  // other one empties it.
  EXPECT_EQ(TROBIX_OK, connection->release(false, true));
  EXPECT_FALSE(connection->logon().sessionCookie().isCookieEmpty());
  EXPECT_EQ(TROBIX_OK, connection->release(false, false));
  EXPECT_TRUE(connection->logon().sessionCookie().isCookieEmpty());
}

TEST_F(ConnectionTest, ResultValidityAcrossATransactionEnd) {
  const std::int64_t created = connection->transaction().count();
  EXPECT_TRUE(connection->transaction().resultSurvives(CURSOR_CLOSE_ON_COMMIT, created));
  // Moves the count past the value in `created`. A result closed on commit is then out of date,
  // while a held one does not depend on the count.
  connection->transaction().record().end();
  EXPECT_FALSE(connection->transaction().resultSurvives(CURSOR_CLOSE_ON_COMMIT, created));
  EXPECT_TRUE(connection->transaction().resultSurvives(CURSOR_HOLD_OVER_COMMIT, created));
}

TEST_F(ConnectionTest, IdsAreValidOnlyForSessionsOfTheConnection) {
  viz::smart_ptr<Location> target;
  const char* host = "h";
  // The host is passed as a begin and end pointer, so host + 1 bounds the one-character name "h".
  new (target, allocator) Location(host, host + 1, 1, allocator);
  PhysicalConnectionSet::ConnectionRef session;
  new (session, allocator) PhysicalConnection(3, connection, nullptr, 0, target, runtime, allocator);
  connection->getPhysicalConnections().addConnection(session);
  EXPECT_TRUE(connection->isValidForConnection(3));
  EXPECT_FALSE(connection->isValidForConnection(4));
  connection->getPhysicalConnections().removeConnection(3);
  EXPECT_FALSE(connection->isValidForConnection(3));
}

TEST_F(ConnectionTest, SetErrorCopiesTheEntries) {
  Error other(runtime.createSpinlock(allocator), allocator);
  other.addMemoryAllocationFailed(1);
  connection->setError(other);
  EXPECT_EQ(1u, connection->error().getTotalErrorCount());
  connection->clearError();
  EXPECT_EQ(0u, connection->error().getTotalErrorCount());
}

TEST_F(ConnectionTest, CloneSharesOnlyEnvironmentAndAllocator) {
  bool ok = true;
  void* memory = allocator.allocate(sizeof(Connection));
  Connection* clone = new (memory) Connection(*connection, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(&environment, &clone->getEnvironment());
  EXPECT_EQ(&allocator, &clone->allocator);
  EXPECT_EQ(0u, clone->getCounter(ProfileCounters::CONNECTIONCOUNT));
  EXPECT_EQ(1u, connection->getCounter(ProfileCounters::CONNECTIONCOUNT));
  // The clone was built by placement new in allocator memory, so its destructor is called by hand
  // before the block is given back.
  clone->~Connection();
  allocator.deallocate(memory);
}

TEST(ConnectionConstruction, EveryFailedAllocationEndsInNullWithoutLeak) {
  viz::testing::BlockCountingAllocator allocator;
  testsupport::FakeRuntime runtime{allocator};
  Environment environment{&runtime};
  // Taken once the environment exists, so that blocks it holds are not mistaken for leaks of a
  // connection.
  const long baseline = allocator.liveBlocks();
  bool succeeded = false;
  // Moves the point of failure one allocation further each round until a connection comes back. If
  // construction made 10 allocations, rounds 1 to 10 would return null and round 11 would succeed.
  // The bound of 200 keeps the loop finite.
  for (std::uint32_t failAt = 1; failAt < 200 && !succeeded; ++failAt) {
    SCOPED_TRACE(failAt);
    allocator.setMalfunctionStartCounter(failAt);
    Connection* connection = environment.getConnection(allocator);
    allocator.setMalfunctionStartCounter(0);
    if (connection != nullptr) {
      succeeded = true;
      environment.releaseConnection(connection);
    }
    // Holds in failed rounds and in the successful one alike, since the connection has been
    // released by then.
    EXPECT_EQ(baseline, allocator.liveBlocks());
  }
  EXPECT_TRUE(succeeded);
}

}  // namespace
}  // namespace TROBIX
