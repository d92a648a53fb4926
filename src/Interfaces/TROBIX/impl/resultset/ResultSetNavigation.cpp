// The moves of a result set's cursor: the public moves keep the row-set
// bookkeeping, the execute layer applies the position rules and reuses the
// held chunk, and the fetch layer sends one request and builds the chunk.
#include <algorithm>
#include <limits>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/resultset/ResultSet.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Segment.hpp"
#include "viz/base/new.hpp"
#include "viz/base/ostream.hpp"

namespace TROBIX {

using namespace Communication::Protocol;

void ResultSet::rowNotFound() {
  // Running off the rows is no error: traced as "Row not found", then the
  // list is left empty for the caller.
  m_error.setRuntimeError(*this, TROBIX_ERR_ROW_NOT_FOUND);
  m_error.clear();
}

// The LOB values read on the row left go; a forward-only cursor cannot come
// back to them, so their handles go too.
void ResultSet::startMove() {
  m_rowset.setOffset(1);
  m_rowset.clearLOBsOnMove(m_type == TROBIX_Statement::FORWARD_ONLY);
}

TROBIX_Retcode ResultSet::endMove(TROBIX_Retcode rc) {
  if (rc == TROBIX_OK && m_currentchunk != nullptr) m_rowsetstartrow = m_currentchunk->getLogicalPos();
  return rc;
}

std::int64_t ResultSet::requestFetchSize() const {
  return (m_maxrows > 0 && m_maxrows < m_fetchsize) ? m_maxrows : m_fetchsize;
}

// In line into its two callers in this file.
inline TROBIX_Retcode ResultSet::followAtHand(const NextPlan& plan, std::int64_t step) {
  if (plan.move == NEXT_AT_HAND) {
    m_currentchunk->unsafeMove(step);
  } else {
    m_currentchunk->moveTo(plan.offset);  // where planNext found row 1
    m_positionstate = POSITION_INSIDE;
  }
  return TROBIX_OK;
}

// ---- Public moves ----

TROBIX_Retcode ResultSet::next() { return moveNext(nullptr); }

TROBIX_Retcode ResultSet::moveNext(const NextPlan* planned) {
  TROBIX_TRACE_METHOD(this, "ResultSet::next");
  traceMove("::FETCH NEXT ");
  m_error.clear();
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  startMove();
  const std::int64_t n = m_rowsetsize_old;
  m_rowsetsize_old = m_rowsetsize;
  const std::int64_t s = m_rowsetstartrow;
  TROBIX_Retcode rc;
  if (n <= 1) {
    // A planned move among the rows at hand is followed here, without the
    // dispatch of executeFetchNext.
    const bool atHand =
        planned != nullptr && (planned->move == NEXT_AT_HAND || planned->move == NEXT_TO_FIRST_AT_HAND);
    rc = atHand ? followAtHand(*planned, 1) : executeFetchNext(1, planned);
  } else if (m_positionstate == POSITION_BEFORE_FIRST) {
    rc = m_type == TROBIX_Statement::FORWARD_ONLY ? executeFetchNext(1) : executeFetchFirst();
  } else if (m_positionstate == POSITION_AFTER_LAST) {
    rc = afterLast();
    if (rc == TROBIX_OK) {
      rowNotFound();
      rc = TROBIX_NO_DATA_FOUND;
    }
  } else if (m_type == TROBIX_Statement::FORWARD_ONLY) {
    if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
    if (m_currentchunk != nullptr && m_currentchunk->setRow(s + n)) {
      rc = TROBIX_OK;
    } else if (m_currentchunk != nullptr && s + n - 1 == m_currentchunk->getEnd()) {
      rc = executeFetchNext(n);
    } else if (m_currentchunk == nullptr || m_currentchunk->isLast()) {
      m_positionstate = POSITION_AFTER_LAST;
      rowNotFound();
      rc = TROBIX_NO_DATA_FOUND;
    } else {
      m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_IS_FORWARD_ONLY);
      rc = TROBIX_NOT_OK;
    }
  } else if (s < 0 && s + n >= 0) {
    m_positionstate = POSITION_AFTER_LAST;
    rowNotFound();
    rc = TROBIX_NO_DATA_FOUND;
  } else {
    rc = executeFetchAbsolute(s + n);
  }
  return endMove(rc);
}

