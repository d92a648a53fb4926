#include "Interfaces/PythonDBAPI/QueryExecutor.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "Interfaces/PythonDBAPI/DecimalText.hpp"
#include "Interfaces/PythonDBAPI/ParameterLists.hpp"
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"
#include "Interfaces/TROBIX/impl/handles/PreparedExecute.hpp"

namespace voredede {

namespace {

// The shortest text that reads back as the same float.
bool floatText(PyObject* value, std::string& text) {
  PyObject* repr = PyObject_Repr(value);
  if (repr == nullptr) return false;
  const char* s = PyUnicode_AsUTF8(repr);
  if (s != nullptr) text = s;
  Py_DECREF(repr);
  return s != nullptr;
}

// A text with a surrogate code point has no UTF-8 form: refused as one
// with a zero byte is, as no statement the module can send. Other failures
// stay. False.
[[gnu::cold, gnu::noinline]] bool refuseSurrogates() {
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
  PyErr_Clear();
  raiseError(0, "Operation(query) must not contain a lone surrogate");
  return false;
}

// sqlText without its test for a zero byte.
bool sqlBytes(PyObject* operation, const char*& data, Py_ssize_t& length, TROBIX_StringEncoding& encoding) {
  if (PyUnicode_Check(operation)) {
    data = PyUnicode_AsUTF8AndSize(operation, &length);
    encoding = TROBIX_StringEncodingType::UTF8;
    if (data == nullptr) return refuseSurrogates();
  } else if (PyBytes_Check(operation)) {
    data = PyBytes_AS_STRING(operation);
    length = PyBytes_GET_SIZE(operation);
    encoding = TROBIX_StringEncodingType::Ascii;
  } else {
    raiseError(0, "Operation(query) must be string");
    return false;
  }
  return true;
}

// The library would run the text up to the zero byte: another statement
// than the one given.
bool refuseNullCharacter(const char* data, Py_ssize_t length) {
  if (!hasNullCharacter(data, length)) return true;
  raiseError(0, "Operation(query) must not contain a null character");
  return false;
}

}  // namespace

bool sqlText(PyObject* operation, const char*& data, Py_ssize_t& length, TROBIX_StringEncoding& encoding) {
  return sqlBytes(operation, data, length, encoding) && refuseNullCharacter(data, length);
}

void forgetPrepared(CursorState& state) {
  state.has_prepared = false;
  state.prepared_sql.clear();
  state.parameters.reset();
}

namespace {

// A text copy longer than this is not kept for the next call's row.
constexpr std::size_t kKeptCopy = 4096;

}  // namespace

QueryExecutor::~QueryExecutor() noexcept(false) {
  // A thread unwound out of the interpreter touches nothing of it: what the
  // executor holds goes with the process.
  if (interpreterLeft) return;
  for (Py_buffer& view : m_views) PyBuffer_Release(&view);
  // A call that ends before its execute (a value refused, a text not
  // taken) still ends the result set before; not while a C++ exception
  // unwinds the call, where letting the interpreter lock go could meet the
  // interpreter's end, whose unwinding cannot come on top of another. The
  // server then drops the result set with the statement.
  if (std::uncaught_exceptions() == 0) closePrevious();
  if (m_bindWithExecute) {
    // Its one row was to go with the execute: the statement is told the
    // row count now, as a row bound apart has it told before its values
    // are taken, so that the statement and its trace are as after any
    // call that sized its rows. Nothing is raised for it: the call has
    // raised already, and a count of one fails only where a row's state
    // finds no memory, which the next call's count meets again.
    m_bindWithExecute = false;
    (void)keepingInterpreter([this] { return m_cursor->prepared_statement->setBatchSize(1); });
  }
  CursorState& state = *m_cursor->state;
  // Only while the text they describe is still the one prepared.
  if (!m_described || !state.has_prepared || state.prepares != m_describedAt) return;
  // The room of one row is kept, with its copies unless they are long:
  // what a call of many rows took goes with it.
  for (Param& p : m_params) {
    p.widened = Widening::kNone;
    if (p.cells.size() > 1) {
      std::vector<Cell>().swap(p.cells);
      std::vector<void*>().swap(p.addresses);
      std::vector<TROBIX_Length>().swap(p.indicators);
    } else {
      for (Cell& c : p.cells)
        if (c.owned.capacity() > kKeptCopy) std::string().swap(c.owned);
    }
  }
  if (m_kept == nullptr) {
    try {
      m_kept = std::make_shared<PreparedParameters>();
    } catch (const std::bad_alloc&) {
      // Not kept: the next call describes the parameters again.
      return;
    }
  }
  m_kept->params.swap(m_params);
  state.parameters = std::move(m_kept);
}

TROBIX_Retcode QueryExecutor::prepareText(PyObject* operation) {
  CursorState& state = *m_cursor->state;
  // The result set before is forgotten now, and closed in the release of
  // the interpreter lock for the statement's next call: the close may tell
  // the server, and one release serves both.
  closePrevious();
  if (m_cursor->result_set != nullptr) {
    m_previous = m_cursor->result_set;
    setResultSet(m_cursor, nullptr);
  }
  const char* sql = nullptr;
  Py_ssize_t length = 0;
  TROBIX_StringEncoding encoding = TROBIX_StringEncodingType::Ascii;
  if (!sqlBytes(operation, sql, length, encoding)) return TROBIX_NOT_OK;
  // The text prepared last passed the test for a zero byte when it was.
  if (state.has_prepared && state.prepared_sql.size() == static_cast<std::size_t>(length) &&
      std::memcmp(state.prepared_sql.data(), sql, static_cast<std::size_t>(length)) == 0) {
    return TROBIX_OK;
  }
  if (!refuseNullCharacter(sql, length)) return TROBIX_NOT_OK;
  forgetPrepared(state);
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  TROBIX::TROBIX_ResultSet* previous = m_previous;
  m_previous = nullptr;
  const TROBIX_Retcode rc = withoutInterpreter([&] {
    // A close that fails changes nothing here: the server drops the result
    // set with the statement.
    if (previous != nullptr) (void)previous->close();
    // The result-set type is the statement's own setting and goes with the
    // prepare: the one of an earlier scrollable execute must not stay for
    // this text, and a scrollable one the connection cannot serve is
    // refused before anything is sent.
    prepared->setResultSetType(m_scrollable ? TROBIX::TROBIX_Statement::SCROLL_INSENSITIVE
                                            : TROBIX::TROBIX_Statement::FORWARD_ONLY);
    return prepared->prepare(sql, length, encoding);
  });
  if (rc == TROBIX_OK) {
    state.prepared_sql.assign(sql, static_cast<std::size_t>(length));
    state.has_prepared = true;
    ++state.prepares;
  }
  return rc;
}

void QueryExecutor::describeParameters() {
  CursorState& state = *m_cursor->state;
  if (m_described && m_describedAt == state.prepares) return;
  m_described = true;
  m_describedAt = state.prepares;
  // Described by an earlier call of this text: a prepare of another drops
  // the description (forgetPrepared), and only a prepare changes what the
  // statement says of its parameters.
  if (state.parameters != nullptr) {
    m_kept = std::move(state.parameters);
    m_params.swap(m_kept->params);
    return;
  }
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  m_params.clear();
  // What the prepare reply described, kept in the client.
  keepingInterpreter([&] {
    TROBIX::TROBIX_ParameterMetaData* metadata = prepared->getParameterMetaData();
    const int count = metadata == nullptr ? 0 : metadata->getParameterCount();
    if (count <= 0) return;
    m_params.resize(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
      Param& p = m_params[static_cast<std::size_t>(i)];
      p.mode = metadata->getParameterMode(i + 1);
      p.sqltype = metadata->getParameterType(i + 1);
      p.length = metadata->getParameterLength(i + 1);
      p.group = columnGroupOf(p.sqltype);
    }
  });
}

void QueryExecutor::sizeRows(std::size_t rows) {
  for (Param& p : m_params) {
    // Cells kept from the last call start as new ones do; their copies
    // keep their room.
    const std::size_t kept = p.cells.size() < rows ? p.cells.size() : rows;
    for (std::size_t r = 0; r < kept; ++r) {
      Cell& c = p.cells[r];
      c.type = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
      c.length = 0;
      c.fixed = {};
      c.owned.clear();
    }
    if (p.cells.size() != rows) p.cells.resize(rows);
    // The call before had the same rows nearly always.
    if (p.addresses.size() == rows && p.indicators.size() == rows) {
      std::fill(p.addresses.begin(), p.addresses.end(), nullptr);
      std::fill(p.indicators.begin(), p.indicators.end(), 0);
    } else {
      p.addresses.assign(rows, nullptr);
      p.indicators.assign(rows, 0);
    }
    p.chosenBy = 0;
    p.mixedKinds = false;
    p.lastType = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
    p.textForm = -1;
  }
}

void QueryExecutor::closePrevious() {
  if (m_previous == nullptr) return;
  TROBIX::TROBIX_ResultSet* previous = m_previous;
  m_previous = nullptr;
  // A close that fails changes nothing here: the result set is forgotten
  // either way, and the server drops it with the statement.
  withoutInterpreter([previous] { (void)previous->close(); });
}

bool QueryExecutor::sizeBatch(std::size_t rows) {
  // Rows bound apart from the execute come here first.
  closePrevious();
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  // The rows' count is kept in the client until the execute.
  const TROBIX_Retcode rc = keepingInterpreter([&] { return prepared->setBatchSize(static_cast<unsigned>(rows)); });
  if (rc == TROBIX_SUCCESS_WITH_INFO) setWarning(m_cursor, errorOf(prepared));
  if (rc == TROBIX_NOT_OK) {
    raiseError(errorOf(prepared));
    return false;
  }
  return true;
}

bool QueryExecutor::prepareBatch(std::size_t rows) {
  describeParameters();
  sizeRows(rows);
  m_bindWithExecute = rows == 1;
  return m_bindWithExecute || sizeBatch(rows);
}

bool QueryExecutor::prepareParameters(PyObject* row, std::size_t r) {
  for (std::size_t i = 0; i < m_params.size(); ++i) {
    if (!PyTuple_Check(row) || static_cast<std::size_t>(PyTuple_GET_SIZE(row)) <= i) {
      return refuseRow(row, static_cast<int>(i + 1));
    }
    PyObject* item = PyTuple_GET_ITEM(row, static_cast<Py_ssize_t>(i));
    const int mode = m_params[i].mode;
    bool ok = true;
    if (mode == TROBIX::TROBIX_ParameterMetaData::parameterModeOut) {
      ok = bindOutput(i, r, nullptr);
    } else if (mode == TROBIX::TROBIX_ParameterMetaData::parameterModeInOut) {
      ok = bindOutput(i, r, item);
    } else {
      ok = bindInput(i, r, item);
    }
    if (!ok) return false;
  }
  return true;
}

bool QueryExecutor::bindParameters() {
  if (m_bindWithExecute) return true;
  return bindAddresses(m_params.empty() ? 0 : m_params.front().cells.size());
}

bool QueryExecutor::bindAddresses(std::size_t rows) {
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  if (rows == 0) return true;
  for (std::size_t i = 0; i < m_params.size(); ++i) {
    Param& p = m_params[i];
    const TROBIX_Retcode rc = keepingInterpreter([&] {
      return prepared->bindParameterAddr(static_cast<unsigned>(i + 1), p.cells[rows - 1].type, p.addresses.data(),
                                         p.indicators.data(), p.cells.front().length, false);
    });
    if (rc == TROBIX_SUCCESS_WITH_INFO) setWarning(m_cursor, errorOf(prepared));
    if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) {
      raiseError(errorOf(prepared));
      return false;
    }
  }
  return true;
}

