// The connection object: transactions, auto-commit, cancellation, client
// information, properties and the factory of cursors, each a thin call of
// the library connection.

#include <cstring>

#include "Interfaces/PythonDBAPI/Docstrings.hpp"
#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

namespace voredede {

PyTypeObject ConnectionType;

bool CallLock::acquireContended(std::thread::id me) {
  // Only Python code run inside a call of this thread gets here holding
  // the turn: the outer call's statement, result set or LOB objects may be
  // in the middle of their use.
  if (m_owner.load(std::memory_order_relaxed) == me) {
    raiseBusy();
    return false;
  }
  if (!tryLock()) withoutInterpreter([this] { lockWaiting(); });
  m_owner.store(me, std::memory_order_relaxed);
  m_depth = 1;
  return true;
}

void CallLock::lockWaiting() {
  std::unique_lock<std::mutex> guard(m_waitMutex);
  // Marked before each sleep: the release that frees the turn then wakes
  // this thread, and it cannot come between the mark and the sleep, as it
  // takes m_waitMutex first. A turn taken so stays marked, which costs its
  // release no more than a wake-up of nobody.
  while (m_state.exchange(kTakenWithWaiters, std::memory_order_acquire) != kFree) m_waitCondition.wait(guard);
}

void CallLock::wakeOne() {
  {
    std::lock_guard<std::mutex> guard(m_waitMutex);
  }
  m_waitCondition.notify_one();
}

bool CallLock::tryAcquire(bool reenter) {
  const std::thread::id me = std::this_thread::get_id();
  if (m_owner.load(std::memory_order_relaxed) == me) {
    if (!reenter) return false;
    ++m_depth;
    return true;
  }
  if (!tryLock()) return false;
  m_owner.store(me, std::memory_order_relaxed);
  m_depth = 1;
  return true;
}

void CallLock::endWithLeftOvers() {
  // A turn ended by a C++ exception's unwinding leaves the statements for
  // the next turn's end or the connection's: taking the interpreter lock
  // back may unwind the thread (see withoutInterpreter), and an unwinding
  // cannot come on top of another.
  if (std::uncaught_exceptions() > 0) {
    freeTurn();
    return;
  }
  for (;;) {
    if (m_deferredCount.load(std::memory_order_acquire) != 0) {
      // A thread unwound out of the interpreter as it takes the lock back
      // ends the turn on its way out, or no call could take it again (one
      // a finaliser makes while the interpreter ends included).
      struct EndWhenLeaving {
        CallLock* lock;
        ~EndWhenLeaving() {
          if (!interpreterLeft) return;
          lock->freeTurn();
        }
      } endWhenLeaving{this};
      withoutInterpreter([&] { releaseDeferred(); });
    }
    freeTurn();
    if (!hasDeferred() || !tryLock()) return;
    m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
}

void CallLock::takeBackForLeftOvers() {
  if (std::uncaught_exceptions() > 0 || !tryLock()) return;
  m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
  endWithLeftOvers();
}

void CallLock::defer(TROBIX::TROBIX_Statement* statement) { deferItem(Deferred{nullptr, false, statement}); }

void CallLock::defer(TROBIX::TROBIX_LOB* handle, bool close) { deferItem(Deferred{handle, close, nullptr}); }

void CallLock::deferItem(const Deferred& item) {
  {
    std::lock_guard<std::mutex> guard(m_deferredMutex);
    m_deferred.push_back(item);
    // The count before is of no use: m_deferred says it under the lock.
    (void)m_deferredCount.fetch_add(1, std::memory_order_acq_rel);
  }
  // The holder may have ended its turn before the statement came in.
  if (tryAcquire(false)) release();
}

// Called only with the interpreter lock released: closing a LOB value
// sends its end, and releasing a statement may close its result set on the
// server.
void CallLock::releaseDeferred() {
  std::vector<Deferred> items;
  {
    std::lock_guard<std::mutex> guard(m_deferredMutex);
    items.swap(m_deferred);
    // The count before is of no use: `items` holds them all.
    (void)m_deferredCount.exchange(0, std::memory_order_acq_rel);
  }
  for (const Deferred& item : items) {
    if (item.lob == nullptr) {
      m_connection->releaseStatement(item.statement);
      continue;
    }
    // No caller is left to hear a failed close: its statement then drops
    // the wait at the transaction's end, as for any value left unclosed.
    if (item.close) (void)item.lob->close();
    delete item.lob;
  }
}

PyObject* refuseClosedConnection() { return raiseError(0, "Connection is closed."); }

namespace {

Connection* self(PyObject* o) { return reinterpret_cast<Connection*>(o); }

PyObject* cursor(PyObject* o, PyObject*) {
  Connection* c = self(o);
  return guardCall([&]() -> PyObject* {
    Turn turn(c);
    TROBIX::TROBIX_Connection* connection = c->connection;
    TROBIX::TROBIX_Statement* statement = nullptr;
    TROBIX::TROBIX_PreparedStatement* prepared = nullptr;
    withoutInterpreter([&] {
      statement = connection->createStatement();
      // The second make clears the first one's error: only try it after a success.
      if (statement != nullptr) prepared = connection->createPreparedStatement();
    });
    // A cursor that cannot be made raises the connection's error (memory ran
    // out) before the statement made is given back, whose release clears it:
    // a None would fail later, far from the cause.
    if (prepared == nullptr) {
      PyObject* raised = raiseError(errorOf(connection));
      if (statement != nullptr) withoutInterpreter([&] { connection->releaseStatement(statement); });
      return raised;
    }
    return newCursor(c, statement, prepared);
  });
}

// Runs a library call (which lets the interpreter lock go); anything but
// TROBIX_OK raises the connection's error. A transaction end the server
// answered with a warning raises too: the connection has no warning slot a
// caller could read it from, and a silent None would hide it.
//
// `before` runs first, in the turn, with the interpreter lock held: the
// statements that wait for LOB objects end before the transaction does;
// false when it raised, and the call is then not made. `after` runs once
// the call succeeded.
template <class F, class B, class A>
PyObject* transactionCall(Connection* c, F call, B before, A after) {
  Turn turn(c);
  if (!before()) return nullptr;
  const TROBIX_Retcode rc = call();
  if (rc != TROBIX_OK) return raiseError(errorOf(c->connection));
  after();
  Py_RETURN_NONE;
}

PyObject* close(PyObject* o, PyObject*) {
  Connection* c = self(o);
  return guardCall([&]() -> PyObject* {
    // A second close() raises as any other call does (PEP 249's suite asks it).
    Turn turn(c);
    const TROBIX_Retcode rc = withoutInterpreter([c] { return c->connection->close(); });
    // Closed either way, as its docstring says: the library connection goes
    // with the object.
    c->isconnected = false;
    c->closed = true;
    if (rc != TROBIX_OK) return raiseError(errorOf(c->connection));
    Py_RETURN_NONE;
  });
}

PyObject* commit(PyObject* o, PyObject*) {
  Connection* c = self(o);
  return guardCall([&] {
    return transactionCall(
        c, [&] { return withoutInterpreter([c] { return c->connection->commit(); }); },
        [&] { return endParameterLobs(c, true); }, [] {});
  });
}

PyObject* rollback(PyObject* o, PyObject*) {
  Connection* c = self(o);
  return guardCall([&] {
    // The objects are let go only once the rollback is done: a failed one
    // leaves their statements waiting, and the objects to end them. Under
    // autocommit each statement is a transaction of its own, which ends
    // with its last LOB: the rollback ends none of them, and their objects
    // stay to be written and closed (a statement left waiting with no object
    // would refuse its text until another one is prepared).
    bool autocommit = false;
    return transactionCall(
        c,
        [&] {
          return withoutInterpreter([&] {
            autocommit = c->connection->getAutoCommit();
            return c->connection->rollback();
          });
        },
        [] { return true; },
        // Unbinding alone tells the library nothing and cannot fail.
        [&] {
          if (!autocommit) static_cast<void>(endParameterLobs(c, false));
        });
  });
}

PyObject* setautocommit(PyObject* o, PyObject* args) {
  Connection* c = self(o);
  unsigned char flag = 0;
  if (!PyArg_ParseTuple(args, "b:setautocommit", &flag)) return nullptr;
  return guardCall([&]() -> PyObject* {
    Turn turn(c);
    withoutInterpreter([c, flag] { c->connection->setAutoCommit(flag != 0); });
    // The library reports no result: a refusal (a lost transaction waits
    // for rollback) is in the connection's error, which the call cleared
    // first.
    if (codeOf(errorOf(c->connection)) != 0) return raiseError(errorOf(c->connection));
    Py_RETURN_NONE;
  });
}

PyObject* getautocommit(PyObject* o, PyObject*) {
  Connection* c = self(o);
  return guardCall([&]() -> PyObject* {
    Turn turn(c);
    const bool on = withoutInterpreter([c] { return c->connection->getAutoCommit(); });
    return PyBool_FromLong(on);
  });
}

// Cancel does not wait for the connection's turn: it is meant for a call
// another thread waits in, and the library sends it over a connection of
// its own. False says that nothing runs; a cancel that could not be sent
// (its connection not opened, its command refused) raises, as the
// statement it aimed at runs on.
PyObject* cancel(PyObject* o, PyObject*) {
  Connection* c = self(o);
  // Read without the turn, under the interpreter lock that close() sets it under.
  if (c->closed) return refuseClosedConnection();
  return guardCall([&]() -> PyObject* {
    const TROBIX_Retcode rc = withoutInterpreter([c] { return c->connection->cancel(); });
    if (rc == TROBIX_NOT_OK) return raiseError(errorOf(c->connection));
    return PyBool_FromLong(rc == TROBIX_OK);
  });
}

// An ASCII key given as str or bytes; raises "The key must be ASCII".
bool asciiKey(PyObject* key, std::string& out) {
  const char* data = nullptr;
  Py_ssize_t length = 0;
  if (PyUnicode_Check(key) && PyUnicode_IS_ASCII(key)) {
    data = PyUnicode_AsUTF8AndSize(key, &length);
  } else if (PyBytes_Check(key)) {
    data = PyBytes_AS_STRING(key);
    length = PyBytes_GET_SIZE(key);
    for (Py_ssize_t i = 0; i < length; ++i) {
      if (static_cast<unsigned char>(data[i]) >= 0x80) data = nullptr;
      if (data == nullptr) break;
    }
  }
  if (data == nullptr || std::strlen(data) != static_cast<std::size_t>(length)) {
    PyErr_Clear();
    raiseError(0, "The key must be ASCII");
    return false;
  }
  out.assign(data, static_cast<std::size_t>(length));
  return true;
}

// Whether the n bytes at p are CESU-8: sequences of one to three bytes in
// their one form, surrogates only as a high half directly before a low one.
bool isCesu8(const unsigned char* p, Py_ssize_t n) {
  const unsigned char* const end = p + n;
  bool afterHigh = false;
  while (p < end) {
    const unsigned size = *p < 0x80 ? 1 : (*p >= 0xC0 && *p < 0xE0) ? 2 : (*p >= 0xE0 && *p < 0xF0) ? 3 : 0;
    if (size == 0 || end - p < size || !::support::UC::isShortestSequence(p, size) ||
        ::support::UC::isLoneSurrogateHalf(p, size, end, afterHigh)) {
      return false;
    }
    p += size;
  }
  return true;
}

PyObject* setclientinfo(PyObject* o, PyObject* args) {
  Connection* c = self(o);
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  if (!PyArg_ParseTuple(args, "OO:setclientinfo", &key, &value)) return nullptr;
  return guardCall([&]() -> PyObject* {
    std::string k;
    if (!asciiKey(key, k)) return nullptr;
    Turn turn(c);
    // Client information is kept in the client until the next request takes it.
    TROBIX::TROBIX_ClientInfo* info = keepingInterpreter([c] { return c->connection->getClientInfo(); });
    if (info == nullptr) return raiseError(errorOf(c->connection));
    // The library keeps a value only up to its first zero byte.
    auto cut = [](const char* data, Py_ssize_t length) {
      if (!hasNullCharacter(data, length)) return false;
      raiseError(0, "The value must not contain a null character");
      return true;
    };
    if (value == Py_None) {
      keepingInterpreter([&] { info->setProperty(k.c_str(), nullptr, 0, TROBIX_StringEncodingType::Ascii); });
    } else if (PyBytes_Check(value)) {
      if (cut(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value))) return nullptr;
      keepingInterpreter([&] {
        info->setProperty(k.c_str(), PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value),
                          TROBIX_StringEncodingType::Ascii);
      });
    } else if (PyUnicode_Check(value)) {
      Py_ssize_t length = 0;
      const char* text = PyUnicode_AsUTF8AndSize(value, &length);
      if (text == nullptr) return refuseUnencodedText();
      if (cut(text, length)) return nullptr;
      keepingInterpreter([&] { info->setProperty(k.c_str(), text, length, TROBIX_StringEncodingType::UTF8); });
    } else if (PyObject_CheckBuffer(value)) {
      Py_buffer view;
      if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) != 0) return nullptr;
      // The library would keep only the value's well-formed start (its
      // setter cannot refuse), so what is no CESU-8 is refused here.
      const bool refused =
          cut(static_cast<const char*>(view.buf), view.len) ||
          (!isCesu8(static_cast<const unsigned char*>(view.buf), view.len) && !refuseSurrogateText());
      if (!refused) {
        keepingInterpreter([&] {
          info->setProperty(k.c_str(), static_cast<const char*>(view.buf), view.len,
                            TROBIX_StringEncodingType::CESU8);
        });
      }
      PyBuffer_Release(&view);
      if (refused) return nullptr;
    } else {
      return raiseError(0, "The value must be str, bytes, a buffer or None");
    }
    Py_RETURN_NONE;
  });
}

