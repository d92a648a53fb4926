#pragma once
// The voredede module's shared state and objects: the connection, cursor
// and LOB object layouts, the module-wide classes and handles, and the
// routines that raise errors and record warnings. Internal to the module.
//
// Every routine here runs with the interpreter lock held, and none lets a
// C++ exception out: callers wrap their bodies in guardCall.

#include <Python.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Interfaces/PythonDBAPI/ErrorKinds.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"
#include "TROBIX.hpp"

namespace voredede {

// The SQL types the module tells apart, under the library's numbers (the same
// numbers getColumnType and getParameterType answer).
constexpr int kTinyint = TROBIX_SQLTYPE_TINYINT;
constexpr int kSmallint = TROBIX_SQLTYPE_SMALLINT;
constexpr int kInt = TROBIX_SQLTYPE_INT;
constexpr int kBigint = TROBIX_SQLTYPE_BIGINT;
constexpr int kDecimal = TROBIX_SQLTYPE_DECIMAL;
constexpr int kReal = TROBIX_SQLTYPE_REAL;
constexpr int kDouble = TROBIX_SQLTYPE_DOUBLE;
constexpr int kChar = TROBIX_SQLTYPE_CHAR;
constexpr int kVarchar1 = TROBIX_SQLTYPE_VARCHAR1;
constexpr int kNchar = TROBIX_SQLTYPE_NCHAR;
constexpr int kNvarchar = TROBIX_SQLTYPE_NVARCHAR;
constexpr int kBinary = TROBIX_SQLTYPE_BINARY;
constexpr int kVarbinary = TROBIX_SQLTYPE_VARBINARY;
constexpr int kDate = TROBIX_SQLTYPE_DATE;
constexpr int kTime = TROBIX_SQLTYPE_TIME;
constexpr int kTimestamp = TROBIX_SQLTYPE_TIMESTAMP;
constexpr int kClob = TROBIX_SQLTYPE_CLOB;
constexpr int kNclob = TROBIX_SQLTYPE_NCLOB;
constexpr int kBlob = TROBIX_SQLTYPE_BLOB;
constexpr int kBoolean = TROBIX_SQLTYPE_BOOLEAN;
constexpr int kString = TROBIX_SQLTYPE_STRING;
constexpr int kNstring = TROBIX_SQLTYPE_NSTRING;
constexpr int kLocator = TROBIX_SQLTYPE_LOCATOR;
constexpr int kNlocator = TROBIX_SQLTYPE_NLOCATOR;
constexpr int kBstring = TROBIX_SQLTYPE_BSTRING;
constexpr int kVarchar2 = TROBIX_SQLTYPE_VARCHAR2;
constexpr int kVarchar3 = TROBIX_SQLTYPE_VARCHAR3;
constexpr int kNvarchar3 = TROBIX_SQLTYPE_NVARCHAR3;
constexpr int kVarbinary3 = TROBIX_SQLTYPE_VARBINARY3;
constexpr int kTinyintNotNull = TROBIX_SQLTYPE_TINYINT_NOTNULL;
constexpr int kBigintNotNull = TROBIX_SQLTYPE_BIGINT_NOTNULL;
constexpr int kText = TROBIX_SQLTYPE_TEXT;
constexpr int kShorttext = TROBIX_SQLTYPE_SHORTTEXT;
constexpr int kBintext = TROBIX_SQLTYPE_BINTEXT;
constexpr int kAlphanum = TROBIX_SQLTYPE_ALPHANUM;
constexpr int kLongdate = TROBIX_SQLTYPE_LONGDATE;
constexpr int kSeconddate = TROBIX_SQLTYPE_SECONDDATE;
constexpr int kDaydate = TROBIX_SQLTYPE_DAYDATE;
constexpr int kSecondtime = TROBIX_SQLTYPE_SECONDTIME;
constexpr int kStGeometry = TROBIX_SQLTYPE_ST_GEOMETRY;
constexpr int kStPoint = TROBIX_SQLTYPE_ST_POINT;

bool isIntegerType(int t);
bool isCharType(int t);    // CHAR, VARCHAR, STRING, VARCHAR2/3 (read as UTF-8)
bool isNcharType(int t);   // NCHAR, NVARCHAR, NSTRING, NVARCHAR3
bool isBinaryType(int t);  // BINARY, VARBINARY, BSTRING, VARBINARY3 and the spatial types
bool isLobType(int t);

// Whether this thread went to take the interpreter lock back and found the
// interpreter ending: the thread is being unwound out of the interpreter
// (a forced unwind, which must never be caught), and what runs on its way
// out must not touch an interpreter object nor wait for the lock.
//
// Read at every call's end: the initial-exec model makes that one load, where
// the model a loaded module gets by default asks the loader's lookup each
// time. The loader keeps room for such variables of modules loaded later;
// one byte of it is taken.
inline thread_local bool interpreterLeft __attribute__((tls_model("initial-exec"))) = false;

// The turn of one connection: calls on a connection, its cursors and their
// LOB objects from several threads take turns, one whole call at a time, so
// that no call sees a statement, result set or LOB another call is changing
// or freeing. The lock is only ever waited for with the interpreter lock
// released (a thread holding it may need the interpreter lock back). A
// thread that holds it takes it again only to release a dying cursor (a
// call can drop the last reference to another cursor of the same
// connection); any other call that Python code run inside a call (a
// parameter's conversion, a finaliser) makes on the same connection is
// refused, as it would change or free what the outer call is using.
//
// A cursor that dies while another thread holds the turn leaves its
// statements here; the holder releases them when its turn ends, or the
// connection at its own end.
struct Cursor;

class CallLock {
 public:
  explicit CallLock(TROBIX::TROBIX_Connection* connection) : m_connection(connection) {}
  CallLock(const CallLock&) = delete;
  CallLock& operator=(const CallLock&) = delete;
  // Takes the turn; needs the interpreter lock, which it releases while
  // waiting. False after raising when this thread holds it already.
  // Every call of the module takes and ends a turn: the free turn is taken
  // and an uncontended one ended in line.
  bool acquire() {
    const std::thread::id me = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) == me || !tryLock()) return acquireContended(me);
    m_owner.store(me, std::memory_order_relaxed);
    m_depth = 1;
    return true;
  }
  // Takes the turn when it is free, or when it is already this thread's and
  // `reenter` (for a dying cursor only).
  bool tryAcquire(bool reenter);
  // Ends the turn (the outermost one releases the statements left over).
  void release() {
    if (--m_depth > 0) return;
    // Releasing a statement may close its result set on the server. A plain
    // read serves here: one missed is found by the ordered look below.
    if (m_deferredCount.load(std::memory_order_acquire) != 0) {
      endWithLeftOvers();
      return;
    }
    freeTurn();
    if (hasDeferred()) takeBackForLeftOvers();
  }
  // Ends the turn of a thread that leaves the interpreter unwound (see
  // interpreterLeft): without the interpreter lock, the statements left
  // over stay for the connection's end.
  void releaseLeaving() {
    if (--m_depth > 0) return;
    freeTurn();
  }
  // Leaves a statement to be released by the holder of the turn.
  void defer(TROBIX::TROBIX_Statement* statement);
  // Leaves the handle of a LOB value its statement waits for to be closed
  // (`close`; else only freed) by the holder of the turn, before the
  // statements deferred after it. Takes the handle.
  void defer(TROBIX::TROBIX_LOB* handle, bool close);
  // Closes the LOB values and releases the statements left over, in the
  // order they came; the caller holds the turn, or is the connection's
  // last owner.
  void releaseDeferred();

  // The connection's cursors, so that a commit or rollback reaches the LOB
  // objects bound to them; changed and read under the interpreter lock.
  std::set<Cursor*> cursors;

 private:
  bool hasDeferred() {
    // Asked twice at every end of a turn: no lock for it. The read is a
    // read-modify-write for the order m_deferredCount's comment relies on.
    return m_deferredCount.fetch_add(0, std::memory_order_acq_rel) != 0;
  }
  // acquire where the turn is not simply free: this thread's (refused) or
  // another's (waited for).
  bool acquireContended(std::thread::id me);
  // The end of a turn from the look for statements left over on, as
  // release does it; the turn is held, its depth 0.
  void endWithLeftOvers();
  // A statement left over after the look for them found the turn still
  // taken, so its defer could not release it: the turn is taken back for
  // it, unless another thread took it meanwhile (that one releases it).
  void takeBackForLeftOvers();
  // The turn itself: taken by one compare-and-swap while it is free, the
  // usual case, where a system mutex's lock and unlock were two library
  // calls. A thread that finds it taken marks it so and sleeps on
  // m_waitCondition; the release that finds the mark wakes one sleeper.
  bool tryLock() {
    int expected = kFree;
    return m_state.compare_exchange_strong(expected, kTaken, std::memory_order_acquire, std::memory_order_relaxed);
  }
  void lockWaiting();
  // Gives the turn up: no owner, then the turn free (waking a sleeper).
  void freeTurn() {
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    unlock();
  }
  void unlock() {
    if (m_state.exchange(kFree, std::memory_order_release) == kTakenWithWaiters) wakeOne();
  }
  void wakeOne();

  enum : int { kFree = 0, kTaken = 1, kTakenWithWaiters = 2 };

  TROBIX::TROBIX_Connection* const m_connection;
  std::atomic<int> m_state{kFree};
  std::mutex m_waitMutex;  // orders a sleeper's mark before the release that must wake it
  std::condition_variable m_waitCondition;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // written by the owner only
  // What a turn's holder ends for a cursor that could not take the turn:
  // a LOB value (closed first when `close`), or a statement.
  struct Deferred {
    TROBIX::TROBIX_LOB* lob;
    bool close;
    TROBIX::TROBIX_Statement* statement;
  };
  void deferItem(const Deferred& item);
  std::mutex m_deferredMutex;
  std::vector<Deferred> m_deferred;  // under m_deferredMutex
  // m_deferred's size, changed under m_deferredMutex and read without it.
  // Every access is a read-modify-write: they all fall in one order, so a
  // release that finds none left has its unlock seen by the try of the
  // defer that comes after it.
  std::atomic<std::size_t> m_deferredCount{0};
};

