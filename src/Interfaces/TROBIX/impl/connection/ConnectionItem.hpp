#pragma once
// TROBIX::ConnectionItem: the base of every implementation object that
// belongs to a connection (the connection itself, statements, result sets):
// its own error list, its warning list, the owning connection and its
// allocator, and the mark that the connection was reconnected under it.
//
// The item takes no lock. Its error list has a spin lock of its own (a
// connection has one list a thread); the warnings are written by the
// thread running an operation on the object.
// The reconnected mark is written both by that thread and by whichever
// thread reconnects the connection (under the statement-list lock, which
// the object's own thread does not hold), so it is atomic; its readers
// need only the mark itself, so relaxed order is enough.

#include <atomic>
#include <cstdint>

#include "Interfaces/TROBIX/impl/connection/ThreadErrors.hpp"
#include "Interfaces/TROBIX/impl/errortrace/Error.hpp"
#include "Interfaces/TROBIX/impl/lob/LOBOwner.hpp"
#include "Interfaces/TROBIX/impl/support/TrobixTypes.hpp"
#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace viz {
class allocator;
}  // namespace viz

namespace TROBIX {

class Connection;
class ConnectionProfile;
class EncodedString;
class ReadLOBHost;
class WriteLOBHost;

// One warning of an item's list. Records are freed through the item's
// allocator by clearWarnings, so whoever adds one allocates it there.
class SQLWarning {
 public:
  explicit SQLWarning(TROBIX_SQLWarningCode code) : m_warningcode(code), m_nextwarning(nullptr), m_handle(this) {}
  SQLWarning(const SQLWarning&) = delete;
  SQLWarning& operator=(const SQLWarning&) = delete;

  SQLWarning* getNextWarning() const { return m_nextwarning; }
  TROBIX_SQLWarningCode getWarningCode() const { return m_warningcode; }
  // Appends `warning` at the end of the list that starts here.
  void addWarning(SQLWarning* warning);
  // The exported handle of this warning; a chain's next warning is handed
  // out through it, valid as long as the warning.
  TROBIX_SQLWarning* handle() { return &m_handle; }

 private:
  TROBIX_SQLWarningCode m_warningcode;
  SQLWarning* m_nextwarning;
  TROBIX_SQLWarning m_handle;
};

// LOBOwner is the first base: a LOB host variable's item pointer is read as
// either (LOBOwner.hpp).
class ConnectionItem : public LOBOwner {
 public:
  ConnectionItem(const ConnectionItem&) = delete;
  ConnectionItem& operator=(const ConnectionItem&) = delete;
  // Frees the warnings, then the error list (which releases its lock).
  virtual ~ConnectionItem();

  // The reader of LOB data for this object; the base has none.
  virtual ReadLOBHost* getGetvalHost();
  // The writer of LOB data for this object; the base has none.
  virtual WriteLOBHost* getPutvalHost();
  // Marks the object: the connection was reconnected under it.
  virtual void onReconnect();
  // The connection's transaction was rolled back; the base keeps nothing of
  // it. The connection's own is its rollback bookkeeping.
  virtual void onRollback();
  // A LOB call through the handle with `key` (LOB::getKey) naming this
  // object failed with its error here; an object the application cannot
  // ask passes the error on to one it can. The base is asked itself.
  virtual void reportLOBError(const void* key);
  // Before a read of a LOB of this object: TROBIX_NOT_OK with error -10821
  // (reported as reportLOBError does) once its connection is closed.
  virtual TROBIX_Retcode assertOpenForLOB(const void* key);
  // True while the object waits for data of the application (a statement
  // half executed) that it began to wait for in the transaction counted
  // `transactioncount`: ending that transaction would end it half done.
  // Asked from any thread while the connection's statement list keeps the
  // object alive; the base never waits.
  virtual bool awaitsDataIn(std::int64_t transactioncount) const;
  // Appends to `text` the SQL of the wait awaitsDataIn reports, as it was
  // when the wait began; false when the append failed. The base, which
  // never waits, appends nothing and answers false.
  virtual bool appendWaitingSQL(EncodedString& text) const;
  // Moves the object's profile counts into its connection's, which collects
  // them through its statement list from any thread; the base counts nothing.
  virtual void submitProfileCounters(ConnectionProfile& connection);
  // LOBOwner: error(), getAllocator() and the connection's runtime.
  Error& lobErrors();
  viz::allocator& lobAllocator() const;
  Runtime* lobTraceRuntime() const;

  Connection* getConnection() const { return m_connection; }
  // A connection's errors are the calling thread's own (ThreadErrors); every
  // other item has one list, as one thread at a time uses it.
  Error& error() { return errorList(); }
  const Error& error() const { return errorList(); }
  // The exported handle of the calling thread's list; null for an item
  // with one list.
  TROBIX_ErrorHndl* threadErrorHandle() const {
    return m_threadErrors == nullptr ? nullptr : &m_threadErrors->mineHandle();
  }
  viz::allocator& getAllocator() const { return *m_allocator; }
  // Inline: every call of the API clears the error it starts with.
  void clearError() const { errorList().clear(); }
  // The first warning, null without one; valid until clearWarnings.
  SQLWarning* warning() const { return m_sqlwarning.load(std::memory_order_acquire); }
  // Takes over `warning`, which must come from getAllocator().
  void addWarning(SQLWarning* warning);
  // Takes the chain out at once, so that two threads clearing it free each
  // record once.
  void clearWarnings();
  // Statements call this when a new execution cycle starts.
  void clearReconnectState() {
    m_reconnected.store(false, std::memory_order_relaxed);
  }

 protected:
  // Builds the error list over a new spin lock of the connection's runtime
  // and the connection's allocator. `connection` must outlive the item and
  // have its runtime and allocator in place. Raises viz::bad_alloc.
  explicit ConnectionItem(Connection& connection);
  // From now on each thread records and reads its own errors in `lists`,
  // which must outlive every use of error().
  void keepErrorsByThread(ThreadErrors* lists) { m_threadErrors = lists; }
  // The one list of an item that never keeps errors by thread (any but the
  // connection): a class of such items reads it here in its own error(),
  // so that its calls skip the test of which list is the caller's, which
  // costs each use of the list where the compiler cannot keep the answer.
  Error& singleErrorList() const { return m_error; }

  bool isReconnected() const {
    return m_reconnected.load(std::memory_order_relaxed);
  }
  // TROBIX_NOT_OK with error -10821 when the connection has no open session
  // and will not reconnect on the next request.
  TROBIX_Retcode assertOpen();
  // TROBIX_NOT_OK with error -10108 while the reconnected mark is set; the
  // mark stays. The second form does not test whether the connection is open.
  TROBIX_Retcode assertNotReconnected() const;
  TROBIX_Retcode assertOpenNotReconnected();
  // Folds a partial result into an accumulated one: NOT_OK over OVERFLOW
  // over DATA_TRUNC over OK; SUCCESS_WITH_INFO yields only to NOT_OK.
  static void computeReturnCode(TROBIX_Retcode& rc, TROBIX_Retcode next);

 private:
  TROBIX_Retcode reconnectError(const char* where) const;
  Error& errorList() const { return m_threadErrors == nullptr ? m_error : m_threadErrors->mine(); }

  mutable Error m_error;
  ThreadErrors* m_threadErrors = nullptr;
  Connection* const m_connection;
  std::atomic<SQLWarning*> m_sqlwarning;
  viz::allocator* const m_allocator;
  std::atomic<bool> m_reconnected;
};

// Connection items trace through the runtime of their connection.
Runtime* traceRuntimeOf(const ConnectionItem* item);

}  // namespace TROBIX
