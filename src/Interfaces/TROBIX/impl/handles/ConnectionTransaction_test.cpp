/*
 * Drives a connection's transaction record with the action a server reply carries, with joins of
 * further sessions and with commands issued while there is no session, then checks the record,
 * counters and errors left behind. A table test ends the record, builds a start state, makes one
 * call and compares the outcome with its row. Record and counters belong to the fixture's
 * connection and last through a whole test, so the reply tests compare counts with values read
 * just before the call. Session 1 is the primary of the start states, 2 the second member of a
 * running transaction, 3 the outsider.
 */
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementStorage.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/ConnectionFixture.hpp"
#include "testsupport/FakeTraceCapture.hpp"

namespace TROBIX {

class ConnectionTransactionProbe {
 public:
  static TROBIX_Retcode update(Connection& c, ClientConnectionID id, TransactionAction action, Error& e,
                               bool& receiveFailed) {
    // The last argument is fixed at true, so the outcomes in the tables hold for that value.
    return c.updateTransactionStatus(id, action, e, receiveFailed, true);
  }
  static TROBIX_Retcode xaJoin(Connection& c, ClientConnectionID& id, Error& e) {
    bool ended = false;
    // The count is read at the call itself, so the join is asked for the transaction that is
    // current then. The `ended` result is dropped; the test judges by code, error and record.
    return c.xaJoin(id, c.transaction().count(), e, ended);
  }
};

namespace {

// The record's states as the tests set them up: session 1 primary; in a
// transaction session 2 is a member too (a write member under a token).
enum class Start { None, Read, Write };

class ConnectionTransactionTest : public testsupport::ConnectionFixture {
 protected:
  Transaction& record() { return connection->transaction().record(); }

  // Called by the tests themselves, not by gtest. It does not clear anything first, so a test that
  // has already used the record calls record().end() before it.
  void setUp(Start start) {
    connection->updatePrimaryConnection(1);
    if (start == Start::Read) {
      record().onReadTransactionStarted(1);
      record().onJoinToReadTransaction(2);
    } else if (start == Start::Write) {
      record().onWriteTransactionStarted(1);
      const unsigned char token[] = {7, 7};
      // The token is set after session 1 has started and before session 2 joins, since a second
      // write member presupposes one; without it xaJoin fails with -10921.
      record().setToken(1, token, sizeof token);
      record().onJoinToWriteTransaction(2);
    }
  }

