// The cursor object: running SQL (execute, executemany, callproc), moving
// to the next result, closing, and the small state queries. Fetching and
// descriptions are in Fetch.cpp, binding in QueryExecutor.cpp and
// InputForms.cpp.

#include <cstring>
#include <new>
#include <vector>

#include "Interfaces/PythonDBAPI/Docstrings.hpp"
#include "Interfaces/PythonDBAPI/ParameterLists.hpp"
#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/PythonDBAPI/QueryExecutor.hpp"
#include "Interfaces/TROBIX/impl/handles/DirectExecute.hpp"

namespace voredede {

PyTypeObject CursorType;

// Defined here for its one caller below, in whose frame it runs.
[[gnu::always_inline]] inline TROBIX_Retcode QueryExecutor::executeDirect(Cursor* cursor, bool scrollable, PyObject* operation,
                                           TROBIX::TROBIX_ResultSet** resultset) {
  *resultset = nullptr;
  // Only a prepare sets any of what forgetPrepared drops, and sets the flag.
  if (cursor->state->has_prepared) forgetPrepared(*cursor->state);
  // The result set before is closed in the same release of the interpreter
  // lock as the execute (closing may tell the server), and whether or not
  // the text is taken: it is forgotten either way, as forgetResultSet does.
  TROBIX::TROBIX_ResultSet* previous = cursor->result_set;
  if (previous != nullptr) setResultSet(cursor, nullptr);
  const char* sql = nullptr;
  Py_ssize_t length = 0;
  TROBIX_StringEncoding encoding = TROBIX_StringEncodingType::Ascii;
  bool taken;
  if (PyUnicode_Check(operation) && PyUnicode_IS_COMPACT_ASCII(operation)) {
    // Nearly every text is ASCII, whose characters are its UTF-8 bytes: read
    // in place, and searched for a zero byte here. One with a zero byte is
    // refused as sqlText refuses it.
    sql = static_cast<const char*>(PyUnicode_DATA(operation));
    length = PyUnicode_GET_LENGTH(operation);
    encoding = TROBIX_StringEncodingType::UTF8;
    taken = length == 0 || std::memchr(sql, '\0', static_cast<std::size_t>(length)) == nullptr ||
            sqlText(operation, sql, length, encoding);
  } else {
    taken = sqlText(operation, sql, length, encoding);
  }
  TROBIX::TROBIX_Statement* statement = cursor->statement;
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  TROBIX_Int8 rows = -1;
  withoutInterpreter([&] {
    if (taken) {
      rc = TROBIX::TROBIX_DirectExecute::run(
          statement, previous, sql, length, encoding,
          scrollable ? TROBIX::TROBIX_Statement::SCROLL_INSENSITIVE : TROBIX::TROBIX_Statement::FORWARD_ONLY, &rows,
          resultset);
    } else {
      // A close that fails changes nothing here: the server drops the
      // result set with the statement.
      if (previous != nullptr) (void)previous->close();
      statement->clearBatch();
    }
  });
  if (!taken) return TROBIX_NOT_OK;
  cursor->rowcount = rows;
  return rc;
}

namespace {

Cursor* self(PyObject* o) { return reinterpret_cast<Cursor*>(o); }

// Applies the return-code rule and takes the statement's result set.
PyObject* finishExecute(Cursor* c, TROBIX_Retcode rc, TROBIX::TROBIX_Statement* statement) {
  if (!checkStatement(c, rc, statement)) return nullptr;
  setResultSet(c, keepingInterpreter([statement] { return statement->getResultSet(); }));
  Py_RETURN_TRUE;
}

// After a call with output parameters: re-reads what was cut, raises the
// failures and returns the parameter values.
PyObject* finishCall(Cursor* c, QueryExecutor& executor, TROBIX_Retcode rc, PyObject* parameters) {
  TROBIX::TROBIX_PreparedStatement* prepared = c->prepared_statement;
  if (rc == TROBIX_DATA_TRUNC || rc == TROBIX_OVERFLOW) {
    rc = executor.fetchTruncatedOutputParameters();
    if (PyErr_Occurred()) return nullptr;
  }
  if (rc == TROBIX_INVALID_OBJECT) return raiseError(0, "Internal error: invalid statement object");
  if (rc == TROBIX_NOT_OK || rc < 0) return raiseError(errorOf(prepared));
  if (rc == TROBIX_SUCCESS_WITH_INFO) setWarning(c, errorOf(prepared));
  setResultSet(c, keepingInterpreter([prepared] { return prepared->getResultSet(); }));
  return executor.getParameters(parameters);
}

// Binds one row tuple after a successful prepare; false after raising.
bool bindRows(QueryExecutor& executor, PyObject* rows, bool single) {
  const std::size_t n = single ? 1 : static_cast<std::size_t>(PyTuple_GET_SIZE(rows));
  if (!executor.prepareBatch(n)) return false;
  for (std::size_t r = 0; r < n; ++r) {
    PyObject* row = single ? rows : PyTuple_GET_ITEM(rows, static_cast<Py_ssize_t>(r));
    if (!executor.prepareParameters(row, r)) return false;
  }
  return executor.bindParameters();
}

bool isText(PyObject* o) { return PyUnicode_Check(o) || PyBytes_Check(o); }

// Lets go of the LOB objects a call bound before it was refused; null, for
// the exception already raised.
PyObject* unbindLobsOfRefusedCall(Cursor* c) {
  unbindParameterLobs(c);
  return nullptr;
}

// The outcome of an executed call, with its LOB objects let go when the
// server refused it. The refusal is taken first: the close of a let-go
// handle records an error of its own over the statement's.
PyObject* afterExecute(Cursor* c, TROBIX_Retcode rc, PyObject* result) {
  if (rc != TROBIX_NOT_OK) return result;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  unbindParameterLobs(c);
  PyErr_Restore(type, value, traceback);
  return result;
}

PyObject* execute(PyObject* o, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  Cursor* c = self(o);
  static const char* kKeywords[] = {"operation", "parameters", "iscall", "scrollable", nullptr};
  PyObject* operation = nullptr;
  PyObject* parameters = nullptr;
  unsigned char iscall = 0;
  unsigned char scrollable = 0;
  // The text alone or with its parameters, by position, is the usual call:
  // two objects the parser would take as they are.
  if ((nargs == 1 || nargs == 2) && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0)) {
    operation = args[0];
    if (nargs == 2) parameters = args[1];
  } else if (!parseFastCall(args, nargs, kwnames, "O|Obb:execute", kKeywords, &operation, &parameters, &iscall,
                            &scrollable)) {
    return nullptr;
  }
  if (operation == nullptr || operation == Py_None) {
    return raiseError(0, "operation[,parameters][,iscall] is necessary");
  }
  if (!isText(operation)) return raiseError(0, "'operation' argument must be a string.");
  // Any list of parameters binds as its tuple (ParameterLists.hpp).
  PyObject* listed = nullptr;
  if (parameters != nullptr && parameters != Py_None && !PyTuple_Check(parameters)) {
    listed = parameterTuple(parameters);
    if (listed == nullptr) return nullptr;
    parameters = listed;
  }
  PyObject* result = guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    c->is_after_scroll = false;
    c->has_warning = false;
    closeLobs(c);
    c->rowcount = -1;
    if (parameters == nullptr || parameters == Py_None) {
      TROBIX::TROBIX_ResultSet* resultset = nullptr;
      const TROBIX_Retcode rc = QueryExecutor::executeDirect(c, scrollable != 0, operation, &resultset);
      // Only a text refused raises, and it fails the call.
      if (rc != TROBIX_OK) return PyErr_Occurred() ? nullptr : finishExecute(c, rc, c->statement);
      setResultSet(c, resultset);
      Py_RETURN_TRUE;
    }
    if (!PyTuple_Check(parameters)) {
      return refuseParameters(parameters, "'parameters' argument should be a tuple or a dictionary");
    }
    QueryExecutor executor(c, scrollable != 0);
    TROBIX_Retcode rc = executor.prepareText(operation);
    if (PyErr_Occurred() || !checkStatement(c, rc, c->prepared_statement)) return nullptr;
    // A LOB object of a call refused before or at its execute has no value
    // to write: it is let go, as new.
    if (!bindRows(executor, parameters, true)) return unbindLobsOfRefusedCall(c);
    rc = executor.executePrepared();
    if (iscall == 0) return afterExecute(c, rc, finishExecute(c, rc, c->prepared_statement));
    return afterExecute(c, rc, finishCall(c, executor, rc, parameters));
  });
  Py_XDECREF(listed);
  return result;
}

