// The statements a connection creates and releases.

#include <new>

#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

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

Statement* createStatement(Connection& connection) {
  connection.clearError();
  return newStatement<Statement>(connection, connection.allocator, connection.statementList(),
                                 ProfileCounters::STATEMENTCOUNT);
}

PreparedStatement* createPreparedStatement(Connection& connection) {
  connection.clearError();
  return newStatement<PreparedStatement>(connection, connection.allocator, connection.statementList(),
                                         ProfileCounters::PREPAREDSTATEMENTCOUNT);
}

void releaseStatement(Connection& connection, Statement* statement) {
  if (statement == nullptr) return;
  // Out of the list first, so that no collection sees it while it goes.
  statement->leaveStatementList();
  statement->submitCounters(connection);
  statement->~Statement();
  connection.allocator.deallocate(statement);
}

}  // namespace TROBIX
