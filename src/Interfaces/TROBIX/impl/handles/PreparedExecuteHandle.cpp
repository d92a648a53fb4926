// TROBIX_PreparedExecute: a prepared execute of one row and the calls
// around it in the frame of one exported call.

#include "Interfaces/TROBIX/impl/handles/PreparedExecute.hpp"

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

namespace TROBIX {

TROBIX_Retcode TROBIX_PreparedExecute::run(TROBIX_PreparedStatement* handle, TROBIX_ResultSet* previous,
                                           const Binding* bindings, std::size_t count,
                                           TROBIX_Statement::ResultSetType type, TROBIX_Int8* rows) {
  *rows = -1;
  handle = opaque(handle);
  previous = opaque(previous);
  PreparedStatement* statement = handle == nullptr ? nullptr : HandleAccess::preparedStatement(handle);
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
    TROBIX_Retcode rc = handle->setBatchSize(1);
    if (rc != TROBIX_OK) return rc;
    for (std::size_t i = 0; i < count; ++i) {
      const Binding& b = bindings[i];
      rc = handle->bindParameterAddr(static_cast<unsigned>(i + 1), b.type, b.address, b.indicator, b.length, false);
      if (rc != TROBIX_OK) return rc;
    }
    handle->setResultSetType(type);
    rc = handle->execute();
    *rows = handle->getRowsAffected();
    return rc;
  }
  if (ResultSet* before = previous == nullptr ? nullptr : HandleAccess::resultSet(previous)) {
    // As above: the close's failure stays on the result set's own list.
    (void)caught(*before, before->error(), TROBIX_NOT_OK,
                 [&] { return HandleAccess::closeByCaller(previous, *before); });
  }
  PreparedStatement& s = *statement;
  Error& error = s.error();
  TROBIX_Retcode rc = caught(s, error, TROBIX_NOT_OK, [&] { return s.setRowArraySize(1); });
  if (rc != TROBIX_OK) return rc;
  for (std::size_t i = 0; i < count; ++i) {
    const Binding& b = bindings[i];
    rc = caught(s, error, TROBIX_NOT_OK, [&] {
      return s.bindParameterAddr(static_cast<unsigned>(i + 1), b.type, b.address, b.indicator, b.length, false);
    });
    if (rc != TROBIX_OK) return rc;
  }
  caughtVoid(s, error, [&] { HandleAccess::setResultSetType(s, type); });
  rc = caught(s, error, TROBIX_NOT_OK, [&] { return HandleAccess::executePrepared(handle, s); });
  *rows = caught(s, error, TROBIX_Int8(0), [&]() -> TROBIX_Int8 { return s.getRowsAffected(); });
  return rc;
}

}  // namespace TROBIX
