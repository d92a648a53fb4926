// TROBIX_Connection: the handle of one logical connection, and the record
// of its statement handles.
//
// Every method runs in the connection form: a null handle answers at once;
// a handle without a connection binds its error to the out-of-memory error;
// otherwise the connection's error is cleared (under m_serialize_conn) and
// the call goes to the connection.

#include "Interfaces/TROBIX/impl/runtime/ConnectProperties.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/statement/BatchPreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/ConnectionStatements.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

namespace TROBIX {
namespace {


// The connection form. `work(Connection&)` runs after the error was
// cleared; `clear` false skips the clearing.
template <class R, class F>
R connectionForm(TROBIX_Connection* handle, R nullResult, R noObject, F&& work, bool clear = true) {
  // Members pass `this` in, and the language lets a compiler take `this` as never null, so the
  // null test is made on the value opaque gives back.
  handle = opaque(handle);
  if (handle == nullptr) return nullResult;
  Connection* connection = HandleAccess::connection(handle);
  if (connection == nullptr) {
    // The two early answers differ on purpose: a null handle gives nullResult, for connect()
    // TROBIX_INVALID_OBJECT, while a handle without a connection gives noObject, there
    // TROBIX_NOT_OK, and leaves an error to read.
    handle->error().setMemoryAllocationFailed();
    return noObject;
  }
  return guarded(*connection, connection->error(), noObject, [&]() -> R {
    // Clearing comes before the work and inside the guard, so an error the work sets is still
    // there for the caller afterwards. With `clear` false the error of an earlier call stays
    // readable.
    if (clear) connection->clearError();
    return work(*connection);
  });
}

// The same steps for methods without a result. The caller can learn of a failure only through
// error(), and there is no way to skip the clearing here.
template <class F>
void connectionFormVoid(TROBIX_Connection* handle, F&& work) {
  handle = opaque(handle);
  if (handle == nullptr) return;
  Connection* connection = HandleAccess::connection(handle);
  if (connection == nullptr) {
    handle->error().setMemoryAllocationFailed();
    return;
  }
  guardedVoid(*connection, connection->error(), [&] {
    connection->clearError();
    work(*connection);
  });
}

const char kEmpty[] = "";

}  // namespace

// ---- The connection's record ----

TROBIX_ConnectionItemStorageForConnection::TROBIX_ConnectionItemStorageForConnection(Connection* connection,
                                                                                   TROBIX_Connection* self)
    : TROBIX_ConnectionItemStorage(connection),
      m_statements(&connection->runtime, newListMutex(connection->runtime)),
      m_self(self) {
  // getClientInfo() later hands out the address of this member, so it must be bound before the
  // handle is given out.
  HandleAccess::clientInfo(m_clientInfo) = connection->getClientInfo();
  // From here on the connection holds pointers into this object, to the list and to the storage
  // itself. The destructor has to take both back.
  connection->setStatementList(&m_statements);
  connection->setHandleStorage(this);
}

// The order matters: statements with handles are released first, the remaining entries are
// unlinked, the connection forgets the list, and only then does the list's mutex go. The
// connection is used throughout, so it must outlive this storage.
TROBIX_ConnectionItemStorageForConnection::~TROBIX_ConnectionItemStorageForConnection() {
  // Runs before the list is locked below, because it takes and drops that lock itself for each
  // statement.
  releaseAllStatements();
  Connection* c = connection();
  // Statements made inside the library stay out of the list from now on.
  m_statements.lock();
  // What is left has no application handle (m_self is null). These entries are only unlinked;
  // their statements are not released here.
  for (;;) {
    TROBIX_StatementStorage* first = nullptr;
    m_statements.forEachLocked([&first](TROBIX_StatementStorage& s) {
      if (first == nullptr) first = &s;
    });
    // The walk only notes the first entry and the removal follows it, since removing inside the
    // walk would change the list under the iteration. An empty list ends the loop in its first
    // round.
    if (first == nullptr) break;
    m_statements.remove(first);
  }
  m_statements.unlock();
  // Must precede the destruction of the mutex, or the connection could still reach a list whose
  // lock is gone.
  c->setStatementList(nullptr);
  // The connection may point to another storage by now; that one is left in place.
  if (c->getHandleStorage() == this) c->setHandleStorage(nullptr);
  // Counterpart of newListMutex in the constructor, with the same runtime. It comes last because
  // the locking above still needs the mutex.
  destroyListMutex(c->runtime, m_statements.getLock());
}

// Releases each statement that has an application handle, one per round. The lock is held only to
// find and unlink an entry, not while the handle and the statement are deleted. Each round walks
// the list anew, so three such statements alone in the list cost 3 + 2 + 1 visits, and a fourth
// round finds nothing and returns.
void TROBIX_ConnectionItemStorageForConnection::releaseAllStatements() {
  Connection* c = connection();
  for (;;) {
    TROBIX_StatementStorage* first = nullptr;
    m_statements.lock();
    m_statements.forEachLocked([&first](TROBIX_StatementStorage& s) {
      // Entries without a handle are passed over; counting them would delete a handle that does
      // not exist. The destructor unlinks them later.
      if (first == nullptr && s.m_self != nullptr) first = &s;
    });
    // Unlinked under the same lock that found it, so two threads in this loop cannot pick the same
    // statement.
    if (first != nullptr) m_statements.remove(first);
    m_statements.unlock();
    if (first == nullptr) return;
    // Fetched before the handle is deleted, because `first` must not be used after that. The
    // statement itself goes last.
    Statement* statement = static_cast<Statement*>(first->getStatement());
    HandleAccess::deleteStatementHandle(first->m_self, first->m_prepared, c->getAllocator());
    if (c != nullptr) releaseStatement(*c, statement);
  }
}

// ---- TROBIX_Connection ----

TROBIX_Connection::TROBIX_Connection(Connection* connection) : TROBIX_ConnectionItem(connection, true, this) {}

TROBIX_Retcode TROBIX_Connection::connect(const char* servernode, TROBIX_Length servernodeLength,
                                          const char* serverdb, TROBIX_Length serverdbLength, const char* username,
                                          TROBIX_Length usernameLength, const char* password,
                                          TROBIX_Length passwordLength, TROBIX_StringEncoding encoding,
                                          const TROBIX_ConnectProperties& properties) {
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [&](Connection& c) {
    ConnectProperties* map = HandleAccess::properties(properties);
    // Properties without a map count as no properties: an empty map stands in for them and lives
    // until the connect call has returned.
    if (map == nullptr) {
      ConnectProperties empty(c.getAllocator());
      return c.connect(servernode, servernodeLength, serverdb, serverdbLength, username, usernameLength,
                       password, passwordLength, encoding, empty, nullptr);
    }
    return c.connect(servernode, servernodeLength, serverdb, serverdbLength, username, usernameLength, password,
                     passwordLength, encoding, *map, nullptr);
  });
}

