// Array execution of a prepared statement in one request stream: the bound
// rows go out in consecutive Execute requests on one session, each request
// answered before the next is built, and each reply's RowsAffected entries
// become the statuses of its rows.
#include <algorithm>
#include <vector>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/RowsAffectedCounts.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

constexpr int kStreamFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;

// An error list of its own (which owns its lock), for errors collected
// across the round trips of a stream.
struct OwnedError {
  OwnedError(Runtime& runtime, viz::allocator& allocator) : error(runtime.createSpinlock(allocator), allocator) {}
  Error error;
};

// Forgets the partly written row of `part`.
void dropOpenRow(P::ParametersPart& part) {
  part.m_rowOffset = 0;
  part.m_fielddataoffset = 0;
  part.m_fieldsize = 0;
}

}  // namespace

TROBIX_Retcode PreparedStatement::executeBatchSelector() {
  dropWaitOfEndedTransaction();
  // A new execution ends a data-at-execute sequence left open.
  if (m_status >= STATUS_PARAMDATA && m_status <= STATUS_PUTDATA_BATCH) clearParamData();
  if (!getConnection()->settings().getSplitBatchCommands()) return executeBatch();
  if (getRowArraySize() == 1) return execute();
  return isSplitCandidate() ? executeBatch2(true) : executeBatch();
}

TROBIX_Retcode PreparedStatement::executeBatch() {
  clearError();
  return impl::guarded(*this, [this] { return executeStream(); });
}

TROBIX_Retcode PreparedStatement::checkArray(std::int64_t) {
  const unsigned count = m_parseinfo->getParameterCount();
  for (unsigned i = 1; i <= count; ++i) {
    const Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (!translator->isInput()) continue;
    const Parameter* bound = boundInput(i);
    if (bound == nullptr) return TROBIX_NOT_OK;
    const Parameter& parameter = *bound;
    // LOB objects are written after their execute, which a row of an array
    // cannot wait for: refused before any row runs.
    if (isHostLOBType(parameter.m_hosttype)) {
      error().setRuntimeError(*this, TROBIX_ERR_LOB_ARRAY_UNSUPPORTED_I, static_cast<int>(i));
      return TROBIX_NOT_OK;
    }
    if (parameter.m_hosttype == TROBIX_HOSTTYPE_KUVO_ITAB) {
      error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "KUVO TABLE PARAMETER", __FILE__, __LINE__);
      return TROBIX_NOT_OK;
    }
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::executeStream() {
  const std::int64_t rows = getRowArraySize();
  TROBIX_Retcode early = TROBIX_OK;
  if (arrayEndsEarly(rows, early)) return early;

  Connection& connection = *getConnection();
  m_trace.batch(rows, getConnection()->getAutoCommit());
  std::fill(m_rowstatusarray.begin(), m_rowstatusarray.end(), TROBIX_EXECUTE_FAILED);
  const auto end = [this](TROBIX_Retcode rc) {
    traceErroneousBatchRows();
    setErrorForEachBatchRowFailed(rc);
    return rc;
  };
  if (resetResults(false, true) != TROBIX_OK || assertOpen() != TROBIX_OK) return end(TROBIX_NOT_OK);
  if (m_parseinfo == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return end(TROBIX_NOT_OK);
  }
  count(EXECUTECOUNT_STMT);
  addExecuteStatistic();
  if (m_parseinfo->isQuery()) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_RESULTSET);
    return end(TROBIX_NOT_OK);
  }
  if (m_parseinfo->getOutputParameterCount() != 0) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_OUTPUTPARAM);
    return end(TROBIX_NOT_OK);
  }
  // A statement the server runs only directly has no id to send rows to.
  if (m_parseinfo->isExecDirectOnly()) {
    error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "ARRAY OF A DIRECT STATEMENT", __FILE__,
                            __LINE__);
    return end(TROBIX_NOT_OK);
  }
  if (checkArray(rows) != TROBIX_OK) return end(TROBIX_NOT_OK);

  TROBIX_Retcode rc = TROBIX_OK;
  const ClientConnectionID session = m_parseinfo->selectPhysicalConnection(error());
  if (session == 0) return end(failNoSession(error()));
  StatementID id;
  const TROBIX_Retcode idrc = statementIDFor(session, id);
  if (idrc == TROBIX_SUCCESS_WITH_INFO) {
    rc = idrc;
  } else if (idrc != TROBIX_OK) {
    return end(idrc);
  }
  clearError();

  m_serverProcessingTime = 0;
  const bool inputs = m_parseinfo->getInputParameterCount() != 0;
  const std::int64_t maxRows = connection.features().getMaxNumberOfRecordsInBatch();
  OwnedError collected(runtime, getAllocator());
  OwnedError converror(runtime, getAllocator());
  bool breakexecution = false;
  std::int64_t inputcursor = 0;
  while (inputcursor < rows) {
    const std::int64_t firstrecord = inputcursor;
    bool lobtruncated = false;
    RequestPacket request(*this);
    P::RequestSegment segment;
    P::ParametersPart datapart;
    const TROBIX_Retcode init = executeBatchInitPacket(request, id, segment, datapart, firstrecord == 0, 0);
    if (init == TROBIX_SUCCESS_WITH_INFO) {
      rc = init;
    } else if (init != TROBIX_OK) {
      return end(init);
    }
    if (inputs) {
      const TROBIX_Retcode filled =
          executeBatchFillData(request, segment, datapart, inputcursor, firstrecord, maxRows, lobtruncated);
      if (filled == TROBIX_NEED_DATA) {
        // The request waits, with the rows before, for the row's values.
        m_paramdata.park(request, segment, datapart, session);
        m_paramdata.collected.assign(collected.error);
        return TROBIX_NEED_DATA;
      }
      if (filled != TROBIX_OK) {
        if (inputcursor == firstrecord) {
          clearWriteLOBs();
          return end(filled);
        }
        // The rows before the failing one still go out.
        converror.error.assign(error());
        clearError();
      }
      if (segment.ClosePart(datapart) != P::PI_OK) {
        error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
        return end(TROBIX_NOT_OK);
      }
      count(DATAWRITESIZE_STMT, datapart.getLength());
    } else {
      ++inputcursor;
    }
    TROBIX_Retcode step =
        executeBatchSendCommand(request, segment, session, inputcursor, firstrecord, lobtruncated, breakexecution);
    if (step == TROBIX_SUCCESS_WITH_INFO) {
      rc = step;
      step = TROBIX_OK;
    }
    collected.error.add(error());
    clearError();
    if (step != TROBIX_OK) {
      clearLOBState();
      error().assign(collected.error);
      return end(step);
    }
    if (converror.error && !converror.error.isWarning()) {
      collected.error.add(converror.error);
      error().assign(collected.error);
      return end(TROBIX_NOT_OK);
    }
    if (breakexecution) break;
  }
  error().assign(collected.error);
  if (collected.error) return end(TROBIX_NOT_OK);
  return end(rc);
}