PyObject* getproperty(PyObject* o, PyObject* args) {
  Connection* c = self(o);
  PyObject* key = nullptr;
  if (!PyArg_ParseTuple(args, "O:getproperty", &key)) return nullptr;
  return guardCall([&]() -> PyObject* {
    std::string k;
    if (!asciiKey(key, k)) return nullptr;
    Turn turn(c);
    TROBIX::TROBIX_ConnectProperties features;
    // Read under the connection's round-trip lock, which a reconnect holds.
    if (withoutInterpreter([&] { return c->connection->getConnectionFeatures(features); }) != TROBIX_OK)
      return raiseError(errorOf(c->connection));
    const char* value = keepingInterpreter([&] { return features.getProperty(k.c_str(), nullptr); });
    if (value == nullptr) Py_RETURN_NONE;
    return libraryText(value);
  });
}

PyObject* checkconnection(PyObject* o, PyObject*) {
  Connection* c = self(o);
  return guardCall([&]() -> PyObject* {
    Turn turn(c, Turn::EvenClosed);
    // The state the last exchange left; nothing is sent.
    c->isconnected = !c->closed && keepingInterpreter([c] { return c->connection->isConnected(); });
    return PyBool_FromLong(c->isconnected);
  });
}

PyObject* enter(PyObject* o, PyObject*) { return Py_NewRef(o); }

