// How a request's session takes part in the transaction when several threads
// share the connection: a plain SQL text goes to the primary session as the
// record holds it when the text is sent, a fetch or LOB read takes its
// cursor's or locator's session into the transaction as any other session
// (a write transaction by an XA join), and an isolation level a reply announced never overwrites a later one the
// application set.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/HeldRecordTest.hpp"
#include "Interfaces/TROBIX/impl/lob/LOB.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/statement/ReportedOutcomeTest.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "TestServer.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/ConnectionOnServer.hpp"
#include "testsupport/KeepAliveLOB.hpp"

namespace TROBIX {

class EnlistmentProbe {
 public:
  static TROBIX_Retcode reply(Connection& c, ClientConnectionID id, TransactionAction action, Error& e) {
    bool receiveFailed = false;
    return c.updateTransactionStatus(id, action, e, receiveFailed, true);
  }
  static void lockStatus(Connection& c) { c.runtime.lockMutex(c.m_status_lock); }
  static void releaseStatus(Connection& c) { c.runtime.releaseMutex(c.m_status_lock); }
  static int announcedLevel(Connection& c) { return c.m_isolation.announcedLevel(); }
};

namespace {

namespace P = Communication::Protocol;

using recordtest::Held;

// The record as other threads' statements left it: no transaction, a read
// transaction of session 2, or a write transaction of session 2 that
// session 1 joined under a token. Session 3 takes no part.
class EnlistmentTest : public recordtest::HeldRecordTest {
 protected:
  void hold(Held held) { HeldRecordTest::hold(held, 2, 1, false); }
};

// A text chosen for session 1 as the primary one, sent after the record
// moved on to session 2: it goes to session 2, and whatever its reply
// starts, the record takes. Sent on session 1, a write start would be
// refused (-10922) after the server ran the text.
TEST_F(EnlistmentTest, APlainTextGoesToThePrimarySessionTheRecordHoldsWhenItIsSent) {
  for (const Held held : {Held::None, Held::Read, Held::Write}) {
    for (const TransactionAction started : {TA_NONE, TA_READTRANS, TA_WRITETRANS}) {
      SCOPED_TRACE(testing::Message() << "held " << static_cast<int>(held) << " reply " << started);
      hold(held);
      const std::int64_t ended = record().getTransactionCount();
      Error error = newError();
      ClientConnectionID sentOn = -1;
      TROBIX_Retcode replied = TROBIX_NOT_OK;
      Error replyError = newError();
      EXPECT_TRUE(connection->sendOnPrimary(error, [&](ClientConnectionID session) {
        sentOn = session;
        replied = EnlistmentProbe::reply(*connection, session, started, replyError);
      }));
      EXPECT_EQ(2, sentOn);
      EXPECT_EQ(TROBIX_OK, replied) << replyError.getErrorText(Error::NPOS);
      EXPECT_EQ(0, error.getErrorCode());
      EXPECT_EQ(2, record().getPrimaryConnection());
      EXPECT_EQ(ended, record().getTransactionCount());
      if (started == TA_WRITETRANS || held == Held::Write) {
        EXPECT_EQ(TROBIX_Connection::WRITE_TRANSACTION, record().getState());
        EXPECT_TRUE(record().isWriteTransactionParticipant(2));
      }
    }
  }
}

struct ReadCase {
  Held held;
  ClientConnectionID session;
  bool sent;
  TROBIX_Connection::TransactionStatus state;  // afterwards
  ClientConnectionID primary;                  // afterwards
  bool writer;                                 // afterwards
};

const ReadCase kReadCases[] = {
    // No transaction: the session becomes primary, as any session sent on,
    // and the read transaction its reply starts is its own.
    {Held::None, 3, true, TROBIX_Connection::READ_TRANSACTION, 3, false},
    // A read transaction takes it in as a reader.
    {Held::Read, 3, true, TROBIX_Connection::READ_TRANSACTION, 2, false},
    {Held::Read, 2, true, TROBIX_Connection::READ_TRANSACTION, 2, false},
    // A writer of the write transaction reads on as one.
    {Held::Write, 1, true, TROBIX_Connection::WRITE_TRANSACTION, 2, true},
    {Held::Write, 2, true, TROBIX_Connection::WRITE_TRANSACTION, 2, true},
    // A session outside the write transaction must join it first; the
    // fixture's runtime has no server, so the join fails and nothing is sent.
    {Held::Write, 3, false, TROBIX_Connection::WRITE_TRANSACTION, 2, false},
};

// A fetch or LOB read (not a write command) enlists its session as the
// record holds it when the request goes out; a write transaction it has not
// joined takes it only through an XA join, and without one nothing is sent.
TEST_F(EnlistmentTest, AReadIsSentOnlyOnceItsSessionTakesPartInTheTransaction) {
  for (const ReadCase& c : kReadCases) {
    SCOPED_TRACE(testing::Message() << "held " << static_cast<int>(c.held) << " session " << c.session);
    hold(c.held);
    const std::size_t tokenSize = record().getToken().getSize();
    bool sent = false;
    TROBIX_Retcode replied = TROBIX_NOT_OK;
    Error error = newError();
    Error replyError = newError();
    EXPECT_EQ(c.sent, connection->sendEnlisted(c.session, false, error, [&] {
      sent = true;
      replied = EnlistmentProbe::reply(*connection, c.session, TA_READTRANS, replyError);
    }));
    EXPECT_EQ(c.sent, sent);
    if (c.sent) {
      EXPECT_EQ(TROBIX_OK, replied) << replyError.getErrorText(Error::NPOS);
      EXPECT_EQ(0, error.getErrorCode());
      EXPECT_TRUE(record().isTransactionParticipant(c.session));
    } else {
      EXPECT_NE(0, error.getErrorCode());
      EXPECT_FALSE(record().isTransactionParticipant(c.session));
    }
    EXPECT_EQ(c.state, record().getState());
    EXPECT_EQ(c.primary, record().getPrimaryConnection());
    EXPECT_EQ(c.writer, record().isWriteTransactionParticipant(c.session));
    EXPECT_EQ(tokenSize, record().getToken().getSize());
  }
}

std::string errorOf(const Error& error) {
  const char* text = error.getErrorText(Error::NPOS);
  return std::to_string(error.getErrorCode()) + " " + (text != nullptr ? text : "");
}

using outcometest::Outcome;

// Plain INSERT texts of two threads, each committing after its insert,
// while a third thread's routed queries start read transactions on the
// session of another volume, which becomes primary in between: every text
// reported done is stored, none reported failed is, and none fails.
TEST(ConnectionEnlistment, PlainTextsBesideRoutedQueriesStoreWhatTheyReportDone) {
  constexpr int kWriters = 2;
  constexpr int kRounds = 80;
  TestServer::Server::Options options;
  options.volumes = {1, 2, 3};
  options.tableLocations["T0"] = {1};
  options.tableLocations["T1"] = {2};
  options.tableLocations["R"] = {3};
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  // One session sets up the tables: a loaded sanitizer build must not be
  // taken for a silent server, nor wait for sessions that are ending.
  const std::unique_ptr<TestServer::ScriptedClient> admin = TestServer::logOn(server, 0, 120000);
  for (const char* sql : {"CREATE TABLE T0 (I INT)", "CREATE TABLE T1 (I INT)", "CREATE TABLE R (I INT)",
                          "INSERT INTO R VALUES (1)"})
    admin->executeDirect(sql, true);
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}))
      << client.errorText();
  Connection& connection = *client.connection;

  PreparedStatement* query =
      new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection);
  ASSERT_EQ(TROBIX_OK, query->prepare("SELECT I FROM R", -3, TROBIX_StringEncodingType::Ascii))
      << errorOf(query->error());
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();

  struct Writer {
    Statement* statement = nullptr;
    std::vector<Outcome> outcomes = std::vector<Outcome>(kRounds, Outcome::NotRun);
    std::string failure;
  };
  std::vector<Writer> writers(kWriters);
  for (Writer& writer : writers) {
    writer.statement = createStatement(connection);
    ASSERT_NE(nullptr, writer.statement);
  }
  std::atomic<int> writing{kWriters};
  std::string queryFailure;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      Writer& writer = writers[static_cast<std::size_t>(w)];
      for (int i = 0; i < kRounds; ++i) {
        Outcome& outcome = writer.outcomes[static_cast<std::size_t>(i)];
        const std::string sql = "INSERT INTO T" + std::to_string(w) + " VALUES (" + std::to_string(i) + ")";
        if (writer.statement->execute(sql.c_str(), -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) {
          outcome = Outcome::Failed;
          if (writer.failure.empty()) writer.failure = errorOf(writer.statement->error());
          continue;
        }
        const TROBIX_Retcode rc = connection.commit();
        outcome = rc == TROBIX_OK ? Outcome::Done : Outcome::Failed;
        if (rc != TROBIX_OK && writer.failure.empty()) writer.failure = "commit: " + client.errorText();
      }
      writing.fetch_sub(1);
    });
  }
  // Queries until both writers are through: bounded by their rounds.
  threads.emplace_back([&] {
    while (writing.load() != 0) {
      if (query->execute() != TROBIX_OK) {
        if (queryFailure.empty()) queryFailure = errorOf(query->error());
        continue;
      }
      if (connection.commit() != TROBIX_OK && queryFailure.empty()) queryFailure = "commit: " + client.errorText();
    }
  });
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
  EXPECT_EQ("", queryFailure);

  Statement* reader = createStatement(connection);
  ASSERT_NE(nullptr, reader);
  for (int w = 0; w < kWriters; ++w) {
    Writer& writer = writers[static_cast<std::size_t>(w)];
    EXPECT_EQ("", writer.failure) << "writer " << w;
    ASSERT_NO_FATAL_FAILURE(outcometest::expectStoredAsReported(*reader, "T" + std::to_string(w), writer.outcomes));
    releaseStatement(connection, writer.statement);
  }
  releaseStatement(connection, reader);
  query->~PreparedStatement();
  connection.allocator.deallocate(query);
  server.stop();
}

