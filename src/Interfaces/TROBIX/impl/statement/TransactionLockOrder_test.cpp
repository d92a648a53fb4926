// A reply that announces a new isolation level inside a write transaction
// spread over sessions: the other sessions take the level, and the one
// outside the transaction joins it first (XA), which takes the status lock.
// Taken inside the round trip, under the round-trip lock, that inverts the
// order commit takes the two locks in: a thread holding the status lock and
// waiting for the round-trip lock, as commit does, waits for ever.
#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "TestServer.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {

class LockOrderProbe {
 public:
  static void lockStatus(Connection& c) { c.runtime.lockMutex(c.m_status_lock); }
  static void releaseStatus(Connection& c) { c.runtime.releaseMutex(c.m_status_lock); }
};

namespace {

using lifecycletest::sqlOf;

// The texts of the Prepare requests a session received.
std::vector<std::string> preparedOf(const std::vector<TestServer::Bytes>& requests) {
  namespace P = Communication::Protocol;
  std::vector<std::string> texts;
  for (const TestServer::Bytes& r : requests) {
    if (TestServer::messageTypeOf(r) != P::MessageType_Prepare) continue;
    TestServer::Bytes copy = r;
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
    const P::Part command = packet.getFirstSegment().FindPart(P::PartKind_Command);
    if (command.isValid() && command.getReadData() != nullptr)
      texts.emplace_back(reinterpret_cast<const char*>(command.getReadData()), command.getLength());
  }
  return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
  for (const std::string& t : texts)
    if (t == text) return true;
  return false;
}

// Tables T0 and T1, a row in each, on volumes 1 and 2, and a connection
// without autocommit that routes statements: its sessions are the
// server's from `firstSession` on.
class TransactionLockOrder : public ::testing::Test {
 protected:
  TransactionLockOrder() : server(options()) {}

  void SetUp() override {
    ASSERT_TRUE(server.start());
    for (const char* sql : {"CREATE TABLE T0 (I INT)", "CREATE TABLE T1 (I INT)", "INSERT INTO T0 VALUES (1)",
                            "INSERT INTO T1 VALUES (1)"})
      TestServer::logOn(server, 0)->executeDirect(sql, true);
    firstSession = server.sessionCount();
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}))
        << client.errorText();
  }

  void TearDown() override {
    for (PreparedStatement* s : statements) {
      s->~PreparedStatement();
      client.connection->allocator.deallocate(s);
    }
    if (client.connection != nullptr) client.connection->close(false, false, false);
    server.stop();
  }

  // A statement of the connection, released at the end of the test.
  PreparedStatement* prepared(const char* sql) {
    Connection& connection = *client.connection;
    PreparedStatement* s = new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection);
    statements.push_back(s);
    EXPECT_EQ(TROBIX_OK, s->prepare(sql, -3, TROBIX_StringEncodingType::Ascii)) << client.errorText(s->error());
    return s;
  }

  TestServer::Server server;
  testsupport::ConnectionOnServer client;
  std::size_t firstSession = 0;

 private:
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2};
    o.tableLocations["T0"] = {1};
    o.tableLocations["T1"] = {2};
    return o;
  }

  std::vector<PreparedStatement*> statements;
};

