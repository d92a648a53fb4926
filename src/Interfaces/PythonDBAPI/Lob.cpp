// The LOB type: piecewise reading, searching and writing of one CLOB, NCLOB
// or BLOB value through its TROBIX_LOB handle, and its binding to the
// cursor that fetched it or bound it as a parameter.
//
// Sizes and positions of CLOBs and NCLOBs count UTF-16 code units, as the
// protocol does; their text is read as UTF-16LE, and a read never ends
// between the halves of a surrogate pair, so every result decodes.

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "Interfaces/PythonDBAPI/Docstrings.hpp"
#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"

namespace voredede {

PyTypeObject LobType;

namespace {

constexpr TROBIX_Length kClobPatternLimit = 256;
constexpr TROBIX_Length kNclobPatternLimit = 128;
Lob* self(PyObject* o) { return reinterpret_cast<Lob*>(o); }

// Holds the turn of the connection the LOB object is bound to, for one call.
// While this thread waits for it, another may close the object or bind it
// elsewhere: the turn taken is always that of the cursor the object is
// bound to once it is held, or none for an unbound object.
class LobTurn {
 public:
  explicit LobTurn(Lob* lob) {
    for (;;) {
      Cursor* cursor = lob->pycur;
      if (cursor == nullptr) return;
      Py_INCREF(reinterpret_cast<PyObject*>(cursor));
      if (!cursor->pyconn->lock->acquire()) {
        Py_DECREF(reinterpret_cast<PyObject*>(cursor));
        throw AlreadyRaised();
      }
      if (lob->pycur == cursor) {
        m_cursor = cursor;
        return;
      }
      cursor->pyconn->lock->release();
      Py_DECREF(reinterpret_cast<PyObject*>(cursor));
    }
  }
  LobTurn(const LobTurn&) = delete;
  LobTurn& operator=(const LobTurn&) = delete;
  // May throw, as ~Turn may.
  ~LobTurn() noexcept(false) {
    if (m_cursor == nullptr) return;
    // A thread unwound out of the interpreter ends the turn and leaves the
    // reference: it may touch no interpreter object.
    if (interpreterLeft) {
      m_cursor->pyconn->lock->releaseLeaving();
      return;
    }
    m_cursor->pyconn->lock->release();
    Py_DECREF(reinterpret_cast<PyObject*>(m_cursor));
  }

