// The voredede module: its initialisation, the exception classes, the one
// module function `connect`, and the raising of errors and warnings.

#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "Interfaces/PythonDBAPI/Docstrings.hpp"
#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"
#include "api/Communication/Protocol/DataTypeCodeFacts.hpp"

namespace voredede {

PyObject* ErrorClass = nullptr;
PyObject* ErrorClasses[kErrorKinds] = {};
PyObject* DecimalClass = nullptr;
PyObject* DecimalFromText = nullptr;
PyObject* DecimalFromInteger = nullptr;
TROBIX::TROBIX_Environment* Environment = nullptr;

namespace {

PyObject* WarningClass = nullptr;
// The buffer handed to the runtime for its start-up errors: 8,192 usable.
char RuntimeErrorText[8193];

// The bytes of a str (as UTF-8) or bytes argument; false, with nothing
// raised, for any other object. A str with a surrogate code point, which has
// no UTF-8 form, raises the DataError of a logon value that cannot be sent.
bool textBytes(PyObject* o, const char*& data, Py_ssize_t& length) {
  if (PyUnicode_Check(o)) {
    data = PyUnicode_AsUTF8AndSize(o, &length);
    if (data == nullptr) static_cast<void>(refuseUnencodedText());  // the error raised is the answer
    return data != nullptr;
  }
  if (PyBytes_Check(o)) {
    char* p = nullptr;
    if (PyBytes_AsStringAndSize(o, &p, &length) != 0) return false;
    data = p;
    return true;
  }
  return false;
}

// Copies the connect properties with upper-cased keys. False with an
// exception raised for a key that is not a non-empty text, a value that is
// neither None nor text, or two spellings of one key with different values:
// the properties keep one value per key, and keeping the last would drop
// the other unseen (ENCRYPT "1" beside encrypt "0" would connect in plain
// text). The values are not named: one may be a secret.
bool copyProperties(PyObject* properties, TROBIX::TROBIX_ConnectProperties& target) {
  if (properties == nullptr || properties == Py_None) return true;
  if (!PyDict_Check(properties)) {
    PyErr_SetString(PyExc_TypeError, "'properties' argument must be a dictionary or None");
    return false;
  }
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  Py_ssize_t pos = 0;
  // Each key given so far, upper-cased, with its value (none for None).
  struct Given {
    bool none;
    std::string text;
  };
  std::map<std::string, Given> given;
  while (PyDict_Next(properties, &pos, &key, &value)) {
    const char* k = nullptr;
    Py_ssize_t klen = 0;
    if (!textBytes(key, k, klen) || klen == 0 || std::strlen(k) != static_cast<std::size_t>(klen)) {
      // Dropping this key and the ones after it would open the connection
      // with settings the caller did not ask for.
      PyErr_Clear();
      raiseError(0, "Invalid connect property key %R", key);
      return false;
    }
    std::string upper(k, static_cast<std::size_t>(klen));
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const auto differs = [&](const Given& now) {
      const auto [at, added] = given.emplace(upper, now);
      if (added || (at->second.none == now.none && at->second.text == now.text)) return false;
      // Always null: the exception it raises is the answer.
      static_cast<void>(
          raiseError(0, "conflicting values for connect property %s (given more than once)", upper.c_str()));
      return true;
    };
    if (value == Py_None) {
      if (differs(Given{true, std::string()})) return false;
      keepingInterpreter([&] { target.setProperty(upper.c_str(), nullptr); });
      continue;
    }
    const char* v = nullptr;
    Py_ssize_t vlen = 0;
    if (!textBytes(value, v, vlen)) {
      if (!PyErr_Occurred()) {
        PyErr_Format(PyExc_TypeError, "connect property %s must be str, bytes or None, not %.200s", upper.c_str(),
                     Py_TYPE(value)->tp_name);
      }
      return false;
    }
    if (std::strlen(v) != static_cast<std::size_t>(vlen)) {
      // The same kind of refusal as a key's: cut at the zero, the value
      // would be another one.
      raiseError(0, "connect property %s holds a null character", upper.c_str());
      return false;
    }
    if (differs(Given{false, std::string(v, static_cast<std::size_t>(vlen))})) return false;
    keepingInterpreter([&] { target.setProperty(upper.c_str(), v); });
  }
  return true;
}

PyObject* connect(PyObject*, PyObject* args) {
  PyObject* address = nullptr;
  PyObject* database = nullptr;
  PyObject* user = nullptr;
  PyObject* password = nullptr;
  PyObject* properties = nullptr;
  if (!PyArg_ParseTuple(args, "OOOOO:connect", &address, &database, &user, &password, &properties)) return nullptr;
  const char* addr = nullptr;
  const char* db = nullptr;
  Py_ssize_t addrlen = 0;
  Py_ssize_t dblen = 0;
  if (!textBytes(address, addr, addrlen)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "connect() argument 1 must be str or bytes");
    return nullptr;
  }
  if (!textBytes(database, db, dblen)) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "connect() argument 2 must be str or bytes");
    return nullptr;
  }
  // The library reads these texts only up to a zero byte: the interpreter's
  // own refusal of such a string argument.
  if (hasNullCharacter(addr, addrlen) || hasNullCharacter(db, dblen)) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return nullptr;
  }
  const char* u = nullptr;
  const char* p = nullptr;
  Py_ssize_t ulen = 0;
  Py_ssize_t plen = 0;
  // A str without a UTF-8 form is a string all the same: its own refusal
  // (-10408, as for the address) stands, not "must be a string".
  if (!textBytes(user, u, ulen)) {
    if (PyUnicode_Check(user) && PyErr_Occurred()) return nullptr;
    PyErr_Clear();
    return raiseError(0, "'user' argument must be a string.");
  }
  if (!textBytes(password, p, plen)) {
    if (PyUnicode_Check(password) && PyErr_Occurred()) return nullptr;
    PyErr_Clear();
    return raiseError(0, "'password' argument must be a string.");
  }
  // Cut at a zero byte, "name\0x" would log on as "name".
  if (hasNullCharacter(u, ulen)) return raiseError(0, "'user' argument must not contain a null character.");
  if (hasNullCharacter(p, plen)) return raiseError(0, "'password' argument must not contain a null character.");
  return guardCall([&]() -> PyObject* {
    TROBIX::TROBIX_ConnectProperties props;
    if (!copyProperties(properties, props)) return nullptr;
    // Nothing is sent until the connect.
    TROBIX::TROBIX_Connection* connection = keepingInterpreter([] { return Environment->createConnection(); });
    if (connection == nullptr) return raiseError(0, "Connection could not be created");
    const TROBIX_Retcode rc = withoutInterpreter([&] {
      if (props.getProperty("COMPATIBLEMETADATA") == nullptr) props.setProperty("COMPATIBLEMETADATA", "1");
      return connection->connect(addr, addrlen, db, dblen, u, ulen, p, plen, TROBIX_StringEncodingType::UTF8, props);
    });
    if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) {
      const long code = codeOf(errorOf(connection));
      PyObject* text = libraryText(textOf(errorOf(connection)));
      const SqlState state = sqlStateOf(errorOf(connection));
      // Releasing the connection ends its network connection.
      withoutInterpreter([connection] { Environment->releaseConnection(connection); });
      if (text == nullptr) return nullptr;
      return raiseErrorOf(classOfCode(code), code, text, state.text);
    }
    CallLock* lock = new (std::nothrow) CallLock(connection);
    Connection* object = lock == nullptr ? nullptr : PyObject_New(Connection, &ConnectionType);
    if (object == nullptr) {
      delete lock;
      withoutInterpreter([connection] { Environment->releaseConnection(connection); });
      return lock == nullptr ? PyErr_NoMemory() : nullptr;
    }
    object->connection = connection;
    object->isconnected = true;
    object->closed = false;
    object->lock = lock;
    return reinterpret_cast<PyObject*>(object);
  });
}

