#pragma once

// The statements a connection creates and releases. They live here, not on
// the connection, because a statement is built on its connection.

namespace TROBIX {

class Connection;
class Statement;
class PreparedStatement;

// A new statement on `connection`, from its allocator; the caller releases it
// with releaseStatement. Null, with the memory error on the connection, when
// memory runs out.
Statement* createStatement(Connection& connection);
// The same for a prepared statement; released with releaseStatement too.
PreparedStatement* createPreparedStatement(Connection& connection);
// Moves the statement's counters into the connection's and destroys it;
// `statement` must come from createStatement on `connection`.
void releaseStatement(Connection& connection, Statement* statement);

}  // namespace TROBIX
