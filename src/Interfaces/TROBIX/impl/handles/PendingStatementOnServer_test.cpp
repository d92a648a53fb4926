// A prepared statement still waiting for its data when the application ends
// the transaction, through the exported handles: a commit is refused with
// the statement named and nothing sent, the statement can then be finished
// and committed; a rollback drops it, and the statement runs anew.
#include <gtest/gtest.h>

#include <string>

#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"

namespace TROBIX {
namespace {

constexpr char kInsert[] = "INSERT INTO D VALUES (?, ?)";

class PendingStatementOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  void SetUp() override {
    ::testsupport::ExportedConnectionOnServer::SetUp();
    if (HasFatalFailure()) return;
    run("CREATE TABLE D (A INT, B VARCHAR(10))");
    connection->setAutoCommit(false);
    ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
    insert = connection->createPreparedStatement();
    ASSERT_NE(nullptr, insert);
    ASSERT_EQ(TROBIX_OK, insert->prepare(kInsert)) << errorOf(insert);
  }
  void TearDown() override {
    if (insert != nullptr) connection->releaseStatement(insert);
    ::testsupport::ExportedConnectionOnServer::TearDown();
  }
  // "A:B" of every row, ordered by A, as another connection sees them.
  std::string committedRows() {
    TROBIX_Connection* other = environment.createConnection();
    std::string rows;
    if (other == nullptr) return "no connection";
    if (other->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1") == TROBIX_OK) {
      TROBIX_Statement* select = other->createStatement();
      if (select != nullptr && select->execute("SELECT A, B FROM D ORDER BY A") == TROBIX_OK) {
        TROBIX_ResultSet* result = select->getResultSet();
        while (result != nullptr && result->next() == TROBIX_OK) {
          int a = 0;
          char b[11] = {};
          TROBIX_Length ai = 0;
          TROBIX_Length bi = 0;
          result->getObject(1, TROBIX_HOSTTYPE_INT4, &a, &ai, sizeof a, false);
          result->getObject(2, TROBIX_HOSTTYPE_ASCII, b, &bi, sizeof b, true);
          rows += std::to_string(a) + ":" + b + " ";
        }
      }
      if (select != nullptr) other->releaseStatement(select);
    }
    environment.releaseConnection(other);
    return rows;
  }
  // Binds A and B as values present now.
  void bindValues(int& a, char* b, TROBIX_Length& indicator) {
    indicator = -3;
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, sizeof a, false))
        << errorOf(insert);
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &indicator, 10, false))
        << errorOf(insert);
  }
  // Executes with B as data at execute and hands over its first piece.
  void startDataAtExecute(int& a, TROBIX_Length& indicator) {
    indicator = -2;
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, sizeof a, false))
        << errorOf(insert);
    ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_ASCII, piece, &indicator, 10, false))
        << errorOf(insert);
    ASSERT_EQ(TROBIX_NEED_DATA, insert->execute()) << errorOf(insert);
    short index = 0;
    void* address = nullptr;
    ASSERT_EQ(TROBIX_NEED_DATA, insert->nextParameter(index, address)) << errorOf(insert);
    TROBIX_Length two = 2;
    ASSERT_EQ(TROBIX_OK, insert->putData(piece, &two)) << errorOf(insert);
  }
  void expectCommitRefused() {
    EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
    EXPECT_EQ(-10200, connection->error().getErrorCode());
    EXPECT_NE(std::string::npos, std::string(connection->error().getErrorText()).find(kInsert))
        << errorOf(connection);
  }

  TROBIX_PreparedStatement* insert = nullptr;
  char piece[3] = "xy";
};

TEST_F(PendingStatementOnServer, CommitIsRefusedUntilTheDataAtExecuteSequenceEnds) {
  int a = 1;
  TROBIX_Length indicator = 0;
  startDataAtExecute(a, indicator);
  expectCommitRefused();
  EXPECT_EQ("", committedRows());
  // Nothing was ended: the sequence goes on, and then the commit goes.
  short index = 0;
  void* address = nullptr;
  ASSERT_EQ(TROBIX_OK, insert->nextParameter(index, address)) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ("1:xy ", committedRows());
}

TEST_F(PendingStatementOnServer, CommitIsRefusedUntilTheLOBObjectIsClosed) {
  run("CREATE TABLE L (A INT, B BLOB)");
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO L VALUES (?, ?)")) << errorOf(insert);
  int a = 1;
  TROBIX_LOB lob;
  TROBIX_Length lobIndicator = 0;
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, sizeof a, false));
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_BLOB, &lob, &lobIndicator, sizeof lob, false));
  ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
  TROBIX_Length two = 2;
  ASSERT_EQ(TROBIX_OK, lob.putData(piece, &two)) << errorOf(insert);
  EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
  EXPECT_EQ(-10200, connection->error().getErrorCode());
  EXPECT_NE(std::string::npos,
            std::string(connection->error().getErrorText()).find("INSERT INTO L VALUES (?, ?)"))
      << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, lob.close()) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT COUNT(*) FROM L WHERE B = CAST('xy' AS BLOB)"));
  TROBIX_ResultSet* result = statement->getResultSet();
  ASSERT_NE(nullptr, result);
  ASSERT_EQ(TROBIX_OK, result->next());
  int count = 0;
  TROBIX_Length countIndicator = 0;
  ASSERT_EQ(TROBIX_OK, result->getObject(1, TROBIX_HOSTTYPE_INT4, &count, &countIndicator, sizeof count, false));
  EXPECT_EQ(1, count);
}

TEST_F(PendingStatementOnServer, AStatementWaitingForDataRunsAnewAfterARollback) {
  int a = 1;
  TROBIX_Length indicator = 0;
  startDataAtExecute(a, indicator);
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
  // The same statement, bound anew with values present now.
  char b[11] = "after";
  a = 2;
  bindValues(a, b, indicator);
  ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ("2:after ", committedRows());
}

// A rollback ended the wait with its transaction: the sequence cannot go on
// into the next one, so nothing of it reaches the server, even when a commit
// follows.
TEST_F(PendingStatementOnServer, ASequenceEndedByARollbackCannotGoOn) {
  int a = 1;
  TROBIX_Length indicator = 0;
  startDataAtExecute(a, indicator);
  ASSERT_EQ(TROBIX_OK, connection->rollback()) << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  short index = 0;
  void* address = nullptr;
  EXPECT_EQ(TROBIX_NOT_OK, insert->nextParameter(index, address));
  EXPECT_EQ(-10201, insert->error().getErrorCode()) << errorOf(insert);
  TROBIX_Length two = 2;
  EXPECT_EQ(TROBIX_NOT_OK, insert->putData(piece, &two));
  EXPECT_EQ(-10201, insert->error().getErrorCode()) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  EXPECT_EQ("", committedRows());
}

}  // namespace
}  // namespace TROBIX