PyMethodDef kModuleMethods[] = {
    {"connect", connect, METH_VARARGS, doc::kConnect},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kModule = {
    PyModuleDef_HEAD_INIT, "voredede", doc::kModule, -1, kModuleMethods, nullptr, nullptr, nullptr, nullptr};

// Makes an exception class and stores it in the module under `name`.
PyObject* addException(PyObject* module, const char* name, const char* text, PyObject* base) {
  const std::string full = std::string("voredede.") + name;
  PyObject* cls = PyErr_NewExceptionWithDoc(full.c_str(), text, base, nullptr);
  if (cls == nullptr) return nullptr;
  if (PyModule_AddObjectRef(module, name, cls) != 0) {
    Py_DECREF(cls);
    return nullptr;
  }
  return cls;
}

bool setNoneAttributes(PyObject* cls) {
  return PyObject_SetAttrString(cls, "errorcode", Py_None) == 0 &&
         PyObject_SetAttrString(cls, "errortext", Py_None) == 0;
}

PyObject* initFailure(PyObject* module, const char* text) {
  Py_XDECREF(module);
  if (PyErr_Occurred()) PyErr_Clear();
  PyErr_SetString(PyExc_ImportError, text);
  return nullptr;
}

// The create_decimal of a new decimal.Context with the largest precision and
// exponent range: nothing a column holds is rounded, clamped or flagged, so
// its Decimal equals the constructor's exact one; its copy_decimal into
// *fromInteger. Null after raising.
PyObject* exactDecimalMaker(PyObject* decimal, PyObject** fromInteger) {
  PyObject* context = nullptr;
  PyObject* kwargs = Py_BuildValue("{s:N,s:N,s:N}", "prec", PyObject_GetAttrString(decimal, "MAX_PREC"), "Emax",
                                   PyObject_GetAttrString(decimal, "MAX_EMAX"), "Emin",
                                   PyObject_GetAttrString(decimal, "MIN_EMIN"));
  PyObject* type = PyObject_GetAttrString(decimal, "Context");
  PyObject* none = PyTuple_New(0);
  if (kwargs != nullptr && type != nullptr && none != nullptr) context = PyObject_Call(type, none, kwargs);
  Py_XDECREF(none);
  Py_XDECREF(type);
  Py_XDECREF(kwargs);
  if (context == nullptr) return nullptr;
  PyObject* maker = PyObject_GetAttrString(context, "create_decimal");
  *fromInteger = maker == nullptr ? nullptr : PyObject_GetAttrString(context, "copy_decimal");
  Py_DECREF(context);
  if (*fromInteger == nullptr) Py_CLEAR(maker);
  return maker;
}

// The facts of `t` when it is a wire type code whose value is length-prefixed
// in rows (text and bytes read whole); null otherwise.
const Communication::Protocol::DataTypeCodeFacts* wholeValueFacts(int t) {
  const auto* facts = Communication::Protocol::findTypeCodeFacts(t);
  return facts != nullptr && facts->row == Communication::Protocol::RowForm::kPrefixed ? facts : nullptr;
}

}  // namespace

