#include "Interfaces/PythonDBAPI/ParameterLists.hpp"

namespace voredede {

namespace {

// True when `o` lists parameters by position and is no tuple already.
bool isList(PyObject* o) {
  if (PyList_Check(o)) return true;
  if (PyTuple_Check(o) || PyUnicode_Check(o) || PyBytes_Check(o) || PyByteArray_Check(o) || PyMemoryView_Check(o)) {
    return false;
  }
  return PySequence_Check(o) && !isMapping(o);
}

// A new tuple of the items of `o` (a list of parameters).
PyObject* tupleOf(PyObject* o) { return PyList_CheckExact(o) ? PyList_AsTuple(o) : PySequence_Tuple(o); }

// A new tuple holding the items of the tuple `t`, which the caller may change.
PyObject* copyOf(PyObject* t) {
  const Py_ssize_t n = PyTuple_GET_SIZE(t);
  PyObject* copy = PyTuple_New(n);
  if (copy == nullptr) return nullptr;
  for (Py_ssize_t k = 0; k < n; ++k) {
    PyObject* item = PyTuple_GET_ITEM(t, k);
    Py_INCREF(item);
    PyTuple_SET_ITEM(copy, k, item);
  }
  return copy;
}

}  // namespace

bool isMapping(PyObject* o) {
  if (PyDict_Check(o)) return true;
  if (PyTuple_Check(o) || PyList_Check(o)) return false;
  const int keys = PyObject_HasAttrString(o, "keys");
  return keys == 1;
}

PyObject* refuseParameters(PyObject* parameters, const char* text) {
  if (!isMapping(parameters)) return raiseError(0, text);
  return raiseError(0, "Parameters are positional, one per ? marker: give a sequence (tuple or list), not a "
                       "dictionary");
}

bool refuseRow(PyObject* row, int number) {
  // Each returns null, having raised.
  if (!PyTuple_Check(row) && isMapping(row)) {
    (void)refuseParameters(row, "");
  } else {
    (void)raiseError(0, "Parameter[%d] is required", number);
  }
  return false;
}

PyObject* parameterTuple(PyObject* parameters) {
  if (isList(parameters)) return tupleOf(parameters);
  Py_INCREF(parameters);
  return parameters;
}

PyObject* rowTuples(PyObject* rows) {
  PyObject* all = nullptr;
  if (PyTuple_Check(rows)) {
    // The module's own form, a tuple of tuples, is taken as it is.
    const Py_ssize_t n = PyTuple_GET_SIZE(rows);
    Py_ssize_t k = 0;
    while (k < n && (PyTuple_Check(PyTuple_GET_ITEM(rows, k)) || !isList(PyTuple_GET_ITEM(rows, k)))) ++k;
    if (k == n) {
      Py_INCREF(rows);
      return rows;
    }
    all = copyOf(rows);
  } else if (PyUnicode_Check(rows) || PyBytes_Check(rows) || PyByteArray_Check(rows) || PyMemoryView_Check(rows) ||
             isMapping(rows) || (Py_TYPE(rows)->tp_iter == nullptr && !PySequence_Check(rows))) {
    Py_INCREF(rows);
    return rows;
  } else {
    all = PySequence_Tuple(rows);
  }
  if (all == nullptr) return nullptr;
  // `all` is new and ours alone: its rows may be replaced in place.
  for (Py_ssize_t k = 0; k < PyTuple_GET_SIZE(all); ++k) {
    PyObject* row = PyTuple_GET_ITEM(all, k);
    if (PyTuple_Check(row) || !isList(row)) continue;
    PyObject* tuple = tupleOf(row);
    if (tuple == nullptr) {
      Py_DECREF(all);
      return nullptr;
    }
    Py_DECREF(row);
    PyTuple_SET_ITEM(all, k, tuple);
  }
  return all;
}

}  // namespace voredede