TROBIX_Retcode QueryExecutor::executePrepared() {
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  const TROBIX::TROBIX_Statement::ResultSetType type =
      m_scrollable ? TROBIX::TROBIX_Statement::SCROLL_INSENSITIVE : TROBIX::TROBIX_Statement::FORWARD_ONLY;
  TROBIX_Retcode rc = TROBIX_OK;
  std::int64_t rows = -1;
  if (m_bindWithExecute) {
    m_bindWithExecute = false;
    // The row's host variables, as bindAddresses hands them over.
    using Binding = TROBIX::TROBIX_PreparedExecute::Binding;
    constexpr std::size_t kInPlace = 16;
    const std::size_t count = m_params.size();
    Binding inPlace[kInPlace];
    std::vector<Binding> more;
    if (count > kInPlace) more.resize(count);
    Binding* const bindings = count > kInPlace ? more.data() : inPlace;
    for (std::size_t i = 0; i < count; ++i) {
      Param& p = m_params[i];
      bindings[i] = Binding{p.cells.front().type, p.addresses.data(), p.indicators.data(), p.cells.front().length};
    }
    TROBIX::TROBIX_ResultSet* previous = m_previous;
    m_previous = nullptr;
    rc = withoutInterpreter(
        [&] { return TROBIX::TROBIX_PreparedExecute::run(prepared, previous, bindings, count, type, &rows); });
  } else {
    // Rows bound apart went through sizeBatch, which closed the result
    // set before; one left open still goes first.
    TROBIX::TROBIX_ResultSet* previous = m_previous;
    m_previous = nullptr;
    withoutInterpreter([&] {
      if (previous != nullptr) (void)previous->close();
      prepared->setResultSetType(type);
      rc = prepared->execute();
      rows = prepared->getRowsAffected();
    });
  }
  m_cursor->rowcount = rows;
  return rc;
}