TROBIX_Retcode ResultSet::previous() {
  TROBIX_TRACE_METHOD(this, "ResultSet::previous");
  traceMove("::FETCH PREVIOUS ");
  m_error.clear();
  startMove();
  m_rowsetsize_old = m_rowsetsize;
  const std::int64_t n = m_rowsetsize;
  const std::int64_t s = m_rowsetstartrow;
  if (n <= 1) return endMove(executeFetchPrevious());
  // Going back by whole row sets would renumber a forward-only cursor.
  if (m_type == TROBIX_Statement::FORWARD_ONLY) return assertNotForwardOnly();
  if (m_positionstate == POSITION_BEFORE_FIRST || s == 1) {
    TROBIX_Retcode rc = beforeFirst();
    if (rc != TROBIX_OK) return rc;
    rowNotFound();
    return TROBIX_NO_DATA_FOUND;
  }
  if (s < 1 || s > n) return endMove(executeFetchAbsolute(s - n));
  return endMove(executeFetchFirst());
}

TROBIX_Retcode ResultSet::first() {
  TROBIX_TRACE_METHOD(this, "ResultSet::first");
  traceMove("::FETCH FIRST ");
  m_error.clear();
  startMove();
  m_rowsetsize_old = m_rowsetsize;
  // A refused move (a forward-only cursor past row 1) keeps the row set's
  // start: the next move goes on from where the cursor is, so no row
  // comes twice.
  const std::int64_t start = m_rowsetstartrow;
  m_rowsetstartrow = 1;
  const TROBIX_Retcode rc = executeFetchFirst();
  if (rc == TROBIX_NOT_OK) m_rowsetstartrow = start;
  return endMove(rc);
}

TROBIX_Retcode ResultSet::last() {
  TROBIX_TRACE_METHOD(this, "ResultSet::last");
  traceMove("::FETCH LAST ");
  m_error.clear();
  startMove();
  m_rowsetsize_old = m_rowsetsize;
  return endMove(executeFetchLast());
}

TROBIX_Retcode ResultSet::absolute(std::int64_t row) {
  TROBIX_TRACE_METHOD(this, "ResultSet::absolute");
  traceMove("::FETCH ABSOLUTE(", row);
  m_error.clear();
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  startMove();
  m_rowsetsize_old = m_rowsetsize;
  return endMove(executeFetchAbsolute(row));
}

TROBIX_Retcode ResultSet::forwardOnlyRelative(std::int64_t target) {
  for (;;) {
    if (m_currentchunk == nullptr) {
      m_positionstate = POSITION_AFTER_LAST;
      rowNotFound();
      return TROBIX_NO_DATA_FOUND;
    }
    if (m_currentchunk->setRow(target)) {
      m_positionstate = POSITION_INSIDE;
      return TROBIX_OK;
    }
    if (m_currentchunk->isLast()) {
      m_positionstate = POSITION_AFTER_LAST;
      rowNotFound();
      return TROBIX_NO_DATA_FOUND;
    }
    const TROBIX_Retcode rc = fetchNextChunk();
    if (rc != TROBIX_OK) return rc;
  }
}

