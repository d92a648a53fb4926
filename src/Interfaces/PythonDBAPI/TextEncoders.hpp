#pragma once
// The bytes a str is bound as: UTF-16LE, or UTF-8, which the library
// writes as the wire's CESU-8. Both are written straight from
// the characters as the str holds them, without the interpreter's codecs,
// which would make an intermediate bytes object per value. Each needs the
// interpreter lock; none keeps the str.

#include <string>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

// A str may hold surrogate code points (lone halves, as "surrogateescape"
// decoding leaves them): such text has no UTF-8 or UTF-16 form and cannot
// be sent. The conversions below find them in the pass they make anyway.

// True when `value` (a str) holds a surrogate code point.
bool holdsSurrogate(PyObject* value);

// `out` becomes the UTF-16LE bytes of `value`, pairs for the characters
// above U+FFFF; false when it holds a surrogate code point (`out` then holds
// no text). Throws std::bad_alloc only.
bool utf16Of(PyObject* value, std::string& out);

// `out` becomes the UTF-8 bytes of `value`; returns the bytes its CESU-8
// takes on the wire (a character above U+FFFF six, where UTF-8 has four),
// or kNoUtf8 when it holds a surrogate code point (`out` then holds no
// text). Throws std::bad_alloc only.
constexpr std::size_t kNoUtf8 = static_cast<std::size_t>(-1);
std::size_t utf8Of(PyObject* value, std::string& out);

// The refusals of such a str, as the library refuses the same text given as
// UTF-8 (encoded surrogate halves): each raises a DataError and returns
// false. For a parameter's value, the failed conversion of that parameter
// (-10427, naming it); for text the library reads as a whole (a date or
// time, a LOB's data, a logon or client value), "Character conversion
// failed" (-10408).
[[gnu::cold]] bool refuseSurrogateParameter(int number);
[[gnu::cold]] bool refuseSurrogateText();
// After a failed encoding of a str by the interpreter: a UnicodeEncodeError
// pending becomes refuseSurrogateText's error; any other stays. Null.
[[gnu::cold]] PyObject* refuseUnencodedText();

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
