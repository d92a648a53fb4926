// TROBIX_RowView: a row's columns read in the frame of one exported call.

#include "Interfaces/TROBIX/impl/RowView.hpp"

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

namespace TROBIX {

bool TROBIX_RowView::nextRowAtHand(TROBIX_ResultSet* handle) {
  handle = opaque(handle);
  // Without a result set, next only reports that: nothing is sent.
  if (handle == nullptr) return true;
  const ResultSet* resultset = HandleAccess::resultSet(handle);
  return resultset == nullptr || resultset->nextRowAtHand();
}

bool TROBIX_RowView::nextAtHand(TROBIX_ResultSet* handle, TROBIX_Retcode* rc) {
  handle = opaque(handle);
  if (handle == nullptr) return false;
  ResultSet* resultset = HandleAccess::resultSet(handle);
  if (resultset == nullptr) return false;
  // A move that throws has moved as far as TROBIX_ResultSet::next would
  // have, whose failure it then reports.
  bool moved = false;
  const TROBIX_Retcode code = guarded(*resultset, resultset->error(), TROBIX_NOT_OK, [&]() -> TROBIX_Retcode {
    return resultset->nextAtHand(moved);
  });
  if (moved) *rc = code;
  return moved;
}

TROBIX_Retcode TROBIX_RowView::getRow(TROBIX_ResultSet* handle, TROBIX_RowColumn* columns, int count,
                                      int* stopped) {
  *stopped = 0;
  handle = opaque(handle);
  if (handle == nullptr) return TROBIX_INVALID_OBJECT;
  ResultSet* resultset = HandleAccess::resultSet(handle);
  if (resultset == nullptr) return TROBIX_INVALID_OBJECT;
  int done = 0;
  const TROBIX_Retcode rc = guarded(*resultset, resultset->error(), TROBIX_NOT_OK, [&]() -> TROBIX_Retcode {
    return RowSet::getRow(*resultset, columns, count, done);
  });
  *stopped = done;
  return rc;
}

}  // namespace TROBIX