TROBIX_Retcode ResultSet::relative(std::int64_t p) {
  TROBIX_TRACE_METHOD(this, "ResultSet::relative");
  traceMove("::FETCH RELATIVE(", p);
  m_error.clear();
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  startMove();
  m_rowsetsize_old = m_rowsetsize;
  const std::int64_t n = m_rowsetsize;
  const std::int64_t s = m_rowsetstartrow;
  if (m_type == TROBIX_Statement::FORWARD_ONLY) {
    if (p < 0) return assertNotForwardOnly();
    if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
    if (m_positionstate == POSITION_AFTER_LAST) {
      rowNotFound();
      return TROBIX_NO_DATA_FOUND;
    }
    if (m_positionstate == POSITION_BEFORE_FIRST) {
      if (p == 0) {
        rowNotFound();
        return TROBIX_NO_DATA_FOUND;
      }
      // Row p counted from before the first row: row 1, then p - 1 more.
      TROBIX_Retcode rc = executeFetchNext(1);
      if (rc != TROBIX_OK || p == 1) return endMove(rc);
      return endMove(forwardOnlyRelative(p));
    }
    return endMove(forwardOnlyRelative(s + p));
  }
  if (n <= 1) return endMove(executeFetchRelative(p));
  if (m_positionstate == POSITION_BEFORE_FIRST && p > 0) return endMove(executeFetchAbsolute(p));
  if (m_positionstate == POSITION_AFTER_LAST && p < 0) return endMove(executeFetchAbsolute(p));
  if (m_positionstate != POSITION_INSIDE) {
    rowNotFound();
    return TROBIX_NO_DATA_FOUND;
  }
  const std::int64_t t = s + p;
  if (s >= 1 && t < 1) {
    m_positionstate = POSITION_BEFORE_FIRST;
    rowNotFound();
    return TROBIX_NO_DATA_FOUND;
  }
  if (s < 0 && t >= 0) {
    m_positionstate = POSITION_AFTER_LAST;
    rowNotFound();
    return TROBIX_NO_DATA_FOUND;
  }
  return endMove(executeFetchAbsolute(t));
}

TROBIX_Retcode ResultSet::beforeFirst() {
  if (assertNotForwardOnly() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_reconnected) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    return TROBIX_NOT_OK;
  }
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  m_positionstate = POSITION_BEFORE_FIRST;
  return TROBIX_OK;
}

TROBIX_Retcode ResultSet::afterLast() {
  if (m_reconnected) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    return TROBIX_NOT_OK;
  }
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  m_positionstate = POSITION_AFTER_LAST;
  return TROBIX_OK;
}

std::int64_t ResultSet::getRowNumber() {
  m_error.clear();
  if (assertValid() != TROBIX_OK) return 0;
  if (m_positionstate != POSITION_INSIDE) return 0;
  const std::int64_t row = getInternalRowNumber();
  // A chunk counted from the end keeps its numbering; once the number of
  // rows is known its rows have their positive numbers too.
  if (row < 0 && isRowsInResultSetKnown()) return m_rowsinresultset + row + 1;
  return row;
}

TROBIX_Retcode ResultSet::setRowSetSize(std::uint32_t rowsetsize) {
  TROBIX_TRACE_METHOD(this, "ResultSet::setRowSetSize");
  if (TraceOStream* os = sqlTrace()) {
    traceCursorLine(*os, "::SET ROWSET SIZE ");
    *os << "SIZE:" << rowsetsize << viz::endl;
  }
  m_error.clear();
  if (rowsetsize == 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_ROWSETSIZE);
    return TROBIX_NOT_OK;
  }
  m_rowsetsize = rowsetsize;
  return TROBIX_OK;
}

// ---- Execute layer ----

TROBIX_Retcode ResultSet::executeFetchNext(std::int64_t step, const NextPlan* planned) {
  // A plan is made only for a result set not closed, reconnected or failed
  // in a fetch, and moveNext found it open and valid just before following
  // it: nothing on the way changes any of that, so it is not asked again.
  if (planned == nullptr && assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
  NextPlan made;
  const NextPlan& plan = planned != nullptr ? *planned : (made = planNext(step));
  switch (plan.move) {
    case NEXT_AT_HAND:
    case NEXT_TO_FIRST_AT_HAND:
      return followAtHand(plan, step);
    case NEXT_ENDS:
      m_positionstate = POSITION_AFTER_LAST;
      return TROBIX_NO_DATA_FOUND;
    case NEXT_STAYS_OFF:
      return TROBIX_NO_DATA_FOUND;
    case NEXT_FETCH_FIRST:
      return fetchFirst();
    case NEXT_FETCH_CHUNK:
      return fetchNextChunk();
    case NEXT_FETCH_ABSOLUTE:
      break;
  }
  return executeFetchAbsolute(getInternalRowNumber() + step);
}

TROBIX_Retcode ResultSet::executeFetchFirst() {
  if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_empty) {
    m_positionstate = POSITION_AFTER_LAST;
    return TROBIX_NO_DATA_FOUND;
  }
  // A forward-only cursor cannot go back: its FetchNext would only
  // continue and number the rows from 1 again. Whether the held chunk
  // still holds row 1 depends on the fetch size, so it decides nothing:
  // first() moves forward from before the first row, stays on row 1, and
  // is refused from anywhere else.
  if (m_type == TROBIX_Statement::FORWARD_ONLY && m_positionstate != POSITION_BEFORE_FIRST &&
      !(m_positionstate == POSITION_INSIDE && getInternalRowNumber() == 1)) {
    return assertNotForwardOnly();
  }
  if (m_positionstate != POSITION_AFTER_LAST && chunkUsable() && m_currentchunk->setRow(1)) {
    m_positionstate = POSITION_INSIDE;
    return TROBIX_OK;
  }
  if (m_type == TROBIX_Statement::FORWARD_ONLY && m_currentchunk != nullptr) return assertNotForwardOnly();
  return fetchFirst();
}

