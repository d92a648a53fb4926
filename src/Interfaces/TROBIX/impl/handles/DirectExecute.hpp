#pragma once
// TROBIX_DirectExecute: a statement's direct execute together with the
// calls a caller makes around every one (the Python module's execute), in
// the frame of one exported call. Like the statement itself, one thread at
// a time.

#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

class TROBIX_EXPORT TROBIX_DirectExecute {
 public:
  // Does in turn what previous->close() (when `previous` is not null),
  // clearBatch(), setResultSetType(type), execute(sql, length, encoding)
  // and getRowsAffected() of `statement` do, with the same codes, error
  // entries and trace lines; the row count goes to *rows and execute's code
  // is returned. Where that code is TROBIX_OK, getResultSet() follows and
  // its handle goes to *resultset; otherwise *resultset is null and
  // getResultSet is the caller's to call, after it has read the error list
  // that getResultSet clears. The trace is refreshed once, at the entry:
  // with a trace on, each step is its exported call.
  static TROBIX_Retcode run(TROBIX_Statement* statement, TROBIX_ResultSet* previous, const char* sql,
                            TROBIX_Length length, TROBIX_StringEncoding encoding,
                            TROBIX_Statement::ResultSetType type, TROBIX_Int8* rows, TROBIX_ResultSet** resultset);
};

}  // namespace TROBIX