TROBIX_Retcode TROBIX_Connection::connect(const char* servernode, const char* serverdb, const char* username,
                                          const char* password, TROBIX_StringEncoding encoding,
                                          const TROBIX_ConnectProperties& properties) {
  TROBIX_Connection* self = opaque(this);
  // Only the null test is done here. The overload with lengths clears the error and checks for a
  // missing connection, so neither is repeated.
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  return self->connect(servernode, -3, serverdb, -3, username, -3, password, -3, encoding, properties);
}

TROBIX_Retcode TROBIX_Connection::connect(const char* servernode, const char* serverdb, const char* username,
                                          const char* password, const TROBIX_ConnectProperties& properties) {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  // Without an encoding argument all four texts are taken as Ascii; callers with other text need
  // the overload that names the encoding.
  return self->connect(servernode, -3, serverdb, -3, username, -3, password, -3, TROBIX_StringEncodingType::Ascii,
                       properties);
}

TROBIX_Retcode TROBIX_Connection::connect(const TROBIX_ConnectProperties& properties) {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  // The four texts are given as empty, with length 0 and a valid pointer, so the properties are
  // the only input that carries information.
  return self->connect(kEmpty, 0, kEmpty, 0, kEmpty, 0, kEmpty, 0, TROBIX_StringEncodingType::Ascii, properties);
}

TROBIX_Retcode TROBIX_Connection::connect(const char* servernode, TROBIX_Length servernodeLength,
                                          const char* serverdb, TROBIX_Length serverdbLength, const char* username,
                                          TROBIX_Length usernameLength, const char* password,
                                          TROBIX_Length passwordLength, TROBIX_StringEncoding encoding) {
  // Goes to the connection's own overload without properties, so no empty map is built here.
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [&](Connection& c) {
    return c.connect(servernode, servernodeLength, serverdb, serverdbLength, username, usernameLength, password,
                     passwordLength, encoding);
  });
}

