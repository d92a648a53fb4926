// Reading results: fetchone with the conversion of each column into a
// Python value, scrolling, and the column and parameter descriptions.
//
// A row is read through the library's row view: one call reads the row's
// columns up to the next LOB column (or the row's end) into slots the
// cursor keeps per result set, and the values are then made from the
// slots; where no LOB column splits the row, the move to the row reads it
// in the same call. Each column is read as a getObject of its own would
// read it, so the values, codes and errors are the same; a value longer
// than its slot is read again whole, as a single read would. The interpreter lock is
// released around the move to the next row only when that move may wait on
// the network (the next rows are not at hand yet), and around the reading
// of whole LOB values.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Interfaces/PythonDBAPI/DecimalBytes.hpp"
#include "Interfaces/PythonDBAPI/DecimalValues.hpp"
#include "Interfaces/PythonDBAPI/Docstrings.hpp"
#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"

namespace voredede {

// How the columns of one result set are read and made into values.
struct RowPlan {
  enum Kind : unsigned char {
    kInteger,
    kBool,
    kFloat,     // REAL: rounded to single precision
    kDouble,
    kNumber,    // DECIMAL, as text
    kScaled,    // DECIMAL of a fixed scale, as its 16 bytes
    kUtf8,      // the CHAR group and ALPHANUM
    kCesu8,     // the NCHAR group, as the reply's bytes
    kBytes,     // the BINARY group
    kDay,       // DATE, DAYDATE
    kClock,     // TIME, SECONDTIME
    kStamp,     // TIMESTAMP, LONGDATE, SECONDDATE
    kLob,       // read by lobColumnValue
    kUnknown,   // raises "Unsupported SQLTYPE"
  };
  struct Column {
    Kind kind;
    int type;
    int precision;  // kScaled: the digits and fraction digits the column holds
    int scale;
    // The indicator its read starts from (see presetIndicator), and the
    // index past the last column of the one row read it belongs to (a LOB
    // column and one of no known type are read alone, the rest in runs
    // between them).
    TROBIX_Length preset;
    std::size_t runEnd;
  };
  std::vector<Column> columns;
  // One read per column; its buffer is the column's slot in `slots`.
  std::vector<TROBIX::TROBIX_RowColumn> reads;
  std::unique_ptr<std::int64_t[]> slots;  // 8-byte aligned for the fixed values
  // The description the plan was made from, one shape per column.
  std::vector<TROBIX::TROBIX_ColumnShape> shapes;
  // Whether the row is read in one run (no LOB column, none of no known
  // type): the move to a row then reads it in the same call.
  bool oneRun = false;
  // Its own number, for the library to know it again by (a plan's shapes
  // never change: another description gets another plan).
  std::uint64_t mark = 0;
  // The number of columns (of `columns`, `reads` and `shapes` each), kept
  // where every row would work it out of a vector's ends again.
  std::size_t count = 0;
  // The read of a oneRun row by the move to it, of `shapes` into `reads`
  // under `mark`: made with the plan, whose vectors never change after, so
  // that a move gives it as it is. The move it is given to writes its
  // outcome (done, rc, stopped) in it.
  TROBIX::TROBIX_PlannedRead planned{};

