#pragma once
// The text a decimal.Decimal is bound as: what its to_eng_string gives. For
// a Decimal itself it is built from its str, with no method looked up by
// name; a subclass's own to_eng_string, Python code of the caller's, is
// called. Both need the interpreter lock.

#include <string>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

// `text` becomes what `value` (a decimal.Decimal, not a subclass) gives for
// to_eng_string, made from its str. False after the interpreter raised.
bool engineeringText(PyObject* value, std::string& text);

// `text` becomes the result of `value`'s to_eng_string, called by name.
// False when the call raised or gave no str (an error may be set).
bool decimalText(PyObject* value, std::string& text);

}  // namespace voredede
