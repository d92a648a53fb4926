// The exported handles against the loopback test server: the life of the
// result-set handles a statement hands out, what is not offered yet, memory
// shortage at every allocation of a whole session, a fork, and whole
// internal tables through the table handles.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "TestServer.hpp"
#include "testsupport/AllocationFailures.hpp"
#include "testsupport/BlockCountingAllocator.hpp"
#include "testsupport/ChildProcess.hpp"
#include "testsupport/ExportedConnectionOnServer.hpp"
#include "testsupport/ShmSegment.hpp"
#include "testsupport/TraceCapture.hpp"

namespace TROBIX {
namespace {

class HandlesOnServer : public ::testsupport::ExportedConnectionOnServer {
 protected:
  int intValue(TROBIX_ResultSet* rows) {
    int value = -1;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_OK, rows->getObject(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, sizeof value, false))
        << errorOf(rows);
    return value;
  }
};

TEST_F(HandlesOnServer, AResultHandleLivesUntilTheNextExecution) {
  run("CREATE TABLE T (A INT, B VARCHAR(10))");
  EXPECT_FALSE(statement->isDML());
  run("INSERT INTO T VALUES (1, 'one')");
  EXPECT_TRUE(statement->isDML());
  EXPECT_TRUE(statement->isUpdateCall());
  run("INSERT INTO T VALUES (2, 'two')");
  run("SELECT A FROM T ORDER BY A");
  EXPECT_TRUE(statement->isQueryCall());
  EXPECT_FALSE(statement->isDML());
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(rows, statement->getResultSet());
  EXPECT_EQ(statement, rows->getStatement());
  // Queuing a batch keeps the handle usable.
  ASSERT_EQ(TROBIX_OK, statement->addBatch("INSERT INTO T VALUES (3, 'three')")) << errorOf(statement);
  EXPECT_EQ(rows, statement->getResultSet());
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  EXPECT_EQ(1, intValue(rows));
  // Running it drops the handle; the batch has no result.
  ASSERT_EQ(TROBIX_OK, statement->executeBatch()) << errorOf(statement);
  EXPECT_EQ(nullptr, statement->getResultSet());

  run("SELECT A FROM T ORDER BY A");
  rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  // Past the only result: no new handle, and the statement has none to give.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->getMoreResults(TROBIX_Statement::CLOSE_CURRENT_RESULT, false));
  EXPECT_EQ(nullptr, statement->getResultSet());
}

// A module clears the batch and sets the result-set type before every
// execute; the calls that change nothing still clear a batch of one text and
// still write their lines when a trace is on.
TEST_F(HandlesOnServer, ClearsAndSettingsRepeatedBeforeEachExecuteKeepEffectAndTrace) {
  run("CREATE TABLE T (A INT)");
  ASSERT_EQ(TROBIX_OK, statement->addBatch("INSERT INTO T VALUES (1)")) << errorOf(statement);
  statement->clearBatch();
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, statement->executeBatch()) << errorOf(statement);
  statement->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  statement->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE);
  EXPECT_EQ(TROBIX_Statement::SCROLL_INSENSITIVE, statement->getResultSetType());
  statement->setResultSetType(TROBIX_Statement::FORWARD_ONLY);
  EXPECT_EQ(TROBIX_Statement::FORWARD_ONLY, statement->getResultSetType());
  {
    ::TROBIX::testsupport::TraceCapture capture("a:d");
    statement->clearBatch();
    statement->setResultSetType(TROBIX_Statement::FORWARD_ONLY);
  }
  const std::string& trace = ::TROBIX::testsupport::TraceCapture::text();
  EXPECT_NE(std::string::npos, trace.find(">Statement::clearBatch\n")) << trace;
  EXPECT_NE(std::string::npos, trace.find(">Statement::setResultSetType\n")) << trace;
}

