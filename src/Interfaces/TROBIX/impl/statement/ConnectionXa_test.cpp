// Distributed transactions against the loopback server: a write transaction
// that reaches a second volume asks the primary session for a token and
// joins every further session with it, so one commit or rollback on the
// primary covers all volumes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/connection/SessionRouting.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"

namespace TROBIX {
namespace {

namespace P = Communication::Protocol;
using TestServer::Bytes;
using testsupport::ConnectionOnServer;

class ConnectionXaTest : public ::testing::Test {
 protected:
  ConnectionXaTest() : server(ConnectionOnServer::threeVolumesHolding("T")) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
  }

  // Requests of `type` per volume (index 0: volume 1) since `from`.
  std::vector<std::size_t> perVolume(int type, std::size_t from = 0) const {
    std::vector<std::size_t> counts(3, 0);
    for (std::size_t s = from; s < server.sessionCount(); ++s)
      for (const Bytes& r : server.requests(s))
        if (TestServer::messageTypeOf(r) == type) ++counts[server.volumeOf(s)];
    return counts;
  }
  // The last request of `type` the server received, from session `from` on.
  Bytes lastOf(int type, std::size_t from = 0) const {
    Bytes found;
    for (std::size_t s = from; s < server.sessionCount(); ++s)
      for (const Bytes& r : server.requests(s))
        if (TestServer::messageTypeOf(r) == type) found = r;
    return found;
  }
  int rowsInT() const {
    return TestServer::summarize(TestServer::logOn(server, 0)->executeDirect("SELECT A FROM T", true, 100)).rows;
  }
  void emptyT() const { TestServer::logOn(server, 0)->executeDirect("DELETE FROM T", true); }

  TestServer::Server server;
};

// One connection with autocommit off and an INSERT routed round robin over
// the volumes of T.
struct RoutedInsert : ConnectionOnServer {
  explicit RoutedInsert(const TestServer::Server& server, const char* reconnect = "0") {
    ok = connect(server, {{"AUTOCOMMIT", "0"},
                          {"DISTRIBUTION", "STATEMENT"},
                          {"PARTITIONSELECTSTRATEGY", "ROUNDROBIN"},
                          {"RECONNECT", reconnect}}) == TROBIX_OK;
    if (!ok) return;
    prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
    ok = prepared->prepare("INSERT INTO T VALUES (1)", -3, TROBIX_StringEncodingType::Ascii) == TROBIX_OK;
  }
  ~RoutedInsert() {
    if (prepared == nullptr) return;
    prepared->~PreparedStatement();
    connection->allocator.deallocate(prepared);
  }
  bool ok = false;
  PreparedStatement* prepared = nullptr;
};

bool succeeded(TROBIX_Retcode rc) { return rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO; }

// Writes on volumes 1 and 2 in one distributed transaction of `on`, whose
// first session (the primary) is the server's session `from`, and has the
// server end that session.
void distributeAndEndPrimary(const TestServer::Server& server, RoutedInsert& on, std::size_t from) {
  ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());  // volume 1
  ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());  // volume 2 joins
  ASSERT_EQ(0u, server.volumeOf(from));
  const std::string command = "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(from)) + "'";
  ASSERT_EQ(0, TestServer::summarize(TestServer::logOn(server, 0)->executeDirect(command, true)).errorCode);
  ASSERT_TRUE(server.waitForSessionEnd(from));
}

// The last `size` bytes of a request and its last part's header before
// them, without the header's buffer-size field (it depends on the packet
// size): the request's own part, after the parts every request carries.
Bytes lastPart(const Bytes& request, std::size_t size) {
  if (request.size() < 56 + 16 + size) return Bytes();
  Bytes part(request.end() - static_cast<long>(size + 16), request.end());
  part.erase(part.begin() + 12, part.begin() + 16);
  return part;
}