// ---- Output and input/output parameters ----

bool QueryExecutor::bindOutput(std::size_t i, std::size_t r, PyObject* value) {
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  const int t = p.sqltype;
  const int number = static_cast<int>(i + 1);
  const bool given = value != nullptr && value != Py_None;
  std::size_t n = 0;
  if (isCharType(t) || isNcharType(t) || isBinaryType(t)) {
    if (p.length < 0 || p.length > 32768) {
      raiseError(0, "Invalid Parameter(%d) Length(%d)", number, p.length);
      return false;
    }
    n = static_cast<std::size_t>(p.length);
  }
  // A value longer than its buffer is refused: cutting it would send
  // another value than the one given.
  auto fits = [&](std::size_t length, std::size_t room) {
    if (length <= room) return true;
    raiseError(0, "Invalid Parameter(%d) Length(%d)", number, static_cast<int>(length));
    return false;
  };
  if (t == kBoolean || isIntegerType(t)) {
    c.fixed.integer = 0;
    useFixed(i, r, TROBIX_HOSTTYPE_INT8, 8);
    if (given) {
      const bool accepted = t == kBoolean ? PyBool_Check(value) : PyLong_Check(value);
      if (!accepted) {
        raiseError(0,
                   t == kBoolean ? "INOUT parameter(%d) must be python bool" : "INOUT parameter(%d) must be python int",
                   number);
        return false;
      }
      long long v = 0;
      if (!integerValue(i, r, value, v)) return false;
      c.fixed.integer = v;
    }
  } else if (t == kReal || t == kDouble) {
    c.fixed.real = 0;
    useFixed(i, r, TROBIX_HOSTTYPE_DOUBLE, 8);
    if (given) {
      if (PyFloat_Check(value)) {
        c.fixed.real = PyFloat_AS_DOUBLE(value);
      } else if (PyLong_Check(value)) {
        c.fixed.real = PyLong_AsDouble(value);
        if (PyErr_Occurred()) return false;
      } else {
        raiseError(0, "INOUT parameter(%d) must be python float or int", number);
        return false;
      }
    }
  } else if (t == kDecimal) {
    std::string text;
    if (given) {
      if (PyBytes_Check(value)) {
        text.assign(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value)));
      } else if (PyObject_IsInstance(value, DecimalClass) == 1) {
        if (!decimalText(value, text)) {
          PyErr_Clear();
          raiseErrorOf(ErrorKind::Data, 0, "Invalid value for Decimal parameter [%d]", number);
          return false;
        }
      } else if (PyFloat_Check(value)) {
        if (!floatText(value, text)) return false;
      } else if (PyLong_Check(value)) {
        PyObject* s = PyObject_Str(value);
        if (s == nullptr) return false;
        text = PyUnicode_AsUTF8(s);
        Py_DECREF(s);
      } else {
        raiseError(0, "INOUT parameter(%d) must be Decimal, string, int or float type of Python )", number);
        return false;
      }
      if (!fits(text.size(), 64)) return false;
    }
    useOwned(i, r, TROBIX_HOSTTYPE_ASCII, 64, text.data(), text.size());
    if (!given) p.indicators[r] = 64;
  } else if (isCharType(t)) {
    // UTF-8 with room for the declared characters, each up to 3 bytes (a
    // surrogate pair, two characters, takes 4).
    const std::size_t room = 3 * n;
    const char* data = nullptr;
    Py_ssize_t length = 0;
    if (given) {
      if (PyUnicode_Check(value)) {
        data = PyUnicode_AsUTF8AndSize(value, &length);
        if (data == nullptr) {
          if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
          PyErr_Clear();
          return refuseSurrogateParameter(number);
        }
      } else if (PyBytes_Check(value)) {
        data = PyBytes_AS_STRING(value);
        length = PyBytes_GET_SIZE(value);
      } else {
        raiseError(0, "INOUT parameter(%d) must be python string", number);
        return false;
      }
      if (!fits(static_cast<std::size_t>(length), room)) return false;
    }
    useOwned(i, r, TROBIX_HOSTTYPE_UTF8, room, data, static_cast<std::size_t>(length));
    if (!given) p.indicators[r] = static_cast<TROBIX_Length>(room);
  } else if (isNcharType(t) || t == kShorttext || t == kAlphanum) {
    std::string utf16;
    if (given) {
      if (!PyUnicode_Check(value)) {
        raiseError(0, "INOUT parameter(%d) must be python unicode string", number);
        return false;
      }
      if (!utf16Of(value, utf16)) return refuseSurrogateParameter(number);
      if (!fits(utf16.size(), 2 * n)) return false;
    }
    useOwned(i, r, TROBIX_HOSTTYPE_UCS2_LE, 2 * n, utf16.data(), utf16.size());
    if (!given) p.indicators[r] = static_cast<TROBIX_Length>(2 * n);
  } else if (isBinaryType(t)) {
    if (given) {
      if (!PyObject_CheckBuffer(value) || PyUnicode_Check(value)) {
        raiseError(0, "INOUT parameter(%d) must be python buffer obejct", number);
        return false;
      }
      Py_buffer view;
      if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) != 0) return false;
      const std::size_t length = static_cast<std::size_t>(view.len);
      useOwned(i, r, TROBIX_HOSTTYPE_BINARY, length > n ? length : n, static_cast<const char*>(view.buf), length);
      PyBuffer_Release(&view);
    } else {
      useOwned(i, r, TROBIX_HOSTTYPE_BINARY, n);
      p.indicators[r] = static_cast<TROBIX_Length>(n);
    }
  } else if (t == kDate || t == kDaydate) {
    c.fixed.date = SQL_DATE_STRUCT();
    useFixed(i, r, TROBIX_HOSTTYPE_ODBCDATE, 6);
    if (given) {
      if (!isDate(value)) {
        raiseError(0, "INOUT parameter(%d) must be python date obejct", number);
        return false;
      }
      toDate(value, c.fixed.date);
    }
  } else if (t == kTime || t == kSecondtime) {
    c.fixed.time = SQL_TIME_STRUCT();
    useFixed(i, r, TROBIX_HOSTTYPE_ODBCTIME, 6);
    if (given) {
      if (!isTime(value)) {
        raiseError(0, "INOUT parameter(%d) must be python time obejct", number);
        return false;
      }
      toTime(value, c.fixed.time);
    }
  } else if (t == kTimestamp || t == kLongdate || t == kSeconddate) {
    c.fixed.timestamp = SQL_TIMESTAMP_STRUCT();
    useFixed(i, r, TROBIX_HOSTTYPE_ODBCTIMESTAMP, 16);
    if (given) {
      if (!isDateTime(value)) {
        raiseError(0, "INOUT parameter(%d) must be python timestamp obejct", number);
        return false;
      }
      toTimestamp(value, c.fixed.timestamp);
    }
  } else if (isLobType(t) || t == kText) {
    if (!bindLobOutput(i, r, given ? value : nullptr)) return false;
  } else {
    raiseError(0, "Unsupported SQLTYPE[%d]", t);
    return false;
  }
  // An input/output None goes as NULL, not as a zero or an empty text.
  if (value == Py_None && p.mode == TROBIX::TROBIX_ParameterMetaData::parameterModeInOut) p.indicators[r] = kNull;
  return true;
}

