// Prepares that go wrong against the loopback server: a re-prepare on a
// further session that fails or loses its session, a prepare reply without
// a statement id, and an execute reply that describes other columns.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/statement/PreparedServerFixture.hpp"
#include "Replies.hpp"

namespace TROBIX {
namespace {

using namespace preparedtest;

// Three volumes; table T lies on all of them and holds one row.
class RoutedReprepare : public ::testing::Test, public ConnectionOnServer {
 protected:
  RoutedReprepare() : server(threeVolumesHolding("T")) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    TestServer::logOn(server, 0)->executeDirect("CREATE TABLE T (A INT)", true);
    TestServer::logOn(server, 0)->executeDirect("INSERT INTO T VALUES (1)", true);
    ASSERT_EQ(TROBIX_OK, connect(server, {{"AUTOCOMMIT", "1"},
                                          {"DISTRIBUTION", "STATEMENT"},
                                          {"PARTITIONSELECTSTRATEGY", "ROUNDROBIN"}}))
        << errorText();
    prepared = new (connection->allocator.allocate(sizeof(PreparedStatement))) PreparedStatement(*connection);
  }
  void TearDown() override { release(); }
  void release() {
    if (prepared == nullptr) return;
    prepared->~PreparedStatement();
    connection->allocator.deallocate(prepared);
    prepared = nullptr;
  }
  // Requests of message type `type` per volume (index 0: volume 1).
  std::vector<std::size_t> perVolume(int type) const {
    std::vector<std::size_t> counts(3, 0);
    for (std::size_t s = 0; s < server.sessionCount(); ++s)
      for (const Bytes& r : server.requests(s))
        if (TestServer::messageTypeOf(r) == type) ++counts[server.volumeOf(s)];
    return counts;
  }
  // The rows of the statement's result set (column 1).
  std::vector<int> rows() {
    std::vector<int> values;
    ResultSet* rs = dynamic_cast<ResultSet*>(prepared->getResultSet());
    if (rs == nullptr) return values;
    while (rs->next() == TROBIX_OK) {
      int value = 0;
      TROBIX_Length indicator = 0;
      if (rs->getObject(1, &value, sizeof value, TROBIX_HOSTTYPE_INT4, &indicator, false) != TROBIX_OK) break;
      values.push_back(value);
    }
    return values;
  }

