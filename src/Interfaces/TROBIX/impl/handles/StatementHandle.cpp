// TROBIX_Statement: the handle of a statement, and of the result-set
// handles it hands out until its next execution; and TROBIX_DirectExecute,
// which runs the statement calls around an execute in one frame.
//
// Methods test the handle and call the statement directly: no lock, and
// the statement clears its own error.

#include <typeinfo>

#include "Interfaces/TROBIX/impl/handles/DirectExecute.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

namespace TROBIX {
namespace {

const TROBIX_Int4 kInvalidObjectStatus = TROBIX_INVALID_OBJECT;

// The statement form: `work(Statement&)` on a handle that is not null;
// an exception leaving it becomes an entry and `failure`.
template <class R, class F>
R statementForm(TROBIX_Statement* handle, R nullResult, R failure, F&& work) {
  handle = opaque(handle);
  if (handle == nullptr) return nullResult;
  Statement* statement = HandleAccess::statement(handle);
  if (statement == nullptr) return nullResult;
  return guarded(*statement, statement->error(), failure, [&]() -> R { return work(*statement); });
}

template <class F>
TROBIX_Retcode statementCall(TROBIX_Statement* handle, F&& work) {
  return statementForm(handle, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, std::forward<F>(work));
}

template <class F>
void statementVoid(TROBIX_Statement* handle, F&& work) {
  handle = opaque(handle);
  if (handle == nullptr) return;
  Statement* statement = HandleAccess::statement(handle);
  if (statement == nullptr) return;
  guardedVoid(*statement, statement->error(), [&] { work(*statement); });
}

bool functionCodeIn(TROBIX_Statement* handle, std::initializer_list<FunctionCode> codes) {
  return statementForm(handle, false, false, [&](Statement& s) {
    const FunctionCode code = s.getFunctionCode();
    for (FunctionCode c : codes) {
      if (c == code) return true;
    }
    return false;
  });
}

}  // namespace

Statement* HandleAccess::statement(const TROBIX_Statement* handle) { return static_cast<Statement*>(item(handle)); }

PreparedStatement* HandleAccess::preparedStatement(const TROBIX_PreparedStatement* handle) {
  return static_cast<PreparedStatement*>(item(handle));
}

void HandleAccess::deleteStatementHandle(void* self, bool prepared, viz::allocator& allocator) {
  if (prepared) {
    deleteFrom(allocator, static_cast<TROBIX_PreparedStatement*>(self));
  } else {
    deleteFrom(allocator, static_cast<TROBIX_Statement*>(self));
  }
}

TROBIX_Statement::TROBIX_Statement(Statement* statement)
    : TROBIX_ConnectionItem(statement, false, nullptr), m_cstmt(&statement->getStorage()) {
  m_cstmt->m_allocator = &statement->getAllocator();
  m_cstmt->m_prepared = false;
  m_cstmt->m_self = this;
}

TROBIX_Statement::TROBIX_Statement(PreparedStatement* statement)
    : TROBIX_ConnectionItem(statement, false, nullptr), m_cstmt(&statement->getStorage()) {
  m_cstmt->m_allocator = &statement->getAllocator();
  m_cstmt->m_prepared = true;
  m_cstmt->m_self = this;
}

TROBIX_Statement::~TROBIX_Statement() {
  if (m_cstmt == nullptr) return;
  clearResultSet();
  deleteFrom(*m_cstmt->m_allocator, m_cstmt->m_spare_resultset);
  m_cstmt->m_spare_resultset = nullptr;
  m_cstmt->m_self = nullptr;
  m_cstmt = nullptr;
}

// The handle helpers the two calls below use, defined here so that they
// join their only callers.
void HandleAccess::detachResultSet(TROBIX_ResultSet* handle) {
  TROBIX_ResultSetStorage* storage = handle->m_cresult;
  handle->m_citem->m_resultset = nullptr;
  storage->m_rowset.m_citem->m_resultset = nullptr;
  storage->m_upd_rowset.m_citem->m_resultset = nullptr;
  metadata(storage->m_columninfo) = nullptr;
  storage->m_statement = nullptr;
  storage->m_next = nullptr;
  storage->m_closed = false;
}

void HandleAccess::rebindResultSet(TROBIX_ResultSet* handle, TROBIX_Statement* statement, ResultSet* resultset) {
  TROBIX_ResultSetStorage* storage = handle->m_cresult;
  handle->m_citem->m_resultset = resultset;
  storage->m_rowset.m_citem->m_resultset = resultset;
  storage->m_upd_rowset.m_citem->m_resultset = resultset;
  storage->m_statement = statement;
}

// Inline into the clear below, its one caller.
[[gnu::always_inline]] inline bool HandleAccess::closedByCaller(const TROBIX_ResultSet* handle) {
  const ResultSet* resultset = resultSet(handle);
  return handle->m_cresult->m_closed && resultset != nullptr && resultset->isClosed();
}

namespace {

[[gnu::always_inline]] inline TROBIX_Retcode closeByCallerOf(TROBIX_ResultSet* handle, ResultSet& resultset) {
  const TROBIX_Retcode rc = resultset.close();
  HandleAccess::resultSetStorage(handle)->m_closed = true;
  return rc;
}

}  // namespace

TROBIX_Retcode HandleAccess::closeByCaller(TROBIX_ResultSet* handle, ResultSet& resultset) {
  return closeByCallerOf(handle, resultset);
}

bool HandleAccess::sameAllocator(const TROBIX_ResultSet* handle, const ResultSet* resultset) {
  return &handle->m_cresult->m_allocator == &resultset->getAllocator();
}

namespace {

// The bodies below serve both their exported calls and the direct execute,
// which runs them one after the other in its own frame.

[[gnu::always_inline]] inline void clearResultSetOf(TROBIX_StatementStorage* storage) {
  viz::allocator& allocator = *storage->m_allocator;
  if (TROBIX_ResultSet* current = storage->m_resultset) {
    storage->m_resultset = nullptr;
    // A handle its caller closed cannot be read any more, so it may serve
    // the next result set; one still open is freed as ever, rather than
    // turned into a view of the next result under a reader who kept it.
    if (storage->m_spare_resultset == nullptr && HandleAccess::closedByCaller(current)) {
      HandleAccess::detachResultSet(current);
      storage->m_spare_resultset = current;
    } else {
      deleteFrom(allocator, current);
    }
  }
  // Left only after getMoreResults or a table transfer: nearly always none.
  if (storage->m_previous_resultsets == nullptr && storage->m_resultsetshm == nullptr &&
      storage->m_itabwriter == nullptr && storage->m_itabreader == nullptr)
    return;
  for (TROBIX_ResultSet* r = storage->m_previous_resultsets; r != nullptr;) {
    TROBIX_ResultSet* next = HandleAccess::resultSetStorage(r)->m_next;
    deleteFrom(allocator, r);
    r = next;
  }
  storage->m_previous_resultsets = nullptr;
  deleteFrom(allocator, storage->m_resultsetshm);
  storage->m_resultsetshm = nullptr;
  deleteFrom(allocator, storage->m_itabwriter);
  storage->m_itabwriter = nullptr;
  deleteFrom(allocator, storage->m_itabreader);
  storage->m_itabreader = nullptr;
}

[[gnu::always_inline]] inline void clearBatchOf(Statement& s) {
  // A module clears the batch before every execute. Without a trace to
  // write and with no batch to drop, the error list is all it changes.
  if (!isTraceEnabled() && !s.hasBatchTexts() && s.getRowArraySize() == 1) {
    s.clearError();
    return;
  }
  // The exported call returns nothing; a failure stays in the statement's error list.
  (void)s.clearBatch();
}

[[gnu::always_inline]] inline void setResultSetTypeOf(Statement& s, TROBIX_Statement::ResultSetType type) {
  // Set again before every execute: without a trace to write, the type
  // already in place needs only the error list cleared (as the read does).
  if (!isTraceEnabled() && s.getResultSetType() == type) return;
  s.setResultSetType(type);
}

}  // namespace

void TROBIX_Statement::clearResultSet() {
  TROBIX_Statement* self = opaque(this);
  TROBIX_StatementStorage* storage = self == nullptr ? nullptr : self->m_cstmt;
  if (storage == nullptr) return;
  clearResultSetOf(storage);
}

namespace {

[[gnu::always_inline]] inline TROBIX_Retcode executeOf(TROBIX_Statement* handle, Statement& statement,
                                                       const char* sql, TROBIX_Length length,
                                                       TROBIX_StringEncoding encoding) {
  if (TROBIX_StatementStorage* storage = HandleAccess::statementStorage(handle)) clearResultSetOf(storage);
  return statement.execute(sql, length, encoding, true);
}

}  // namespace

TROBIX_Retcode HandleAccess::execute(TROBIX_Statement* handle, Statement& statement, const char* sql,
                                     TROBIX_Length length, TROBIX_StringEncoding encoding) {
  return executeOf(opaque(handle), statement, sql, length, encoding);
}

TROBIX_Retcode TROBIX_Statement::execute(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding) {
  return statementCall(this, [&](Statement& s) { return HandleAccess::execute(this, s, sql, sqlLength, encoding); });
}

TROBIX_Retcode TROBIX_Statement::execute(const char* sql, TROBIX_StringEncoding encoding) {
  TROBIX_Statement* self = opaque(this);
  return self == nullptr ? TROBIX_INVALID_OBJECT : self->execute(sql, -3, encoding);
}

TROBIX_Retcode TROBIX_Statement::execute(const char* sql) {
  TROBIX_Statement* self = opaque(this);
  return self == nullptr ? TROBIX_INVALID_OBJECT : self->execute(sql, -3, TROBIX_StringEncodingType::Ascii);
}

TROBIX_Retcode TROBIX_Statement::executeBatch() {
  return statementCall(this, [&](Statement& s) {
    clearResultSet();
    return s.executeBatch();
  });
}

TROBIX_Retcode TROBIX_Statement::addBatch(const char* sql, TROBIX_Length sqlLength, TROBIX_StringEncoding encoding) {
  return statementCall(this, [&](Statement& s) { return s.addBatch(sql, sqlLength, encoding); });
}

TROBIX_Retcode TROBIX_Statement::addBatch(const char* sql, TROBIX_StringEncoding encoding) {
  TROBIX_Statement* self = opaque(this);
  return self == nullptr ? TROBIX_INVALID_OBJECT : self->addBatch(sql, -3, encoding);
}

TROBIX_Retcode TROBIX_Statement::addBatch(const char* sql) {
  TROBIX_Statement* self = opaque(this);
  return self == nullptr ? TROBIX_INVALID_OBJECT : self->addBatch(sql, -3, TROBIX_StringEncodingType::Ascii);
}

void HandleAccess::clearBatch(Statement& s) { clearBatchOf(s); }

void TROBIX_Statement::clearBatch() {
  statementVoid(this, [](Statement& s) { HandleAccess::clearBatch(s); });
}

namespace {

[[gnu::always_inline]] inline TROBIX_ResultSet* currentResultSetOf(TROBIX_Statement* handle, Statement& s) {
  TROBIX_StatementStorage* storage = HandleAccess::statementStorage(handle);
  if (storage->m_resultset != nullptr) return storage->m_resultset;
  StatementResultSet* current = isTraceEnabled() ? s.getResultSet() : s.getResultSetUntraced();
  if (current == nullptr) return nullptr;
  // A statement's result set is nearly always the row reader itself; the
  // exact type is a pointer compare where the cast walks the class graph.
  ResultSet* resultset = typeid(*current) == typeid(ResultSet) ? static_cast<ResultSet*>(current)
                                                               : dynamic_cast<ResultSet*>(current);
  if (resultset == nullptr) return nullptr;
  if (TROBIX_ResultSet* spare = storage->m_spare_resultset) {
    storage->m_spare_resultset = nullptr;
    if (HandleAccess::sameAllocator(spare, resultset)) {
      HandleAccess::rebindResultSet(spare, handle, resultset);
      storage->m_resultset = spare;
      return spare;
    }
    deleteFrom(*storage->m_allocator, spare);
  }
  storage->m_resultset = newFrom<TROBIX_ResultSet>(*storage->m_allocator, handle, resultset);
  return storage->m_resultset;
}

}  // namespace

TROBIX_ResultSet* HandleAccess::currentResultSet(TROBIX_Statement* handle, Statement& s) {
  return currentResultSetOf(handle, s);
}

TROBIX_ResultSet* TROBIX_Statement::getResultSet() {
  return statementForm(this, static_cast<TROBIX_ResultSet*>(nullptr), static_cast<TROBIX_ResultSet*>(nullptr),
                       [&](Statement& s) { return HandleAccess::currentResultSet(this, s); });
}

TROBIX_Retcode TROBIX_Statement::getMoreResults(MultipleResultSetIterationMode iterationMode,
                                                bool useColumnBindings) {
  return statementCall(this, [&](Statement& s) {
    const TROBIX_Retcode rc = s.getMoreResults(iterationMode, useColumnBindings);
    if (rc != TROBIX_OK && rc != TROBIX_NO_DATA_FOUND) return rc;
    TROBIX_StatementStorage* storage = m_cstmt;
    if (TROBIX_ResultSet* current = storage->m_resultset) {
      HandleAccess::resultSetStorage(current)->m_next = storage->m_previous_resultsets;
      storage->m_previous_resultsets = current;
      storage->m_resultset = nullptr;
    }
    if (rc == TROBIX_OK) getResultSet();
    return rc;
  });
}

void TROBIX_Statement::setResultSetFetchSize(int fetchsize) {
  statementVoid(this, [fetchsize](Statement& s) { s.setFetchSize(fetchsize); });
}

void TROBIX_Statement::setMaxRows(unsigned int maxrows) {
  statementVoid(this, [maxrows](Statement& s) { s.setMaxRows(maxrows); });
}

unsigned int TROBIX_Statement::getMaxRows() {
  return statementForm(this, 0u, 0u, [](Statement& s) { return static_cast<unsigned int>(s.getMaxRows()); });
}

TROBIX_Retcode TROBIX_Statement::setCursorName(const char* buffer, TROBIX_Length length,
                                               TROBIX_StringEncoding encoding) {
  return statementCall(this, [&](Statement& s) { return s.setCursorName(buffer, length, encoding); });
}

TROBIX_Retcode TROBIX_Statement::getCursorName(char* buffer, TROBIX_StringEncoding encoding,
                                               TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return statementCall(this,
                       [&](Statement& s) { return s.getCursorName(buffer, encoding, bufferSize, bufferLength); });
}

TROBIX_Retcode TROBIX_Statement::getTableName(char* buffer, TROBIX_StringEncoding encoding,
                                              TROBIX_Length bufferSize, TROBIX_Length* bufferLength) {
  return statementCall(this,
                       [&](Statement& s) { return s.getTableName(buffer, encoding, bufferSize, bufferLength); });
}

TROBIX_Retcode TROBIX_Statement::setCommandInfo(const char* buffer, TROBIX_Length length, int lineNumber) {
  return statementCall(this, [&](Statement& s) { return s.setCommandInfo(buffer, length, lineNumber); });
}

void HandleAccess::setResultSetType(Statement& s, TROBIX_Statement::ResultSetType type) {
  setResultSetTypeOf(s, type);
}

void TROBIX_Statement::setResultSetType(ResultSetType type) {
  statementVoid(this, [type](Statement& s) { HandleAccess::setResultSetType(s, type); });
}

TROBIX_Statement::ResultSetType TROBIX_Statement::getResultSetType() {
  return statementForm(this, FORWARD_ONLY, FORWARD_ONLY, [](Statement& s) { return s.getResultSetType(); });
}

void TROBIX_Statement::setResultSetConcurrencyType(ConcurrencyType concurrency) {
  statementVoid(this, [concurrency](Statement& s) { s.setResultSetConcurrencyType(concurrency); });
}

TROBIX_Statement::ConcurrencyType TROBIX_Statement::getResultSetConcurrencyType() {
  return statementForm(this, CONCUR_READ_ONLY, CONCUR_READ_ONLY,
                       [](Statement& s) { return s.getResultSetConcurrencyType(); });
}

void TROBIX_Statement::setResultSetHoldability(HoldabilityType holdability) {
  statementVoid(this, [holdability](Statement& s) { s.setResultSetHoldability(holdability); });
}

TROBIX_Statement::HoldabilityType TROBIX_Statement::getResultSetHoldability() {
  return statementForm(this, CURSOR_HOLD_OVER_COMMIT, CURSOR_HOLD_OVER_COMMIT,
                       [](Statement& s) { return s.getResultSetHoldability(); });
}

bool TROBIX_Statement::isQuery() {
  return statementForm(this, false, false, [](Statement& s) { return s.isQuery(); });
}

bool TROBIX_Statement::isDML() {
  using namespace Communication::Protocol;
  return functionCodeIn(this, {FunctionCode_Insert, FunctionCode_Update, FunctionCode_Delete});
}

bool TROBIX_Statement::isProcedureCall() {
  using namespace Communication::Protocol;
  return functionCodeIn(this, {FunctionCode_DBProcedureCall, FunctionCode_DBProcedureCallWithResultSet});
}

bool TROBIX_Statement::isQueryCall() {
  using namespace Communication::Protocol;
  return functionCodeIn(this,
                        {FunctionCode_Select, FunctionCode_SelectForUpdate, FunctionCode_DBProcedureCallWithResultSet});
}

bool TROBIX_Statement::isUpdateCall() {
  using namespace Communication::Protocol;
  return functionCodeIn(this, {FunctionCode_Insert, FunctionCode_Update, FunctionCode_Delete,
                               FunctionCode_SelectForUpdate, FunctionCode_DBProcedureCall,
                               FunctionCode_DBProcedureCallWithResultSet});
}

bool TROBIX_Statement::isKUVOStreamRequest() {
  using namespace Communication::Protocol;
  return functionCodeIn(this, {FunctionCode_KuvoStream});
}

int TROBIX_Statement::getKernelVersion() {
  return statementForm(this, 0, 0, [](Statement& s) { return static_cast<int>(s.getConnection()->getKernelVersion()); });
}

TROBIX_Int8 TROBIX_Statement::getRowsAffected() {
  return statementForm(this, TROBIX_Int8(0), TROBIX_Int8(0), [](Statement& s) { return s.getRowsAffected(); });
}

TROBIX_Int8 TROBIX_Statement::getServerProcessingTime() {
  return statementForm(this, TROBIX_Int8(0), TROBIX_Int8(0),
                       [](Statement& s) { return s.getServerProcessingTime(); });
}

const TROBIX_Int4* TROBIX_Statement::getRowStatus() {
  return statementForm(this, &kInvalidObjectStatus, &kInvalidObjectStatus,
                       [](Statement& s) -> const TROBIX_Int4* { return s.getRowStatus(); });
}

TROBIX_UInt4 TROBIX_Statement::getBatchSize() {
  return statementForm(this, TROBIX_UInt4(0), TROBIX_UInt4(0),
                       [](Statement& s) { return static_cast<TROBIX_UInt4>(s.getRowArraySize()); });
}

TROBIX_Connection* TROBIX_Statement::getConnection() {
  return statementForm(this, static_cast<TROBIX_Connection*>(nullptr), static_cast<TROBIX_Connection*>(nullptr),
                       [](Statement& s) { return s.getConnection()->getTROBIXConnection(); });
}

TROBIX_Retcode TROBIX_Statement::getLastInsertedKey(int tag, TROBIX_HostType hosttype, void* paramAddr,
                                                    TROBIX_Length* lengthIndicator, TROBIX_Length size,
                                                    bool terminate) {
  return statementCall(this, [&](Statement& s) {
    return s.getLastInsertedKey(tag, hosttype, paramAddr, lengthIndicator, size, terminate);
  });
}

// ---- TROBIX_DirectExecute: a direct execute and the calls around it in
// the frame of one exported call ----

TROBIX_Retcode TROBIX_DirectExecute::run(TROBIX_Statement* handle, TROBIX_ResultSet* previous, const char* sql,
                                         TROBIX_Length length, TROBIX_StringEncoding encoding,
                                         TROBIX_Statement::ResultSetType type, TROBIX_Int8* rows,
                                         TROBIX_ResultSet** resultset) {
  *resultset = nullptr;
  handle = opaque(handle);
  previous = opaque(previous);
  Statement* statement = handle == nullptr ? nullptr : HandleAccess::statement(handle);
  if (statement != nullptr) {
    // What the exported calls would each pick up at their entry.
    caughtVoid(*statement, statement->error(), [&] { refreshTraceAtEntry(*statement); });
  }
  // A trace writes each call's lines as the calls one by one write them,
  // and a statement handle without a statement answers as each call does.
  if (statement == nullptr || isTraceEnabled()) {
    // A close that fails changes nothing for the execute: the server drops
    // the result set with the statement.
    if (previous != nullptr) (void)previous->close();
    handle->clearBatch();
    handle->setResultSetType(type);
    const TROBIX_Retcode rc = handle->execute(sql, length, encoding);
    *rows = handle->getRowsAffected();
    if (rc == TROBIX_OK) *resultset = handle->getResultSet();
    return rc;
  }
  if (ResultSet* before = previous == nullptr ? nullptr : HandleAccess::resultSet(previous)) {
    // As above: the close's failure stays on the result set's own list.
    (void)caught(*before, before->error(), TROBIX_NOT_OK,
                 [&] { return closeByCallerOf(previous, *before); });
  }
  // The steps are the exported calls' own bodies, run in this one frame.
  Statement& s = *statement;
  Error& error = s.error();
  caughtVoid(s, error, [&] { clearBatchOf(s); });
  // The execute clears the error list before anything else, so the read's
  // clearing would change nothing here: without a trace to write, the type
  // in place is all to look at.
  if (isTraceEnabled() || s.getResultSetTypeUntraced() != type)
    caughtVoid(s, error, [&] { s.setResultSetType(type); });
  const TROBIX_Retcode rc =
      caught(s, error, TROBIX_NOT_OK, [&] { return executeOf(handle, s, sql, length, encoding); });
  *rows = caught(s, error, TROBIX_Int8(0), [&]() -> TROBIX_Int8 {
    return isTraceEnabled() ? s.getRowsAffected() : s.getRowsAffectedUntraced();
  });
  if (rc == TROBIX_OK) {
    *resultset = caught(s, error, static_cast<TROBIX_ResultSet*>(nullptr),
                        [&] { return currentResultSetOf(handle, s); });
  }
  return rc;
}

}  // namespace TROBIX
