// Reconnects seen through the exported classes against the loopback server:
// what a new session gets before any statement, and how a failed reconnect is
// tried again.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/impl/handles/ExportedConnectionTest.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {
namespace {

using namespace lifecycletest;

// Through the exported classes: the connection's session is dropped by the
// server, and the statement after it runs on a new one.
class ExportedReconnectTest : public ExportedConnectionTest {
 protected:
  // Connects in schema S1; the server session is then `session`.
  void connectInS1() {
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    properties.setProperty("CURRENTSCHEMA", "S1");
    ASSERT_NO_FATAL_FAILURE(connectWith(properties));
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
  }

  void TearDown() override {
    if (prepared != nullptr) connection->releaseStatement(prepared);
    ExportedConnectionTest::TearDown();
  }

  // A connection of its own in S1 for each case of a test, over an empty T,
  // with `prepared` holding `sql` prepared.
  void connectAnewWithPrepared(const char* sql) {
    if (connection != nullptr) {
      if (prepared != nullptr) connection->releaseStatement(prepared);
      prepared = nullptr;
      connection->releaseStatement(statement);
      statement = nullptr;
      environment.releaseConnection(connection);
      connection = nullptr;
      ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("DELETE FROM T", true)).errorCode);
    }
    ASSERT_NO_FATAL_FAILURE(connectInS1());
    prepared = connection->createPreparedStatement();
    ASSERT_NE(nullptr, prepared);
    ASSERT_EQ(TROBIX_OK, prepared->prepare(sql)) << errorOf(prepared);
  }

  TROBIX_PreparedStatement* prepared = nullptr;
};

// The autocommit flag of the last of `requests` whose SQL text is `sql`;
// -1 when there is none.
int autocommitOf(const std::vector<Bytes>& requests, const std::string& sql) {
  int found = -1;
  for (const Bytes& r : requests) {
    if (sqlOf({r}) != std::vector<std::string>{sql}) continue;
    Bytes copy = r;
    P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
    found = packet.getFirstSegment().isAutoCommit() ? 1 : 0;
  }
  return found;
}

TEST_F(ExportedReconnectTest, ANewSessionGetsSchemaIsolationAndAutocommitBeforeAnyStatement) {
  // With a warning at connect the new session is as connected as without.
  for (const bool warning : {false, true}) {
    SCOPED_TRACE(warning ? "connect warning" : "plain connect");
    if (connection != nullptr) {
      connection->releaseStatement(statement);
      statement = nullptr;
      environment.releaseConnection(connection);
      connection = nullptr;
      ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("DELETE FROM T", true)).errorCode);
    }
    TestServer::Hooks hooks = server.hooks();
    hooks.connectWarning = false;
    server.setHooks(hooks);
    connectInS1();
    ASSERT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sqlOf(server.requests(session)));
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3)) << errorOf(connection);
    connection->setAutoCommit(false);
    hooks.connectWarning = warning;
    server.setHooks(hooks);
    dropSession();

    // The INSERT meets the dropped session: it fails, and wrote nothing.
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
    const int lost = statement->error().getErrorCode();
    EXPECT_TRUE(lost == -10108 || lost == -10807) << errorOf(statement);
    EXPECT_TRUE(connection->isConnected());
    const std::size_t fresh = server.sessionCount() - 1;
    ASSERT_NE(session, fresh);
    EXPECT_TRUE(server.connected(fresh));
    EXPECT_EQ(3, connection->getTransactionIsolation());
    EXPECT_FALSE(connection->getAutoCommit());
    char schema[16] = {};
    TROBIX_Length length = 0;
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::Ascii, sizeof schema, &length);
    EXPECT_STREQ("S1", schema);

    // The lost INSERT may have written (-10807): its transaction is lost
    // until the rollback; after a -10108 the rollback ends nothing.
    ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
    EXPECT_EQ(0, rowsOf("SELECT A FROM T"));  // autocommit is off again
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
    const std::vector<Bytes> requests = server.requests(fresh);
    // Settings first, in the order connect and reconnect give them.
    const std::vector<std::string> expected = {"SET SCHEMA S1", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE",
                                               "INSERT INTO T VALUES (2)"};
    EXPECT_EQ(expected, sqlOf(requests));
    EXPECT_EQ(0, autocommitOf(requests, "INSERT INTO T VALUES (2)"));
    EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
    EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
  }
}

