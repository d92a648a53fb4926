#pragma once
// The bytes a str is bound as: UTF-16LE, or UTF-8, which the library
// writes as the wire's CESU-8. Both are written straight from
// the characters as the str holds them, without the interpreter's codecs,
// which would make an intermediate bytes object per value. Each needs the
// interpreter lock; none keeps the str.

#include <string>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

// True when `value` (a str) has a UTF-16 form, that is holds no surrogate
// code point; false after raising the interpreter's UTF-16 codec's error
// for it, with the same type and text.
bool utf16Encodable(PyObject* value);

// `out` becomes the UTF-16LE bytes of `value` (a str without surrogate code
// points), pairs for the characters above U+FFFF. Throws std::bad_alloc
// only.
void utf16Of(PyObject* value, std::string& out);

// `out` becomes the UTF-8 bytes of `value` (a str without surrogate code
// points); returns the bytes its CESU-8 takes on the wire (a character above
// U+FFFF six, where UTF-8 has four). Throws std::bad_alloc only.
std::size_t utf8Of(PyObject* value, std::string& out);

// How a str goes to a CLOB or NCLOB: in place when its characters already
// are a host form (ASCII, or on a little-endian host its UCS-2 or UCS-4
// units, which without surrogates are its UTF-16LE and UTF-32LE), else as a
// UTF-16 copy. kOwnForm stands for "each value's own".
constexpr int kOwnForm = -1;
constexpr int kCopiedText = 0;
constexpr int kAsciiText = 1;
constexpr int kUcs2Text = 2;
constexpr int kUcs4Text = 4;
int textFormOf(PyObject* value);

// True when every byte of the `length` at `data` is ASCII.
inline bool isAscii(const char* data, Py_ssize_t length) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  for (Py_ssize_t k = 0; k < length; ++k) {
    if (p[k] >= 0x80) return false;
  }
  return true;
}

}  // namespace voredede