 private:
  Cursor* m_cursor = nullptr;
};

bool isCharacterLob(int t) { return t == kClob || t == kNclob || t == kNlocator; }
bool isNationalLob(int t) { return t == kNclob || t == kNlocator; }
bool isBinaryLob(int t) { return t == kBlob || t == kLocator; }

// A LOB object given as a parameter is written, not read: only a fetched
// one has a value to read or search.
bool readable(const Lob* lob) { return lob->column_type != kUnknownSqlType && !lob->parameter; }

PyObject* notBound() { return raiseError(0, "LOB is not bound to a Cursor object."); }
// False after raising when the object has nothing to read or search.
bool checkReadable(const Lob* lob) {
  if (lob->pycur == nullptr) {
    notBound();
    return false;
  }
  if (!readable(lob)) {
    raiseError(0, "LOB is readable only after fetch");
    return false;
  }
  return true;
}

PyObject* notValid() { return raiseError(0, "LOB object is not valid"); }

// The library's error for a failed LOB call: the item that made the handle
// holds it (the prepared statement for a parameter, the result set for a
// fetched value).
PyObject* raiseLobError(Lob* lob, TROBIX_Retcode rc) {
  if (rc == TROBIX_INVALID_OBJECT) return raiseError(TROBIX_INVALID_OBJECT, "LOB object is not valid");
  Cursor* c = lob->pycur;
  if (!lob->parameter && c->result_set != nullptr) return raiseError(errorOf(c->result_set));
  return raiseError(errorOf(c->prepared_statement));
}

// The code of the error the library left for the object's last call; 0
// when it left none.
int lobErrorCode(Lob* lob) {
  Cursor* c = lob->pycur;
  if (!lob->parameter && c->result_set != nullptr) return codeOf(errorOf(c->result_set));
  return codeOf(errorOf(c->prepared_statement));
}

void reset(Lob* lob) {
  lob->column_type = kUnknownSqlType;
  lob->column_index = 0;
  lob->lob_state = LOB_INITIALIZED;
  lob->parameter = false;
  lob->dropped = false;
  lob->resume_position = 0;
  lob->kept_position = 0;
  *lob->handle = TROBIX::TROBIX_LOB();
}

// The handle's position, kept in the client.
TROBIX_Length positionOf(const Lob* lob) {
  return keepingInterpreter([lob] { return lob->handle->getPosition(); });
}

// Where a read or search without a position starts; 0 or less when the
// object has no valid position.
TROBIX_Length currentPosition(const Lob* lob) {
  if (lob->kept_position > 0) return lob->kept_position;
  const TROBIX_Length position = positionOf(lob);
  return position > 0 ? position : lob->resume_position;
}

// After a read or search from `from` that the library answered: one that
// found nothing leaves the handle without a position, and the object then
// stays where that call started, so that reading on answers None again
// until the cursor closes it. A failed call leaves no position.
void notePosition(Lob* lob, TROBIX_Retcode rc, TROBIX_Length from) {
  const bool answered = rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC || rc == TROBIX_NO_DATA_FOUND;
  lob->resume_position = answered && positionOf(lob) <= 0 ? from : 0;
  // A failed read leaves the object where it started: reading on tries the
  // same place again, and meets the same reason again (a closed connection).
  lob->kept_position = answered ? 0 : from;
}

PyObject* create(PyTypeObject* type, PyObject*, PyObject*) {
  Lob* lob = reinterpret_cast<Lob*>(type->tp_alloc(type, 0));
  if (lob == nullptr) return nullptr;
  lob->pycur = nullptr;
  lob->handle = new (std::nothrow) TROBIX::TROBIX_LOB();
  if (lob->handle == nullptr) {
    Py_DECREF(reinterpret_cast<PyObject*>(lob));
    return PyErr_NoMemory();
  }
  reset(lob);
  return reinterpret_cast<PyObject*>(lob);
}

int init(PyObject* o, PyObject*, PyObject*) {
  Lob* lob = self(o);
  PyObject* done = guardCall([&]() -> PyObject* {
    LobTurn turn(lob);
    // Initialising a bound object again must not leave it in its cursor's set.
    if (lob->pycur != nullptr) static_cast<void>(closeLob(lob, true));  // a new start: the old value's close is moot
    reset(lob);
    Py_RETURN_NONE;
  });
  if (done == nullptr) return -1;
  Py_DECREF(done);
  return 0;
}

void dealloc(PyObject* o) {
  Lob* lob = self(o);
  TROBIX::TROBIX_LOB* handle = lob->handle;
  if (lob->pycur != nullptr) {
    CursorState& state = *lob->pycur->state;
    state.lob_set.erase(o);
    // A parameter's statement waits for the value to end: the cursor ends
    // it at its next sweep, as it would the live object. No call here: the
    // object may die in another connection's turn.
    if (lob->parameter && lob->lob_state == LOB_BOUND_TO_CURSOR) {
      try {
        state.orphans.push_back(handle);
        handle = nullptr;
      } catch (const std::bad_alloc&) {
        // Without room the handle goes; its statement drops the wait at
        // the transaction's end.
      }
    }
    Py_CLEAR(lob->pycur);
  }
  delete handle;
  Py_TYPE(o)->tp_free(o);
}

// The UTF-16LE unit at `data`.
std::uint32_t unitAt(const char* data) {
  return static_cast<unsigned char>(data[0]) | static_cast<std::uint32_t>(static_cast<unsigned char>(data[1])) << 8;
}

// Whether the last of `units` UTF-16LE units at `data` is the first half of
// a surrogate pair.
bool endsInFirstHalf(const char* data, TROBIX_Length units) {
  return support::UC::isHighSurrogate(unitAt(data + 2 * (units - 1)));
}

// Reads at most `units` units (UTF-16 code units of text, bytes of a BLOB)
// from `position` into `data`; `delivered` receives how many came. A read
// of text may end between the halves of a pair (each is a position).
// Called only with the interpreter lock released.
TROBIX_Retcode readUnits(TROBIX::TROBIX_LOB& handle, char* data, TROBIX_Length units, TROBIX_Length unitBytes,
                         TROBIX_Length position, TROBIX_Length& indicator, TROBIX_Length& delivered) {
  indicator = 0;
  delivered = 0;
  const TROBIX_Retcode rc = handle.getData(data, &indicator, units * unitBytes, position, false);
  if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) {
    const TROBIX_Length after = handle.getPosition();
    delivered = after > position ? after - position : 0;
    // The handle's position never counts more than the buffer held.
    if (delivered > units) delivered = units;
  }
  return rc;
}

PyObject* read(PyObject* o, PyObject* args, PyObject* kwargs) {
  Lob* lob = self(o);
  return guardCall([&]() -> PyObject* {
    LobTurn turn(lob);
    if (!checkReadable(lob)) return nullptr;
    TROBIX::TROBIX_LOB& handle = *lob->handle;
    // The reader of a scrolled result set's LOB is made again, which may end
    // the session and log on again.
    const TROBIX_Length length = withoutInterpreter([&handle] { return handle.getLength(); });
    if (length == 0) Py_RETURN_NONE;
    // The library's reason where it gave one (its connection closed, say).
    if (length < 0) return lobErrorCode(lob) != 0 ? raiseLobError(lob, TROBIX_NOT_OK) : notValid();
    static const char* kKeywords[] = {"size", "position", nullptr};
    int size = 0;
    int position = 0;
    bool sizeGiven = PyTuple_GET_SIZE(args) >= 1 || (kwargs != nullptr && PyDict_GetItemString(kwargs, "size"));
    bool positionGiven =
        PyTuple_GET_SIZE(args) >= 2 || (kwargs != nullptr && PyDict_GetItemString(kwargs, "position"));
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|ii:read", const_cast<char**>(kKeywords), &size, &position)) {
      return nullptr;
    }
    // A read that ran past the end leaves the handle without a position, and
    // the object at the end; one from a given position needs none.
    const TROBIX_Length before = currentPosition(lob);
    const TROBIX_Length current = positionGiven ? position : before;
    if (current <= 0 && !positionGiven) return notValid();
    const TROBIX_Length wanted = sizeGiven ? size : length;
    const TROBIX_Length from = current;
    if (wanted == 0) Py_RETURN_NONE;
    if (wanted < 0) return raiseError(0, "Invalid size[%d]", size);
    if (from <= 0) return raiseError(0, "Invalid position[%d]", position);
    const TROBIX_Length n = wanted < length ? wanted : length;
    const int t = lob->column_type;
    if (!isCharacterLob(t) && !isBinaryLob(t)) return raiseError(0, "Unsupported column type[%d]", t);
    TROBIX_Length indicator = 0;
    TROBIX_Length delivered = 0;
    TROBIX_Retcode rc = TROBIX_OK;
    // The value's length comes from the server: the buffer starts at no
    // more than kFirstReadBytes and grows as the data comes.
    if (isBinaryLob(t)) {
      if (n > PY_SSIZE_T_MAX) return PyErr_NoMemory();
      TROBIX_Length room = n < kFirstReadBytes ? n : kFirstReadBytes;
      PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(room));
      if (bytes == nullptr) return nullptr;
      preferHugePages(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(room));
      for (;;) {
        char* data = PyBytes_AS_STRING(bytes) + delivered;
        const TROBIX_Length asked = room - delivered;
        TROBIX_Length got = 0;
        TROBIX_Length pieceIndicator = 0;
        rc = withoutInterpreter(
            [&] { return readUnits(handle, data, asked, 1, from + delivered, pieceIndicator, got); });
        if (delivered == 0) indicator = pieceIndicator;
        delivered += got;
        if (rc != TROBIX_DATA_TRUNC || got < asked || delivered >= n) break;
        room = grownRoom(delivered, n);
        bytes = grownBytes(bytes, delivered, room);
        if (bytes == nullptr) return nullptr;
      }
      notePosition(lob, rc, from);
      // A piece after the first that finds nothing where more was said to
      // follow fails the read: part of the value is no value.
      const bool nothing = rc == TROBIX_NO_DATA_FOUND && delivered == 0;
      if ((rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) || indicator <= 0) {
        Py_DECREF(bytes);
        if (nothing || rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) Py_RETURN_NONE;
        return raiseLobError(lob, rc);
      }
      if (delivered < room && _PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(delivered)) != 0) return nullptr;
      return bytes;
    }
    // Text: one unit more than asked, so that a pair at the end of the
    // asked units can come whole when it is all the read would bring.
    if (n >= PY_SSIZE_T_MAX / 2 - 1) return PyErr_NoMemory();
    TROBIX_Length room = n < kFirstReadBytes / 2 ? n : kFirstReadBytes / 2;
    std::unique_ptr<char[]> buffer;
    grownUnits(buffer, 0, room + 1);
    for (;;) {
      const TROBIX_Length asked = room - delivered;
      TROBIX_Length got = 0;
      TROBIX_Length pieceIndicator = 0;
      char* data = buffer.get() + 2 * delivered;
      rc = withoutInterpreter(
          [&] { return readUnits(handle, data, asked, 2, from + delivered, pieceIndicator, got); });
      if (delivered == 0) indicator = pieceIndicator;
      delivered += got;
      if (rc != TROBIX_DATA_TRUNC || got < asked || delivered >= n) break;
      room = grownRoom(delivered, n);
      grownUnits(buffer, delivered, room + 1);
    }
    // A read that ends in the first half of a pair would not decode: it is
    // read again to end before the pair, or, when the pair is all it would
    // bring, to take the pair whole.
    if (rc == TROBIX_DATA_TRUNC && delivered > 0 && endsInFirstHalf(buffer.get(), delivered)) {
      const TROBIX_Length again = delivered > 1 ? delivered - 1 : 2;
      rc = withoutInterpreter([&] { return readUnits(handle, buffer.get(), again, 2, from, indicator, delivered); });
    }
    notePosition(lob, rc, from);
    // A piece after the first that finds nothing where more was said to
    // follow fails the read: part of the value is no value.
    if (rc == TROBIX_NO_DATA_FOUND && delivered == 0) Py_RETURN_NONE;
    if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) return raiseLobError(lob, rc);
    if (indicator <= 0 || delivered == 0) Py_RETURN_NONE;
    PyObject* text = textFromUtf16(buffer.get(), static_cast<Py_ssize_t>(delivered));
    if (text != nullptr || !PyErr_ExceptionMatches(PyExc_UnicodeDecodeError)) return text;
    // Reading on starts where this read did, whatever it failed on.
    lob->kept_position = before;
    if (from <= 1 || !support::UC::isLowSurrogate(unitAt(buffer.get()))) return refuseUndecodable(lob->column_index);
    // A read from the second half of a character (the unit before is a
    // first half) is refused as a wrong position; a value that holds a
    // lone half keeps the decode error.
    char previous[4] = {};
    TROBIX_Length before_indicator = 0;
    TROBIX_Length got = 0;
    const TROBIX_Retcode prc = withoutInterpreter(
        [&] { return readUnits(handle, previous, 1, 2, from - 1, before_indicator, got); });
    lob->kept_position = before;
    if ((prc != TROBIX_OK && prc != TROBIX_DATA_TRUNC) || got == 0 || !support::UC::isHighSurrogate(unitAt(previous)))
      return refuseUndecodable(lob->column_index);
    PyErr_Clear();
    return raiseError(0, "Invalid position[%d]; it is inside a character", static_cast<int>(from));
  });
}