  // A SELECT prepared and run on volume 1, whose re-prepare on volume 2
  // meets `fault`: refused with -10807 and `text`, nothing executed there,
  // the statement's kind kept, and the connection logged on again.
  void expectReprepareRefused(void (*fault)(TestServer::Hooks&), const char* text) {
    ASSERT_TRUE(connection->getReconnect());
    ASSERT_EQ(TROBIX_OK, prepared->prepare("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii))
        << errorText(prepared->error());
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
    const std::size_t sessions = server.sessionCount();
    TestServer::Hooks hooks = server.hooks();
    fault(hooks);
    server.setHooks(hooks);
    EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
    EXPECT_EQ(-10807, prepared->error().getErrorCode()) << errorText(prepared->error());
    EXPECT_NE(std::string::npos, errorText(prepared->error()).find(text)) << errorText(prepared->error());
    server.setHooks(TestServer::Hooks());
    EXPECT_EQ((std::vector<std::size_t>{1, 1, 0}), perVolume(P::MessageType_Prepare));
    EXPECT_EQ((std::vector<std::size_t>{1, 0, 0}), perVolume(P::MessageType_Execute));
    EXPECT_EQ(P::FunctionCode_Select, prepared->getParseInfo()->getFunctionCode());
    EXPECT_FALSE(connection->isClosed());
    EXPECT_GT(server.sessionCount(), sessions);
  }

  TestServer::Server server;
  PreparedStatement* prepared = nullptr;
};

struct FailedReprepare {
  const char* name;
  void (*fault)(TestServer::Hooks&);
  int errorCode;  // of the failed execute
};

class FailedReprepareOnAFurtherSession : public RoutedReprepare,
                                         public ::testing::WithParamInterface<FailedReprepare> {};

// The statement is prepared on volume 1; round robin sends its second
// execution to volume 2, where the prepare fails. The statement keeps what
// it knew, runs on the other volumes, is prepared on volume 2 next time,
// and drops every id it holds when released.
TEST_P(FailedReprepareOnAFurtherSession, LeavesTheStatementUsableAndItsIdsDropped) {
  ASSERT_EQ(TROBIX_OK, prepared->prepare("SELECT A FROM T", -3, TROBIX_StringEncodingType::Ascii))
      << errorText(prepared->error());
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << errorText(prepared->error());
  EXPECT_EQ(std::vector<int>{1}, rows());

  TestServer::Hooks hooks = server.hooks();
  GetParam().fault(hooks);
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(GetParam().errorCode, prepared->error().getErrorCode()) << errorText(prepared->error());
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ((std::vector<std::size_t>{1, 1, 0}), perVolume(P::MessageType_Prepare));
  const ParseInfo* info = prepared->getParseInfo();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(1u, info->getStatementIDs().size());
  ASSERT_NE(nullptr, prepared->getResultSetMetaData());
  EXPECT_EQ(1u, prepared->getResultSetMetaData()->getColumnCount());

  // Volume 3, volume 1 (its id kept), volume 2 (prepared again).
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << i << ": " << errorText(prepared->error());
    EXPECT_EQ(std::vector<int>{1}, rows()) << i;
  }
  EXPECT_EQ((std::vector<std::size_t>{1, 2, 1}), perVolume(P::MessageType_Prepare));
  EXPECT_EQ((std::vector<std::size_t>{2, 1, 1}), perVolume(P::MessageType_Execute));
  EXPECT_EQ(3u, prepared->getParseInfo()->getStatementIDs().size());
  release();
  EXPECT_EQ((std::vector<std::size_t>{1, 1, 1}), perVolume(P::MessageType_DropStatementID));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedReprepareOnAFurtherSession,
    ::testing::Values(
        FailedReprepare{"ServerError", [](TestServer::Hooks& h) { h.prepareRefused = true; }, 2}),
    [](const ::testing::TestParamInfo<FailedReprepare>& info) { return std::string(info.param.name); });

// A re-prepare on a further session whose reply names no statement does
// not answer it: that session ends as a lost one does, and the connection
// (with RECONNECT) logs on again.
TEST_F(RoutedReprepare, ReprepareReplyWithoutIdEndsTheSession) {
  expectReprepareRefused([](TestServer::Hooks& h) { h.prepareWithoutId = 1; }, "names no statement");
}

// Nor does one that names another kind of statement than the first
// prepare reply: the statement keeps its kind, and runs nowhere as the
// other.
TEST_F(RoutedReprepare, ReprepareReplyNamingAnotherKindEndsTheSession) {
  expectReprepareRefused([](TestServer::Hooks& h) { h.prepareFunctionCode = P::FunctionCode_Insert; },
                         "another kind of statement");
}

// The session on which the statement is prepared again is lost, and the
// connection reconnects: the prepare goes again on the new session, and
// the execution goes on there.
struct LostReprepare {
  const char* name;
  bool replacedBefore;  // the statement's session was replaced before it executes
};

class LostSessionDuringReprepare : public PreparedOnServer, public ::testing::WithParamInterface<LostReprepare> {};

TEST_P(LostSessionDuringReprepare, IsPreparedAgainOnTheNewSession) {
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", "1"}});
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (6)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T WHERE A = ?")) << preparedError();
  int key = 6;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
  const std::size_t sessions = server.sessionCount();
  server.setNextFault({TestServer::Fault::CloseBeforeReply, 0, 0, 0});
  if (GetParam().replacedBefore) {
    // Another statement loses the session; the prepared one learns of it
    // when it is prepared on the new one.
    run("SELECT A FROM T");
    EXPECT_EQ(std::vector<int>{6}, intColumn(*direct));
    ASSERT_EQ(sessions + 1, server.sessionCount());
  }
  server.setFaultFor(P::MessageType_Prepare, {TestServer::Fault::CloseBeforeReply, 0, 0, 0}, 1);
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(std::vector<int>{6}, intColumn(*prepared));
  // One session lost by the first execute or the other statement, one by
  // the prepare.
  ASSERT_EQ(sessions + 2, server.sessionCount());
  const std::size_t lost = sessions;
  const std::size_t fresh = sessions + 1;
  EXPECT_EQ(1u, sentOfType(P::MessageType_Prepare, lost));
  EXPECT_EQ(1u, sentOfType(P::MessageType_Prepare, fresh));
  const std::vector<Bytes> requests = server.requests(fresh);
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(P::MessageType_Execute, TestServer::messageTypeOf(requests.back()));
  const StatementID& id = prepared->getParseInfo()->getStatementID(connection->getPrimaryConnection());
  ASSERT_NE(0, id.m_cstamp);
  EXPECT_EQ(Bytes(id.m_statementid, id.m_statementid + 8), partDataOf(requests.back(), P::PartKind_StatementID));
  EXPECT_EQ(0u, prepared->error().getTotalErrorCount()) << preparedError();
}

INSTANTIATE_TEST_SUITE_P(Moments, LostSessionDuringReprepare,
                         ::testing::Values(LostReprepare{"AfterTheExecuteLostItsSession", false},
                                           LostReprepare{"BeforeTheExecute", true}),
                         [](const ::testing::TestParamInfo<LostReprepare>& info) {
                           return std::string(info.param.name);
                         });

// A prepare reply must name the statement it made: one without a statement
// id does not answer the prepare. The session ends as after a stray reply
// (replaced with RECONNECT, the connection closed without), the statement
// stays unprepared with nothing half made behind, and with RECONNECT the
// next prepare goes as usual on the new session.
class PrepareReplyWithoutStatementId : public PreparedOnServer, public ::testing::WithParamInterface<bool> {};

TEST_P(PrepareReplyWithoutStatementId, EndsTheSession) {
  const bool reconnect = GetParam();
  connectOrFail({{"AUTOCOMMIT", "1"}, {"RECONNECT", reconnect ? "1" : "0"}});
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (4)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "INSERT INTO T VALUES (?)")) << preparedError();
  const std::size_t sessions = server.sessionCount();
  const ClientConnectionID before = connection->getPhysicalConnections().getAnchorConnection();
  TestServer::Hooks hooks = server.hooks();
  hooks.prepareWithoutId = 1;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "SELECT A FROM T WHERE A = ?"));
  EXPECT_EQ(-10807, prepared->error().getErrorCode()) << preparedError();
  EXPECT_NE(std::string::npos, preparedError().find("names no statement")) << preparedError();
  server.setHooks(TestServer::Hooks());
  EXPECT_EQ(nullptr, prepared->getParseInfo());
  EXPECT_EQ(nullptr, prepared->getParameterMetaData());
  EXPECT_FALSE(prepared->isQuery());
  // The earlier statement's id went before the prepare, as with every prepare.
  EXPECT_EQ(1u, sentOfType(P::MessageType_DropStatementID));
  // Unprepared; without RECONNECT no longer connected either.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->execute());
  EXPECT_EQ(reconnect ? -10210 : -10821, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(0u, sentOfType(P::MessageType_Execute));
  if (!reconnect) {
    EXPECT_TRUE(connection->isClosed());
    EXPECT_EQ(sessions, server.sessionCount());
    return;
  }
  EXPECT_FALSE(connection->isClosed());
  EXPECT_NE(before, connection->getPhysicalConnections().getAnchorConnection());
  ASSERT_EQ(sessions + 1, server.sessionCount());
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT A FROM T WHERE A = ?")) << preparedError();
  int key = 4;
  ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 0, 0, 0, false));
  ASSERT_EQ(TROBIX_OK, prepared->execute()) << preparedError();
  EXPECT_EQ(std::vector<int>{4}, intColumn(*prepared));
  EXPECT_EQ(1u, sentOfType(P::MessageType_Execute, sessions));
}