bool isIntegerType(int t) { return (t >= kTinyint && t <= kBigint) || (t >= kTinyintNotNull && t <= kBigintNotNull); }
// The SQL types of text and bytes read whole: those that are wire type codes
// by the type code table (a length-prefixed value, of the CHAR kinds, of the
// N kinds, or bytes: the spatial types among them), and the three
// SQL types of no wire code.
static_assert(kChar == Communication::Protocol::TypeCode_CHAR && kVarchar1 == Communication::Protocol::TypeCode_VARCHAR1 &&
                  kString == Communication::Protocol::TypeCode_STRING &&
                  kVarchar2 == Communication::Protocol::TypeCode_VARCHAR2 &&
                  kNchar == Communication::Protocol::TypeCode_NCHAR &&
                  kNvarchar == Communication::Protocol::TypeCode_NVARCHAR &&
                  kNstring == Communication::Protocol::TypeCode_NSTRING &&
                  kBinary == Communication::Protocol::TypeCode_BINARY &&
                  kVarbinary == Communication::Protocol::TypeCode_VARBINARY &&
                  kBstring == Communication::Protocol::TypeCode_BSTRING &&
                  kStGeometry == Communication::Protocol::TypeCode_ST_GEOMETRY &&
                  kStPoint == Communication::Protocol::TypeCode_ST_POINT,
              "the SQL types of text and bytes are their wire type codes");
