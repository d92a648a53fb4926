// The isolation level and the transaction record over a connection's
// sessions against the loopback server: one session, and three volumes of one
// database with a session each.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;

// With one session, the primary gets the only SET and the loop over the other sessions has nothing
// left to send, so every count here is of that session's requests.
TEST_F(LifecycleTest, IsolationGoesToEverySessionPrimaryFirst) {
  connectWith("0");
  std::size_t before = server.requests(session).size();
  EXPECT_EQ(TROBIX_OK, connection->setTransactionIsolation(2, false)) << errorText();
  EXPECT_EQ(2, connection->getIsolationLevel());
  const std::vector<Bytes> requests = server.requests(session);
  ASSERT_EQ(before + 1, requests.size());
  const std::string sql = "SET TRANSACTION ISOLATION LEVEL REPEATABLE READ";
  const Bytes& set = requests.back();
  EXPECT_NE(set.end(), std::search(set.begin(), set.end(), sql.begin(), sql.end()));

  before = requests.size();
  // Neither call reaches the server. Level 2 equals the current level and returns TROBIX_OK at
  // once; level 4 is above 3, the highest level accepted, and is refused before a statement is
  // built.
  EXPECT_EQ(TROBIX_OK, connection->setTransactionIsolation(2, false));
  EXPECT_EQ(TROBIX_NOT_OK, connection->setTransactionIsolation(4, false));
  EXPECT_EQ(-10101, connection->error().getErrorCode());
  EXPECT_EQ(before, server.requests(session).size());

  // A refused SET keeps the level.
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [](const Bytes& request) {
    // The error reply fails the SET, and setIsolationLevelExcept records a new level only after
    // TROBIX_OK: the connection still reports 2, and the server's code 7 reaches the connection's
    // error.
    return TestServer::errorReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request), 7,
                                  "HY000", "isolation refused by the test server");
  });
  EXPECT_EQ(TROBIX_NOT_OK, connection->setTransactionIsolation(3, false));
  EXPECT_EQ(2, connection->getIsolationLevel());
  EXPECT_EQ(7, connection->error().getErrorCode());
}

// Three volumes of one database, one session each.
class ThreeVolumesTest : public ::testing::Test, public ConnectionOnServer {
 protected:
  ThreeVolumesTest() : server(options()) {}
  // Static, because the constructor calls it while `server` is still being initialised.
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2, 3};
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    // A session apart from the connection under test creates the table, so that its request counts
    // in none of the tests.
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"DISTRIBUTION", "ALL"}})) << errorText();
    for (VolumeID v = 1; v <= 3; ++v) {
      ids[v] = SessionRouting::getOrOpenConnection(*connection, v);
      // 0 stands for no session. It must not get into `ids`, where a test would pass it on as a
      // session to join.
      ASSERT_NE(0, ids[v]) << v;
    }
  }
  // The server session of the client's session on volume `v`.
  std::size_t serverSession(VolumeID v) const {
    // The server counts volumes from 0 and the client from 1, so client volume 3 is server volume
    // 2. Closed sessions are passed over, the last connected one on the volume wins, and without a
    // match the result is session 0.
    std::size_t found = 0;
    for (std::size_t s = 0; s < server.sessionCount(); ++s)
      if (server.volumeOf(s) == v - 1 && server.connected(s)) found = s;
    return found;
  }
  std::size_t requestsOn(VolumeID v) const { return server.requests(serverSession(v)).size(); }
  // Joins the session to the transaction first, as statement routing does;
  // a SELECT joins to read, anything else to write.
  TROBIX_Retcode runOn(VolumeID v, const char* sql, bool autocommit, Error* into = nullptr, bool join = true) {
    // A failed join leaves its error here and not in `into`, which receives only what the
    // execution reports.
    Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    if (join && connection->joinToCurrentTransaction(ids[v], std::strncmp(sql, "SELECT", 6) != 0, local) == 0)
      return TROBIX_NOT_OK;
    return execute(sql, into != nullptr ? *into : local, receiveFailed, 0, autocommit, ids[v]);
  }
  Transaction& record() { return connection->transaction().record(); }

  TestServer::Server server;
  // Indexed by volume number, 1 to 3; slot 0 stays unused.
  ClientConnectionID ids[4] = {};
};