TEST_F(HandlesOnServer, RowSetsReadTheRowsOfTheirResult) {
  run("CREATE TABLE T (A INT, B VARCHAR(10))");
  run("INSERT INTO T VALUES (1, 'one')");
  run("INSERT INTO T VALUES (2, 'two')");
  run("SELECT A, B FROM T ORDER BY A");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  int a[2] = {};
  char b[2][11] = {};
  TROBIX_Length ai[2] = {};
  TROBIX_Length bi[2] = {};
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(1, TROBIX_HOSTTYPE_INT4, a, ai, sizeof a[0], false)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->bindColumn(2, TROBIX_HOSTTYPE_ASCII, b, bi, sizeof b[0], true)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->setRowSetSize(2)) << errorOf(rows);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  TROBIX_RowSet* rowset = rows->getRowSet();
  ASSERT_NE(nullptr, rowset);
  ASSERT_EQ(TROBIX_OK, rowset->fetch()) << errorOf(rows);
  EXPECT_EQ(2, rowset->getRowsAffected());
  EXPECT_EQ(TROBIX_OK, rowset->getRowStatus()[1]);
  EXPECT_EQ(1, a[0]);
  EXPECT_EQ(2, a[1]);
  EXPECT_STREQ("one", b[0]);
  EXPECT_STREQ("two", b[1]);
  char text[11] = {};
  TROBIX_Length indicator = 0;
  EXPECT_EQ(TROBIX_OK, rowset->getObject(2, TROBIX_HOSTTYPE_ASCII, text, &indicator, sizeof text, true));
  EXPECT_STREQ("one", text);

  // A closed result hands out no row set and says why.
  EXPECT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
  EXPECT_TRUE(rows->isClosed());
  EXPECT_EQ(nullptr, rows->getRowSet());
  EXPECT_STREQ("Result set is closed", rows->error().getErrorText());
  EXPECT_EQ(TROBIX_NOT_OK, rowset->fetch());
  EXPECT_STREQ("Result set is closed", rowset->error().getErrorText());
}

