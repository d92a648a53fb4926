// A LOB fetched from a row whose transaction ends (a commit or rollback of
// this thread or another, with autocommit on or off) before it was read
// whole: its locator went with the transaction on the server, and the next
// read answers the client's "invalidated" error, never the server's own
// refusal of an unknown locator.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"

namespace TROBIX {
namespace {

std::string errorOf(TROBIX_ConnectionItem* item) {
  return std::to_string(item->error().getErrorCode()) + " " + item->error().getErrorText();
}

class FetchedLOBEnds : public ::testing::Test {
 protected:
  static TestServer::Server::Options options() {
    TestServer::Server::Options o;
    // Every value longer than this is read in ReadLOB requests.
    o.lobInlineSize = 16;
    return o;
  }
  FetchedLOBEnds() : server(options()) {}
  void SetUp() override {
    ASSERT_TRUE(server.start());
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    ASSERT_EQ(TROBIX_OK, connection->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1"))
        << errorOf(connection);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    ASSERT_EQ(TROBIX_OK, statement->execute("CREATE TABLE L (ID INT, B BLOB)")) << errorOf(statement);
    const std::string value = "X'" + std::string(600, 'A') + "'";  // 300 bytes
    ASSERT_EQ(TROBIX_OK, statement->execute(("INSERT INTO L VALUES (1, " + value + ")").c_str()))
        << errorOf(statement);
  }
  void TearDown() override {
    environment.releaseConnection(connection);
    server.stop();
  }

  TestServer::Server server;
  TROBIX_Environment environment{GetClientRuntime()};
  TROBIX_Connection* connection = nullptr;
  TROBIX_Statement* statement = nullptr;
};

TEST_F(FetchedLOBEnds, AReadAfterItsTransactionEndedAnswersTheClientsError) {
  struct Case {
    const char* what;
    bool autocommit;
    bool commit;       // else rollback
    bool otherThread;  // the end is another thread's
  };
  const Case kCases[] = {
      {"commit, autocommit on", true, true, false},        {"rollback, autocommit on", true, false, false},
      {"commit, autocommit off", false, true, false},      {"rollback, autocommit off", false, false, false},
      {"another thread's commit", false, true, true},      {"another thread's rollback", true, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    connection->setAutoCommit(c.autocommit);
    ASSERT_EQ(TROBIX_OK, statement->execute("SELECT ID, B FROM L")) << errorOf(statement);
    TROBIX_ResultSet* rows = statement->getResultSet();
    ASSERT_NE(nullptr, rows);
    ASSERT_EQ(TROBIX_OK, rows->next());
    TROBIX_LOB blob;
    TROBIX_Length indicator = 0;
    ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_BLOB, &blob, &indicator, sizeof blob, false));
    char buffer[100];
    // The first piece goes past what the row brought: read from the server.
    ASSERT_EQ(TROBIX_DATA_TRUNC, blob.getData(buffer, &indicator, sizeof buffer, false)) << errorOf(rows);
    TROBIX_Retcode ended = TROBIX_NOT_OK;
    const auto end = [&] { ended = c.commit ? connection->commit() : connection->rollback(); };
    if (c.otherThread) {
      std::thread other(end);
      other.join();
    } else {
      end();
    }
    ASSERT_EQ(TROBIX_OK, ended) << errorOf(connection);
    for (int attempt = 0; attempt < 2; ++attempt) {
      EXPECT_EQ(TROBIX_NOT_OK, blob.getData(buffer, &indicator, sizeof buffer, false));
      EXPECT_EQ(-10321, rows->error().getErrorCode()) << errorOf(rows);
    }
  }
}

}  // namespace
}  // namespace TROBIX