// A LOB read on a session left out of another session's write transaction
// joins it first, as any session does: an XA start on the primary session,
// an XA join on the locator's, and the read then returns the LOB whole.
TEST(ConnectionEnlistment, ALOBReadOutsideTheWriteTransactionJoinsIt) {
  constexpr std::size_t kInline = 16;
  TestServer::Server::Options options;
  options.volumes = {1, 2};
  options.tableLocations["L"] = {1};
  options.tableLocations["W"] = {2};
  options.lobInlineSize = kInline;
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  const std::string blob(40, '\x55');
  const std::unique_ptr<TestServer::ScriptedClient> admin = TestServer::logOn(server, 0, 120000);
  admin->executeDirect("CREATE TABLE L (B BLOB)", true);
  admin->executeDirect("INSERT INTO L VALUES (X'" + std::string(80, '5') + "')", true);
  admin->executeDirect("CREATE TABLE W (I INT)", true);
  testsupport::ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}, {"DISTRIBUTION", "STATEMENT"}}))
      << client.errorText();
  Connection& connection = *client.connection;

  // The read transaction of the primary session, with a locator of it.
  RequestPacket request(connection);
  ASSERT_EQ(TROBIX_OK, connection.getRequestPacket(request, connection.error(), 0));
  client.addExecuteDirect(request, "SELECT B FROM L", false);
  ReplyPacket reply;
  Connection::ExecutionFlags flags;
  bool receiveFailed = false;
  ASSERT_EQ(TROBIX_OK, connection.sqlaexecute(0, request, reply, flags, connection.error(), receiveFailed))
      << client.errorText();
  const P::ReplySegment segment = reply.GetFirstSegment();
  const P::Part rows = segment.FindPart(P::PartKind_ResultSet);
  const P::Part id = segment.FindPart(P::PartKind_ResultSetID);
  ASSERT_TRUE(rows.isValid() && id.isValid() && id.getLength() == 8);
  const ClientConnectionID reader = reply.getClientConnectionID();
  const ResultSetID cursor(*reinterpret_cast<const ResultSetIDType*>(id.getReadData()), reader);
  LOB* lob = testsupport::keepAliveLOB(connection, rows.getReadData(), P::TypeCode_BLOB, reader, cursor,
                                       TROBIX_HOSTTYPE_BLOB);
  ASSERT_NE(nullptr, lob);
  ASSERT_EQ(TROBIX_Connection::READ_TRANSACTION, connection.transaction().status());

  // A routed write makes the other volume's session primary of a write
  // transaction; the locator's session reads in it.
  PreparedStatement* insert =
      new (connection.allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(connection);
  std::int32_t value = 7;
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO W VALUES (?)", -3, TROBIX_StringEncodingType::Ascii))
      << errorOf(insert->error());
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &value, nullptr, sizeof value, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert->error());
  ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection.transaction().status());
  ASSERT_NE(reader, connection.getPrimaryConnection());
  ASSERT_FALSE(connection.transaction().record().isWriteTransactionParticipant(reader));

  char buffer[64];
  TROBIX_Length length = 0;
  ASSERT_EQ(TROBIX_OK, lob->getData(buffer, &length, sizeof buffer, nullptr, false)) << client.errorText();
  ASSERT_EQ(static_cast<TROBIX_Length>(blob.size()), length);
  EXPECT_EQ(0, std::memcmp(blob.data(), buffer, blob.size()));
  EXPECT_EQ(1u, server.requestCount(P::MessageType_XA_Start));
  EXPECT_EQ(1u, server.requestCount(P::MessageType_XA_Join));
  EXPECT_TRUE(connection.transaction().isDistributed());
  EXPECT_TRUE(connection.transaction().record().isWriteTransactionParticipant(reader));
  EXPECT_EQ(TROBIX_OK, lob->close()) << client.errorText();
  // The distributed write commits.
  ASSERT_EQ(TROBIX_OK, connection.commit()) << client.errorText();
  insert->~PreparedStatement();
  connection.allocator.deallocate(insert);
  server.stop();
}

