// Whether a move to the next row stays among the rows at hand: the plan
// executeFetchNext() follows, made without moving or to move by.

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"

namespace TROBIX {

bool ResultSet::nextStaysAtHand(NextPlan& plan, bool& planned) const {
  planned = false;
  // A result set no longer usable only reports so.
  if (m_closed || m_reconnected || m_fetcherror) return true;
  // Row sets of several rows move by other branches; not followed here.
  if (m_rowsetsize_old > 1) return false;
  plan = planNext(1);
  switch (plan.move) {
    case NEXT_FETCH_FIRST:
    case NEXT_FETCH_CHUNK:
    case NEXT_FETCH_ABSOLUTE:
      return false;
    default:
      planned = true;
      return true;
  }
}

bool ResultSet::nextRowAtHand() const {
  NextPlan plan = {NEXT_STAYS_OFF, 0};
  bool planned = false;
  return nextStaysAtHand(plan, planned);
}

TROBIX_Retcode ResultSet::nextAtHand(bool& moved) {
  // A row with LOB values may let go of them on the server as the cursor
  // leaves it.
  if (m_fetchinfo != nullptr && m_fetchinfo->hasLOBColumn()) {
    moved = false;
    return TROBIX_OK;
  }
  // Nothing next() does before it follows the plan changes what the plan
  // was made of: the position, the chunk and the row-set size.
  NextPlan plan = {NEXT_STAYS_OFF, 0};
  bool planned = false;
  moved = nextStaysAtHand(plan, planned);
  return moved ? moveNext(planned ? &plan : nullptr) : TROBIX_OK;
}

const ResultSetMetaData* ResultSet::describedAtRow() {
  // An entry on the list would be one the move did not leave: then the
  // checks are made as getResultSetMetaData makes them.
  if (m_error) return getResultSetMetaData();
  return m_fetchinfo;
}

}  // namespace TROBIX
