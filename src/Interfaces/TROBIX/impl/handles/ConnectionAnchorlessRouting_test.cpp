// Routed statements after a reconnect that failed and took every session
// with it: the next statement, routed or not, must reconnect first, so that
// the connection's next anchor session carries its schema, isolation level
// and autocommit before anything runs on it. A further session opened for a
// routed row instead would make the connection count as connected on a
// session that never had those settings, and the reconnect never come.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionLifecycleTestSupport.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServerFixture.hpp"
#include "testsupport/Lookup2Reference.hpp"

namespace TROBIX {
namespace {

using lifecycletest::sqlOf;
using TestServer::Bytes;
namespace P = Communication::Protocol;

constexpr int kSessionReconnected = -10108;
constexpr int kSessionNotConnected = -10821;
constexpr int kConnectionDown = -10807;

struct Case {
  const char* name;
  // How the reconnect fails: the listeners of both volumes are away until
  // the test brings them back, or the new session is dropped at its SET
  // SCHEMA once.
  bool listenerAway;
  // A routed row went to volume 2 before the loss, so a session of that
  // volume was open and went with the others.
  bool volume2OpenBefore;
};

const Case kCases[] = {
    {"SessionDroppedAtItsSchema", false, false},
    {"SessionDroppedAtItsSchemaWithVolume2Open", false, true},
    {"ListenerAway", true, false},
    {"ListenerAwayWithVolume2Open", true, true},
};

class AnchorlessRouting : public ::testing::TestWithParam<Case> {
 protected:
  AnchorlessRouting() : server(options()) {}
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    o.volumes = {1, 2};
    TestServer::PartitionedTable byA;
    byA.keys = {{"A", 0}};
    byA.partitions = {{1, 1}, {2, 2}};
    o.partitionedTables["H"] = byA;
    return o;
  }
  void SetUp() override {
    ASSERT_TRUE(server.start());
    admin = TestServer::logOn(server, 0);
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("CREATE TABLE H (A INT)", true)).errorCode);
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect("CREATE TABLE T (A INT)", true)).errorCode);
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    TROBIX_ConnectProperties properties;
    properties.setProperty("CURRENTSCHEMA", "S1");
    properties.setProperty("DISTRIBUTION", "STATEMENT");
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1", properties))
        << errorOf(connection);
    anchor = server.sessionCount() - 1;
    connection->setAutoCommit(true);
    ASSERT_EQ(TROBIX_OK, connection->setTransactionIsolation(3)) << errorOf(connection);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    prepared = connection->createPreparedStatement();
    ASSERT_NE(nullptr, prepared);
    ASSERT_EQ(TROBIX_OK, prepared->prepare("INSERT INTO H VALUES (?)")) << errorOf(prepared);
    ASSERT_EQ(TROBIX_OK, prepared->bindParameter(1, TROBIX_HOSTTYPE_INT4, &key, nullptr, 4, false))
        << errorOf(prepared);
  }
  void TearDown() override {
    if (prepared != nullptr) connection->releaseStatement(prepared);
    if (statement != nullptr) connection->releaseStatement(statement);
    if (connection != nullptr) environment.releaseConnection(connection);
    admin.reset();
    server.stop();
  }

  static std::string errorOf(TROBIX_ConnectionItem* item) {
    return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
  }
  int rowsOf(const std::string& query) {
    return TestServer::summarize(admin->executeDirect(query, true, 100)).rows;
  }

  // The next key not used yet whose row lies on `volume` (1 or 2).
  std::int32_t nextKeyOn(std::uint32_t volume) {
    for (;;) {
      const std::int32_t candidate = ++lastKey;
      if (testsupport::lookup2(std::to_string(candidate)) % 2 + 1 == volume) return candidate;
    }
  }
  // Executes the prepared INSERT for a new key of `volume`; the return code
  // and error code, and what the caller was told is kept in `rows`.
  int insertOn(std::uint32_t volume) {
    key = nextKeyOn(volume);
    const TROBIX_Retcode rc = prepared->execute();
    rows.push_back({key, rc == TROBIX_OK});
    return rc == TROBIX_OK ? 0 : prepared->error().getErrorCode();
  }

  // Ends the anchor session on the server from another session and waits
  // until it has ended.
  void dropAnchor() {
    const std::string command =
        "ALTER SYSTEM DISCONNECT SESSION '" + std::to_string(server.connectionIdOf(anchor)) + "'";
    ASSERT_EQ(0, TestServer::summarize(admin->executeDirect(command, true)).errorCode);
    ASSERT_TRUE(server.waitForSessionEnd(anchor));
  }

  // The statements a session received, in order: the text of each direct
  // one, "PREPARE" and "EXECUTE" for the others.
  std::vector<std::string> statementsOf(std::size_t session) const {
    std::vector<std::string> out;
    for (const Bytes& r : server.requests(session)) {
      const int type = TestServer::messageTypeOf(r);
      if (type == P::MessageType_ExecuteDirect) {
        const std::vector<std::string> sql = sqlOf({r});
        out.push_back(sql.empty() ? std::string("?") : sql.front());
      } else if (type == P::MessageType_Prepare) {
        out.push_back("PREPARE");
      } else if (type == P::MessageType_Execute) {
        out.push_back("EXECUTE");
      }
    }
    return out;
  }
  // Whether every Execute request of the session went out with autocommit.
  bool executesAutocommit(std::size_t session) const {
    for (const Bytes& r : server.requests(session)) {
      if (TestServer::messageTypeOf(r) != P::MessageType_Execute) continue;
      Bytes copy = r;
      P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(copy.data()));
      if (!packet.getFirstSegment().isAutoCommit()) return false;
    }
    return true;
  }

  struct Row {
    std::int32_t key;
    bool done;
  };

  TestServer::Server server;
  std::unique_ptr<TestServer::ScriptedClient> admin;
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
  TROBIX_PreparedStatement* prepared = nullptr;
  std::size_t anchor = 0;
  std::int32_t key = 0;
  std::int32_t lastKey = 0;
  std::vector<Row> rows;
};

