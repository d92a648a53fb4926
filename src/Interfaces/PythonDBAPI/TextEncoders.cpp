/*
 * Encodes a str as UTF-8 or UTF-16LE directly from its stored characters, and raises the library's
 * errors for text that has no such form. The encoders read the str's kind, size the output first
 * and then fill the caller's string through a raw pointer, so the sizing and writing rules must
 * change together. UTF-8 text is checked for surrogates while it is sized, UTF-16 text while it is
 * written. A failed encoder only reports the failure; raising the error is left to the refusal
 * functions.
 */
#include "Interfaces/PythonDBAPI/TextEncoders.hpp"

#include <cstdint>

#include "Interfaces/TROBIX/impl/support/SurrogateHalves.hpp"

namespace voredede {

namespace {

template <typename Char>
bool holdsSurrogate(const Char* p, Py_ssize_t n) {
  for (Py_ssize_t k = 0; k < n; ++k) {
    if (support::UC::isSurrogate(p[k])) return true;
  }
  return false;
}

// The UTF-8 size, or kNoUtf8 for text with a surrogate code point, which
// the same pass finds: one more test of each character, no branch.
template <typename Char>
std::size_t utf8Size(const Char* p, Py_ssize_t n, std::size_t& supplementary) {
  // `supplementary` is added to, not set, so the caller starts it at zero. For U+0041, U+20AC and
  // U+1F600 the size is 1 + 3 + 4 = 8 and `supplementary` grows by 1.
  std::size_t size = 0;
  bool surrogate = false;
  for (Py_ssize_t k = 0; k < n; ++k) {
    const std::uint32_t v = p[k];
    size += v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4;
    supplementary += v < 0x10000 ? 0 : 1;
    surrogate |= support::UC::isSurrogate(v);
  }
  return surrogate ? kNoUtf8 : size;
}

// Shifts bind tighter than `|`, so the lead byte takes the top four bits: U+20AC becomes E2 82 AC.
inline char* putThree(char* out, std::uint32_t v) {
  out[0] = static_cast<char>(0xE0 | v >> 12);
  out[1] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
  out[2] = static_cast<char>(0x80 | (v & 0x3F));
  return out + 3;
}

// Checks neither room nor surrogates: `out` needs the bytes utf8Size counted, and a surrogate
// would come out as three bytes, so utf8Of returns before this for such text.
template <typename Char>
void putUtf8(const Char* p, Py_ssize_t n, char* out) {
  for (Py_ssize_t k = 0; k < n; ++k) {
    const std::uint32_t v = p[k];
    if (v < 0x80) {
      *out++ = static_cast<char>(v);
    } else if (v < 0x800) {
      out[0] = static_cast<char>(0xC0 | v >> 6);
      out[1] = static_cast<char>(0x80 | (v & 0x3F));
      out += 2;
    } else if (v < 0x10000) {
      out = putThree(out, v);
    } else {
      out[0] = static_cast<char>(0xF0 | v >> 18);
      out[1] = static_cast<char>(0x80 | (v >> 12 & 0x3F));
      out[2] = static_cast<char>(0x80 | (v >> 6 & 0x3F));
      out[3] = static_cast<char>(0x80 | (v & 0x3F));
      out += 4;
    }
  }
}

}  // namespace

bool holdsSurrogate(PyObject* value) {
  const int kind = PyUnicode_KIND(value);
  const void* data = PyUnicode_DATA(value);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
  // One byte a character holds none.
  return kind == PyUnicode_2BYTE_KIND   ? holdsSurrogate(static_cast<const Py_UCS2*>(data), n)
         : kind == PyUnicode_4BYTE_KIND ? holdsSurrogate(static_cast<const Py_UCS4*>(data), n)
                                        : false;
}

std::size_t utf8Of(PyObject* value, std::string& out) {
  const int kind = PyUnicode_KIND(value);
  const void* data = PyUnicode_DATA(value);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
  std::size_t size = 0;
  std::size_t supplementary = 0;
  if (kind == PyUnicode_1BYTE_KIND) size = utf8Size(static_cast<const Py_UCS1*>(data), n, supplementary);
  else if (kind == PyUnicode_2BYTE_KIND) size = utf8Size(static_cast<const Py_UCS2*>(data), n, supplementary);
  else size = utf8Size(static_cast<const Py_UCS4*>(data), n, supplementary);
  if (size == kNoUtf8) {
    out.clear();
    return kNoUtf8;
  }
  // Empty text keeps one byte while it is written through the pointer; the resize after the pass
  // brings it back to zero.
  out.resize(size > 0 ? size : 1);
  if (kind == PyUnicode_1BYTE_KIND) putUtf8(static_cast<const Py_UCS1*>(data), n, &out[0]);
  else if (kind == PyUnicode_2BYTE_KIND) putUtf8(static_cast<const Py_UCS2*>(data), n, &out[0]);
  else putUtf8(static_cast<const Py_UCS4*>(data), n, &out[0]);
  out.resize(size);
  // The wire's CESU-8 writes each character above U+FFFF as six bytes.
  return size + 2 * supplementary;
}

bool utf16Of(PyObject* value, std::string& out) {
  const int kind = PyUnicode_KIND(value);
  const void* data = PyUnicode_DATA(value);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(value);
  std::size_t units = static_cast<std::size_t>(n);
  if (kind == PyUnicode_4BYTE_KIND) {
    const Py_UCS4* p = static_cast<const Py_UCS4*>(data);
    // Each character above U+FFFF takes a second unit: U+0041 with U+1F600 is 2 characters, 3
    // units, 6 bytes.
    for (Py_ssize_t k = 0; k < n; ++k) units += p[k] > 0xFFFF ? 1 : 0;
  }
  out.resize(units > 0 ? 2 * units : 1);
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  // Writes the low byte first whatever the host's byte order: U+20AC becomes AC 20.
  auto put = [&o](std::uint32_t u) {
    o[0] = static_cast<unsigned char>(u);
    o[1] = static_cast<unsigned char>(u >> 8);
    o += 2;
  };
  bool surrogate = false;
  for (Py_ssize_t k = 0; k < n; ++k) {
    const std::uint32_t v = PyUnicode_READ(kind, data, k);
    if (v > 0xFFFF) {
      put(support::UC::highSurrogateOf(v));
      put(support::UC::lowSurrogateOf(v));
    } else {
      // A surrogate is still written, into the one unit counted for it, so the loop stays within
      // the buffer; the text is dropped afterwards.
      surrogate |= support::UC::isSurrogate(v);
      put(v);
    }
  }
  if (surrogate) {
    out.clear();
    return false;
  }
  out.resize(2 * units);
  return true;
}

bool refuseSurrogateParameter(int number) {
  // The library's failure code for bytes that are no character.
  constexpr int kSourceCorrupted = 2;
  raiseLibraryError(TROBIX::TROBIX_ERR_CHARACTER_CONVERSION_FAILED_II, number, kSourceCorrupted);
  return false;
}

bool refuseSurrogateText() {
  raiseLibraryError(TROBIX::TROBIX_ERR_STRING_CONVERSION);
  return false;
}

PyObject* refuseUnencodedText() {
  // An exception must be pending on entry.
  if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
  PyErr_Clear();
  static_cast<void>(refuseSurrogateText());  // false: the error raised is the answer
  return nullptr;
}

// Latin-1 text with a character from U+0080 up is neither ASCII nor a wider kind, so it is copied.
// Surrogates are not looked for here; a caller using the units in place has to check with
// holdsSurrogate.
int textFormOf(PyObject* value) {
  if (PyUnicode_IS_ASCII(value)) return kAsciiText;
#if PY_LITTLE_ENDIAN
  if (PyUnicode_KIND(value) == PyUnicode_2BYTE_KIND) return kUcs2Text;
  if (PyUnicode_KIND(value) == PyUnicode_4BYTE_KIND) return kUcs4Text;
#endif
  return kCopiedText;
}

}  // namespace voredede