TEST_F(ExportedReconnectTest, AFailedReconnectIsTriedAgainByTheNextStatement) {
  connectInS1();
  connection->setAutoCommit(true);
  server.stopListener(0);
  dropSession();
  // No server to reconnect to: the INSERT fails and is nowhere.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
  EXPECT_FALSE(connection->isConnected());
  const std::size_t sessionsWhileAway = server.sessionCount();

  ASSERT_TRUE(server.startListener(0));
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(sessionsWhileAway + 1, server.sessionCount());
  // Nothing twice: the INSERT went once, on the new session, after its schema.
  EXPECT_EQ((std::vector<std::string>{"SET SCHEMA S1", "INSERT INTO T VALUES (2)"}),
            sqlOf(server.requests(sessionsWhileAway)));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->execute("SELECT A FROM T WHERE A = 1")) << errorOf(statement);
}

// The schema the server reported is the one a new session must get: sent as
// a quoted name, it resolves to that schema whatever its case or blanks.
TEST_F(ExportedReconnectTest, AReconnectReturnsToTheSchemaTheServerReported) {
  const auto euros = [](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += "\xE2\x82\xAC";
    return text;
  };
  struct Case {
    std::string reported;
    std::string sent;
  };
  const Case kCases[] = {
      {"Mixed Case", "SET SCHEMA \"Mixed Case\""},
      {"lower", "SET SCHEMA \"lower\""},
      {"say \"hi\"", "SET SCHEMA \"say \"\"hi\"\"\""},
      {"S2", "SET SCHEMA \"S2\""},
      // Past 127 bytes: 43 characters of three bytes, and 200 of one.
      {euros(43), "SET SCHEMA \"" + euros(43) + "\""},
      {std::string(200, 'L'), "SET SCHEMA \"" + std::string(200, 'L') + "\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.reported);
    if (connection != nullptr) {
      connection->releaseStatement(statement);
      statement = nullptr;
      environment.releaseConnection(connection);
      connection = nullptr;
    }
    TestServer::Hooks hooks = server.hooks();
    hooks.reportedSchema.clear();
    server.setHooks(hooks);
    connectInS1();
    connection->setAutoCommit(true);
    hooks.reportedSchema = c.reported;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (1)")) << errorOf(statement);
    char schema[256] = {};
    TROBIX_Length length = 0;
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::UTF8, sizeof schema, &length);
    ASSERT_EQ(c.reported, std::string(schema));
    dropSession();

    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (2)"));
    const std::size_t fresh = server.sessionCount() - 1;
    ASSERT_NE(session, fresh);
    ASSERT_TRUE(connection->isConnected()) << errorOf(connection);
    ASSERT_TRUE(server.connected(fresh));
    const std::vector<std::string> sent = sqlOf(server.requests(fresh));
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(c.sent, sent.front());
    connection->getCurrentSchema(schema, TROBIX_StringEncodingType::UTF8, sizeof schema, &length);
    EXPECT_EQ(c.reported, std::string(schema));
  }
}

// The new session is dropped at its SET SCHEMA: the reconnect fails there,
// once, without a reconnect of its own from inside connect, and the next
// statement reconnects.
TEST_F(ExportedReconnectTest, ASessionDroppedAtItsSchemaFailsTheReconnectOnce) {
  connectInS1();
  connection->setAutoCommit(true);
  TestServer::Hooks hooks = server.hooks();
  hooks.dropSetSchemas = 3;  // more than one: a nested reconnect would find one, too
  server.setHooks(hooks);
  dropSession();
  const std::size_t before = server.sessionCount();

  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
  EXPECT_FALSE(connection->isConnected());
  ASSERT_EQ(before + 1, server.sessionCount());
  EXPECT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sqlOf(server.requests(before)));
  EXPECT_TRUE(server.waitForSessionEnd(before));
  EXPECT_EQ(2, server.hooks().dropSetSchemas);

  hooks.dropSetSchemas = 0;
  server.setHooks(hooks);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(before + 2, server.sessionCount());
  EXPECT_EQ((std::vector<std::string>{"SET SCHEMA S1", "INSERT INTO T VALUES (2)"}),
            sqlOf(server.requests(before + 1)));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
}