TEST_F(HandlesOnServer, WhatIsNotOfferedYetFailsOnAValidHandle) {
  TROBIX_PreparedStatement* prepared = connection->createPreparedStatement();
  ASSERT_NE(nullptr, prepared);
  TROBIX_ItabDescriptor itab = {};
  struct Case {
    const char* name;
    TROBIX_Retcode (*call)(TROBIX_PreparedStatement*, TROBIX_ItabDescriptor&);
  };
  const Case cases[] = {
      {"startBatch", [](TROBIX_PreparedStatement* p, TROBIX_ItabDescriptor&) { return p->startBatch(); }},
      {"endBatch", [](TROBIX_PreparedStatement* p, TROBIX_ItabDescriptor&) { return p->endBatch(); }},
      {"addBatchParameters", [](TROBIX_PreparedStatement* p, TROBIX_ItabDescriptor&) { return p->addBatchParameters(2); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TROBIX_NOT_OK, c.call(prepared, itab));
    EXPECT_EQ(-10808, prepared->error().getErrorCode());
  }
  // The table entries need a prepared text.
  EXPECT_EQ(TROBIX_NOT_OK, prepared->executeItab(itab, false));
  EXPECT_EQ(-10210, prepared->error().getErrorCode());

  run("SELECT 1 FROM DUMMY");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  TROBIX_UpdatableRowSet* updatable = rows->getUpdatableRowSet();
  ASSERT_NE(nullptr, updatable);
  EXPECT_FALSE(rows->isUpdatable());
  EXPECT_EQ(TROBIX_NOT_OK, updatable->insertRow(1));
  EXPECT_EQ(-10808, rows->error().getErrorCode());
  // Released through the plain overload like any statement.
  connection->releaseStatement(static_cast<TROBIX_Statement*>(prepared));
}

TEST_F(HandlesOnServer, PreparedStatementRunsThroughItsHandle) {
  run("CREATE TABLE P (A INT, B DOUBLE)");
  TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
  ASSERT_NE(nullptr, insert);
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO P VALUES (?, ?)")) << errorOf(insert);
  int a = 7;
  double b = 0.5;
  TROBIX_Length indicators[2] = {4, 8};
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, &indicators[0], 4, false));
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_DOUBLE, &b, &indicators[1], 8, false));
  ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
  EXPECT_EQ(1, insert->getRowsAffected());
  EXPECT_EQ(connection, insert->getConnection());

  TROBIX_PreparedStatement* select = connection->createPreparedStatement();
  ASSERT_EQ(TROBIX_OK, select->prepare("SELECT A FROM P")) << errorOf(select);
  ASSERT_EQ(TROBIX_OK, select->execute()) << errorOf(select);
  TROBIX_ResultSet* rows = select->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next());
  EXPECT_EQ(7, intValue(rows));
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, rows->next());
  EXPECT_EQ(0, rows->error().getErrorCode());

  // The metadata handles read the parse information of the last prepare.
  TROBIX_ParameterMetaData* parameters = insert->getParameterMetaData();
  ASSERT_NE(nullptr, parameters);
  EXPECT_EQ(2, parameters->getParameterCount());
  EXPECT_EQ(TROBIX_SQLTYPE_DOUBLE, parameters->getParameterType(2));
  EXPECT_EQ(TROBIX_ParameterMetaData::parameterModeIn, parameters->getParameterMode(1));
  EXPECT_EQ(TROBIX_SQLTYPE_UNKNOWN, parameters->getParameterType(3));
  EXPECT_EQ(nullptr, insert->getResultSetMetaData());
  TROBIX_ResultSetMetaData* columns = select->getResultSetMetaData();
  ASSERT_NE(nullptr, columns);
  EXPECT_EQ(1, columns->getColumnCount());
  EXPECT_EQ(TROBIX_SQLTYPE_INTEGER, columns->getColumnType(1));
  char name[8] = {};
  TROBIX_Length length = 0;
  EXPECT_EQ(TROBIX_OK, columns->getColumnName(1, name, TROBIX_StringEncodingType::Ascii, sizeof name, &length));
  EXPECT_STREQ("A", name);
  EXPECT_EQ(columns, select->getResultSetMetaData());

  // A call's columns come from the result it returned.
  TROBIX_PreparedStatement* call = connection->createPreparedStatement();
  ASSERT_EQ(TROBIX_OK, call->prepare("CALL ROWS_AND_TOTAL(?, ?)")) << errorOf(call);
  EXPECT_EQ(nullptr, call->getResultSetMetaData());
  std::int32_t n = 2;
  std::int32_t total = 0;
  ASSERT_EQ(TROBIX_OK, call->bindParameter(1, TROBIX_HOSTTYPE_INT4, &n, nullptr, 4, false));
  ASSERT_EQ(TROBIX_OK, call->bindParameter(2, TROBIX_HOSTTYPE_INT4, &total, nullptr, 4, false));
  ASSERT_EQ(TROBIX_OK, call->execute()) << errorOf(call);
  EXPECT_EQ(3, total);
  TROBIX_ResultSetMetaData* callColumns = call->getResultSetMetaData();
  ASSERT_NE(nullptr, callColumns);
  EXPECT_EQ(2, callColumns->getColumnCount());
  EXPECT_EQ(TROBIX_SQLTYPE_BIGINT, callColumns->getColumnType(1));
  // Released with the connection.
}

