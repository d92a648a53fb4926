// executemany in slices: rows go a request packet at a time, so that the
// memory a call takes does not grow with its rows, while the caller sees
// what one execution of all rows would show (the same row states, row
// count, first error and warning). Calls that cannot go in slices run as
// one execution.
//
// Under autocommit each slice the server ran is committed as it ends, and
// that too is what one execution shows: the library sends rows beyond one
// packet in requests of their own, each committed as it ends, and the rows
// before a value it refuses at execute still go. A transaction of the
// call's own would undo rows that one execution keeps.

#include "Interfaces/PythonDBAPI/QueryExecutor.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "Interfaces/PythonDBAPI/ParameterLists.hpp"
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"

namespace voredede {

namespace {

// Requests carry rows up to the connection's packet (1 MiB at least, less
// its headers) and up to 32,767 rows; a slice stays below both, so that it
// goes as one request.
constexpr std::size_t kSliceBytes = 1024 * 1024 - 64 * 1024;
constexpr std::size_t kSliceRows = 32767;
constexpr std::size_t kFirstSliceRows = 2048;

// Row errors the library adds itself beside the server's.
constexpr TROBIX_Int4 kRowNotProcessed = TROBIX::errorNumber(TROBIX::TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR);
constexpr TROBIX_Int4 kNoErrorForRow = TROBIX::errorNumber(TROBIX::TROBIX_ERR_NO_ERROR_FOR_ROWNUM);
// The session ended: outside autocommit its transaction went with it.
constexpr TROBIX_Int4 kConnectionDown = TROBIX::errorNumber(TROBIX::TROBIX_ERR_CONNECTION_DOWN_IIS);

}  // namespace

void QueryExecutor::growRows(std::size_t rows) {
  for (Param& p : m_params) {
    p.cells.resize(rows);
    p.addresses.resize(rows, nullptr);
    p.indicators.resize(rows, 0);
  }
}

bool QueryExecutor::bindRows(std::size_t rows) { return sizeBatch(rows) && bindAddresses(rows); }

bool QueryExecutor::mayGoInSlices() const {
  if (m_params.empty()) return false;
  for (const Param& p : m_params) {
    if (p.mode == TROBIX::TROBIX_ParameterMetaData::parameterModeOut ||
        p.mode == TROBIX::TROBIX_ParameterMetaData::parameterModeInOut) {
      return false;
    }
    if (isLobType(p.sqltype) || p.sqltype == kText || p.sqltype == kBintext) return false;
  }
  return true;
}

std::size_t QueryExecutor::wireBound(std::size_t r) const {
  // A field's type byte and length (up to five bytes), then its data: a
  // fixed value takes at most 16 bytes as a number, or its text as a date
  // or time; text goes as CESU-8, which takes two bytes for a high
  // single-byte character, three for two bytes of UTF-16 and six for four
  // of UTF-8.
  std::size_t size = 0;
  for (const Param& p : m_params) {
    const Cell& c = p.cells[r];
    const TROBIX_Length indicator = p.indicators[r];
    if (indicator == kNull) {
      size += 1;
      continue;
    }
    const std::size_t length = indicator > 0 ? static_cast<std::size_t>(indicator) : 0;
    switch (c.type) {
      case TROBIX_HOSTTYPE_BINARY: size += 6 + length; break;
      // A str's UTF-8 copy keeps its CESU-8 length beside it (a character
      // above U+FFFF takes six bytes there, four here); other UTF-8 is ASCII
      // or a date's text, as long on the wire.
      case TROBIX_HOSTTYPE_UTF8:
        size += 6 + std::max(length, static_cast<std::size_t>(c.fixed.integer > 0 ? c.fixed.integer : 0));
        break;
      case TROBIX_HOSTTYPE_ASCII: size += 17 + 2 * length; break;
      case TROBIX_HOSTTYPE_UCS2_LE: size += 6 + length / 2 * 3; break;
      case TROBIX_HOSTTYPE_INT8:
      case TROBIX_HOSTTYPE_DOUBLE: size += 17; break;
      default: size += 40; break;
    }
  }
  return size;
}

void QueryExecutor::releaseViews(std::size_t from) {
  for (std::size_t k = from; k < m_views.size(); ++k) PyBuffer_Release(&m_views[k]);
  m_views.resize(from);
}

bool QueryExecutor::nextSliceGoesOn(std::size_t rows) {
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  TROBIX::TROBIX_ErrorHndl& error = errorOf(prepared);
  // A failure of the client's (a value, the network, a reply that does not
  // add up) ends the execution; row errors of the server's do not.
  std::size_t server = 0;
  do {
    const TROBIX_Int4 code = codeOf(error);
    // A row the server failed without naming why is still the server's
    // answer for that row alone.
    if (code > 0 || code == kNoErrorForRow) ++server;
    if (code < 0 && code != kRowNotProcessed && code != kNoErrorForRow) return false;
  } while (keepingInterpreter([&error] { return error.nextError(); }) == TROBIX_OK);
  if (server == 0) return false;
  const TROBIX_Int4* status = keepingInterpreter([prepared] { return prepared->getRowStatus(); });
  if (status == nullptr) return false;
  for (std::size_t k = 0; k < rows; ++k) {
    if (status[k] != TROBIX_EXECUTE_FAILED) return true;
  }
  // Every row failed. A server that refused the request as a whole names
  // one error and the library fills in the rest; one that answered for
  // each row (keys already there, say) names an error a row, and one
  // execution of all rows would have gone on past them.
  return server >= rows;
}

namespace {

// The outcome of each row of the last execution, as its replies said it.
const TROBIX_Int4* rowStatusOf(TROBIX::TROBIX_Statement* statement) {
  return keepingInterpreter([statement] { return statement->getRowStatus(); });
}

// True where the row ran: whatever count of rows it changed (none, one or
// many), or without a count (an array row whose LOB data went on after the
// Execute reply, counted nowhere else). False only where it failed or never
// ran, so that sending again the rows marked False never runs one twice.
void putRowStates(PyObject* states, std::size_t at, std::size_t rows, TROBIX::TROBIX_Statement* statement) {
  const TROBIX_Int4* status = rowStatusOf(statement);
  for (std::size_t k = 0; k < rows; ++k) {
    const bool done = status != nullptr && (status[k] >= 0 || status[k] == TROBIX_SUCCESS_NO_INFO);
    PyObject* flag = done ? Py_True : Py_False;
    Py_INCREF(flag);
    PyTuple_SET_ITEM(states, static_cast<Py_ssize_t>(at + k), flag);
  }
}

}  // namespace

PyObject* rowStatusTuple(TROBIX::TROBIX_Statement* statement) {
  const TROBIX_UInt4 size = keepingInterpreter([statement] { return statement->getBatchSize(); });
  PyObject* states = PyTuple_New(static_cast<Py_ssize_t>(size));
  if (states != nullptr) putRowStates(states, 0, size, statement);
  return states;
}

PyObject* finishTextBatch(Cursor* cursor, TROBIX_Retcode rc, TROBIX::TROBIX_Statement* statement) {
  const bool succeeded = checkStatement(cursor, rc, statement);
  const TROBIX_UInt4 size = keepingInterpreter([statement] { return statement->getBatchSize(); });
  PyObject* states = rowStatusTuple(statement);
  if (!succeeded) return failWithRowStatus(states);
  if (states == nullptr) return nullptr;
  // The library answers OK once any text ran, and keeps the errors of the
  // texts that failed: a failed text must not pass for one that changed no
  // row. The list starts with the first failure's entry.
  const TROBIX_Int4* status = rowStatusOf(statement);
  for (TROBIX_UInt4 k = 0; status != nullptr && k < size; ++k) {
    if (status[k] != TROBIX_EXECUTE_FAILED) continue;
    raiseError(errorOf(statement));
    return failWithRowStatus(states);
  }
  return states;
}

PyObject* QueryExecutor::executeAtOnce(PyObject* rows) {
  const std::size_t n = static_cast<std::size_t>(PyTuple_GET_SIZE(rows));
  // Bound before the execute even for one row: a binding the statement
  // refuses ends the call with no row run.
  describeParameters();
  sizeRows(n);
  if (!sizeBatch(n)) return nullptr;
  // A str goes to a CLOB or NCLOB in place only when every row's str there
  // has the same form: the rows share one host type.
  for (std::size_t i = 0; i < m_params.size(); ++i) {
    Param& p = m_params[i];
    p.textForm = kOwnForm;
    if (p.sqltype != kClob && p.sqltype != kNclob) continue;
    for (std::size_t r = 0; r < n && p.textForm != kCopiedText; ++r) {
      PyObject* row = PyTuple_GET_ITEM(rows, static_cast<Py_ssize_t>(r));
      if (!PyTuple_Check(row) || static_cast<std::size_t>(PyTuple_GET_SIZE(row)) <= i) continue;
      PyObject* item = PyTuple_GET_ITEM(row, static_cast<Py_ssize_t>(i));
      if (!PyUnicode_Check(item)) continue;
      const int form = textFormOf(item);
      p.textForm = p.textForm == kOwnForm || p.textForm == form ? form : kCopiedText;
    }
  }
  for (std::size_t r = 0; r < n; ++r) {
    if (!prepareParameters(PyTuple_GET_ITEM(rows, static_cast<Py_ssize_t>(r)), r)) return nullptr;
  }
  if (!bindAddresses(n)) return nullptr;
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  const TROBIX_Retcode rc = executePrepared();
  const bool succeeded = checkStatement(m_cursor, rc, prepared);
  PyObject* states = rowStatusTuple(prepared);
  if (succeeded) return states;
  // Rows before and after a refused one may be stored.
  return failWithRowStatus(states);
}

bool QueryExecutor::bindInputRow(PyObject* row, std::size_t r, Binding binding) {
  const std::size_t count = m_params.size();
  const std::size_t given = PyTuple_Check(row) ? static_cast<std::size_t>(PyTuple_GET_SIZE(row)) : 0;
  const std::size_t present = given < count ? given : count;
  // The items there are bound before a missing one is named.
  for (std::size_t i = 0; i < present; ++i) {
    if (!bindInput(i, r, PyTuple_GET_ITEM(row, static_cast<Py_ssize_t>(i)), binding)) return false;
    if (m_lookEnds) return true;
  }
  if (present == count) return true;
  return refuseRow(row, static_cast<int>(present + 1));
}

bool QueryExecutor::bindSliceRow(PyObject* row, std::size_t k, Binding binding, std::size_t& bytes, bool& fits) {
  const std::size_t views = m_views.size();
  if (!bindInputRow(row, k, binding)) return false;
  if (m_lookEnds) return true;
  const std::size_t size = wireBound(k);
  fits = k == 0 || bytes + size <= kSliceBytes;
  if (fits) {
    bytes += size;
  } else {
    // It starts the next slice.
    releaseViews(views);
  }
  return true;
}

PyObject* QueryExecutor::executeMany(PyObject* rows) {
  const std::size_t n = static_cast<std::size_t>(PyTuple_GET_SIZE(rows));
  describeParameters();
  if (n < 2 || !mayGoInSlices()) return executeAtOnce(rows);
  // Room for rows grows with what slices take (a row's buffers must not
  // move while its slice is bound): small rows fill slices of many rows,
  // large ones need no room for rows a slice never takes.
  std::size_t capacity = n < kFirstSliceRows ? n : kFirstSliceRows;
  sizeRows(capacity);
  // Every row is looked at before the first slice goes: a row that does
  // not bind fails the call with nothing sent, as when all rows are bound
  // at once. The first slice's rows are bound for it as they are looked
  // at; the others are only looked at, and bound when their slice comes.
  m_lookEnds = false;
  std::size_t k = 0;
  std::size_t bytes = 0;
  bool firstSliceOpen = true;
  // The host types as the first slice leaves them, which the rows of the
  // next slice bind on from.
  std::vector<std::pair<TROBIX_HostType, unsigned char>> afterFirstSlice;
  auto closeFirstSlice = [&] {
    firstSliceOpen = false;
    afterFirstSlice.reserve(m_params.size());
    for (const Param& p : m_params) afterFirstSlice.emplace_back(p.lastType, p.chosenBy);
  };
  // A row that widens a parameter's ints (an int among Decimals or floats)
  // starts the look again, its rows now bound with the ints widened: no
  // Python code has run and nothing is sent, and each parameter widens once.
  for (bool look = true; look;) {
    for (std::size_t r = 0; r < n && !m_lookEnds; ++r) {
      PyObject* row = PyTuple_GET_ITEM(rows, static_cast<Py_ssize_t>(r));
      if (!firstSliceOpen) {
        m_rowBase = r;
        if (!bindInputRow(row, 0, Binding::kCheck)) return nullptr;
        continue;
      }
      bool fits = true;
      if (!bindSliceRow(row, k, Binding::kStoreOrDefer, bytes, fits)) return nullptr;
      if (m_lookEnds) break;
      if (!fits) {
        closeFirstSlice();
      } else if (++k == capacity) {
        closeFirstSlice();
      }
    }
    look = m_widenedAgain;
    if (look) {
      m_widenedAgain = false;
      m_lookEnds = false;
      releaseViews(0);
      sizeRows(capacity);
      k = 0;
      bytes = 0;
      firstSliceOpen = true;
      afterFirstSlice.clear();
    }
  }
  m_rowBase = 0;
  if (m_lookEnds) {
    releaseViews(0);
    return executeAtOnce(rows);
  }
  for (std::size_t i = 0; i < afterFirstSlice.size(); ++i) {
    m_params[i].lastType = afterFirstSlice[i].first;
    m_params[i].chosenBy = afterFirstSlice[i].second;
  }

  PyObject* states = PyTuple_New(static_cast<Py_ssize_t>(n));
  if (states == nullptr) return nullptr;
  TROBIX::TROBIX_PreparedStatement* prepared = m_cursor->prepared_statement;
  std::int64_t total = -1;
  bool failed = false;
  long failedCode = 0;
  PyObject* failedText = nullptr;
  SqlState failedState;
  // Rows no slice reached were not stored.
  std::size_t reached = 0;
  auto notReached = [&] {
    for (std::size_t r = reached; r < n; ++r) {
      Py_INCREF(Py_False);
      PyTuple_SET_ITEM(states, static_cast<Py_ssize_t>(r), Py_False);
    }
  };
  auto fail = [&]() -> PyObject* {
    // Slices sent before still count, and their rows' outcomes.
    notReached();
    m_cursor->rowcount = total;
    Py_XDECREF(failedText);
    releaseViews(0);
    return failWithRowStatus(states);
  };
  std::size_t start = 0;
  while (start < n) {
    // The first slice's rows are bound already.
    if (start > 0) {
      k = 0;
      bytes = 0;
      m_rowBase = start;
      while (start + k < n && k < capacity) {
        bool fits = true;
        PyObject* row = PyTuple_GET_ITEM(rows, static_cast<Py_ssize_t>(start + k));
        if (!bindSliceRow(row, k, Binding::kStore, bytes, fits)) return fail();
        if (!fits) break;
        ++k;
      }
    }
    if (!bindRows(k)) return fail();
    const bool full = k == capacity;
    const TROBIX_Retcode rc = executePrepared();
    if (m_cursor->rowcount >= 0) total = (total < 0 ? 0 : total) + m_cursor->rowcount;
    putRowStates(states, start, k, prepared);
    releaseViews(0);
    start += k;
    reached = start;
    if (full && capacity < kSliceRows && start < n) {
      capacity = 2 * capacity < kSliceRows ? 2 * capacity : kSliceRows;
      growRows(capacity);
    }
    if (rc == TROBIX_INVALID_OBJECT || rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW || rc < 0) {
      // The first failure is the one raised, as the first error of one
      // execution of all rows would be.
      if (!failed) {
        failed = true;
        if (rc == TROBIX_INVALID_OBJECT) {
          failedText = PyUnicode_FromString("Internal error: invalid statement object");
        } else {
          failedCode = codeOf(errorOf(prepared));
          failedText = libraryText(textOf(errorOf(prepared)));
          failedState = sqlStateOf(errorOf(prepared));
        }
        if (failedText == nullptr) return fail();
      }
      // A transaction lost with its session takes the slices sent before
      // in it: their rows are not stored, and marked done they would not be
      // sent again.
      TROBIX::TROBIX_Connection* connection = m_cursor->pyconn->connection;
      if (rc != TROBIX_INVALID_OBJECT && codeOf(errorOf(prepared)) == kConnectionDown &&
          !withoutInterpreter([connection] { return connection->getAutoCommit(); })) {
        for (std::size_t r = 0; r + k < start; ++r) {
          Py_INCREF(Py_False);
          Py_SETREF(PyTuple_GET_ITEM(states, static_cast<Py_ssize_t>(r)), Py_False);
        }
        total = m_cursor->rowcount;
      }
      if (rc == TROBIX_INVALID_OBJECT || !nextSliceGoesOn(k)) break;
    } else if (rc == TROBIX_SUCCESS_WITH_INFO && !m_cursor->has_warning) {
      setWarning(m_cursor, errorOf(prepared));
    }
  }
  m_cursor->rowcount = total;
  if (failed) {
    raiseErrorOf(classOfCode(failedCode), failedCode, failedText, failedState.text);
    notReached();
    return failWithRowStatus(states);
  }
  return states;
}

}  // namespace voredede