// The new session refuses the isolation level the connection held: it must
// not stay on at the default level, or every later statement would run there
// unnoticed. The next statement reconnects and restores the level first.
TEST_F(ExportedReconnectTest, AFailedIsolationRestoreLeavesNoSessionAtTheWrongLevel) {
  connection = environment.createConnection();
  ASSERT_NE(nullptr, connection);
  TROBIX_ConnectProperties properties;
  ASSERT_NO_FATAL_FAILURE(connectWith(properties));
  statement = connection->createStatement();
  ASSERT_NE(nullptr, statement);
  connection->setAutoCommit(true);
  ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3)) << errorOf(connection);
  dropSession();
  TestServer::Hooks hooks = server.hooks();
  hooks.bareErrorType = P::MessageType_ExecuteDirect;
  hooks.bareErrors = 1;  // the restore's SET on the new session
  server.setHooks(hooks);

  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_NE(0, statement->error().getErrorCode()) << errorOf(statement);
  const std::size_t refused = server.sessionCount() - 1;
  ASSERT_NE(session, refused);
  ASSERT_FALSE(connection->isConnected());
  EXPECT_TRUE(server.waitForSessionEnd(refused));
  EXPECT_EQ(3, connection->getTransactionIsolation());

  // Above READ COMMITTED a reconnected statement is not repeated for the
  // caller: it hears of the reconnect, and nothing was sent.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (2)"));
  EXPECT_EQ(-10108, statement->error().getErrorCode()) << errorOf(statement);
  ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  ASSERT_EQ(refused + 2, server.sessionCount());
  EXPECT_EQ((std::vector<std::string>{"SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", "INSERT INTO T VALUES (2)"}),
            sqlOf(server.requests(refused + 1)));
  EXPECT_EQ(3, connection->getTransactionIsolation());
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
}

// A prepared statement after a failed reconnect: each execute says why it
// failed, and the one that finds the server back reconnects and runs the
// statement once on the new session.
TEST_F(ExportedReconnectTest, APreparedStatementRecoversAfterAFailedReconnect) {
  connectInS1();
  connection->setAutoCommit(true);
  TROBIX_PreparedStatement* prepared = connection->createPreparedStatement();
  ASSERT_NE(nullptr, prepared);
  struct Release {
    TROBIX_Connection* c;
    TROBIX_PreparedStatement* p;
    ~Release() { c->releaseStatement(p); }
  } release{connection, prepared};
  ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO T VALUES (1)")) << errorOf(prepared);
  server.stopListener(0);
  dropSession();
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << errorOf(prepared);
  EXPECT_FALSE(connection->isConnected());
  // Still no server: a reason every time, never a bare failure.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10821, prepared->error().getErrorCode()) << errorOf(prepared);
  const std::size_t sessionsWhileAway = server.sessionCount();

  // The execute that finds the server back opens the session and runs on
  // it, as a text run directly does: nothing of it had gone out before.
  ASSERT_TRUE(server.startListener(0));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorOf(prepared);
  EXPECT_TRUE(connection->isConnected());
  EXPECT_EQ(sessionsWhileAway + 1, server.sessionCount());
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  // On the new session: its schema, then the statement prepared and run once.
  const std::vector<Bytes> requests = server.requests(sessionsWhileAway);
  EXPECT_EQ(std::vector<std::string>{"SET SCHEMA S1"}, sqlOf(requests));
  const auto sentOf = [&](P::MessageTypeEnum type) {
    return std::count_if(requests.begin(), requests.end(),
                         [&](const Bytes& r) { return TestServer::messageTypeOf(r) == type; });
  };
  EXPECT_EQ(1, sentOf(P::MessageType_Prepare));
  EXPECT_EQ(1, sentOf(P::MessageType_Execute));
}