  std::string state() {
    switch (record().getState()) {
      case TROBIX_Connection::NO_TRANSACTION:
        return "none";
      case TROBIX_Connection::READ_TRANSACTION:
        return "read";
      case TROBIX_Connection::WRITE_TRANSACTION:
        return "write";
    }
    // Reached only for a value outside the three states. "?" equals no expected state, so the
    // comparison fails instead of passing by chance.
    return "?";
  }
};

// One row: the first three fields are the input, the rest what must hold after the call.
struct UpdateCase {
  TransactionAction action;
  Start start;
  ClientConnectionID from;
  TROBIX_Retcode rc;
  int error;              // the code in the error given, 0 for none
  const char* state;      // afterwards
  // 0 when the record names no primary, as after a plain commit or rollback.
  ClientConnectionID primary;
  bool writer;            // `from` is a write member afterwards
  // Increments, added to the counter values read before the call.
  int commits, rollbacks;
};

// A start is judged by membership: session 2 may report a write again under Write, but under Read
// it gets -10922, being a reader and not the primary. The end of a transaction is accepted from
// whichever session reports it. For example, TA_COMMIT_WITH_WRITETRANS from session 3 under Write
// first ends the transaction of 1 and 2 (one commit), then starts a new one, so the primary
// becomes 3 and 3 is a writer.
const UpdateCase kUpdateCases[] = {
    {TA_NONE, Start::Write, 3, TROBIX_OK, 0, "write", 1, false, 0, 0},
    // Only the primary session starts a transaction.
    {TA_WRITETRANS, Start::None, 1, TROBIX_OK, 0, "write", 1, true, 0, 0},
    {TA_WRITETRANS, Start::None, 2, TROBIX_NOT_OK, -10922, "none", 1, false, 0, 0},
    {TA_WRITETRANS, Start::Read, 1, TROBIX_OK, 0, "write", 1, true, 0, 0},
    {TA_WRITETRANS, Start::Read, 2, TROBIX_NOT_OK, -10922, "read", 1, false, 0, 0},
    {TA_WRITETRANS, Start::Write, 2, TROBIX_OK, 0, "write", 1, true, 0, 0},
    {TA_WRITETRANS, Start::Write, 3, TROBIX_NOT_OK, -10922, "write", 1, false, 0, 0},
    {TA_READTRANS, Start::None, 1, TROBIX_OK, 0, "read", 1, false, 0, 0},
    {TA_READTRANS, Start::None, 3, TROBIX_NOT_OK, -10922, "none", 1, false, 0, 0},
    {TA_READTRANS, Start::Read, 2, TROBIX_OK, 0, "read", 1, false, 0, 0},
    {TA_READTRANS, Start::Read, 3, TROBIX_NOT_OK, -10922, "read", 1, false, 0, 0},
    {TA_READTRANS, Start::Write, 1, TROBIX_OK, 0, "write", 1, true, 0, 0},  // stays a write transaction
    {TA_COMMIT, Start::Write, 1, TROBIX_OK, 0, "none", 0, false, 1, 0},
    {TA_COMMIT, Start::None, 3, TROBIX_OK, 0, "none", 0, false, 1, 0},
    {TA_ROLLBACK, Start::Read, 2, TROBIX_OK, 0, "none", 0, false, 0, 1},
    {TA_ROLLBACK, Start::None, 1, TROBIX_OK, 0, "none", 0, false, 0, 1},
    // A transaction ends and the replying session starts the next one.
    {TA_COMMIT_WITH_WRITETRANS, Start::Write, 3, TROBIX_OK, 0, "write", 3, true, 1, 0},
    {TA_COMMIT_WITH_READTRANS, Start::Read, 2, TROBIX_OK, 0, "read", 2, false, 1, 0},
    {TA_ROLLBACK_WITH_WRITETRANS, Start::None, 1, TROBIX_OK, 0, "write", 1, true, 0, 1},
    {TA_ROLLBACK_WITH_READTRANS, Start::Write, 3, TROBIX_OK, 0, "read", 3, false, 0, 1},
    // The server closed the session and nothing reconnects: a failure,
    // never a commit; the transaction went with the sessions, and the record
    // ends without naming them (the next reconnect reports lost writes).
    {TA_CLOSE_SESSION, Start::Write, 1, TROBIX_NOT_OK, -10807, "none", 0, false, 0, 0},
    {TA_CLOSE_SESSION, Start::None, 1, TROBIX_NOT_OK, -10807, "none", 0, false, 0, 0},
    {static_cast<TransactionAction>(11), Start::Read, 1, TROBIX_NOT_OK, -10807, "none", 0, false, 0, 0},
};

TEST_F(ConnectionTransactionTest, EveryReplyActionMovesTheRecordAsTheServerSaid) {
  for (const UpdateCase& c : kUpdateCases) {
    SCOPED_TRACE(testing::Message() << "action " << c.action << " start " << static_cast<int>(c.start) << " from "
                                    << c.from);
    // The row before may have left a transaction and a primary; both go here. The counts are read
    // after this and after setUp(), so neither step enters the differences.
    record().end();
    setUp(c.start);
    const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::uint32_t rollbacks = connection->getCounter(ProfileCounters::ROLLBACKCOUNT);
    const std::int64_t ended = record().getTransactionCount();
    // A fresh Error for each row, so that a code left by an earlier row cannot pass for this
    // one's.
    Error error(runtime.createSpinlock(allocator), allocator);
    bool receiveFailed = false;
    EXPECT_EQ(c.rc, ConnectionTransactionProbe::update(*connection, c.from, c.action, error, receiveFailed));
    EXPECT_EQ(c.error, error.getErrorCode());
    // The flag separates a lost session from a refused start: both return TROBIX_NOT_OK, but a
    // refusal with -10922 leaves it false. Code 11, above 9, is handled like TA_CLOSE_SESSION.
    EXPECT_EQ(c.action == TA_CLOSE_SESSION || c.action > 9, receiveFailed);
    // state() returns a std::string, so this compares the text and not two pointers.
    EXPECT_EQ(c.state, state());
    EXPECT_EQ(c.primary, record().getPrimaryConnection());
    EXPECT_EQ(c.writer, record().isWriteTransactionParticipant(c.from));
    EXPECT_EQ(commits + c.commits, connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks + c.rollbacks, connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
    // A closed session ends the record once more, counted as neither.
    const int closed = c.action == TA_CLOSE_SESSION || c.action > 9 ? 1 : 0;
    // The transaction count rises when a transaction ends, not when one starts:
    // TA_COMMIT_WITH_WRITETRANS gives 1 + 0 + 0, a closed session 0 + 0 + 1, a refused start 0.
    EXPECT_EQ(ended + c.commits + c.rollbacks + closed, record().getTransactionCount());
  }
}

// The commit every autocommit reply carries, of a record that holds no
// transaction, takes a shorter way while nothing is traced: with the SQL
// trace on it still tells the action and the record it left, and ends the
// record just as the untraced one does.
TEST_F(ConnectionTransactionTest, ACommitOfNothingIsTracedWhileTheTraceIsOn) {
  for (const bool traced : {false, true}) {
    SCOPED_TRACE(traced ? "traced" : "untraced");
    record().end();
    setUp(Start::None);
    const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::int64_t ended = record().getTransactionCount();
    std::string trace;
    {
      // The capture is installed in the untraced round too, with no trace flag set, so an empty
      // text there means that nothing was written, not that nobody listened.
      const testsupport::FakeTraceCapture capture(runtime, traced ? kTraceSql : 0u);
      Error error(runtime.createSpinlock(allocator), allocator);
      bool receiveFailed = false;
      EXPECT_EQ(TROBIX_OK, ConnectionTransactionProbe::update(*connection, 1, TA_COMMIT, error, receiveFailed));
      EXPECT_EQ(0, error.getErrorCode());
      EXPECT_FALSE(receiveFailed);
      // Copied while the capture still exists, because the checks run after its block has ended.
      trace = testsupport::FakeTraceCapture::text();
    }
    EXPECT_EQ("none", state());
    EXPECT_EQ(0, record().getPrimaryConnection());
    EXPECT_EQ(commits + 1, connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(ended + 1, record().getTransactionCount());
    const std::size_t action = trace.find("TRANSACTION ACTION TA_COMMIT\n");
    const std::size_t updated = trace.find("TRANSACTION UPDATED:\n");
    if (traced) {
      // npos is the largest size_t, so a missing second line alone would satisfy the order check
      // below; each line is therefore looked for on its own first.
      ASSERT_NE(std::string::npos, action) << trace;
      EXPECT_NE(std::string::npos, updated) << trace;
      EXPECT_LT(action, updated) << trace;
    } else {
      EXPECT_EQ("", trace);
    }
  }
}

// A commit of another thread ended the record after the statement's session
// was chosen: the session that reports the new transaction starts it, as
// the server says; a record that names another primary still refuses.
TEST_F(ConnectionTransactionTest, AStartAfterTheRecordEndedIsTheReportingSessions) {
  for (const TransactionAction action : {TA_WRITETRANS, TA_READTRANS}) {
    SCOPED_TRACE(action);
    // No setUp() follows, so the record names no primary. That is what lets session 2 start here;
    // with session 1 as primary the same call is refused with -10922.
    record().end();
    Error error(runtime.createSpinlock(allocator), allocator);
    bool receiveFailed = false;
    EXPECT_EQ(TROBIX_OK, ConnectionTransactionProbe::update(*connection, 2, action, error, receiveFailed));
    EXPECT_EQ(0, error.getErrorCode());
    EXPECT_EQ(action == TA_WRITETRANS ? "write" : "read", state());
    EXPECT_EQ(2, record().getPrimaryConnection());
    EXPECT_EQ(action == TA_WRITETRANS, record().isWriteTransactionParticipant(2));
    EXPECT_TRUE(record().isTransactionParticipant(2));
  }
}

TEST_F(ConnectionTransactionTest, ARefusedStartNamesTheRecordsError) {
  setUp(Start::None);
  Error error(runtime.createSpinlock(allocator), allocator);
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_NOT_OK, ConnectionTransactionProbe::update(*connection, 2, TA_WRITETRANS, error, receiveFailed));
  // Asserted, not just expected, because the next check reads the first error entry, which
  // presupposes that an error was set.
  ASSERT_EQ(-10922, error.getErrorCode());
  EXPECT_NE(std::string::npos, error.getFirstErrorDetailsUnsafe().message.find("200501"))
      << error.getFirstErrorDetailsUnsafe().message.c_str();
}

// One row: `id` is the session offered, `write` tells whether its command writes, and the rest is
// what must hold afterwards.
struct JoinCase {
  const char* what;
  Start start;
  ClientConnectionID id;
  bool write;
  // The session the command is to run on; 0 means it must not run.
  ClientConnectionID result;
  const char* state;
  ClientConnectionID primary;
  int error;
};

// Joining happens before a command is sent, so it is more lenient than the update after a reply:
// session 3 may join a read transaction here, while a reply from it under Read is refused. A
// writer also takes over as primary: session 3 under Read moves the primary from 1 to 3.
TEST_F(ConnectionTransactionTest, JoiningTheTransactionSendsNothing) {
  const JoinCase kCases[] = {
      {"first command starts: the session becomes primary", Start::None, 3, false, 3, "none", 3, 0},
      {"a reader joins a read transaction", Start::Read, 3, false, 3, "read", 1, 0},
      {"a member reads again", Start::Read, 2, false, 2, "read", 1, 0},
      {"a writer turns it into a write transaction", Start::Read, 3, true, 3, "write", 3, 0},
      {"a write member writes again", Start::Write, 2, true, 2, "write", 1, 0},
      // A second writer needs a distributed transaction, which cannot start
      // without a session: the command must not run outside the transaction.
      {"a second writer without sessions is refused", Start::Write, 3, true, 0, "write", 1, -10821},
  };
  for (const JoinCase& c : kCases) {
    SCOPED_TRACE(c.what);
    record().end();
    setUp(c.start);
    Error error(runtime.createSpinlock(allocator), allocator);
    EXPECT_EQ(c.result, connection->joinToCurrentTransaction(c.id, c.write, error));
    EXPECT_EQ(c.state, state());
    EXPECT_EQ(c.primary, record().getPrimaryConnection());
    EXPECT_EQ(c.error, error.getErrorCode());
    // The row that starts from None is left out: its session becomes primary, but the state stays
    // "none" until a reply reports a transaction.
    if (c.start == Start::Read && !c.write) {
      EXPECT_TRUE(record().isReadTransactionParticipant(c.id));
    }
    if (c.write && c.result != 0) {
      EXPECT_TRUE(record().isWriteTransactionParticipant(c.id));
    }
  }
}

// A statement that counts what it is told.
class CountingItem : public ConnectionItem {
 public:
  explicit CountingItem(Connection& c) : ConnectionItem(c) {}
  void onRollback() override { ++rollbacks; }
  int rollbacks = 0;
};

TEST_F(ConnectionTransactionTest, ARollbackTellsEveryListedStatement) {
  // The walk runs only while the connection has a handle; any will do.
  alignas(TROBIX_Connection) unsigned char handle[sizeof(TROBIX_Connection)];
  // The buffer holds no constructed TROBIX_Connection. Just its non-null address is used, so
  // nothing in this test may call through the handle.
  connection->setTROBIXConnection(reinterpret_cast<TROBIX_Connection*>(handle));
  StatementList list(&runtime, nullptr);
  CountingItem a(*connection);
  CountingItem b(*connection);
  TROBIX_StatementStorage sa(&a);
  TROBIX_StatementStorage sb(&b);
  TROBIX_StatementStorage empty;
  list.append(&sa);
  // A storage without a statement sits between two that have one: the walk must pass over it and
  // still reach the last.
  list.append(&empty);
  list.append(&sb);
  connection->setStatementList(&list);

  Error error(runtime.createSpinlock(allocator), allocator);
  bool receiveFailed = false;
  EXPECT_EQ(TROBIX_OK, ConnectionTransactionProbe::update(*connection, 1, TA_ROLLBACK, error, receiveFailed));
  // The commit must not notify the statements, so both counts stay at 1 from the rollback before.
  EXPECT_EQ(TROBIX_OK, ConnectionTransactionProbe::update(*connection, 1, TA_COMMIT, error, receiveFailed));
  EXPECT_EQ(1, a.rollbacks);
  EXPECT_EQ(1, b.rollbacks);
  // The connection outlives these locals, so it has to let go of the list and the handle first.
  // The storages then leave the list, because they are destroyed before it.
  connection->setStatementList(nullptr);
  connection->setTROBIXConnection(nullptr);
  list.remove(&sa);
  list.remove(&empty);
  list.remove(&sb);
}

TEST_F(ConnectionTransactionTest, WithoutSessionsNothingIsSentAndEarlierErrorsStay) {
  // An error is planted first, so the checks can tell whether a drop clears or replaces it.
  connection->error().setRuntimeError(*connection, TROBIX_ERR_SESSION_RECONNECTED);
  StatementID statement;
  statement.m_cstamp = 1;
  connection->dropStatement(statement);
  EXPECT_EQ(-10108, connection->error().getErrorCode());

  Error err(runtime.createSpinlock(allocator), allocator);
  ResultSetID cursor;
  cursor.m_cstamp = 1;
  // Dropping without a session counts as success, and touches neither the error passed in nor the
  // connection's own.
  EXPECT_EQ(TROBIX_OK, connection->dropCursor(cursor, err));
  EXPECT_EQ(0, err.getErrorCode());
  EXPECT_EQ(-10108, connection->error().getErrorCode());

  struct Case {
    const char* what;
    // The lambdas below capture nothing, so they convert to this plain function pointer; the
    // connection arrives as the argument.
    TROBIX_Retcode (*run)(Connection&);
    int error;
  };
  const Case kCases[] = {
      {"commit", [](Connection& c) { return c.commit(); }, -10821},
      {"rollback", [](Connection& c) { return c.rollback(); }, -10821},
      {"close", [](Connection& c) { return c.close(false, false, false); }, -10821},
      {"isolation", [](Connection& c) { return c.setTransactionIsolation(2, false); }, -10821},
  };
  // Unlike the drops, these calls need a session: they fail, and -10821 takes the place of the
  // planted -10108.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TROBIX_NOT_OK, c.run(*connection));
    EXPECT_EQ(c.error, connection->error().getErrorCode());
  }
  // Absolute zeros work here because no call in this test may count; the failed commit is not
  // counted either.
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::DROPPARSEIDCOUNT));
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::DROPCURSORCOUNT));
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::COMMITCOUNT));
}