static_assert(!Communication::Protocol::typeCodeFacts(kVarchar3).named &&
                  !Communication::Protocol::typeCodeFacts(kNvarchar3).named &&
                  !Communication::Protocol::typeCodeFacts(kVarbinary3).named,
              "VARCHAR3, NVARCHAR3 and VARBINARY3 name no wire type code");
bool isCharType(int t) {
  const auto* facts = wholeValueFacts(t);
  return t == kVarchar3 || (facts != nullptr && facts->text == Communication::Protocol::TextKind::kChar);
}
bool isNcharType(int t) {
  const auto* facts = wholeValueFacts(t);
  return t == kNvarchar3 || (facts != nullptr && facts->text == Communication::Protocol::TextKind::kNChar);
}
bool isBinaryType(int t) {
  using Communication::Protocol::TypeFamily;
  const auto* facts = wholeValueFacts(t);
  return t == kVarbinary3 ||
         (facts != nullptr && (facts->family == TypeFamily::kBinary || facts->family == TypeFamily::kSpatial));
}
// CLOB, NCLOB, BLOB and the locators (whose SQL types are their wire type
// codes): TEXT and BINTEXT, which the server sends as LOBs too, are text
// types the module does not read.
static_assert(kClob == Communication::Protocol::TypeCode_CLOB && kNclob == Communication::Protocol::TypeCode_NCLOB &&
                  kBlob == Communication::Protocol::TypeCode_BLOB &&
                  kLocator == Communication::Protocol::TypeCode_LOCATOR &&
                  kNlocator == Communication::Protocol::TypeCode_NLOCATOR && kText == Communication::Protocol::TypeCode_TEXT &&
                  kBintext == Communication::Protocol::TypeCode_BINTEXT,
              "the LOB SQL types are their wire type codes");
bool isLobType(int t) {
  const auto* facts = Communication::Protocol::findTypeCodeFacts(t);
  return facts != nullptr && (facts->lob == Communication::Protocol::LobForm::kLob ||
                              facts->lob == Communication::Protocol::LobForm::kLocator);
}

bool hasNullCharacter(const char* data, Py_ssize_t length) {
  return length > 0 && std::memchr(data, '\0', static_cast<std::size_t>(length)) != nullptr;
}

PyObject* libraryText(const char* text) {
  if (text == nullptr) text = "";
  return PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), "replace");
}

PyObject* raiseError(long code, PyObject* text) { return raiseErrorOf(classOfCode(code), code, text, nullptr); }

PyObject* raiseErrorOf(PyObject* cls, long code, PyObject* text, const char* sqlstate) {
  PyObject* codeObject = PyLong_FromLong(code);
  PyObject* state = nullptr;
  if (sqlstate != nullptr && sqlstate[0] != '\0') {
    state = PyUnicode_DecodeASCII(sqlstate, static_cast<Py_ssize_t>(strnlen(sqlstate, 5)), "replace");
  } else {
    state = Py_NewRef(Py_None);
  }
  PyObject* args = codeObject == nullptr || state == nullptr ? nullptr : PyTuple_Pack(2, codeObject, text);
  PyObject* instance = args == nullptr ? nullptr : PyObject_Call(cls, args, nullptr);
  if (instance != nullptr && PyObject_SetAttrString(ErrorClass, "errorcode", codeObject) == 0 &&
      PyObject_SetAttrString(ErrorClass, "errortext", text) == 0 &&
      PyObject_SetAttrString(instance, "errorcode", codeObject) == 0 &&
      PyObject_SetAttrString(instance, "errortext", text) == 0 &&
      PyObject_SetAttrString(instance, "sqlstate", state) == 0) {
    PyErr_SetObject(cls, instance);
  }
  Py_XDECREF(instance);
  Py_XDECREF(args);
  Py_XDECREF(state);
  Py_XDECREF(codeObject);
  Py_XDECREF(text);
  return nullptr;
}