// Outside autocommit, with nothing written yet, a session dropped while idle
// takes with it whatever of the INSERT that meets the loss ran: prepared (its
// kind known), it is sent again on the new session and stored once. A text
// run directly is known only as no query: it may be DDL, which the server may
// have committed, so it is not sent again and the transaction counts as lost.
TEST_F(ExportedReconnectTest, AnIdleDropBeforeAnyWriteSendsAPreparedInsertAgainButNoText) {
  for (const bool asPrepared : {true, false}) {
    SCOPED_TRACE(asPrepared ? "prepared" : "text");
    ASSERT_NO_FATAL_FAILURE(connectAnewWithPrepared("INSERT INTO T VALUES (1)"));
    connection->setAutoCommit(false);
    // A read first: the transaction is open and holds no write.
    ASSERT_EQ(TROBIX_NO_DATA_FOUND, statement->execute("SELECT A FROM T")) << errorOf(statement);
    dropSession();

    if (!asPrepared) {
      EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
      EXPECT_EQ(-10807, statement->error().getErrorCode()) << errorOf(statement);
      EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
      EXPECT_EQ(-10807, connection->error().getErrorCode()) << errorOf(connection);
      EXPECT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
      EXPECT_EQ(0, rowsOf("SELECT A FROM T"));
      continue;
    }
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorOf(prepared);
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(0, rowsOf("SELECT A FROM T"));  // in the new session's transaction
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
    EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  }
}

// Outside autocommit too: once the program rolled back the transaction a
// failed reconnect lost, the first execute that finds the server back runs on
// the session it opens, as a text and prepared alike.
TEST_F(ExportedReconnectTest, AfterAFailedReconnectTheFirstExecuteRunsInEitherForm) {
  // At serializable a run on a new session would read another state than the
  // transaction before: the execute says so (-10108) and sends nothing.
  struct Case {
    bool asPrepared;
    int isolation;
  };
  for (const Case c : {Case{false, 1}, Case{true, 1}, Case{false, 3}, Case{true, 3}}) {
    const bool asPrepared = c.asPrepared;
    SCOPED_TRACE(std::string(asPrepared ? "prepared" : "text") + " at level " + std::to_string(c.isolation));
    ASSERT_NO_FATAL_FAILURE(connectAnewWithPrepared("INSERT INTO T VALUES (2)"));
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(c.isolation)) << errorOf(connection);
    connection->setAutoCommit(false);
    server.stopListener(0);
    dropSession();
    // The rollback meets the loss, and the reconnect fails: the transaction,
    // which wrote nothing, is over all the same.
    EXPECT_EQ(TROBIX_NOT_OK, connection->rollback());
    EXPECT_EQ(-10807, connection->error().getErrorCode()) << errorOf(connection);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
    EXPECT_EQ(-10821, statement->error().getErrorCode()) << errorOf(statement);
    const std::size_t sessionsWhileAway = server.sessionCount();

    ASSERT_TRUE(server.startListener(0));
    if (c.isolation >= 2) {
      TROBIX_ConnectionItem& item = asPrepared ? static_cast<TROBIX_ConnectionItem&>(*prepared) : *statement;
      EXPECT_EQ(TROBIX_NOT_OK, asPrepared ? prepared->execute() : statement->execute("INSERT INTO T VALUES (2)"));
      EXPECT_EQ(-10108, item.error().getErrorCode()) << errorOf(&item);
      EXPECT_TRUE(connection->isConnected());
      EXPECT_EQ(0, rowsOf("SELECT A FROM T"));  // not sent
      const std::vector<std::string> sent = sqlOf(server.requests(sessionsWhileAway));
      EXPECT_EQ(sent.end(), std::find(sent.begin(), sent.end(), "INSERT INTO T VALUES (2)"));
      continue;
    }
    if (asPrepared) {
      ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorOf(prepared);
    } else {
      ASSERT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
    }
    EXPECT_TRUE(connection->isConnected());
    EXPECT_EQ(sessionsWhileAway + 1, server.sessionCount());
    EXPECT_EQ(0, rowsOf("SELECT A FROM T"));  // not committed yet
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
    EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
    EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  }
}

}  // namespace
}  // namespace TROBIX
