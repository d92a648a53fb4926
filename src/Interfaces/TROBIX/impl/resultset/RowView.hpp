#pragma once
// TROBIX_RowView: the current row of a result set read in one call, for a
// caller that turns every column of every row into values of its own (the
// Python module). Each column is read exactly as TROBIX_ResultSet::getObject
// reads it, with the same values, codes and error entries; the view spares
// the frame of one exported call per column. Like the result set itself,
// one thread at a time.

#include <cstdint>

#include "Interfaces/TROBIX/include/TROBIX.hpp"

namespace TROBIX {

// One column of a row read: the arguments of TROBIX_ResultSet::getObject
// and, written by the read, the indicator (preset by the caller as it
// would preset it for getObject).
struct TROBIX_RowColumn {
  int column;  // 1-based
  TROBIX_HostType type;
  void* buffer;
  TROBIX_Length size;
  bool terminate;
  TROBIX_Length indicator;
};

// One column's shape as the result set's metadata tells it.
struct TROBIX_ColumnShape {
  TROBIX_SQLType type;
  int length;
  int scale;  // of a DECIMAL column, -1 for one of floating scale; 0 for every other type
};

// A read of a row planned for a result of known columns: `columns`, one
// read per column of `shapes`, `count` of each. The caller's; the call it
// is given to tells in `done` whether it read, and then getRow's code and
// stop in `rc` and `stopped`.
struct TROBIX_PlannedRead {
  const TROBIX_ColumnShape* shapes;
  TROBIX_RowColumn* columns;
  int count;
  bool done;
  int stopped;
  TROBIX_Retcode rc;
  // The plan's own number, never given to another plan of the caller's
  // (0: none), for a plan whose `shapes` never change: where the result
  // set found this plan's shapes to be its columns' and its columns are
  // the very ones still, the move reads without describing again.
  std::uint64_t mark;
};

class TROBIX_EXPORT TROBIX_RowView {
 public:
  // What getResultSetMetaData and then, for each column, getColumnType,
  // getColumnLength and (of a DECIMAL of fixed scale) getScale of the
  // metadata answer, in one call: the
  // column count in *count, and the first min(count, capacity) columns'
  // shapes in `shapes`. Where getResultSetMetaData would answer null, the
  // code is TROBIX_NOT_OK (TROBIX_INVALID_OBJECT for a handle without a
  // result set) with its error on the result set's list, and *count is 0.
  static TROBIX_Retcode describe(TROBIX_ResultSet* resultset, TROBIX_ColumnShape* shapes, int capacity, int* count);
  // True when TROBIX_ResultSet::next would find its row, or the end of the
  // result, among the rows already at hand: the move then sends nothing and
  // cannot wait on the network. False when it may ask the server; also for
  // row-set sizes above 1, which this does not follow.
  static bool nextRowAtHand(TROBIX_ResultSet* resultset);
  // TROBIX_ResultSet::next where nextRowAtHand is true and the result has
  // no LOB column (whose values a move may let go of on the server), asked
  // once: true with next's code in *rc when it moved so; false, with
  // nothing done, where next may talk to the server (and for a null
  // handle): next is then the caller's to call.
  static bool nextAtHand(TROBIX_ResultSet* resultset, TROBIX_Retcode* rc);
  // nextAtHand, and where it moved to a row (code TROBIX_OK) what describe
  // would tell right then, in the same call, for a caller that meets a new
  // result at its first row: the count in *count, which stays -1 where the
  // call did not move to a row or the description failed (describe, then
  // the caller's to call, tells the failure).
  static bool nextAtHand(TROBIX_ResultSet* resultset, TROBIX_Retcode* rc, TROBIX_ColumnShape* shapes, int capacity,
                         int* count);
  // The describing nextAtHand, and where its description is the one the
  // read was planned for (the same count, every column of the same shape)
  // what getRow would read of the planned columns right then, in the same
  // call: for a caller that meets a new result of the columns it met
  // before. `read->done` is false, and the rest of `read` left alone, where
  // it did not read. Where it read by `read->mark` (a plan it had found to
  // be of these very columns, which have not changed since), it describes
  // nothing: `shapes` is left alone and *count is `read->count`.
  static bool nextAtHand(TROBIX_ResultSet* resultset, TROBIX_Retcode* rc, TROBIX_ColumnShape* shapes, int capacity,
                         int* count, TROBIX_PlannedRead* read);
  // nextAtHand, and where it moved to a row (code TROBIX_OK) what getRow
  // would read of `columns` right then, in the same call: getRow's code in
  // *readrc and its *stopped, for a caller that reads every row it moves
  // to. Both are left alone where the call did not move to a row.
  static bool nextAtHand(TROBIX_ResultSet* resultset, TROBIX_Retcode* rc, TROBIX_RowColumn* columns, int count,
                         int* stopped, TROBIX_Retcode* readrc);
  // Reads the `count` columns in order, each as getObject(column, type,
  // buffer, &indicator, size, terminate) would from the start of its value.
  // Stops at the first read that does not return TROBIX_OK and returns its
  // code, with its position in `columns` in *stopped; TROBIX_OK with
  // *stopped = count when all were read. `columns` and `stopped` are the
  // caller's; errors go to the result set's list, as getObject's do.
  static TROBIX_Retcode getRow(TROBIX_ResultSet* resultset, TROBIX_RowColumn* columns, int count, int* stopped);
};

}  // namespace TROBIX
