#pragma once
// Parameters as PEP 249 tools pass them: any sequence of values stands for
// the tuple that execute, executemany and callproc bind (a list, a range, a
// tuple's subclass...), and executemany's rows may come from any iterable,
// a generator included. Texts, bytes, bytearray and memoryview are no lists
// of parameters (binding their characters or bytes one by one is never
// meant), and a mapping names its values where the markers are positional:
// those, and every other object, are left as they are, for each call to
// refuse as it always has. A tuple, the module's own form, is taken as it
// is, at the cost of one type test.
//
// These run before a call takes its connection's turn: a sequence's or an
// iterator's own Python code (a generator reading rows from another cursor
// of the same connection, say) may call on the connection.

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

// True when `o` holds values by name: a dict, or another object with keys
// (pandas and sqlite3 tell mappings by that attribute).
bool isMapping(PyObject* o);

// Raises the module's Error for `parameters` that are no tuple: a
// mapping's refusal (the markers are positional), else `text`. Null.
PyObject* refuseParameters(PyObject* parameters, const char* text);

// Raises for a row that has no item for parameter `number` (from 1): a
// mapping's refusal, else "Parameter[n] is required". False.
bool refuseRow(PyObject* row, int number);

// The parameters of one call: a new reference to `parameters` where it is a
// tuple or not a list of parameters (see above), else a new tuple of its
// items. Null after raising the sequence's own error.
PyObject* parameterTuple(PyObject* parameters);

// executemany's rows: a new reference to `rows` where it is a tuple whose
// rows need no change, or is no iterable, or is a text, bytes or mapping;
// else a new tuple of the rows, each row that is a list of parameters as a
// tuple (other rows stay as they are, for the binding to refuse). Null
// after raising the iterable's or a row's own error.
PyObject* rowTuples(PyObject* rows);

}  // namespace voredede
