#pragma once
// TROBIX_PreparedExecute: a prepared statement's execute of one row
// together with the calls a caller makes around every one (the Python
// module's execute with parameters), in the frame of one exported call.
// Like the statement itself, one thread at a time.

#include <cstddef>

#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

class TROBIX_EXPORT TROBIX_PreparedExecute {
 public:
  // One parameter's host variable, as bindParameterAddr takes it: the
  // array of the rows' value addresses (here one row's), their indicators
  // and the buffer length.
  struct Binding {
    TROBIX_HostType type;
    void* address;
    TROBIX_Length* indicator;
    TROBIX_Length length;
  };

  // Does in turn what previous->close() (when `previous` is not null),
  // setBatchSize(1), bindParameterAddr(i + 1, bindings[i].type,
  // bindings[i].address, bindings[i].indicator, bindings[i].length, false)
  // for each of the `count` bindings, setResultSetType(type), execute() and
  // getRowsAffected() of `statement` do, with the same codes, error entries
  // and trace lines. The row count goes to *rows and execute's code is
  // returned; a step before execute that fails ends the call with its code,
  // and *rows is -1 then. The trace is refreshed once, at the entry: with a
  // trace on, each step is its exported call.
  static TROBIX_Retcode run(TROBIX_PreparedStatement* statement, TROBIX_ResultSet* previous,
                            const Binding* bindings, std::size_t count, TROBIX_Statement::ResultSetType type,
                            TROBIX_Int8* rows);
};

}  // namespace TROBIX
