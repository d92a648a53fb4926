#pragma once
// QueryExecutor: one execute, executemany or callproc of a cursor. It runs
// SQL directly or through the cursor's one-entry prepare cache, binds each
// Python value as a host variable (input values by their Python type,
// output and input/output values by the parameter's SQL type), and reads
// output values back. It lives on the stack of one call, with the
// interpreter lock held; its destructor frees every buffer it made and
// releases every buffer view it took. The binding of input values by the
// table of input forms is in InputForms.cpp, executemany's slicing in
// ExecuteMany.cpp; the rest here is in QueryExecutor.cpp.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

// The bytes of a statement text: a str as UTF-8, bytes as they are. False
// after raising "Operation(query) must be string" for any other object, or
// the module's error for a text holding a zero byte.
bool sqlText(PyObject* operation, const char*& data, Py_ssize_t& length, TROBIX_StringEncoding& encoding);

// The groups of SQL types whose parameters take Python values alike (the
// table of input forms in InputForms.cpp).
enum class ColumnGroup : unsigned char {
  kText,                // CHAR, VARCHAR, STRING, VARCHAR2: a str as CESU-8
  kNationalText,        // NCHAR, NVARCHAR, NSTRING: the same, bytes as binary
  kCopiedText,          // VARCHAR3: a str as UTF-16
  kNationalCopiedText,  // NVARCHAR3, TEXT, SHORTTEXT, ALPHANUM: the same, bytes as binary
  kClob,
  kNclob,
  kNlocator,
  kBlob,                // BLOB, LOCATOR
  kBinary,              // BINARY, VARBINARY, BSTRING, VARBINARY3, BINTEXT, the spatial types
  kDateTime,            // DATE, TIME, TIMESTAMP and their integer forms: as kOther, but no int
  kOther,               // numbers, BOOLEAN and the rest: the library converts
  kCount
};

// The group of SQL type `t` in the table of input forms.
ColumnGroup columnGroupOf(int t);

// The tuple of the statement's row states: True where a row ran (its status
// is exactly 1, or it ran without a count); null after a failed allocation.
PyObject* rowStatusTuple(TROBIX::TROBIX_Statement* statement);

// The end of executemany's batch of SQL texts after executeBatch answered
// `rc`: the tuple of row states, or null after raising. A text that failed
// raises the first failure's code and text, as a failed row of the
// parameter form does, with `rowstatus` telling which texts ran.
PyObject* finishTextBatch(Cursor* cursor, TROBIX_Retcode rc, TROBIX::TROBIX_Statement* statement);

// The cursor's prepared text is no more: the text, and what calls learned
// of it, are dropped.
void forgetPrepared(CursorState& state);

class QueryExecutor {
 public:
  QueryExecutor(Cursor* cursor, bool scrollable) : m_cursor(cursor), m_scrollable(scrollable) {}
  QueryExecutor(const QueryExecutor&) = delete;
  QueryExecutor& operator=(const QueryExecutor&) = delete;
  // Gives the parameters' description back to the cursor, for its next
  // call of the same prepared text, and closes a result set left to close.
  // May throw, as ~Turn may.
  ~QueryExecutor() noexcept(false);

  // Runs `operation` (str or bytes) directly; raises for another object and
  // then returns TROBIX_NOT_OK. Where the code is TROBIX_OK, *resultset is
  // the statement's result set (null without one); otherwise it is null and
  // the caller asks the statement for it once it has read its error list.
  // Binds nothing, so it needs no executor of its own. Defined in line in
  // Cursor.cpp, beside its only caller: a caller elsewhere would not link.
  static TROBIX_Retcode executeDirect(Cursor* cursor, bool scrollable, PyObject* operation,
                                      TROBIX::TROBIX_ResultSet** resultset);
  // Prepares `operation` unless it is the text prepared last. The cursor's
  // result set is forgotten; it is closed before the prepared statement is
  // next called (in the same release of the interpreter lock as that call),
  // or at the latest when the executor goes.
  TROBIX_Retcode prepareText(PyObject* operation);
  // Sizes the parameters for `rows` rows; false after raising. One row is
  // handed to the statement with its execute, in the same exported call.
  bool prepareBatch(std::size_t rows);
  // Binds the items of `row` as row `r`; false after raising.
  bool prepareParameters(PyObject* row, std::size_t r);
  // Hands the bound rows to the prepared statement; false after raising.
  bool bindParameters();
  // Runs the prepared statement for every row of `rows` (a tuple of at
  // least one row tuple) and returns the tuple of row states, or null after
  // raising. Rows are bound and sent a request packet at a time, so that
  // the memory a call takes does not grow with its rows; the caller sees
  // what one execution of all rows shows.
  PyObject* executeMany(PyObject* rows);
  // Executes the prepared statement with the lock released.
  TROBIX_Retcode executePrepared();
  // Reads output values that did not fit their buffers again.
  TROBIX_Retcode fetchTruncatedOutputParameters();
  // `parameters` with its output and input/output items replaced by the
  // values read back; null after raising.
  PyObject* getParameters(PyObject* parameters);

