// TROBIX_RowView: a row's columns read in the frame of one exported call.

#include "Interfaces/TROBIX/impl/resultset/RowView.hpp"

#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/handles/HandleStorage.hpp"
#include "Interfaces/TROBIX/impl/resultset/RowSet.hpp"

namespace TROBIX {

namespace {

// describe's work, in the frame of the exported call that does it, on
// `metadata` as getResultSetMetaData answered it (null: its failure). Given
// the fetch information itself, the count and translators are read in
// place rather than asked through virtual calls. Where `planned` is given,
// *alike tells whether the count is `plannedCount` (within `capacity`) and
// every column of the shape `planned` has for it.
template <class Metadata>
TROBIX_Retcode describeIn(const Metadata* metadata, TROBIX_ColumnShape* shapes, int capacity, int* count,
                          const TROBIX_ColumnShape* planned = nullptr, int plannedCount = 0, bool* alike = nullptr) {
  if (metadata == nullptr) return TROBIX_NOT_OK;
  const int n = static_cast<int>(metadata->getColumnCount());
  bool same = n == plannedCount && n <= capacity;
  for (int i = 0; i < n && i < capacity; ++i) {
    // The column's translator, asked once: what getColumnType,
    // getColumnLength and getScale each find again.
    const Conversion::Translator* translator = metadata->getColumnTranslator(static_cast<std::size_t>(i + 1));
    TROBIX_ColumnShape shape = {TROBIX_SQLTYPE_UNKNOWN, 0, 0};
    if (translator != nullptr) {
      shape.type = metadata->typeOf(*translator);
      if (shape.type == TROBIX_SQLTYPE_DECIMAL)
        shape.scale = translator->isDecimalFloat() ? -1 : metadata->scaleOf(*translator);
      shape.length = translator->getLength();
    }
    shapes[i] = shape;
    if (planned != nullptr) {
      same = same && shape.type == planned[i].type && shape.length == planned[i].length &&
             shape.scale == planned[i].scale;
    }
  }
  *count = n;
  if (alike != nullptr) *alike = same;
  return TROBIX_OK;
}

// What getResultSetMetaData answers right after a move to a row, noted on
// the handle as that call notes it.
const FetchInfo* describedAt(TROBIX_ResultSet* handle, ResultSet& resultset) {
  const FetchInfo* metadata = resultset.describedAtRow();
  if (metadata != nullptr) {
    HandleAccess::metadata(HandleAccess::resultSetStorage(handle)->m_columninfo) = const_cast<FetchInfo*>(metadata);
  }
  return metadata;
}

// describe's work right after a move to a row, in the same frame.
TROBIX_Retcode describeAtRow(TROBIX_ResultSet* handle, ResultSet& resultset, TROBIX_ColumnShape* shapes,
                             int capacity, int* count) {
  return describeIn(describedAt(handle, resultset), shapes, capacity, count);
}

// nextAtHand's move; where it moved, its code goes to *rc and `then` runs
// on the result set with it, in the same frame.
template <class F>
bool moveAtHand(TROBIX_ResultSet* handle, TROBIX_Retcode* rc, F&& then) {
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
  if (!moved) return false;
  *rc = code;
  then(handle, *resultset, code);
  return true;
}

}  // namespace

TROBIX_Retcode TROBIX_RowView::describe(TROBIX_ResultSet* handle, TROBIX_ColumnShape* shapes, int capacity,
                                        int* count) {
  *count = 0;
  handle = opaque(handle);
  if (handle == nullptr) return TROBIX_INVALID_OBJECT;
  ResultSet* resultset = HandleAccess::resultSet(handle);
  if (resultset == nullptr) return TROBIX_INVALID_OBJECT;
  return guarded(*resultset, resultset->error(), TROBIX_NOT_OK, [&] {
    return describeIn(HandleAccess::describedBy(handle, *resultset), shapes, capacity, count);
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
  return moveAtHand(handle, rc, [](TROBIX_ResultSet*, ResultSet&, TROBIX_Retcode) {});
}

bool TROBIX_RowView::nextAtHand(TROBIX_ResultSet* handle, TROBIX_Retcode* rc, TROBIX_ColumnShape* shapes,
                                int capacity, int* count) {
  *count = -1;
  return moveAtHand(handle, rc, [&](TROBIX_ResultSet* h, ResultSet& resultset, TROBIX_Retcode code) {
    if (code != TROBIX_OK) return;
    int n = 0;
    // A description that fails leaves *count at -1: describe, the caller's
    // then, gives its failure.
    if (caught(resultset, resultset.error(), TROBIX_NOT_OK,
               [&] { return describeAtRow(h, resultset, shapes, capacity, &n); }) == TROBIX_OK) {
      *count = n;
    }
  });
}

bool TROBIX_RowView::nextAtHand(TROBIX_ResultSet* handle, TROBIX_Retcode* rc, TROBIX_ColumnShape* shapes,
                                int capacity, int* count, TROBIX_PlannedRead* read) {
  *count = -1;
  read->done = false;
  return moveAtHand(handle, rc, [&](TROBIX_ResultSet* h, ResultSet& resultset, TROBIX_Retcode code) {
    if (code != TROBIX_OK) return;
    // Columns learnt before this move are the very ones of a result before
    // (their translators were kept as they were): a plan found of their
    // shapes under the same presentation choices is of them still, and
    // describing them again would find what it found. Columns not learnt
    // yet are most likely another's at the next result too: no plan is
    // noted for them.
    RowSet& rows = resultset.rowSet();
    const bool kept = rows.knowsColumns();
    const FetchInfo* metadata = nullptr;
    bool planned = false;
    bool alike = false;
    int n = 0;
    if (caught(resultset, resultset.error(), TROBIX_NOT_OK, [&] {
          metadata = describedAt(h, resultset);
          planned = kept && metadata != nullptr && rows.isPlanned(read->mark, metadata->flagBits());
          if (!planned) return describeIn(metadata, shapes, capacity, &n, read->shapes, read->count, &alike);
          n = read->count;
          return TROBIX_OK;
        }) != TROBIX_OK) {
      return;
    }
    *count = n;
    if (!planned && !alike) return;
    // As the reading form reads after its move: describing changed nothing
    // the read depends on.
    int done = 0;
    read->rc = caught(resultset, resultset.error(), TROBIX_NOT_OK, [&]() -> TROBIX_Retcode {
      return RowSet::getRow(resultset, read->columns, read->count, done, true);
    });
    read->stopped = done;
    read->done = true;
    if (kept && !planned) rows.notePlanned(read->mark, metadata->flagBits());
  });
}

bool TROBIX_RowView::nextAtHand(TROBIX_ResultSet* handle, TROBIX_Retcode* rc, TROBIX_RowColumn* columns, int count,
                                int* stopped, TROBIX_Retcode* readrc) {
  return moveAtHand(handle, rc, [&](TROBIX_ResultSet*, ResultSet& resultset, TROBIX_Retcode code) {
    if (code != TROBIX_OK) return;
    // getRow's work in the frame the move refreshed the trace in: nothing
    // runs between the two that could turn it on or off. A move to a row
    // has found the result set open and valid on its way.
    int done = 0;
    *readrc = caught(resultset, resultset.error(), TROBIX_NOT_OK,
                     [&]() -> TROBIX_Retcode { return RowSet::getRow(resultset, columns, count, done, true); });
    *stopped = done;
  });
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