PyObject* raiseErrorOf(ErrorKind kind, long code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PyObject* text = PyUnicode_FromFormatV(format, args);
  va_end(args);
  if (text == nullptr) return nullptr;
  return raiseErrorOf(ErrorClasses[static_cast<int>(kind)], code, text, nullptr);
}

PyObject* raiseLibraryError(TROBIX::ErrorCode code, ...) {
  const TROBIX::internal::ErrorData& row = TROBIX::internal::rowOf(code);
  va_list args;
  va_start(args, code);
  PyObject* text = PyUnicode_FromFormatV(row.messageformat, args);
  va_end(args);
  if (text == nullptr) return nullptr;
  return raiseErrorOf(classOfCode(row.errorcode), row.errorcode, text, row.sqlstate);
}

PyObject* raiseError(long code, const char* format, ...) {
  va_list args;
  va_start(args, format);
  PyObject* text = PyUnicode_FromFormatV(format, args);
  va_end(args);
  if (text == nullptr) return nullptr;
  return raiseError(code, text);
}

SqlState sqlStateOf(TROBIX::TROBIX_ErrorHndl& error) {
  SqlState state;
  const char* text = keepingInterpreter([&error] { return error.getSQLState(); });
  // Only a state of five characters is one: a list without an entry answers
  // a shorter placeholder, which reads as no state.
  if (text != nullptr && strnlen(text, sizeof state.text) == sizeof state.text - 1)
    std::memcpy(state.text, text, sizeof state.text - 1);
  return state;
}

PyObject* raiseError(TROBIX::TROBIX_ErrorHndl& error) {
  PyObject* text = libraryText(textOf(error));
  if (text == nullptr) return nullptr;
  const long code = codeOf(error);
  return raiseErrorOf(classOfCode(code), code, text, keepingInterpreter([&error] { return error.getSQLState(); }));
}

void attachRowStatus(PyObject* states) {
  if (states == nullptr) return;
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  if (type == nullptr) return;
  PyErr_NormalizeException(&type, &value, &traceback);
  if (value != nullptr && PyObject_TypeCheck(value, reinterpret_cast<PyTypeObject*>(ErrorClass)) &&
      !PyObject_HasAttrString(value, "rowstatus") && PyObject_SetAttrString(value, "rowstatus", states) != 0) {
    // The error raised stays the answer; an attribute that could not be
    // set is one the program finds missing.
    PyErr_Clear();
  }
  PyErr_Restore(type, value, traceback);
}

PyObject* failWithRowStatus(PyObject* states) {
  attachRowStatus(states);
  Py_XDECREF(states);
  return nullptr;
}

bool interpreterEnding() {
  // sys.is_finalizing(), the interpreter's public word for it; asked only
  // where a connection or cursor ends. A dealloc may run with an exception
  // pending, which stays as it was. Without an answer (sys torn down) the
  // interpreter is at its very end.
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyObject* ask = PySys_GetObject("is_finalizing");
  PyObject* answer = ask == nullptr ? nullptr : PyObject_CallNoArgs(ask);
  const bool ending = answer == nullptr || answer == Py_True;
  Py_XDECREF(answer);
  PyErr_Clear();
  PyErr_Restore(type, value, traceback);
  return ending;
}

PyObject* raiseBusy() {
  return raiseErrorOf(ErrorKind::Programming, 0, "connection is busy in a call of this thread");
}

void setWarning(Cursor* cursor, TROBIX::TROBIX_ErrorHndl& error) {
  cursor->has_warning = true;
  PyObject* code = PyLong_FromLong(codeOf(error));
  PyObject* text = libraryText(textOf(error));
  if (cursor->warning == nullptr && code != nullptr && text != nullptr) {
    cursor->warning = PyErr_NewException("voredede.Warning", PyExc_Exception, nullptr);
  }
  if (cursor->warning != nullptr && code != nullptr && text != nullptr) {
    PyObject_SetAttrString(cursor->warning, "errorcode", code);
    PyObject_SetAttrString(cursor->warning, "errortext", text);
  }
  Py_XDECREF(code);
  Py_XDECREF(text);
  // A warning never raises; a failure to record it is dropped with it.
  if (PyErr_Occurred()) PyErr_Clear();
}

}  // namespace voredede

