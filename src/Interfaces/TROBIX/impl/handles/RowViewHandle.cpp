// TROBIX_RowView: a row's columns read in the frame of one exported call.

#include "Interfaces/TROBIX/impl/RowView.hpp"

#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

namespace TROBIX {

TROBIX_Retcode TROBIX_RowView::describe(TROBIX_ResultSet* handle, TROBIX_ColumnShape* shapes, int capacity,
                                        int* count) {
  *count = 0;
  handle = opaque(handle);
  if (handle == nullptr) return TROBIX_INVALID_OBJECT;
  ResultSet* resultset = HandleAccess::resultSet(handle);
  if (resultset == nullptr) return TROBIX_INVALID_OBJECT;
  return guarded(*resultset, resultset->error(), TROBIX_NOT_OK, [&]() -> TROBIX_Retcode {
    const ResultSetMetaData* metadata = HandleAccess::describedBy(handle, *resultset);
    if (metadata == nullptr) return TROBIX_NOT_OK;
    const int n = static_cast<int>(metadata->getColumnCount());
    for (int i = 0; i < n && i < capacity; ++i) {
      const TROBIX_SQLType type = metadata->getColumnType(i + 1);
      shapes[i] = {type, metadata->getColumnLength(i + 1),
                   type == TROBIX_SQLTYPE_DECIMAL ? metadata->getScale(i + 1) : 0};
    }
    *count = n;
    return TROBIX_OK;
  });
}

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
