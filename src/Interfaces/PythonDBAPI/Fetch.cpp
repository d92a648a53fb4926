// Reading results: fetchone with the conversion of each column into a
// Python value, scrolling, and the column and parameter descriptions.
// Column values are read with the interpreter lock held; the row move and
// the reading of whole LOB values release it.

#include <cstring>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

namespace {

constexpr TROBIX_Length kNull = -1;
constexpr std::size_t kDecimalBuffer = 64;

// The result set's column types and lengths, read once per result set.
bool describeColumns(Cursor* c) {
  CursorState& state = *c->state;
  if (state.described == c->result_set) return true;
  TROBIX::TROBIX_ResultSetMetaData* metadata = c->result_set->getResultSetMetaData();
  if (metadata == nullptr) {
    raiseError(c->result_set->error());
    return false;
  }
  const int count = metadata->getColumnCount();
  state.columns.resize(count > 0 ? static_cast<std::size_t>(count) : 0);
  for (int i = 0; i < count; ++i) {
    state.columns[static_cast<std::size_t>(i)] = {metadata->getColumnType(i + 1), metadata->getColumnLength(i + 1)};
  }
  state.described = c->result_set;
  return true;
}

// Reads a variable-length column into the cursor's buffer, once more in
// full when the first read did not hold it. Returns the code of the last
// read; `length` is the value's byte length.
TROBIX_Retcode readVariable(Cursor* c, int column, TROBIX_HostType type, std::size_t first, TROBIX_Length& length) {
  std::vector<char>& buffer = c->state->buffer;
  if (buffer.size() < first) buffer.resize(first);
  length = 0;
  TROBIX_Retcode rc =
      c->result_set->getObject(column, type, buffer.data(), &length, static_cast<TROBIX_Length>(buffer.size()), false);
  if ((rc == TROBIX_DATA_TRUNC || (rc == TROBIX_OK && length > static_cast<TROBIX_Length>(buffer.size())))) {
    buffer.resize(static_cast<std::size_t>(length));
    length = 0;
    rc = c->result_set->getObject(column, type, buffer.data(), &length, static_cast<TROBIX_Length>(buffer.size()), 1,
                                  false);
  }
  return rc;
}

// Ends a column read: NULL gives None; a cut value or a failure raises.
bool readOk(Cursor* c, TROBIX_Retcode rc, int column) {
  if (rc == TROBIX_OK) return true;
  if (rc == TROBIX_DATA_TRUNC) {
    raiseError(0, "The data is truncated at column %d", column);
  } else {
    raiseError(c->result_set->error());
  }
  return false;
}

// The Decimal of a DECIMAL column's text; a text Decimal refuses raises.
PyObject* decimalValue(Cursor* c, int column) {
  TROBIX_Length length = 0;
  std::vector<char>& buffer = c->state->buffer;
  if (buffer.size() < kDecimalBuffer) buffer.resize(kDecimalBuffer);
  TROBIX_Retcode rc = c->result_set->getObject(column, TROBIX_HOSTTYPE_ASCII, buffer.data(), &length,
                                               static_cast<TROBIX_Length>(kDecimalBuffer), true);
  if (length == kNull && rc == TROBIX_OK) Py_RETURN_NONE;
  if (rc == TROBIX_DATA_TRUNC || (rc == TROBIX_OK && length > static_cast<TROBIX_Length>(kDecimalBuffer) - 1)) {
    buffer.resize(static_cast<std::size_t>(length) + 1);
    rc = c->result_set->getObject(column, TROBIX_HOSTTYPE_ASCII, buffer.data(), &length,
                                  static_cast<TROBIX_Length>(buffer.size()), 1, true);
  }
  if (!readOk(c, rc, column)) return nullptr;
  std::size_t n = std::strlen(buffer.data());
  const char* text = buffer.data();
  if (std::memchr(text, 'e', n) == nullptr && std::memchr(text, 'E', n) == nullptr &&
      std::memchr(text, '.', n) != nullptr) {
    while (n > 0 && text[n - 1] == '0') --n;
  }
  PyObject* s = PyUnicode_DecodeASCII(text, static_cast<Py_ssize_t>(n), "strict");
  if (s == nullptr) return nullptr;
  PyObject* value = PyObject_CallFunctionObjArgs(DecimalClass, s, nullptr);
  Py_DECREF(s);
  return value;
}

template <class T>
TROBIX_Retcode readFixed(Cursor* c, int column, TROBIX_HostType type, T& value, TROBIX_Length& length) {
  length = static_cast<TROBIX_Length>(sizeof(T));
  return c->result_set->getObject(column, type, &value, &length, static_cast<TROBIX_Length>(sizeof(T)), false);
}

PyObject* columnValue(Cursor* c, int column, const ColumnInfo& info, bool uselob) {
  const int t = info.type;
  if (isLobType(t)) return lobColumnValue(c, column, t, uselob);
  TROBIX_Length length = 0;
  TROBIX_Retcode rc = TROBIX_OK;
  if (isIntegerType(t) || t == kBoolean) {
    std::int64_t v = 0;
    rc = readFixed(c, column, TROBIX_HOSTTYPE_INT8, v, length);
    if (!readOk(c, rc, column)) return nullptr;
    if (length == kNull) Py_RETURN_NONE;
    return t == kBoolean ? PyBool_FromLong(v == 1) : PyLong_FromLongLong(v);
  }
  if (t == kReal || t == kDouble) {
    double v = 0;
    rc = readFixed(c, column, TROBIX_HOSTTYPE_DOUBLE, v, length);
    if (!readOk(c, rc, column)) return nullptr;
    if (length == kNull) Py_RETURN_NONE;
    return PyFloat_FromDouble(t == kReal ? static_cast<double>(static_cast<float>(v)) : v);
  }
  if (t == kDecimal) return decimalValue(c, column);
  if (isCharType(t) || t == kAlphanum || isNcharType(t) || isBinaryType(t)) {
    const std::size_t l = info.length >= 1 && info.length <= 32768 ? static_cast<std::size_t>(info.length) : 1;
    // Character columns come as UTF-8, whose bytes may outnumber the
    // declared characters three to one.
    const bool utf8 = isCharType(t) || t == kAlphanum;
    const TROBIX_HostType type = utf8             ? TROBIX_HOSTTYPE_UTF8
                                 : isNcharType(t) ? TROBIX_HOSTTYPE_UCS2_LE
                                                  : TROBIX_HOSTTYPE_BINARY;
    rc = readVariable(c, column, type, utf8 ? 3 * l : isNcharType(t) ? 2 * l : l, length);
    if (!readOk(c, rc, column)) return nullptr;
    if (length == kNull) Py_RETURN_NONE;
    const char* data = c->state->buffer.data();
    if (utf8) return PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(length), "strict");
    if (type == TROBIX_HOSTTYPE_BINARY) return PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(length));
    return textFromUtf16(data, static_cast<Py_ssize_t>(length / 2));
  }
  if (t == kDate || t == kDaydate) {
    SQL_DATE_STRUCT v{};
    rc = readFixed(c, column, TROBIX_HOSTTYPE_ODBCDATE, v, length);
    if (!readOk(c, rc, column)) return nullptr;
    if (length == kNull) Py_RETURN_NONE;
    return fromDate(v);
  }
  if (t == kTime || t == kSecondtime) {
    SQL_TIME_STRUCT v{};
    rc = readFixed(c, column, TROBIX_HOSTTYPE_ODBCTIME, v, length);
    if (!readOk(c, rc, column)) return nullptr;
    if (length == kNull) Py_RETURN_NONE;
    return fromTime(v, column);
  }
  if (t == kTimestamp || t == kLongdate || t == kSeconddate) {
    SQL_TIMESTAMP_STRUCT v{};
    rc = readFixed(c, column, TROBIX_HOSTTYPE_ODBCTIMESTAMP, v, length);
    if (!readOk(c, rc, column)) return nullptr;
    if (length == kNull) Py_RETURN_NONE;
    return fromTimestamp(v);
  }
  return raiseError(0, "Unsupported SQLTYPE[%d]", t);
}

