// Replies that name another kind of request than the one sent, count rows
// or columns they do not hold, or end a transaction otherwise than asked,
// against the loopback server with hand-written reply bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementTestSupport.hpp"
#include "Replies.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;
using statementtest::le32;
using statementtest::part;

// Answers every request of `type` with `reply`, its header made the
// request's (session id and packet count), as a server answering it would.
void answerWith(TestServer::Server& server, int type, const Bytes& reply) {
  server.setReplyBuilder(type, [reply](const Bytes& request) {
    Bytes answer = reply;
    for (std::size_t i = 0; i < 12 && i < request.size(); ++i) answer[i] = request[i];
    return answer;
  });
}

// A reply of `functionCode` holding `parts` and a warning: an error segment
// whose error part has one entry of warning level, a success that says more.
Bytes warned(std::int16_t functionCode, std::vector<Bytes> parts) {
  Bytes entry = le32(1000);  // code
  const Bytes zero = le32(0), one = le32(1);
  entry.insert(entry.end(), zero.begin(), zero.end());  // position
  entry.insert(entry.end(), one.begin(), one.end());    // text length
  entry.push_back(P::ErrorLevel_Warning);
  for (const char c : std::string("01000w")) entry.push_back(static_cast<std::uint8_t>(c));
  entry.resize(24, 0);
  parts.push_back(part(P::PartKind_Error, 0, 1, entry));
  Bytes bytes = statementtest::reply(functionCode, parts);
  bytes[44] = P::SegmentKind_Error;
  return bytes;
}

bool mentions(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

class ReplyKinds : public PreparedOnServer {
 protected:
  std::size_t rowsOf(const char* table) {
    const std::string query = std::string("SELECT COUNT(*) FROM ") + table;
    if (direct->execute(query.c_str(), -3, TROBIX_StringEncodingType::Ascii, true) != TROBIX_OK) return 999;
    const std::vector<int> counted = intColumn(*direct);
    return counted.size() == 1 ? static_cast<std::size_t>(counted[0]) : 999;
  }
};

// An Execute reply that names another kind of statement than the prepare
// reply did is no answer to it: its count would pass for the INSERT's. A
// prepare reply naming a call, DDL or no kind (the server's hook puts that
// on the INSERT's own reply) lets no other kind through either.
TEST_F(ReplyKinds, ExecuteReplyNamingAnotherKindEndsTheSession) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  constexpr int kAsTheServerSays = -1;
  const struct Case {
    int prepared;  // the kind the prepare reply names
    std::int16_t replied;
  } cases[] = {
      {kAsTheServerSays, P::FunctionCode_DDL},
      {kAsTheServerSays, P::FunctionCode_Update},
      {kAsTheServerSays, P::FunctionCode_Commit},
      {kAsTheServerSays, P::FunctionCode_Nil},
      {kAsTheServerSays, P::FunctionCode_Select},
      // Stream rows and table chunks, which only a call's parameters ask
      // for: no dialogue starts, nothing more is sent.
      {kAsTheServerSays, P::FunctionCode_KuvoStream},
      {kAsTheServerSays, P::FunctionCode_ItabWrite},
      {P::FunctionCode_DBProcedureCall, P::FunctionCode_Insert},
      {P::FunctionCode_DBProcedureCallWithResultSet, P::FunctionCode_Insert},
      {P::FunctionCode_DBProcedureCall, P::FunctionCode_Commit},
      {P::FunctionCode_DDL, P::FunctionCode_Insert},
      {P::FunctionCode_DDL, P::FunctionCode_Select},
      {P::FunctionCode_Nil, P::FunctionCode_Insert},
      {P::FunctionCode_Nil, P::FunctionCode_DDL},
  };
  // A warning beside the count makes the reply no less an answer, and a
  // WriteLOB reply part opens no LOB writes of a statement that has none.
  enum Beside { Nothing, Warning, LOBReply };
  for (const Case& c : cases) {
    TestServer::Hooks hooks;
    hooks.prepareFunctionCode = c.prepared;
    server.setHooks(hooks);
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
    server.setHooks(TestServer::Hooks());
    for (const Beside beside : {Nothing, Warning, LOBReply}) {
      SCOPED_TRACE(testing::Message() << "prepared " << c.prepared << ", replied " << c.replied);
      SCOPED_TRACE(beside == Warning ? "with a warning" : beside == LOBReply ? "with a WriteLOB reply part" : "");
      const ClientConnectionID session = connection->getPhysicalConnections().getAnchorConnection();
      const Bytes count = part(P::PartKind_RowsAffected, 0, 1, le32(1));
      answerWith(server, P::MessageType_Execute,
                 beside == Warning ? warned(c.replied, {count})
                 : beside == LOBReply
                     ? statementtest::reply(c.replied, {count, part(P::PartKind_WriteLOBReply, 0, 0, {})})
                     : statementtest::reply(c.replied, {count}));
      const std::size_t itabAsked = server.requestCount(P::MessageType_ExecQidNextItab);
      const std::size_t streamAsked = server.requestCount(P::MessageType_KuvoStream);
      EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
      server.setReplyBuilder(P::MessageType_Execute, nullptr);
      EXPECT_EQ(itabAsked, server.requestCount(P::MessageType_ExecQidNextItab));
      EXPECT_EQ(streamAsked, server.requestCount(P::MessageType_KuvoStream));
      EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
      EXPECT_TRUE(mentions(preparedError(), "another kind of statement")) << preparedError();
      EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
      EXPECT_EQ(0, prepared->getRowsAffected());
      EXPECT_FALSE(connection->isValidForConnection(session));
    }
  }
  // The reply of its own kind is taken, on the session that replaced the last.
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(1, prepared->getRowsAffected());
  EXPECT_EQ(1u, rowsOf("T"));
}