  RowPlan() = default;
  // `planned` points into the plan's own vectors: a copy or move would
  // leave it reading another plan's.
  RowPlan(const RowPlan&) = delete;
  RowPlan& operator=(const RowPlan&) = delete;
};

namespace {
// The numbers of plans: made under the interpreter lock, one at a time;
// atomic all the same, as a count shared by every interpreter.
std::atomic<std::uint64_t> plansMade{0};
}  // namespace

// The first run of a row, read by the move to it: getRow's code and stop.
struct RunRead {
  TROBIX_Retcode rc;
  int stopped;
};

namespace {

constexpr TROBIX_Length kNull = -1;
constexpr std::size_t kDecimalBuffer = 64;
constexpr std::size_t kDecimalBytes = 16;
// The widest DECIMAL(p, s) read by its bytes: p and s up to 38.
constexpr int kMaxScaledDigits = 38;
// The first read of a variable-length value takes at most this much; a
// longer value is read again whole.
constexpr std::size_t kMaxSlotBytes = 16384;

RowPlan::Kind kindOf(int t) {
  if (isLobType(t)) return RowPlan::kLob;
  if (isIntegerType(t)) return RowPlan::kInteger;
  if (t == kBoolean) return RowPlan::kBool;
  if (t == kReal) return RowPlan::kFloat;
  if (t == kDouble) return RowPlan::kDouble;
  if (t == kDecimal) return RowPlan::kNumber;
  if (isCharType(t) || t == kAlphanum) return RowPlan::kUtf8;
  if (isNcharType(t)) return RowPlan::kCesu8;
  if (isBinaryType(t)) return RowPlan::kBytes;
  if (t == kDate || t == kDaydate) return RowPlan::kDay;
  if (t == kTime || t == kSecondtime) return RowPlan::kClock;
  if (t == kTimestamp || t == kLongdate || t == kSeconddate) return RowPlan::kStamp;
  return RowPlan::kUnknown;
}

// The host type, first buffer size and termination a column is read with.
struct ReadShape {
  TROBIX_HostType type;
  std::size_t size;
  bool terminate;
};

ReadShape shapeOf(RowPlan::Kind kind, int length) {
  const std::size_t l = length >= 1 && length <= 32768 ? static_cast<std::size_t>(length) : 1;
  switch (kind) {
    case RowPlan::kInteger:
    case RowPlan::kBool: return {TROBIX_HOSTTYPE_INT8, sizeof(std::int64_t), false};
    case RowPlan::kFloat:
    case RowPlan::kDouble: return {TROBIX_HOSTTYPE_DOUBLE, sizeof(double), false};
    case RowPlan::kNumber: return {TROBIX_HOSTTYPE_ASCII, kDecimalBuffer, true};
    case RowPlan::kScaled: return {TROBIX_HOSTTYPE_DECFLOAT_INTEL, kDecimalBytes, false};
    // Character columns come as UTF-8, whose bytes may outnumber the
    // declared characters three to one.
    case RowPlan::kUtf8: return {TROBIX_HOSTTYPE_UTF8, std::min(3 * l, kMaxSlotBytes), false};
    // NCHAR text comes as the bytes the reply holds (trailing blanks chopped
    // as a text read chops them), made into a str by the module.
    case RowPlan::kCesu8: return {TROBIX_HOSTTYPE_BINARY, std::min(3 * l, kMaxSlotBytes), false};
    case RowPlan::kBytes: return {TROBIX_HOSTTYPE_BINARY, std::min(l, kMaxSlotBytes), false};
    case RowPlan::kDay: return {TROBIX_HOSTTYPE_ODBCDATE, sizeof(SQL_DATE_STRUCT), false};
    case RowPlan::kClock: return {TROBIX_HOSTTYPE_ODBCTIME, sizeof(SQL_TIME_STRUCT), false};
    case RowPlan::kStamp: return {TROBIX_HOSTTYPE_ODBCTIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT), false};
    default: return {TROBIX_HOSTTYPE_BINARY, 0, false};
  }
}

// The indicator a read starts from: fixed values name their size, as a
// single read of them does.
TROBIX_Length presetIndicator(RowPlan::Kind kind, TROBIX_Length size) {
  switch (kind) {
    case RowPlan::kInteger:
    case RowPlan::kBool:
    case RowPlan::kFloat:
    case RowPlan::kDouble:
    case RowPlan::kScaled:
    case RowPlan::kDay:
    case RowPlan::kClock:
    case RowPlan::kStamp: return size;
    default: return 0;
  }
}

// Whether the cursor's plan is not the one of its result set (not null)
// yet. A result set is marked described only with a plan made, and plans
// are replaced, never dropped.
bool undescribed(const Cursor* c) { return c->state->described != c->result_set; }

// The result set's column types and lengths and the plan of its rows,
// made once per result set, for a cursor that is undescribed(). `known` is
// the column count the move to the row described already into the
// cursor's list, or -1.
bool describeColumns(Cursor* c, int known) {
  CursorState& state = *c->state;
  // What a plan is made of: the type, length and scale of each column, read
  // in one call into a list kept for the next result set, so that a query
  // run again draws no block here.
  int count = known;
  std::vector<TROBIX::TROBIX_ColumnShape>& columns = state.columns;
  const auto describe = [&] {
    return keepingInterpreter([&] {
      return TROBIX::TROBIX_RowView::describe(c->result_set, columns.data(), static_cast<int>(columns.size()),
                                              &count);
    });
  };
  const bool told = known >= 0 && static_cast<std::size_t>(known) <= columns.size();
  TROBIX_Retcode rc = told ? TROBIX_OK : describe();
  if (rc == TROBIX_OK && static_cast<std::size_t>(count) > columns.size()) {
    columns.resize(static_cast<std::size_t>(count));
    rc = describe();
  }
  if (rc != TROBIX_OK) {
    raiseError(errorOf(c->result_set));
    return false;
  }
  const std::size_t n = count > 0 ? static_cast<std::size_t>(count) : 0;
  // A plan a row being made still holds (see currentRow) is never changed.
  bool same = state.plan != nullptr && state.plan.use_count() == 1 && state.plan->columns.size() == n;
  for (std::size_t i = 0; same && i < n; ++i) {
    const TROBIX::TROBIX_ColumnShape& info = columns[i];
    const RowPlan::Column& was = state.plan->columns[i];
    same = was.type == info.type && was.precision == info.length && was.scale == info.scale;
  }
  // A query run again brings a result set of the same columns: the plan
  // made for the one before reads its rows alike.
  if (same) {
    state.described = c->result_set;
    return true;
  }
  auto plan = std::make_shared<RowPlan>();
  plan->columns.resize(n);
  plan->reads.resize(n);
  plan->shapes.assign(columns.begin(), columns.begin() + static_cast<std::ptrdiff_t>(n));
  std::vector<std::size_t> offsets(n);
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const int column = static_cast<int>(i + 1);
    const TROBIX::TROBIX_ColumnShape info = columns[i];
    RowPlan::Kind kind = kindOf(info.type);
    // A floating scale reads as -1, a negative one stays negative: both
    // are read as text.
    const int scale = info.scale;
    if (kind == RowPlan::kNumber && scale >= 0 && scale <= kMaxScaledDigits && info.length >= 1 &&
        info.length <= kMaxScaledDigits) {
      kind = RowPlan::kScaled;
    }
    const ReadShape shape = shapeOf(kind, info.length);
    plan->columns[i] = {kind, info.type, info.length, scale,
                        presetIndicator(kind, static_cast<TROBIX_Length>(shape.size)), i + 1};
    plan->reads[i] = {column, shape.type, nullptr, static_cast<TROBIX_Length>(shape.size), shape.terminate, 0};
    offsets[i] = total;
    total += (shape.size + 7) / 8;
  }
  for (std::size_t i = n; i-- > 0;) {
    const bool alone = plan->columns[i].kind == RowPlan::kLob || plan->columns[i].kind == RowPlan::kUnknown;
    const bool lastOfRun = i + 1 == n || plan->columns[i + 1].kind == RowPlan::kLob ||
                           plan->columns[i + 1].kind == RowPlan::kUnknown;
    if (!alone && !lastOfRun) plan->columns[i].runEnd = plan->columns[i + 1].runEnd;
  }
  plan->oneRun = n > 0 && plan->columns[0].kind != RowPlan::kLob && plan->columns[0].kind != RowPlan::kUnknown &&
                 plan->columns[0].runEnd == n;
  plan->slots.reset(new std::int64_t[total > 0 ? total : 1]);
  plan->mark = plansMade.fetch_add(1, std::memory_order_relaxed) + 1;
  plan->count = n;
  for (std::size_t i = 0; i < n; ++i) plan->reads[i].buffer = plan->slots.get() + offsets[i];
  plan->planned = {plan->shapes.data(), plan->reads.data(), static_cast<int>(n), false, 0, TROBIX_NOT_OK, plan->mark};
  state.plan = std::move(plan);
  state.described = c->result_set;
  return true;
}