TEST_F(TransactionLockOrder, AnAnnouncedLevelReachesASessionOutsideTheWriteTransactionThroughItsJoin) {
  Connection& connection = *client.connection;
  std::int32_t value = 1;
  PreparedStatement* first = prepared("INSERT INTO T0 VALUES (?)");
  PreparedStatement* second = prepared("INSERT INTO T1 VALUES (?)");
  for (PreparedStatement* s : {first, second})
    ASSERT_EQ(TROBIX_OK, s->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, sizeof value, 0, 0, false));
  // Both volumes have their session now; commit takes the status lock and
  // then the round-trip lock.
  ASSERT_EQ(TROBIX_OK, second->execute()) << client.errorText(second->error());
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
  ASSERT_LE(firstSession + 2, server.sessionCount());

  // The write transaction of T0's session; T1's session takes no part.
  ASSERT_EQ(TROBIX_OK, first->execute()) << client.errorText(first->error());
  ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection.transaction().status());
  const ClientConnectionID writer = connection.getPrimaryConnection();
  // The reply to T0's next INSERT announces level 3.
  TestServer::ReplyFlags announcing;
  announcing.newIsolationLevel = 3;
  int writers = 0;
  for (std::size_t s = firstSession; s < server.sessionCount(); ++s) {
    if (!contains(preparedOf(server.requests(s)), "INSERT INTO T0 VALUES (?)")) continue;
    server.setNextReplyFlags(s, announcing);
    ++writers;
  }
  ASSERT_EQ(1, writers);
  value = 2;
  // The INSERT waits for its reply, holding the round-trip lock, while this
  // thread takes the status lock; then the reply comes, and this thread
  // asks for the round-trip lock as commit would.
  server.holdNextStatement();
  TROBIX_Retcode inserted = TROBIX_NOT_OK;
  std::thread statement([&] { inserted = first->execute(); });
  // A deadlock of the two lock orders shows as a test that does not end.
  EXPECT_LE(0, server.waitForHeld());
  LockOrderProbe::lockStatus(connection);
  EXPECT_EQ(1u, server.releaseHeld());
  { RoundTripScope roundTrip(connection.roundTripLock()); }
  LockOrderProbe::releaseStatus(connection);
  statement.join();
  ASSERT_EQ(TROBIX_OK, inserted) << client.errorText(first->error());
  EXPECT_EQ(writer, connection.getPrimaryConnection());

  // Taken by the connection, and by the other session inside the
  // transaction, which it joined before.
  EXPECT_EQ(3, connection.getTransactionIsolation());
  int sessionsSet = 0;
  for (std::size_t s = firstSession; s < server.sessionCount(); ++s)
    if (contains(sqlOf(server.requests(s)), "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE")) ++sessionsSet;
  EXPECT_EQ(1, sessionsSet);
  EXPECT_TRUE(connection.transaction().isDistributed());
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
}

// The session whose reply announced the level set it itself; every other
// session takes it, the primary too when the announcer is not the primary.
TEST_F(TransactionLockOrder, AnAnnouncedLevelSkipsTheAnnouncingSessionAndReachesThePrimary) {
  Connection& connection = *client.connection;
  PreparedStatement* onT0 = prepared("SELECT I FROM T0");
  PreparedStatement* onT1 = prepared("SELECT I FROM T1");
  // Both volumes have their session now.
  ASSERT_EQ(TROBIX_OK, onT1->execute()) << client.errorText(onT1->error());
  ASSERT_EQ(TROBIX_OK, onT0->execute()) << client.errorText(onT0->error());
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
  std::size_t sessionOf[2] = {0, 0};
  int opened = 0;
  for (std::size_t s = firstSession; s < server.sessionCount(); ++s, ++opened) sessionOf[server.volumeOf(s)] = s;
  ASSERT_EQ(2, opened);
  ASSERT_NE(sessionOf[0], sessionOf[1]);

  // T0's session starts a read transaction and is its primary; T1's joins
  // it, and its reply announces level 3.
  TestServer::ReplyFlags reading;
  reading.noWriteTransactionStarted = true;
  server.setNextReplyFlags(sessionOf[0], reading);
  ASSERT_EQ(TROBIX_OK, onT0->execute()) << client.errorText(onT0->error());
  ASSERT_EQ(TROBIX_Connection::READ_TRANSACTION, connection.transaction().status());
  TestServer::ReplyFlags announcing = reading;
  announcing.newIsolationLevel = 3;
  server.setNextReplyFlags(sessionOf[1], announcing);
  ASSERT_EQ(TROBIX_OK, onT1->execute()) << client.errorText(onT1->error());

  EXPECT_EQ(3, connection.getTransactionIsolation());
  const std::string set = "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE";
  EXPECT_TRUE(contains(sqlOf(server.requests(sessionOf[0])), set));
  EXPECT_FALSE(contains(sqlOf(server.requests(sessionOf[1])), set));
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
}

}  // namespace
}  // namespace TROBIX
