#pragma once
// TROBIX::TROBIX_Statement: the exported handle of a statement. Only the
// enumerations of the statement settings and the row status stand here so
// far; the implementation stores them and callers compare their values.

#include "Interfaces/TROBIX/impl/Connection.hpp"

namespace TROBIX {

// One entry of a statement's row status array: a count of 0 or more, or one
// of these. Wire replies use -2 and -3 the other way round (see Statement).
enum TROBIX_Rowstatus : int {
  TROBIX_EXECUTE_FAILED = -2,
  TROBIX_SUCCESS_NO_INFO = -3,
  TROBIX_DELETED = -4,
  TROBIX_UPDATED = -5,
  TROBIX_NOROW = -6,
  TROBIX_ADDED = -7,
  TROBIX_ROW_IGNORE = -8,
};

class TROBIX_Statement {
 public:
  // Callers compare these values; they are part of the exported interface.
  enum ResultSetType : int {
    FORWARD_ONLY = 1,
    SCROLL_SENSITIVE = 2,
    SCROLL_INSENSITIVE = 3,
  };
  enum ConcurrencyType : int {
    CONCUR_UPDATABLE = 10,
    CONCUR_READ_ONLY = 11,
  };
  typedef TROBIX::HoldabilityType HoldabilityType;
  enum MultipleResultSetIterationMode : int {
    CLOSE_CURRENT_RESULT = 1,
    KEEP_CURRENT_RESULT = 2,
    CLOSE_ALL_RESULTSETS = 3,
  };
};

}  // namespace TROBIX