PyObject* unsupportedData(Lob* lob) {
  return raiseError(0, "Unsupported data type; cannot write data to LOB column[%i]", lob->column_index);
}

PyObject* write(PyObject* o, PyObject* args, PyObject* kwargs) {
  Lob* lob = self(o);
  static const char* kKeywords[] = {"data", nullptr};
  PyObject* data = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:write", const_cast<char**>(kKeywords), &data)) return nullptr;
  return guardCall([&]() -> PyObject* {
    LobTurn turn(lob);
    if (lob->pycur == nullptr) return notBound();
    // A fetched value is read-only: the library refuses the write with no
    // error the cursor's statements or result set would hold.
    if (!lob->parameter) {
      return raiseError(0, "LOB is read-only; cannot write data to fetched LOB column[%i]", lob->column_index);
    }
    TROBIX::TROBIX_LOB& handle = *lob->handle;
    const bool national = isNationalLob(lob->column_type);
    TROBIX_Length length = 0;
    TROBIX_Retcode rc = TROBIX_OK;
    // Each write may send the data: the interpreter runs on meanwhile. The
    // bytes written stay alive with the object that holds them.
    auto put = [&](void* bytes, TROBIX_StringEncoding encoding, bool encoded) {
      return withoutInterpreter([&] {
        return encoded ? handle.putData(bytes, &length, encoding) : handle.putData(bytes, &length);
      });
    };
    // Bytes for a CLOB or NCLOB are the text's CESU-8 (ASCII alike): a CLOB
    // would take each byte as a character of its own.
    const bool text = isCharacterLob(lob->column_type);
    if (PyBytes_Check(data)) {
      length = PyBytes_GET_SIZE(data);
      rc = put(PyBytes_AS_STRING(data), TROBIX_StringEncodingType::CESU8, text);
    } else if (PyUnicode_Check(data)) {
      if (national) {
        PyObject* utf16 = PyUnicode_AsEncodedString(data, "utf-16-le", "strict");
        if (utf16 == nullptr) return refuseUnencodedText();
        length = PyBytes_GET_SIZE(utf16);
        rc = put(PyBytes_AS_STRING(utf16), TROBIX_StringEncodingType::UCS2LE, true);
        Py_DECREF(utf16);
      } else if (lob->column_type == kClob) {
        Py_ssize_t size = 0;
        const char* utf8 = PyUnicode_AsUTF8AndSize(data, &size);
        if (utf8 == nullptr) return refuseUnencodedText();
        length = size;
        rc = put(const_cast<char*>(utf8), TROBIX_StringEncodingType::UTF8, true);
      } else {
        // Text has no one byte form a BLOB could take.
        return unsupportedData(lob);
      }
    } else if (data == Py_None) {
      rc = put(nullptr, TROBIX_StringEncodingType::Ascii, false);
    } else if (PyObject_CheckBuffer(data)) {
      Py_buffer view;
      if (PyObject_GetBuffer(data, &view, PyBUF_SIMPLE) != 0) return nullptr;
      length = view.len;
      rc = put(view.buf, TROBIX_StringEncodingType::CESU8, text);
      PyBuffer_Release(&view);
    } else {
      return unsupportedData(lob);
    }
    // A handle the library no longer knows: its statement ended (a close
    // refused or a session lost), and no value waits for the object.
    if (rc == TROBIX_INVALID_OBJECT) {
      static_cast<void>(closeLob(lob, true));  // the handle is gone: its close is moot
      return notBound();
    }
    if (rc != TROBIX_OK) return raiseLobError(lob, rc);
    return PyLong_FromLongLong(length);
  });
}