struct Connection {
  PyObject_HEAD
  TROBIX::TROBIX_Connection* connection;  // owned; released at deallocation
  bool isconnected;
  // Set by close(), also one that raised, in the turn, and read in the turn.
  bool closed;
  CallLock* lock;  // owned
};

// Raises Error(0, "Connection is closed.") and returns null.
PyObject* refuseClosedConnection();

// Thrown inside a guardCall body when a Python exception is raised already.
struct AlreadyRaised {};

// Holds a connection's turn for one call (the interpreter lock held on
// entry and on exit); throws AlreadyRaised when the call is refused.
class Turn {
 public:
  // After close() the connection and its cursors refuse every call (PEP
  // 249) but those that only end what is left or say that it is closed:
  // they take the turn EvenClosed.
  enum WhenClosed { RefuseClosed, EvenClosed };
  explicit Turn(Connection* connection, WhenClosed whenClosed = RefuseClosed) : m_lock(connection->lock) {
    if (!m_lock->acquire()) throw AlreadyRaised();
    if (whenClosed == EvenClosed || !connection->closed) return;
    m_lock->release();
    refuseClosedConnection();
    throw AlreadyRaised();
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  // May throw: taking the interpreter lock back to release the statements
  // left over unwinds a thread the interpreter's end finds (see
  // withoutInterpreter). A turn ended by a C++ exception's unwinding lets
  // no lock go (see CallLock::endWithLeftOvers).
  ~Turn() noexcept(false) {
    if (interpreterLeft) {
      m_lock->releaseLeaving();
    } else {
      m_lock->release();
    }
  }

 private:
  CallLock* const m_lock;
};

// ---- Library calls and the interpreter lock ----
//
// No call of the module holds the interpreter lock while the library waits
// on the network or a file: Python threads of the same process may be what
// the library waits for (a forwarder that carries the session, as a tunnel
// library runs it), and every other thread would stand still meanwhile.
// A call that can end a session and log on again waits on the network too.
//
// Every call of a library function that may wait is made through
// withoutInterpreter; keepingInterpreter marks a call that never waits
// (reading what a reply already brought: the values of a row, its columns'
// shapes, the next row at hand; the error lists; settings kept in the
// client). Which library functions may wait is written once, in
// library_calls.txt beside this file (getObject, for one: a LOB column's
// value, or an output parameter's, is read in round trips, and a refused LOB
// descriptor ends the session and logs on again). A test reads the compiled
// module's objects: every call of a function that may wait must sit in an
// instance of withoutInterpreter or in a function reached only from one,
// whatever the source's spelling, and every library function the module
// calls must be in that table.
//
// Holding a connection's turn (CallLock) across the call keeps the
// library's objects to this thread while the lock is away; the turn itself
// is only ever waited for with the interpreter lock released.

// Runs `call` with the interpreter lock released; the lock is back on every
// way out, an exception's included. A daemon thread whose call returns
// while the interpreter ends leaves from the lock's taking by a forced
// unwind: it goes on through here, so this way out may throw. Kept out of
// line, so that the compiled module shows which calls it makes: the
// interpreter-lock test reads every call that may wait from the objects and
// requires it be reached only through here.
template <class F>
[[gnu::noinline]] auto withoutInterpreter(F call) -> decltype(call()) {
  struct Restore {
    PyThreadState* state;
    ~Restore() noexcept(false) {
      interpreterLeft = true;
      PyEval_RestoreThread(state);
      interpreterLeft = false;
    }
  } restore{PyEval_SaveThread()};
  return call();
}

// Runs a library call that never waits on the network or a file with the
// interpreter lock kept: a hot path's reads of what is at hand.
template <class F>
auto keepingInterpreter(F call) -> decltype(call()) {
  return call();
}

// The error list of a library object and what its entry says: the client
// keeps them, so they are read with the interpreter lock kept.
template <class Item>
TROBIX::TROBIX_ErrorHndl& errorOf(Item* item) {
  return keepingInterpreter([item]() -> TROBIX::TROBIX_ErrorHndl& { return item->error(); });
}
inline TROBIX_Int4 codeOf(TROBIX::TROBIX_ErrorHndl& error) {
  return keepingInterpreter([&error] { return error.getErrorCode(); });
}
inline const char* textOf(TROBIX::TROBIX_ErrorHndl& error) {
  return keepingInterpreter([&error] { return error.getErrorText(); });
}

// Whether the interpreter is ending (its daemon threads stopped): a call
// made now must not wait on the network, which such a thread may carry.
bool interpreterEnding();

// Parses the arguments of a fast call as PyArg_ParseTupleAndKeywords does a
// tuple and a dict of them, with its checks and its messages. Methods take
// the fast call so that their usual form, read directly, costs no tuple;
// every other form comes here. False after raising.
template <class... Out>
bool parseFastCall(PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames, const char* format,
                   const char* const* keywords, Out*... out) {
  PyObject* tuple = PyTuple_New(nargs);
  if (tuple == nullptr) return false;
  for (Py_ssize_t i = 0; i < nargs; ++i) {
    Py_INCREF(args[i]);
    PyTuple_SET_ITEM(tuple, i, args[i]);
  }
  PyObject* dict = nullptr;
  const Py_ssize_t named = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
  if (named > 0) {
    dict = PyDict_New();
    for (Py_ssize_t i = 0; dict != nullptr && i < named; ++i) {
      if (PyDict_SetItem(dict, PyTuple_GET_ITEM(kwnames, i), args[nargs + i]) != 0) Py_CLEAR(dict);
    }
    if (dict == nullptr) {
      Py_DECREF(tuple);
      return false;
    }
  }
  // What the parser hands out borrowed stays owned by the caller's array.
  const bool ok = PyArg_ParseTupleAndKeywords(tuple, dict, format, const_cast<char**>(keywords), out...) != 0;
  Py_XDECREF(dict);
  Py_DECREF(tuple);
  return ok;
}

// The exception type a with block's __exit__ is given, None when the block
// ended normally; null after raising for arguments other than three.
inline PyObject* exitType(PyObject* args) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  if (!PyArg_UnpackTuple(args, "__exit__", 3, 3, &type, &value, &traceback)) return nullptr;
  return type;
}