bool QueryExecutor::bindLobOutput(std::size_t i, std::size_t r, PyObject* value) {
  const int t = m_params[i].sqltype;
  const int number = static_cast<int>(i + 1);
  if (t == kBlob || t == kLocator) {
    if (value == nullptr) {
      useOwned(i, r, TROBIX_HOSTTYPE_BINARY, 0);
      return true;
    }
    if (!PyObject_CheckBuffer(value) || PyObject_TypeCheck(value, &LobType)) {
      raiseError(0, "INOUT parameter(%d) must be string or buffer object", number);
      return false;
    }
    Py_buffer view;
    if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) != 0) return false;
    const std::size_t length = static_cast<std::size_t>(view.len);
    useOwned(i, r, TROBIX_HOSTTYPE_BINARY, length, static_cast<const char*>(view.buf), length);
    PyBuffer_Release(&view);
    return true;
  }
  // Text goes both ways as UTF-16LE, whose length the library gives exactly
  // in the code units the value is counted in.
  if (value == nullptr) {
    useOwned(i, r, TROBIX_HOSTTYPE_UCS2_LE, 0);
    return true;
  }
  std::string utf16;
  if (PyUnicode_Check(value)) {
    if (!utf16Of(value, utf16)) return refuseSurrogateText();
  } else if (t == kClob && PyBytes_Check(value) && isAscii(PyBytes_AS_STRING(value), PyBytes_GET_SIZE(value))) {
    // An ASCII byte is its own UTF-16 code unit.
    const char* bytes = PyBytes_AS_STRING(value);
    const std::size_t size = static_cast<std::size_t>(PyBytes_GET_SIZE(value));
    utf16.assign(2 * size, '\0');
    for (std::size_t k = 0; k < size; ++k) utf16[2 * k] = bytes[k];
  } else {
    raiseError(0, t == kClob ? "INOUT parameter(%d) must be string object"
                             : "INOUT parameter(%d) must be unicode string object",
               number);
    return false;
  }
  useOwned(i, r, TROBIX_HOSTTYPE_UCS2_LE, utf16.size(), utf16.data(), utf16.size());
  return true;
}