// Moves with the lock released; raises the result set's error on a failure
// and leaves no position behind for the next fetchone.
template <class F>
PyObject* scroll(Cursor* c, F move) {
  Turn turn(c->pyconn);
  if (c->result_set == nullptr) Py_RETURN_NONE;
  TROBIX::TROBIX_ResultSet* rs = c->result_set;
  TROBIX_Retcode rc = TROBIX_OK;
  Py_BEGIN_ALLOW_THREADS
    rc = move(rs);
  Py_END_ALLOW_THREADS
  c->is_after_scroll = rc == TROBIX_OK;
  if (rc != TROBIX_OK) return raiseError(rs->error());
  Py_RETURN_TRUE;
}

// The name a metadata call writes into a zeroed buffer, up to its first zero.
template <class F>
PyObject* nameOf(std::size_t size, F get) {
  std::vector<char> buffer(size + 1, '\0');
  TROBIX_Length length = 0;
  get(buffer.data(), static_cast<TROBIX_Length>(size), &length);
  buffer[size] = '\0';
  return PyUnicode_DecodeUTF8(buffer.data(), static_cast<Py_ssize_t>(std::strlen(buffer.data())), "replace");
}

// A tuple of `count` entries made by entry(1) .. entry(count); null after
// raising when one cannot be made.
template <class F>
PyObject* tupleOf(int count, F entry) {
  PyObject* result = PyTuple_New(count > 0 ? count : 0);
  for (int i = 1; result != nullptr && i <= count; ++i) {
    PyObject* item = entry(i);
    if (item == nullptr) {
      Py_CLEAR(result);
      break;
    }
    PyTuple_SET_ITEM(result, i - 1, item);
  }
  return result;
}

int describedType(int t) {
  switch (t) {
    case kLongdate:
    case kSeconddate: return kTimestamp;
    case kDaydate: return kDate;
    case kSecondtime: return kTime;
    default: return t;
  }
}

}  // namespace