// A prepare reply naming a SELECT it describes no column of would make the
// INSERT pass for a query, which is sent again after a lost reply: the
// server ran it, and would run it twice.
TEST_F(ReplyKinds, PrepareReplyNamingAQueryWithoutColumnsIsRefusedAndNothingRunsTwice) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  TestServer::Hooks hooks;
  hooks.prepareFunctionCode = P::FunctionCode_Select;
  hooks.loseExecuteReply = 1;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "INSERT INTO T VALUES (1)"));
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  EXPECT_TRUE(mentions(preparedError(), "names a query but describes no columns")) << preparedError();
  EXPECT_NE(TROBIX_OK, prepared->execute());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(0u, rowsOf("T"));
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(1u, rowsOf("T"));
}

// A prepare reply naming a call with a result set, columns described: the
// call may have written before its reply was lost, so it is not sent again.
TEST_F(ReplyKinds, LostReplyOfAPrepareNamingACallIsNotSentAgain) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  TestServer::Hooks hooks;
  hooks.prepareFunctionCode = P::FunctionCode_DBProcedureCallWithResultSet;
  hooks.loseExecuteReply = 1;
  server.setHooks(hooks);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T")) << preparedError();
  const std::size_t before = server.requestCount(P::MessageType_Execute);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(before + 1, server.requestCount(P::MessageType_Execute));
}

