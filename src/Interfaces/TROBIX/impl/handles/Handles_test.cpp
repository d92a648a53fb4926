// The exported handles without a server: what a null handle answers, the
// error handle's walk, handles whose environment is gone, the value
// handles.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Interfaces/TROBIX/impl/errortrace/BuildInfo.hpp"
#include "Interfaces/TROBIX/impl/runtime/ClientRuntime.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {
namespace {

// A handle pointer the compiler cannot prove null, as a caller's would be.
template <class T>
T* nullHandle() {
  // Calling a member function through a null pointer is undefined in C++, so an optimizer that
  // could see the constant would be free to drop the call or fold away a test of it. Keep the
  // pointer going through opaque, or these tests may no longer run the code they are meant to
  // exercise.
  return opaque(static_cast<T*>(nullptr));
}

// One row of a table test. Each call under test is boiled down to a single long long, so that
// return codes, flags, counts and pointers can share one table and one comparison.
struct NullCase {
  const char* name;
  // The lambdas stored here capture the test's locals by reference, so a table has to be run
  // inside the test body that built it and must not be kept beyond it.
  std::function<long long()> call;
  long long expected;
};

// Reduces a returned pointer to whether there was one: 0 for null, 1 for anything else. A row
// built on it that expects 0 therefore demands a null pointer.
long long asNumber(const void* p) { return p == nullptr ? 0 : 1; }

// Runs the rows in table order. EXPECT rather than ASSERT lets the rows after a mismatch still
// run, so one run reports every wrong answer. A row that crashes still ends the whole process.
void runNullCases(const std::vector<NullCase>& cases) {
  for (const NullCase& c : cases) {
    // The comparisons below share one source line, so without this trace a failure would not tell
    // which row it came from.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.call());
  }
}

// Widened to long long to match what the rows return. It is the expected answer for most calls
// that report a return code, while counts, flags and pointers mostly expect 0.
constexpr long long kInvalid = TROBIX_INVALID_OBJECT;

// Rows for void methods return 0 after the call, so they pass merely by coming back. The overloads
// of connect are listed one by one because each is an entry point of its own and needs its own
// null answer.
TEST(NullHandles, ConnectionMethodsAnswerWithoutTouchingMemory) {
  TROBIX_Connection* c = nullHandle<TROBIX_Connection>();
  TROBIX_ConnectProperties properties;
  // Both start values are markers. The getCurrentSchema row yields 1 only if the buffer still
  // reads "keep" and length is still 7, so a write to either output through a null handle turns
  // the result to 0.
  char buffer[8] = "keep";
  TROBIX_Length length = 7;
  // The casts on the nullptr arguments of releaseStatement pick the overload, since a bare nullptr
  // would fit all three pointer types. In those rows the handle and the argument are both null.
  const std::vector<NullCase> cases = {
      {"connect 10", [&] { return (long long)c->connect("h", 1, "d", 1, "u", 1, "p", 1, TROBIX_StringEncodingType::Ascii, properties); }, kInvalid},
      {"connect 6", [&] { return (long long)c->connect("h", "d", "u", "p", TROBIX_StringEncodingType::Ascii, properties); }, kInvalid},
      {"connect 5 properties", [&] { return (long long)c->connect("h", "d", "u", "p", properties); }, kInvalid},
      {"connect properties", [&] { return (long long)c->connect(properties); }, kInvalid},
      {"connect 9", [&] { return (long long)c->connect("h", 1, "d", 1, "u", 1, "p", 1, TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"connect 5", [&] { return (long long)c->connect("h", "d", "u", "p", TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"connect 4", [&] { return (long long)c->connect("h", "d", "u", "p"); }, kInvalid},
      {"connect URL", [&] { return (long long)c->connect("u", 1, "c", 1, TROBIX_StringEncodingType::Ascii, properties); }, kInvalid},
      {"connect()", [&] { return (long long)c->connect(); }, kInvalid},
      {"getConnectionFeatures", [&] { return (long long)c->getConnectionFeatures(properties); }, kInvalid},
      {"getCurrentSchema", [&] { c->getCurrentSchema(buffer, TROBIX_StringEncodingType::Ascii, 8, &length); return (long long)(std::strcmp(buffer, "keep") == 0 && length == 7); }, 1},
      {"getClientInfo", [&] { return asNumber(c->getClientInfo()); }, 0},
      {"createStatement", [&] { return asNumber(c->createStatement()); }, 0},
      {"createPreparedStatement", [&] { return asNumber(c->createPreparedStatement()); }, 0},
      {"createBatchPreparedStatement", [&] { return asNumber(c->createBatchPreparedStatement()); }, 0},
      {"releaseStatement", [&] { c->releaseStatement(static_cast<TROBIX_Statement*>(nullptr)); return 0LL; }, 0},
      {"releaseStatement prepared", [&] { c->releaseStatement(static_cast<TROBIX_PreparedStatement*>(nullptr)); return 0LL; }, 0},
      {"releaseStatement batch", [&] { c->releaseStatement(static_cast<TROBIX_BatchPreparedStatement*>(nullptr)); return 0LL; }, 0},
      {"commit", [&] { return (long long)c->commit(); }, kInvalid},
      {"rollback", [&] { return (long long)c->rollback(); }, kInvalid},
      {"close", [&] { return (long long)c->close(); }, kInvalid},
      {"commitWorkRelease", [&] { return (long long)c->commitWorkRelease(); }, kInvalid},
      {"disconnect", [&] { return (long long)c->disconnect(); }, kInvalid},
      {"cancel", [&] { return (long long)c->cancel(); }, kInvalid},
      {"cancel force", [&] { return (long long)c->cancel(true); }, kInvalid},
      {"setAutoCommit", [&] { c->setAutoCommit(true); return 0LL; }, 0},
      {"getAutoCommit", [&] { return (long long)c->getAutoCommit(); }, 0},
      {"setSQLMode", [&] { c->setSQLMode(TROBIX_ANSI); return 0LL; }, 0},
      {"setTransactionIsolation", [&] { return (long long)c->setTransactionIsolation(1); }, kInvalid},
      {"getTransactionIsolation", [&] { return (long long)c->getTransactionIsolation(); }, 0},
      {"isConnected", [&] { return (long long)c->isConnected(); }, 0},
      {"getTransactionStatus", [&] { return (long long)c->getTransactionStatus(); }, TROBIX_Connection::NO_TRANSACTION},
      {"isDistributedTransaction", [&] { return (long long)c->isDistributedTransaction(); }, 0},
      {"getKernelVersion", [&] { return (long long)c->getKernelVersion(); }, 0},
      {"isUnicodeDatabase", [&] { return (long long)c->isUnicodeDatabase(); }, 0},
      {"checkConnection", [&] { return (long long)c->checkConnection(); }, 0},
      {"isScrollableCursorSupported", [&] { return (long long)c->isScrollableCursorSupported(); }, 0},
      {"getTableTypes", [&] { return asNumber(c->getTableTypes()); }, 0},
      {"setTableTypes", [&] { c->setTableTypes(buffer); return 0LL; }, 0},
      {"clearError", [&] { c->clearError(); return 0LL; }, 0},
      {"warning", [&] { return asNumber(c->warning()); }, 0},
      {"clearWarnings", [&] { c->clearWarnings(); return 0LL; }, 0},
  };
  runNullCases(cases);
}

// The setters for type, concurrency and holdability pass SCROLL_INSENSITIVE, CONCUR_UPDATABLE and
// CURSOR_CLOSE_ON_COMMIT. The getter after each expects the other value, such as FORWARD_ONLY, so
// a null handle answers with a fixed default and not with what was just set.
TEST(NullHandles, StatementMethodsAnswerWithoutTouchingMemory) {
  TROBIX_Statement* s = nullHandle<TROBIX_Statement>();
  char buffer[8] = {};
  TROBIX_Length length = 0;
  // The getRowStatus row dereferences the result, so even a null handle has to return a pointer to
  // readable memory holding the invalid-object code. Returning null there would crash the test
  // instead of failing it.
  const std::vector<NullCase> cases = {
      {"execute 3", [&] { return (long long)s->execute("x", 1, TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"execute 2", [&] { return (long long)s->execute("x", TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"execute 1", [&] { return (long long)s->execute("x"); }, kInvalid},
      {"executeBatch", [&] { return (long long)s->executeBatch(); }, kInvalid},
      {"addBatch 3", [&] { return (long long)s->addBatch("x", 1, TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"addBatch 2", [&] { return (long long)s->addBatch("x", TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"addBatch 1", [&] { return (long long)s->addBatch("x"); }, kInvalid},
      {"clearBatch", [&] { s->clearBatch(); return 0LL; }, 0},
      {"getResultSet", [&] { return asNumber(s->getResultSet()); }, 0},
      {"getMoreResults", [&] { return (long long)s->getMoreResults(TROBIX_Statement::CLOSE_CURRENT_RESULT, false); }, kInvalid},
      {"setResultSetFetchSize", [&] { s->setResultSetFetchSize(5); return 0LL; }, 0},
      {"setMaxRows", [&] { s->setMaxRows(5); return 0LL; }, 0},
      {"getMaxRows", [&] { return (long long)s->getMaxRows(); }, 0},
      {"setCursorName", [&] { return (long long)s->setCursorName("c", 1, TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"getCursorName", [&] { return (long long)s->getCursorName(buffer, TROBIX_StringEncodingType::Ascii, 8, &length); }, kInvalid},
      {"getTableName", [&] { return (long long)s->getTableName(buffer, TROBIX_StringEncodingType::Ascii, 8, &length); }, kInvalid},
      {"setCommandInfo", [&] { return (long long)s->setCommandInfo("i", 1, 1); }, kInvalid},
      {"setResultSetType", [&] { s->setResultSetType(TROBIX_Statement::SCROLL_INSENSITIVE); return 0LL; }, 0},
      {"getResultSetType", [&] { return (long long)s->getResultSetType(); }, TROBIX_Statement::FORWARD_ONLY},
      {"setResultSetConcurrencyType", [&] { s->setResultSetConcurrencyType(TROBIX_Statement::CONCUR_UPDATABLE); return 0LL; }, 0},
      {"getResultSetConcurrencyType", [&] { return (long long)s->getResultSetConcurrencyType(); }, TROBIX_Statement::CONCUR_READ_ONLY},
      {"setResultSetHoldability", [&] { s->setResultSetHoldability(TROBIX_Statement::CURSOR_CLOSE_ON_COMMIT); return 0LL; }, 0},
      {"getResultSetHoldability", [&] { return (long long)s->getResultSetHoldability(); }, TROBIX_Statement::CURSOR_HOLD_OVER_COMMIT},
      {"isQuery", [&] { return (long long)s->isQuery(); }, 0},
      {"isDML", [&] { return (long long)s->isDML(); }, 0},
      {"isProcedureCall", [&] { return (long long)s->isProcedureCall(); }, 0},
      {"isQueryCall", [&] { return (long long)s->isQueryCall(); }, 0},
      {"isUpdateCall", [&] { return (long long)s->isUpdateCall(); }, 0},
      {"isKUVOStreamRequest", [&] { return (long long)s->isKUVOStreamRequest(); }, 0},
      {"getKernelVersion", [&] { return (long long)s->getKernelVersion(); }, 0},
      {"getRowsAffected", [&] { return (long long)s->getRowsAffected(); }, 0},
      {"getServerProcessingTime", [&] { return (long long)s->getServerProcessingTime(); }, 0},
      {"getRowStatus", [&] { return (long long)*s->getRowStatus(); }, kInvalid},
      {"getBatchSize", [&] { return (long long)s->getBatchSize(); }, 0},
      {"getConnection", [&] { return asNumber(s->getConnection()); }, 0},
      {"getLastInsertedKey", [&] { return (long long)s->getLastInsertedKey(1, TROBIX_HOSTTYPE_INT4, buffer, &length, 4, false); }, kInvalid},
      {"clearResultSet", [&] { s->clearResultSet(); return 0LL; }, 0},
  };
  runNullCases(cases);
}

// One row differs from its neighbours: executeInsertItab with shared memory expects TROBIX_NOT_OK,
// where the other methods that give a return code expect the invalid-object code. A change that
// unifies the null answers would break that row.
TEST(NullHandles, PreparedStatementMethodsAnswerWithoutTouchingMemory) {
  TROBIX_PreparedStatement* p = nullHandle<TROBIX_PreparedStatement>();
  char data[8] = {};
  TROBIX_Length length = 0;
  // The short and the int select the two overloads of nextParameterByIndex. Both start at 3 so
  // that a write by the callee can be noticed after the table has run.
  short shortIndex = 3;
  int intIndex = 3;
  void* pointer = nullptr;
  // Zero-filled descriptors are enough here, because the call is expected to give its answer from
  // the null handle alone.
  TROBIX_ItabDescriptor itab = {};
  TROBIX_ShmDescriptor shm = {};
  TROBIX_ItabChunkMetadata chunk = {};
  const std::vector<NullCase> cases = {
      {"prepare 3", [&] { return (long long)p->prepare("x", 1, TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"prepare 2", [&] { return (long long)p->prepare("x", TROBIX_StringEncodingType::UTF8); }, kInvalid},
      {"prepare 1", [&] { return (long long)p->prepare("x"); }, kInvalid},
      {"execute", [&] { return (long long)p->execute(); }, kInvalid},
      {"setBatchSize", [&] { return (long long)p->setBatchSize(2); }, kInvalid},
      {"bindParameter 6", [&] { return (long long)p->bindParameter(1, TROBIX_HOSTTYPE_INT4, data, &length, 4, false); }, kInvalid},
      {"bindParameter 8", [&] { return (long long)p->bindParameter(1, TROBIX_HOSTTYPE_INT4, data, &length, 4, 10, 0, false); }, kInvalid},
      {"bindParameterAddr", [&] { return (long long)p->bindParameterAddr(1, TROBIX_HOSTTYPE_INT4, data, &length, 4, false); }, kInvalid},
      {"setBindingType", [&] { return (long long)p->setBindingType(8); }, kInvalid},
      {"clearParameters", [&] { return (long long)p->clearParameters(); }, kInvalid},
      {"nextParameter", [&] { return (long long)p->nextParameter(shortIndex, pointer); }, kInvalid},
      {"nextParameterByIndex int", [&] { return (long long)p->nextParameterByIndex(intIndex, pointer); }, kInvalid},
      {"nextParameterByIndex short", [&] { return (long long)p->nextParameterByIndex(shortIndex, pointer); }, kInvalid},
      {"putData", [&] { return (long long)p->putData(data, &length); }, kInvalid},
      {"getObject", [&] { return (long long)p->getObject(1, TROBIX_HOSTTYPE_INT4, data, &length, 4, false); }, kInvalid},
      {"getParameterMetaData", [&] { return asNumber(p->getParameterMetaData()); }, 0},
      {"getResultSetMetaData", [&] { return asNumber(p->getResultSetMetaData()); }, 0},
      {"executeItab data", [&] { return (long long)p->executeItab(static_cast<void*>(data), false); }, kInvalid},
      {"getResultSetShm", [&] { return asNumber(p->getResultSetShm()); }, 0},
      {"getItabWriter", [&] { return asNumber(p->getItabWriter()); }, 0},
      {"getItabReader", [&] { return asNumber(p->getItabReader()); }, 0},
      {"executeInsertItab shared memory", [&] { return (long long)p->executeInsertItab(shm, itab, chunk, false); }, TROBIX_NOT_OK},
      {"startBatch", [&] { return (long long)p->startBatch(); }, kInvalid},
      {"endBatch", [&] { return (long long)p->endBatch(); }, kInvalid},
      {"addBatchParameters", [&] { return (long long)p->addBatchParameters(2); }, kInvalid},
  };
  runNullCases(cases);
  // Checked after the whole table, since the rows see these variables by reference. A null handle
  // must leave the caller's index as it was and not reset it to 0 or to some other parameter
  // number.
  EXPECT_EQ(3, shortIndex);
  EXPECT_EQ(3, intIndex);
}

// Two handle types share this table. The processing time of a null result set is the
// invalid-object code, while the same method on a null statement gives 0, so the two cannot be
// folded into one rule.
TEST(NullHandles, ResultSetAndRowSetMethodsAnswerWithoutTouchingMemory) {
  TROBIX_ResultSet* r = nullHandle<TROBIX_ResultSet>();
  TROBIX_RowSet* rs = nullHandle<TROBIX_RowSet>();
  char data[8] = {};
  TROBIX_Length length = 0;
  // As with statements, the row set's getRowStatus is dereferenced and so must point at a readable
  // value. The getRowNumber, getRowSetSize and getResultCount rows expect 0, which a caller cannot
  // tell from a real zero.
  const std::vector<NullCase> cases = {
      {"next", [&] { return (long long)r->next(); }, kInvalid},
      {"previous", [&] { return (long long)r->previous(); }, kInvalid},
      {"first", [&] { return (long long)r->first(); }, kInvalid},
      {"last", [&] { return (long long)r->last(); }, kInvalid},
      {"absolute", [&] { return (long long)r->absolute(2); }, kInvalid},
      {"relative", [&] { return (long long)r->relative(-1); }, kInvalid},
      {"getRowNumber", [&] { return (long long)r->getRowNumber(); }, 0},
      {"getObject", [&] { return (long long)r->getObject(1, TROBIX_HOSTTYPE_ASCII, data, &length, 8, true); }, kInvalid},
      {"getObject at", [&] { return (long long)r->getObject(1, TROBIX_HOSTTYPE_ASCII, data, &length, 8, 2, true); }, kInvalid},
      {"bindColumn", [&] { return (long long)r->bindColumn(1, TROBIX_HOSTTYPE_ASCII, data, &length, 8, true); }, kInvalid},
      {"bindColumn positions", [&] { return (long long)r->bindColumn(1, TROBIX_HOSTTYPE_ASCII, data, &length, &length, 8, true); }, kInvalid},
      {"clearColumns", [&] { return (long long)r->clearColumns(); }, kInvalid},
      {"setBindingType", [&] { return (long long)r->setBindingType(16); }, kInvalid},
      {"getRowSetSize", [&] { return (long long)r->getRowSetSize(); }, 0},
      {"getResultCount", [&] { return (long long)r->getResultCount(); }, 0},
      {"getServerProcessingTime", [&] { return (long long)r->getServerProcessingTime(); }, kInvalid},
      {"getRowSet", [&] { return asNumber(r->getRowSet()); }, 0},
      {"getUpdatableRowSet", [&] { return asNumber(r->getUpdatableRowSet()); }, 0},
      {"getResultSetMetaData", [&] { return asNumber(r->getResultSetMetaData()); }, 0},
      {"getStatement", [&] { return asNumber(r->getStatement()); }, 0},
      {"isUpdatable", [&] { return (long long)r->isUpdatable(); }, 0},
      {"row set fetch", [&] { return (long long)rs->fetch(); }, kInvalid},
      {"row set setPos", [&] { return (long long)rs->setPos(1); }, kInvalid},
      {"row set getObject", [&] { return (long long)rs->getObject(1, TROBIX_HOSTTYPE_ASCII, data, &length, 8, true); }, kInvalid},
      {"row set getRowsAffected", [&] { return (long long)rs->getRowsAffected(); }, 0},
      {"row set getRowStatus", [&] { return (long long)*rs->getRowStatus(); }, kInvalid},
  };
  runNullCases(cases);
}

// The handle starts on the first entry, so three entries need only two successful nextError calls.
// The third call steps off the end, and the accessors then have to answer with neutral values
// instead of repeating the last entry.
TEST(ErrorHandle, WalksThreeEntriesThenAnswersPastTheEnd) {
  Runtime& runtime = *GetClientRuntime();
  // The list takes its lock and its memory from the process-wide runtime, which is why no
  // environment or connection is needed to build one.
  Error error(runtime.createSpinlock(runtime.global_allocator()), runtime.global_allocator());
  // The number after each text is its length in bytes: 5 for "first", 6 for "second", 5 for
  // "third". It has to be kept in step when a text is changed.
  error.addSQLError(-1, Communication::Protocol::ErrorLevel_Error, 1, "HY000", "first", 5,
                    TROBIX_StringEncodingType::UTF8);
  error.addSQLError(-2, Communication::Protocol::ErrorLevel_Error, 1, "HY001", "second", 6,
                    TROBIX_StringEncodingType::UTF8);
  error.addSQLError(-3, Communication::Protocol::ErrorLevel_Error, 1, "HY002", "third", 5,
                    TROBIX_StringEncodingType::UTF8);
  // Built from the list's address, so the list is declared first and is destroyed after the
  // handle.
  TROBIX_ErrorHndl handle(&error);
  EXPECT_EQ(-1, handle.getErrorCode());
  EXPECT_STREQ("first", handle.getErrorText());
  // Codes, texts and states are checked on different entries, which shows that one move shifts
  // what all the accessors read: -1 and "first", then "HY001", then -3.
  EXPECT_EQ(TROBIX_OK, handle.nextError());
  EXPECT_STREQ("HY001", handle.getSQLState());
  EXPECT_EQ(TROBIX_OK, handle.nextError());
  EXPECT_EQ(-3, handle.getErrorCode());
  // TROBIX_NO_DATA_FOUND reports the end, yet the call still moves the handle: the code goes from
  // -3 to 0 and the handle now tests false. A loop must read an entry before asking for the next
  // one.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, handle.nextError());
  EXPECT_EQ(0, handle.getErrorCode());
  EXPECT_STREQ("", handle.getErrorText());
  EXPECT_STREQ("0000", handle.getSQLState());
  EXPECT_FALSE(handle);
  // Asking again past the end gives the same answer and does not wrap round to the first entry.
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, handle.nextError());
}

// Separates three states that all test false or nearly so: a list with no entries, a handle with
// no list at all, and a list that holds just a warning.
TEST(ErrorHandle, EmptyNullAndWarningOnlyLists) {
  Runtime& runtime = *GetClientRuntime();
  Error error(runtime.createSpinlock(runtime.global_allocator()), runtime.global_allocator());
  // This handle is kept through the rest of the test and is read again once the list has gained an
  // entry.
  TROBIX_ErrorHndl empty(&error);
  EXPECT_EQ(0, empty.getErrorCode());
  EXPECT_STREQ("", empty.getErrorText());
  EXPECT_STREQ("0000", empty.getSQLState());
  EXPECT_FALSE(empty);
  EXPECT_EQ(TROBIX_NO_DATA_FOUND, empty.nextError());

  // With no list behind it the state is an empty string, while an empty list gives "0000". The
  // code and the truth value are the same in both cases, so the state is what tells them apart
  // here.
  TROBIX_ErrorHndl none;
  EXPECT_EQ(0, none.getErrorCode());
  EXPECT_STREQ("", none.getSQLState());
  EXPECT_FALSE(none);

  // The handle counts a warning as an error; the list's own test does not.
  error.addSQLError(123, Communication::Protocol::ErrorLevel_Warning, 1, "01000", "careful", 7,
                    TROBIX_StringEncodingType::UTF8);
  EXPECT_FALSE(static_cast<bool>(error));
  // The same handle tested false above and had already answered TROBIX_NO_DATA_FOUND. It now tests
  // true without being rebuilt, so it reads the list as it stands and not a copy taken at
  // construction.
  EXPECT_TRUE(empty);

  // From here the handle answers with the allocation failure, although the list still has the
  // warning with code 123 as its first entry. The failure takes precedence over what the list
  // holds.
  empty.setMemoryAllocationFailed();
  EXPECT_EQ(-10760, empty.getErrorCode());
  EXPECT_STREQ("Memory allocation failed.", empty.getErrorText());
  EXPECT_STREQ("HY001", empty.getSQLState());
}

TEST(EnvironmentHandle, ConnectionsOutliveTheirEnvironmentAsEmptyHandles) {
  // Declared outside the block so that the pointer can still be used once the environment has been
  // destroyed. The environment's destructor empties the handle but leaves its memory to the
  // caller, hence the explicit deallocate at the end.
  TROBIX_Connection* connection = nullptr;
  // Valid only inside the block. The statement goes when the environment does, so this pointer
  // must not be used afterwards.
  TROBIX_Statement* statement = nullptr;
  {
    // Scoped so that its destructor runs at the closing brace, with the connection and the
    // statement both still unreleased.
    TROBIX_Environment environment(GetClientRuntime());
    connection = environment.createConnection();
    ASSERT_NE(nullptr, connection);
    statement = connection->createStatement();
    ASSERT_NE(nullptr, statement);
    // The link back exists because this connection came from createConnection() without an
    // argument. One made with an explicit allocator gives null here, as the next test shows.
    EXPECT_EQ(connection, statement->getConnection());
  }
  // The statement went with its connection; the connection handle's memory stays.
  EXPECT_EQ(TROBIX_NOT_OK, connection->commit());
  // An emptied handle is not null, so its calls fail with TROBIX_NOT_OK and the cause is read from
  // error(). The values are the same three that setMemoryAllocationFailed gives: a handle with
  // nothing behind it looks like one whose allocation failed.
  EXPECT_EQ(-10760, connection->error().getErrorCode());
  EXPECT_STREQ("Memory allocation failed.", connection->error().getErrorText());
  EXPECT_STREQ("HY001", connection->error().getSQLState());
  EXPECT_FALSE(connection->checkConnection());
  // Creating a statement on an emptied connection gives null, so callers have to test the result
  // before using it.
  EXPECT_EQ(nullptr, connection->createStatement());
  // The memory came from the runtime's global allocator.
  GetClientRuntime()->global_allocator().deallocate(connection);
}

TEST(EnvironmentHandle, ReleasesAndAnswersWithoutAConnection) {
  TROBIX_Environment environment(GetClientRuntime());
  // Releasing null has to be accepted, and the environment must stay usable, since the rest of the
  // test goes on with it.
  environment.releaseConnection(nullptr);
  // The overload with an explicit allocator is chosen on purpose, even though the allocator is the
  // environment's own. What changes the later getConnection answer is the overload, not the memory
  // used.
  TROBIX_Connection* connection = environment.createConnection(environment.getAllocator());
  ASSERT_NE(nullptr, connection);
  TROBIX_Statement* statement = connection->createStatement();
  ASSERT_NE(nullptr, statement);
  // Only connections from the environment's own create point back.
  EXPECT_EQ(nullptr, statement->getConnection());
  // No connect has been tried yet. The connection is reported as down, while isUnicodeDatabase
  // already says true, so that answer is no sign of a session.
  EXPECT_FALSE(connection->isConnected());
  EXPECT_TRUE(connection->isUnicodeDatabase());
  // No host or user was given before this call. The handle is real, so the failure is
  // TROBIX_NOT_OK with details in error(), unlike the bare invalid-object code a null handle
  // returns.
  EXPECT_EQ(TROBIX_NOT_OK, connection->connect());
  EXPECT_EQ(-10808, connection->error().getErrorCode());
  // Only the addresses of these two matter. Their values merely differ and are not read.
  int first = 1;
  int second = 2;
  connection->setTableTypes(&first);
  // The first pointer stays and the second call is ignored without a report. Code that needs
  // another table has to set it before anything else has set one.
  connection->setTableTypes(&second);
  EXPECT_EQ(&first, connection->getTableTypes());
  // The statement is still open at this point and gets no release of its own.
  environment.releaseConnection(connection);
}

// The trace file's header names the version getLibraryVersion() gives: the
// project's, set by the build, not a number written into a source file.
TEST(EnvironmentHandle, TraceHeaderNamesTheLibraryVersion) {
  // The text has the form prefix, version, " Build " and the rest, where the prefix "libTROBIXZYR
  // " is 13 characters long. For an invented "libTROBIXZYR 1.2.3 Build x" the search gives 18, and
  // substr(13, 18 - 13) cuts out the five characters "1.2.3".
  const std::string library = TROBIX_Environment::getLibraryVersion();
  const std::string::size_type build = library.find(" Build ");
  // ASSERT stops the test here, because with npos the length computed below would be huge and the
  // cut would run to the end of the string.
  ASSERT_NE(std::string::npos, build);
  const std::string version = library.substr(13, build - 13);
  // Two strings that agree on 0.0.0 would pass the comparison below, so that version is ruled out
  // separately.
  EXPECT_NE("0.0.0", version);
  EXPECT_EQ("TROBIX client library " + version, std::string(BuildInfo::LIBRARY_VERSION));
}

TEST(EnvironmentHandle, ProcessWideAnswers) {
  // Pins the 13-character prefix that the test above skips by number. If the prefix changes, both
  // tests need the new length.
  EXPECT_EQ(0, std::strncmp("libTROBIXZYR ", TROBIX_Environment::getLibraryVersion(), 13));
  EXPECT_NE(nullptr, std::strstr(TROBIX_Environment::getLibraryVersion(), " Build "));
  TROBIX_Environment environment(GetClientRuntime());
  // The count starts at 7 and the array at null, so the checks below can pass only if the call
  // filled in both fields.
  TROBIX_VersionIdRanges ranges = {nullptr, 7};
  TROBIX_VersionIdRanges* pointer = &ranges;
  environment.getSupportedBdxVersions(pointer);
  // The entry at index 0 is read next, so the test must stop here if there is none. The answer is
  // one range made up of zeros, not an empty list. Reading it through ranges also shows that the
  // caller's own struct was filled.
  ASSERT_EQ(1u, ranges.count);
  EXPECT_EQ(0, ranges.versionIdRanges[0].major);
  EXPECT_EQ(0, ranges.versionIdRanges[0].minorMin);
  EXPECT_EQ(0, ranges.versionIdRanges[0].minorMax);
  TROBIX_Profile* profile = environment.getProfile();
  ASSERT_NE(nullptr, profile);
  // A second call must return the same object, so a profile pointer held by the caller stays the
  // current one.
  EXPECT_EQ(profile, environment.getProfile());
  // The order matters: counters are cleared before the statement is created and collected after
  // it, so the 1 expected below stands for this one statement.
  profile->resetCounters();
  TROBIX_Connection* connection = environment.createConnection();
  TROBIX_Statement* statement = connection->createStatement();
  profile->collectCounters();
  EXPECT_EQ(1u, profile->getCounter(TROBIX_STATEMENTCOUNT));
  // The null profile gives 0 for the very counter that reads 1 on the real one, which shows that
  // it does not fall back on the environment's numbers.
  EXPECT_EQ(0u, nullHandle<TROBIX_Profile>()->getCounter(TROBIX_STATEMENTCOUNT));
  connection->releaseStatement(statement);
  environment.releaseConnection(connection);
}

TEST(WarningHandles, WalkTheItemsWarningChain) {
  TROBIX_Environment environment(GetClientRuntime());
  TROBIX_Connection* connection = environment.createConnection();
  TROBIX_Statement* statement = connection->createStatement();
  // Without warnings the answer is a null pointer, not a handle that tests false as with errors.
  // Callers must check it before use.
  EXPECT_EQ(nullptr, statement->warning());
  // With no server there is nothing to raise a warning, so the test reaches past the public handle
  // to the item behind it and adds the warnings there.
  ConnectionItem* item = HandleAccess::item(statement);
  for (int i = 0; i < 2; ++i) {
    // Each warning is built in memory from the item's own allocator and then handed to the item.
    // The test does not free it.
    item->addWarning(newFrom<SQLWarning>(item->getAllocator(), TROBIX_SQLWARNING_DATA_TRUNCATED));
  }
  TROBIX_SQLWarning* first = statement->warning();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(TROBIX_SQLWARNING_DATA_TRUNCATED, first->getWarningCode());
  // Two warnings were added, so the chain has one link and then null. Both carry the same code, so
  // this test says nothing about the order in which they are kept.
  TROBIX_SQLWarning* second = first->getNextWarning();
  ASSERT_NE(nullptr, second);
  EXPECT_EQ(TROBIX_SQLWARNING_DATA_TRUNCATED, second->getWarningCode());
  EXPECT_EQ(nullptr, second->getNextWarning());
  // Clearing through the public handle must also reach warnings that were added directly to the
  // item, and it brings warning() back to null.
  statement->clearWarnings();
  EXPECT_EQ(nullptr, statement->warning());
  environment.releaseConnection(connection);
}

TEST(ValueHandles, PropertiesCopyAndAnswerForNothing) {
  TROBIX_ConnectProperties properties;
  properties.setProperty("KEY", "value");
  // Copied before the erase below. The original then falls back to the default while the copy
  // still gives "value", so the two do not share their entries.
  TROBIX_ConnectProperties copy(properties);
  properties.eraseProperty("KEY");
  EXPECT_STREQ("fallback", properties.getProperty("KEY", "fallback"));
  EXPECT_STREQ("value", copy.getProperty("KEY", "fallback"));

  // Built on its own, not obtained from a connection, so it has no properties to find.
  TROBIX_ClientInfo info;
  // Start values that must survive a failed lookup: the buffer is not cleared and the length is
  // not set to 0. Callers have to go by the return code, because the outputs do not show that
  // nothing was found.
  char buffer[8] = "keep";
  TROBIX_Length length = 5;
  EXPECT_EQ(TROBIX_NO_DATA_FOUND,
            info.getProperty("KEY", buffer, &length, sizeof buffer, TROBIX_StringEncodingType::Ascii, true));
  EXPECT_STREQ("keep", buffer);
  EXPECT_EQ(5, length);
  // The overload with a default does not report a missing key. It returns the default, just as the
  // connect properties do above.
  EXPECT_STREQ("d", info.getProperty("KEY", "d"));

  // Default-built metadata has no columns, so column 1 is already out of range. The lookups answer
  // "unknown" or false instead of failing, and the parameter metadata below behaves the same way.
  TROBIX_ResultSetMetaData columns;
  EXPECT_EQ(0, columns.getColumnCount());
  EXPECT_EQ(TROBIX_SQLTYPE_UNKNOWN, columns.getColumnType(1));
  EXPECT_EQ(TROBIX_ResultSetMetaData::columnNullableUnknown, columns.isNullable(1));
  EXPECT_FALSE(columns.isWritable(1));
  TROBIX_ParameterMetaData parameters;
  EXPECT_EQ(TROBIX_ParameterMetaData::parameterModeUnknown, parameters.getParameterMode(1));
  EXPECT_EQ(TROBIX_ParameterMetaData::parameterNullableUnknown, parameters.isNullable(1));
}

// A setting in malformed UTF-8 or CESU-8 replaces the earlier value with its
// well-formed start, through every client information setter; ASCII text
// has no malformed bytes and is kept whole.
TEST(ValueHandles, MalformedSettingsReplaceTheEarlierValue) {
  TROBIX_Environment environment(GetClientRuntime());
  TROBIX_Connection* connection = environment.createConnection();
  ASSERT_NE(nullptr, connection);
  // Belongs to the connection, so it is used only until the connection is released below.
  TROBIX_ClientInfo* info = connection->getClientInfo();
  ASSERT_NE(nullptr, info);
  const TROBIX_StringEncoding ascii = TROBIX_StringEncodingType::Ascii;
  const TROBIX_StringEncoding utf8 = TROBIX_StringEncodingType::UTF8;
  const TROBIX_StringEncoding cesu8 = TROBIX_StringEncodingType::CESU8;
  // The encoding is used both to store the earlier value and to read the result back. The
  // malformed text itself is written by the set lambda, which picks the overload under test.
  struct Case {
    const char* name;
    std::function<void()> set;
    TROBIX_StringEncoding encoding;
    std::string kept;
  };
  // A lone 0x80 has no lead byte, so "ab" remains. C0 AF is an overlong slash, so the cut falls
  // after "a/". ED A0 BD is a high surrogate with no low one after it, which leaves "a". The
  // literals are split because a following b, c or d would be read as part of the hex escape. The
  // length 5 counts every byte, including the final b.
  const Case cases[] = {
      {"UTF-8, zero-terminated", [&] { info->setProperty("K", "ab\x80" "cd", utf8); }, utf8, "ab"},
      {"overlong UTF-8, with a length", [&] { info->setProperty("K", "a/\xC0\xAF" "b", 5, utf8); }, utf8, "a/"},
      {"CESU-8 high half alone, with a length", [&] { info->setProperty("K", "a\xED\xA0\xBD" "b", 5, cesu8); },
       cesu8, "a"},
      {"ASCII", [&] { info->setProperty("K", "ab\x80" "cd"); }, ascii, "ab\x80" "cd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each row, so a setter that rejected the malformed text would leave "old" to
    // be found, and a result left over from the previous row cannot pass.
    info->setProperty("K", "old", c.encoding);
    c.set();
    char buffer[16] = {};
    TROBIX_Length length = 0;
    EXPECT_EQ(TROBIX_OK, info->getProperty("K", buffer, &length, sizeof buffer, c.encoding, true));
    // Compared by the returned length, which counts only the bytes kept: 2 for "ab", without a
    // terminator. Leftover bytes behind the cut would show up as a longer value.
    EXPECT_EQ(c.kept, std::string(buffer, static_cast<std::size_t>(length)));
  }
  environment.releaseConnection(connection);

  TROBIX_ConnectProperties properties;
  properties.setProperty("K", "old");
  // No encoding is passed, and the value is kept whole, as in the ASCII row: all five bytes come
  // back, 0x80 included.
  properties.setProperty("K", "ab\x80" "cd");
  EXPECT_STREQ("ab\x80" "cd", properties.getProperty("K", "fallback"));
}

TEST(LOBHandle, AnEmptyValueAnswersWithoutAConnection) {
  TROBIX_LOB lob;
  char data[4];
  TROBIX_Length length = 0;
  // One below the largest 32-bit signed integer, so it is no usable buffer size for a value that
  // has no data behind it.
  EXPECT_EQ(2147483646, lob.getPreferredDataSize());
  // An unknown length is -1, which keeps it apart from a value of length 0. The position does
  // start at 0.
  EXPECT_EQ(-1, lob.getLength());
  EXPECT_EQ(0, lob.getPosition());
  // The handle itself exists here, yet reading, writing and closing give the same invalid-object
  // code as a null handle, because there is no value behind it to work on.
  EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.getData(data, &length, sizeof data, true));
  EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.putData(data, &length));
  EXPECT_EQ(TROBIX_INVALID_OBJECT, lob.close());
}

}  // namespace
}  // namespace TROBIX
