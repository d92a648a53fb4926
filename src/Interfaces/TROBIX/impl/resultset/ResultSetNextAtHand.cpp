// Whether a move to the next row stays among the rows at hand: the plan
// executeFetchNext() follows, without moving.

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"

namespace TROBIX {

bool ResultSet::nextRowAtHand() const {
  // A result set no longer usable only reports so.
  if (m_closed || m_reconnected || m_fetcherror) return true;
  // Row sets of several rows move by other branches; not followed here.
  if (m_rowsetsize_old > 1) return false;
  switch (planNext(1)) {
    case NEXT_FETCH_FIRST:
    case NEXT_FETCH_CHUNK:
    case NEXT_FETCH_ABSOLUTE:
      return false;
    default:
      return true;
  }
}

}  // namespace TROBIX