// A call that returns a result set shows itself a query only once it ran:
// its prepare describes no column, and a lost reply may have run its writes.
TEST(ReplyKindsOfACall, LostReplyOfACallWithAResultIsNotSentAgain) {
  TestServer::Server::Options options;
  options.procedures.push_back(TestServer::Procedure{
      "LOG_AND_LIST", {{"A", TestServer::ProcedureParameter::In, "INTEGER"}}, {"INSERT INTO T VALUES (?1)"},
      "SELECT A FROM T"});
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}})) << client.errorText();
  Statement* direct = createStatement(*client.connection);
  ASSERT_NE(nullptr, direct);
  ASSERT_EQ(TROBIX_OK, direct->execute("CREATE TABLE T (A INT)", -3, TROBIX_StringEncodingType::Ascii, true));
  void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
  PreparedStatement* call = new (memory) PreparedStatement(*client.connection);
  ASSERT_EQ(TROBIX_OK, call->prepare("CALL LOG_AND_LIST(?)", -3, TROBIX_StringEncodingType::Ascii))
      << client.errorText(call->error());
  std::int32_t a = 1;
  ASSERT_EQ(TROBIX_OK, call->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
  TestServer::Hooks hooks;
  hooks.loseExecuteReply = 1;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, call->execute());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(-10807, call->error().getErrorCode()) << client.errorText(call->error());
  EXPECT_EQ(1u, server.requestCount(P::MessageType_Execute));
  call->~PreparedStatement();
  client.connection->allocator.deallocate(call);
  releaseStatement(*client.connection, direct);
}

// A call's Execute reply names whether it returned a result, which its
// prepare may have named otherwise: either kind of call answers a call.
TEST(ReplyKindsOfACall, EitherKindOfCallAnswersACall) {
  TestServer::Server::Options options;
  options.procedures.push_back(TestServer::Procedure{
      "LOG", {{"A", TestServer::ProcedureParameter::In, "INTEGER"}}, {"INSERT INTO T VALUES (?1)"}});
  options.procedures.push_back(TestServer::Procedure{"LIST", {}, {}, "SELECT A FROM T"});
  TestServer::Server server(options);
  ASSERT_TRUE(server.start());
  ConnectionOnServer client;
  ASSERT_EQ(TROBIX_OK, client.connect(server, {{"AUTOCOMMIT", "1"}})) << client.errorText();
  Statement* direct = createStatement(*client.connection);
  ASSERT_NE(nullptr, direct);
  ASSERT_EQ(TROBIX_OK, direct->execute("CREATE TABLE T (A INT)", -3, TROBIX_StringEncodingType::Ascii, true));
  const struct Case {
    const char* call;
    std::int16_t prepared;  // what the prepare reply names instead of the server's own kind
    std::size_t results;
  } cases[] = {
      {"CALL LOG(?)", P::FunctionCode_DBProcedureCallWithResultSet, 0},
      {"CALL LIST()", P::FunctionCode_DBProcedureCall, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    void* memory = client.connection->allocator.allocate(sizeof(PreparedStatement));
    PreparedStatement* call = new (memory) PreparedStatement(*client.connection);
    TestServer::Hooks hooks;
    hooks.prepareFunctionCode = c.prepared;
    server.setHooks(hooks);
    EXPECT_EQ(TROBIX_OK, call->prepare(c.call, -3, TROBIX_StringEncodingType::Ascii))
        << client.errorText(call->error());
    server.setHooks(TestServer::Hooks());
    std::int32_t a = 7;
    if (c.results == 0) {
      EXPECT_EQ(TROBIX_OK, call->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, 0, 0, 0, false));
    }
    EXPECT_EQ(TROBIX_OK, call->execute()) << client.errorText(call->error());
    EXPECT_EQ(c.results, call->getResultSetCount());
    call->~PreparedStatement();
    client.connection->allocator.deallocate(call);
  }
  releaseStatement(*client.connection, direct);
}