// How fetchone reads and converts the rows of one result set (Fetch.cpp).
struct RowPlan;
// The parameters of a prepared text as calls bind them (QueryExecutor.hpp).
struct PreparedParameters;

// The cursor's own C++ state, allocated with it.
struct CursorState {
  std::string prepared_sql;  // the text last prepared with success
  bool has_prepared = false;
  // Counts the texts prepared: what a call learned of one goes back to the
  // cursor only while it is still the text prepared.
  std::uint64_t prepares = 0;
  // How the parameters of `prepared_sql` are described, kept from one call
  // to the next; null until a call described them, and dropped with the
  // text (forgetPrepared).
  std::shared_ptr<PreparedParameters> parameters;
  std::set<PyObject*> lob_set;      // LOB objects bound to the cursor, by address
  // Handles of LOB objects dropped while bound as parameters: their
  // statement waits for them, and the cursor's next sweep closes them.
  std::vector<TROBIX::TROBIX_LOB*> orphans;
  const void* described = nullptr;  // the result set `columns` belongs to
  std::vector<TROBIX::TROBIX_ColumnShape> columns;  // its columns' facts, read once per result set
  std::vector<char> buffer;  // reused for variable-length column values
  // How fetchone reads a row of `described`. Replaced by the fetch's
  // describe alone, in the connection's turn: a row without a LOB column
  // is made from it in that turn and holds no reference of its own.
  std::shared_ptr<RowPlan> plan;
  Py_ssize_t arraysize = 1;       // fetchmany's default number of rows
};