  // How the ints of a parameter go where a batch mixes them with other
  // numbers.
  enum class Widening : unsigned char { kNone, kDecimal, kReal };

  // One row's host variable of one parameter.
  struct Cell {
    TROBIX_HostType type = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
    TROBIX_Length length = 0;  // buffer size in bytes
    union {
      std::int64_t integer;
      double real;
      SQL_DATE_STRUCT date;
      SQL_TIME_STRUCT time;
      SQL_TIMESTAMP_STRUCT timestamp;
    } fixed{};
    std::string owned;  // text copies and output buffers
  };
  struct Param {
    int mode = 0;
    int sqltype = 0;
    int length = 0;
    ColumnGroup group = ColumnGroup::kOther;
    // How the input value that chose the host type went (its form's way in
    // the table of input forms, as a number), 0 while none did.
    unsigned char chosenBy = 0;
    // Values of different kinds went as one host type (Decimals and ASCII
    // bytes both as text, say): an int joins them as none of them.
    bool mixedKinds = false;
    // The call's ints go as Decimals or floats (mixKinds); none when kept
    // for the next call.
    Widening widened = Widening::kNone;
    // The host type of the row bound last in this call, whichever slice
    // it went in: a NULL takes it, and a value must agree with it.
    TROBIX_HostType lastType = TROBIX_HOSTTYPE_PARAMETER_NOTSET;
    // How a str bound to a CLOB or NCLOB goes (textFormOf's forms): -1 lets
    // each value choose, else every row of the batch takes this one.
    int textForm = -1;
    std::vector<Cell> cells;
    std::vector<void*> addresses;
    std::vector<TROBIX_Length> indicators;
  };

 private:
  // The indicator of a NULL value.
  static constexpr TROBIX_Length kNull = -1;