// The end of a with block ends the transaction as sqlite3 and psycopg2 do:
// a commit when the block ended normally, a rollback when it raised; the
// connection stays open. A failed commit raises; the block's own exception
// goes on after its rollback.
PyObject* exit(PyObject* o, PyObject* args) {
  PyObject* type = exitType(args);
  if (type == nullptr) return nullptr;
  PyObject* ended = type == Py_None ? commit(o, nullptr) : rollback(o, nullptr);
  if (ended == nullptr) return nullptr;
  Py_DECREF(ended);
  Py_RETURN_FALSE;
}

void dealloc(PyObject* o) {
  Connection* c = self(o);
  // No call can run now: each cursor holds a reference to its connection.
  // Once the interpreter ends, its daemon threads no longer run, and one of
  // them may carry the session: the session is dropped without a word to
  // the server (which rolls back what is open), where the release would
  // send a rollback and wait for its answer.
  const bool ending = interpreterEnding();
  TROBIX::TROBIX_Connection* connection = c->connection;
  CallLock* lock = c->lock;
  withoutInterpreter([connection, lock, ending] {
    if (ending) static_cast<void>(connection->disconnect());  // dropped either way by the release below
    lock->releaseDeferred();
    Environment->releaseConnection(connection);
  });
  delete c->lock;
  PyObject_Free(o);
}

