// UTF-16LE text into a str without the interpreter's general decoder, which
// goes unit by unit and costs several times the library's own conversion on
// text with characters above U+00FF. A first pass learns the narrowest
// kind the str can have (a str's kind is part of its identity: one made
// wider than its widest character compares unequal to the same text), a
// second fills it.

#include <cstdint>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"
#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"

namespace voredede {

namespace {

inline std::uint32_t unitAt(const unsigned char* p, Py_ssize_t i) {
  return static_cast<std::uint32_t>(p[2 * i]) | static_cast<std::uint32_t>(p[2 * i + 1]) << 8;
}

template <typename Char>
void narrowInto(const unsigned char* p, Py_ssize_t units, Char* out) {
  for (Py_ssize_t i = 0; i < units; ++i) out[i] = static_cast<Char>(unitAt(p, i));
}

// Pairs joined into out, which has room for the text's characters when
// every pair is whole; false at the first surrogate out of place, before
// anything past that room is written.
bool joinPairsInto(const unsigned char* p, Py_ssize_t units, Py_UCS4* out) {
  for (Py_ssize_t i = 0; i < units; ++i) {
    const std::uint32_t u = unitAt(p, i);
    if (!support::UC::isSurrogate(u)) {
      *out++ = u;
      continue;
    }
    if (support::UC::isLowSurrogate(u) || i + 1 == units) return false;
    const std::uint32_t low = unitAt(p, i + 1);
    if (!support::UC::isLowSurrogate(low)) return false;
    *out++ = support::UC::combineSurrogates(u, low);
    ++i;
  }
  return true;
}

PyObject* interpreterDecode(const char* data, Py_ssize_t units) {
  int order = -1;
  return PyUnicode_DecodeUTF16(data, 2 * units, "strict", &order);
}

}  // namespace

PyObject* textFromUtf16(const char* data, Py_ssize_t units) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(data);
  std::uint32_t bits = 0;
  Py_ssize_t surrogates = 0;
  for (Py_ssize_t i = 0; i < units; ++i) {
    const std::uint32_t u = unitAt(p, i);
    bits |= u;
    surrogates += support::UC::isSurrogate(u) ? 1 : 0;
  }
  if (surrogates == 0) {
    PyObject* text = PyUnicode_New(units, static_cast<Py_UCS4>(bits));
    if (text == nullptr) return nullptr;
    void* out = PyUnicode_DATA(text);
    preferHugePages(out, static_cast<std::size_t>(units) * PyUnicode_KIND(text));
    if (PyUnicode_KIND(text) == PyUnicode_1BYTE_KIND) {
      narrowInto(p, units, static_cast<Py_UCS1*>(out));
    } else {
      narrowInto(p, units, static_cast<Py_UCS2*>(out));
    }
    return text;
  }
  // Whole pairs make one character each; anything else (an odd count, a
  // half alone or out of order) is for the interpreter to report.
  if (surrogates % 2 != 0) return interpreterDecode(data, units);
  const Py_ssize_t characters = units - surrogates / 2;
  PyObject* text = PyUnicode_New(characters, 0x10FFFF);
  if (text == nullptr) return nullptr;
  preferHugePages(PyUnicode_DATA(text), static_cast<std::size_t>(characters) * 4);
  if (!joinPairsInto(p, units, static_cast<Py_UCS4*>(PyUnicode_DATA(text)))) {
    Py_DECREF(text);
    return interpreterDecode(data, units);
  }
  return text;
}

}  // namespace voredede
