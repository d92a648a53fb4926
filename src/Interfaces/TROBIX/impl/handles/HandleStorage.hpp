#pragma once
// The records behind the exported handles and the frame every exported
// method runs in.
//
// Ownership: an item handle owns its TROBIX_ConnectionItemStorage (from the
// item's allocator); a connection handle's record also holds the list of
// the statement records of the statements made through it; an environment
// handle owns its record and the Environment. A statement handle's record
// lives inside the implementation statement; the handle adds the
// result-set and table handles it hands out, freed by clearResultSet (a
// closed result-set handle is kept there, detached, for the next result).
//
// No exception leaves an exported method: `guarded` turns whatever the
// implementation throws into an entry of the item's error list and the
// method's failure value. `guarded` also picks up a trace switched on or
// off from outside, before the method's work.

#include <new>
#include <utility>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionItem.hpp"
#include "Interfaces/TROBIX/impl/connection/Environment.hpp"
#include "Interfaces/TROBIX/impl/runtime/Profile.hpp"
#include "Interfaces/TROBIX/impl/connection/StatementStorage.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/handles/ParseInfoMetaData.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"
#include "viz/base/allocator.hpp"
#include "viz/base/exception.hpp"
#include "viz/base/new.hpp"

namespace TROBIX {

// The record of one item handle. Exactly one of m_item and m_resultset is
// set: result sets are no connection items, but their handles share the frame.
struct TROBIX_ConnectionItemStorage {
  explicit TROBIX_ConnectionItemStorage(ConnectionItem* item) : m_item(item) {}
  explicit TROBIX_ConnectionItemStorage(ResultSet* resultset) : m_resultset(resultset) {}
  TROBIX_ConnectionItemStorage(const TROBIX_ConnectionItemStorage&) = delete;
  TROBIX_ConnectionItemStorage& operator=(const TROBIX_ConnectionItemStorage&) = delete;
  virtual ~TROBIX_ConnectionItemStorage() = default;

  // The error list of the object behind the handle; null without one.
  Error* itemError() const {
    if (m_item != nullptr) return &m_item->error();
    if (m_resultset != nullptr) return &m_resultset->error();
    return nullptr;
  }

  ConnectionItem* m_item = nullptr;
  ResultSet* m_resultset = nullptr;
  TROBIX_ClientInfo m_clientInfo;
  TROBIX_ErrorHndl m_error;
};

// The record of a connection handle: the list of its statements' records,
// which the connection walks too, under the list's mutex (made only for a
// multi-threaded runtime).
struct TROBIX_ConnectionItemStorageForConnection : TROBIX_ConnectionItemStorage {
  // Raises viz::bad_alloc when the list mutex cannot be made.
  TROBIX_ConnectionItemStorageForConnection(Connection* connection, TROBIX_Connection* self);
  // Releases every statement handle still listed, then unhooks the list
  // from the connection and destroys its mutex.
  ~TROBIX_ConnectionItemStorageForConnection() override;

  // Releases (destroys and frees) every statement handle of the list and
  // the statement behind it.
  void releaseAllStatements();

  Connection* connection() const { return static_cast<Connection*>(m_item); }

  StatementList m_statements;
  TROBIX_Connection* m_self;
};

struct TROBIX_EnvironmentItemStorage {
  // Raises viz::bad_alloc when the list mutex cannot be made.
  explicit TROBIX_EnvironmentItemStorage(Environment* environment);
  TROBIX_EnvironmentItemStorage(const TROBIX_EnvironmentItemStorage&) = delete;
  TROBIX_EnvironmentItemStorage& operator=(const TROBIX_EnvironmentItemStorage&) = delete;
  // Destroys the list mutex; the list must be empty.
  ~TROBIX_EnvironmentItemStorage();

  // Releases every connection handle of the list (their memory stays).
  void releaseAllConnections();

