// Whether a move to the next row stays among the rows at hand: the same
// branches as next() and executeFetchNext(), without moving.

#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"

namespace TROBIX {

bool ResultSet::nextRowAtHand() const {
  // A result set no longer usable only reports so.
  if (m_closed || m_reconnected || m_fetcherror || m_empty) return true;
  // Row sets of several rows move by other branches; not followed here.
  if (m_rowsetsize_old > 1) return false;
  switch (m_positionstate) {
    case POSITION_BEFORE_FIRST: return chunkUsable() && m_currentchunk->containsRow(1);
    case POSITION_INSIDE:
      if (!chunkUsable()) return false;
      return m_currentchunk->getCurrentOffset() + 1 < m_currentchunk->getSize() || m_currentchunk->isLast();
    default: return true;
  }
}

}  // namespace TROBIX