  // How bindInput takes a value. kStore binds it. kCheck only learns
  // whether it binds (raising as binding would) and its host type, and
  // stores nothing. kStoreOrDefer binds it as kStore does, but a value
  // whose conversion runs Python code (or changes the object) is left to
  // the binding of all rows at once, as kCheck leaves it: m_lookEnds is
  // set instead, as that code must run only once.
  enum class Binding { kStore, kCheck, kStoreOrDefer };
  bool bindInput(std::size_t i, std::size_t r, PyObject* value, Binding binding = Binding::kStore);
  // Binds the items of `row` (every parameter an input) as cell row `r`,
  // raising "Parameter[n] is required" for a row that is too short; false
  // after raising.
  bool bindInputRow(PyObject* row, std::size_t r, Binding binding);
  // Binds `row` as cell row `k` of a slice whose rows so far take `bytes`
  // on the wire. A row beyond the first that does not fit them sets `fits`
  // false, holds no buffer view and starts the next slice; else `bytes`
  // grows by it. False after raising.
  bool bindSliceRow(PyObject* row, std::size_t k, Binding binding, std::size_t& bytes, bool& fits);
  // A value of parameter i in row r went as `type` by way `by`, where the
  // rows before chose another: an int among Decimals goes as a Decimal, an
  // int among floats as a float where it is exactly one, other kinds are
  // refused. Updates `by` and `type` to the way the rows now go; rows bound
  // before are bound again where binding stores, else the rows looked at go
  // again (m_widenedAgain). False after raising.
  // Keeps the way they go in the parameter's chosenBy and lastType.
  bool mixKinds(std::size_t i, std::size_t r, unsigned char by, TROBIX_HostType type, Binding binding);
  // Binds a buffer-protocol value in place, as its view's bytes (text:
  // ASCII only); the view is held until the call ends. False after raising.
  bool bindBuffer(std::size_t i, std::size_t r, PyObject* value, TROBIX_HostType type, bool text, bool check);
  // Binds the int v of parameter i in row r as its parameter's ints are
  // widened (stored only where `store`); false after raising for an int
  // that is not exactly a float.
  bool storeWidened(std::size_t i, std::size_t r, long long v, bool store);
  // Takes an int as a signed 64-bit value; one beyond that range raises the
  // numeric overflow of parameter i + 1 in row r (counted from m_rowBase),
  // worded as the server words its own, and answers false.
  // (Inline: in the binding of a row, v stays out of memory, and the frame
  // needs no stack-protector check.)
  // An integer that is no int and exports a single truth value (a numpy
  // bool) is that truth value, as a bool is: its __index__ warns that it
  // is going away, and fails where warnings are errors.
  bool integerValue(std::size_t i, std::size_t r, PyObject* value, long long& v) {
    v = PyLong_Check(value) || !isTruthScalar(value) ? PyLong_AsLongLong(value) : PyObject_IsTrue(value);
    return !(v == -1 && PyErr_Occurred()) || refuseInteger(i, r, value);
  }
  // Whether `value`'s buffer is one truth value (format '?').
  static bool isTruthScalar(PyObject* value);
  // The overflow integerValue raises; false.
  bool refuseInteger(std::size_t i, std::size_t r, PyObject* value);
  // Reads the parameters' modes and types, or takes what the cursor kept of
  // them from the last call of the same prepared text; no rows yet.
  void describeParameters();
  // Gives every parameter room for `rows` rows, none of them bound.
  void sizeRows(std::size_t rows);
  // Closes the result set prepare forgot, if it is still open.
  void closePrevious();
  // Tells the statement the row count; false after raising.
  bool sizeBatch(std::size_t rows);
  // Gives every parameter room for `rows` rows, keeping what is bound.
  void growRows(std::size_t rows);
  // Tells the statement the row count and binds the first `rows` rows.
  bool bindRows(std::size_t rows);
  // Hands the first `rows` rows' addresses to the statement.
  bool bindAddresses(std::size_t rows);
  // After a failed slice: whether one execution of all rows would have
  // gone on with the next request (the server failed some of its rows
  // and answered for all), or ended there.
  bool nextSliceGoesOn(std::size_t rows);
  void releaseViews(std::size_t from);
  // True when the rows may go in slices: input parameters only, none of a
  // LOB type (whose objects and pieces belong to one execution).
  bool mayGoInSlices() const;
  // The most bytes row `r`'s values can take in a request.
  std::size_t wireBound(std::size_t r) const;
  // The whole call as one execution of all rows bound at once.
  PyObject* executeAtOnce(PyObject* rows);
  bool bindOutput(std::size_t i, std::size_t r, PyObject* value);
  // The output buffer of a LOB parameter, holding `value` (null: none).
  bool bindLobOutput(std::size_t i, std::size_t r, PyObject* value);
  PyObject* outputValue(std::size_t i, std::size_t r);
  // Points the cell at `length` bytes at `data`, which the caller keeps.
  void useInPlace(std::size_t i, std::size_t r, TROBIX_HostType type, const void* data, Py_ssize_t length);
  // Points the cell at its fixed storage of `size` bytes.
  void useFixed(std::size_t i, std::size_t r, TROBIX_HostType type, TROBIX_Length size);
  // Points the cell at its owned buffer as it was filled.
  void useFilled(std::size_t i, std::size_t r, TROBIX_HostType type);
  // Makes an owned buffer of `size` zero bytes; `data` is copied into it.
  void useOwned(std::size_t i, std::size_t r, TROBIX_HostType type, std::size_t size, const char* data = nullptr,
                std::size_t length = 0);

  Cursor* const m_cursor;
  const bool m_scrollable;
  std::vector<Param> m_params;
  // m_params describe the text the cursor's count of prepares stood at
  // m_describedAt; m_kept is the cursor's store they came in or go back in.
  bool m_described = false;
  std::uint64_t m_describedAt = 0;
  std::shared_ptr<PreparedParameters> m_kept;
  std::vector<Py_buffer> m_views;
  // The result set prepare forgot, still to close.
  TROBIX::TROBIX_ResultSet* m_previous = nullptr;
  // One row is bound, and goes to the statement with the execute.
  bool m_bindWithExecute = false;
  // The look at rows ends early: a value runs Python code (see Binding),
  // or a widening (m_widenedAgain) has the rows looked at go again.
  bool m_lookEnds = false;
  // A look at rows that stores nothing widened a parameter's ints: the
  // rows looked at go again.
  bool m_widenedAgain = false;
  // The row of the call that cell row 0 holds, for messages: a call that
  // goes in slices reuses the cells for each slice.
  std::size_t m_rowBase = 0;
};

struct PreparedParameters {
  std::vector<QueryExecutor::Param> params;
};

}  // namespace voredede