TROBIX_Retcode QueryExecutor::fetchTruncatedOutputParameters() {
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  TROBIX_Retcode result = TROBIX_NOT_OK;
  for (std::size_t i = 0; i < m_params.size(); ++i) {
    Param& p = m_params[i];
    if (p.cells.empty() || p.mode == TROBIX::TROBIX_ParameterMetaData::parameterModeIn) continue;
    Cell& c = p.cells[0];
    const TROBIX_Length indicator = p.indicators[0];
    if (indicator < 0 || indicator <= c.length) continue;
    void* address = p.addresses[0];
    if (c.type == TROBIX_HOSTTYPE_UTF8 || c.type == TROBIX_HOSTTYPE_UCS2_LE || c.type == TROBIX_HOSTTYPE_BINARY ||
        c.type == TROBIX_HOSTTYPE_ASCII) {
      c.owned.assign(static_cast<std::size_t>(indicator), '\0');
      c.length = indicator;
      address = &c.owned[0];
      p.addresses[0] = address;
    }
    // A LOB value not wholly in the reply is read in ReadLOB round trips;
    // the call's turn on the connection keeps the statement and these
    // buffers to this thread meanwhile, and no Python object is touched.
    result = withoutInterpreter([&] {
      return prepared->getObject(static_cast<int>(i + 1), c.type, address, &p.indicators[0], c.length, false);
    });
    if (result != TROBIX_OK) {
      raiseError(errorOf(prepared));
      return result;
    }
  }
  return result;
}