  Environment* m_item;
  Environment::ConnectionList m_connectionlist;
  TROBIX_Profile m_profile;
};

struct TROBIX_PreparedStatementStorage {
  explicit TROBIX_PreparedStatementStorage(viz::allocator& allocator) : m_allocator(allocator) {}
  viz::allocator& m_allocator;
  TROBIX_ParameterMetaData m_paraminfo;
  TROBIX_ResultSetMetaData m_columninfo;
  // What the parameter handle reads: the statement's parse information.
  ParseInfoParameters m_parameters;
};

struct TROBIX_ResultSetStorage {
  TROBIX_ResultSetStorage(TROBIX_Statement* statement, viz::allocator& allocator, ResultSet* resultset)
      : m_statement(statement), m_allocator(allocator), m_rowset(resultset), m_upd_rowset(resultset) {}
  TROBIX_Statement* m_statement;
  viz::allocator& m_allocator;
  TROBIX_RowSet m_rowset;
  TROBIX_UpdatableRowSet m_upd_rowset;
  TROBIX_ResultSetMetaData m_columninfo;
  TROBIX_ResultSet* m_next = nullptr;
  // The caller closed the result set through this handle.
  bool m_closed = false;
};

// Hides a pointer's value from the optimiser: handle methods test `this`
// against null, which the language lets a compiler assume away.
template <class T>
inline T* opaque(T* pointer) {
  asm("" : "+r"(pointer));
  return pointer;
}

// A runtime mutex for a handle list when the runtime runs several threads;
// null (no locking) otherwise. Raises viz::bad_alloc when none can be made.
inline void* newListMutex(Runtime& runtime) {
  if (runtime.getConcurrencyModel() != Runtime::CONCURRENCY_MULTI_THREADED) return nullptr;
  void* handle = nullptr;
  if (!runtime.createMutex(handle, runtime.global_allocator()) || handle == nullptr) {
    throw viz::bad_alloc(__FILE__, __LINE__, "list mutex", false);
  }
  return handle;
}
inline void destroyListMutex(Runtime& runtime, void* handle) {
  if (handle != nullptr) runtime.destroyMutex(handle, runtime.global_allocator());
}

// Records in `error` what an exception leaving an exported method means:
// "Memory allocation failed." for a memory shortage, error 100 for anything
// else. `item` is the object the trace goes through.
template <class Item>
void recordException(Error& error, Item& item) noexcept {
  try {
    throw;
  } catch (viz::bad_alloc& e) {
    e.mark_processed();
    error.addMemoryAllocationFailed(1);
  } catch (std::bad_alloc&) {
    error.addMemoryAllocationFailed(1);
  } catch (viz::exception& e) {
    e.mark_processed();
    try {
      error.setUnexpectedException(item, e, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS);
    } catch (...) {
      error.addMemoryAllocationFailed(1);
    }
  } catch (std::exception& e) {
    try {
      error.setRuntimeError(item, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS, "unknown", 0, 0, e.what());
    } catch (...) {
      error.addMemoryAllocationFailed(1);
    }
  } catch (...) {
    try {
      error.setRuntimeError(item, TROBIX_ERR_UNEXPECTED_EXCEPTION_SIIS, "unknown", 0, 0, "unknown");
    } catch (...) {
      error.addMemoryAllocationFailed(1);
    }
  }
}

// Every exported call is the start of user work: a trace switched from
// outside since the last call (the trace-control file, the user
// configuration) takes effect here, for this call already. While nothing
// was switched this costs a comparison of two counters.
template <class Item>
void refreshTraceAtEntry(Item& item) {
  if (Runtime* runtime = traceRuntimeOf(&item)) refreshTraceFlags(*runtime);
}

// Runs `work`; an exception leaving it is recorded on `item`'s error list
// and `failure` returned instead. For a step of a call whose entry has
// refreshed the trace already (see guarded).
template <class Item, class R, class F>
R caught(Item& item, Error& error, R failure, F&& work) noexcept {
  try {
    return work();
  } catch (...) {
    recordException(error, item);
    return failure;
  }
}
template <class Item, class F>
void caughtVoid(Item& item, Error& error, F&& work) noexcept {
  try {
    work();
  } catch (...) {
    recordException(error, item);
  }
}

// The frame of an exported call: the trace refreshed, then `work` as
// `caught` runs it.
template <class Item, class R, class F>
R guarded(Item& item, Error& error, R failure, F&& work) noexcept {
  return caught(item, error, failure, [&]() -> R {
    refreshTraceAtEntry(item);
    return work();
  });
}
template <class Item, class F>
void guardedVoid(Item& item, Error& error, F&& work) noexcept {
  caughtVoid(item, error, [&] {
    refreshTraceAtEntry(item);
    work();
  });
}

// Error -10808 on `item` for an operation the library does not offer yet.
template <class Item>
TROBIX_Retcode notImplemented(Item& item, Error& error, const char* feature) noexcept {
  try {
    error.setRuntimeError(item, TROBIX_ERR_NOT_IMPLEMENTED_SSI, feature, "TROBIX", __LINE__);
  } catch (...) {
    error.addMemoryAllocationFailed(1);
  }
  return TROBIX_NOT_OK;
}

// The library's access to the handles' fields.
struct HandleAccess {
  static TROBIX_ConnectionItemStorage* storage(const TROBIX_ConnectionItem* handle) { return handle->m_citem; }
  // Destroys the handle's record (and with a connection's, its statement
  // handles); the handle stays, answering as one without an object.
  static void releaseStorage(TROBIX_ConnectionItem* handle);
  static Error*& error(TROBIX_ErrorHndl& handle) { return handle.m_error; }
  static ClientInfo*& clientInfo(TROBIX_ClientInfo& handle) { return handle.m_prop; }
  static Profile*& profile(TROBIX_Profile& handle) { return handle.m_profile; }
  static ConnectProperties* properties(const TROBIX_ConnectProperties& handle) { return handle.m_prop; }
  static ResultSetMetaData*& metadata(TROBIX_ResultSetMetaData& handle) { return handle.m_metadata; }
  static ParameterMetaData*& metadata(TROBIX_ParameterMetaData& handle) { return handle.m_metadata; }
  static TROBIX_StatementStorage* statementStorage(const TROBIX_Statement* handle) { return handle->m_cstmt; }
  static TROBIX_ResultSetStorage* resultSetStorage(const TROBIX_ResultSet* handle) { return handle->m_cresult; }
  // The steps of the statement calls a direct execute is made of
  // (DirectExecute.hpp), each as its exported call runs it inside the
  // call's frame, for a caller that holds that frame already.
  static TROBIX_Retcode closeByCaller(TROBIX_ResultSet* handle, ResultSet& resultset);
  static void clearBatch(Statement& statement);
  static void setResultSetType(Statement& statement, TROBIX_Statement::ResultSetType type);
  static TROBIX_Retcode execute(TROBIX_Statement* handle, Statement& statement, const char* sql,
                                TROBIX_Length length, TROBIX_StringEncoding encoding);
  static TROBIX_ResultSet* currentResultSet(TROBIX_Statement* handle, Statement& statement);
  // The step of a prepared statement's execute (PreparedExecute.hpp).
  static TROBIX_Retcode executePrepared(TROBIX_PreparedStatement* handle, PreparedStatement& statement);
  // The result set's metadata as getResultSetMetaData hands it out through
  // the handle (which it then views); null, with the result set's error,
  // where there is none to read.
  static const ResultSetMetaData* describedBy(TROBIX_ResultSet* handle, ResultSet& resultset);