// One session; the reply to the next statement announces level 3.
class AnnouncedIsolationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.start());
    ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "0"}})) << client.errorText();
    session = server.sessionCount() - 1;
    statement = createStatement(*client.connection);
    ASSERT_NE(nullptr, statement);
  }
  void TearDown() override {
    if (statement != nullptr) releaseStatement(*client.connection, statement);
    server.stop();
  }
  void announceNext(int level) {
    TestServer::ReplyFlags announcing;
    announcing.newIsolationLevel = level;
    server.setNextReplyFlags(session, announcing);
  }
  TROBIX_Retcode run(const char* sql) {
    return statement->execute(sql, -3, TROBIX_StringEncodingType::Ascii, true);
  }

  TestServer::Server server;
  testsupport::ConnectionOnServer client;
  Statement* statement = nullptr;
  std::size_t session = 0;  // the server's index of the connection's session
};

// The announcing thread took the level and waits for the status lock while
// the application sets its own: the application's stands.
TEST_F(AnnouncedIsolationTest, ALevelTheApplicationSetsLaterIsNotOverwritten) {
  Connection& connection = *client.connection;
  ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (I INT)")) << errorOf(statement->error());
  const std::size_t requestsBefore = server.requests(session).size();
  announceNext(3);
  EnlistmentProbe::lockStatus(connection);
  TROBIX_Retcode ran = TROBIX_NOT_OK;
  std::thread announcer([&] { ran = run("INSERT INTO T VALUES (1)"); });
  // Its request reached the server; once its round trip is over (the
  // round-trip lock is free again) it takes the announced level and then
  // waits for the status lock this thread holds. Waits on state only.
  EXPECT_TRUE(server.waitForRequests(session, requestsBefore + 1));
  { RoundTripScope roundTripOver(connection.roundTripLock()); }
  while (EnlistmentProbe::announcedLevel(connection) != -1) std::this_thread::yield();
  const TROBIX_Retcode set = connection.setTransactionIsolation(2, false);
  EnlistmentProbe::releaseStatus(connection);
  announcer.join();
  EXPECT_EQ(TROBIX_OK, ran) << errorOf(statement->error());
  EXPECT_EQ(TROBIX_OK, set) << client.errorText();
  EXPECT_EQ(2, connection.getTransactionIsolation());
}

// A round-trip lock of another connection held by the thread does not keep
// this connection's announced level waiting.
TEST_F(AnnouncedIsolationTest, ALevelIsTakenWhileTheThreadHoldsAnotherConnectionsRoundTripLock) {
  Connection& connection = *client.connection;
  testsupport::ConnectionOnServer other;
  ASSERT_EQ(TROBIX_OK, other.connect(server, {{"AUTOCOMMIT", "0"}})) << other.errorText();
  announceNext(3);
  {
    RoundTripScope otherHeld(other.connection->roundTripLock());
    ASSERT_EQ(TROBIX_OK, run("CREATE TABLE T (I INT)")) << errorOf(statement->error());
    EXPECT_EQ(3, connection.getTransactionIsolation());
  }
  // Held by this very connection, the level waits until the hold ends.
  announceNext(2);
  {
    RoundTripScope held(connection.roundTripLock());
    ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (1)")) << errorOf(statement->error());
    EXPECT_EQ(3, connection.getTransactionIsolation());
  }
  ASSERT_EQ(TROBIX_OK, run("INSERT INTO T VALUES (2)")) << errorOf(statement->error());
  EXPECT_EQ(2, connection.getTransactionIsolation());
}

}  // namespace
}  // namespace TROBIX