TEST_F(ConnectionTransactionTest, AJoinWithoutTokenSendsNothing) {
  record().end();
  record().setPrimaryConnection(1);
  // A write transaction of session 1 as in setUp(), but without the setToken step, so session 3
  // has nothing to join with.
  record().switchToWriteTransaction(1);
  Error error(runtime.createSpinlock(allocator), allocator);
  ClientConnectionID id = 3;
  EXPECT_EQ(TROBIX_NOT_OK, ConnectionTransactionProbe::xaJoin(*connection, id, error));
  EXPECT_EQ(-10921, error.getErrorCode());
  // `id` is passed by reference; a failed join must leave the caller's session as it was.
  EXPECT_EQ(3, id);
  EXPECT_FALSE(record().isWriteTransactionParticipant(3));
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::SENDCOUNT));
}

TEST_F(ConnectionTransactionTest, InternalSqlThatDoesNotFitSendsNothing) {
  // 2 << 20 is 2,097,152 characters. The call must refuse this with -10901 before a send is
  // counted.
  const std::string tooLong(2u << 20, 'x');
  EXPECT_EQ(TROBIX_NOT_OK, connection->executeSqlInternal(*connection, tooLong.c_str(), 0));
  EXPECT_EQ(-10901, connection->error().getErrorCode());
  EXPECT_EQ(0u, connection->getCounter(ProfileCounters::SENDCOUNT));
}

}  // namespace
}  // namespace TROBIX
