// LOB columns of fetchone: the whole value (str for CLOB and NCLOB, bytes
// for a BLOB) or, with uselob, a LOB object bound to the cursor.
//
// A whole value is read into memory that grows as its data comes (its
// length is the server's word): a BLOB straight into the bytes object
// returned, text as UTF-16LE (in code units, the
// protocol's own count) decoded with its pairs joined. The read goes on
// until the library says the value is complete: a value cut short is never
// returned, and a failed read raises.

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

namespace {

constexpr TROBIX_Length kNull = -1;
// The longest value fetched whole.
constexpr TROBIX_Length kMaxWholeLength = 2147483648LL;

const char* kindName(int sqltype) {
  if (sqltype == kClob) return "CLOB";
  if (sqltype == kBlob || sqltype == kLocator) return "BLOB";
  return "NCLOB";
}

// What the read of a whole value answers when it did not read it whole.
constexpr TROBIX_Length kReadFailed = -1;  // the result set holds the error
constexpr TROBIX_Length kReadCut = -2;     // the value did not come as its length said

// Reads on from the handle's position into `data` from unit `total`, up to
// `room` units of `unitBytes` bytes, with the interpreter lock released (the
// pieces may each be a round trip); the units read in all, or -1 after
// raising. `complete` says whether the value ended; it did not when a
// buffer smaller than the value's length filled.
TROBIX_Length readWholeValue(Cursor* c, int column, TROBIX::TROBIX_LOB& handle, char* data, TROBIX_Length room,
                             TROBIX_Length unitBytes, TROBIX_Length total, bool whole, bool& complete) {
  complete = false;
  // Touches no interpreter object.
  const TROBIX_Length got = withoutInterpreter([&]() -> TROBIX_Length {
    for (;;) {
      if (!whole && total == room) return total;
      const TROBIX_Length before = handle.getPosition();
      TROBIX_Length indicator = 0;
      const TROBIX_Length piece = room - total;
      const TROBIX_Retcode rc = handle.getData(data + total * unitBytes, &indicator, piece * unitBytes, false);
      complete = rc == TROBIX_NO_DATA_FOUND || rc == TROBIX_OK;
      if (rc == TROBIX_NO_DATA_FOUND) return total;
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) return kReadFailed;
      const TROBIX_Length after = handle.getPosition();
      const TROBIX_Length delivered = after - before;
      if (delivered < 0 || delivered > piece) return kReadCut;
      total += delivered;
      if (rc == TROBIX_OK) return total;
      // Cut without progress: the value is longer than its length said.
      if (delivered == 0) return kReadCut;
    }
  });
  if (got == kReadFailed) {
    raiseError(errorOf(c->result_set));
    return -1;
  }
  if (got == kReadCut) {
    raiseError(0, "The data is truncated at column %d", column);
    return -1;
  }
  return got;
}

PyObject* wholeValue(Cursor* c, int column, int sqltype, TROBIX::TROBIX_LOB& handle) {
  const TROBIX_Length length = withoutInterpreter([&handle] { return handle.getLength(); });
  if (length < 0) return raiseError(errorOf(c->result_set));
  if (length > kMaxWholeLength) {
    return raiseError(0, "Invalid %s Column(%d) Length(%lld)", kindName(sqltype), column,
                      static_cast<long long>(length));
  }
  // The length is the server's word: the buffer starts at no more than
  // kFirstReadBytes and grows as the data comes.
  TROBIX_Length room = length < kFirstReadBytes ? length : kFirstReadBytes;
  TROBIX_Length got = 0;
  bool complete = false;
  const bool binary = sqltype == kBlob || sqltype == kLocator;
  if (binary) {
    PyObject* bytes = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(room));
    if (bytes == nullptr || length == 0) return bytes;
    preferHugePages(PyBytes_AS_STRING(bytes), static_cast<std::size_t>(room));
    for (;;) {
      got = readWholeValue(c, column, handle, PyBytes_AS_STRING(bytes), room, 1, got, room == length, complete);
      if (got < 0) {
        Py_DECREF(bytes);
        return nullptr;
      }
      if (complete) break;
      room = grownRoom(got, length);
      bytes = grownBytes(bytes, got, room);
      if (bytes == nullptr) return nullptr;
    }
    if (got < room && _PyBytes_Resize(&bytes, static_cast<Py_ssize_t>(got)) != 0) return nullptr;
    return bytes;
  }
  if (length == 0) return PyUnicode_New(0, 0);
  std::unique_ptr<char[]> buffer;
  grownUnits(buffer, 0, room);
  for (;;) {
    got = readWholeValue(c, column, handle, buffer.get(), room, 2, got, room == length, complete);
    if (got < 0) return nullptr;
    if (complete) break;
    room = grownRoom(got, length);
    grownUnits(buffer, got, room);
  }
  PyObject* text = textFromUtf16(buffer.get(), static_cast<Py_ssize_t>(got));
  return text != nullptr ? text : refuseUndecodable(column);
}

}  // namespace