INSTANTIATE_TEST_SUITE_P(Reconnect, PrepareReplyWithoutStatementId, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "On" : "Off");
                         });

// A prepare reply read half-way (its id first, then a column type the
// client refuses) leaves no statement behind on the server either.
TEST_F(PreparedOnServer, PrepareRefusedAfterItsIdDropsThatId) {
  connectOrFail();
  run("CREATE TABLE B (V BOOLEAN)");
  // A server that sends BOOLEAN below data format 7, which the client refuses.
  TestServer::Hooks hooks;
  hooks.booleanOwnCode = true;
  server.setHooks(hooks);
  EXPECT_EQ(TROBIX_NOT_OK, prepare(*prepared, "SELECT V FROM B"));
  EXPECT_EQ(-10333, prepared->error().getErrorCode()) << preparedError();
  EXPECT_EQ(nullptr, prepared->getParseInfo());
  const std::vector<Bytes> requests = server.requests(0);
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(P::MessageType_Prepare, TestServer::messageTypeOf(requests[requests.size() - 2]));
  EXPECT_EQ(P::MessageType_DropStatementID, TestServer::messageTypeOf(requests.back()));
  EXPECT_EQ(1u, sentOfType(P::MessageType_DropStatementID));
  release(prepared);
  EXPECT_EQ(1u, sentOfType(P::MessageType_DropStatementID));
}

