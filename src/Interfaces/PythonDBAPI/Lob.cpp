// The LOB type: registered at import so that programs can name it; its
// handle is made with the object. Reading and writing through it come with
// the LOB object's own methods.

#include <new>

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

PyTypeObject LobType;

namespace {

PyObject* create(PyTypeObject* type, PyObject*, PyObject*) {
  Lob* lob = reinterpret_cast<Lob*>(type->tp_alloc(type, 0));
  if (lob == nullptr) return nullptr;
  lob->handle = new (std::nothrow) TROBIX::TROBIX_LOB();
  if (lob->handle == nullptr) {
    Py_DECREF(reinterpret_cast<PyObject*>(lob));
    return PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(lob);
}

void dealloc(PyObject* o) {
  Lob* lob = reinterpret_cast<Lob*>(o);
  delete lob->handle;
  Py_TYPE(o)->tp_free(o);
}

}  // namespace

bool readyLobType() {
  PyTypeObject& t = LobType;
  Py_SET_REFCNT(&t, 1);
  t.tp_name = "voredede.LOB";
  t.tp_basicsize = sizeof(Lob);
  t.tp_dealloc = dealloc;
  t.tp_getattro = PyObject_GenericGetAttr;
  t.tp_flags = Py_TPFLAGS_DEFAULT;
  t.tp_doc = "LOB objects";
  t.tp_new = create;
  return PyType_Ready(&t) == 0;
}

}  // namespace voredede
