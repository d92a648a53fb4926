// Calls of the library as the module could write them, compiled like the
// module, for test_interpreter_lock.py: the check of the compiled module
// must name each function below whose name says it holds the lock, and none
// of the others. Each holds a call that may wait in a shape a reading of the
// source can miss; the helpers stay out of line so that a finding names them.

#include "Interfaces/PythonDBAPI/PythonDBAPI.hpp"

using TROBIX::TROBIX_Connection;

namespace voredede {
namespace {

[[gnu::noinline]] TROBIX_Retcode commitOf(TROBIX_Connection* c) { return c->commit(); }

// Not called only with the interpreter lock released: its marker is negated.
[[gnu::noinline]] TROBIX_Retcode rollbackOf(TROBIX_Connection* c) { return c->rollback(); }

// Reached only from withoutInterpreter. (Its body differs from the others':
// the compiler makes one function of identical ones.)
[[gnu::noinline]] TROBIX_Retcode releasedClose(TROBIX_Connection* c) { return c->close(); }

}  // namespace
}  // namespace voredede

using namespace voredede;

extern "C" {

// A call after &&.
bool holdsAfterAnd(TROBIX_Connection* c, bool ready) { return ready && c->commit() == TROBIX_OK; }

// A call in the else of a released one.
TROBIX_Retcode holdsInElse(TROBIX_Connection* c, bool released) {
  if (released) {
    return withoutInterpreter([c] { return c->commit(); });
  } else {
    return c->rollback();
  }
}

// A pointer to a member, chosen at run time.
TROBIX_Retcode holdsThroughMemberPointer(TROBIX_Connection* c, bool keep) {
  TROBIX_Retcode (TROBIX_Connection::*end)() = keep ? &TROBIX_Connection::commit : &TROBIX_Connection::rollback;
  return (c->*end)();
}

// A free function of the module called with the lock held, and once
// released (commitOf is the finding).
TROBIX_Retcode holdsThroughFreeFunction(TROBIX_Connection* c, bool released) {
  return released ? withoutInterpreter([c] { return commitOf(c); }) : commitOf(c);
}

// A function whose comment says "not called only with the interpreter lock
// released" (rollbackOf is the finding).
TROBIX_Retcode holdsThroughNegatedMarker(TROBIX_Connection* c) { return rollbackOf(c); }

// A call that may wait, said to keep the lock.
TROBIX_Retcode holdsInKeepingInterpreter(TROBIX_Connection* c) {
  return keepingInterpreter([c] { return c->commit(); });
}

// The rule kept: released, through a helper reached only from a release,
// and a call that never waits made with the lock kept.
TROBIX_Retcode releases(TROBIX_Connection* c) { return withoutInterpreter([c] { return c->commit(); }); }
TROBIX_Retcode releasesThroughHelper(TROBIX_Connection* c) {
  return withoutInterpreter([c] { return releasedClose(c); });
}
bool keepsForAtHand(TROBIX_Connection* c) { return c->isConnected(); }

}  // extern "C"