PyObject* close(PyObject* o, PyObject*) {
  Lob* lob = self(o);
  return guardCall([&]() -> PyObject* {
    LobTurn turn(lob);
    // Nothing of its value was stored: a None here would read as a success.
    if (lob->dropped) return notBound();
    Cursor* cursor = lob->pycur;
    // The cursor outlives the close that drops the LOB object's reference.
    Py_XINCREF(reinterpret_cast<PyObject*>(cursor));
    const bool parameter = lob->parameter;
    const TROBIX_Retcode rc = closeLob(lob, true);
    PyObject* result = nullptr;
    // A parameter whose statement ended has nothing left to close.
    if (rc == TROBIX_OK || (rc == TROBIX_INVALID_OBJECT && parameter)) {
      Py_INCREF(Py_None);
      result = Py_None;
    } else if (rc == TROBIX_INVALID_OBJECT) {
      raiseError(TROBIX_INVALID_OBJECT, "LOB object is not valid");
    } else if (!parameter && cursor->result_set != nullptr) {
      raiseError(errorOf(cursor->result_set));
    } else {
      raiseError(errorOf(cursor->prepared_statement));
    }
    Py_XDECREF(reinterpret_cast<PyObject*>(cursor));
    return result;
  });
}

// The pattern of a search as the handle takes it: `bytes` points at it and
// `size` is its length in bytes; `keep` holds a converted copy.
struct Pattern {
  const char* bytes = nullptr;
  TROBIX_Length size = 0;
  PyObject* keep = nullptr;
  ~Pattern() {
    if (!interpreterLeft) Py_XDECREF(keep);
  }
};