TEST_F(ConnectionXaTest, RoutedInsertsOverThreeVolumesCommitOrRollBackTogether) {
  struct Case {
    std::size_t tokenLength;
    bool commit;
    Bytes partHeader;  // kind, attributes, arguments, big count, buffer length
    Bytes indicator;
    std::size_t padding;
  };
  const Case kCases[] = {
      {16, true, {11, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0}, {0x10}, 7},
      {17, false, {11, 0, 0, 0, 0, 0, 0, 0, 0x12, 0, 0, 0}, {0x11}, 6},
      {300, true, {11, 0, 0, 0, 0, 0, 0, 0, 0x2F, 0x01, 0, 0}, {0xF6, 0x2C, 0x01}, 1},
  };
  std::size_t tokens = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.tokenLength);
    emptyT();
    server.setXaTokenLength(c.tokenLength);
    const std::size_t from = server.sessionCount();
    RoutedInsert on(server);
    ASSERT_TRUE(on.ok) << on.errorText() << " " << on.errorText(on.prepared->error());
    const std::vector<std::size_t> none = {0, 0, 0};

    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    EXPECT_EQ(none, perVolume(P::MessageType_XA_Start, from));
    EXPECT_EQ(none, perVolume(P::MessageType_XA_Join, from));

    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    EXPECT_EQ((std::vector<std::size_t>{1, 0, 0}), perVolume(P::MessageType_XA_Start, from));
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 0}), perVolume(P::MessageType_XA_Join, from));
    const std::vector<Bytes> issued = server.xaTokens();
    ASSERT_EQ(++tokens, issued.size());
    const Bytes& token = issued.back();
    ASSERT_EQ(c.tokenLength, token.size());
    // The XA start as recorded: one segment of its own, no part of its own
    // after the parts every request carries, autocommit off.
    const Bytes start = lastOf(P::MessageType_XA_Start, from);
    ASSERT_GE(start.size(), 56u);
    EXPECT_EQ(1, start[20]);       // one segment
    EXPECT_EQ(5, start[32 + 13]);  // XA start
    EXPECT_EQ(0, start[32 + 14]);  // autocommit off
    // The join: the token the start issued, as one variable-length field.
    Bytes expected = TestServer::cat(TestServer::cat(c.partHeader, c.indicator), token);
    expected.resize(expected.size() + c.padding, 0);
    const Bytes join = lastOf(P::MessageType_XA_Join, from);
    ASSERT_GE(join.size(), 56u);
    EXPECT_EQ(6, join[32 + 13]);
    EXPECT_EQ(0, join[32 + 14]);
    EXPECT_EQ(expected, lastPart(join, expected.size() - 12));

    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    EXPECT_EQ((std::vector<std::size_t>{1, 0, 0}), perVolume(P::MessageType_XA_Start, from));
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 1}), perVolume(P::MessageType_XA_Join, from));
    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    EXPECT_EQ((std::vector<std::size_t>{1, 0, 0}), perVolume(P::MessageType_XA_Start, from));
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 1}), perVolume(P::MessageType_XA_Join, from));
    EXPECT_EQ((std::vector<std::size_t>{2, 1, 1}), perVolume(P::MessageType_Execute, from));
    EXPECT_TRUE(on.connection->transaction().isDistributed());

    // Nothing is visible before the end, which goes to the primary alone.
    EXPECT_EQ(0, rowsInT());
    const std::vector<std::size_t> commits = perVolume(P::MessageType_Commit, from);
    const std::vector<std::size_t> rollbacks = perVolume(P::MessageType_Rollback, from);
    ASSERT_EQ(TROBIX_OK, c.commit ? on.connection->commit() : on.connection->rollback()) << on.errorText();
    EXPECT_EQ((std::vector<std::size_t>{c.commit ? 1u : 0u, 0, 0}),
              perVolume(P::MessageType_Commit, from)) << commits[0];
    EXPECT_EQ((std::vector<std::size_t>{c.commit ? 0u : 1u, 0, 0}),
              perVolume(P::MessageType_Rollback, from)) << rollbacks[0];
    EXPECT_EQ(c.commit ? 4 : 0, rowsInT());
    EXPECT_FALSE(on.connection->transaction().isDistributed());

    // The next transaction starts afresh: its second volume asks again.
    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    EXPECT_EQ((std::vector<std::size_t>{1, 1, 0}), perVolume(P::MessageType_XA_Start, from));
    ++tokens;
    ASSERT_EQ(TROBIX_OK, on.connection->rollback()) << on.errorText();
  }
}

struct FaultCase {
  const char* what;
  std::function<void(TestServer::Server&)> arrange;
  int error;            // of the routed INSERT of row 2; 0: it succeeds
  std::size_t joinsOn2;  // XA joins volume 2 received
  bool row1Survives;     // the row written on volume 1 before, after a commit
};