// Ends a column read: a cut value or a failure raises.
bool readOk(Cursor* c, TROBIX_Retcode rc, int column) {
  if (rc == TROBIX_OK) return true;
  if (rc == TROBIX_DATA_TRUNC) {
    raiseErrorOf(ErrorKind::Data, 0, "The data is truncated at column %d", column);
  } else {
    raiseError(errorOf(c->result_set));
  }
  return false;
}

// `f` called with the tuple `args`. A built-in function that takes its
// arguments as a tuple is called straight, without the general call's
// dispatch on the way; any other callable goes the general way.
PyObject* callWithTuple(PyObject* f, PyObject* args) {
  if (PyCFunction_Check(f) && PyCFunction_GET_FLAGS(f) == METH_VARARGS) {
    return PyCFunction_GET_FUNCTION(f)(PyCFunction_GET_SELF(f), args);
  }
  return PyObject_Call(f, args, nullptr);
}

// The Decimal of a DECIMAL column's text of `n` ASCII characters, trailing
// fraction zeros dropped unless the text has an exponent; a text Decimal
// refuses raises. The text is copied into a str of one byte a character,
// which needs no decoding.
//
// The maker takes its arguments as a tuple: one tuple is kept for every
// call (under the interpreter lock), so that a value draws none of its own.
// A tuple someone else still holds after a call is left to them.
PyObject* decimalOfAscii(const char* text, std::size_t n) {
  static PyObject* args = nullptr;
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(n), 127);
  if (s == nullptr) return nullptr;
  std::memcpy(PyUnicode_1BYTE_DATA(s), text, n);
  if (args == nullptr) {
    args = PyTuple_New(1);
    if (args == nullptr) {
      Py_DECREF(s);
      return nullptr;
    }
  }
  PyTuple_SET_ITEM(args, 0, s);
  PyObject* held = args;
  PyObject* value = callWithTuple(DecimalFromText, held);
  if (Py_REFCNT(held) == 1) {
    PyTuple_SET_ITEM(held, 0, nullptr);
    Py_DECREF(s);
  } else {
    // Its string goes with it.
    args = nullptr;
    Py_DECREF(held);
  }
  return value;
}

