// The statements a connection creates and releases.

#include <new>

#include "Interfaces/TROBIX/impl/Connection.hpp"
#include "Interfaces/TROBIX/impl/statement/Statement.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"

namespace TROBIX {

// Built by placement new in the allocator's memory, so the pointer must go back through
// releaseStatement, not delete. If memory runs out or construction throws, the result is nullptr
// and the connection's error list tells why.
Statement* Connection::createStatement() {
  clearError();
  void* memory = allocator.allocateNoThrow(sizeof(Statement));
  if (memory == nullptr) {
    error().addMemoryAllocationFailed(1);
    return nullptr;
  }
  try {
    Statement* statement = new (memory) Statement(*this);
    count(STATEMENTCOUNT);
    return statement;
  } catch (viz::exception& e) {
    e.mark_processed();
  } catch (std::bad_alloc&) {
  }
  allocator.deallocate(memory);
  error().addMemoryAllocationFailed(1);
  return nullptr;
}

void Connection::releaseStatement(Statement* statement) {
  if (statement == nullptr) return;
  // Reads the live statement, so it must precede the destructor.
  statement->submitCounters(*this);
  statement->~Statement();
  allocator.deallocate(statement);
}

}  // namespace TROBIX
