// The Python values a parameter takes and how each is bound as a host
// variable of the statement: one table of input forms, by the value's
// Python kind and the group of the parameter's SQL type, and the binding
// of input values by it (QueryExecutor::bindInput), with the widening of
// ints among other numbers of a batch and the cells the values go in.

#include "Interfaces/PythonDBAPI/QueryExecutor.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "Interfaces/PythonDBAPI/DecimalText.hpp"
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"

namespace voredede {

ColumnGroup columnGroupOf(int t) {
  switch (t) {
    case kChar:
    case kVarchar1:
    case kString:
    case kVarchar2: return ColumnGroup::kText;
    case kNchar:
    case kNvarchar:
    case kNstring: return ColumnGroup::kNationalText;
    case kVarchar3: return ColumnGroup::kCopiedText;
    case kNvarchar3:
    case kText:
    case kShorttext:
    case kAlphanum: return ColumnGroup::kNationalCopiedText;
    case kClob: return ColumnGroup::kClob;
    case kNclob: return ColumnGroup::kNclob;
    case kNlocator: return ColumnGroup::kNlocator;
    case kBlob:
    case kLocator: return ColumnGroup::kBlob;
    case kBinary:
    case kVarbinary:
    case kBstring:
    case kVarbinary3:
    case kBintext:
    case kStGeometry:
    case kStPoint: return ColumnGroup::kBinary;
    case kDate:
    case kTime:
    case kTimestamp:
    case kDaydate:
    case kSecondtime:
    case kLongdate:
    case kSeconddate: return ColumnGroup::kDateTime;
    default: return ColumnGroup::kOther;
  }
}

namespace {

// The to_eng_string of a Decimal of the exact class: its str where that
// has no exponent (the two differ only in how one is written), which is
// the text of nearly every value bound.
bool exactDecimalText(PyObject* value, std::string& text) {
  PyObject* str = PyObject_Str(value);
  if (str == nullptr) return false;
  Py_ssize_t length = 0;
  const char* s = PyUnicode_AsUTF8AndSize(str, &length);
  bool plain = false;
  if (s != nullptr) {
    // The exponent letter in either case ('E' | 0x20 is 'e').
    Py_ssize_t k = 0;
    while (k < length && (s[k] | 0x20) != 'e') ++k;
    plain = k == length;
    if (plain) text.assign(s, static_cast<std::size_t>(length));
  }
  Py_DECREF(str);
  if (s == nullptr) return false;
  return plain || engineeringText(value, text);
}

// The text a Decimal is bound as; raises the module's error where it has none.
bool decimalParameterText(PyObject* value, bool exact, std::string& text, int number) {
  if (exact ? exactDecimalText(value, text) : decimalText(value, text)) return true;
  PyErr_Clear();
  raiseErrorOf(ErrorKind::Data, 0, "Invalid value for Decimal parameter [%d]", number);
  return false;
}

// ---- The Python values a parameter takes ----
//
// One table decides how a value binds: by its Python kind and the group of
// the parameter's SQL type. The guide's table of parameter values says the
// same (joining groups that differ only in the host type their bytes go
// as); a change to one is a change to both.

// The Python kinds of a value, in the order valueKindOf tells them apart.
enum class ValueKind : unsigned char {
  kDecimal,    // decimal.Decimal or a subclass
  kLob,        // a LOB object
  kBytes,      // bytes or a subclass
  kText,       // str or a subclass
  kInteger,    // int or a subclass, bool included
  kReal,       // float or a subclass
  kNull,       // None
  kTimestamp,  // datetime.datetime (tested before date, its base)
  kDate,       // datetime.date
  kTime,       // datetime.time
  kBuffer,     // any other buffer exporter (bytearray, memoryview)
  kOther,      // anything else: refused
  kCount
};

// How a value of one kind goes to a column of one group.
enum class How : unsigned char {
  kRefused,      // "Invalid parameter [n]", or for a LOB object the LOB message
  kNoDateTime,   // refused as the library refuses a date or time it cannot read
  kDecimalText,  // the text of to_eng_string
  kLobHandle,    // the LOB object's handle, written after the execute
  kBytes,        // the bytes in place
  kTextBytes,    // the bytes in place where all are ASCII, else refused
  kBuffer,       // the buffer's bytes in place
  kTextBuffer,   // the buffer's bytes in place where all are ASCII, else refused
  kUtf8,         // the str as UTF-8 (ASCII in place)
  kLobText,      // the str in place in its own host form, else a UTF-16 copy
  kUtf16,        // a UTF-16LE copy of the str
  kInteger,      // a signed 64-bit integer
  kReal,         // a double
  kTimestamp,    // the ODBC structures
  kDate,
  kTime,
  kNull,         // NULL, with the host type of the row before
};

struct InputForm {
  How how;
  TROBIX_HostType type;
};

constexpr int kKinds = static_cast<int>(ValueKind::kCount);
constexpr int kGroups = static_cast<int>(ColumnGroup::kCount);

constexpr InputForm kRefuse{How::kRefused, TROBIX_HOSTTYPE_PARAMETER_NOTSET};
constexpr InputForm kAsciiTextBytes{How::kTextBytes, TROBIX_HOSTTYPE_ASCII};
constexpr InputForm kBinaryTextBytes{How::kTextBytes, TROBIX_HOSTTYPE_BINARY};
constexpr InputForm kTextBuffer{How::kTextBuffer, TROBIX_HOSTTYPE_BINARY};
constexpr InputForm kUtf8{How::kUtf8, TROBIX_HOSTTYPE_UTF8};
constexpr InputForm kUtf16{How::kUtf16, TROBIX_HOSTTYPE_UCS2_LE};
constexpr InputForm kLobText{How::kLobText, TROBIX_HOSTTYPE_UCS2_LE};
constexpr InputForm kLobHandle{How::kLobHandle, TROBIX_HOSTTYPE_PARAMETER_NOTSET};  // by the SQL type
constexpr InputForm kBinaryBytes{How::kBytes, TROBIX_HOSTTYPE_BINARY};
constexpr InputForm kBuffer{How::kBuffer, TROBIX_HOSTTYPE_BINARY};

// A row of the table: the forms of the kinds whose binding depends on the
// column (bytes, str, buffers, LOB objects); the others bind alike for
// every column, the library converting them to the column's type.
constexpr InputForm kInteger64{How::kInteger, TROBIX_HOSTTYPE_INT8};

constexpr InputForm kDecimalText{How::kDecimalText, TROBIX_HOSTTYPE_ASCII};

constexpr std::array<InputForm, kKinds> row(InputForm bytes, InputForm text, InputForm buffer, InputForm lob,
                                             InputForm integer = kInteger64, InputForm decimal = kDecimalText) {
  return {{
      decimal,                                               // kDecimal
      lob,                                                   // kLob
      bytes,                                                 // kBytes
      text,                                                  // kText
      integer,                                               // kInteger
      {How::kReal, TROBIX_HOSTTYPE_DOUBLE},                  // kReal
      {How::kNull, TROBIX_HOSTTYPE_PARAMETER_NOTSET},        // kNull
      {How::kTimestamp, TROBIX_HOSTTYPE_ODBCTIMESTAMP},      // kTimestamp
      {How::kDate, TROBIX_HOSTTYPE_ODBCDATE},                // kDate
      {How::kTime, TROBIX_HOSTTYPE_ODBCTIME},                // kTime
      buffer,                                                // kBuffer
      kRefuse,                                               // kOther
  }};
}

// By column group: bytes, str, buffer, LOB object. Text columns take bytes
// only where every byte is ASCII, the one text whose bytes read back as
// the same characters in every column: other bytes would be stored as
// another text, or as one the column cannot read back.
constexpr std::array<std::array<InputForm, kKinds>, kGroups> kInputForms{{
    row(kAsciiTextBytes, kUtf8, kTextBuffer, kRefuse),                               // kText
    row(kBinaryTextBytes, kUtf8, kTextBuffer, kRefuse),                              // kNationalText
    row(kAsciiTextBytes, kUtf16, kTextBuffer, kRefuse),                              // kCopiedText
    row(kBinaryTextBytes, kUtf16, kTextBuffer, kRefuse),                             // kNationalCopiedText
    row(kAsciiTextBytes, kLobText, kTextBuffer, kLobHandle),                         // kClob
    row(kBinaryTextBytes, kLobText, kTextBuffer, kLobHandle),                        // kNclob
    row(kBinaryTextBytes, kUtf16, kTextBuffer, kLobHandle),                          // kNlocator
    row(kBinaryBytes, kUtf16, kBuffer, kLobHandle),                                  // kBlob
    row(kBinaryBytes, kUtf16, kBuffer, kRefuse),                                     // kBinary
    // A date's or time's integer on the wire is a count of days or seconds
    // from the format's own origin: an int would be stored as some other day.
    // Its bytes are UTF-8 text, read strictly: an overlong digit (C0 B5 for
    // "5") is refused, where as ASCII it only failed as no date. A Decimal's
    // text is a number, no date or time, though a time reads "12" as an hour.
    row(InputForm{How::kBytes, TROBIX_HOSTTYPE_UTF8}, kUtf16, kBuffer, kRefuse, kRefuse,
        InputForm{How::kNoDateTime, TROBIX_HOSTTYPE_PARAMETER_NOTSET}),  // kDateTime
    row(InputForm{How::kBytes, TROBIX_HOSTTYPE_ASCII}, kUtf16, kBuffer, kRefuse),    // kOther
}};

// What an object with the buffer protocol (other than bytes) is. Only a
// buffer of single bytes is bytes: a bytearray, or a memoryview of bytes
// (format B, b or c). Another exporter whose buffer holds a number (a
// numpy scalar) is that number, as its __index__ or __float__ gives it; a
// complex one, and anything else, is no parameter value: its memory would
// be stored as some other value.
[[gnu::noinline]] ValueKind bufferKindOf(PyObject* value) {
  if (PyByteArray_Check(value)) return ValueKind::kBuffer;
  Py_buffer view;
  if (PyObject_GetBuffer(value, &view, PyBUF_FULL_RO) != 0) {
    PyErr_Clear();  // no buffer to look at: no value of a kind the module binds
    return ValueKind::kOther;
  }
  const char* format = view.format == nullptr ? "B" : view.format;
  if (*format == '@' || *format == '=' || *format == '<' || *format == '>' || *format == '!') ++format;
  const bool bytes = view.itemsize == 1 && (std::strcmp(format, "B") == 0 || std::strcmp(format, "b") == 0 ||
                                            std::strcmp(format, "c") == 0);
  const bool complex = *format == 'Z';
  PyBuffer_Release(&view);
  if (PyMemoryView_Check(value)) return bytes ? ValueKind::kBuffer : ValueKind::kOther;
  if (complex) return ValueKind::kOther;
  // An array, even of no dimension (numpy.array(5), which has an __index__
  // too), is a container of values, no number: a numpy scalar has no length.
  const PyMappingMethods* mapping = Py_TYPE(value)->tp_as_mapping;
  const PySequenceMethods* sequence = Py_TYPE(value)->tp_as_sequence;
  if ((mapping != nullptr && mapping->mp_length != nullptr) || (sequence != nullptr && sequence->sq_length != nullptr)) {
    return ValueKind::kOther;
  }
  if (PyIndex_Check(value)) return ValueKind::kInteger;
  const PyNumberMethods* number = Py_TYPE(value)->tp_as_number;
  return number != nullptr && number->nb_float != nullptr ? ValueKind::kReal : ValueKind::kOther;
}

}  // namespace

bool QueryExecutor::isTruthScalar(PyObject* value) {
  Py_buffer view;
  if (PyObject_GetBuffer(value, &view, PyBUF_FORMAT) != 0) {
    PyErr_Clear();  // no buffer: no truth value, and the int reading says what it is
    return false;
  }
  const bool truth = view.itemsize == 1 && view.format != nullptr && std::strcmp(view.format, "?") == 0;
  PyBuffer_Release(&view);
  return truth;
}

namespace {

ValueKind valueKindOf(PyObject* value) {
  // A value of the exact Decimal, str, int, bytes or float type skips the
  // subtype walks: a subclass of LOB cannot share their layout.
  const PyTypeObject* const type = Py_TYPE(value);
  if (type == reinterpret_cast<PyTypeObject*>(DecimalClass)) return ValueKind::kDecimal;
  if (type != &PyUnicode_Type && type != &PyLong_Type && type != &PyBytes_Type && type != &PyFloat_Type &&
      PyObject_TypeCheck(value, &LobType)) {
    return ValueKind::kLob;
  }
  if (PyBytes_Check(value)) return ValueKind::kBytes;
  if (PyUnicode_Check(value)) return ValueKind::kText;
  if (PyLong_Check(value)) return ValueKind::kInteger;
  if (PyFloat_Check(value)) return ValueKind::kReal;
  if (value == Py_None) return ValueKind::kNull;
  if (isDateTime(value)) return isNotATime(value) ? ValueKind::kNull : ValueKind::kTimestamp;
  if (isDate(value)) return ValueKind::kDate;
  if (isTime(value)) return ValueKind::kTime;
  if (PyObject_CheckBuffer(value)) return bufferKindOf(value);
  if (PyObject_IsInstance(value, DecimalClass) == 1) return ValueKind::kDecimal;
  return ValueKind::kOther;
}

// A str with a surrogate code point, which has no UTF-8 or UTF-16 form,
// refused as the library refuses the same text given as UTF-8: a date's,
// time's or LOB's text as text it cannot read, any other as a failed
// conversion of the parameter.
[[gnu::cold, gnu::noinline]] bool refuseSurrogate(ColumnGroup group, int number) {
  switch (group) {
    case ColumnGroup::kDateTime:
    case ColumnGroup::kClob:
    case ColumnGroup::kNclob:
    case ColumnGroup::kNlocator:
    case ColumnGroup::kBlob: return refuseSurrogateText();
    default: return refuseSurrogateParameter(number);
  }
}

// A value the table refuses, or one whose number cannot be had; false.
[[gnu::cold, gnu::noinline]] bool refuseValue(int number) {
  if (PyErr_Occurred()) PyErr_Clear();
  raiseError(0, "Invalid parameter [%d]", number);
  return false;
}

// A value that is no date or time for a DATE, TIME or TIMESTAMP column,
// refused with the library's error for such a text; false.
[[gnu::cold, gnu::noinline]] bool refuseDateTime(int sqltype, int number) {
  const DateTimeKind kind = sqltype == kDate || sqltype == kDaydate         ? DateTimeKind::kDate
                            : sqltype == kTime || sqltype == kSecondtime ? DateTimeKind::kTime
                                                                         : DateTimeKind::kTimestamp;
  (void)refuseIllegalDateTime(kind, number);  // always null: the error is set
  return false;
}

bool refuseTextBytes(int number) {
  raiseError(0, "Parameter [%d]: bytes for a text column must be ASCII; give the text as str", number);
  return false;
}

}  // namespace

void QueryExecutor::useInPlace(std::size_t i, std::size_t r, TROBIX_HostType type, const void* data,
                               Py_ssize_t length) {
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  c.type = type;
  c.length = length;
  p.addresses[r] = const_cast<void*>(data);
  p.indicators[r] = length;
}

void QueryExecutor::useFixed(std::size_t i, std::size_t r, TROBIX_HostType type, TROBIX_Length size) {
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  c.type = type;
  c.length = size;
  p.addresses[r] = &c.fixed;
  p.indicators[r] = size;
}

void QueryExecutor::useOwned(std::size_t i, std::size_t r, TROBIX_HostType type, std::size_t size, const char* data,
                             std::size_t length) {
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  c.type = type;
  c.owned.assign(size > 0 ? size : 1, '\0');
  if (length > 0) std::memcpy(&c.owned[0], data, length);
  c.length = static_cast<TROBIX_Length>(size);
  p.addresses[r] = &c.owned[0];
  p.indicators[r] = static_cast<TROBIX_Length>(length);
}

void QueryExecutor::useFilled(std::size_t i, std::size_t r, TROBIX_HostType type) {
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  c.type = type;
  c.length = static_cast<TROBIX_Length>(c.owned.size());
  // An empty text still has an address: the string's terminator.
  p.addresses[r] = const_cast<char*>(c.owned.c_str());
  p.indicators[r] = c.length;
}

bool QueryExecutor::refuseInteger(std::size_t i, std::size_t r, PyObject* value) {
  // A value beyond 64 bits is refused, never sent wrapped; the text is the
  // one a value too large for a narrower column gets from the server. One
  // whose __index__ fails (a numpy array) is no integer at all.
  if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return refuseValue(static_cast<int>(i + 1));
  PyErr_Clear();
  raiseErrorOf(ErrorKind::Data, 0, "numeric overflow: %S (parameter %d, row %zu)", value, static_cast<int>(i + 1),
               m_rowBase + r + 1);
  return false;
}

namespace {

// A time text the library would store as 24:00:00 is refused: no fetch
// could read it back as a Python time. False after raising. (Apart from
// the binding of every value, whose frame then holds no address taken.)
[[gnu::noinline]] bool refuseEndOfDay(PyObject* value, ValueKind kind, int number) {
  const char* data = nullptr;
  Py_ssize_t length = 0;
  if (kind == ValueKind::kText) {
    data = PyUnicode_AsUTF8AndSize(value, &length);
    if (data == nullptr) {
      PyErr_Clear();  // not UTF-8 encodable: the binding below says so
      return true;
    }
  } else if (kind == ValueKind::kBytes) {
    data = PyBytes_AS_STRING(value);
    length = PyBytes_GET_SIZE(value);
  } else {
    return true;
  }
  if (!isEndOfDayText(data, static_cast<std::size_t>(length))) return true;
  // The library's own error for a time it refuses: one value, one error.
  (void)refuseIllegalDateTime(DateTimeKind::kTime, number);  // always null: the error is set
  return false;
}

}  // namespace

bool QueryExecutor::bindInput(std::size_t i, std::size_t r, PyObject* value, Binding binding) {
  const bool check = binding == Binding::kCheck;
  Param& p = m_params[i];
  Cell& c = p.cells[r];
  const int number = static_cast<int>(i + 1);
  const ValueKind kind = valueKindOf(value);
  const InputForm form = kInputForms[static_cast<int>(p.group)][static_cast<int>(kind)];
  TROBIX_HostType type = form.type;
  if ((p.sqltype == kTime || p.sqltype == kSecondtime) && !refuseEndOfDay(value, kind, number)) return false;
  How how = form.how;
  // Values bound in place: the parameter tuple keeps them alive.
  auto inPlace = [&](const void* data, Py_ssize_t length) { useInPlace(i, r, type, data, length); };
  switch (form.how) {
    case How::kRefused:
      if (kind == ValueKind::kLob) {
        raiseError(0, "LOB parameter should be bound to LOB column");
        return false;
      }
      return refuseValue(number);
    case How::kNoDateTime:
      return refuseDateTime(p.sqltype, number);
    case How::kDecimalText:
      if (Py_TYPE(value) != reinterpret_cast<PyTypeObject*>(DecimalClass)) {
        // A subclass's to_eng_string is Python code of the caller's: it runs
        // once, when rows go at once.
        if (binding != Binding::kStore) {
          m_lookEnds = true;
          return true;
        }
        if (!decimalParameterText(value, false, c.owned, number)) return false;
        useFilled(i, r, type);
      } else if (!check) {
        if (!decimalParameterText(value, true, c.owned, number)) return false;
        useFilled(i, r, type);
      }
      break;
    case How::kLobHandle: {
      Lob* lob = reinterpret_cast<Lob*>(value);
      // Binding changes the object: it happens once, when rows go at once.
      if (binding != Binding::kStore) {
        m_lookEnds = true;
        return true;
      }
      // The call began by closing the cursor's LOB objects: one bound to it
      // now was given before in this call.
      if (lob->pycur == m_cursor && lob->lob_state == LOB_BOUND_TO_CURSOR) {
        raiseError(0, "LOB object cannot be bound more than once");
        return false;
      }
      if (!bindLobToCursor(m_cursor, p.sqltype, number, lob, true)) return false;
      // The library fills the handle during execute; the parameter tuple keeps
      // the object alive until then.
      type = lobHostType(p.sqltype, false);
      inPlace(lob->handle, static_cast<Py_ssize_t>(sizeof(TROBIX::TROBIX_LOB)));
      break;
    }
    case How::kBytes:
    case How::kTextBytes: {
      const char* data = PyBytes_AS_STRING(value);
      const Py_ssize_t length = PyBytes_GET_SIZE(value);
      if (form.how == How::kTextBytes && !isAscii(data, length)) return refuseTextBytes(number);
      if (!check) inPlace(data, length);
      break;
    }
    case How::kBuffer:
    case How::kTextBuffer:
      if (!bindBuffer(i, r, value, type, form.how == How::kTextBuffer, check)) return false;
      break;
    case How::kUtf8:
      if (PyUnicode_IS_ASCII(value)) {
        // ASCII is its own UTF-8 and CESU-8.
        if (!check) {
          c.fixed.integer = 0;
          inPlace(PyUnicode_DATA(value), PyUnicode_GET_LENGTH(value));
        }
      } else if (check) {
        if (holdsSurrogate(value)) return refuseSurrogate(p.group, number);
      } else {
        const std::size_t wire = utf8Of(value, c.owned);
        if (wire == kNoUtf8) return refuseSurrogate(p.group, number);
        useFilled(i, r, type);
        // For the bound of the wire's bytes (wireBound): more than the UTF-8.
        c.fixed.integer = static_cast<std::int64_t>(wire);
      }
      break;
    case How::kLobText: {
      // LOB text of array rows is streamed from where it lies, so a str whose
      // characters already are a host form goes in place: a copy held for the
      // whole batch would grow the call by every row's text. One host type
      // serves all rows, so a batch whose values differ in form goes as
      // UTF-16: copies of the others, its UCS-2 values still in place.
      const int own = textFormOf(value);
      const int text = p.textForm == kOwnForm || p.textForm == own || own == kUcs2Text ? own : kCopiedText;
      const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
      // Text sent from where it lies is looked at here; a copy, as it is made.
      if ((check || text == kUcs2Text || text == kUcs4Text) && holdsSurrogate(value)) {
        return refuseSurrogate(p.group, number);
      }
      if (text == kAsciiText) {
        type = TROBIX_HOSTTYPE_ASCII;
        if (!check) inPlace(PyUnicode_DATA(value), n);
      } else if (text == kUcs2Text) {
        // Checked above to hold no surrogate: these units are its UTF-16LE.
        if (!check) inPlace(PyUnicode_DATA(value), 2 * n);
      } else if (text == kUcs4Text) {
        type = TROBIX_HOSTTYPE_UCS4_LE;
        if (!check) inPlace(PyUnicode_DATA(value), 4 * n);
      } else if (!check) {
        if (!utf16Of(value, c.owned)) return refuseSurrogate(p.group, number);
        useFilled(i, r, type);
      }
      break;
    }
    case How::kUtf16:
      if (check ? holdsSurrogate(value) : !utf16Of(value, c.owned)) return refuseSurrogate(p.group, number);
      if (!check) useFilled(i, r, type);
      break;
    case How::kInteger: {
      long long v = 0;
      if (!integerValue(i, r, value, v)) return false;
      if (p.widened != Widening::kNone) {
        if (!storeWidened(i, r, v, !check)) return false;
        const bool real = p.widened == Widening::kReal;
        how = real ? How::kReal : How::kDecimalText;
        type = real ? TROBIX_HOSTTYPE_DOUBLE : TROBIX_HOSTTYPE_ASCII;
      } else if (!check) {
        c.fixed.integer = v;
        useFixed(i, r, type, 8);
      }
      break;
    }
    case How::kReal: {
      // A number that is no float (a numpy scalar) is its __float__.
      const double v = PyFloat_Check(value) ? PyFloat_AS_DOUBLE(value) : PyFloat_AsDouble(value);
      if (v == -1.0 && PyErr_Occurred()) return refuseValue(number);
      if (!check) {
        c.fixed.real = v;
        useFixed(i, r, type, 8);
      }
      break;
    }
    case How::kTimestamp:
      if (!check) {
        toTimestamp(value, c.fixed.timestamp);
        useFixed(i, r, type, 16);
      }
      break;
    case How::kDate:
      if (!check) {
        toDate(value, c.fixed.date);
        useFixed(i, r, type, 6);
      }
      break;
    case How::kTime:
      if (!check) {
        toTime(value, c.fixed.time);
        useFixed(i, r, type, 6);
      }
      break;
    case How::kNull:
      type = p.lastType != TROBIX_HOSTTYPE_PARAMETER_NOTSET ? p.lastType : TROBIX_HOSTTYPE_ASCII;
      p.lastType = type;
      if (!check) {
        c.type = type;
        c.length = 0;
        // The library wants an address even for NULL; the indicator says NULL.
        p.addresses[r] = &c.fixed;
        p.indicators[r] = kNull;
      }
      return true;
  }
  // Rows of one batch are bound with one host type per parameter: values
  // of the other rows would be read as the wrong type.
  const unsigned char by = static_cast<unsigned char>(how);
  if ((p.chosenBy != by || p.lastType != type) && p.chosenBy != 0) return mixKinds(i, r, by, type, binding);
  p.chosenBy = by;
  p.lastType = type;
  return true;
}

bool QueryExecutor::bindBuffer(std::size_t i, std::size_t r, PyObject* value, TROBIX_HostType type, bool text,
                               bool check) {
  Py_buffer view;
  if (PyObject_GetBuffer(value, &view, PyBUF_SIMPLE) != 0) return false;
  if (text && !isAscii(static_cast<const char*>(view.buf), view.len)) {
    PyBuffer_Release(&view);
    return refuseTextBytes(static_cast<int>(i + 1));
  }
  if (check) {
    PyBuffer_Release(&view);
  } else {
    m_views.push_back(view);
    useInPlace(i, r, type, view.buf, view.len);
  }
  return true;
}

bool QueryExecutor::mixKinds(std::size_t i, std::size_t r, unsigned char by, TROBIX_HostType type, Binding binding) {
  Param& p = m_params[i];
  auto keep = [&] {
    p.chosenBy = by;
    p.lastType = type;
    return true;
  };
  const bool widened = p.widened != Widening::kNone;
  // Kinds that go as one host type have always bound together.
  if (p.lastType == type && !widened) {
    p.mixedKinds = true;
    return keep();
  }
  auto are = [&](How a, How b) {
    const unsigned char x = static_cast<unsigned char>(a);
    const unsigned char y = static_cast<unsigned char>(b);
    return (p.chosenBy == x && by == y) || (p.chosenBy == y && by == x);
  };
  Widening to = Widening::kNone;
  if (!widened && !p.mixedKinds) {
    if (are(How::kInteger, How::kDecimalText)) to = Widening::kDecimal;
    if (are(How::kInteger, How::kReal)) to = Widening::kReal;
  }
  if (to == Widening::kNone) {
    raiseError(0, "Parameter [%d] has values of different types in one batch", static_cast<int>(i + 1));
    return false;
  }
  p.widened = to;
  if (binding != Binding::kStore) {
    m_widenedAgain = true;
    m_lookEnds = true;
    return keep();
  }
  // Every row so far is bound: their ints, this row's included, go again.
  const TROBIX_HostType wide = to == Widening::kReal ? TROBIX_HOSTTYPE_DOUBLE : TROBIX_HOSTTYPE_ASCII;
  for (std::size_t q = 0; q <= r; ++q) {
    Cell& c = p.cells[q];
    if (p.indicators[q] == kNull) {
      c.type = wide;
    } else if (c.type == TROBIX_HOSTTYPE_INT8 && !storeWidened(i, q, c.fixed.integer, true)) {
      return false;
    }
  }
  type = wide;
  by = static_cast<unsigned char>(to == Widening::kReal ? How::kReal : How::kDecimalText);
  return keep();
}

bool QueryExecutor::storeWidened(std::size_t i, std::size_t r, long long v, bool store) {
  Cell& c = m_params[i].cells[r];
  if (m_params[i].widened == Widening::kReal) {
    // Exactly a float where the double reads back as the same integer; 2**63,
    // which v rounds to near the top, is beyond every long long.
    const double d = static_cast<double>(v);
    if (d >= 9223372036854775808.0 || static_cast<long long>(d) != v) {
      raiseError(0, "Parameter [%d] has values of different types in one batch: the int %lld of row %zu is not "
                    "exactly a float", static_cast<int>(i + 1), v, m_rowBase + r + 1);
      return false;
    }
    if (store) {
      c.fixed.real = d;
      useFixed(i, r, TROBIX_HOSTTYPE_DOUBLE, 8);
    }
    return true;
  }
  if (store) {
    // The digits in the wire's form, whatever the locale.
    char digits[24];
    char* end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    c.owned.assign(digits, static_cast<std::size_t>(end - digits));
    useFilled(i, r, TROBIX_HOSTTYPE_ASCII);
  }
  return true;
}

}  // namespace voredede