using namespace voredede;

PyMODINIT_FUNC PyInit_voredede(void) {
  PyObject* module = PyModule_Create(&kModule);
  if (module == nullptr) return initFailure(nullptr, "voredede : init failure");
  ErrorClass = addException(module, "Error", doc::kError, PyExc_Exception);
  WarningClass = ErrorClass == nullptr ? nullptr : addException(module, "Warning", doc::kWarning, PyExc_Exception);
  PyObject* interface =
      WarningClass == nullptr ? nullptr : addException(module, "InterfaceError", doc::kInterfaceError, ErrorClass);
  PyObject* database =
      interface == nullptr ? nullptr : addException(module, "DatabaseError", doc::kDatabaseError, ErrorClass);
  ErrorClasses[static_cast<int>(ErrorKind::Interface)] = interface;
  ErrorClasses[static_cast<int>(ErrorKind::Database)] = database;
  bool ok = database != nullptr;
  static const struct {
    const char* name;
    const char* text;
    ErrorKind kind;
  } kDatabaseErrors[] = {
      {"InternalError", doc::kInternalError, ErrorKind::Internal},
      {"OperationalError", doc::kOperationalError, ErrorKind::Operational},
      {"ProgrammingError", doc::kProgrammingError, ErrorKind::Programming},
      {"IntegrityError", doc::kIntegrityError, ErrorKind::Integrity},
      {"DataError", doc::kDataError, ErrorKind::Data},
      {"NotSupportedError", doc::kNotSupportedError, ErrorKind::NotSupported},
  };
  for (const auto& e : kDatabaseErrors) {
    PyObject* cls = ok ? addException(module, e.name, e.text, database) : nullptr;
    ok = cls != nullptr;
    ErrorClasses[static_cast<int>(e.kind)] = cls;
  }
  ok = ok && setNoneAttributes(ErrorClass) && setNoneAttributes(WarningClass) &&
       PyObject_SetAttrString(ErrorClass, "sqlstate", Py_None) == 0;
  if (!ok) return initFailure(module, "voredede : init failure");
  PyObject* decimal = PyImport_ImportModule("decimal");
  if (decimal != nullptr) {
    DecimalClass = PyObject_GetAttrString(decimal, "Decimal");
    DecimalFromText = DecimalClass == nullptr ? nullptr : exactDecimalMaker(decimal, &DecimalFromInteger);
    Py_DECREF(decimal);
  }
  if (DecimalClass == nullptr || DecimalFromText == nullptr || !importDateTime()) {
    return initFailure(module, "voredede : init failure");
  }
  if (!readyLobType()) return initFailure(module, "voredede : LOB type is not ready");
  if (!readyConnectionType() || !readyCursorType() || !addDbApiNames(module)) {
    return initFailure(module, "voredede : init failure");
  }
  Py_INCREF(&LobType);
  if (PyModule_AddObject(module, "LOB", reinterpret_cast<PyObject*>(&LobType)) != 0) {
    Py_DECREF(&LobType);
    return initFailure(module, "voredede : init failure");
  }
  // The project's version, one number with the library's (set by the build).
  if (PyModule_AddStringConstant(module, "__version__", VOREDEDE_VERSION) != 0) {
    return initFailure(module, "voredede : init failure");
  }
  if (Environment == nullptr) {
    TROBIX::Runtime* runtime = TROBIX::GetClientRuntime(RuntimeErrorText, sizeof RuntimeErrorText - 1);
    Environment = runtime == nullptr ? nullptr : new (std::nothrow) TROBIX::TROBIX_Environment(runtime);
    if (Environment == nullptr) return initFailure(module, "voredede : init failure");
  }
  return module;
}
