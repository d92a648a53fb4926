// TROBIX_DirectExecute: a direct execute and the calls around it in the
// frame of one exported call.

#include "Interfaces/TROBIX/impl/DirectExecute.hpp"

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"

namespace TROBIX {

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
                 [&] { return HandleAccess::closeByCaller(previous, *before); });
  }
  Statement& s = *statement;
  Error& error = s.error();
  caughtVoid(s, error, [&] { HandleAccess::clearBatch(s); });
  caughtVoid(s, error, [&] { HandleAccess::setResultSetType(s, type); });
  const TROBIX_Retcode rc =
      caught(s, error, TROBIX_NOT_OK, [&] { return HandleAccess::execute(handle, s, sql, length, encoding); });
  *rows = caught(s, error, TROBIX_Int8(0), [&]() -> TROBIX_Int8 {
    return isTraceEnabled() ? s.getRowsAffected() : s.getRowsAffectedUntraced();
  });
  if (rc == TROBIX_OK) {
    *resultset = caught(s, error, static_cast<TROBIX_ResultSet*>(nullptr),
                        [&] { return HandleAccess::currentResultSet(handle, s); });
  }
  return rc;
}

}  // namespace TROBIX