// An INSERT's Execute reply naming COMMIT or ROLLBACK is refused as a
// reply of another kind is, and it ends no transaction on its way there:
// the client counts no end that never happened.
TEST_F(ReplyKinds, ExecuteReplyNamingAnEndOfTransactionEndsNoTransaction) {
  connectOrFail({{"AUTOCOMMIT", "0"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorText();
  for (const std::int16_t end : {P::FunctionCode_Commit, P::FunctionCode_Rollback}) {
    SCOPED_TRACE(end);
    run("INSERT INTO T VALUES (1)");
    ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->transaction().status());
    ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (2)")) << preparedError();
    const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
    const std::uint32_t rollbacks = connection->getCounter(ProfileCounters::ROLLBACKCOUNT);
    answerWith(server, P::MessageType_Execute,
               statementtest::reply(end, {part(P::PartKind_RowsAffected, 0, 1, le32(1))}));
    EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
    server.setReplyBuilder(P::MessageType_Execute, nullptr);
    EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
    EXPECT_TRUE(mentions(preparedError(), "another kind of statement")) << preparedError();
    EXPECT_EQ(commits, connection->getCounter(ProfileCounters::COMMITCOUNT));
    EXPECT_EQ(rollbacks, connection->getCounter(ProfileCounters::ROLLBACKCOUNT));
    // The transaction went with the session: nothing more runs in it until
    // the application rolls it back.
    ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorText();
  }
  // The session went with the refusal, and the open INSERTs with it.
  EXPECT_EQ(0u, rowsOf("T"));
}

// A statement prepared as COMMIT is the one whose Execute reply ends the
// transaction by naming COMMIT.
TEST_F(ReplyKinds, APreparedCommitEndsTheTransaction) {
  connectOrFail({{"AUTOCOMMIT", "0"}});
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (1)");
  ASSERT_EQ(TROBIX_Connection::WRITE_TRANSACTION, connection->transaction().status());
  const std::uint32_t commits = connection->getCounter(ProfileCounters::COMMITCOUNT);
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "COMMIT")) << preparedError();
  EXPECT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(TROBIX_Connection::NO_TRANSACTION, connection->transaction().status());
  EXPECT_EQ(commits + 1, connection->getCounter(ProfileCounters::COMMITCOUNT));
}

// A column count that is not the number of column records in the part:
// taken, every row would come back as an empty tuple, or names would be
// read from record bytes.
TEST_F(ReplyKinds, ColumnCountsTheirMetadataDoesNotHoldAreRefused) {
  const Bytes column = statementtest::intColumn();
  Bytes twoColumns = column;
  twoColumns.insert(twoColumns.end(), column.begin(), column.end());
  // One column named "A": its name area is the length byte and the letter.
  Bytes named = column;
  for (int i = 16; i < 20; ++i) named[static_cast<std::size_t>(i)] = 0;
  named.push_back(1);
  named.push_back('A');
  const Bytes id = part(P::PartKind_ResultSetID, 0, 1, Bytes{1, 0, 0, 0, 0, 0, 0, 0});
  const Bytes rows = part(P::PartKind_ResultSet, 0, 1, Bytes{1, 5, 0, 0, 0});
  const struct Case {
    const char* name;
    Bytes metadata;
    bool refused;
  } cases[] = {
      {"count 0 beside a record", part(P::PartKind_ResultSetMetadata, 0, 0, column), true},
      {"count 0 and no bytes", part(P::PartKind_ResultSetMetadata, 0, 0, {}), true},
      {"count -1 with a big count of 0", part(P::PartKind_ResultSetMetadata, 0, -1, column), true},
      {"count -2", part(P::PartKind_ResultSetMetadata, 0, -2, column), true},
      {"count -22988", part(P::PartKind_ResultSetMetadata, 0, -22988, column), true},
      {"count 1 for two records", part(P::PartKind_ResultSetMetadata, 0, 1, twoColumns), true},
      {"count 1, a name and a byte more", part(P::PartKind_ResultSetMetadata, 0, 1, [&] {
         Bytes more = named;
         more.push_back(0);
         return more;
       }()), true},
      {"count 1 of one record", part(P::PartKind_ResultSetMetadata, 0, 1, column), false},
      {"count 1 of one named record", part(P::PartKind_ResultSetMetadata, 0, 1, named), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOnServer own;
    ASSERT_EQ(TROBIX_OK, own.connect(server, {{"AUTOCOMMIT", "1"}, {"RECONNECT", "0"}})) << own.errorText();
    Statement* s = createStatement(*own.connection);
    ASSERT_NE(nullptr, s);
    answerWith(server, P::MessageType_ExecuteDirect,
               statementtest::reply(P::FunctionCode_Select, {id, c.metadata, rows}));
    const TROBIX_Retcode rc = s->execute("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii, true);
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    if (c.refused) {
      EXPECT_EQ(TROBIX_NOT_OK, rc);
      EXPECT_EQ(-10807, s->error().getErrorCode()) << own.errorText(s->error());
      EXPECT_TRUE(mentions(own.errorText(s->error()), "column count")) << own.errorText(s->error());
      EXPECT_EQ(0u, s->getResultSetCount());
      EXPECT_TRUE(own.connection->isClosed());
    } else {
      EXPECT_EQ(TROBIX_OK, rc) << own.errorText(s->error());
      EXPECT_EQ(1u, s->getResultSetCount());
    }
    releaseStatement(*own.connection, s);
  }
}

// The same counts in a prepare reply leave the statement unprepared.
TEST_F(ReplyKinds, PrepareReplyColumnCountsTheirMetadataDoesNotHoldAreRefused) {
  const Bytes id = part(P::PartKind_StatementID, 0, 1, Bytes{7, 0, 0, 0, 0, 0, 0, 0});
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  const Bytes column = statementtest::intColumn();
  const struct Case {
    std::int16_t count;
    Bytes records;
  } cases[] = {{0, column}, {0, {}}, {-1, column}, {-2, column}, {-22988, column}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " beside " << c.records.size() << " bytes");
    answerWith(server, P::MessageType_Prepare,
               statementtest::reply(P::FunctionCode_Select,
                                    {id, part(P::PartKind_ResultSetMetadata, 0, c.count, c.records)}));
    EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "SELECT A FROM T"));
    server.setReplyBuilder(P::MessageType_Prepare, nullptr);
    EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
    EXPECT_TRUE(mentions(preparedError(), "column count")) << preparedError();
    EXPECT_EQ(nullptr, prepared->getParseInfo());
  }
}

