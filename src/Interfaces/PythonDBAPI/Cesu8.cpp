// NCHAR text into a str straight from the bytes the reply carries, without
// the trip through UTF-16 code units. The str is what the UTF-16 reading
// makes of the same bytes: each sequence of one to three bytes is one unit
// taken as its lead and continuation bits say, and a high surrogate
// followed by a low one is one character. What that reading refuses (a
// byte that cannot lead, a sequence of four bytes or more, one cut by the
// value's end, an overlong form or a bad continuation byte, which would
// read as another character) or what its decoder fails on (a surrogate half
// out of place) is not made here: the caller reads such a value the UTF-16
// way, which reports it.
//
// A first pass learns the characters and the narrowest kind the str can
// have (a str's kind is part of its identity), a second fills it.

#include <cstdint>
#include <cstring>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/TROBIX/impl/support/AsciiRuns.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"
#include "Interfaces/TROBIX/impl/support/WellFormedText.hpp"

namespace voredede {

namespace {

inline std::uint32_t twoBytes(const unsigned char* p) { return (p[0] & 0x1Fu) << 6 | (p[1] & 0x3Fu); }

inline std::uint32_t threeBytes(const unsigned char* p) {
  return (p[0] & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu);
}

inline Py_ssize_t asciiRun(const unsigned char* p, Py_ssize_t n) {
  return static_cast<Py_ssize_t>(support::legacy::impl::asciiPrefix(p, static_cast<std::size_t>(n)));
}

struct Shape {
  Py_ssize_t characters = 0;
  std::uint32_t bits = 0;  // every character's value or'ed: its highest bit is the widest's
  bool pairs = false;
};

// The shape of the text, or false for bytes left to the UTF-16 reading.
bool measure(const unsigned char* p, Py_ssize_t n, Shape& shape) {
  Py_ssize_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      const Py_ssize_t run = asciiRun(p + i, n - i);
      shape.characters += run;
      i += run;
      continue;
    }
    if (b < 0xC0 || b >= 0xF0) return false;
    std::uint32_t c = 0;
    if (b < 0xE0) {
      if (n - i < 2 || !support::UC::isShortestSequence(p + i, 2)) return false;
      c = twoBytes(p + i);
      i += 2;
    } else {
      if (n - i < 3 || !support::UC::isShortestSequence(p + i, 3)) return false;
      c = threeBytes(p + i);
      if (support::UC::isSurrogate(c)) {
        if (support::UC::isLowSurrogate(c) || n - i < 6 || (p[i + 3] & 0xF0u) != 0xE0u ||
            !support::UC::isShortestSequence(p + i + 3, 3) ||
            !support::UC::isLowSurrogate(threeBytes(p + i + 3))) {
          return false;
        }
        shape.pairs = true;
        i += 3;
      }
      i += 3;
    }
    shape.bits |= c;
    ++shape.characters;
  }
  return true;
}

// The `n` ASCII characters at `p` into `out`.
inline void putAscii(const unsigned char* p, Py_ssize_t n, Py_UCS1* out) {
  std::memcpy(out, p, static_cast<std::size_t>(n));
}

inline void putAscii(const unsigned char* p, Py_ssize_t n, Py_UCS2* out) {
  support::legacy::impl::widenAscii(p, static_cast<std::size_t>(n), reinterpret_cast<unsigned char*>(out),
                                    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
}

inline void putAscii(const unsigned char* p, Py_ssize_t n, Py_UCS4* out) {
  for (Py_ssize_t k = 0; k < n; ++k) out[k] = p[k];
}

// Fills `out` from bytes measure() took; a str of one or two bytes a
// character holds no pair.
template <typename Char>
void fill(const unsigned char* p, Py_ssize_t n, Char* out) {
  Py_ssize_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b < 0x80) {
      const Py_ssize_t run = asciiRun(p + i, n - i);
      putAscii(p + i, run, out);
      out += run;
      i += run;
    } else if (b < 0xE0) {
      *out++ = static_cast<Char>(twoBytes(p + i));
      i += 2;
    } else {
      const std::uint32_t c = threeBytes(p + i);
      if (sizeof(Char) == 4 && support::UC::isSurrogate(c)) {
        *out++ = static_cast<Char>(support::UC::combineSurrogates(c, threeBytes(p + i + 3)));
        i += 6;
      } else {
        *out++ = static_cast<Char>(c);
        i += 3;
      }
    }
  }
}

}  // namespace

bool textFromCesu8(const char* data, Py_ssize_t n, PyObject*& text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  Shape shape;
  if (!measure(p, n, shape)) return false;
  text = PyUnicode_New(shape.characters, shape.pairs ? 0x10FFFF : static_cast<Py_UCS4>(shape.bits));
  if (text == nullptr) return true;
  void* out = PyUnicode_DATA(text);
  switch (PyUnicode_KIND(text)) {
    case PyUnicode_1BYTE_KIND:
      if (shape.characters == n) {
        std::memcpy(out, p, static_cast<std::size_t>(n));
      } else {
        fill(p, n, static_cast<Py_UCS1*>(out));
      }
      break;
    case PyUnicode_2BYTE_KIND: fill(p, n, static_cast<Py_UCS2*>(out)); break;
    default: fill(p, n, static_cast<Py_UCS4*>(out)); break;
  }
  return true;
}

}  // namespace voredede