struct Cursor {
  PyObject_HEAD
  Connection* pyconn;                      // referenced
  TROBIX::TROBIX_PreparedStatement* prepared_statement;  // owned
  TROBIX::TROBIX_Statement* statement;                   // owned
  TROBIX::TROBIX_ResultSet* result_set;                  // the statement's; null without one
  CursorState* state;                                    // owned
  std::int64_t rowcount;
  bool is_after_scroll;
  bool has_warning;
  PyObject* warning;  // the cursor's own warning class, or null
};

// The SQL type of a LOB object that is bound to nothing.
constexpr int kUnknownSqlType = TROBIX_SQLTYPE_UNKNOWN;

enum LobState { LOB_INITIALIZED = 0, LOB_BOUND_TO_CURSOR = 1, LOB_CLOSED = 2 };

// A LOB object. While bound it holds a reference to its cursor and sits in
// the cursor's lob_set (which holds none back); the cursor closes it at its
// next execute, executemany, callproc, fetchone or close, and a fetched one
// also at nextset, which ends the result set its value came from.
struct Lob {
  PyObject_HEAD
  Cursor* pycur;               // referenced while bound; null otherwise
  int column_type;             // SQL type of the column or parameter; kUnknownSqlType when unbound
  int column_index;            // 1-based column or parameter number; 0 when unbound
  TROBIX::TROBIX_LOB* handle;  // owned; filled by the library
  LobState lob_state;
  bool parameter;  // bound as a parameter value (written), not fetched (read)
  // Let go by a rollback with its value unstored: its close() says so, as
  // its write() does, until it is bound again.
  bool dropped;
  // Where the next read or search without a position starts while the
  // handle has none: a read that finds no data (past the end) leaves the
  // handle without a position, yet the object stays readable, at the end.
  TROBIX_Length resume_position;
  // Where the next read or search without a position starts, whatever the
  // handle says: a read whose characters did not decode moved the handle,
  // not the object. 0 when the handle's position holds.
  TROBIX_Length kept_position;
};