// The columns of a prepared query change under it (ALTER TABLE): the
// execute reply describes the new ones, and so does the statement after it,
// through the metadata it handed out before.
TEST_F(PreparedOnServer, ExecuteReplyWithNewColumnsUpdatesTheStatementsDescription) {
  connectOrFail();
  run("CREATE TABLE T (A INT)");
  run("INSERT INTO T VALUES (5)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT * FROM T")) << preparedError();
  const ResultSetMetaData* metadata = prepared->getResultSetMetaData();
  ASSERT_NE(nullptr, metadata);
  EXPECT_EQ(1u, metadata->getColumnCount());
  run("ALTER TABLE T ADD COLUMN B VARCHAR(20)");
  run("UPDATE T SET B = 'five'");

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << round << ": " << preparedError();
    ASSERT_EQ(metadata, prepared->getResultSetMetaData());
    ASSERT_EQ(2u, metadata->getColumnCount()) << round;
    char name[8] = {};
    TROBIX_Length length = 0;
    ASSERT_EQ(TROBIX_OK,
              metadata->getColumnName(2, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
    EXPECT_EQ("B", std::string(name)) << round;
    EXPECT_EQ(metadata->getColumnTranslator(2), prepared->getParseInfo()->getColumnTranslator(2));
    ResultSet* rs = dynamic_cast<ResultSet*>(prepared->getResultSet());
    ASSERT_NE(nullptr, rs);
    ASSERT_EQ(TROBIX_OK, rs->next());
    int a = 0;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rs->getObject(1, &a, sizeof a, TROBIX_HOSTTYPE_INT4, &indicator, false));
    EXPECT_EQ(5, a);
    char b[16] = {};
    ASSERT_EQ(TROBIX_OK, rs->getObject(2, b, sizeof b, TROBIX_HOSTTYPE_ASCII, &indicator, true));
    EXPECT_EQ("five", std::string(b));
    EXPECT_NE(TROBIX_OK, rs->next());
  }
}

// A column renamed, and renamed back, between executes: the last reply
// describes again what the prepare reply did, and the columns the rename's
// reply brought must not pass for the prepare's. The statement and its
// result set name each column as the reply before them did.
TEST_F(PreparedOnServer, ColumnRenamedAndBackIsNamedAsEachReplyNamesIt) {
  connectOrFail();
  run("CREATE TABLE T (A INT, B INT)");
  run("INSERT INTO T VALUES (7, 8)");
  ASSERT_EQ(TROBIX_OK, prepare(*prepared, "SELECT * FROM T")) << preparedError();
  const struct {
    const char* change;  // null: none before this execute
    const char* name;
  } kSteps[] = {{nullptr, "B"},
                {"ALTER TABLE T RENAME COLUMN B TO Z", "Z"},
                {nullptr, "Z"},
                {"ALTER TABLE T RENAME COLUMN Z TO B", "B"},
                {nullptr, "B"}};
  for (const auto& step : kSteps) {
    const std::string context = step.change != nullptr ? step.change : step.name;
    if (step.change != nullptr) run(step.change);
    ASSERT_EQ(TROBIX_OK, prepared->execute()) << context << ": " << preparedError();
    ResultSet* rs = dynamic_cast<ResultSet*>(prepared->getResultSet());
    ASSERT_NE(nullptr, rs) << context;
    for (const ResultSetMetaData* metadata : {prepared->getResultSetMetaData(), rs->getResultSetMetaData()}) {
      ASSERT_NE(nullptr, metadata) << context;
      char name[8] = {};
      TROBIX_Length length = 0;
      ASSERT_EQ(TROBIX_OK,
                metadata->getColumnName(2, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
      EXPECT_EQ(step.name, std::string(name)) << context;
    }
    EXPECT_EQ(std::vector<int>{7}, intColumn(*prepared)) << context;
  }
}

}  // namespace
}  // namespace TROBIX