TROBIX_Retcode PreparedStatement::executeBatchSendCommand(RequestPacket& request, P::RequestSegment& segment,
                                                         ClientConnectionID session, std::int64_t inputcursor,
                                                         std::int64_t firstrecord, bool lobtruncated,
                                                         bool& breakexecution, bool handlelobwrite) {
  Connection& connection = *getConnection();
  segment.setAutoCommit(connection.getAutoCommit());
  m_lastexecautocommit = connection.getAutoCommit();
  ReplyPacket reply;
  // Never EXECUTE_REPEATABLE: a lost reply may have run its rows.
  const Connection::ExecutionFlags flags = executeFlags(kStreamFlags);
  bool receiveFailed = false;
  // The statement's id binds the stream to its session, which another
  // thread's commit may have taken out of the transaction since the last
  // request: it joins the one the record holds as this request goes out.
  const TROBIX_Retcode sent = enlistedRoundTrip(session, request, reply, flags, error(), receiveFailed);
  if (sent != TROBIX_OK && sent != TROBIX_SUCCESS_WITH_INFO) return TROBIX_NOT_OK;
  const TROBIX_Retcode evaluated =
      evalBatchReply(reply, inputcursor, firstrecord, lobtruncated, breakexecution, handlelobwrite);
  return evaluated == TROBIX_OK ? sent : evaluated;
}