TROBIX_Retcode ResultSet::executeFetchAbsolute(std::int64_t row) {
  if (assertValid() != TROBIX_OK || assertNotForwardOnly() != TROBIX_OK) return TROBIX_NOT_OK;
  if (row == 0) return TROBIX_NO_DATA_FOUND;
  if (m_empty) {
    m_positionstate = row > 0 ? POSITION_AFTER_LAST : POSITION_BEFORE_FIRST;
    return TROBIX_NO_DATA_FOUND;
  }
  if (row < 0) {
    if (isRowsInResultSetKnown()) {
      row = m_rowsinresultset + row + 1;
      if (row < 1) {
        m_positionstate = POSITION_BEFORE_FIRST;
        return TROBIX_NO_DATA_FOUND;
      }
    } else {
      if (m_maxrows > 0 && -row > m_maxrows) {
        m_positionstate = POSITION_BEFORE_FIRST;
        return TROBIX_NO_DATA_FOUND;
      }
      if (chunkUsable() && m_currentchunk->setRow(row)) {
        m_positionstate = POSITION_INSIDE;
        return TROBIX_OK;
      }
      return fetchAbsolute(row);
    }
  }
  if (m_maxrows > 0 && row > m_maxrows) {
    m_positionstate = POSITION_AFTER_LAST;
    m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_AFTERLAST);
    return TROBIX_NOT_OK;
  }
  if (isRowsInResultSetKnown() && row > m_rowsinresultset) {
    m_positionstate = POSITION_AFTER_LAST;
    return TROBIX_NO_DATA_FOUND;
  }
  if (chunkUsable() && m_currentchunk->setRow(row)) {
    m_positionstate = POSITION_INSIDE;
    return TROBIX_OK;
  }
  return fetchAbsolute(row);
}

TROBIX_Retcode ResultSet::executeFetchRelative(std::int64_t relativePos) {
  if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_empty) {
    m_positionstate = POSITION_AFTER_LAST;
    return TROBIX_NO_DATA_FOUND;
  }
  if (m_positionstate == POSITION_BEFORE_FIRST && relativePos < 0) {
    m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_BEFOREFIRST);
    return TROBIX_NOT_OK;
  }
  if (m_positionstate == POSITION_AFTER_LAST) {
    if (relativePos >= 1) {
      m_error.setRuntimeError(*this, TROBIX_ERR_RESULTSET_AFTERLAST);
      return TROBIX_NOT_OK;
    }
    // After the last row counts from the row after the last: -1 is the last
    // row, as for previous.
    if (relativePos == 0) return TROBIX_NO_DATA_FOUND;
    return executeFetchAbsolute(relativePos);
  }
  const std::int64_t c = getInternalRowNumber();
  const std::int64_t t = c + relativePos;
  if (c == 0) return executeFetchAbsolute(relativePos);
  if (c >= 1 && t < 1) {
    m_positionstate = POSITION_BEFORE_FIRST;
    return TROBIX_NO_DATA_FOUND;
  }
  if (c < 0 && t >= 0) {
    m_positionstate = POSITION_AFTER_LAST;
    return TROBIX_NO_DATA_FOUND;
  }
  return executeFetchAbsolute(t);
}