// The Decimal of a whole number's text (no point) as scaledText writes it.
// One of 18 digits at most is made from its int, whose Decimal is the
// text's (the same digits, exponent 0) without a text to parse; a longer
// one from the text.
[[gnu::noinline]] PyObject* decimalOfWhole(const char* text, std::size_t n) {
  constexpr std::size_t kInt64Digits = 18;
  const std::size_t sign = text[0] == '-' ? 1 : 0;
  if (n - sign > kInt64Digits) return decimalOfAscii(text, n);
  long long v = 0;
  for (std::size_t i = sign; i < n; ++i) v = v * 10 + (text[i] - '0');
  PyObject* integer = PyLong_FromLongLong(sign != 0 ? -v : v);
  if (integer == nullptr) return nullptr;
  PyObject* value = PyObject_CallOneArg(DecimalFromInteger, integer);
  Py_DECREF(integer);
  return value;
}

PyObject* decimalOf(const char* text, std::size_t n) {
  if (std::memchr(text, 'e', n) == nullptr && std::memchr(text, 'E', n) == nullptr &&
      std::memchr(text, '.', n) != nullptr) {
    while (n > 0 && text[n - 1] == '0') --n;
  }
  return decimalOfAscii(text, n);
}

// The length of a number's text, which ends at its terminator: the read
// reports where that stands, so the scan looks no further.
std::size_t textLength(const char* text, TROBIX_Length length) {
  return length >= 0 ? strnlen(text, static_cast<std::size_t>(length)) : std::strlen(text);
}

// Reads a column again whole, from its start, into the cursor's buffer of
// `room` bytes; the code of that read.
TROBIX_Retcode readAgain(Cursor* c, const TROBIX::TROBIX_RowColumn& read, std::size_t room, TROBIX_Length& length) {
  std::vector<char>& buffer = c->state->buffer;
  if (buffer.size() < room) buffer.resize(room);
  length = 0;
  // No LOB column is read again, so the value is in the row at hand; but
  // getObject is a call that may wait, and a read again is rare enough to
  // let the lock go for it like every other.
  return withoutInterpreter([&] {
    return c->result_set->getObject(read.column, read.type, buffer.data(), &length, static_cast<TROBIX_Length>(room),
                                    1, read.terminate);
  });
}

// The Decimal of a DECIMAL column read as its text, as a getObject of it as
// ASCII reads it, with the codes and errors of that read.
PyObject* decimalByText(Cursor* c, const TROBIX::TROBIX_RowColumn& read) {
  TROBIX::TROBIX_RowColumn text = read;
  text.type = TROBIX_HOSTTYPE_ASCII;
  text.terminate = true;
  TROBIX_Length length = 0;
  TROBIX_Retcode rc = readAgain(c, text, kDecimalBuffer, length);
  if ((rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) && length >= static_cast<TROBIX_Length>(kDecimalBuffer)) {
    rc = readAgain(c, text, static_cast<std::size_t>(length) + 1, length);
  }
  if (!readOk(c, rc, read.column)) return nullptr;
  if (length == kNull) Py_RETURN_NONE;
  const char* buffer = c->state->buffer.data();
  return decimalOf(buffer, textLength(buffer, length));
}

// The str of an NCHAR value's `length` bytes at `data`. Bytes that are not
// plain text for the str are read again as UTF-16 units, which refuses them
// or fails to decode them with the column read's or the decoder's error, as
// a read of the value as UTF-16 always did.
PyObject* nationalText(Cursor* c, const TROBIX::TROBIX_RowColumn& read, const char* data, TROBIX_Length length) {
  PyObject* text = nullptr;
  if (textFromCesu8(data, static_cast<Py_ssize_t>(length), text)) return text;
  TROBIX::TROBIX_RowColumn units = read;
  units.type = TROBIX_HOSTTYPE_UCS2_LE;
  // A sequence of one to three bytes is one unit of two.
  TROBIX_Length again = 0;
  const TROBIX_Retcode rc = readAgain(c, units, 2 * static_cast<std::size_t>(length), again);
  if (!readOk(c, rc, read.column)) return nullptr;
  if (again == kNull) Py_RETURN_NONE;
  return textFromUtf16(c->state->buffer.data(), static_cast<Py_ssize_t>(again / 2));
}

// The value of a variable-length column (text or bytes) from `data`.
PyObject* variableValue(Cursor* c, const RowPlan::Column& column, const TROBIX::TROBIX_RowColumn& read,
                        const char* data, TROBIX_Length length) {
  if (column.kind == RowPlan::kBytes) return PyBytes_FromStringAndSize(data, static_cast<Py_ssize_t>(length));
  PyObject* text = column.kind == RowPlan::kUtf8 ? PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(length), "strict")
                                                 : nationalText(c, read, data, length);
  if (text == nullptr) return refuseUndecodable(read.column);
  return text;
}