TEST_F(ConnectionXaTest, FailedStartsAndJoinsFailTheRoutedInsert) {
  using TestServer::Fault;
  using TestServer::FaultSpec;
  const FaultSpec lost{Fault::CloseBeforeReply, 0, 0, 0};
  const auto withHook = [](bool TestServer::Hooks::*flag) {
    return [flag](TestServer::Server& s) {
      TestServer::Hooks h;
      h.*flag = true;
      s.setHooks(h);
    };
  };
  const FaultCase kCases[] = {
      {"start reply without TransactionID part",
       withHook(&TestServer::Hooks::xaStartWithoutPart),
       -10919, 0, true},
      {"TransactionID part without a field",
       withHook(&TestServer::Hooks::xaStartEmptyPart),
       -10905, 0, true},
      {"start reply lost", [&](TestServer::Server& s) { s.setFaultFor(P::MessageType_XA_Start, lost, 1); }, -10807,
       0, false},
      {"join refused",
       withHook(&TestServer::Hooks::xaJoinRefused),
       2, 1, true},
      {"join warned",
       withHook(&TestServer::Hooks::xaJoinWarning),
       0, 1, true},
      {"session lost before the join reply once",
       [&](TestServer::Server& s) { s.setFaultFor(P::MessageType_XA_Join, lost, 1); }, 0, 2, true},
      {"session lost before the join reply three times",
       [&](TestServer::Server& s) { s.setFaultFor(P::MessageType_XA_Join, lost, 3); }, -10807, 3, true},
  };
  for (const FaultCase& c : kCases) {
    SCOPED_TRACE(c.what);
    emptyT();
    const std::size_t from = server.sessionCount();
    RoutedInsert on(server);
    ASSERT_TRUE(on.ok) << on.errorText();
    ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());
    c.arrange(server);
    const TROBIX_Retcode rc = on.prepared->execute();
    server.setHooks(TestServer::Hooks());
    server.setFaultFor(P::MessageType_XA_Start, FaultSpec(), 0);
    server.setFaultFor(P::MessageType_XA_Join, FaultSpec(), 0);
    const std::size_t executesOn2 = perVolume(P::MessageType_Execute, from)[1];
    if (c.error == 0) {
      EXPECT_TRUE(succeeded(rc)) << on.errorText(on.prepared->error());
      EXPECT_EQ(1u, executesOn2);
    } else {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ(c.error, on.prepared->error().getErrorCode()) << on.errorText(on.prepared->error());
      EXPECT_EQ(0u, executesOn2);
      EXPECT_EQ(0u, perVolume(P::MessageType_Prepare, from)[1]);
    }
    EXPECT_EQ(c.joinsOn2, perVolume(P::MessageType_XA_Join, from)[1]);
    if (c.error == 2) {
      // The refused session stays outside; the next INSERT there asks again.
      ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());  // volume 3
      ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());  // volume 1
      ASSERT_EQ(TROBIX_OK, on.prepared->execute()) << on.errorText(on.prepared->error());  // volume 2
      EXPECT_EQ(2u, perVolume(P::MessageType_XA_Join, from)[1]);
      EXPECT_EQ(1u, perVolume(P::MessageType_Execute, from)[1]);
    }
    const int written = rowsInT();
    EXPECT_EQ(0, written);
    // What the commit leaves in T is checked below, whatever it answers.
    (void)on.connection->commit();
    const int expected = (c.row1Survives ? 1 : 0) + (c.error == 0 ? 1 : 0) + (c.error == 2 ? 3 : 0);
    EXPECT_EQ(expected, rowsInT());
  }
}