TROBIX_Retcode ResultSet::executeFetchPrevious() {
  if (assertNotClosed() != TROBIX_OK) return TROBIX_NOT_OK;
  if (m_reconnected) {
    m_error.setRuntimeError(*this, TROBIX_ERR_SESSION_RECONNECTED);
    return TROBIX_NOT_OK;
  }
  // Every previous() of a forward-only cursor goes back, from row 1 too:
  // one answer, whatever rows the held chunk happens to keep.
  if (m_type == TROBIX_Statement::FORWARD_ONLY) {
    if (assertValid() != TROBIX_OK) return TROBIX_NOT_OK;
    return assertNotForwardOnly();
  }
  if (m_positionstate == POSITION_AFTER_LAST) return executeFetchAbsolute(-1);
  return executeFetchRelative(-1);
}

TROBIX_Retcode ResultSet::executeFetchLast() {
  TROBIX_Retcode rc = executeFetchAbsolute(-1);
  if (rc != TROBIX_OK || m_rowsetsize <= 1) return rc;
  // A row set of n rows ends at the last row where the result is long enough.
  const std::int64_t lastrow = getRowNumber();
  const std::int64_t start = std::max<std::int64_t>(1, lastrow - (m_rowsetsize - 1));
  return lastrow > 0 ? executeFetchAbsolute(start) : rc;
}

// ---- Fetch layer ----

TROBIX_Retcode ResultSet::fetchFirst() { return fetchChunk(FETCH_FIRST, 1); }

TROBIX_Retcode ResultSet::fetchNextChunk() {
  return fetchChunk(FETCH_NEXT_CHUNK, m_currentchunk != nullptr ? m_currentchunk->getEnd() + 1 : 1);
}

TROBIX_Retcode ResultSet::fetchAbsolute(std::int64_t row) {
  std::int64_t end = std::numeric_limits<std::int64_t>::max();
  if (m_maxrows > 0) {
    end = isRowsInResultSetKnown() ? std::min(m_maxrows, m_rowsinresultset) : m_maxrows;
  } else if (isRowsInResultSetKnown()) {
    end = m_rowsinresultset;
  }
  const std::int64_t f = requestFetchSize();
  std::int64_t window = row;
  // Near the known end a full window ending there is fetched, so that the
  // backward moves that usually follow find their rows; it never starts
  // before row 1, so the row asked for is always in it.
  if (row >= 1 && end - f < row && f <= m_safe_fetchsize) window = std::max<std::int64_t>(1, end + 1 - f);
  const TROBIX_Retcode rc = fetchChunk(FETCH_ABSOLUTE, window);
  if (rc == TROBIX_OK && window != row && !m_currentchunk->setRow(row)) {
    m_positionstate = POSITION_AFTER_LAST;
    return TROBIX_NO_DATA_FOUND;
  }
  return rc;
}

void ResultSet::addServerProcessingTime(Communication::Protocol::ReplyPacket& reply) {
  if (m_serverProcessingTime == -1) return;
  Communication::Protocol::StatementContextPart context(
      reply.GetFirstSegment().FindPart(PartKind(PartKind_StatementContext)));
  const std::int64_t time = context.isValid() ? context.getServerProcessingTime() : 0;
  // A negative time from the server means "unknown" and stays so.
  if (time < 0) {
    m_serverProcessingTime = time;
  } else {
    m_serverProcessingTime += time;
  }
}