TROBIX_Retcode TROBIX_Connection::connect(const char* servernode, const char* serverdb, const char* username,
                                          const char* password, TROBIX_StringEncoding encoding) {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  return self->connect(servernode, -3, serverdb, -3, username, -3, password, -3, encoding);
}

TROBIX_Retcode TROBIX_Connection::connect(const char* servernode, const char* serverdb, const char* username,
                                          const char* password) {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  return self->connect(servernode, -3, serverdb, -3, username, -3, password, -3, TROBIX_StringEncodingType::Ascii);
}

TROBIX_Retcode TROBIX_Connection::connect(const char* connectURL, TROBIX_Length connectURLLength,
                                          const char* connectCommand, TROBIX_Length connectCommandLength,
                                          TROBIX_StringEncoding encoding, TROBIX_ConnectProperties& properties) {
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [&](Connection& c) {
    ConnectProperties* map = HandleAccess::properties(properties);
    if (map == nullptr) {
      ConnectProperties empty(c.getAllocator());
      return c.connect(connectURL, connectURLLength, connectCommand, connectCommandLength, encoding, empty);
    }
    return c.connect(connectURL, connectURLLength, connectCommand, connectCommandLength, encoding, *map);
  });
}

TROBIX_Retcode TROBIX_Connection::connect() {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  Connection* connection = HandleAccess::connection(self);
  if (connection == nullptr) {
    self->error().setMemoryAllocationFailed();
    return TROBIX_NOT_OK;
  }
  // The outer guard covers the making of the properties object, which works with the connection's
  // allocator outside the inner call. The inner connect enters guarded a second time for the same
  // connection and does the clearing.
  return guarded(*connection, connection->error(), TROBIX_NOT_OK, [&] {
    TROBIX_ConnectProperties properties(connection->getAllocator());
    return self->connect(nullptr, 0, nullptr, 0, TROBIX_StringEncodingType::Ascii, properties);
  });
}

TROBIX_Retcode TROBIX_Connection::getConnectionFeatures(TROBIX_ConnectProperties& features) {
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [&](Connection& c) {
    ConnectProperties* map = HandleAccess::properties(features);
    return map == nullptr ? TROBIX_NOT_OK : c.getConnectionFeatures(*map);
  });
}

void TROBIX_Connection::getCurrentSchema(char* buffer, TROBIX_StringEncoding encoding, TROBIX_Length bufferSize,
                                         TROBIX_Length* bufferLength) {
  connectionFormVoid(this, [&](Connection& c) { c.getCurrentSchema(buffer, encoding, bufferSize, bufferLength); });
}

TROBIX_ClientInfo* TROBIX_Connection::getClientInfo() {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return nullptr;
  Connection* connection = HandleAccess::connection(self);
  if (connection == nullptr) {
    self->error().setMemoryAllocationFailed();
    return nullptr;
  }
  // Only tested for null; the result is the handle's own member, which was bound to this
  // information at construction. The caller does not own it, and it ends with the connection
  // handle. The connection's error is not cleared on this path.
  ClientInfo* info = connection->getClientInfo();
  if (info == nullptr) return nullptr;
  // Bound when the handle was made: threads ask at once, and nothing
  // shared is written here.
  return &HandleAccess::storage(self)->m_clientInfo;
}

TROBIX_Statement* TROBIX_Connection::createStatement() {
  return connectionForm(this, static_cast<TROBIX_Statement*>(nullptr), static_cast<TROBIX_Statement*>(nullptr),
                        [&](Connection& c) -> TROBIX_Statement* {
                          // The qualifier is needed: inside the class the member createStatement
                          // hides the free function of the same name.
                          Statement* statement = TROBIX::createStatement(c);
                          if (statement == nullptr) return nullptr;
                          try {
                            return HandleAccess::newStatementHandle<TROBIX_Statement>(statement, c.getAllocator());
                          } catch (...) {
                            // Until the handle exists nobody else owns the statement, so it is
                            // released here if making the handle fails. The exception then goes on
                            // to the guard in connectionForm.
                            TROBIX::releaseStatement(c, statement);
                            throw;
                          }
                        });
}