extern PyTypeObject ConnectionType;
extern PyTypeObject CursorType;
extern PyTypeObject LobType;

// Module-wide objects, made once at import and kept for the process's life.
extern PyObject* ErrorClass;
extern PyObject* DecimalClass;
// create_decimal of a context of its own that holds every digit and exponent:
// a Decimal made by it from a number's text is the one Decimal(text) makes,
// without the look-up of the thread's context and the keyword parsing of the
// constructor on every fetched value.
extern PyObject* DecimalFromText;
// copy_decimal of the same context: the exact Decimal of an int, whose
// exponent is 0 as Decimal(text) gives it for the int's digits, taken as one
// argument without a tuple or a parse of the text.
extern PyObject* DecimalFromInteger;
extern TROBIX::TROBIX_Environment* Environment;

extern PyObject* ErrorClasses[kErrorKinds];  // by ErrorKind
// The class a failure of `code` is raised as: that of its kind
// (errorKindOf, ErrorKinds.hpp).
PyObject* classOfCode(long code);

// Raise voredede.Error with (code, text): the class and the instance carry
// `errorcode` and `errortext`, the instance also `sqlstate` (the error
// entry's SQL state, or None). The class raised is the subclass of Error
// the code's kind names. The text object is taken over. Return null.
PyObject* raiseError(long code, PyObject* text);
// The same as `cls` (a subclass of Error), with the SQL state given (null
// or empty: None).
PyObject* raiseErrorOf(PyObject* cls, long code, PyObject* text, const char* sqlstate);
// A failure the module found, of a kind its code 0 does not tell.
PyObject* raiseErrorOf(ErrorKind kind, long code, const char* format, ...);
PyObject* raiseError(long code, const char* format, ...);
PyObject* raiseError(TROBIX::TROBIX_ErrorHndl& error);
// One of the library's errors found by the module itself, raised as the
// library reports it: its number, SQL state and text, the table's format
// filled with the arguments (%d and %s only). Null.
PyObject* raiseLibraryError(TROBIX::ErrorCode code, ...);
// After a failed decode of text the server sent (a UnicodeDecodeError
// pending): raises the DataError -10427 that names `column` instead, as the
// library's conversions fail. Any other pending failure stays. Null.
[[gnu::cold, gnu::noinline]] PyObject* refuseUndecodable(int column);

