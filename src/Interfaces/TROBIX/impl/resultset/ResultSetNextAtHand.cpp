// Whether a move to the next row stays among the rows at hand: the plan
// executeFetchNext() follows, made without moving or to move by.

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"

namespace TROBIX {

// Here, where the test of a move at hand makes it in line.
ResultSet::NextPlan ResultSet::planNext(std::int64_t step) const {
  if (m_empty) return {NEXT_ENDS, 0};
  switch (m_positionstate) {
    case POSITION_BEFORE_FIRST:
      if (chunkUsable()) {
        const std::int64_t first = m_currentchunk->offsetOf(1);
        if (first >= 0) return {NEXT_TO_FIRST_AT_HAND, first};
      }
      return {NEXT_FETCH_FIRST, 0};
    case POSITION_INSIDE:
      if (chunkUsable()) {
        const std::int64_t target = m_currentchunk->getCurrentOffset() + step;
        if (target >= 0 && target < m_currentchunk->getSize()) return {NEXT_AT_HAND, 0};
        return {m_currentchunk->isLast() ? NEXT_ENDS : NEXT_FETCH_CHUNK, 0};
      }
      {
        // A scrollable result whose chunk may not be used goes on from the
        // row it is on, never back to row 1.
        const std::int64_t current = getInternalRowNumber();
        return {current < 0 && current + step >= 0 ? NEXT_ENDS : NEXT_FETCH_ABSOLUTE, 0};
      }
    default:
      return {NEXT_STAYS_OFF, 0};
  }
}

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

// planNext, made here, in line: every fetchone at hand asks it.
[[gnu::flatten]] TROBIX_Retcode ResultSet::nextAtHand(bool& moved) {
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

const FetchInfo* ResultSet::describedAtRow() {
  // An entry on the list would be one the move did not leave: then the
  // checks are made as getResultSetMetaData makes them, which answers
  // m_fetchinfo where they pass.
  if (m_error && getResultSetMetaData() == nullptr) return nullptr;
  return m_fetchinfo;
}

}  // namespace TROBIX