TROBIX_PreparedStatement* TROBIX_Connection::createPreparedStatement() {
  return connectionForm(this, static_cast<TROBIX_PreparedStatement*>(nullptr),
                        static_cast<TROBIX_PreparedStatement*>(nullptr),
                        [&](Connection& c) -> TROBIX_PreparedStatement* {
                          PreparedStatement* statement = TROBIX::createPreparedStatement(c);
                          if (statement == nullptr) return nullptr;
                          // The same hand-over as in createStatement: either the caller gets a
                          // handle that refers to the statement, or the statement is released and
                          // the exception passed on.
                          try {
                            return HandleAccess::newStatementHandle<TROBIX_PreparedStatement>(
                                statement, c.getAllocator());
                          } catch (...) {
                            TROBIX::releaseStatement(c, statement);
                            throw;
                          }
                        });
}

TROBIX_BatchPreparedStatement* TROBIX_Connection::createBatchPreparedStatement() {
  return connectionForm(this, static_cast<TROBIX_BatchPreparedStatement*>(nullptr),
                        static_cast<TROBIX_BatchPreparedStatement*>(nullptr),
                        [&](Connection& c) -> TROBIX_BatchPreparedStatement* {
                          // Implementation and handle both come from the connection's allocator.
                          // If the handle cannot be made, the batch goes back to that allocator
                          // before the exception continues.
                          BatchPreparedStatement* batch = newFrom<BatchPreparedStatement>(c.getAllocator(), c);
                          try {
                            return newFrom<TROBIX_BatchPreparedStatement>(c.getAllocator(), this, batch);
                          } catch (...) {
                            deleteFrom(c.getAllocator(), batch);
                            throw;
                          }
                        });
}

// The statement must belong to this connection, since it is taken from this connection's list and
// its handle is freed with this connection's allocator. A null statement does nothing beyond
// clearing the error.
void TROBIX_Connection::releaseStatement(TROBIX_Statement* statement) {
  connectionFormVoid(this, [&](Connection& c) {
    if (statement == nullptr) return;
    TROBIX_StatementStorage* storage = HandleAccess::statementStorage(statement);
    if (storage == nullptr) return;
    // Read while the handle still exists; it is needed after the handle has been deleted.
    Statement* implementation = HandleAccess::statement(statement);
    // The cast holds because the constructor of TROBIX_Connection passes true for forConnection,
    // which makes its storage of this type. Unlinking comes before the deletion, so that a walk
    // over the list cannot meet a dead entry.
    static_cast<TROBIX_ConnectionItemStorageForConnection*>(HandleAccess::storage(this))->m_statements.remove(storage);
    HandleAccess::deleteStatementHandle(storage->m_self, storage->m_prepared, c.getAllocator());
    TROBIX::releaseStatement(c, implementation);
  });
}

void TROBIX_Connection::releaseStatement(TROBIX_PreparedStatement* statement) {
  TROBIX_Connection* self = opaque(this);
  // The cast selects the base overload; without it the call would resolve to this method again and
  // never end. The kind of handle is not lost, as m_prepared in the storage carries it to the
  // deletion.
  if (self != nullptr) self->releaseStatement(static_cast<TROBIX_Statement*>(statement));
}

void TROBIX_Connection::releaseStatement(TROBIX_BatchPreparedStatement* statement) {
  connectionFormVoid(this, [&](Connection& c) {
    // Deletes only the handle and does not touch m_statements, unlike the release of the other two
    // statement kinds.
    if (statement != nullptr) deleteFrom(c.getAllocator(), statement);
  });
}

TROBIX_Retcode TROBIX_Connection::commit() {
  // TROBIX_NOT_OK does not prove that nothing was committed. If the session is lost after the
  // server committed but before its reply arrives, the lifecycle test gets error -10807 and still
  // finds the row.
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [](Connection& c) { return c.commit(); });
}

TROBIX_Retcode TROBIX_Connection::rollback() {
  // A lost session is no failure where nothing was changed: the lifecycle test gets TROBIX_OK and
  // an empty error for a read transaction, but TROBIX_NOT_OK with -10807 after an insert.
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [](Connection& c) { return c.rollback(); });
}

TROBIX_Retcode TROBIX_Connection::close() {
  // With all three flags false an open write transaction is rolled back, not committed; the
  // lifecycle test sees exactly one rollback request.
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK,
                        [](Connection& c) { return c.close(false, false, false); });
}

TROBIX_Retcode TROBIX_Connection::commitWorkRelease() {
  // The first flag asks for a commit before closing. If the server refuses it, the result is
  // TROBIX_NOT_OK and the connection stays open, so the caller can still act on it.
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK,
                        [](Connection& c) { return c.close(true, false, false); });
}