// The SQL state of `error`'s current entry, copied for a raise after the
// list is gone (a connection released, the next slice sent); "" without one.
struct SqlState {
  char text[6] = {};
};
SqlState sqlStateOf(TROBIX::TROBIX_ErrorHndl& error);
// When the pending exception is a voredede.Error without `rowstatus`, sets
// that attribute to `states` (executemany's tuple of row outcomes, not
// taken over), so that a program can tell the rows that were stored from
// those to run again. Anything else pending is left as it is.
void attachRowStatus(PyObject* states);
// The end of a failed execution that has row outcomes: attaches `states`
// (taken over; null allowed) to the pending error as attachRowStatus does
// and returns null.
PyObject* failWithRowStatus(PyObject* states);
// Raise voredede.ProgrammingError for a call on a connection made from
// Python code that runs inside a call on it in this thread. Return null.
PyObject* raiseBusy();
// Records the warning on the cursor (its own warning class object).
void setWarning(Cursor* cursor, TROBIX::TROBIX_ErrorHndl& error);
// A text of the library (UTF-8, undecodable bytes replaced) as str.
PyObject* libraryText(const char* text);
// True when `length` bytes at `data` hold a zero byte. The library reads
// SQL texts, logon names and client information only up to their first
// zero byte, so such a text is refused before anything is sent.
bool hasNullCharacter(const char* data, Py_ssize_t length);