// The server ends the primary session of a distributed transaction, and the
// transaction with it; a write on a volume not joined yet is refused its
// join because that transaction is over. The write fails as one in a lost
// transaction does (-10807), never with the refusal of the join, and so
// does the commit until the rollback, which ends the lost transaction and
// succeeds, with RECONNECT or without; the transaction then runs again.
TEST_F(ConnectionXaTest, AJoinRefusedAfterThePrimarySessionEndedIsTheTransactionLost) {
  for (const char* reconnect : {"0", "1"}) {
    SCOPED_TRACE(std::string("RECONNECT=") + reconnect);
    emptyT();
    const std::size_t from = server.sessionCount();
    RoutedInsert on(server, reconnect);
    ASSERT_TRUE(on.ok) << on.errorText();
    ASSERT_NO_FATAL_FAILURE(distributeAndEndPrimary(server, on, from));

    EXPECT_EQ(TROBIX_NOT_OK, on.prepared->execute());  // volume 3: its join is refused
    EXPECT_EQ(-10807, on.prepared->error().getErrorCode()) << on.errorText(on.prepared->error());
    EXPECT_EQ((std::vector<std::size_t>{0, 1, 1}), perVolume(P::MessageType_XA_Join, from));
    EXPECT_EQ(TROBIX_NOT_OK, on.connection->commit());
    EXPECT_EQ(-10807, on.connection->error().getErrorCode()) << on.errorText();
    EXPECT_EQ(TROBIX_OK, on.connection->rollback()) << on.errorText();
    EXPECT_EQ(0, rowsInT());
    if (std::string(reconnect) == "1") {
      // Run again from its start, the transaction stores its rows.
      TROBIX_Retcode rc = on.prepared->execute();
      if (rc != TROBIX_OK) rc = on.prepared->execute();  // the first may meet a lost session and reconnect
      EXPECT_EQ(TROBIX_OK, rc) << on.errorText(on.prepared->error());
      EXPECT_EQ(TROBIX_OK, on.connection->commit()) << on.errorText();
      EXPECT_EQ(1, rowsInT());
    }
  }
}

// The server ends the primary session of a distributed transaction; the
// next request there (the drop of a statement prepared anew) meets the loss,
// and the session's socket goes with it. Every -10807 that follows, on the
// statement or the connection, says what happened to the session and names
// it, never -10821's "Session not connected" under -10807's code.
TEST_F(ConnectionXaTest, EveryLossAfterThePrimarySessionEndedSaysWhatHappened) {
  for (const char* reconnect : {"0", "1"}) {
    SCOPED_TRACE(std::string("RECONNECT=") + reconnect);
    emptyT();
    const std::size_t from = server.sessionCount();
    RoutedInsert on(server, reconnect);
    ASSERT_TRUE(on.ok) << on.errorText();
    ASSERT_NO_FATAL_FAILURE(distributeAndEndPrimary(server, on, from));
    int losses = 0;
    const auto check = [&](const char* call, const Error& error) {
      SCOPED_TRACE(call);
      if (error.getErrorCode() != -10807) return;
      ++losses;
      const std::string text = on.errorText(error);
      EXPECT_EQ(std::string::npos, text.find("Session not connected")) << text;
      EXPECT_TRUE(text.find("Socket closed by peer, connected to 127.0.0.1:") != std::string::npos ||
                  text.find("Transaction lost with its session") != std::string::npos)
          << text;
    };
    EXPECT_EQ(TROBIX_NOT_OK, on.prepared->prepare("INSERT INTO T VALUES (2)", -3, TROBIX_StringEncodingType::Ascii));
    EXPECT_EQ(-10807, on.prepared->error().getErrorCode()) << on.errorText(on.prepared->error());
    check("prepare", on.prepared->error());
    check("prepare, the connection", on.connection->error());
    for (int i = 0; i < 2; ++i) {
      (void)on.prepared->execute();  // fails, one way or another: the texts are what is checked
      check("execute", on.prepared->error());
      check("execute, the connection", on.connection->error());
    }
    (void)on.connection->commit();  // refused: a lost transaction, or no session
    check("commit", on.connection->error());
    (void)on.connection->rollback();  // ends what is left, if anything
    check("rollback", on.connection->error());
    EXPECT_LE(2, losses);
  }
}

// A write over several volumes at once, from each transaction state.
class AllSessionsTest : public ConnectionXaTest, public ConnectionOnServer {
 protected:
  void SetUp() override {
    ConnectionXaTest::SetUp();
    emptyT();
    ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}})) << errorText();
    for (VolumeID v = 1; v <= 3; ++v) {
      ids[v] = SessionRouting::getOrOpenConnection(*connection, v);
      ASSERT_NE(0, ids[v]) << v;
    }
  }
  TROBIX_Retcode runOn(VolumeID v, const char* sql) {
    Error local(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    bool receiveFailed = false;
    const TROBIX_Retcode rc = execute(sql, local, receiveFailed, 0, false, ids[v]);
    return local ? TROBIX_NOT_OK : rc;
  }
  ClientConnectionID ids[4] = {};
};