// A prepared query run again and again through the handles, as the Python
// module runs it (its cursor closes the result before each execute): once
// the first executes have made the objects, a repeat draws no block, and
// every block goes back when the connection does.
TEST_F(HandlesOnServer, RepeatedPreparedQueryDrawsNoBlockThroughTheHandles) {
  run("CREATE TABLE R (A INT, B VARCHAR(10))");
  run("INSERT INTO R VALUES (1, 'one')");
  run("INSERT INTO R VALUES (2, 'two')");
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  viz::testing::BlockCountingAllocator allocator;
  TROBIX_Connection* c = environment.createConnection(allocator);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(TROBIX_OK, c->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1")) << errorOf(c);
  TROBIX_PreparedStatement* select = c->createPreparedStatement();
  ASSERT_NE(nullptr, select);
  ASSERT_EQ(TROBIX_OK, select->prepare("SELECT A, B FROM R ORDER BY A")) << errorOf(select);
  TROBIX_ResultSet* first = nullptr;
  for (int i = 0; i < 7; ++i) {
    const long before = allocator.allocations();
    ASSERT_EQ(TROBIX_OK, select->execute()) << errorOf(select);
    TROBIX_ResultSet* rows = select->getResultSet();
    ASSERT_NE(nullptr, rows) << errorOf(select);
    for (int expected = 1; expected <= 2; ++expected) {
      ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
      EXPECT_EQ(expected, intValue(rows));
      char text[11] = {};
      TROBIX_Length length = 0;
      ASSERT_EQ(TROBIX_OK, rows->getObject(2, TROBIX_HOSTTYPE_ASCII, text, &length, sizeof text, true))
          << errorOf(rows);
      EXPECT_STREQ(expected == 1 ? "one" : "two", text);
    }
    EXPECT_EQ(TROBIX_NO_DATA_FOUND, rows->next());
    ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
    if (i < 2) {
      first = rows;
      continue;
    }
    EXPECT_EQ(before, allocator.allocations()) << "execute " << i;
    EXPECT_EQ(first, rows) << "execute " << i << " made a new handle";
  }
  environment.releaseConnection(c);
  EXPECT_EQ(0, allocator.liveBlocks());
}

// What a caller who kept the result-set handle of an earlier execute gets:
// one it closed answers as a handle without an object until the statement
// hands out a handle again; one still open is never turned into a view of
// the next result (a new handle is made), and the statement's next result
// reads from its first row through either.
TEST_F(HandlesOnServer, AResultHandleKeptAcrossExecutesNeverShowsTheNextResult) {
  run("CREATE TABLE K (A INT, B VARCHAR(10))");
  run("INSERT INTO K VALUES (1, 'one')");
  run("INSERT INTO K VALUES (2, 'two')");
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  viz::testing::BlockCountingAllocator allocator;
  TROBIX_Connection* c = environment.createConnection(allocator);
  ASSERT_NE(nullptr, c);
  ASSERT_EQ(TROBIX_OK, c->connect(server.location().c_str(), "SYS/00", "SYSTEM", "Manager1")) << errorOf(c);
  TROBIX_Statement* s = c->createStatement();
  ASSERT_NE(nullptr, s);
  TROBIX_Statement* other = c->createStatement();
  ASSERT_NE(nullptr, other);
  auto execute = [&](TROBIX_Statement* on, const char* sql) {
    ASSERT_EQ(TROBIX_OK, on->execute(sql)) << sql << ": " << errorOf(on);
  };

  // Closed, then the statement runs again: the kept handle and its row-set
  // handle answer as handles without an object, before and after an
  // execute without a result.
  execute(s, "SELECT A FROM K ORDER BY A");
  TROBIX_ResultSet* closed = s->getResultSet();
  ASSERT_NE(nullptr, closed);
  TROBIX_RowSet* closedRows = closed->getRowSet();
  ASSERT_NE(nullptr, closedRows);
  ASSERT_EQ(TROBIX_OK, closed->next()) << errorOf(closed);
  ASSERT_EQ(TROBIX_OK, closed->close()) << errorOf(closed);
  execute(other, "UPDATE K SET A = A + 10");
  for (const char* sql : {"SELECT A, B FROM K ORDER BY A", "INSERT INTO K VALUES (3, 'three')"}) {
    execute(s, sql);
    int value = -1;
    TROBIX_Length indicator = 0;
    EXPECT_EQ(TROBIX_INVALID_OBJECT, closed->next()) << sql;
    EXPECT_EQ(TROBIX_INVALID_OBJECT, closed->getObject(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, 4, false));
    EXPECT_EQ(-1, value);
    EXPECT_TRUE(closed->isClosed());
    EXPECT_EQ(nullptr, closed->getStatement());
    EXPECT_EQ(nullptr, closed->getRowSet());
    EXPECT_EQ(nullptr, closed->getResultSetMetaData());
    EXPECT_EQ(TROBIX_INVALID_OBJECT, closedRows->fetch());
  }
  EXPECT_EQ(nullptr, s->getResultSet());
  // The next result, of another shape, through the handle the statement
  // hands out now.
  execute(s, "SELECT A, B FROM K ORDER BY A");
  TROBIX_ResultSet* rows = s->getResultSet();
  ASSERT_NE(nullptr, rows);
  EXPECT_EQ(s, rows->getStatement());
  EXPECT_FALSE(rows->isClosed());
  TROBIX_ResultSetMetaData* columns = rows->getResultSetMetaData();
  ASSERT_NE(nullptr, columns);
  EXPECT_EQ(2, columns->getColumnCount());
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  EXPECT_EQ(3, intValue(rows));
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  EXPECT_EQ(11, intValue(rows));

  // Left open: the execute frees it, and the next handle is a new one.
  const long freedBefore = allocator.deallocations();
  const long madeBefore = allocator.allocations();
  execute(s, "SELECT A FROM K ORDER BY A");
  EXPECT_GE(allocator.deallocations() - freedBefore, 5) << "the open handle and its records were kept";
  rows = s->getResultSet();
  ASSERT_NE(nullptr, rows);
  EXPECT_GE(allocator.allocations() - madeBefore, 5);
  ASSERT_EQ(TROBIX_OK, rows->next()) << errorOf(rows);
  EXPECT_EQ(3, intValue(rows));

  // Closed and kept while the statement goes: nothing stays behind.
  ASSERT_EQ(TROBIX_OK, rows->close()) << errorOf(rows);
  execute(s, "INSERT INTO K VALUES (4, 'four')");
  c->releaseStatement(s);
  c->releaseStatement(other);
  environment.releaseConnection(c);
  EXPECT_EQ(0, allocator.liveBlocks());
}

// Data at execute through the handle: the pieces of both overloads of
// nextParameterByIndex and of putData, and error 69 outside a sequence.
TEST_F(HandlesOnServer, DataAtExecuteRunsThroughTheHandle) {
  run("CREATE TABLE D (A VARCHAR(10), B VARCHAR(10))");
  TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
  ASSERT_NE(nullptr, insert);
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO D VALUES (?, ?)")) << errorOf(insert);
  char a[4] = {};
  char b[4] = {};
  TROBIX_Length indicators[2] = {-2, -2};
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_ASCII, a, &indicators[0], 4, false));
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(2, TROBIX_HOSTTYPE_ASCII, b, &indicators[1], 4, false));
  short small = 0;
  void* address = nullptr;
  TROBIX_Length two = 2;
  char piece[] = "xy";
  EXPECT_EQ(TROBIX_NOT_OK, insert->nextParameter(small, address));
  EXPECT_EQ(-10201, insert->error().getErrorCode());
  EXPECT_EQ(TROBIX_NOT_OK, insert->putData(piece, &two));
  EXPECT_EQ(-10201, insert->error().getErrorCode());
  ASSERT_EQ(TROBIX_NEED_DATA, insert->execute()) << errorOf(insert);
  ASSERT_EQ(TROBIX_NEED_DATA, insert->nextParameter(small, address)) << errorOf(insert);
  EXPECT_EQ(1, small);
  EXPECT_EQ(static_cast<void*>(a), address);
  ASSERT_EQ(TROBIX_OK, insert->putData(piece, &two)) << errorOf(insert);
  int wide = 2;
  ASSERT_EQ(TROBIX_NEED_DATA, insert->nextParameterByIndex(wide, address)) << errorOf(insert);
  EXPECT_EQ(2, wide);
  EXPECT_EQ(static_cast<void*>(b), address);
  ASSERT_EQ(TROBIX_OK, insert->putData(piece, &two)) << errorOf(insert);
  small = 0;
  ASSERT_EQ(TROBIX_OK, insert->nextParameterByIndex(small, address)) << errorOf(insert);
  EXPECT_EQ(1, insert->getRowsAffected());
}