// The value of a column the row read left at `rc` in its slot; null after
// raising. In line into both of currentRow's loops, the one of rows read
// whole taking it without the tests of `rc`.
[[gnu::always_inline]] inline PyObject* columnValue(Cursor* c, const RowPlan::Column& column,
                                                  const TROBIX::TROBIX_RowColumn& read, TROBIX_Retcode rc) {
  const TROBIX_Length length = read.indicator;
  const char* slot = static_cast<const char*>(read.buffer);
  switch (column.kind) {
    case RowPlan::kNumber: {
      if (length == kNull && rc == TROBIX_OK) Py_RETURN_NONE;
      if (rc == TROBIX_DATA_TRUNC || (rc == TROBIX_OK && length > static_cast<TROBIX_Length>(kDecimalBuffer) - 1)) {
        TROBIX_Length again = 0;
        rc = readAgain(c, read, static_cast<std::size_t>(length) + 1, again);
        if (!readOk(c, rc, read.column)) return nullptr;
        return decimalOf(c->state->buffer.data(), textLength(c->state->buffer.data(), again));
      }
      if (!readOk(c, rc, read.column)) return nullptr;
      return decimalOf(slot, textLength(slot, length));
    }
    case RowPlan::kScaled: {
      if (rc != TROBIX_OK) return decimalByText(c, read);
      if (length == kNull) Py_RETURN_NONE;
      ScaledCoefficient value;
      if (scaledCoefficient(slot, column.precision, column.scale, value) && decimalsMadeHere()) {
        return decimalOfCoefficient(value);
      }
      char text[kScaledTextSize];
      bool whole = false;
      const std::size_t n = scaledText(slot, column.precision, column.scale, text, &whole);
      if (n == 0) return decimalByText(c, read);
      return whole ? decimalOfWhole(text, n) : decimalOfAscii(text, n);
    }
    case RowPlan::kUtf8:
    case RowPlan::kCesu8:
    case RowPlan::kBytes: {
      if (rc == TROBIX_DATA_TRUNC || (rc == TROBIX_OK && length > read.size)) {
        TROBIX_Length again = 0;
        rc = readAgain(c, read, static_cast<std::size_t>(length), again);
        if (!readOk(c, rc, read.column)) return nullptr;
        if (again == kNull) Py_RETURN_NONE;
        return variableValue(c, column, read, c->state->buffer.data(), again);
      }
      if (!readOk(c, rc, read.column)) return nullptr;
      if (length == kNull) Py_RETURN_NONE;
      return variableValue(c, column, read, slot, length);
    }
    default: break;
  }
  if (!readOk(c, rc, read.column)) return nullptr;
  if (length == kNull) Py_RETURN_NONE;
  switch (column.kind) {
    case RowPlan::kInteger: return PyLong_FromLongLong(*reinterpret_cast<const std::int64_t*>(slot));
    case RowPlan::kBool: return PyBool_FromLong(*reinterpret_cast<const std::int64_t*>(slot) == 1);
    case RowPlan::kFloat:
      return PyFloat_FromDouble(static_cast<double>(static_cast<float>(*reinterpret_cast<const double*>(slot))));
    case RowPlan::kDouble: return PyFloat_FromDouble(*reinterpret_cast<const double*>(slot));
    case RowPlan::kDay: return fromDate(*reinterpret_cast<const SQL_DATE_STRUCT*>(slot), read.column);
    case RowPlan::kClock: return fromTime(*reinterpret_cast<const SQL_TIME_STRUCT*>(slot), read.column);
    default: return fromTimestamp(*reinterpret_cast<const SQL_TIMESTAMP_STRUCT*>(slot), read.column);
  }
}

// The indicators of the run of columns [i, end) preset for its read.
void presetRun(RowPlan& plan, std::size_t i, std::size_t end) {
  for (std::size_t k = i; k < end; ++k) plan.reads[k].indicator = plan.columns[k].preset;
}