TEST_F(AllSessionsTest, AWriteOverEveryVolumeStartsOneDistributedTransaction) {
  enum class Begun { None, Read, Write };
  for (const Begun begun : {Begun::None, Begun::Read, Begun::Write}) {
    SCOPED_TRACE(static_cast<int>(begun));
    emptyT();
    if (begun != Begun::None) {
      Error error(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
      ASSERT_EQ(ids[2], connection->joinToCurrentTransaction(ids[2], begun == Begun::Write, error));
      ASSERT_EQ(TROBIX_OK, runOn(2, begun == Begun::Write ? "INSERT INTO T VALUES (0)" : "SELECT A FROM T"))
          << errorText();
      EXPECT_EQ(begun == Begun::Write ? TROBIX_Connection::WRITE_TRANSACTION : TROBIX_Connection::READ_TRANSACTION,
                connection->transaction().status());
    }
    const std::vector<std::size_t> starts = perVolume(P::MessageType_XA_Start);
    const std::vector<std::size_t> joins = perVolume(P::MessageType_XA_Join);

    Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
    ClientConnectionIDSet sessions(connection->getAllocator().smallSizeAllocator());
    ASSERT_TRUE(connection->getAllPhysicalConnections(sessions, {1, 2, 3}, true, err))
        << errorText(err) << " / " << errorText();
    EXPECT_EQ((std::vector<ClientConnectionID>{ids[1], ids[2], ids[3]}),
              std::vector<ClientConnectionID>(sessions.begin(), sessions.end()));
    // The start goes to the session that began the write transaction, or
    // to the first volume's; every other session joins.
    const std::size_t starter = begun == Begun::Write ? 1 : 0;
    std::vector<std::size_t> expectedStarts = starts;
    ++expectedStarts[starter];
    std::vector<std::size_t> expectedJoins = joins;
    for (std::size_t v = 0; v < 3; ++v)
      if (v != starter) ++expectedJoins[v];
    EXPECT_EQ(expectedStarts, perVolume(P::MessageType_XA_Start));
    EXPECT_EQ(expectedJoins, perVolume(P::MessageType_XA_Join));
    Transaction& record = connection->transaction().record();
    EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, record.getState());
    for (VolumeID v = 1; v <= 3; ++v) EXPECT_TRUE(record.isWriteTransactionParticipant(ids[v])) << v;

    for (VolumeID v = 1; v <= 3; ++v) ASSERT_EQ(TROBIX_OK, runOn(v, "INSERT INTO T VALUES (1)")) << v;
    EXPECT_EQ(0, rowsInT());
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
    EXPECT_EQ(begun == Begun::Write ? 4 : 3, rowsInT());
  }
}

TEST_F(AllSessionsTest, OneVolumeOrNoRoutingAsksForNoToken) {
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  ClientConnectionIDSet sessions(connection->getAllocator().smallSizeAllocator());
  ASSERT_TRUE(connection->getAllPhysicalConnections(sessions, {2}, true, err)) << errorText(err);
  EXPECT_EQ(1u, sessions.size());
  EXPECT_EQ(1u, sessions.count(ids[2]));
  ASSERT_TRUE(connection->getAllPhysicalConnections(sessions, {}, true, err)) << errorText(err);
  EXPECT_EQ(1u, sessions.size());
  EXPECT_EQ((std::vector<std::size_t>{0, 0, 0}), perVolume(P::MessageType_XA_Start));
  EXPECT_FALSE(connection->transaction().isDistributed());
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorText();
}

TEST_F(AllSessionsTest, AJoinThatFailsLeavesNoSessions) {
  TestServer::Hooks h;
  h.xaJoinRefused = true;
  server.setHooks(h);
  Error err(connection->runtime.createSpinlock(connection->getAllocator()), connection->getAllocator());
  ClientConnectionIDSet sessions(connection->getAllocator().smallSizeAllocator());
  EXPECT_FALSE(connection->getAllPhysicalConnections(sessions, {1, 2, 3}, true, err));
  EXPECT_TRUE(sessions.empty());
  EXPECT_EQ(2, err.getErrorCode()) << errorText(err);
  server.setHooks(TestServer::Hooks());
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorText();
}

}  // namespace
}  // namespace TROBIX