PyMethodDef kMethods[] = {
    {"cursor", cursor, METH_NOARGS, doc::kCursor},
    {"close", close, METH_NOARGS, doc::kConnectionClose},
    {"commit", commit, METH_NOARGS, doc::kCommit},
    {"rollback", rollback, METH_NOARGS, doc::kRollback},
    {"setautocommit", setautocommit, METH_VARARGS, doc::kSetautocommit},
    {"getautocommit", getautocommit, METH_NOARGS, doc::kGetautocommit},
    {"cancel", cancel, METH_NOARGS, doc::kCancel},
    {"setclientinfo", setclientinfo, METH_VARARGS, doc::kSetclientinfo},
    {"getproperty", getproperty, METH_VARARGS, doc::kGetproperty},
    {"checkconnection", checkconnection, METH_NOARGS, doc::kCheckconnection},
    {"__enter__", enter, METH_NOARGS, doc::kConnectionEnter},
    {"__exit__", exit, METH_VARARGS, doc::kConnectionExit},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

bool readyConnectionType() {
  PyTypeObject& t = ConnectionType;
  Py_SET_REFCNT(&t, 1);
  t.tp_name = "voredede.Connection";
  t.tp_basicsize = sizeof(Connection);
  t.tp_dealloc = dealloc;
  t.tp_getattro = PyObject_GenericGetAttr;
  // Not subclassable: a subclass would inherit an instance creation that
  // leaves the library handle null.
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_doc = doc::kConnectionType;
  t.tp_methods = kMethods;
  // No tp_new: connections come from connect() alone, never with null handles.
  return PyType_Ready(&t) == 0;
}

}  // namespace voredede