PyObject* executemanyRows(Cursor* c, PyObject* args);
PyObject* executemanyInTurn(Cursor* c, PyObject* args, PyObject* first);

PyObject* executemanyOf(PyObject* o, PyObject* args);

PyObject* executemany(PyObject* o, PyObject* args) {
  // Rows from any iterable, each any list of parameters, bind as a tuple of
  // tuples (ParameterLists.hpp). A text to run comes first: other objects
  // are refused before the rows are looked at.
  if (PyTuple_GET_SIZE(args) != 2 || !isText(PyTuple_GET_ITEM(args, 0))) return executemanyOf(o, args);
  PyObject* given = PyTuple_GET_ITEM(args, 1);
  PyObject* rows = rowTuples(given);
  if (rows == nullptr) return nullptr;
  if (rows == given) {
    Py_DECREF(rows);
    return executemanyOf(o, args);
  }
  PyObject* tupled = PyTuple_Pack(2, PyTuple_GET_ITEM(args, 0), rows);
  Py_DECREF(rows);
  if (tupled == nullptr) return nullptr;
  PyObject* result = executemanyOf(o, tupled);
  Py_DECREF(tupled);
  return result;
}

PyObject* executemanyOf(PyObject* o, PyObject* args) {
  PyObject* result = executemanyRows(self(o), args);
  // A failure that left no outcome of its rows ran none of them.
  const Py_ssize_t argc = PyTuple_GET_SIZE(args);
  PyObject* rows = argc == 1 || argc == 2 ? PyTuple_GET_ITEM(args, argc - 1) : nullptr;
  if (result == nullptr && rows != nullptr && PyTuple_Check(rows)) {
    PyObject* states = PyTuple_New(PyTuple_GET_SIZE(rows));
    for (Py_ssize_t k = 0; states != nullptr && k < PyTuple_GET_SIZE(rows); ++k) {
      Py_INCREF(Py_False);
      PyTuple_SET_ITEM(states, k, Py_False);
    }
    return failWithRowStatus(states);
  }
  return result;
}