TROBIX_Retcode ResultSet::fetchChunk(FetchKind kind, std::int64_t window) {
  FetchInfo& info = *m_fetchinfo;
  info.error().clear();
  Communication::Protocol::ReplyPacket reply;
  const std::int64_t size = requestFetchSize();
  TROBIX_Retcode rc;
  switch (kind) {
    case FETCH_FIRST:
      rc = m_type == TROBIX_Statement::FORWARD_ONLY ? info.executeFetchNext(size, reply) : info.executeFetchFirst(size, reply);
      break;
    case FETCH_NEXT_CHUNK:
      rc = info.executeFetchNext(size, reply);
      break;
    default:
      rc = info.executeFetchAbsolute(window, size, reply);
      break;
  }
  const bool nextChunk = kind == FETCH_NEXT_CHUNK;
  if (info.error() || rc == TROBIX_NOT_OK) {
    if (info.error()) {
      m_error.assign(info.error());
    } else {
      // A failure must never pass for success, even without its details.
      m_error.setRuntimeError(*this, TROBIX_ERR_INTERNAL_ERROR_S, "fetch failed without an error");
    }
    if (nextChunk) m_fetcherror = true;
    return TROBIX_NOT_OK;
  }
  if (nextChunk) addServerProcessingTime(reply);
  // A reply that contradicts itself or lacks the rows a fetch must bring is
  // an invalid reply, never fewer rows or none: the session it came on
  // ends as after a stray reply, so that it never stays out of step. A
  // host without a connection (tests) leaves the error at that.
  const auto refuseReply = [&]() -> TROBIX_Retcode {
    m_error.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    if (nextChunk) m_fetcherror = true;
    if (Connection* connection = m_host.getLOBConnection()) {
      // A fetch goes out without EXECUTE_NO_RECONNECT.
      (void)connection->endSessionForUnansweredRequest(info.getResultSetID().getClientConnectionID(), "fetch",
                                                       "Protocol error: Invalid reply packet structure", m_error,
                                                       Connection::ExecutionFlags());
    }
    return TROBIX_NOT_OK;
  };
  // The rows come in the layout the server chose for them.
  ResultSetPart part(reply.GetFirstSegment().FindPart(PartKind(PartKind_ResultSet)));
  if (!part.isValid()) part = ResultSetPart(reply.GetFirstSegment().FindPart(PartKind(PartKind_ColumnResultSet)));
  if (!part.isValid()) part = ResultSetPart(reply.GetFirstSegment().FindPart(PartKind(PartKind_RowSlotImageResultSet)));
  if (!part.isValid()) return refuseReply();
  // "No row" beside rows contradicts itself: taking either half would lose
  // rows or invent an end.
  if (part.isRowNotFound() && part.getArgumentCount() != 0) return refuseReply();
  if (part.isRowNotFound()) {
    if (kind == FETCH_ABSOLUTE) {
      clearCurrentFetchChunk();
      m_positionstate = window < 1 ? POSITION_BEFORE_FIRST : POSITION_AFTER_LAST;
    } else if (nextChunk && m_type != TROBIX_Statement::FORWARD_ONLY && m_currentchunk != nullptr) {
      // A scrollable cursor ran off its end: it stays navigable, and the
      // rows it has seen tell the number of rows.
      if (!isRowsInResultSetKnown() && m_currentchunk->isForward() && m_currentchunk->getStart() > 0) {
        setRowsInResultSet(m_currentchunk->getEnd());
        m_currentchunk->setRowsInResultSet(m_rowsinresultset);
      }
      m_positionstate = POSITION_AFTER_LAST;
    } else {
      clearCurrentFetchChunk();
      m_empty = true;
      m_positionstate = POSITION_AFTER_LAST;
    }
    return TROBIX_NO_DATA_FOUND;
  }
  FetchChunk::Type type = FetchChunk::TYPE_FIRST;
  if (nextChunk) type = FetchChunk::TYPE_RELATIVE_UP;
  if (kind == FETCH_ABSOLUTE) type = window >= 1 ? FetchChunk::TYPE_ABSOLUTE_UP : FetchChunk::TYPE_ABSOLUTE_DOWN;
  FetchChunk* chunk = nullptr;
  try {
    void* memory = m_allocator.allocate(sizeof(FetchChunk));
    try {
      chunk = new (memory) FetchChunk(m_allocator, type, window, part, info.getResultSetID().getClientConnectionID(),
                                      m_maxrows, m_rowsinresultset, m_currentchunk, &m_counters, &info, m_type);
    } catch (...) {
      m_allocator.deallocate(memory);
      throw;
    }
  } catch (const viz::bad_alloc&) {
    m_error.addMemoryAllocationFailed(1);
    if (nextChunk) m_fetcherror = true;
    return TROBIX_NOT_OK;
  } catch (viz::exception& e) {
    // Row data that do not hold up: no chunk, the reply is broken.
    e.mark_processed();
    if (TraceOStream* os = sqlTrace()) traceMalformedRows(*os, e);
    return refuseReply();
  }
  return setCurrentFetchChunk(chunk);
}

}  // namespace TROBIX
