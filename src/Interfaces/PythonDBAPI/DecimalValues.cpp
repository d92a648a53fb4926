#include "Interfaces/PythonDBAPI/DecimalValues.hpp"

#include <cstdint>

namespace voredede {

namespace {

// How the decimal module of CPython lays a Decimal out on a 64-bit host:
// the object header, the hash (-1 until first taken), the number (flags;
// exponent, digit count, words used, words of room, the words), and room
// for four words of 19 digits inside the object, where a new Decimal's
// words are. decimalsMadeHere checks every field against Decimals the
// module made before anything is written this way.
struct Number {
  std::uint8_t flags;
  std::int64_t exponent;
  std::int64_t digits;
  std::int64_t length;
  std::int64_t room;
  std::uint64_t* words;
};

struct DecimalObject {
  PyObject_HEAD
  Py_hash_t hash;
  Number number;
  std::uint64_t inlineWords[4];
};

constexpr std::uint8_t kNegative = 1;
// The number and its words are inside the object: the module frees
// neither on its own.
constexpr std::uint8_t kInside = 16 | 32;
constexpr std::int64_t kInlineWords = 4;

enum class Layout { kUnknown, kOurs, kOther };
Layout layout = Layout::kUnknown;

PyTypeObject* decimalType() { return reinterpret_cast<PyTypeObject*>(DecimalClass); }

PyObject* make(const ScaledCoefficient& value) {
  DecimalObject* d = PyObject_New(DecimalObject, decimalType());
  if (d == nullptr) return nullptr;
  d->hash = -1;
  d->number.flags = static_cast<std::uint8_t>(kInside | (value.negative ? kNegative : 0));
  d->number.exponent = value.exponent;
  d->number.digits = value.digits;
  d->number.length = 1;
  d->number.room = kInlineWords;
  d->number.words = d->inlineWords;
  d->inlineWords[0] = value.coefficient;
  return reinterpret_cast<PyObject*>(d);
}

// Whether `made`, the module's Decimal of `value`, holds it as laid out
// here. Only fields inside the object's size are read, and the words only
// through the object itself.
bool laidOutAsHere(PyObject* made, const ScaledCoefficient& value) {
  if (Py_TYPE(made) != decimalType() || Py_REFCNT(made) != 1) return false;
  const DecimalObject* d = reinterpret_cast<const DecimalObject*>(made);
  const Number& n = d->number;
  return d->hash == -1 && n.flags == (kInside | (value.negative ? kNegative : 0)) && n.exponent == value.exponent &&
         n.digits == value.digits && n.length == 1 && n.room == kInlineWords &&
         n.words == d->inlineWords && d->inlineWords[0] == value.coefficient;
}

// Whether the Decimal made here of `value` is the module's of `text` in
// every way a caller can tell: layout, value, text and hash.
bool sameAsModule(const char* text, const ScaledCoefficient& value) {
  PyObject* made = PyObject_CallFunction(DecimalFromText, "s", text);
  if (made == nullptr) return false;
  bool same = laidOutAsHere(made, value);
  PyObject* ours = same ? make(value) : nullptr;
  if (ours != nullptr) {
    PyObject* a = PyObject_Str(made);
    PyObject* b = PyObject_Str(ours);
    same = a != nullptr && b != nullptr && PyUnicode_Compare(a, b) == 0 &&
           PyObject_RichCompareBool(made, ours, Py_EQ) == 1 && PyObject_Hash(made) == PyObject_Hash(ours) &&
           PyObject_Hash(ours) != -1;
    Py_XDECREF(a);
    Py_XDECREF(b);
    Py_DECREF(ours);
  } else {
    same = false;
  }
  Py_DECREF(made);
  return same;
}

bool probe() {
  PyTypeObject* type = decimalType();
  if (sizeof(void*) != 8 || type == nullptr || !PyType_Check(DecimalClass) ||
      type->tp_basicsize != static_cast<Py_ssize_t>(sizeof(DecimalObject)) || type->tp_itemsize != 0 ||
      PyType_HasFeature(type, Py_TPFLAGS_HAVE_GC) || PyType_HasFeature(type, Py_TPFLAGS_HEAPTYPE)) {
    return false;
  }
  struct Known {
    const char* text;
    ScaledCoefficient value;
  };
  static const Known kKnown[] = {
      {"0", {0, 0, 1, false}},
      {"12345.67", {1234567, -2, 7, false}},
      {"-0.05", {5, -2, 1, true}},
      {"-99999", {99999, 0, 5, true}},
      {"9999999999999999999", {9999999999999999999ull, 0, 19, false}},
      {"1E-10", {1, -10, 1, false}},
      {"-1234567890123456.78", {123456789012345678ull, -2, 18, true}},
  };
  for (const Known& k : kKnown) {
    if (!sameAsModule(k.text, k.value)) return false;
  }
  return true;
}

}  // namespace

namespace {

// Once a process, apart from the read of every decimal that asks, so that
// the read's own frame holds nothing the stack protector guards.
[[gnu::cold, gnu::noinline]] void learnLayout() {
  // A failure to find out is no failure of the read: the text serves.
  PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
  PyErr_Fetch(&type, &value, &trace);
  layout = probe() ? Layout::kOurs : Layout::kOther;
  PyErr_Clear();
  PyErr_Restore(type, value, trace);
}

}  // namespace

bool decimalsMadeHere() {
  if (layout == Layout::kUnknown) learnLayout();
  return layout == Layout::kOurs;
}

PyObject* decimalOfCoefficient(const ScaledCoefficient& value) { return make(value); }

}  // namespace voredede