// The current row as a tuple; null after raising. Columns are read and
// made in their order, so the first column that fails is the one reported.
// `read`, where given, is the read of the row's first run already made.
// In line into nextRow, its one caller.
[[gnu::always_inline]] inline PyObject* currentRow(Cursor* c, bool uselob, const RunRead* read) {
  // Only nextRow replaces the plan, in the connection's turn, which this
  // row is made in: no other call reaches the plan meanwhile, whatever
  // Python code making a value runs. A row with a LOB column, which lets
  // the interpreter lock go, holds its plan all the same.
  RowPlan& plan = *c->state->plan;
  const std::shared_ptr<RowPlan> held = plan.oneRun ? nullptr : c->state->plan;
  const std::size_t n = plan.count;
  PyObject* row = PyTuple_New(static_cast<Py_ssize_t>(n));
  if (row == nullptr) return nullptr;
  if (read != nullptr && read->rc == TROBIX_OK && static_cast<std::size_t>(read->stopped) == n) {
    // The move read the whole row (one run, every column read whole): each
    // value is made from its slot, as the loop below makes it.
    for (std::size_t k = 0; k < n; ++k) {
      PyObject* value = columnValue(c, plan.columns[k], plan.reads[k], TROBIX_OK);
      if (value == nullptr) {
        Py_DECREF(row);
        return nullptr;
      }
      PyTuple_SET_ITEM(row, static_cast<Py_ssize_t>(k), value);
    }
    return row;
  }
  std::size_t i = 0;
  while (i < n) {
    const RowPlan::Column& first = plan.columns[i];
    if (first.kind == RowPlan::kLob || first.kind == RowPlan::kUnknown) {
      PyObject* value = first.kind == RowPlan::kLob
                            ? lobColumnValue(c, static_cast<int>(i + 1), first.type, uselob)
                            : raiseErrorOf(ErrorKind::NotSupported, 0, "Unsupported SQLTYPE[%d]", first.type);
      if (value == nullptr) {
        Py_DECREF(row);
        return nullptr;
      }
      PyTuple_SET_ITEM(row, static_cast<Py_ssize_t>(i), value);
      ++i;
      continue;
    }
    // A run may be entered past its first column, after a column that
    // stopped the read before.
    const std::size_t end = first.runEnd;
    int stopped = 0;
    TROBIX_Retcode rc = TROBIX_OK;
    if (i == 0 && read != nullptr) {
      rc = read->rc;
      stopped = read->stopped;
    } else {
      presetRun(plan, i, end);
      // A plan reads no LOB column: the values are in the row at hand.
      rc = keepingInterpreter([&] {
        return TROBIX::TROBIX_RowView::getRow(c->result_set, &plan.reads[i], static_cast<int>(end - i), &stopped);
      });
    }
    // The columns before the one that stopped the read were read whole; the
    // one that stopped it is finished (read again, or its error raised) by
    // columnValue; the rest are read by the next round.
    const std::size_t last = i + static_cast<std::size_t>(stopped) + (rc == TROBIX_OK ? 0 : 1);
    for (std::size_t k = i; k < last && k < end; ++k) {
      PyObject* value = columnValue(c, plan.columns[k], plan.reads[k], k < i + stopped ? TROBIX_OK : rc);
      if (value == nullptr) {
        Py_DECREF(row);
        return nullptr;
      }
      PyTuple_SET_ITEM(row, static_cast<Py_ssize_t>(k), value);
    }
    i = last;
  }
  return row;
}

// Moves (`move` lets the interpreter lock go); the next fetchone gives the row the cursor
// stands on after the move, whatever its outcome. A move to no row (row 0,
// before the first or past the last) is no failure and records none: it
// answers None. Row 0 leaves the cursor on its row, which the next fetchone
// gives; off the rows, the next fetchone goes on from there. Any other
// failure raises the result set's error.
template <class F>
PyObject* scroll(Cursor* c, F move) {
  Turn turn(c->pyconn);
  if (c->result_set == nullptr) Py_RETURN_NONE;
  TROBIX::TROBIX_ResultSet* rs = c->result_set;
  const TROBIX_Retcode rc = move(rs);
  const bool onRow =
      rc == TROBIX_OK || (rc == TROBIX_NO_DATA_FOUND && keepingInterpreter([rs] { return rs->getRowNumber(); }) != 0);
  c->is_after_scroll = onRow;
  if (rc == TROBIX_NO_DATA_FOUND) Py_RETURN_NONE;
  if (rc != TROBIX_OK) return raiseError(errorOf(rs));
  Py_RETURN_TRUE;
}