// A whole session with memory running out at each of its allocations in
// turn: every run ends in failure codes with entries, or succeeds; nothing
// escapes a method and nothing is left behind.
TEST_F(HandlesOnServer, MemoryShortageAtEveryStepOfASession) {
  run("CREATE TABLE M (A INT)");
  run("INSERT INTO M VALUES (5)");
  ASSERT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
  viz::testing::BlockCountingAllocator allocator;
  const std::string location = server.location();
  const long steps = ::testsupport::stepAllocationFailures(allocator, [&]() -> bool {
    TROBIX_Connection* c = environment.createConnection(allocator);
    if (c == nullptr) return false;
    bool ok = false;
    try {
      ok = c->connect(location.c_str(), "SYS/00", "SYSTEM", "Manager1") == TROBIX_OK;
      EXPECT_TRUE(ok || c->error()) << "a failed connect without an entry";
      TROBIX_Statement* s = ok ? c->createStatement() : nullptr;
      // Twice: the second execute takes over the first one's columns.
      ok = s != nullptr && s->execute("SELECT A FROM M") == TROBIX_OK && s->execute("SELECT A FROM M") == TROBIX_OK;
      TROBIX_PreparedStatement* p = ok ? c->createPreparedStatement() : nullptr;
      ok = p != nullptr && p->prepare("SELECT A FROM M") == TROBIX_OK && p->execute() == TROBIX_OK;
      TROBIX_ResultSet* rows = ok ? p->getResultSet() : nullptr;
      int value = 0;
      TROBIX_Length indicator = 0;
      ok = rows != nullptr && rows->next() == TROBIX_OK &&
           rows->getObject(1, TROBIX_HOSTTYPE_INT4, &value, &indicator, 4, false) == TROBIX_OK && value == 5;
      if (rows != nullptr && !ok) {
        EXPECT_TRUE(rows->error() || p->error()) << "a failed read without an entry";
      }
      ok = ok && c->commit() == TROBIX_OK;
      c->close();
    } catch (...) {
      ADD_FAILURE() << "an exception left a method";
    }
    environment.releaseConnection(c);
    return ok;
  });
  EXPECT_GT(steps, 20);
}

