// TROBIX_PreparedExecute against the loopback server: one call leaves the
// prepared statement, its bindings, its result set and the result set
// before as the calls it stands for leave them, and writes their lines when
// a trace is on.
#include "Interfaces/TROBIX/impl/handles/PreparedExecute.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testsupport/ExportedConnectionOnServer.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

class PreparedExecute : public ::testsupport::ExportedConnectionOnServer {
 protected:
  void SetUp() override {
    ExportedConnectionOnServer::SetUp();
    run("CREATE TABLE T (A INT)");
    run("INSERT INTO T VALUES (7)");
    run("INSERT INTO T VALUES (8)");
    prepared = connection->createPreparedStatement();
    ASSERT_NE(nullptr, prepared);
  }

  void prepare(const char* sql) { ASSERT_EQ(TROBIX_OK, prepared->prepare(sql)) << errorOf(prepared); }
  // Runs the prepared statement with `key` as its one INT8 parameter.
  TROBIX_Retcode runWith(std::int64_t key, TROBIX_ResultSet* previous,
                         TROBIX_Statement::ResultSetType type = TROBIX_Statement::FORWARD_ONLY) {
    value = key;
    indicator = 8;
    address = &value;
    const TROBIX_PreparedExecute::Binding binding{TROBIX_HOSTTYPE_INT8, &address, &indicator, 8};
    return TROBIX_PreparedExecute::run(prepared, previous, &binding, 1, type, &rows);
  }
  // The first column of the result set's next row.
  static long long nextValue(TROBIX_ResultSet* rs) {
    if (rs == nullptr || rs->next() != TROBIX_OK) return -1;
    long long v = 0;
    TROBIX_Length length = 0;
    if (rs->getObject(1, TROBIX_HOSTTYPE_INT8, &v, &length, sizeof v, false) != TROBIX_OK) return -2;
    return v;
  }

  TROBIX_PreparedStatement* prepared = nullptr;
  std::int64_t value = 0;
  // The row's value address, as bindParameterAddr takes one per row.
  void* address = nullptr;
  TROBIX_Length indicator = 0;
  TROBIX_Int8 rows = -5;
};

TEST_F(PreparedExecute, AQueryAfterAQueryClosesTheOneBeforeAndReadsTheNewRow) {
  prepare("SELECT A FROM T WHERE A = ?");
  ASSERT_EQ(TROBIX_OK, runWith(7, nullptr)) << errorOf(prepared);
  TROBIX_ResultSet* first = prepared->getResultSet();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(7, nextValue(first));
  ASSERT_EQ(TROBIX_OK, runWith(8, first)) << errorOf(prepared);
  // Closed by its caller, the handle before serves the next result.
  TROBIX_ResultSet* second = prepared->getResultSet();
  EXPECT_EQ(first, second);
  EXPECT_EQ(8, nextValue(second));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, second->next());
}

TEST_F(PreparedExecute, ARowOfAnArrayBeforeRunsAloneAndCounts) {
  prepare("UPDATE T SET A = A + 10 WHERE A = ?");
  // An array size of an earlier call would run rows nobody bound.
  ASSERT_EQ(TROBIX_OK, prepared->setBatchSize(3)) << errorOf(prepared);
  // This connection refuses a scrollable execute: the type must be set anew.
  prepared->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  ASSERT_EQ(TROBIX_OK, runWith(7, nullptr)) << errorOf(prepared);
  EXPECT_EQ(1, rows);
  EXPECT_EQ(TROBIX_Statement::FORWARD_ONLY, prepared->getResultSetType());
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT A FROM T WHERE A = 17")) << errorOf(statement);
  EXPECT_EQ(17, nextValue(statement->getResultSet()));
}

TEST_F(PreparedExecute, ARefusedBindingEndsTheCallBeforeTheExecute) {
  prepare("UPDATE T SET A = A + 10 WHERE A = ?");
  value = 7;
  address = &value;
  const TROBIX_PreparedExecute::Binding negative{TROBIX_HOSTTYPE_INT8, &address, &indicator, -1};
  EXPECT_EQ(TROBIX_NOT_OK,
            TROBIX_PreparedExecute::run(prepared, nullptr, &negative, 1, TROBIX_Statement::FORWARD_ONLY, &rows));
  EXPECT_EQ(-1, rows);
  EXPECT_NE(0, prepared->error().getErrorCode());
  // Nothing ran: the row is as it was.
  ASSERT_EQ(TROBIX_OK, statement->execute("SELECT A FROM T WHERE A = 7")) << errorOf(statement);
  EXPECT_EQ(7, nextValue(statement->getResultSet()));
}

TEST_F(PreparedExecute, AFailureLeavesItsErrorAndTheResultSetBeforeClosed) {
  prepare("SELECT A FROM T WHERE A = ?");
  ASSERT_EQ(TROBIX_OK, runWith(7, nullptr)) << errorOf(prepared);
  TROBIX_ResultSet* before = prepared->getResultSet();
  ASSERT_NE(nullptr, before);
  EXPECT_EQ(TROBIX_NOT_OK, runWith(8, before, TROBIX_Statement::SCROLL_INSENSITIVE));
  EXPECT_NE(0, prepared->error().getErrorCode());
  // The handle before was closed, and the execute let it go.
  EXPECT_EQ(TROBIX_INVALID_OBJECT, before->next());
}

// With a trace on, the call writes what the calls one by one write, in
// their order.
TEST_F(PreparedExecute, TracesEachCallItStandsFor) {
  prepare("SELECT A FROM T WHERE A = ?");
  ASSERT_EQ(TROBIX_OK, runWith(7, nullptr)) << errorOf(prepared);
  TROBIX_ResultSet* before = prepared->getResultSet();
  {
    ::TROBIX::testsupport::TraceCapture capture("a:d");
    ASSERT_EQ(TROBIX_OK, runWith(8, before)) << errorOf(prepared);
  }
  const std::string& trace = ::TROBIX::testsupport::TraceCapture::text();
  std::size_t at = 0;
  for (const char* line : {">ResultSet::close\n", ">Statement::setRowArraySize\n", "::BIND PARAMETER ADDR ",
                           ">Statement::setResultSetType\n", "::EXECUTE", ">Statement::getRowsAffected\n"}) {
    at = trace.find(line, at);
    ASSERT_NE(std::string::npos, at) << line << " in\n" << trace;
  }
}

}  // namespace
}  // namespace TROBIX