// The pattern texts are the module's documented ones, wording included:
// callers compare them.
PyObject* tooLongPattern() {
  return raiseError(0, "Invalid pattern length specified; pattern length should be lesser or equal to 256");
}

PyObject* tooShortPattern() {
  return raiseError(0,
                    "Invalid pattern length specified; pattern length should be lesser or equal to the length of the "
                    "given pattern string");
}

PyObject* find(PyObject* o, PyObject* args, PyObject* kwargs) {
  Lob* lob = self(o);
  return guardCall([&]() -> PyObject* {
    LobTurn turn(lob);
    if (!checkReadable(lob)) return nullptr;
    TROBIX::TROBIX_LOB& handle = *lob->handle;
    static const char* kKeywords[] = {"pattern", "length", "position", nullptr};
    PyObject* given = nullptr;
    int length = 0;
    int position = 0;
    const bool positionGiven =
        PyTuple_GET_SIZE(args) >= 3 || (kwargs != nullptr && PyDict_GetItemString(kwargs, "position"));
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "Oi|i:find", const_cast<char**>(kKeywords), &given, &length,
                                     &position)) {
      return nullptr;
    }
    const TROBIX_Length from = positionGiven ? position : currentPosition(lob);
    if (from <= 0 && !positionGiven) return notValid();
    const int t = lob->column_type;
    // Text LOBs are read as UTF-16LE, so their patterns go in that form;
    // a BLOB takes bytes as they are.
    const bool text = isCharacterLob(t);
    Pattern pattern;
    // A negative length would have the library read before the pattern.
    if (length < 0) return tooShortPattern();
    if (PyBytes_Check(given)) {
      if (PyBytes_GET_SIZE(given) < length) return tooShortPattern();
      if (length > kClobPatternLimit) return tooLongPattern();
      if (text) {
        pattern.keep = PyUnicode_DecodeASCII(PyBytes_AS_STRING(given), length, "strict");
        PyObject* utf16 =
            pattern.keep == nullptr ? nullptr : PyUnicode_AsEncodedString(pattern.keep, "utf-16-le", "strict");
        Py_CLEAR(pattern.keep);
        if (utf16 == nullptr) {
          PyErr_Clear();
          return raiseError(0, "Couldn't convert pattern into utf16_le object");
        }
        pattern.keep = utf16;
        pattern.bytes = PyBytes_AS_STRING(utf16);
        pattern.size = PyBytes_GET_SIZE(utf16);
      } else {
        pattern.bytes = PyBytes_AS_STRING(given);
        pattern.size = length;
      }
    } else if (PyUnicode_Check(given)) {
      pattern.keep = PyUnicode_AsEncodedString(given, "utf-16-le", "strict");
      if (pattern.keep == nullptr) {
        // A surrogate code point, which has no UTF-16 form: refused as a
        // pattern of bytes that do not convert is.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
        PyErr_Clear();
        return raiseError(0, "Couldn't convert pattern into utf16_le object");
      }
      if (PyBytes_GET_SIZE(pattern.keep) / 2 < length) return tooShortPattern();
      if (length > kClobPatternLimit) return tooLongPattern();
      pattern.bytes = PyBytes_AS_STRING(pattern.keep);
      pattern.size = 2 * static_cast<TROBIX_Length>(length);
    } else if (given == Py_None) {
      length = 0;
    } else {
      return raiseError(0, "Pattern should be a string object");
    }
    if (from <= 0) return raiseError(0, "Invalid position[%d]", position);
    if (!text && !isBinaryLob(t)) return raiseError(0, "Unsupported column type[%d]", t);
    if (isNationalLob(t) && given == Py_None) return raiseError(0, "Couldn't convert pattern into utf16_le object");
    if (isNationalLob(t) && length > kNclobPatternLimit) {
      return raiseError(0,
                        "Invalid pattern length specified; pattern length should be lesser or equal to 128 for search "
                        "on NCLOB");
    }
    TROBIX_Length found = 0;
    const TROBIX_Retcode rc = withoutInterpreter([&] {
      return handle.getData(nullptr, nullptr, 0, from, const_cast<char*>(pattern.bytes), pattern.size, &found, false);
    });
    notePosition(lob, rc, from);
    if (rc == TROBIX_OK || rc == TROBIX_DATA_TRUNC) return PyLong_FromLongLong(found);
    if (rc == TROBIX_NO_DATA_FOUND) Py_RETURN_NONE;
    return raiseLobError(lob, rc);
  });
}

