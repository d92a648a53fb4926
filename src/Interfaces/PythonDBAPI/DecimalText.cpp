#include "Interfaces/PythonDBAPI/DecimalText.hpp"

#include <charconv>
#include <cstdlib>

namespace voredede {

// The str and to_eng_string differ only where an exponent is written,
// which engineering notation makes a multiple of three by moving the
// point. Both write the exponent letter of the current context.
bool engineeringText(PyObject* value, std::string& text) {
  PyObject* str = PyObject_Str(value);
  if (str == nullptr) return false;
  Py_ssize_t length = 0;
  const char* s = PyUnicode_AsUTF8AndSize(str, &length);
  if (s != nullptr) text.assign(s, static_cast<std::size_t>(length));
  Py_DECREF(str);
  if (s == nullptr) return false;
  const std::size_t e = text.find_first_of("eE");
  // No exponent (specials included): the same text.
  if (e == std::string::npos) return true;
  // [-]d[.ddd]E(+|-)x: the coefficient's digits and the exponent of the first.
  const bool negative = text[0] == '-';
  std::string digits;
  for (std::size_t k = negative ? 1 : 0; k < e; ++k) {
    if (text[k] != '.') digits += text[k];
  }
  const long long leftdigits = std::strtoll(text.c_str() + e + 1, nullptr, 10) + 1;
  const char letter = text[e];
  auto mod3 = [](long long v) { return ((v % 3) + 3) % 3; };
  const long long dotplace = digits == "0" ? mod3(leftdigits + 1) - 1 : mod3(leftdigits - 1) + 1;
  const long long count = static_cast<long long>(digits.size());
  std::string out = negative ? "-" : "";
  if (dotplace <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-dotplace), '0');
    out += digits;
  } else if (dotplace >= count) {
    out += digits;
    out.append(static_cast<std::size_t>(dotplace - count), '0');
  } else {
    out.append(digits, 0, static_cast<std::size_t>(dotplace));
    out += '.';
    out.append(digits, static_cast<std::size_t>(dotplace), std::string::npos);
  }
  if (leftdigits != dotplace) {
    // The letter, the sign, always, and the digits.
    const long long shift = leftdigits - dotplace;
    char exponent[32] = {letter, shift < 0 ? '-' : '+'};
    const unsigned long long magnitude = shift < 0 ? 0ull - static_cast<unsigned long long>(shift)
                                                   : static_cast<unsigned long long>(shift);
    const char* end = std::to_chars(exponent + 2, exponent + sizeof exponent, magnitude).ptr;  // 20 digits fit
    out.append(exponent, static_cast<std::size_t>(end - exponent));
  }
  text.swap(out);
  return true;
}

bool decimalText(PyObject* value, std::string& text) {
  PyObject* eng = PyObject_CallMethod(value, "to_eng_string", nullptr);
  if (eng == nullptr) return false;
  Py_ssize_t length = 0;
  const char* s = PyUnicode_Check(eng) ? PyUnicode_AsUTF8AndSize(eng, &length) : nullptr;
  if (s != nullptr) text.assign(s, static_cast<std::size_t>(length));
  Py_DECREF(eng);
  return s != nullptr;
}

}  // namespace voredede
