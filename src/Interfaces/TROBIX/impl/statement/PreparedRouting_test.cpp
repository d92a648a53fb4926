// Prepared statements routed over the volumes that hold their table.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

// Three volumes; table T lies on all of them.
class PreparedRouting : public ::testing::Test, public ConnectionOnServer {
 protected:
  // The server is only configured here, with three volumes that all hold T; it accepts no logon
  // until SetUp has started it.
  PreparedRouting() : server(threeVolumesHolding("T")) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    TestServer::logOn(server, 0)->executeDirect("INSERT INTO T VALUES (1)", true);
  }
  // The statement lives in memory from the connection's allocator, so it is destroyed by hand and
  // its memory handed back while the connection still exists. A null pointer means that no
  // statement was made or that the test has already released it.
  void TearDown() override {
    if (prepared != nullptr) {
      prepared->~PreparedStatement();
      connection->allocator.deallocate(prepared);
    }
  }
  void connectAndPrepare(const char* distribution, const char* strategy, const char* sql,
                         const char* autocommit = "1") {
    ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", autocommit},
                                          {"DISTRIBUTION", distribution},
                                          {"PARTITIONSELECTSTRATEGY", strategy}}))
        << errorText();
    // Assigned before prepare() runs, so TearDown also releases a statement whose prepare failed.
    prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
    ASSERT_EQ(TROBIX_OK, prepared->prepare(sql, -3, TROBIX_StringEncodingType::Ascii))
        << errorText(prepared->error());
  }
  // Requests of message type `type` per volume (index 0: volume 1).
  std::vector<std::size_t> perVolume(int type) const {
    // Counts are summed over the sessions of a volume, so a second session on the same volume adds
    // to the same entry. volumeOf() serves directly as the zero-based index.
    std::vector<std::size_t> counts(3, 0);
    for (std::size_t s = 0; s < server.sessionCount(); ++s)
      for (const Bytes& r : server.requests(s))
        if (TestServer::messageTypeOf(r) == type) ++counts[server.volumeOf(s)];
    return counts;
  }
  // The volume (1-based) each of `times` executions ran on.
  std::vector<int> executeOnVolumes(int times) {
    std::vector<int> volumes;
    for (int i = 0; i < times; ++i) {
      // The volume is found by comparing the Execute counts before and after the call: {1,0,0}
      // becoming {1,1,0} gives volume 2. If no count changed, the entry is 0, which no real volume
      // has.
      const std::vector<std::size_t> before = perVolume(P::MessageType_Execute);
      // A failed execution is reported but the loop goes on, so the result still has one entry per
      // execution.
      EXPECT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
      const std::vector<std::size_t> after = perVolume(P::MessageType_Execute);
      int volume = 0;
      for (int v = 0; v < 3; ++v)
        if (after[v] != before[v]) volume = v + 1;
      volumes.push_back(volume);
    }
    return volumes;
  }

  TestServer::Server server;
  PreparedStatement* prepared = nullptr;
};

TEST_F(PreparedRouting, RoundRobinTakesEachVolumeInTurnAndPreparesOncePerSession) {
  connectAndPrepare("STATEMENT", "ROUNDROBIN", "SELECT A FROM T");
  EXPECT_EQ(3u, prepared->getParseInfo()->getLocations().size());
  // The fourth execution wraps around to volume 1.
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1, 2}), executeOnVolumes(5));
  // Executions 4 and 5 return to sessions that already hold a statement id, so five executions
  // need just three prepares.
  EXPECT_EQ((std::vector<std::size_t>{1, 1, 1}), perVolume(P::MessageType_Prepare));
  EXPECT_EQ(3u, prepared->getParseInfo()->getStatementIDs().size());
  // A prepare on a further session is no prepare of the caller's.
  EXPECT_EQ(1u, prepared->getCounter(StatementProfile::PREPARECOUNT_STMT));
  // Released, the statement drops its id on every session.
  prepared->~PreparedStatement();
  connection->allocator.deallocate(prepared);
  // Cleared so that TearDown does not destroy the statement a second time.
  prepared = nullptr;
  EXPECT_EQ((std::vector<std::size_t>{1, 1, 1}), perVolume(P::MessageType_DropStatementID));
}

TEST_F(PreparedRouting, RoundRobinRoutesAutocommitWrites) {
  connectAndPrepare("STATEMENT", "ROUNDROBIN", "INSERT INTO T VALUES (2)");
  EXPECT_EQ((std::vector<int>{1, 2, 3, 1}), executeOnVolumes(4));
  // The count is that of the last execution, one row, and not the sum of the four inserts.
  EXPECT_EQ(1, prepared->getRowsAffected());
}

TEST_F(PreparedRouting, SelectOneStaysOnOneVolume) {
  connectAndPrepare("STATEMENT", "SELECTONE", "SELECT A FROM T");
  const std::vector<int> volumes = executeOnVolumes(4);
  // Guards the access to volumes[0] below.
  ASSERT_EQ(4u, volumes.size());
  // The test leaves open which volume is chosen; it must be a real one, and the later executions
  // must repeat it.
  EXPECT_NE(0, volumes[0]);
  EXPECT_EQ(std::vector<int>(4, volumes[0]), volumes);
}

TEST_F(PreparedRouting, FirstFitTakesTheFirstVolumeWithASession) {
  connectAndPrepare("STATEMENT", "FIRSTFIT", "SELECT A FROM T");
  EXPECT_EQ((std::vector<int>{1, 1, 1}), executeOnVolumes(3));
}

TEST_F(PreparedRouting, DistributionByConnectionStaysOnThePrimary) {
  // ROUNDROBIN is set on purpose: with distribution by connection it must have no effect.
  connectAndPrepare("CONNECTION", "ROUNDROBIN", "SELECT A FROM T");
  EXPECT_EQ((std::vector<int>{1, 1, 1}), executeOnVolumes(3));
  EXPECT_EQ((std::vector<std::size_t>{1, 0, 0}), perVolume(P::MessageType_Prepare));
}

TEST_F(PreparedRouting, StatementWithoutLocationsStaysOnThePrimary) {
  connectAndPrepare("STATEMENT", "ROUNDROBIN", "SELECT 1 FROM DUMMY");
  // With no table location there is nothing to take turns over, so even ROUNDROBIN keeps to volume
  // 1.
  EXPECT_TRUE(prepared->getParseInfo()->getLocations().empty());
  EXPECT_EQ((std::vector<int>{1, 1}), executeOnVolumes(2));
}

TEST_F(PreparedRouting, WriteThatReachesASecondSessionJoinsTheDistributedTransaction) {
  // Autocommit is off, so both inserts belong to one open transaction.
  connectAndPrepare("STATEMENT", "ROUNDROBIN", "INSERT INTO T VALUES (2)", "0");
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
  // One session alone needs no distributed transaction, so the first write starts none.
  EXPECT_EQ((std::vector<std::size_t>{0, 0, 0}), perVolume(P::MessageType_XA_Start));
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
  // The second write goes to volume 2. The transaction is then started as distributed on volume 1,
  // where the first write ran, and joined by the session on volume 2.
  EXPECT_EQ((std::vector<std::size_t>{1, 0, 0}), perVolume(P::MessageType_XA_Start));
  EXPECT_EQ((std::vector<std::size_t>{0, 1, 0}), perVolume(P::MessageType_XA_Join));
  EXPECT_EQ((std::vector<std::size_t>{1, 1, 0}), perVolume(P::MessageType_Execute));
}

}  // namespace
}  // namespace TROBIX