TEST_F(HandlesOnServer, AForkedChildBreaksItsConnectionsAndTheParentGoesOn) {
  run("CREATE TABLE F (A INT)");
  const std::size_t requestsBefore = server.requests(0).size();
  const pid_t pid = fork();
  if (pid == 0) {
    // The child: the connection is broken, not closed; its handles stay
    // valid and release cleanly.
    int status = 0;
    if (statement->execute("SELECT 1 FROM DUMMY") == TROBIX_OK) status |= 1;
    std::fprintf(stderr, "child: %s\n", errorOf(statement).c_str());
    if (!statement->error()) status |= 2;
    TROBIX_Statement* child = connection->createStatement();
    if (child == nullptr) status |= 4;
    connection->releaseStatement(child);
    environment.releaseConnection(connection);
    _exit(status);
  }
  ASSERT_GT(pid, 0);
  EXPECT_EQ(0, ::testsupport::waitForChild(pid));
  // Nothing of the child reached the parent's session.
  EXPECT_EQ(requestsBefore, server.requests(0).size());
  EXPECT_TRUE(connection->isConnected());
  run("INSERT INTO F VALUES (1)");
  EXPECT_EQ(TROBIX_OK, connection->commit()) << errorOf(connection);
}

// ---- Whole internal tables through the writer and shared-memory result handles ----

struct Line {
  std::int32_t a;
  std::int32_t b;
};

// The table T (A INT, B INT) and its description as two INT fields.
class ItabHandles : public HandlesOnServer {
 protected:
  void SetUp() override {
    HandlesOnServer::SetUp();
    run("CREATE TABLE T (A INT, B INT)");
    fields[0] = TROBIX_FieldDescriptor{false, 8, 0, 4, 0, 0};
    fields[1] = TROBIX_FieldDescriptor{false, 8, 0, 4, 4, 1};
    itab.lsize = sizeof(Line);
    itab.flist = fields;
    itab.fcnt = 2;
  }
  // A chunk of `rows` lines (k, 10 k) from `first` on, at the start of `area`.
  static void fill(unsigned char* area, int first, int rows) {
    TROBIX_ItabChunkMetadata h{};
    h.row_cnt = static_cast<std::uint32_t>(rows);
    h.box_complete = true;
    h.string_complete = true;
    h.table_seg_offset = 64;
    h.table_seg_size = rows * sizeof(Line);
    h.string_seg_offset = h.box_seg_offset = 64 + h.table_seg_size;
    std::memcpy(area, &h, sizeof h);
    for (int k = 0; k < rows; ++k) {
      const Line line{first + k, 10 * (first + k)};
      std::memcpy(area + 64 + k * sizeof(Line), &line, sizeof line);
    }
  }

  TROBIX_FieldDescriptor fields[2];
  TROBIX_ItabDescriptor itab{};
};