template <class F>
PyCFunction method(F f) {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(f));
}

PyMethodDef kMethods[] = {
    {"write", method(write), METH_VARARGS | METH_KEYWORDS, doc::kLobWrite},
    {"read", method(read), METH_VARARGS | METH_KEYWORDS, doc::kLobRead},
    {"close", close, METH_NOARGS, doc::kLobClose},
    {"find", method(find), METH_VARARGS | METH_KEYWORDS, doc::kLobFind},
    {nullptr, nullptr, 0, nullptr},
};

}  // namespace

TROBIX_HostType lobHostType(int sqltype, bool read) {
  if (isBinaryLob(sqltype)) return TROBIX_HOSTTYPE_BLOB;
  if (sqltype == kClob && !read) return TROBIX_HOSTTYPE_ASCII_CLOB;
  return TROBIX_HOSTTYPE_UCS2_LE_CLOB;
}

TROBIX_Retcode closeLob(Lob* lob, bool remove) {
  TROBIX_Retcode rc = TROBIX_OK;
  if (lob->lob_state == LOB_BOUND_TO_CURSOR) {
    // The state changes first: the object is closed for every other thread
    // while the close goes to the server.
    lob->lob_state = LOB_CLOSED;
    TROBIX::TROBIX_LOB* handle = lob->handle;
    rc = withoutInterpreter([handle] { return handle->close(); });
  }
  if (lob->pycur != nullptr) {
    if (remove) lob->pycur->state->lob_set.erase(reinterpret_cast<PyObject*>(lob));
    Py_CLEAR(lob->pycur);
  }
  return rc;
}