// One statement is one row: a reply counting two rows does not hold
// together, and ends its session as an array's reply counting other rows
// than sent does, directly and prepared.
TEST_F(ReplyKinds, OneRowReplyCountingTwoRowsEndsTheSession) {
  Bytes twoCounts = le32(1);
  const Bytes second = le32(1);
  twoCounts.insert(twoCounts.end(), second.begin(), second.end());
  const Bytes reply = statementtest::reply(P::FunctionCode_Insert, {part(P::PartKind_RowsAffected, 0, 2, twoCounts)});
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  answerWith(server, P::MessageType_ExecuteDirect, reply);
  answerWith(server, P::MessageType_Execute, reply);
  Statement* s = createStatement(*connection);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(TROBIX_NOT_OK, s->execute("INSERT INTO T VALUES (1)", -3, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_EQ(-10807, s->error().getErrorCode()) << errorText(s->error());
  EXPECT_TRUE(mentions(errorText(s->error()), "rows-affected count")) << errorText(s->error());
  EXPECT_EQ(0, s->getRowsAffected());
  releaseStatement(*connection, s);
  // The statement was prepared on the session that ended: prepared again
  // on the new one, its execute meets the same reply.
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(0, prepared->getRowsAffected());
  server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
  server.setReplyBuilder(P::MessageType_Execute, nullptr);
}

// A reply failing its one row without saying why is refused as an array's
// reply is, directly and prepared. The session stays, as it does for an
// array.
TEST_F(ReplyKinds, OneRowReplyCountingOtherwiseThanOneRowFails) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "0"}});
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (1)")) << preparedError();
  const struct Case {
    const char* name;
    Bytes counts;
    int error;
    bool warning;
  } cases[] = {
      {"failed without an error", part(P::PartKind_RowsAffected, 0, 1, le32(-3)), -10511, false},
      {"failed with only a warning", part(P::PartKind_RowsAffected, 0, 1, le32(-3)), -10511, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes reply = c.warning ? warned(P::FunctionCode_Insert, {c.counts})
                                  : statementtest::reply(P::FunctionCode_Insert, {c.counts});
    answerWith(server, P::MessageType_ExecuteDirect, reply);
    answerWith(server, P::MessageType_Execute, reply);
    Statement* s = createStatement(*connection);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(TROBIX_NOT_OK, s->execute("INSERT INTO T VALUES (1)", -3, TROBIX_StringEncodingType::Ascii, true));
    EXPECT_EQ(c.error, s->error().getErrorCode()) << errorText(s->error());
    EXPECT_EQ(0, s->getRowsAffected());
    releaseStatement(*connection, s);
    EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
    EXPECT_EQ(c.error, prepared->error().getErrorCode()) << preparedError();
    EXPECT_EQ(0, prepared->getRowsAffected());
    EXPECT_EQ(TROBIX_EXECUTE_FAILED, prepared->getRowStatus()[0]);
    server.setReplyBuilder(P::MessageType_ExecuteDirect, nullptr);
    server.setReplyBuilder(P::MessageType_Execute, nullptr);
    EXPECT_FALSE(connection->isClosed());
  }
}

