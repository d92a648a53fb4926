// TROBIX_DirectExecute against the loopback server: one call leaves the
// statement, its result set and the result set before as the calls it
// stands for leave them, and writes their lines when a trace is on.
#include "Interfaces/TROBIX/impl/handles/DirectExecute.hpp"

#include <gtest/gtest.h>

#include <string>

#include "testsupport/ExportedConnectionOnServer.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

class DirectExecute : public ::testsupport::ExportedConnectionOnServer {
 protected:
  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    run("CREATE TABLE T (A INT)");
    run("INSERT INTO T VALUES (7)");
  }

  TROBIX_Retcode direct(const char* sql, TROBIX_ResultSet* previous,
                        TROBIX_Statement::ResultSetType type = TROBIX_Statement::FORWARD_ONLY) {
    return TROBIX_DirectExecute::run(statement, previous, sql, -3, TROBIX_StringEncodingType::Ascii, type, &rows,
                                     &resultset);
  }
  // The first column of the result set's next row.
  static long long nextValue(TROBIX_ResultSet* rs) {
    if (rs == nullptr || rs->next() != TROBIX_OK) return -1;
    long long value = 0;
    TROBIX_Length indicator = 0;
    if (rs->getObject(1, TROBIX_HOSTTYPE_INT8, &value, &indicator, sizeof value, false) != TROBIX_OK) return -2;
    return value;
  }

  TROBIX_Int8 rows = -5;
  TROBIX_ResultSet* resultset = nullptr;
};

TEST_F(DirectExecute, AQueryAfterAQueryClosesTheOneBeforeAndHandsOutItsOwn) {
  ASSERT_EQ(TROBIX_OK, direct("SELECT A FROM T", nullptr)) << errorOf(statement);
  TROBIX_ResultSet* first = resultset;
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, statement->getResultSet());
  ASSERT_EQ(TROBIX_OK, direct("SELECT A + 1 FROM T", first)) << errorOf(statement);
  // Closed by its caller, the handle before serves the next result.
  EXPECT_EQ(first, resultset);
  EXPECT_EQ(resultset, statement->getResultSet());
  EXPECT_EQ(8, nextValue(resultset));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, resultset->next());
}

TEST_F(DirectExecute, AResultSetStillOpenIsNotReadThroughTheNextOnesHandle) {
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT A FROM T")) << errorOf(statement);
  TROBIX_ResultSet* open = statement->getResultSet();
  ASSERT_NE(nullptr, open);
  ASSERT_EQ(TROBIX_OK, direct("SELECT A + 2 FROM T", nullptr)) << errorOf(statement);
  ASSERT_NE(nullptr, resultset);
  EXPECT_EQ(9, nextValue(resultset));
}

TEST_F(DirectExecute, AFailureLeavesItsErrorAndNoResultSet) {
  ASSERT_EQ(TROBIX_OK, direct("SELECT A FROM T", nullptr)) << errorOf(statement);
  TROBIX_ResultSet* before = resultset;
  EXPECT_EQ(TROBIX_NOT_OK, direct("SELECT NOPE FROM T", before));
  EXPECT_EQ(nullptr, resultset);
  EXPECT_NE(0, statement->error().getErrorCode());
  // The handle before was closed, and the execute let it go.
  EXPECT_EQ(TROBIX_INVALID_OBJECT, before->next());
}

TEST_F(DirectExecute, DropsTheBatchSetsTheTypeAndCountsTheRows) {
  ASSERT_EQ(TROBIX_OK, statement->addBatch("INSERT INTO T VALUES (1)")) << errorOf(statement);
  // This connection refuses a scrollable execute: the type must be set anew.
  statement->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  ASSERT_EQ(TROBIX_OK, direct("UPDATE T SET A = A + 1", nullptr)) << errorOf(statement);
  EXPECT_EQ(1, rows);
  EXPECT_EQ(nullptr, resultset);
  EXPECT_EQ(TROBIX_Statement::FORWARD_ONLY, statement->getResultSetType());
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->executeBatch()) << errorOf(statement);
  EXPECT_EQ(TROBIX_NOT_OK, direct("SELECT A FROM T", nullptr, TROBIX_Statement::SCROLL_INSENSITIVE));
  EXPECT_EQ(TROBIX_Statement::SCROLL_INSENSITIVE, statement->getResultSetType());
  ASSERT_EQ(TROBIX_OK, direct("SELECT A FROM T", nullptr)) << errorOf(statement);
  EXPECT_EQ(8, nextValue(resultset));
}

// With a trace on, the call writes what the calls one by one write, in
// their order.
TEST_F(DirectExecute, TracesEachCallItStandsFor) {
  ASSERT_EQ(TROBIX_OK, direct("SELECT A FROM T", nullptr)) << errorOf(statement);
  {
    ::TROBIX::testsupport::TraceCapture capture("a:d");
    ASSERT_EQ(TROBIX_OK, direct("SELECT A FROM T", resultset)) << errorOf(statement);
  }
  const std::string& trace = ::TROBIX::testsupport::TraceCapture::text();
  std::size_t at = 0;
  for (const char* line : {">ResultSet::close\n", ">Statement::clearBatch\n", ">Statement::setResultSetType\n",
                           ">Statement::execute\n", ">Statement::getRowsAffected\n", ">Statement::getResultSet\n"}) {
    at = trace.find(line, at);
    ASSERT_NE(std::string::npos, at) << line << " in\n" << trace;
  }
}

}  // namespace
}  // namespace TROBIX
