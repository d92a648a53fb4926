#pragma once
// Which of PEP 249's exception classes a failure of each code is raised as,
// without the interpreter (ErrorClasses.cpp turns a kind into its class):
// the client library's codes are read from its one table of errors, so a
// code's class follows its number wherever that table puts it.

namespace voredede {

// The subclasses of Error a failure is raised as (PEP 249's kinds).
enum class ErrorKind : int { Interface, Database, Internal, Operational, Programming, Integrity, Data, NotSupported };
constexpr int kErrorKinds = 8;

// The kind of a failure of `code`: server codes are positive, the client
// library's negative, and 0 is a failure the module found itself (the
// caller's misuse). A code the table does not name is a Database error.
ErrorKind errorKindOf(long code);

}  // namespace voredede