// The name a metadata call writes into a zeroed buffer, up to its first zero.
// A name longer than the first buffer is asked for again in one of its
// whole length, so that it is never cut.
template <class F>
PyObject* nameOf(std::size_t size, F get) {
  std::vector<char> buffer(size + 1, '\0');
  TROBIX_Length length = 0;
  TROBIX_Retcode rc = get(buffer.data(), static_cast<TROBIX_Length>(size), &length);
  if (rc == TROBIX_DATA_TRUNC && length >= static_cast<TROBIX_Length>(size)) {
    size = static_cast<std::size_t>(length) + 1;
    buffer.assign(size + 1, '\0');
    rc = get(buffer.data(), static_cast<TROBIX_Length>(size), &length);
  }
  // A name cut even in a buffer of its own length is not given cut. The
  // index comes from the column count, so only a name its encoding cannot
  // carry fails otherwise; that reads as far as it was written, as it
  // always has.
  if (rc == TROBIX_DATA_TRUNC) return raiseError(0, "The name of column/parameter is truncated");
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

// The next row of the cursor's result set, read in the caller's turn: a
// tuple, None after the last row or without a result set, null after
// raising.
PyObject* nextRow(Cursor* c, bool uselob) {
  if (c->result_set == nullptr) Py_RETURN_NONE;
  if (!c->state->lob_set.empty()) closeLobs(c);
  TROBIX::TROBIX_ResultSet* rs = c->result_set;
  TROBIX_Retcode rc = TROBIX_OK;
  // Nothing below but describeColumns changes what the plan belongs to.
  const bool fresh = undescribed(c);
  int described = -1;
  // The row read by the move to it, where the plan reads it in one run.
  RunRead first{TROBIX_OK, 0};
  bool read = false;
  if (c->is_after_scroll) {
    c->is_after_scroll = false;
  } else {
    // A new result's first row is described by the move to it.
    std::vector<TROBIX::TROBIX_ColumnShape>& columns = c->state->columns;
    bool moved = false;
    if (fresh) {
      // A query run again meets the columns it met before: the move reads
      // the row where the plan made for them (which nothing else holds, see
      // describeColumns) is the new result's.
      const std::shared_ptr<RowPlan>& plan = c->state->plan;
      if (plan != nullptr && plan->oneRun && plan.use_count() == 1) {
        presetRun(*plan, 0, plan->count);
        TROBIX::TROBIX_PlannedRead& planned = plan->planned;
        moved = keepingInterpreter([&] {
          return TROBIX::TROBIX_RowView::nextAtHand(rs, &rc, columns.data(), static_cast<int>(columns.size()),
                                                    &described, &planned);
        });
        if (planned.done) {
          first = {planned.rc, planned.stopped};
          read = true;
        }
      } else {
        moved = keepingInterpreter([&] {
          return TROBIX::TROBIX_RowView::nextAtHand(rs, &rc, columns.data(), static_cast<int>(columns.size()),
                                                    &described);
        });
      }
    } else if (c->state->plan->oneRun) {
      RowPlan& plan = *c->state->plan;
      presetRun(plan, 0, plan.count);
      first.rc = TROBIX_NOT_OK;
      moved = keepingInterpreter([&] {
        return TROBIX::TROBIX_RowView::nextAtHand(rs, &rc, plan.reads.data(), static_cast<int>(plan.count),
                                                  &first.stopped, &first.rc);
      });
      read = moved && rc == TROBIX_OK;
    } else {
      moved = keepingInterpreter([&] { return TROBIX::TROBIX_RowView::nextAtHand(rs, &rc); });
    }
    // Only a move that may talk to the server lets the interpreter lock go.
    if (!moved) rc = withoutInterpreter([rs] { return rs->next(); });
  }
  if (rc == TROBIX_NO_DATA_FOUND) Py_RETURN_NONE;
  if (rc != TROBIX_OK) return raiseError(errorOf(rs));
  // A row read by the move was read by the plan the description matched.
  if (fresh && read) {
    c->state->described = c->result_set;
  } else if (fresh && !describeColumns(c, described)) {
    return nullptr;
  }
  return currentRow(c, uselob, read ? &first : nullptr);
}

// Whether no value of the row is an object the cycle collector tracks.
bool holdsNoContainer(PyObject* row) {
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(row); ++i) {
    if (PyObject_GC_IsTracked(PyTuple_GET_ITEM(row, i))) return false;
  }
  return true;
}

// Up to `limit` rows (all when negative) as a list, in one turn: the rows
// are read here, not by a call of fetchone each. A failure raises, and the
// rows read before it in this call are dropped with the list.
PyObject* fetchRows(Cursor* c, Py_ssize_t limit) {
  Turn turn(c->pyconn);
  if (c->result_set == nullptr) return raiseErrorOf(ErrorKind::Programming, 0, "No result set to fetch from");
  PyObject* rows = PyList_New(0);
  for (Py_ssize_t k = 0; rows != nullptr && (limit < 0 || k < limit); ++k) {
    PyObject* row = nextRow(c, false);
    if (row == Py_None) {
      Py_DECREF(row);
      break;
    }
    if (row == nullptr || PyList_Append(rows, row) != 0) {
      Py_CLEAR(rows);
    } else if (holdsNoContainer(row)) {
      // The rows stay alive together: a row that can be part of no cycle
      // is taken out of the collector's sight now, where each collection
      // would walk it until the collector found that itself.
      PyObject_GC_UnTrack(row);
    }
    Py_XDECREF(row);
  }
  return rows;
}

PyTypeObject DescriptionType;

// A description called as the method it was: the same tuple.
PyObject* callDescription(PyObject* self, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "description() takes no arguments");
    return nullptr;
  }
  return Py_NewRef(self);
}

// Pickled and copied as the plain tuple description() returned before it
// became callable: the subclass is no name of the module, so a pickle that
// named it could not be read.
PyObject* reduceDescription(PyObject* self, PyObject*) {
  PyObject* items = PySequence_Tuple(self);
  if (items == nullptr) return nullptr;
  return Py_BuildValue("(O(N))", reinterpret_cast<PyObject*>(&PyTuple_Type), items);
}

PyMethodDef kDescriptionMethods[] = {
    {"__reduce__", reduceDescription, METH_NOARGS, "The plain tuple, for pickle and copy."},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

namespace {

// fetchone given an argument, apart: the parser takes the address of what
// it fills, which would have the usual call's frame checked by the stack
// protector.
[[gnu::noinline]] PyObject* fetchoneWithArguments(Cursor* c, PyObject* const* args, Py_ssize_t nargs,
                                                  PyObject* kwnames) {
  static const char* kKeywords[] = {"uselob", nullptr};
  unsigned char uselob = 0;
  if (!parseFastCall(args, nargs, kwnames, "|b:fetchone", kKeywords, &uselob)) return nullptr;
  const bool lob = uselob != 0;
  return guardCall([c, lob]() -> PyObject* {
    Turn turn(c->pyconn);
    return nextRow(c, lob);
  });
}

}  // namespace

PyObject* cursorFetchone(Cursor* c, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // The argument is checked before the cursor moves, so a bad one loses no
  // row. The usual call has none, and then there is nothing to parse.
  const bool bare = nargs == 0 && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0);
  if (!bare) return fetchoneWithArguments(c, args, nargs, kwnames);
  return guardCall([c]() -> PyObject* {
    // The result set is read in this call's turn: another thread's execute
    // or close on the cursor frees it only after the row is made.
    Turn turn(c->pyconn);
    return nextRow(c, false);
  });
}