// Runs `body`, turning a C++ exception into MemoryError or Error; returns
// null when one was raised.
template <class F>
PyObject* guardCall(F body) {
  try {
    return body();
  } catch (const AlreadyRaised&) {
    return nullptr;
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (...) {
    // A thread that leaves the interpreter (see withoutInterpreter) is
    // unwound by no C++ exception, which is all current_exception knows:
    // that unwind must go on, or the process ends. (A handler naming its
    // type would bind a reference to the object it does not have.)
    if (!std::current_exception()) throw;
    return raiseError(0, "Internal error");
  }
}

// Connection and cursor types (Connection.cpp, Cursor.cpp).
bool readyConnectionType();
// Adds the module attributes, type objects and constructors PEP 249 names
// (DbApiNames.cpp); the exception classes are made before.
bool addDbApiNames(PyObject* module);
bool readyCursorType();
bool readyLobType();
// A new cursor over the two statements, referencing `connection`.
PyObject* newCursor(Connection* connection, TROBIX::TROBIX_Statement* statement,
                    TROBIX::TROBIX_PreparedStatement* prepared);
// closeLobs' work where the cursor holds LOB objects or handles; without
// `tell` the objects and handles are let go with no word to the server.
void closeLobsLeft(Cursor* cursor, bool tell = true);
// Closes the LOB objects bound to the cursor and empties its set. Every
// execute comes here, and nearly all find nothing to close.
inline void closeLobs(Cursor* cursor) {
  if (!cursor->state->lob_set.empty() || !cursor->state->orphans.empty()) closeLobsLeft(cursor);
}
// Closes the cursor's current result set, if any, with the interpreter lock
// released (closing may tell the server), and forgets it.
void forgetResultSet(Cursor* cursor);
// Makes `result_set` the cursor's current result set (null: none). The
// position a scroll left and the columns described belong to the one
// before and are forgotten: a new result set may sit at its address.
void setResultSet(Cursor* cursor, TROBIX::TROBIX_ResultSet* result_set);
// Applies the return-code rule of statement calls: raises for failures,
// records warnings; false when it raised.
bool checkStatement(Cursor* cursor, TROBIX_Retcode rc, TROBIX::TROBIX_Statement* statement);

// LOB objects (Lob.cpp). Binding first closes the object where it is
// bound, then resets it, then binds it to `cursor` (referenced) under the
// SQL type and the 1-based number; false after raising when the object is
// bound on another connection whose turn another thread holds. Closing
// tells the library only while the object is bound, unbinds it (from the
// cursor's set when `remove`) and returns the library's code.
bool bindLobToCursor(Cursor* cursor, int sqltype, int index, Lob* lob, bool parameter);
// After a call that ran no row: the LOB objects it bound as parameters
// got no value, and are no longer bound.
void unbindParameterLobs(Cursor* cursor);
TROBIX_Retcode closeLob(Lob* lob, bool remove);
// Ends, before a commit or rollback of `connection`, the statements still
// waiting for the LOB objects bound as parameters to its cursors (dropped
// ones included). A commit closes each, as the cursor's next execute would:
// the statement runs with the data written so far. False after raising the
// first close that failed; the commit must then not be sent. A rollback
// only unbinds them: their statements go with the transaction.
bool endParameterLobs(Connection* connection, bool commit);
// Closes (when `close`) and frees the handles of the cursor's dropped LOB
// objects.
bool endOrphans(Cursor* cursor, bool close);
// The LOB host type a column or parameter of a LOB SQL type is bound with:
// for reading (`read`), CLOB and NCLOB text comes as UTF-16LE.
TROBIX_HostType lobHostType(int sqltype, bool read);

// A LOB column of the current row (LobColumns.cpp): with `uselob` a bound
// LOB object, else the whole value (str, or bytes for a BLOB); None for
// NULL; null after raising.
PyObject* lobColumnValue(Cursor* c, int column, int sqltype, bool uselob);
// Asks for huge pages under the whole 2 MiB steps of a large buffer about to
// be filled: filling it then takes one fault per 2 MiB instead of one per
// page. Only a hint; memory stays as it is where it is refused.
void preferHugePages(void* data, std::size_t size);
// The most a read of a LOB's value allocates before its data comes: the
// length it would be sized by is the server's word, and a damaged one must
// not ask for memory no value holds.
constexpr TROBIX_Length kFirstReadBytes = TROBIX_Length{16} << 20;
// Once a read's buffer is full, it grows to this many times the data that
// came (never past the length): memory stays bounded by data that arrived,
// and a long value is copied once or twice rather than at every doubling.
// A grown buffer is new memory, never a resized one: a resize moves the
// pages without their huge-page advice, and the rest of the value then
// faults in page by page, several times slower than the copy.
constexpr TROBIX_Length kReadGrowth = 8;
// The room a read whose `delivered` units filled its buffer goes on with,
// for `n` units in all.
inline TROBIX_Length grownRoom(TROBIX_Length delivered, TROBIX_Length n) {
  return delivered > n / kReadGrowth ? n : kReadGrowth * delivered;
}
// A bytes object of `room` bytes, with huge pages asked for, holding the
// first `kept` bytes of `bytes`, which it takes the reference of; null
// after raising.
PyObject* grownBytes(PyObject* bytes, TROBIX_Length kept, TROBIX_Length room);
// The same for UTF-16 text: `buffer` replaced by one of `units` code units,
// with huge pages asked for, holding its first `kept` units (none for a
// first buffer).
void grownUnits(std::unique_ptr<char[]>& buffer, TROBIX_Length kept, TROBIX_Length units);
// The str of `units` UTF-16LE code units with their pairs joined, as the
// interpreter's strict decoder makes it (Utf16.cpp); null after raising its
// error for text that does not decode.
PyObject* textFromUtf16(const char* data, Py_ssize_t units);
// The str of `n` bytes of NCHAR text as the reply carries it (Cesu8.cpp),
// the same str the reading of its UTF-16 units makes: true with `text` set
// (null after raising), or false, with nothing raised, for bytes that
// reading refuses or that fail its decoding; those are for it to report.
bool textFromCesu8(const char* data, Py_ssize_t n, PyObject*& text);

// Fetch and description methods (Fetch.cpp).
PyObject* cursorFetchone(Cursor* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* cursorAbsolute(Cursor* self, PyObject* args, PyObject* kwargs);
PyObject* cursorRelative(Cursor* self, PyObject* args, PyObject* kwargs);
PyObject* cursorDescription(Cursor* self, PyObject*);
// PEP 249's reading calls: the rows as a list, read in the library in one
// turn; iteration's next row (null at the end); the description attribute,
// a tuple that gives itself when called as the method it was.
PyObject* cursorFetchall(Cursor* self, PyObject*);
PyObject* cursorFetchmany(Cursor* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* cursorNext(PyObject* self);
PyObject* cursorDescriptionAttribute(Cursor* self, void*);
bool readyDescriptionType();
PyObject* cursorDescriptionExt(Cursor* self, PyObject*);
PyObject* cursorParameterDescription(Cursor* self, PyObject*);

// Date and time values through the interpreter's datetime interface
// (DateTime.cpp, the one file that imports it).
bool importDateTime();
bool isDateTime(PyObject* o);
// A datetime subclass value that is not equal to itself: pandas' NaT.
bool isNotATime(PyObject* o);
bool isDate(PyObject* o);
bool isTime(PyObject* o);
void toTimestamp(PyObject* o, SQL_TIMESTAMP_STRUCT& ts);  // also for a date
void toDate(PyObject* o, SQL_DATE_STRUCT& d);
void toTime(PyObject* o, SQL_TIME_STRUCT& t);
// A zero date (year, month or day 0) reads as None. Any other value Python
// cannot hold (a day only the Julian calendar has, a day the month lacks,
// 24:00:00, a time past 9999-12-31) is refused as an illegal value of its
// kind, with the 1-based column or parameter `number`.
PyObject* fromTimestamp(const SQL_TIMESTAMP_STRUCT& ts, int number);
PyObject* fromDate(const SQL_DATE_STRUCT& d, int number);
PyObject* fromTime(const SQL_TIME_STRUCT& t, int number);
// The one answer to a date or time value that is no value of its kind, or
// one Python cannot hold, at bind and at fetch alike: the library's own
// error for an illegal DATE, TIME or TIMESTAMP value of parameter or column
// `number` (DataError, its number, SQL state and text). Null.
enum class DateTimeKind { kDate, kTime, kTimestamp };
[[gnu::cold, gnu::noinline]] PyObject* refuseIllegalDateTime(DateTimeKind kind, int number);
// Whether a time text reads as the end of the day (24:00:00 or the leap
// second 23:59:60), which the library stores and Python cannot read back.
bool isEndOfDayText(const char* data, std::size_t length);

}  // namespace voredede