TEST_F(ThreeVolumesTest, OneTransactionOverThreeSessions) {
  // With no transaction open, the join only makes session 1 primary. It is the reply to the SELECT
  // that moves the record to a read transaction.
  ASSERT_EQ(TROBIX_OK, runOn(1, "SELECT A FROM T", false));
  EXPECT_EQ(TROBIX_Connection::READ_TRANSACTION, connection->transaction().status());
  EXPECT_EQ(ids[1], record().getPrimaryConnection());
  // Taken before the two joins: joining a read transaction, even for a write command, changes the
  // record alone, so both counts must be the same afterwards.
  const std::size_t on2 = requestsOn(2);
  const std::size_t on3 = requestsOn(3);

  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  EXPECT_EQ(ids[2], connection->joinToCurrentTransaction(ids[2], false, error));
  EXPECT_TRUE(record().isReadTransactionParticipant(ids[2]));
  // The first writer takes over as primary and switches the record to a write transaction. No XA
  // request is needed while only one session writes.
  EXPECT_EQ(ids[3], connection->joinToCurrentTransaction(ids[3], true, error));
  EXPECT_EQ(ids[3], record().getPrimaryConnection());
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->transaction().status());
  EXPECT_EQ(on2, requestsOn(2));
  EXPECT_EQ(on3, requestsOn(3));

  // Session 3 is a write participant already, so the join inside runOn returns at once and only
  // the INSERT is sent.
  ASSERT_EQ(TROBIX_OK, runOn(3, "INSERT INTO T VALUES (3)", false));
  EXPECT_TRUE(connection->transaction().existsCommand());
  // A second writer: an XA start on the primary, an XA join on the writer.
  const std::size_t on3Before = requestsOn(3);
  EXPECT_EQ(ids[2], connection->joinToCurrentTransaction(ids[2], true, error)) << errorText(error);
  EXPECT_EQ(on2 + 1, requestsOn(2));
  EXPECT_EQ(on3Before + 1, requestsOn(3));
  EXPECT_EQ(TestServer::messageTypeOf(server.requests(serverSession(3)).back()), 5);
  EXPECT_EQ(TestServer::messageTypeOf(server.requests(serverSession(2)).back()), 6);
  EXPECT_TRUE(record().isWriteTransactionParticipant(ids[2]));
  ASSERT_EQ(TROBIX_OK, runOn(2, "INSERT INTO T VALUES (2)", false));

  // Counted per volume, with slot 0 as filler. The commit goes to the primary, session 3, alone:
  // one more request there and none on the other two.
  const std::size_t before[4] = {0, requestsOn(1), requestsOn(2), requestsOn(3)};
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  EXPECT_EQ(before[1], requestsOn(1));
  EXPECT_EQ(before[2], requestsOn(2));
  EXPECT_EQ(before[3] + 1, requestsOn(3));
  // A new session sees both rows, the one written on session 3 and the one on session 2, so the
  // single commit covered both branches.
  EXPECT_EQ(2, TestServer::summarize(TestServer::logOn(server, 0)->executeDirect("SELECT A FROM T", true, 10)).rows);
}

TEST_F(ThreeVolumesTest, RepliesOfOtherSessionsMoveTheRecord) {
  // Committed with a new write transaction, from session 3 while 1 is primary.
  ASSERT_EQ(TROBIX_OK, runOn(1, "SELECT A FROM T", false));
  TestServer::ReplyFlags flags;
  flags.committed = true;
  flags.writeTransactionStarted = true;
  server.setNextReplyFlags(serverSession(3), flags);
  // The join enters session 3 as a reader. Its reply then ends the old transaction, which drops
  // session 1 from the record, and starts a write transaction with session 3 as primary.
  EXPECT_EQ(TROBIX_OK, runOn(3, "SELECT A FROM T", false));
  EXPECT_EQ(ids[3], record().getPrimaryConnection());
  EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->transaction().status());
  EXPECT_TRUE(record().isWriteTransactionParticipant(ids[3]));
  EXPECT_FALSE(record().isTransactionParticipant(ids[1]));
  ASSERT_EQ(TROBIX_OK, connection->rollback());

  // A write start from a session that is not primary, with no transaction.
  EXPECT_EQ(ids[1], connection->getPrimaryConnection());
  const std::int64_t ended = record().getTransactionCount();
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  // Without the join, which would make session 2 primary, the reply names a starter the record
  // does not expect. The record throws, and applyTransactionAction turns the exception into this
  // error.
  EXPECT_EQ(TROBIX_NOT_OK, runOn(2, "INSERT INTO T VALUES (2)", false, &error, false));
  ASSERT_EQ(-10922, error.getErrorCode());
  EXPECT_NE(std::string::npos, std::string(error.getErrorText(Error::NPOS)).find("200501"));
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->transaction().status());
  // The refused start leaves no trace: still no transaction, and the same count as before the
  // statement.
  EXPECT_EQ(ended, record().getTransactionCount());
}