PyObject* cursorFetchone(Cursor* c, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"uselob", nullptr};
  unsigned char uselob = 0;
  // The argument is checked before the cursor moves, so a bad one loses no row.
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|b:fetchone", const_cast<char**>(kKeywords), &uselob)) {
    return nullptr;
  }
  return guardCall([&]() -> PyObject* {
    // The result set is read in this call's turn: another thread's execute
    // or close on the cursor frees it only after the row is made.
    Turn turn(c->pyconn);
    if (c->result_set == nullptr) Py_RETURN_NONE;
    closeLobs(c);
    TROBIX::TROBIX_ResultSet* rs = c->result_set;
    TROBIX_Retcode rc = TROBIX_OK;
    if (c->is_after_scroll) {
      c->is_after_scroll = false;
    } else {
      Py_BEGIN_ALLOW_THREADS
        rc = rs->next();
      Py_END_ALLOW_THREADS
    }
    if (rc == TROBIX_NO_DATA_FOUND) Py_RETURN_NONE;
    if (rc != TROBIX_OK) return raiseError(rs->error());
    if (!describeColumns(c)) return nullptr;
    const std::vector<ColumnInfo>& columns = c->state->columns;
    PyObject* row = PyTuple_New(static_cast<Py_ssize_t>(columns.size()));
    if (row == nullptr) return nullptr;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      PyObject* value = columnValue(c, static_cast<int>(i + 1), columns[i], uselob != 0);
      if (value == nullptr) {
        Py_DECREF(row);
        return nullptr;
      }
      PyTuple_SET_ITEM(row, static_cast<Py_ssize_t>(i), value);
    }
    return row;
  });
}

PyObject* cursorAbsolute(Cursor* c, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"value", nullptr};
  int value = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|:absolute", const_cast<char**>(kKeywords), &value)) {
    return nullptr;
  }
  return guardCall([&] { return scroll(c, [&](TROBIX::TROBIX_ResultSet* rs) { return rs->absolute(value); }); });
}

PyObject* cursorRelative(Cursor* c, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"value", nullptr};
  int value = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|:relative", const_cast<char**>(kKeywords), &value)) {
    return nullptr;
  }
  return guardCall([&] { return scroll(c, [&](TROBIX::TROBIX_ResultSet* rs) { return rs->relative(value); }); });
}

PyObject* cursorDescription(Cursor* c, PyObject*) {
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    TROBIX::TROBIX_ResultSetMetaData* m = c->result_set == nullptr ? nullptr : c->result_set->getResultSetMetaData();
    if (m == nullptr) return PyTuple_New(0);
    return tupleOf(m->getColumnCount(), [&](int i) -> PyObject* {
      PyObject* label = nameOf(512, [&](char* b, TROBIX_Length size, TROBIX_Length* length) {
        return m->getColumnLabel(i, b, TROBIX_StringEncodingType::UTF8, size, length);
      });
      if (label == nullptr) return nullptr;
      return Py_BuildValue("(NiiiiiO)", label, describedType(m->getColumnType(i)), m->getColumnLength(i),
                           m->getPhysicalLength(i), m->getPrecision(i), m->getScale(i),
                           m->isNullable(i) == 1 ? Py_True : Py_False);
    });
  });
}

PyObject* cursorDescriptionExt(Cursor* c, PyObject*) {
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    TROBIX::TROBIX_ResultSetMetaData* m = c->result_set == nullptr ? nullptr : c->result_set->getResultSetMetaData();
    if (m == nullptr) return PyTuple_New(0);
    return tupleOf(m->getColumnCount(), [&](int i) -> PyObject* {
      PyObject* table = nameOf(256, [&](char* b, TROBIX_Length size, TROBIX_Length* length) {
        return m->getTableName(i, b, TROBIX_StringEncodingType::UTF8, size, length);
      });
      return table == nullptr ? nullptr : Py_BuildValue("(N)", table);
    });
  });
}

PyObject* cursorParameterDescription(Cursor* c, PyObject*) {
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    TROBIX::TROBIX_ParameterMetaData* m = c->prepared_statement->getParameterMetaData();
    if (m == nullptr) return PyTuple_New(0);
    return tupleOf(m->getParameterCount(), [&](int i) -> PyObject* {
      PyObject* name = nameOf(512, [&](char* b, TROBIX_Length size, TROBIX_Length* length) {
        return m->getParameterName(i, b, TROBIX_StringEncodingType::UTF8, size, length);
      });
      if (name == nullptr) return nullptr;
      const char* mode = "Unknown";
      switch (m->getParameterMode(i)) {
        case TROBIX::TROBIX_ParameterMetaData::parameterModeIn: mode = "In"; break;
        case TROBIX::TROBIX_ParameterMetaData::parameterModeInOut: mode = "InOut"; break;
        case TROBIX::TROBIX_ParameterMetaData::parameterModeOut: mode = "Out"; break;
        default: break;
      }
      return Py_BuildValue("(NisiiiiO)", name, static_cast<int>(m->getParameterType(i)), mode,
                           m->getParameterLength(i), m->getPhysicalLength(i), m->getPrecision(i), m->getScale(i),
                           m->isNullable(i) == 1 ? Py_True : Py_False);
    });
  });
}

}  // namespace voredede