PyObject* executemanyRows(Cursor* c, PyObject* args) {
  const Py_ssize_t argc = PyTuple_GET_SIZE(args);
  if (argc != 1 && argc != 2) return raiseError(0, "query[,(parameters[,parameters])] is necessary");
  PyObject* first = PyTuple_GET_ITEM(args, 0);
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    PyObject* result = executemanyInTurn(c, args, first);
    if (result == nullptr) unbindParameterLobs(c);
    return result;
  });
}

PyObject* executemanyInTurn(Cursor* c, PyObject* args, PyObject* first) {
  const Py_ssize_t argc = PyTuple_GET_SIZE(args);
  {
    closeLobs(c);
    c->rowcount = -1;
    c->is_after_scroll = false;
    c->has_warning = false;
    QueryExecutor executor(c, false);
    if (argc == 1) {
      if (!PyTuple_Check(first)) return raiseError(0, "First argument must be a tuple.");
      TROBIX::TROBIX_Statement* statement = c->statement;
      forgetPrepared(*c->state);
      forgetResultSet(c);
      // A batch has no result to scroll: the setting of an earlier
      // scrollable execute must not refuse it. Both are kept in the client.
      keepingInterpreter([statement] {
        statement->clearBatch();
        statement->setResultSetType(TROBIX::TROBIX_Statement::FORWARD_ONLY);
      });
      // An empty batch still goes to the library, which sends nothing and
      // answers for the statement and its connection (a closed one fails).
      // Its row count and row states would be those of an earlier
      // execution: no text ran, so no row is reported and none counted.
      if (PyTuple_GET_SIZE(first) == 0) {
        const TROBIX_Retcode rc = withoutInterpreter([statement] { return statement->executeBatch(); });
        if (!checkStatement(c, rc, statement)) return nullptr;
        c->rowcount = 0;
        return PyTuple_New(0);
      }
      TROBIX_Retcode rc = TROBIX_OK;
      for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(first) && rc == TROBIX_OK; ++i) {
        const char* sql = nullptr;
        Py_ssize_t length = 0;
        TROBIX_StringEncoding encoding = TROBIX_StringEncodingType::Ascii;
        if (!sqlText(PyTuple_GET_ITEM(first, i), sql, length, encoding)) return nullptr;
        rc = keepingInterpreter([&] { return statement->addBatch(sql, length, encoding); });
      }
      if (rc == TROBIX_OK) {
        std::int64_t rows = -1;
        withoutInterpreter([&] {
          rc = statement->executeBatch();
          rows = statement->getRowsAffected();
        });
        c->rowcount = rows;
        return finishTextBatch(c, rc, statement);
      }
      if (!checkStatement(c, rc, statement)) return nullptr;
      return rowStatusTuple(statement);
    }
    PyObject* rows = PyTuple_GET_ITEM(args, 1);
    if (!isText(first)) return raiseError(0, "First argument must be a string.");
    if (!PyTuple_Check(rows)) return refuseParameters(rows, "Second argument should be a tuple or a dictionary");
    TROBIX_Retcode rc = executor.prepareText(first);
    if (PyErr_Occurred() || !checkStatement(c, rc, c->prepared_statement)) return nullptr;
    // No rows, no execution: the statement still holds the bindings of an
    // earlier call, whose buffers are gone.
    if (PyTuple_GET_SIZE(rows) == 0) {
      c->rowcount = 0;
      return PyTuple_New(0);
    }
    return executor.executeMany(rows);
  }
}