bool endOrphans(Cursor* cursor, bool close) {
  std::vector<TROBIX::TROBIX_LOB*> orphans;
  orphans.swap(cursor->state->orphans);
  bool ok = true;
  for (std::size_t k = 0; k < orphans.size(); ++k) {
    TROBIX::TROBIX_LOB* handle = orphans[k];
    const TROBIX_Retcode rc = close ? withoutInterpreter([handle] { return handle->close(); }) : TROBIX_OK;
    if (rc != TROBIX_OK && rc != TROBIX_INVALID_OBJECT) {
      // Its statement still waits for it: kept for the next sweep, with
      // the ones not yet tried.
      ok = false;
      cursor->state->orphans.insert(cursor->state->orphans.end(), orphans.begin() + static_cast<std::ptrdiff_t>(k),
                                    orphans.end());
      break;
    }
    delete handle;
  }
  return ok;
}

namespace {

// Ends the parameter LOB objects of one cursor; false after a failed close.
// Only the first failure of the whole end is raised (`raised`): one error
// pending at a time. An object whose close failed stays bound, so that its
// statement keeps an object to end at the next commit or execute.
bool endCursorParameterLobs(Cursor* cursor, bool commit, bool& raised) {
  std::vector<PyObject*> lobs;
  for (PyObject* lob : cursor->state->lob_set) {
    if (reinterpret_cast<Lob*>(lob)->parameter) lobs.push_back(lob);
  }
  // A close lets other threads run: each object stays alive until all are
  // closed, and none is in the set any more by then.
  for (PyObject* lob : lobs) {
    Py_INCREF(lob);
    cursor->state->lob_set.erase(lob);
  }
  bool ok = true;
  for (PyObject* o : lobs) {
    Lob* lob = self(o);
    // Not told to the library at a rollback: the value went with it.
    if (!commit) {
      lob->lob_state = LOB_CLOSED;
      lob->dropped = true;
    }
    const bool bound = lob->lob_state == LOB_BOUND_TO_CURSOR;
    const TROBIX_Retcode rc = closeLob(lob, false);
    // A handle the library no longer knows has nothing left to end.
    if (rc == TROBIX_OK || rc == TROBIX_INVALID_OBJECT || !bound) continue;
    ok = false;
    lob->lob_state = LOB_BOUND_TO_CURSOR;
    Py_INCREF(reinterpret_cast<PyObject*>(cursor));
    lob->pycur = cursor;
    cursor->state->lob_set.insert(o);
    if (!raised) {
      raiseError(errorOf(cursor->prepared_statement));
      raised = true;
    }
  }
  for (PyObject* lob : lobs) Py_DECREF(lob);
  if (!endOrphans(cursor, commit) && ok) {
    ok = false;
    if (!raised) {
      raiseError(errorOf(cursor->prepared_statement));
      raised = true;
    }
  }
  return ok;
}

}  // namespace