TEST_F(ItabHandles, InsertChunkByChunkThenSelectIntoSharedMemory) {
  ::testsupport::ShmSegment segment(4096);
  ASSERT_TRUE(segment.valid());
  TROBIX_ShmDescriptor shm = segment.descriptor();

  TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
  ASSERT_NE(nullptr, insert);
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO T VALUES (?, ?)")) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, insert->executeInsertItab(itab, false)) << errorOf(insert);
  TROBIX_ItabWriter* writer = insert->getItabWriter();
  ASSERT_NE(nullptr, writer);
  EXPECT_EQ(writer, insert->getItabWriter());
  for (int first = 1; first <= 5; first += 3) {
    fill(segment.data(), first, first == 1 ? 3 : 2);
    ASSERT_EQ(TROBIX_OK, writer->write(shm)) << errorOf(insert);
  }
  EXPECT_EQ(1u, server.requestCount(78));
  EXPECT_EQ(1u, server.requestCount(80));

  TROBIX_PreparedStatement* select = connection->createPreparedStatement();
  ASSERT_NE(nullptr, select);
  ASSERT_EQ(TROBIX_OK, select->prepare("SELECT A, B FROM T ORDER BY A")) << errorOf(select);
  std::memset(segment.data(), 0, 4096);
  ASSERT_EQ(TROBIX_DATA_TRUNC, select->executeItab(shm, itab, 3, true)) << errorOf(select);
  TROBIX_ResultSetShm* result = select->getResultSetShm();
  ASSERT_NE(nullptr, result);
  EXPECT_EQ(result, select->getResultSetShm());
  std::vector<int> seen;
  TROBIX_Retcode rc = TROBIX_DATA_TRUNC;
  while (rc == TROBIX_DATA_TRUNC || rc == TROBIX_OK) {
    TROBIX_ItabChunkMetadata* h = result->getResultMetadata();
    ASSERT_EQ(static_cast<void*>(segment.data()), static_cast<void*>(h));
    for (std::uint32_t k = 0; k < h->row_cnt; ++k) {
      Line line;
      std::memcpy(&line, segment.data() + h->table_seg_offset + k * sizeof(Line), sizeof line);
      EXPECT_EQ(10 * line.a, line.b);
      seen.push_back(line.a);
    }
    if (rc == TROBIX_OK) break;
    rc = result->nextChunk(shm, 3, true);
  }
  EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), seen);
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, result->nextChunk(shm, 3, true));

  // A result left in mid-way is closed once, by the handle's end.
  ASSERT_EQ(TROBIX_DATA_TRUNC, select->executeItab(shm, itab, 2, true)) << errorOf(select);
  ASSERT_NE(nullptr, select->getResultSetShm());
  connection->releaseStatement(select);
  EXPECT_EQ(1u, server.requestCount(69));
  connection->releaseStatement(insert);
}