PyObject* callproc(PyObject* o, PyObject* args) {
  Cursor* c = self(o);
  const Py_ssize_t argc = PyTuple_GET_SIZE(args);
  if (argc != 1 && argc != 2) return raiseError(0, "procname[,parameters] is necessary");
  PyObject* name = PyTuple_GET_ITEM(args, 0);
  PyObject* parameters = argc == 2 ? PyTuple_GET_ITEM(args, 1) : nullptr;
  // Any list of parameters binds as its tuple (ParameterLists.hpp), once
  // the text to run is one.
  PyObject* listed = nullptr;
  if (parameters != nullptr && !PyTuple_Check(parameters) && isText(name)) {
    listed = parameterTuple(parameters);
    if (listed == nullptr) return nullptr;
    parameters = listed;
  }
  PyObject* result = guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    closeLobs(c);
    c->rowcount = -1;
    c->has_warning = false;
    QueryExecutor executor(c, false);
    if (!isText(name)) return raiseError(0, "First argument must be a string.");
    if (parameters != nullptr && !PyTuple_Check(parameters)) {
      return refuseParameters(parameters, "Second argument should be a tuple or a dictionary");
    }
    TROBIX_Retcode rc = executor.prepareText(name);
    if (PyErr_Occurred()) return nullptr;
    if (rc == TROBIX_NOT_OK) return raiseError(errorOf(c->prepared_statement));
    if (rc == TROBIX_SUCCESS_WITH_INFO) setWarning(c, errorOf(c->prepared_statement));
    // Without parameters the call is bound as one row of none: a statement
    // that has parameters is refused, and one without runs once, never
    // with the bindings or the batch size of an earlier call.
    PyObject* noParameters = parameters != nullptr ? nullptr : PyTuple_New(0);
    if (parameters == nullptr && noParameters == nullptr) return nullptr;
    const bool bound = bindRows(executor, parameters != nullptr ? parameters : noParameters, true);
    Py_XDECREF(noParameters);
    if (!bound) return unbindLobsOfRefusedCall(c);
    rc = executor.executePrepared();
    return afterExecute(c, rc, finishCall(c, executor, rc, parameters));
  });
  Py_XDECREF(listed);
  return result;
}

