// The statements a connection creates and releases.

#include <new>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/string.hpp"

namespace TROBIX {

namespace {

// A new statement of type S on `connection`, joined to its statement list
// and counted under `counter`; null with the memory error when memory runs out.
template <class S>
S* newStatement(Connection& connection, viz::allocator& allocator, StatementList* statements,
                ProfileCounters::ProfileCounter counter) {
  void* memory = allocator.allocateNoThrow(sizeof(S));
  if (memory == nullptr) {
    connection.error().addMemoryAllocationFailed(1);
    return nullptr;
  }
  try {
    S* statement = new (memory) S(connection);
    statement->joinStatementList(statements);
    connection.count(counter);
    return statement;
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (std::bad_alloc&) {
  }
  allocator.deallocate(memory);
  connection.error().addMemoryAllocationFailed(1);
  return nullptr;
}

}  // namespace

Statement* Connection::createStatement() {
  clearError();
  return newStatement<Statement>(*this, allocator, m_statements, STATEMENTCOUNT);
}

PreparedStatement* Connection::createPreparedStatement() {
  clearError();
  return newStatement<PreparedStatement>(*this, allocator, m_statements, PREPAREDSTATEMENTCOUNT);
}

void Connection::releaseStatement(Statement* statement) {
  if (statement == nullptr) return;
  // Out of the list first, so that no collection sees it while it goes.
  statement->leaveStatementList();
  statement->submitCounters(*this);
  statement->~Statement();
  allocator.deallocate(statement);
}

TROBIX_Retcode Connection::setCurrentSchema() {
  if (m_session.isCurrentSchemaEmpty()) return TROBIX_OK;
  if (checkCurrentSchema() != TROBIX_OK) return TROBIX_NOT_OK;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  try {
    viz::string sql("SET SCHEMA ", allocator);
    m_session.appendCurrentSchema(sql);
    // Connect runs this on the session it has just made. A lost session is
    // not replaced from here: that would connect again from inside connect,
    // and again for each session the server drops. The connect fails, and
    // the next request's reconnect starts over.
    rc = executeConnectSql(sql.c_str());
  } catch (viz::exception& e) {
    e.mark_processed();
    error().addMemoryAllocationFailed(1);
    rc = TROBIX_NOT_OK;
  }
  return rc;
}

}  // namespace TROBIX