// A reader handle ends the server's result set it reads when it goes, with
// the next execution or with its statement, unless the last chunk went out.
TEST_F(ItabHandles, AReaderHandleClosesItsResultSetWhenItGoes) {
  run("INSERT INTO T VALUES (1, 10), (2, 20), (3, 30), (4, 40), (5, 50)");
  std::vector<unsigned char> area(4096);
  TROBIX_ShmDescriptor shm{-1, area.data(), 0, area.size(), 0};
  struct Case {
    const char* name;
    bool toTheEnd;       // read until the last chunk came
    bool withStatement;  // the handle goes with the statement, not the next execution
    std::size_t closes;
  };
  const Case cases[] = {
      {"next execution in mid-result", false, false, 1},
      {"statement released in mid-result", false, true, 1},
      {"statement released after the last chunk", true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TROBIX_PreparedStatement* select = connection->createPreparedStatement();
    ASSERT_NE(nullptr, select);
    ASSERT_EQ(TROBIX_OK, select->prepare("SELECT A, B FROM T ORDER BY A")) << errorOf(select);
    ASSERT_EQ(TROBIX_OK, select->executeItab(itab, false)) << errorOf(select);
    TROBIX_ItabReader* reader = select->getItabReader();
    ASSERT_NE(nullptr, reader);
    TROBIX_Retcode rc = reader->read(shm, 2);
    ASSERT_EQ(TROBIX_DATA_TRUNC, rc) << errorOf(select);
    for (int k = 0; c.toTheEnd && k < 5 && rc == TROBIX_DATA_TRUNC; ++k) rc = reader->read(shm, 2);
    ASSERT_EQ(c.toTheEnd ? TROBIX_OK : TROBIX_DATA_TRUNC, rc) << errorOf(select);
    const std::size_t before = server.requestCount(69);
    if (c.withStatement) {
      connection->releaseStatement(select);
    } else {
      select->clearResultSet();
    }
    EXPECT_EQ(before + c.closes, server.requestCount(69));
    if (!c.withStatement) connection->releaseStatement(select);
    EXPECT_EQ(before + c.closes, server.requestCount(69));
  }
}

// A writer handle holds no cursor: when it goes, the statement's writer
// forgets the parameter block and writes nothing more from it.
TEST_F(ItabHandles, AWriterHandleThatGoesLeavesItsWriterClosed) {
  struct Block {  // the layout of the versioned insert block
    std::int16_t major, minor;
    TROBIX_ItabDescriptor* itab;
    TROBIX_ShmDescriptor* shm;
  };
  std::vector<unsigned char> area(4096);
  fill(area.data(), 1, 2);
  TROBIX_ShmDescriptor shm{-1, area.data(), 0, area.size(), 0};
  Block block{0, 0, &itab, &shm};
  TROBIX_PreparedStatement* insert = connection->createPreparedStatement();
  ASSERT_NE(nullptr, insert);
  ASSERT_EQ(TROBIX_OK, insert->prepare("INSERT INTO T VALUES (?, ?)")) << errorOf(insert);
  ASSERT_EQ(TROBIX_OK, insert->executeItab(static_cast<void*>(&block), false)) << errorOf(insert);
  TROBIX_ItabWriter* writer = insert->getItabWriter();
  ASSERT_NE(nullptr, writer);
  ASSERT_EQ(TROBIX_OK, writer->write()) << errorOf(insert);
  const std::size_t sent = server.requestCount(78) + server.requestCount(80);
  insert->clearResultSet();
  writer = insert->getItabWriter();
  ASSERT_NE(nullptr, writer);
  EXPECT_EQ(TROBIX_NOT_OK, writer->write());
  EXPECT_EQ(-10688, insert->error().getErrorCode()) << errorOf(insert);
  EXPECT_EQ(sent, server.requestCount(78) + server.requestCount(80));
  EXPECT_EQ(0u, server.requestCount(69));
  connection->releaseStatement(insert);
}

// A batch of texts through its handle: statements come out as handles the
// connection's list holds, a prepared one as a prepared statement's handle.
TEST_F(HandlesOnServer, BatchOfTextsHandsOutStatementHandles) {
  run("CREATE TABLE T (A INT)");
  TROBIX_BatchPreparedStatement* batch = connection->createBatchPreparedStatement();
  ASSERT_NE(nullptr, batch) << errorOf(connection);
  ASSERT_EQ(TROBIX_OK, batch->addForPreparation("INSERT INTO T VALUES (?)", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->addForExecution("INSERT INTO T VALUES (5)", -3, TROBIX_StringEncodingType::Ascii));
  ASSERT_EQ(TROBIX_OK, batch->execute());
  EXPECT_EQ(nullptr, batch->getPreparedStatement(1));
  TROBIX_Statement* executed = batch->getStatement(1);
  ASSERT_NE(nullptr, executed);
  EXPECT_EQ(1, executed->getRowsAffected());
  TROBIX_PreparedStatement* insert = batch->getPreparedStatement(0);
  ASSERT_NE(nullptr, insert);
  EXPECT_EQ(nullptr, batch->getStatement(0));
  int a = 6;
  ASSERT_EQ(TROBIX_OK, insert->bindParameter(1, TROBIX_HOSTTYPE_INT4, &a, nullptr, sizeof a, false));
  ASSERT_EQ(TROBIX_OK, insert->execute()) << errorOf(insert);
  connection->releaseStatement(executed);
  connection->releaseStatement(batch);
  run("SELECT COUNT(*) FROM T");
  TROBIX_ResultSet* rows = statement->getResultSet();
  ASSERT_NE(nullptr, rows);
  ASSERT_EQ(TROBIX_OK, rows->next());
  EXPECT_EQ(2, intValue(rows));
  // The prepared statement's handle goes with the connection.
}

}  // namespace
}  // namespace TROBIX