// Closes the LOB objects that hold values of the current result set and
// takes them out of the set; LOB objects bound as parameters stay bound, so
// the caller can still write and close them.
void closeFetchedLobs(Cursor* cursor) {
  std::vector<PyObject*> fetched;
  for (PyObject* lob : cursor->state->lob_set) {
    if (!reinterpret_cast<Lob*>(lob)->parameter) fetched.push_back(lob);
  }
  // A close lets other threads run: each object stays alive until all are
  // closed, and none is in the set any more by then.
  for (PyObject* lob : fetched) {
    Py_INCREF(lob);
    cursor->state->lob_set.erase(lob);
  }
  for (PyObject* lob : fetched) {
    static_cast<void>(closeLob(reinterpret_cast<Lob*>(lob), false));  // its result set closes now: the close is moot
  }
  for (PyObject* lob : fetched) Py_DECREF(lob);
}

PyObject* nextset(PyObject* o, PyObject*) {
  Cursor* c = self(o);
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    TROBIX::TROBIX_Statement* statement =
        c->state->has_prepared ? static_cast<TROBIX::TROBIX_Statement*>(c->prepared_statement) : c->statement;
    c->has_warning = false;
    // Fetched LOB objects belong to the result set that closes now.
    closeFetchedLobs(c);
    const TROBIX_Retcode rc = withoutInterpreter(
        [statement] { return statement->getMoreResults(TROBIX::TROBIX_Statement::CLOSE_CURRENT_RESULT, false); });
    setResultSet(c, nullptr);
    if (rc == TROBIX_NO_DATA_FOUND) Py_RETURN_NONE;
    if (rc == TROBIX_SUCCESS_WITH_INFO) setWarning(c, errorOf(statement));
    if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return raiseError(errorOf(statement));
    setResultSet(c, keepingInterpreter([statement] { return statement->getResultSet(); }));
    Py_RETURN_TRUE;
  });
}

PyObject* close(PyObject* o, PyObject*) {
  Cursor* c = self(o);
  return guardCall([&]() -> PyObject* {
    // Ends what the cursor holds, also once its connection is closed.
    Turn turn(c->pyconn, Turn::EvenClosed);
    forgetResultSet(c);
    closeLobs(c);
    Py_RETURN_NONE;
  });
}

PyObject* getRowsAffected(PyObject* o, PyObject*) { return PyLong_FromLongLong(self(o)->rowcount); }

PyObject* hasResultSet(PyObject* o, PyObject*) { return PyBool_FromLong(self(o)->result_set != nullptr); }

PyObject* setfetchsize(PyObject* o, PyObject* args) {
  Cursor* c = self(o);
  int size = 0;
  if (!PyArg_ParseTuple(args, "i:setfetchsize", &size)) return nullptr;
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    TROBIX::TROBIX_ResultSet* rs = c->result_set;
    if (rs != nullptr && keepingInterpreter([rs, size] { return rs->setFetchSize(size); }) != TROBIX_OK)
      return raiseError(errorOf(c->result_set));
    Py_RETURN_NONE;
  });
}

PyObject* isconnected(PyObject* o, PyObject*) { return PyBool_FromLong(self(o)->pyconn->isconnected); }

PyObject* getHoldability(PyObject* o, PyObject*) {
  Cursor* c = self(o);
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    switch (keepingInterpreter([c] { return c->statement->getResultSetHoldability(); })) {
      case TROBIX::TROBIX_Statement::CURSOR_HOLD_OVER_COMMIT: return PyLong_FromLong(0);
      case TROBIX::TROBIX_Statement::CURSOR_CLOSE_ON_COMMIT: return PyLong_FromLong(1);
      default: Py_RETURN_NONE;
    }
  });
}

PyObject* setHoldability(PyObject* o, PyObject* args) {
  Cursor* c = self(o);
  int type = 0;
  if (!PyArg_ParseTuple(args, "i:set_resultset_holdability", &type)) return nullptr;
  if (type != 0 && type != 1) return raiseError(0, "Invalid holdability type[%d]", type);
  const auto holdability =
      type == 0 ? TROBIX::TROBIX_Statement::CURSOR_HOLD_OVER_COMMIT : TROBIX::TROBIX_Statement::CURSOR_CLOSE_ON_COMMIT;
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    keepingInterpreter([c, holdability] {
      c->statement->setResultSetHoldability(holdability);
      c->prepared_statement->setResultSetHoldability(holdability);
    });
    Py_RETURN_NONE;
  });
}