TEST_P(AnchorlessRouting, TheNextStatementReconnectsBeforeAnyFurtherSessionOpens) {
  const Case& c = GetParam();
  if (c.volume2OpenBefore) {
    ASSERT_EQ(0, insertOn(2)) << errorOf(prepared);
    ASSERT_EQ(1u, server.volumeOf(server.sessionCount() - 1));
  }
  if (c.listenerAway) {
    server.stopListener(0);
    server.stopListener(1);
  } else {
    TestServer::Hooks hooks = server.hooks();
    hooks.dropSetSchemas = 1;
    server.setHooks(hooks);
  }
  ASSERT_NO_FATAL_FAILURE(dropAnchor());

  // The direct statement meets the lost session, and the reconnect fails.
  EXPECT_EQ(TROBIX_NOT_OK, statement->execute("INSERT INTO T VALUES (1)"));
  EXPECT_EQ(kConnectionDown, statement->error().getErrorCode()) << errorOf(statement);
  ASSERT_FALSE(connection->isConnected());
  const std::size_t afterFailure = server.sessionCount();

  if (c.listenerAway) {
    // Still no anchor to be had: each routed row says so, and no session of
    // another volume stands in for the anchor.
    EXPECT_EQ(kSessionNotConnected, insertOn(2)) << errorOf(prepared);
    EXPECT_EQ(kSessionNotConnected, insertOn(1)) << errorOf(prepared);
    EXPECT_FALSE(connection->isConnected());
    EXPECT_EQ(afterFailure, server.sessionCount());
    ASSERT_TRUE(server.startListener(0));
    ASSERT_TRUE(server.startListener(1));
  }

  // The first routed row reconnects and was not sent: the one new session
  // is the anchor (on whichever volume's host the connect chose).
  EXPECT_EQ(kSessionReconnected, insertOn(2)) << errorOf(prepared);
  EXPECT_TRUE(connection->isConnected());
  ASSERT_EQ(afterFailure + 1, server.sessionCount());
  const std::size_t newAnchor = afterFailure;
  EXPECT_TRUE(server.connected(newAnchor));

  // From now on every call succeeds, each row on its own volume.
  EXPECT_EQ(0, insertOn(2)) << errorOf(prepared);
  EXPECT_EQ(0, insertOn(1)) << errorOf(prepared);
  EXPECT_EQ(TROBIX_OK, statement->execute("INSERT INTO T VALUES (2)")) << errorOf(statement);
  EXPECT_EQ(0, insertOn(1)) << errorOf(prepared);

  // The new anchor had the connection's settings before any statement.
  const std::vector<std::string> onAnchor = statementsOf(newAnchor);
  const std::vector<std::string> settings = {"SET SCHEMA S1", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE"};
  ASSERT_GT(onAnchor.size(), settings.size());
  EXPECT_EQ(settings, std::vector<std::string>(onAnchor.begin(), onAnchor.begin() + 2));
  EXPECT_TRUE(executesAutocommit(newAnchor));

  // Rows reported done are there once, each on its volume; rows reported
  // failed are not.
  std::uint64_t done = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.key);
    EXPECT_EQ(row.done ? 1 : 0, rowsOf("SELECT A FROM H WHERE A = " + std::to_string(row.key)));
    if (row.done) ++done;
  }
  std::uint64_t received = 0;
  for (std::uint32_t volume = 1; volume <= 2; ++volume) {
    const TestServer::PartitionCounts counts = server.partitionCounts(volume);
    EXPECT_EQ(0u, counts.misplaced) << "volume " << volume;
    received += counts.rows;
  }
  EXPECT_EQ(done, received);
  EXPECT_EQ(1, rowsOf("SELECT A FROM T"));
  EXPECT_EQ(1, rowsOf("SELECT A FROM T WHERE A = 2"));
}

INSTANTIATE_TEST_SUITE_P(FailedReconnects, AnchorlessRouting, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace TROBIX