PyObject* lobColumnValue(Cursor* c, int column, int sqltype, bool uselob) {
  const TROBIX_HostType type = lobHostType(sqltype, true);
  TROBIX_Length indicator = 0;
  if (!uselob) {
    TROBIX::TROBIX_LOB handle;
    TROBIX::TROBIX_ResultSet* rs = c->result_set;
    // A refused LOB descriptor ends the session inside, and logs on again.
    const TROBIX_Retcode rc = withoutInterpreter(
        [&] { return rs->getObject(column, type, &handle, &indicator, sizeof(TROBIX::TROBIX_LOB), false); });
    if (rc == TROBIX_DATA_TRUNC) return raiseError(0, "The data is truncated at column %d", column);
    if (rc != TROBIX_OK) return raiseError(errorOf(c->result_set));
    if (indicator == kNull) Py_RETURN_NONE;
    return wholeValue(c, column, sqltype, handle);
  }
  PyObject* object = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&LobType));
  if (object == nullptr) return nullptr;
  Lob* lob = reinterpret_cast<Lob*>(object);
  TROBIX::TROBIX_ResultSet* rs = c->result_set;
  TROBIX::TROBIX_LOB* handle = lob->handle;
  const TROBIX_Retcode rc = withoutInterpreter(
      [&] { return rs->getObject(column, type, handle, &indicator, sizeof(TROBIX::TROBIX_LOB), false); });
  if (rc != TROBIX_OK || indicator == kNull) {
    Py_DECREF(object);
    if (rc != TROBIX_OK) return raiseError(errorOf(c->result_set));
    Py_RETURN_NONE;
  }
  // A new object is bound nowhere yet: binding it cannot be refused.
  if (!bindLobToCursor(c, sqltype, column, lob, false)) {
    Py_DECREF(object);
    return nullptr;
  }
  return object;
}

PyObject* grownBytes(PyObject* bytes, TROBIX_Length kept, TROBIX_Length room) {
  PyObject* larger = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(room));
  if (larger != nullptr) {
    preferHugePages(PyBytes_AS_STRING(larger), static_cast<std::size_t>(room));
    std::memcpy(PyBytes_AS_STRING(larger), PyBytes_AS_STRING(bytes), static_cast<std::size_t>(kept));
  }
  Py_DECREF(bytes);
  return larger;
}

void grownUnits(std::unique_ptr<char[]>& buffer, TROBIX_Length kept, TROBIX_Length units) {
  const std::size_t size = static_cast<std::size_t>(2 * units);
  std::unique_ptr<char[]> larger(new char[size]);
  preferHugePages(larger.get(), size);
  if (kept > 0) std::memcpy(larger.get(), buffer.get(), static_cast<std::size_t>(2 * kept));
  buffer = std::move(larger);
}

void preferHugePages(void* data, std::size_t size) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  // Only a hint: refused, the pages stay small and the data is the same.
  if (end > start) static_cast<void>(::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE));
}

}  // namespace voredede