PyObject* haswarning(PyObject* o, PyObject*) { return PyBool_FromLong(self(o)->has_warning); }

PyObject* getwarning(PyObject* o, PyObject*) {
  Cursor* c = self(o);
  if (!c->has_warning || c->warning == nullptr) Py_RETURN_NONE;
  Py_INCREF(c->warning);
  return c->warning;
}

PyObject* clearwarning(PyObject* o, PyObject*) {
  self(o)->has_warning = false;
  Py_RETURN_NONE;
}

// PEP 249's sizes: accepted and not used, as the values' own types say
// how they are bound and read.
PyObject* setinputsizes(PyObject*, PyObject* args) {
  PyObject* sizes = nullptr;
  if (!PyArg_ParseTuple(args, "O:setinputsizes", &sizes)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* setoutputsize(PyObject*, PyObject* args) {
  PyObject* size = nullptr;
  PyObject* column = nullptr;
  if (!PyArg_ParseTuple(args, "O|O:setoutputsize", &size, &column)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* enter(PyObject* o, PyObject*) { return Py_NewRef(o); }

// The end of a with block closes the cursor and lets an exception go on.
PyObject* exit(PyObject* o, PyObject* args) {
  PyObject* type = exitType(args);
  if (type == nullptr) return nullptr;
  PyObject* closed = close(o, nullptr);
  if (closed == nullptr) return nullptr;
  Py_DECREF(closed);
  Py_RETURN_FALSE;
}

// A query's count of rows is not known before its last row is read: -1,
// where get_rows_affected() gives the library's count.
PyObject* getRowcount(PyObject* o, void*) {
  const Cursor* c = self(o);
  return PyLong_FromLongLong(c->result_set != nullptr ? -1 : c->rowcount);
}

PyObject* getArraysize(PyObject* o, void*) { return PyLong_FromSsize_t(self(o)->state->arraysize); }

int setArraysize(PyObject* o, PyObject* value, void*) {
  if (value == nullptr) {
    PyErr_SetString(PyExc_AttributeError, "arraysize cannot be deleted");
    return -1;
  }
  const Py_ssize_t size = PyNumber_AsSsize_t(value, PyExc_OverflowError);
  if (size == -1 && PyErr_Occurred()) return -1;
  if (size < 1) {
    PyErr_SetString(PyExc_ValueError, "arraysize must be 1 or more");
    return -1;
  }
  self(o)->state->arraysize = size;
  return 0;
}

PyObject* getConnection(PyObject* o, void*) { return Py_NewRef(reinterpret_cast<PyObject*>(self(o)->pyconn)); }

PyObject* getDescription(PyObject* o, void*) { return cursorDescriptionAttribute(self(o), nullptr); }

PyGetSetDef kGetSet[] = {
    {"description", getDescription, nullptr, doc::kDescriptionAttribute, nullptr},
    {"rowcount", getRowcount, nullptr, doc::kRowcount, nullptr},
    {"arraysize", getArraysize, setArraysize, doc::kArraysize, nullptr},
    {"connection", getConnection, nullptr, doc::kCursorConnection, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

void dealloc(PyObject* o) {
  Cursor* c = self(o);
  c->pyconn->lock->cursors.erase(c);
  // Once the interpreter ends, the thread that carries the session may no
  // longer run: the values are let go untold, as the session is dropped
  // below (the server drops a value left unfinished with its transaction).
  const bool tell = !interpreterEnding();
  CallLock& lock = *c->pyconn->lock;
  // A cursor may die inside another connection's call (the last reference
  // dropped there), or while another thread's call waits on its own, so it
  // never waits for its own connection's turn, which could wait for that
  // call: when the turn is taken, the holder closes the values of the LOB
  // objects dropped unclosed and then releases the statements (and with
  // them the result set) at its end.
  if (lock.tryAcquire(true)) {
    // A bound LOB object holds a reference to its cursor: none is left.
    if (!c->state->lob_set.empty() || !c->state->orphans.empty()) closeLobsLeft(c, tell);
    TROBIX::TROBIX_Connection* connection = c->pyconn->connection;
    // Once the interpreter ends, a daemon thread that carries the session
    // no longer runs: the session is dropped, and nothing below waits on
    // it (the connection's end would drop it all the same).
    if (interpreterEnding()) withoutInterpreter([connection] { (void)connection->disconnect(); });
    forgetResultSet(c);
    TROBIX::TROBIX_Statement* prepared = c->prepared_statement;
    TROBIX::TROBIX_Statement* statement = c->statement;
    // Releasing a statement may close its result set on the server.
    withoutInterpreter([&] {
      connection->releaseStatement(prepared);
      connection->releaseStatement(statement);
    });
    lock.release();
  } else {
    // A bound LOB object holds a reference to its cursor: only the handles
    // of the objects dropped unclosed are left, each taken by the turn.
    for (TROBIX::TROBIX_LOB* handle : c->state->orphans) lock.defer(handle, tell);
    c->state->orphans.clear();
    lock.defer(c->prepared_statement);
    lock.defer(c->statement);
  }
  Py_DECREF(reinterpret_cast<PyObject*>(c->pyconn));
  for (TROBIX::TROBIX_LOB* handle : c->state->orphans) delete handle;
  delete c->state;
  Py_XDECREF(c->warning);
  PyObject_Free(o);
}

template <class F>
PyCFunction method(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef kMethods[] = {
    {"execute", method(execute), METH_FASTCALL | METH_KEYWORDS, doc::kExecute},
    {"executemany", executemany, METH_VARARGS, doc::kExecutemany},
    {"fetchone", method(cursorFetchone), METH_FASTCALL | METH_KEYWORDS, doc::kFetchone},
    {"absolute", method(cursorAbsolute), METH_VARARGS | METH_KEYWORDS, doc::kAbsolute},
    {"relative", method(cursorRelative), METH_VARARGS | METH_KEYWORDS, doc::kRelative},
    {"close", close, METH_NOARGS, doc::kCursorClose},
    {"get_rows_affected", getRowsAffected, METH_NOARGS, doc::kGetRowsAffected},
    {"has_result_set", hasResultSet, METH_NOARGS, doc::kHasResultSet},
    {"description_ext", method(cursorDescriptionExt), METH_NOARGS, doc::kDescriptionExt},
    {"parameter_description", method(cursorParameterDescription), METH_NOARGS, doc::kParameterDescription},
    {"haswarning", haswarning, METH_NOARGS, doc::kHaswarning},
    {"getwarning", getwarning, METH_NOARGS, doc::kGetwarning},
    {"clearwarning", clearwarning, METH_NOARGS, doc::kClearwarning},
    {"callproc", callproc, METH_VARARGS, doc::kCallproc},
    {"nextset", nextset, METH_NOARGS, doc::kNextset},
    {"setfetchsize", setfetchsize, METH_VARARGS, doc::kSetfetchsize},
    {"isconnected", isconnected, METH_NOARGS, doc::kIsconnected},
    {"get_resultset_holdability", getHoldability, METH_NOARGS, doc::kGetHoldability},
    {"set_resultset_holdability", setHoldability, METH_VARARGS, doc::kSetHoldability},
    {"fetchall", method(cursorFetchall), METH_NOARGS, doc::kFetchall},
    {"fetchmany", method(cursorFetchmany), METH_FASTCALL | METH_KEYWORDS, doc::kFetchmany},
    {"setinputsizes", setinputsizes, METH_VARARGS, doc::kSetinputsizes},
    {"setoutputsize", setoutputsize, METH_VARARGS, doc::kSetoutputsize},
    {"__enter__", enter, METH_NOARGS, doc::kCursorEnter},
    {"__exit__", exit, METH_VARARGS, doc::kCursorExit},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

void forgetResultSet(Cursor* c) {
  if (c->result_set != nullptr) {
    TROBIX::TROBIX_ResultSet* rs = c->result_set;
    // Closing may tell the server; the rest of the cursor waits its turn.
    // A close that fails changes nothing here: the result set is forgotten
    // either way, and the server drops it with the statement.
    withoutInterpreter([rs] { (void)rs->close(); });
    setResultSet(c, nullptr);
  }
}

bool checkStatement(Cursor* cursor, TROBIX_Retcode rc, TROBIX::TROBIX_Statement* statement) {
  if (rc == TROBIX_INVALID_OBJECT) {
    raiseError(0, "Internal error: invalid statement object");
    return false;
  }
  if (rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW || rc < 0) {
    raiseError(errorOf(statement));
    return false;
  }
  if (rc == TROBIX_SUCCESS_WITH_INFO) setWarning(cursor, errorOf(statement));
  return true;
}

void setResultSet(Cursor* cursor, TROBIX::TROBIX_ResultSet* result_set) {
  cursor->result_set = result_set;
  cursor->is_after_scroll = false;
  cursor->state->described = nullptr;
}

void closeLobsLeft(Cursor* cursor, bool tell) {
  // The set is emptied first: closing unbinds each object from the cursor.
  // The set holds no references, and a close lets other threads run, so
  // each object is kept alive until all are closed.
  std::set<PyObject*> lobs;
  lobs.swap(cursor->state->lob_set);
  for (PyObject* lob : lobs) Py_INCREF(lob);
  // Untold, an object is closed before its close could reach the server.
  if (!tell) {
    for (PyObject* lob : lobs) reinterpret_cast<Lob*>(lob)->lob_state = LOB_CLOSED;
  }
  // Cleanup of a cursor that is closing: each object is unbound whatever
  // the close answers, and there is no caller left to hear a failure.
  for (PyObject* lob : lobs) (void)closeLob(reinterpret_cast<Lob*>(lob), false);
  for (PyObject* lob : lobs) Py_DECREF(lob);
  // A handle whose close failed stays for the next sweep; a cursor that
  // goes frees it with its state.
  static_cast<void>(endOrphans(cursor, tell));
}

PyObject* newCursor(Connection* connection, TROBIX::TROBIX_Statement* statement,
                    TROBIX::TROBIX_PreparedStatement* prepared) {
  CursorState* state = new (std::nothrow) CursorState();
  Cursor* c = state == nullptr ? nullptr : PyObject_New(Cursor, &CursorType);
  // The connection finds its cursors' LOB objects through its list.
  if (c != nullptr) {
    try {
      connection->lock->cursors.insert(c);
    } catch (const std::bad_alloc&) {
      PyObject_Free(c);
      c = nullptr;
    }
  }
  if (c == nullptr) {
    delete state;
    TROBIX::TROBIX_Connection* owner = connection->connection;
    withoutInterpreter([&] {
      owner->releaseStatement(statement);
      owner->releaseStatement(prepared);
    });
    return PyErr_NoMemory();
  }
  Py_INCREF(reinterpret_cast<PyObject*>(connection));
  c->pyconn = connection;
  c->statement = statement;
  c->prepared_statement = prepared;
  c->result_set = nullptr;
  c->state = state;
  c->rowcount = -1;
  c->is_after_scroll = false;
  c->has_warning = false;
  c->warning = nullptr;
  return reinterpret_cast<PyObject*>(c);
}

bool readyCursorType() {
  PyTypeObject& t = CursorType;
  Py_SET_REFCNT(&t, 1);
  t.tp_name = "voredede.Cursor";
  t.tp_basicsize = sizeof(Cursor);
  t.tp_dealloc = dealloc;
  t.tp_getattro = PyObject_GenericGetAttr;
  // No tp_new and no subclasses: cursors come from Connection.cursor() alone.
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_doc = doc::kCursorType;
  t.tp_methods = kMethods;
  t.tp_getset = kGetSet;
  t.tp_iter = PyObject_SelfIter;
  t.tp_iternext = cursorNext;
  return readyDescriptionType() && PyType_Ready(&t) == 0;
}

}  // namespace voredede