TROBIX_Retcode PreparedStatement::executeBatchInitPacket(RequestPacket& request, const StatementID& id,
                                                        P::RequestSegment& segment, P::ParametersPart& datapart,
                                                        bool firstpacket, std::uint32_t packetSize) {
  Connection& connection = *getConnection();
  if (connection.getRequestPacket(request, error(), packetSize) != TROBIX_OK) return TROBIX_NOT_OK;
  const bool autocommit = connection.getAutoCommit();
  const bool scrollInsensitive =
      m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE && connection.settings().getResultSetIsScrollable();
  segment = request.addSegment(P::MessageType_Execute, autocommit, scrollInsensitive, connection, id.m_cstamp);
  if (!segment.isValid() || segment.AddStatementIDPart(id.m_statementid) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  segment.setAutoCommit(autocommit);
  if (m_parseinfo->getInputParameterCount() == 0) return TROBIX_OK;
  if (segment.AddPart(P::PartKind_Parameters, datapart) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
    return TROBIX_NOT_OK;
  }
  if (firstpacket) datapart.setFirstPart();
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::executeBatchFillData(RequestPacket& request, P::RequestSegment& segment,
                                                      P::ParametersPart& datapart, std::int64_t& inputcursor,
                                                      std::int64_t firstrecord, std::int64_t maxRows,
                                                      bool& lobtruncated, unsigned startindex,
                                                      unsigned nextindex) {
  const std::int64_t rows = getRowArraySize();
  const std::int64_t maxCursor = std::min(firstrecord + maxRows, rows);
  const TROBIX_Length rowsize = static_cast<TROBIX_Length>(m_bindingtype);
  const unsigned count = m_parseinfo->getParameterCount();
  clearError();
  lobtruncated = false;
  TROBIX_Retcode result = TROBIX_OK;
  bool full = false;
  unsigned start = startindex;
  TraceOStream* trace = connectionTraceStream(runtime, kTraceSql);
  bool traceHeader = true;
  // The input parameters as every row reads them, worked out once for the
  // rows of this request; a parameter that is no input has no translator
  // here.
  struct InputColumn {
    Conversion::Translator* translator = nullptr;
    bool lob = false;
    Conversion::impl::InputBinding binding;
  };
  // All of them: the rows after a resumed row begin at the first.
  std::vector<InputColumn> columns(count);
  for (unsigned i = 0; i < count; ++i) {
    Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i + 1);
    if (!translator->isInput()) continue;
    columns[i].translator = translator;
    columns[i].lob = translator->isLOBType();
    columns[i].binding = Conversion::impl::InputBinding(m_parameters[i], rowsize);
  }
  while (inputcursor < maxCursor && !full && result == TROBIX_OK) {
    // A resumed row holds values handed over already: it cannot be dropped
    // into the next request, only grown into.
    const bool resumed = start > 0;
    const bool droppable = !resumed && inputcursor > firstrecord;
    if (trace != nullptr && !resumed) PreparedStatementTrace::batchRow(*trace, traceHeader, inputcursor, rows, maxRows);
    // Only the LOB values of the row being written may be unfinished: the
    // rows before sent all of theirs.
    if (!resumed) clearWriteLOBs();
    const auto dropRow = [&] {
      dropOpenRow(datapart);
      clearWriteLOBs(inputcursor + 1);
    };
    // A resumed row began in the request before it was resumed.
    const unsigned rowstart = resumed ? m_paramdata.rowstart : datapart.getLength();
    bool integralmet = false;
    bool registered = false;
    bool stop = false;
    for (unsigned i = start; i < count && !full && !stop && result == TROBIX_OK; ++i) {
      const InputColumn& column = columns[i];
      Conversion::Translator* translator = column.translator;
      if (translator == nullptr) continue;
      const Parameter& parameter = m_parameters[i];
      const bool lob = column.lob;
      if (isDataAtExecute(column.binding.indicators.at(inputcursor))) {
        if (resumed) {
          stop = !lob && i + 1 >= nextindex;
        } else {
          if (!registered) {
            m_paramdata.clear(inputcursor, firstrecord);
            m_paramdata.rowstart = rowstart;
          }
          registered = true;
          if (lob) {
            m_paramdata.addLOBParameter(i + 1);
          } else {
            m_paramdata.addParameter(i + 1);
            integralmet = true;
          }
        }
        // A LOB's field stands in the row before its data comes.
        if (!lob) continue;
      }
      // The values behind a plain data-at-execute value follow it.
      if (integralmet) continue;
      TROBIX_Retcode rc;
      for (;;) {
        if (!lob) {
          rc = translator->translateInput(datapart, column.binding, *this, inputcursor, kDefaultScale);
        } else if (getWriteLOB(i + 1, inputcursor + 1) != nullptr) {
          rc = TROBIX_OK;
        } else {
          rc = addLOBField(datapart, *translator, parameter, inputcursor, rowsize);
        }
        if (rc != TROBIX_BUFFER_FULL || droppable) break;
        // A row that fits no request of its own grows the packet.
        if (growRequestPacket(request, segment, datapart) != TROBIX_OK) {
          rc = TROBIX_NOT_OK;
          break;
        }
        clearError();
      }
      // A row that did not fit goes into the next request, traced then.
      if (trace != nullptr && rc != TROBIX_BUFFER_FULL) m_trace.inputValue(*trace, i + 1, rc, inputcursor);
      if (rc == TROBIX_OK) continue;
      dropRow();
      if (rc == TROBIX_BUFFER_FULL) {
        full = true;
      } else {
        result = TROBIX_NOT_OK;
      }
    }
    if (full || result != TROBIX_OK) break;
    if (stop || registered || (resumed && !m_paramdata.isLast())) {
      datapart.setArgumentCount(static_cast<int>(inputcursor - firstrecord));
      awaitData(STATUS_PARAMDATA_BATCH);
      return TROBIX_NEED_DATA;
    }
    while (datapart.commitCurrentRow() != P::PI_OK) {
      if (droppable) {
        dropRow();
        full = true;
        break;
      }
      if (growRequestPacket(request, segment, datapart) != TROBIX_OK) {
        dropRow();
        result = TROBIX_NOT_OK;
        break;
      }
    }
    if (full || result != TROBIX_OK) break;
    ++inputcursor;
    start = 0;
    if (hasWriteLOBs()) {
      // What does not fit of the row's LOB data follows the request in
      // WriteLOB requests: the row is the request's last.
      const TROBIX_Retcode lobs = handleLOBsForExecute(datapart);
      if (lobs == TROBIX_DATA_TRUNC && droppable) {
        // The rows before go in a request of their own: sent with a LOB
        // that goes on, they would be counted only once it completes, and a
        // failure before that would leave them stored but unreported. The
        // row, whose values are all bound, is written anew into the next.
        --inputcursor;
        datapart.ShrinkLength(datapart.getLength() - rowstart);
        clearWriteLOBs(inputcursor + 1);
        break;
      }
      if (lobs == TROBIX_DATA_TRUNC) {
        lobtruncated = true;
        // A resumed row is moved away from the rows before it by the
        // caller (continueBatch), whose sending marks the part: marked now,
        // the rows before would go as the array's last.
        if (inputcursor - 1 > firstrecord) return result;
        break;
      }
      if (lobs != TROBIX_OK) {
        // The row whose LOB data failed goes nowhere: the server would take
        // it for complete, or wait for the rest of its data.
        --inputcursor;
        datapart.ShrinkLength(datapart.getLength() - rowstart);
        clearWriteLOBs(inputcursor + 1);
        result = TROBIX_NOT_OK;
        break;
      }
    }
  }
  finishBatchPart(datapart, inputcursor, firstrecord);
  return result;
}

void PreparedStatement::finishBatchPart(P::ParametersPart& datapart, std::int64_t inputcursor,
                                        std::int64_t firstrecord) {
  if (inputcursor == getRowArraySize()) {
    datapart.setLastPart();
  } else if (firstrecord != 0) {
    datapart.setNextPart();
  }
  datapart.setArgumentCount(static_cast<int>(inputcursor - firstrecord));
}

void PreparedStatement::collectReplyWarnings(ReplyPacket& reply, Error& into) {
  // The round trip reads the error part of an error segment only.
  const P::ReplySegment first = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  const P::Part part = first.isValid() && !first.isErrorSegment() ? first.FindPart(P::PartKind_Error) : P::Part();
  if (!part.isValid()) return;
  // Read into the statement's list, then moved apart from what it held.
  OwnedError held(runtime, getAllocator());
  held.error.assign(error());
  clearError();
  readWarnings(part);
  into.add(error());
  error().assign(held.error);
}

TROBIX_Retcode PreparedStatement::evalBatchReply(ReplyPacket& reply, std::int64_t inputcursor,
                                                std::int64_t firstrecord, bool lobtruncated, bool& breakexecution,
                                                bool handlelobwrite, bool warningsread) {
  // A warning beside rows that ran is kept apart while the rest of a LOB
  // goes: each WriteLOB round trip starts the error list anew.
  OwnedError warnings(runtime, getAllocator());
  if (!warningsread) collectReplyWarnings(reply, warnings.error);
  const TROBIX_Retcode rc =
      evalBatchReplyRows(reply, inputcursor, firstrecord, lobtruncated, breakexecution, handlelobwrite);
  return withKeptWarnings(rc, warnings.error);
}

TROBIX_Retcode PreparedStatement::withKeptWarnings(TROBIX_Retcode rc, const Error& kept) {
  const bool warned = kept.getTotalErrorCount() != 0;
  error().add(kept);
  return rc == TROBIX_OK && warned ? TROBIX_SUCCESS_WITH_INFO : rc;
}

TROBIX_Retcode PreparedStatement::evalBatchReplyRows(ReplyPacket& reply, std::int64_t inputcursor,
                                                    std::int64_t firstrecord, bool lobtruncated,
                                                    bool& breakexecution, bool handlelobwrite) {
  const std::int64_t rowsinrequest = inputcursor - firstrecord;
  const P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  const P::Part affected = segment.isValid() ? segment.FindPart(P::PartKind_RowsAffected) : P::Part();
  if (segment.isValid() && !replyAnswersPrepare(segment)) {
    breakexecution = true;
    return refuseUncountedRows(reply, firstrecord, inputcursor, kOtherKindReply);
  }
  const bool failed = error() && !error().isWarning();
  if (!failed && segment.isValid()) {
    const P::Part context = segment.FindPart(P::PartKind_StatementContext);
    const std::int64_t before = m_serverProcessingTime;
    m_serverProcessingTime = 0;
    if (context.isValid()) readServerProcessingTime(context);
    // Summed over the replies; a negative time (none known) stays.
    if (before < 0) {
      m_serverProcessingTime = before;
    } else if (m_serverProcessingTime >= 0) {
      m_serverProcessingTime += before;
    }
  }
  const int counted = affected.isValid() ? affected.getArgumentCount() : 0;
  // Counts past the part's data, or below -3, are a broken reply.
  if (affected.isValid() && !impl::rowsAffectedCountsHold(P::RowsAffectedPart(affected))) {
    breakexecution = true;
    return refuseUncountedRows(reply, firstrecord, inputcursor, kBrokenCounts);
  }
  // What the application handed over of the last row's LOB goes now; the
  // rest follows piece by piece, so the request never holds more than a
  // packet. `recount`: the rows are counted only by the last WriteLOB reply.
  const auto writeLateLOBs = [&](bool recount) {
    DataAtExecuteDescriptor& d = m_paramdata;
    const std::int64_t waiting = inputcursor - 1;
    // A refused row takes no more data, nor does one the reply names no
    // locator for; the rows after it go on, as their errors stand alone.
    bool refused = !recount && m_rowstatusarray[static_cast<std::size_t>(waiting)] == TROBIX_EXECUTE_FAILED;
    if (!refused && !recount && assignLocators(reply, error(), true) != TROBIX_OK) {
      failBatchRow(waiting);
      refused = true;
    }
    // The request's own errors stand beside those of the LOB writing.
    d.collected.add(error());
    clearError();
    d.status = DataAtExecuteDescriptor::WRITELOB;
    if (refused) {
      clearWriteLOBs(inputcursor);
      d.refuseRow();
      return TROBIX_OK;
    }
    const TROBIX_Retcode rc = writeLOBsLate(reply, false, recount);
    if (rc != TROBIX_OK && rc != TROBIX_NEED_DATA) {
      failBatchRow(waiting);
      breakexecution = true;
      return TROBIX_NOT_OK;
    }
    d.needrowstatus = recount;
    return TROBIX_OK;
  };
  // A reply that failed none of the rows names the locators of exactly the
  // values still to go: one that names more, fewer or none is damaged, and
  // the server waits for values the client cannot send. Its rows are
  // uncounted as those of any reply that does not hold together. (A value
  // the application still hands over piece by piece is matched as it goes.)
  if (lobtruncated && !failed && !handlelobwrite && assignLocators(reply, error(), false) != TROBIX_OK) {
    breakexecution = true;
    return refuseUncountedRows(reply, firstrecord, inputcursor, kLocatorsMismatched);
  }
  // The server that waits for the rest of the last row's LOB data counts
  // the rows only in the reply to the last WriteLOB request.
  if (lobtruncated && !failed && counted == 0) {
    if (handlelobwrite) return writeLateLOBs(true);
    return finishBatchLOBs(reply, inputcursor, firstrecord, breakexecution);
  }
  if (!affected.isValid()) {
    // A refusal of the whole request names no row: its rows stay failed
    // and error 119 names them. A reply that succeeded says nothing of rows
    // the server ran: it is a broken one.
    breakexecution = true;
    if (failed) return TROBIX_NOT_OK;
    return refuseUncountedRows(reply, firstrecord, inputcursor, kNoCounts);
  }
  // Counts of other rows than those sent cannot be told apart: the server
  // may have done every row.
  if (counted != rowsinrequest) {
    breakexecution = true;
    return refuseUncountedRows(reply, firstrecord, inputcursor, kMiscountedRows);
  }
  setRowsAffected(segment, firstrecord, firstrecord + counted);
  if (!lobtruncated) {
    if (!failed) nameRowsFailedWithoutError(firstrecord, firstrecord + counted);
    return TROBIX_OK;
  }
  // No LOB of a failed row goes on. The last row's LOB that waits for the
  // application stays: the descriptor holds it, and the server refuses what
  // follows for a row it failed.
  const std::int64_t dropped = handlelobwrite ? inputcursor - 1 : inputcursor;
  for (std::int64_t row = firstrecord; row < dropped; ++row)
    if (m_rowstatusarray[static_cast<std::size_t>(row)] == TROBIX_EXECUTE_FAILED) clearWriteLOBs(row + 1);
  // The row whose LOB was cut short, when its LOB data did not all arrive:
  // it did not complete, and what the execute reply counted for it goes.
  if (handlelobwrite) return writeLateLOBs(false);
  // The WriteLOB replies' warnings join the caller's after the round trips,
  // each of which starts the error list anew. No WriteLOB reply counts the
  // array as a whole: the count it carries for the request's rows replaces
  // theirs in the running total below.
  OwnedError lobwarnings(runtime, getAllocator());
  const auto withLOBWarnings = [&](TROBIX_Retcode rc) { return withKeptWarnings(rc, lobwarnings.error); };
  if (!failed) {
    const TROBIX_Retcode rc = handleLOBWrite(reply, error(), false, nullptr, &lobwarnings.error);
    if (rc != TROBIX_OK) {
      failBatchRow(inputcursor - 1);
      return withLOBWarnings(rc);
    }
  }
  // The server's errors stand; what is left of the LOB data still goes. A
  // count the last WriteLOB reply carries replaces the one given, when the
  // execute failed a row as when the LOB's row is the request's only one.
  OwnedError scratch(runtime, getAllocator());
  if (!failed ||
      (hasWriteLOBs() && handleLOBWrite(reply, scratch.error, false, nullptr, &lobwarnings.error) == TROBIX_OK)) {
    const P::ReplySegment last = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
    const P::Part recounted = last.isValid() ? last.FindPart(P::PartKind_RowsAffected) : P::Part();
    // A broken count part is a broken reply, as it is to the execute; it
    // cannot tell that the LOB's row completed.
    if (recounted.isValid() && !impl::rowsAffectedCountsHold(P::RowsAffectedPart(recounted))) {
      failBatchRow(inputcursor - 1);
      breakexecution = true;
      return withLOBWarnings(refuseUncountedRows(reply, inputcursor - 1, inputcursor, kBrokenCounts));
    }
    if (recounted.isValid() && recounted.getArgumentCount() == rowsinrequest) {
      // The rows' counts replace those of the execute reply, not add to them.
      const auto counted = [&] {
        std::int64_t n = 0;
        for (std::int64_t row = firstrecord; row < inputcursor; ++row) {
          const std::int32_t status = m_rowstatusarray[static_cast<std::size_t>(row)];
          n += status == TROBIX_SUCCESS_NO_INFO ? 1 : std::max<std::int32_t>(status, 0);
        }
        return n;
      };
      const std::int64_t total = m_rowsaffected;
      const std::int64_t before = counted();
      setRowsAffected(last, firstrecord, inputcursor);
      const std::int64_t now = counted();
      if (total >= 0 || now != 0) m_rowsaffected = std::max<std::int64_t>(total, 0) - before + now;
    }
  }
  return withLOBWarnings(TROBIX_OK);
}

TROBIX_Retcode PreparedStatement::finishBatchLOBs(ReplyPacket& reply, std::int64_t inputcursor,
                                                 std::int64_t firstrecord, bool& breakexecution) {
  bool gotReply = false;
  OwnedError lobwarnings(runtime, getAllocator());
  TROBIX_Retcode rc = handleLOBWrite(reply, error(), false, &gotReply, &lobwarnings.error);
  // A lost exchange leaves every row of the request failed: nothing says
  // which of them the server kept.
  if (rc == TROBIX_OK || gotReply)
    rc = evalBatchReply(reply, inputcursor, firstrecord, false, breakexecution, false, true);
  clearLOBState();
  return withKeptWarnings(rc, lobwarnings.error);
}

TROBIX_Retcode PreparedStatement::refuseUncountedRows(ReplyPacket& reply, std::int64_t begin, std::int64_t end,
                                                     const char* reason) {
  // Under autocommit the server may have stored them: reported failed, they
  // would be sent again and stored twice. Otherwise they went with the
  // transaction, which the session's end takes.
  if (m_lastexecautocommit) {
    for (std::int64_t row = begin; row < end; ++row)
      m_rowstatusarray[static_cast<std::size_t>(row)] = TROBIX_SUCCESS_NO_INFO;
  } else {
    // So did the rows earlier requests of the call counted: a row marked
    // done would not be sent again after the rollback, and would be lost.
    for (std::int64_t row = 0; row < begin; ++row) failBatchRow(row);
  }
  return refuseReply(reply.getClientConnectionID(), reason);
}

void PreparedStatement::failBatchRow(std::int64_t row) {
  // A status is public, not a wire count: setRowStatus cannot set it.
  std::int32_t& status = m_rowstatusarray[static_cast<std::size_t>(row)];
  if (status == TROBIX_SUCCESS_NO_INFO) {
    --m_rowsaffected;
  } else if (status >= 0) {
    m_rowsaffected -= status;
  }
  status = TROBIX_EXECUTE_FAILED;
}

void PreparedStatement::setRowsAffected(const P::ReplySegment& segment, std::int64_t begin, std::int64_t end) {
  const P::Part affected = segment.FindPart(P::PartKind_RowsAffected);
  if (!affected.isValid()) {
    for (std::int64_t row = begin; row < end; ++row) setRowStatus(static_cast<std::size_t>(row), -3);
    return;
  }
  const std::int64_t entries = std::min<std::int64_t>(affected.getArgumentCount(), affected.getLength() / 4);
  for (std::int64_t row = begin; row < end; ++row) {
    const std::int64_t k = row - begin;
    setRowStatus(static_cast<std::size_t>(row), k < entries ? affected.getInt4(static_cast<int>(k * 4)) : 0);
  }
}

void PreparedStatement::nameRowsFailedWithoutError(std::int64_t begin, std::int64_t end) {
  // A reply that named no error yet left rows failed (-3, or -1, which
  // leaves a row as it was): each such row fails with -10511, ahead of the
  // reply's warnings, so that the call fails and says so; left alone, the
  // rows would read as not processed after another row's error, or the
  // call as a success.
  const std::size_t failed = static_cast<std::size_t>(
      std::count(m_rowstatusarray.begin() + begin, m_rowstatusarray.begin() + end,
                 static_cast<std::int32_t>(TROBIX_EXECUTE_FAILED)));
  if (failed == 0) return;
  OwnedError warnings(runtime, getAllocator());
  warnings.error.assign(error());
  clearError();
  const ErrorDetails entry(*this, TROBIX_ERR_NO_ERROR_FOR_ROWNUM);
  Error::ErrorDetailsVector entries(getAllocator());
  entries.reserve(failed);
  for (std::size_t n = 0; n < failed; ++n) entries.push_back(entry);
  error().addErrorCollection(entries);
  error().add(warnings.error);
}

void PreparedStatement::setErrorForEachBatchRowFailed(TROBIX_Retcode rc) {
  if (rc == TROBIX_NEED_DATA || m_rowstatusarray.empty()) return;
  const std::size_t failed = static_cast<std::size_t>(
      std::count(m_rowstatusarray.begin(), m_rowstatusarray.end(), static_cast<std::int32_t>(TROBIX_EXECUTE_FAILED)));
  const std::size_t present = error().getTotalErrorCount();
  if (present >= failed) return;
  // One collection: added one by one, each entry would copy all before it.
  const ErrorDetails entry(*this, TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR);
  Error::ErrorDetailsVector entries(getAllocator());
  entries.reserve(failed - present);
  for (std::size_t n = present; n < failed; ++n) entries.push_back(entry);
  error().addErrorCollection(entries);
}

void PreparedStatement::traceErroneousBatchRows() {
  TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
  if (os == nullptr) return;
  for (std::size_t row = 0; row < m_rowstatusarray.size(); ++row) {
    const std::int32_t status = m_rowstatusarray[row];
    if (status == TROBIX_SUCCESS_NO_INFO) {
      *os << "AFFECTED BATCH ROW " << row + 1 << " : TROBIX_SUCCESS_NO_INFO" << viz::endl;
    } else if (status == TROBIX_EXECUTE_FAILED) {
      *os << "AFFECTED BATCH ROW " << row + 1 << " : TROBIX_EXECUTE_FAILED" << viz::endl;
    }
  }
}

// ---- An array's data-at-execute sequence ----

TROBIX_Retcode PreparedStatement::continueBatch(unsigned startindex, int& index, void*& address) {
  DataAtExecuteDescriptor& d = m_paramdata;
  Connection& connection = *getConnection();
  const std::int64_t rows = getRowArraySize();
  const std::int64_t maxRows = connection.features().getMaxNumberOfRecordsInBatch();
  // The fill may register the next row's values: the request leaves the
  // descriptor while it is built and comes back when it waits again.
  RequestPacket request(*this);
  P::RequestSegment segment;
  P::ParametersPart datapart;
  ClientConnectionID session = 0;
  d.unpark(request, segment, datapart, session);
  std::int64_t inputcursor = d.inputcursor;
  std::int64_t firstrecord = d.firstrecord;
  TROBIX_Retcode rc = TROBIX_OK;
  // The LOB data of the last row in the request goes on in WriteLOB
  // requests after it.
  bool lobtruncated = false;
  // A row with values handed over at execute whose bound LOB goes on after
  // the request: the rows before it go in a request of their own (see
  // executeBatchFillData), and the row, which cannot be written anew,
  // moves with its LOB data into the next. False: the sequence ended.
  const auto cutBeforeLOBRow = [&](TROBIX_Retcode& ended) {
    if (!lobtruncated || inputcursor - 1 <= firstrecord) return true;
    d.park(request, segment, datapart, session);
    d.inputcursor = inputcursor - 1;
    d.firstrecord = firstrecord;
    ended = cutBatchRequest();
    if (ended != TROBIX_OK) return false;
    d.unpark(request, segment, datapart, session);
    firstrecord = d.firstrecord;
    // The new request has room for more of the data.
    const TROBIX_Retcode lobs = handleLOBsForExecute(datapart);
    if (lobs == TROBIX_OK) {
      lobtruncated = false;
    } else if (lobs != TROBIX_DATA_TRUNC) {
      ended = endBatchSequence(TROBIX_NOT_OK);
      return false;
    }
    return true;
  };
  if (d.status == DataAtExecuteDescriptor::WRITELOB) {
    // The row's request went before its LOB data was complete; that data
    // is sent now, and the next request starts behind the row.
    d.status = DataAtExecuteDescriptor::EXECUTE;
    ++inputcursor;
    if (inputcursor >= rows) return endBatchSequence(rc);
    firstrecord = inputcursor;
    const TROBIX_Retcode started = startLateBatchRequest(request, segment, datapart, session);
    if (started != TROBIX_OK) return endBatchSequence(started);
  } else if (startindex == 0) {
    while (datapart.commitCurrentRow() != P::PI_OK) {
      if (growRequestPacket(request, segment, datapart) != TROBIX_OK) return endBatchSequence(TROBIX_NOT_OK);
    }
    // The data of the row's LOB values bound now follows the row as far as
    // it fits; the rest goes in WriteLOB requests after the request.
    const TROBIX_Retcode lobs = handleLOBsForExecute(datapart);
    if (lobs == TROBIX_DATA_TRUNC) {
      lobtruncated = true;
    } else if (lobs != TROBIX_OK) {
      return endBatchSequence(TROBIX_NOT_OK);
    }
    ++inputcursor;
    TROBIX_Retcode ended = TROBIX_OK;
    if (!cutBeforeLOBRow(ended)) return ended;
  }
  unsigned start = startindex;
  for (;;) {
    if (inputcursor < rows && !lobtruncated) {
      // No plain value is asked for after the row's last one.
      const TROBIX_Retcode filled = executeBatchFillData(request, segment, datapart, inputcursor, firstrecord,
                                                         maxRows, lobtruncated, start, kMaxParameterIndex + 1);
      start = 0;
      if (filled == TROBIX_NEED_DATA) {
        d.park(request, segment, datapart, session);
        return nextParameterInternal(index, address);
      }
      if (filled != TROBIX_OK) return endBatchSequence(filled);
      TROBIX_Retcode ended = TROBIX_OK;
      if (!cutBeforeLOBRow(ended)) return ended;
    }
    bool breakexecution = false;
    const TROBIX_Retcode step =
        sendLateBatchRequest(request, segment, datapart, session, inputcursor, firstrecord, lobtruncated,
                             breakexecution);
    if (step == TROBIX_SUCCESS_WITH_INFO) rc = step;
    if (step != TROBIX_OK && step != TROBIX_SUCCESS_WITH_INFO) return endBatchSequence(step);
    if (breakexecution || inputcursor >= rows) return endBatchSequence(rc);
    lobtruncated = false;
    firstrecord = inputcursor;
    const TROBIX_Retcode started = startLateBatchRequest(request, segment, datapart, session);
    if (started != TROBIX_OK) return endBatchSequence(started);
  }
}

TROBIX_Retcode PreparedStatement::sendBatchRowForLOB() {
  DataAtExecuteDescriptor& d = m_paramdata;
  RequestPacket request(*this);
  P::RequestSegment segment;
  P::ParametersPart datapart;
  d.takeRequest(request, segment, datapart);
  bool breakexecution = false;
  const TROBIX_Retcode step = sendLateBatchRequest(request, segment, datapart, d.session(),
                                                   d.inputcursor + 1, d.firstrecord, true, breakexecution, true);
  if (step != TROBIX_OK && step != TROBIX_SUCCESS_WITH_INFO) return step;
  return breakexecution ? TROBIX_NOT_OK : TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::finishLateBatchLOB(int& index, void*& address) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (d.isRowRefused()) {
    // The refused row's further LOB values are asked for and dropped too.
    if (!d.isLast()) return askNextBatchValue(index, address);
    d.endRefusedRow();
    return continueBatch(0, index, address);
  }
  ReplyPacket reply;
  const TROBIX_Retcode written = writeLOBForLateBinding(true, reply);
  const bool failed = written != TROBIX_OK && written != TROBIX_NEED_DATA;
  if (failed) failBatchRow(d.inputcursor);
  if (!d.isLast() && !failed) {
    d.collected.add(error());
    clearError();
    return askNextBatchValue(index, address);
  }
  // The rows of the request are counted by the reply that ran its last
  // one, also when it refused that row: the rows before it stand.
  bool breakexecution = false;
  TROBIX_Retcode rc = TROBIX_OK;
  if (d.needrowstatus && reply.isValid()) {
    d.needrowstatus = false;
    rc = evalBatchReply(reply, d.inputcursor + 1, d.firstrecord, false, breakexecution, false, true);
  }
  d.collected.add(error());
  clearError();
  // A failed LOB ends the sequence; the rows after it stay unsent.
  if (failed) return endBatchSequence(TROBIX_NOT_OK);
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return endBatchSequence(rc);
  if (breakexecution) return endBatchSequence(TROBIX_NOT_OK);
  return continueBatch(0, index, address);
}

TROBIX_Retcode PreparedStatement::sendLateBatchRequest(RequestPacket& request, P::RequestSegment& segment,
                                                      P::ParametersPart& datapart, ClientConnectionID session,
                                                      std::int64_t inputcursor, std::int64_t firstrecord,
                                                      bool lobtruncated, bool& breakexecution, bool handlelobwrite) {
  finishBatchPart(datapart, inputcursor, firstrecord);
  if (segment.ClosePart(datapart) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  count(DATAWRITESIZE_STMT, datapart.getLength());
  const TROBIX_Retcode step = executeBatchSendCommand(request, segment, session, inputcursor, firstrecord,
                                                      lobtruncated, breakexecution, handlelobwrite);
  if (step != TROBIX_OK && step != TROBIX_SUCCESS_WITH_INFO) return step;
  m_paramdata.collected.add(error());
  clearError();
  return step;
}

TROBIX_Retcode PreparedStatement::startLateBatchRequest(RequestPacket& request, P::RequestSegment& segment,
                                                       P::ParametersPart& datapart, ClientConnectionID& session) {
  // The next request goes where the statement's routing sends it now.
  session = m_parseinfo->selectPhysicalConnection(error());
  if (session == 0) return failNoSession(error());
  StatementID id;
  const TROBIX_Retcode chosen = statementIDFor(session, id);
  if (chosen != TROBIX_OK && chosen != TROBIX_SUCCESS_WITH_INFO) return chosen;
  const TROBIX_Retcode init = executeBatchInitPacket(request, id, segment, datapart, false, 0);
  return init == TROBIX_SUCCESS_WITH_INFO ? TROBIX_OK : init;
}

TROBIX_Retcode PreparedStatement::cutBatchRequest() {
  DataAtExecuteDescriptor& d = m_paramdata;
  RequestPacket request(*this);
  P::RequestSegment segment;
  P::ParametersPart datapart;
  d.takeRequest(request, segment, datapart);
  // The row, written so far, goes into the next request as it is: its
  // complete part (with the LOB data behind it) and its open part.
  const unsigned rowstart = d.rowstart;
  const unsigned complete = datapart.getLength() - rowstart;
  const unsigned char* row = datapart.getReadData() + rowstart;
  const std::vector<unsigned char> saved(row, row + complete + datapart.m_rowOffset);
  const unsigned previousrowoffset = datapart.m_previousrowoffset;
  const unsigned previouslength = datapart.m_previouslength;
  dropOpenRow(datapart);
  datapart.ShrinkLength(complete);
  bool breakexecution = false;
  const TROBIX_Retcode step = sendLateBatchRequest(request, segment, datapart, d.session(), d.inputcursor,
                                                   d.firstrecord, false, breakexecution);
  if (step != TROBIX_OK && step != TROBIX_SUCCESS_WITH_INFO) return endBatchSequence(step);
  if (breakexecution) return endBatchSequence(TROBIX_NOT_OK);
  RequestPacket next(*this);
  ClientConnectionID session = 0;
  const TROBIX_Retcode started = startLateBatchRequest(next, segment, datapart, session);
  if (started != TROBIX_OK) return endBatchSequence(started);
  while (datapart.addRawData(saved.data(), static_cast<unsigned>(complete)) != P::PI_OK ||
         datapart.commitCurrentRow() != P::PI_OK) {
    dropOpenRow(datapart);
    if (growRequestPacket(next, segment, datapart) != TROBIX_OK) return endBatchSequence(TROBIX_NOT_OK);
  }
  while (datapart.addRawData(saved.data() + complete, static_cast<unsigned>(saved.size() - complete)) != P::PI_OK) {
    if (growRequestPacket(next, segment, datapart) != TROBIX_OK) return endBatchSequence(TROBIX_NOT_OK);
  }
  datapart.m_previousrowoffset = previousrowoffset;
  datapart.m_previouslength = previouslength;
  // The fields of the row's LOB values, and the data already behind it.
  unsigned char* data = const_cast<unsigned char*>(datapart.getReadData());
  for (std::size_t k = 0; k < getWriteLOBCount(); ++k) {
    WriteLOB* writelob = getWriteLOB(k);
    if (writelob != nullptr && !writelob->isInWriteLOB() && writelob->hasDescriptor())
      writelob->moveExecuteField(data, rowstart);
  }
  d.park(next, segment, datapart, session);
  d.rowMovedToNewRequest(rowstart);
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::endBatchSequence(TROBIX_Retcode rc) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (d.collected.getTotalErrorCount() != 0) {
    d.collected.add(error());
    error().assign(d.collected);
  }
  if ((rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) && error() && !error().isWarning()) rc = TROBIX_NOT_OK;
  // A warning of any request of the sequence, each of which ended its own
  // call, is the result of the whole.
  if (rc == TROBIX_OK) {
    for (std::size_t i = 0; i < error().getTotalErrorCount(); ++i)
      if (error().getSeverity(i) == TROBIX_ERROR_SEVERITY_WARNING) rc = TROBIX_SUCCESS_WITH_INFO;
  }
  traceErroneousBatchRows();
  setErrorForEachBatchRowFailed(rc);
  return clearParamForReturn(rc);
}

}  // namespace TROBIX