TEST_F(ThreeVolumesTest, IsolationGoesToThePrimaryFirstThenInOrder) {
  // Session 3 becomes primary, as routing a command there makes it.
  Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  ASSERT_EQ(ids[3], connection->joinToCurrentTransaction(ids[3], false, error));
  std::mutex mutex;
  std::vector<std::uint64_t> order;
  server.setReplyBuilder(P::MessageType_ExecuteDirect, [&](const Bytes& request) {
    // Keeps `order` whole should replies be built on more than one thread.
    std::lock_guard<std::mutex> lock(mutex);
    order.push_back(TestServer::requestSessionId(request));
    return TestServer::emptyReply(TestServer::requestSessionId(request), TestServer::requestPacketCount(request));
  });
  std::size_t before[4] = {0, requestsOn(1), requestsOn(2), requestsOn(3)};
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(2, false)) << errorText();
  server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
  const std::vector<std::string> set = {"SET TRANSACTION ISOLATION LEVEL REPEATABLE READ"};
  for (VolumeID v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    const std::vector<Bytes> all = server.requests(serverSession(v));
    // Only what was sent since `before` is compared: exactly one SET for each session, the primary
    // included.
    EXPECT_EQ(set, sqlOf(std::vector<Bytes>(all.begin() + static_cast<long>(before[v]), all.end())));
  }
  // The primary is read once before the loop, so session 3 comes first and is not sent the SET
  // again, although joining sessions 1 and 2 may move the primary on. The others follow in the
  // order of the id set.
  const std::vector<std::uint64_t> expected = {server.sessionIdOf(serverSession(3)), server.sessionIdOf(serverSession(1)),
                                               server.sessionIdOf(serverSession(2))};
  EXPECT_EQ(expected, order);

  // A reply announcing a level: the other sessions follow, the primary has it.
  connection->rollback();
  // Asked anew after the rollback, since the joins above may have left another session than 3 as
  // primary.
  const ClientConnectionID announcing = connection->getPrimaryConnection();
  VolumeID announcingVolume = 1;
  for (VolumeID v = 1; v <= 3; ++v)
    if (ids[v] == announcing) announcingVolume = v;
  for (VolumeID v = 1; v <= 3; ++v) before[v] = requestsOn(v);
  TestServer::ReplyFlags flags;
  flags.newIsolationLevel = 3;
  server.setNextReplyFlags(serverSession(announcingVolume), flags);
  // The announced level reaches the connection with this reply, and the call sends the SET to the
  // other sessions before it returns, so the requests can be compared at once.
  EXPECT_EQ(TROBIX_OK, runOn(announcingVolume, "SELECT A FROM T", true));
  EXPECT_EQ(3, connection->getIsolationLevel());
  for (VolumeID v = 1; v <= 3; ++v) {
    SCOPED_TRACE(v);
    const std::vector<Bytes> all = server.requests(serverSession(v));
    const std::vector<std::string> sent = sqlOf(std::vector<Bytes>(all.begin() + static_cast<long>(before[v]), all.end()));
    if (v == announcingVolume) {
      // The announcing session runs at level 3 already; a SET there would be a second request and
      // fail the comparison.
      EXPECT_EQ(std::vector<std::string>{"SELECT A FROM T"}, sent);
    } else {
      EXPECT_EQ(std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"}, sent);
    }
  }
}
}  // namespace
}  // namespace TROBIX
