// The names PEP 249 gives a database module, beside the module's own calls:
// apilevel, threadsafety and paramstyle; the type objects that compare
// equal to the type codes a description reports; the constructors of
// dates, times and binary values; and the exception classes as attributes
// of every connection.

#include <cstddef>
#include <iterator>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {
namespace {

// The type objects and constructors, made in Python: a type object is a
// set of type codes that any one of them compares equal to. Run in a
// namespace of its own; only the names PEP 249 lists go to the module.
constexpr char kSource[] = R"(
import datetime as _datetime
import time as _time


class TypeObject:
    """A kind of column: compares equal to each type code of that kind."""

    __slots__ = ("name", "values")

    def __init__(self, name, values):
        self.name = name
        self.values = frozenset(values)

    def __eq__(self, other):
        if isinstance(other, TypeObject):
            return self is other
        try:
            return other in self.values
        except TypeError:
            return False

    def __ne__(self, other):
        return not self.__eq__(other)

    def __hash__(self):
        return hash((TypeObject, self.name))

    def __repr__(self):
        return "voredede." + self.name


for _name, _values in _codes.items():
    globals()[_name] = TypeObject(_name, _values)

Date = _datetime.date
Time = _datetime.time
Timestamp = _datetime.datetime
Binary = bytes


def DateFromTicks(ticks):
    """The local date of a time in seconds since the epoch."""
    return Date(*_time.localtime(ticks)[:3])


def TimeFromTicks(ticks):
    """The local time of day, in whole seconds, of a time since the epoch."""
    return Time(*_time.localtime(ticks)[3:6])


def TimestampFromTicks(ticks):
    """The local date and time, in whole seconds, of a time since the epoch."""
    return Timestamp(*_time.localtime(ticks)[:6])
)";

constexpr const char* kExported[] = {"STRING",        "BINARY",        "NUMBER",           "DATETIME",
                                     "ROWID",         "Date",          "Time",             "Timestamp",
                                     "DateFromTicks", "TimeFromTicks", "TimestampFromTicks", "Binary"};

// The type codes of each kind, as description reports them (the date and
// time types it reports under DATE, TIME and TIMESTAMP included, for the
// parameter descriptions that report them as they are).
struct Kind {
  const char* name;
  std::initializer_list<int> codes;
};
const Kind kKinds[] = {
    {"STRING", {kChar, kVarchar1, kNchar, kNvarchar, kClob, kNclob, kString, kNstring, kNlocator, kVarchar2, kVarchar3,
                kNvarchar3, kText, kShorttext, kAlphanum}},
    {"BINARY", {kBinary, kVarbinary, kBlob, kLocator, kBstring, kVarbinary3, kBintext, kStGeometry, kStPoint}},
    {"NUMBER", {kTinyint, kSmallint, kInt, kBigint, kDecimal, kReal, kDouble, kBoolean, kTinyintNotNull,
                TROBIX_SQLTYPE_SMALLINT_NOTNULL, TROBIX_SQLTYPE_INT_NOTNULL, kBigintNotNull}},
    {"DATETIME", {kDate, kTime, kTimestamp, kLongdate, kSeconddate, kDaydate, kSecondtime}},
    // No column type is a row identifier.
    {"ROWID", {}},
};

PyObject* codesDict() {
  PyObject* codes = PyDict_New();
  for (const Kind& kind : kKinds) {
    PyObject* values = codes == nullptr ? nullptr : PyTuple_New(static_cast<Py_ssize_t>(kind.codes.size()));
    Py_ssize_t i = 0;
    for (int code : kind.codes) {
      PyObject* number = values == nullptr ? nullptr : PyLong_FromLong(code);
      if (number == nullptr) {
        Py_CLEAR(values);
        break;
      }
      PyTuple_SET_ITEM(values, i++, number);
    }
    if (values == nullptr || PyDict_SetItemString(codes, kind.name, values) != 0) Py_CLEAR(codes);
    Py_XDECREF(values);
    if (codes == nullptr) break;
  }
  return codes;
}

bool addTypeNames(PyObject* module) {
  PyObject* names = PyDict_New();
  PyObject* codes = names == nullptr ? nullptr : codesDict();
  PyObject* moduleName = codes == nullptr ? nullptr : PyModule_GetNameObject(module);
  bool ok = moduleName != nullptr && PyDict_SetItemString(names, "_codes", codes) == 0 &&
            PyDict_SetItemString(names, "__name__", moduleName) == 0 &&
            PyDict_SetItemString(names, "__builtins__", PyEval_GetBuiltins()) == 0;
  Py_XDECREF(moduleName);
  PyObject* run = ok ? PyRun_String(kSource, Py_file_input, names, names) : nullptr;
  ok = run != nullptr;
  for (const char* name : kExported) {
    PyObject* value = ok ? PyDict_GetItemString(names, name) : nullptr;
    ok = value != nullptr && PyModule_AddObjectRef(module, name, value) == 0;
  }
  Py_XDECREF(run);
  Py_XDECREF(codes);
  Py_XDECREF(names);
  return ok;
}

constexpr const char* kExceptionNames[] = {"Error",         "Warning",          "InterfaceError",   "DatabaseError",
                                           "InternalError", "OperationalError", "ProgrammingError", "IntegrityError",
                                           "DataError",     "NotSupportedError"};
// The classes, in the order of their names, kept for the process's life.
PyObject* ExceptionClasses[std::size(kExceptionNames)];

// The exception classes as read-only attributes of a connection; the
// closure is the class's slot.
PyObject* exceptionClass(PyObject*, void* slot) { return Py_NewRef(*static_cast<PyObject**>(slot)); }

bool addConnectionExceptions(PyObject* module) {
  static PyGetSetDef definitions[std::size(kExceptionNames)];
  for (std::size_t i = 0; i < std::size(kExceptionNames); ++i) {
    ExceptionClasses[i] = PyObject_GetAttrString(module, kExceptionNames[i]);
    if (ExceptionClasses[i] == nullptr) return false;
    definitions[i] = {kExceptionNames[i], exceptionClass, nullptr,
                      "The module's exception class of this name (PEP 249).", &ExceptionClasses[i]};
    PyObject* descriptor = PyDescr_NewGetSet(&ConnectionType, &definitions[i]);
    const bool added = descriptor != nullptr &&
                       PyDict_SetItemString(ConnectionType.tp_dict, kExceptionNames[i], descriptor) == 0;
    Py_XDECREF(descriptor);
    if (!added) return false;
  }
  PyType_Modified(&ConnectionType);
  return true;
}

}  // namespace

bool addDbApiNames(PyObject* module) {
  // Calls on a connection, its cursors and their LOB objects take turns,
  // so threads may share all three (docs/python.md, Threads).
  return PyModule_AddStringConstant(module, "apilevel", "2.0") == 0 &&
         PyModule_AddIntConstant(module, "threadsafety", 3) == 0 &&
         PyModule_AddStringConstant(module, "paramstyle", "qmark") == 0 && addTypeNames(module) &&
         addConnectionExceptions(module);
}

}  // namespace voredede
