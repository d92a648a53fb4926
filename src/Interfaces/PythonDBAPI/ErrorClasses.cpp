// The class a failure is raised as: the class of its code's kind
// (ErrorKinds.cpp), or Error itself before the module has made its classes.

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

namespace voredede {

PyObject* classOfCode(long code) {
  PyObject* cls = ErrorClasses[static_cast<int>(errorKindOf(code))];
  return cls != nullptr ? cls : ErrorClass;
}

}  // namespace voredede