  // The two fields of a LOB value: the key of the LOB handle and the item
  // whose host holds it.
  static void*& lobKey(TROBIX_LOB& handle) { return handle.m_lobdata; }
  static ConnectionItem*& lobItem(TROBIX_LOB& handle) { return handle.m_citem; }
  // The LOB handle the value names; null when its item holds none.
  static LOB* lob(TROBIX_LOB& handle);

  // The implementation object of an item handle, null without one.
  static ConnectionItem* item(const TROBIX_ConnectionItem* handle) {
    return handle->m_citem == nullptr ? nullptr : handle->m_citem->m_item;
  }
  static Connection* connection(const TROBIX_Connection* handle) {
    return static_cast<Connection*>(item(handle));
  }
  static Statement* statement(const TROBIX_Statement* handle);
  static PreparedStatement* preparedStatement(const TROBIX_PreparedStatement* handle);
  static ResultSet* resultSet(const TROBIX_ConnectionItem* handle) {
    return handle->m_citem == nullptr ? nullptr : handle->m_citem->m_resultset;
  }

  // A result-set handle and its row-set handles without an object: they
  // answer as handles without one (TROBIX_INVALID_OBJECT) until rebound.
  static void detachResultSet(TROBIX_ResultSet* handle);
  // Binds a handle detached by detachResultSet to `resultset` of `statement`.
  static void rebindResultSet(TROBIX_ResultSet* handle, TROBIX_Statement* statement, ResultSet* resultset);
  // The caller closed the handle's result set, and it is closed still.
  // Defined in line in StatementHandle.cpp, beside its only callers.
  static bool closedByCaller(const TROBIX_ResultSet* handle);
  // The handle's records came from the allocator `resultset` draws from.
  static bool sameAllocator(const TROBIX_ResultSet* handle, const ResultSet* resultset);
  // Frees the record of an item handle through `allocator`, for a record
  // that names no object to find its allocator by.
  static void releaseStorage(TROBIX_ConnectionItem* handle, viz::allocator& allocator) {
    deleteFrom(allocator, handle->m_citem);
    handle->m_citem = nullptr;
  }

  // Destroys a statement handle made by newStatementHandle and frees it
  // through `allocator`.
  static void deleteStatementHandle(void* self, bool prepared, viz::allocator& allocator);
  // A statement handle of type H over `statement` (already in its
  // connection's list) from `allocator`. Raises viz::bad_alloc (nothing
  // left behind then).
  template <class H, class S>
  static H* newStatementHandle(S* statement, viz::allocator& allocator) {
    return newFrom<H>(allocator, statement);
  }
};

// The process-wide error handle for handles without a storage record,
// bound anew to the shared out-of-memory error.
TROBIX_ErrorHndl& sharedOutOfMemoryHandle();

}  // namespace TROBIX