PyObject* cursorFetchall(Cursor* c, PyObject*) {
  return guardCall([&] { return fetchRows(c, -1); });
}

PyObject* cursorFetchmany(Cursor* c, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const char* kKeywords[] = {"size", nullptr};
  Py_ssize_t size = c->state->arraysize;
  const bool bare = nargs == 0 && (kwnames == nullptr || PyTuple_GET_SIZE(kwnames) == 0);
  if (!bare && !parseFastCall(args, nargs, kwnames, "|n:fetchmany", kKeywords, &size)) return nullptr;
  if (size < 0) {
    PyErr_SetString(PyExc_ValueError, "fetchmany() size must not be negative");
    return nullptr;
  }
  return guardCall([&] { return fetchRows(c, size); });
}

PyObject* cursorNext(PyObject* o) {
  Cursor* c = reinterpret_cast<Cursor*>(o);
  PyObject* row = guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    return nextRow(c, false);
  });
  if (row != Py_None) return row;
  // The end of the rows, or no rows at all, ends the iteration.
  Py_DECREF(row);
  return nullptr;
}

PyObject* cursorDescriptionAttribute(Cursor* c, void*) {
  PyObject* columns = cursorDescription(c, nullptr);
  if (columns == nullptr) return nullptr;
  PyObject* description = PyObject_CallOneArg(reinterpret_cast<PyObject*>(&DescriptionType), columns);
  Py_DECREF(columns);
  return description;
}

bool readyDescriptionType() {
  PyTypeObject& t = DescriptionType;
  Py_SET_REFCNT(&t, 1);
  t.tp_name = "voredede.Description";
  t.tp_base = &PyTuple_Type;
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_call = callDescription;
  t.tp_methods = kDescriptionMethods;
  t.tp_doc = doc::kDescriptionType;
  return PyType_Ready(&t) == 0;
}

PyObject* cursorAbsolute(Cursor* c, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"value", nullptr};
  int value = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|:absolute", const_cast<char**>(kKeywords), &value)) {
    return nullptr;
  }
  return guardCall([&] {
    return scroll(c, [&](TROBIX::TROBIX_ResultSet* rs) { return withoutInterpreter([&] { return rs->absolute(value); }); });
  });
}

PyObject* cursorRelative(Cursor* c, PyObject* args, PyObject* kwargs) {
  static const char* kKeywords[] = {"value", nullptr};
  int value = 0;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "i|:relative", const_cast<char**>(kKeywords), &value)) {
    return nullptr;
  }
  return guardCall([&] {
    return scroll(c, [&](TROBIX::TROBIX_ResultSet* rs) { return withoutInterpreter([&] { return rs->relative(value); }); });
  });
}

namespace {

// A tuple of what `column` makes of each column of the result set (empty
// without one): what the execute or prepare reply described, kept in the
// client.
template <class Column>
PyObject* describeColumns(Cursor* c, Column column) {
  return guardCall([&]() -> PyObject* {
    Turn turn(c->pyconn);
    return keepingInterpreter([&]() -> PyObject* {
      TROBIX::TROBIX_ResultSetMetaData* m = c->result_set == nullptr ? nullptr : c->result_set->getResultSetMetaData();
      if (m == nullptr) return PyTuple_New(0);
      return tupleOf(m->getColumnCount(), [&](int i) { return column(m, i); });
    });
  });
}

}  // namespace

PyObject* cursorDescription(Cursor* c, PyObject*) {
  return describeColumns(c, [](TROBIX::TROBIX_ResultSetMetaData* m, int i) {
    return keepingInterpreter([&]() -> PyObject* {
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
  return describeColumns(c, [](TROBIX::TROBIX_ResultSetMetaData* m, int i) {
    return keepingInterpreter([&]() -> PyObject* {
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
    // What the execute or prepare reply described, kept in the client.
    return keepingInterpreter([&]() -> PyObject* {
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
  });
}

PyObject* refuseUndecodable(int column) {
  if (!PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return nullptr;
  PyErr_Clear();
  return raiseError(TROBIX::errorNumber(TROBIX::TROBIX_ERR_CONVERSION_FAILED_IS),
                    "Conversion of parameter/column (%d) failed: its text is not valid in its encoding", column);
}

}  // namespace voredede