TROBIX_Retcode TROBIX_Connection::disconnect() {
  // The second flag closes without a request to the server, as the lifecycle test checks on an
  // idle connection.
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK,
                        [](Connection& c) { return c.close(false, true, false); });
}

// No lock and no clearing: cancel runs beside the statement it stops.
TROBIX_Retcode TROBIX_Connection::cancel() {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return TROBIX_INVALID_OBJECT;
  return self->cancel(false);
}

TROBIX_Retcode TROBIX_Connection::cancel(bool force) {
  // The last argument is `clear`. Clearing takes m_serialize_conn, so with true a cancel could
  // wait for the very call it is meant to stop.
  return connectionForm(
      this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK, [force](Connection& c) { return c.cancel(force); }, false);
}

void TROBIX_Connection::setAutoCommit(bool autocommit) {
  connectionFormVoid(this, [autocommit](Connection& c) { c.setAutoCommit(autocommit); });
}

bool TROBIX_Connection::getAutoCommit() {
  // False has three sources: autocommit is off, the handle is null, or it has no connection. Only
  // the last binds an error.
  return connectionForm(this, false, false, [](Connection& c) { return c.getAutoCommit(); });
}

void TROBIX_Connection::setSQLMode(TROBIX_SQLMode sqlmode) {
  connectionFormVoid(this, [sqlmode](Connection& c) { c.setSQLMode(sqlmode); });
}

TROBIX_Retcode TROBIX_Connection::setTransactionIsolation(int level) {
  return connectionForm(this, TROBIX_INVALID_OBJECT, TROBIX_NOT_OK,
                        [level](Connection& c) { return c.setTransactionIsolation(level, false); });
}

int TROBIX_Connection::getTransactionIsolation() {
  return connectionForm(this, 0, 0, [](Connection& c) { return c.getTransactionIsolation(); });
}

bool TROBIX_Connection::isConnected() {
  // Like the other queries in the default form this clears the error, so read the error of a
  // failed call before asking. The answer comes from the physical connections.
  return connectionForm(this, false, false, [](Connection& c) { return c.getPhysicalConnections().isConnected(); });
}

TROBIX_Connection::TransactionStatus TROBIX_Connection::getTransactionStatus() {
  // NO_TRANSACTION is also the answer for a null handle or a missing connection.
  return connectionForm(this, NO_TRANSACTION, NO_TRANSACTION,
                        [](Connection& c) { return c.transaction().status(); });
}

bool TROBIX_Connection::isDistributedTransaction() {
  return connectionForm(this, false, false, [](Connection& c) { return c.transaction().isDistributed(); });
}

int TROBIX_Connection::getKernelVersion() {
  return connectionForm(this, 0, 0, [](Connection& c) { return static_cast<int>(c.getKernelVersion()); });
}

bool TROBIX_Connection::isUnicodeDatabase() {
  // Constant for a handle with a connection; the form is still needed for the false answer on a
  // null or unbound handle.
  return connectionForm(this, false, false, [](Connection&) { return true; });
}

bool TROBIX_Connection::checkConnection() {
  TROBIX_Connection* self = opaque(this);
  if (self == nullptr) return false;
  // Tests only that the handle has a connection object, not that a session to the server exists;
  // isConnected() asks for that. An earlier error stays as it is.
  if (HandleAccess::connection(self) != nullptr) return true;
  self->error().setMemoryAllocationFailed();
  return false;
}

bool TROBIX_Connection::isScrollableCursorSupported() {
  return connectionForm(
      this, false, false, [](Connection& c) { return c.settings().getResultSetIsScrollable(); }, false);
}

const void* TROBIX_Connection::getTableTypes() {
  return connectionForm(
      this, static_cast<const void*>(nullptr), static_cast<const void*>(nullptr),
      [](Connection& c) -> const void* { return c.getTableTypes(); }, false);
}

void TROBIX_Connection::setTableTypes(void* tabletypes) {
  TROBIX_Connection* self = opaque(this);
  Connection* connection = self == nullptr ? nullptr : HandleAccess::connection(self);
  // A null handle and a missing connection are both ignored silently; unlike connectionFormVoid,
  // no out-of-memory error is bound.
  if (connection == nullptr) return;
  connection->setTableTypesOnce(tabletypes);
}

}  // namespace TROBIX