bool endParameterLobs(Connection* connection, bool commit) {
  std::vector<PyObject*> cursors;
  for (Cursor* cursor : connection->lock->cursors) cursors.push_back(reinterpret_cast<PyObject*>(cursor));
  for (PyObject* cursor : cursors) Py_INCREF(cursor);
  bool ok = true;
  bool raised = false;
  for (PyObject* cursor : cursors) {
    if (!endCursorParameterLobs(reinterpret_cast<Cursor*>(cursor), commit, raised)) ok = false;
  }
  for (PyObject* cursor : cursors) Py_DECREF(cursor);
  return ok;
}

void unbindParameterLobs(Cursor* cursor) {
  std::vector<PyObject*> given;
  for (PyObject* lob : cursor->state->lob_set) {
    if (self(lob)->parameter) given.push_back(lob);
  }
  for (PyObject* lob : given) {
    Py_INCREF(lob);
    cursor->state->lob_set.erase(lob);
  }
  // Their handles name no value the library holds: the close is moot.
  for (PyObject* lob : given) static_cast<void>(closeLob(self(lob), false));
  for (PyObject* lob : given) Py_DECREF(lob);
}

bool bindLobToCursor(Cursor* cursor, int sqltype, int index, Lob* lob, bool parameter) {
  if (lob->lob_state == LOB_BOUND_TO_CURSOR) {
    // Bound to a cursor of another connection, the object is closed in that
    // connection's turn. This call holds its own turn, so it never waits for
    // another (two calls could wait for each other); while that turn is
    // taken, a call of that connection may be using the object's handle.
    // Bound on this call's own connection, the object is in this turn.
    CallLock* other = lob->pycur != nullptr ? lob->pycur->pyconn->lock : nullptr;
    if (other == cursor->pyconn->lock) other = nullptr;
    // The object may be all that keeps its old cursor, and with it that
    // cursor's connection and turn, alive: they outlive the turn's release.
    PyObject* oldCursor = reinterpret_cast<PyObject*>(lob->pycur);
    Py_XINCREF(oldCursor);
    if (other != nullptr && !other->tryAcquire(false)) {
      Py_XDECREF(oldCursor);
      raiseError(0, "LOB object is in use on another connection");
      return false;
    }
    static_cast<void>(closeLob(lob, true));  // the object is bound anew: its old value's close is moot
    if (other != nullptr) other->release();
    Py_XDECREF(oldCursor);
  }
  if (lob->lob_state != LOB_INITIALIZED) reset(lob);
  lob->column_type = sqltype;
  lob->column_index = index;
  lob->lob_state = LOB_BOUND_TO_CURSOR;
  lob->parameter = parameter;
  lob->dropped = false;
  cursor->state->lob_set.insert(reinterpret_cast<PyObject*>(lob));
  Py_INCREF(reinterpret_cast<PyObject*>(cursor));
  lob->pycur = cursor;
  return true;
}

bool readyLobType() {
  PyTypeObject& t = LobType;
  Py_SET_REFCNT(&t, 1);
  t.tp_name = "voredede.LOB";
  t.tp_basicsize = sizeof(Lob);
  t.tp_dealloc = dealloc;
  t.tp_getattro = PyObject_GenericGetAttr;
  t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE;
  t.tp_doc = doc::kLobType;
  t.tp_methods = kMethods;
  t.tp_init = init;
  t.tp_new = create;
  return PyType_Ready(&t) == 0;
}

}  // namespace voredede