// A reply to COMMIT that names another end, or says the transaction was
// rolled back, leaves unknown whether it committed: never a success.
TEST_F(ReplyKinds, EndOfTransactionReplyNamingAnotherEndIsRefused) {
  const Bytes committed = part(P::PartKind_TransactionFlags, 0, 1, Bytes{P::TransactionFlag_Committed, 28, 1});
  const Bytes rolledBack = part(P::PartKind_TransactionFlags, 0, 1, Bytes{P::TransactionFlag_RolledBack, 28, 1});
  const struct Case {
    const char* name;
    bool commit;
    std::int16_t functionCode;
    Bytes flags;
    bool warning;
  } cases[] = {
      {"commit answered ROLLBACK", true, P::FunctionCode_Rollback, committed, false},
      {"commit answered ROLLBACK with a warning", true, P::FunctionCode_Rollback, committed, true},
      {"commit answered NIL", true, P::FunctionCode_Nil, committed, false},
      {"commit answered SELECT", true, P::FunctionCode_Select, committed, false},
      {"commit answered INSERT", true, P::FunctionCode_Insert, committed, false},
      {"commit answered COMMIT, rolled back", true, P::FunctionCode_Commit, rolledBack, false},
      {"rollback answered COMMIT", false, P::FunctionCode_Commit, committed, false},
      {"rollback answered ROLLBACK, committed", false, P::FunctionCode_Rollback, committed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectionOnServer own;
    ASSERT_EQ(TROBIX_OK, own.connect(server, {{"AUTOCOMMIT", "0"}, {"RECONNECT", "1"}})) << own.errorText();
    const ClientConnectionID session = own.connection->getPhysicalConnections().getAnchorConnection();
    const int type = c.commit ? P::MessageType_Commit : P::MessageType_Rollback;
    answerWith(server, type,
               c.warning ? warned(c.functionCode, {c.flags}) : statementtest::reply(c.functionCode, {c.flags}));
    EXPECT_EQ(TROBIX_NOT_OK, c.commit ? own.connection->commit() : own.connection->rollback());
    server.setReplyBuilder(type, nullptr);
    EXPECT_EQ(-10807, own.connection->error().getErrorCode()) << own.errorText();
    EXPECT_TRUE(mentions(own.errorText(), "whether the transaction ended is unknown")) << own.errorText();
    EXPECT_FALSE(own.connection->isValidForConnection(session));
  }
  // A reply of its own kind ends the transaction.
  ConnectionOnServer own;
  ASSERT_EQ(TROBIX_OK, own.connect(server, {{"AUTOCOMMIT", "0"}})) << own.errorText();
  EXPECT_EQ(TROBIX_OK, own.connection->commit()) << own.errorText();
  EXPECT_EQ(TROBIX_OK, own.connection->rollback()) << own.errorText();
}

}  // namespace
}  // namespace TROBIX