PyObject* QueryExecutor::outputValue(std::size_t i, std::size_t r) {
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  const TROBIX_Length indicator = p.indicators[r];
  if (indicator == kNull) Py_RETURN_NONE;
  const int t = p.sqltype;
  const char* data = static_cast<const char*>(p.addresses[r]);
  const Py_ssize_t length = static_cast<Py_ssize_t>(indicator < c.length ? indicator : c.length);
  if (isIntegerType(t)) return PyLong_FromLongLong(c.fixed.integer);
  if (t == kBoolean) return PyBool_FromLong(c.fixed.integer == 1);
  if (t == kReal) return PyFloat_FromDouble(static_cast<float>(c.fixed.real));
  if (t == kDouble) return PyFloat_FromDouble(c.fixed.real);
  if (t == kDecimal) {
    PyObject* text = PyUnicode_DecodeASCII(data, length, "strict");
    if (text == nullptr) return nullptr;
    PyObject* value = PyObject_CallFunctionObjArgs(DecimalClass, text, nullptr);
    Py_DECREF(text);
    return value;
  }
  if (isCharType(t)) return PyUnicode_DecodeUTF8(data, length, "strict");
  if (isNcharType(t) || t == kShorttext || t == kAlphanum) {
    return textFromUtf16(data, length / 2);
  }
  if (isBinaryType(t) || t == kBlob || t == kLocator) return PyBytes_FromStringAndSize(data, length);
  if (isLobType(t) || t == kText) {
    return textFromUtf16(data, length / 2);
  }
  if (t == kDate || t == kDaydate) return fromDate(c.fixed.date, static_cast<int>(i) + 1);
  if (t == kTime || t == kSecondtime) return fromTime(c.fixed.time, static_cast<int>(i) + 1);
  if (t == kTimestamp || t == kLongdate || t == kSeconddate) {
    return fromTimestamp(c.fixed.timestamp, static_cast<int>(i) + 1);
  }
  return raiseError(0, "Unsupported SQLTYPE[%d]", t);
}

PyObject* QueryExecutor::getParameters(PyObject* parameters) {
  if (parameters == nullptr || parameters == Py_None) Py_RETURN_NONE;
  PyObject* result = PyTuple_New(static_cast<Py_ssize_t>(m_params.size()));
  if (result == nullptr) return nullptr;
  for (std::size_t i = 0; i < m_params.size(); ++i) {
    const int mode = m_params[i].mode;
    PyObject* value = nullptr;
    if (mode == TROBIX::TROBIX_ParameterMetaData::parameterModeOut ||
        mode == TROBIX::TROBIX_ParameterMetaData::parameterModeInOut) {
      value = outputValue(i, 0);
    } else {
      value = PyTuple_GET_ITEM(parameters, static_cast<Py_ssize_t>(i));
      Py_INCREF(value);
    }
    if (value == nullptr) {
      Py_DECREF(result);
      return nullptr;
    }
    PyTuple_SET_ITEM(result, static_cast<Py_ssize_t>(i), value);
  }
  return result;
}

}  // namespace voredede
