// Data at execute: values the application hands over piece by piece after
// execute answered TROBIX_NEED_DATA. The request of the row (or of the rows
// of an array up to the one asking) waits in m_paramdata while the pieces
// are appended straight into its Parameters part; the nextParameter after a
// row's last value sends it.
#include <cstring>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/lob/WriteLOB.hpp"
#include "Interfaces/TROBIX/impl/conversion/HostTypeFacts.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ParametersPart.hpp"
#include "viz/base/allocator.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

constexpr int kExecuteFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;

// The host types of LOB objects, which cannot be mixed with data at execute
// in one row.
bool isConflictLOBHostType(TROBIX_HostType type) { return isHostLOBType(type); }

}  // namespace

// ---- Public entries ----

TROBIX_Retcode PreparedStatement::nextParameter(short& index, void*& address) {
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    m_trace.nextParameter(false, 0);
    int wide = 0;
    const TROBIX_Retcode rc = nextParameterInternal(wide, address);
    if (rc == TROBIX_NEED_DATA) index = static_cast<short>(wide);
    return rc;
  });
}

TROBIX_Retcode PreparedStatement::nextParameterByIndex(int& index, void*& address) {
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    m_trace.nextParameter(true, index);
    const TROBIX_Retcode rc = nextParameterInternal(index, address);
    if (rc == TROBIX_NEED_DATA) m_trace.needData(index, address);
    return rc;
  });
}

TROBIX_Retcode PreparedStatement::putData(void* data, TROBIX_Length* lengthindicator) {
  return impl::guarded(*this, [&]() -> TROBIX_Retcode {
    if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
    dropWaitOfEndedTransaction();
    if (m_status != STATUS_PUTDATA && m_status != STATUS_PUTDATA_BATCH) {
      error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED);
      return TROBIX_NOT_OK;
    }
    clearError();
    m_trace.putData(m_paramdata.index(), lengthindicator, data, m_paramdata.inputcursor, m_rowstatusarray.size());
    return putDataInternal(data, lengthindicator);
  });
}

void PreparedStatement::clearParamData() {
  m_status = STATUS_OTHER;
  m_paramdata.end();
}

TROBIX_Retcode PreparedStatement::clearParamForReturn(TROBIX_Retcode rc) {
  clearParamData();
  clearLOBState();
  return rc;
}

void PreparedStatement::awaitData(StatementStatus status) {
  {
    std::lock_guard<std::mutex> lock(m_waitinglock);
    if (m_parseinfo == nullptr) {
      m_waitingsql.clear(TROBIX_StringEncodingType::UTF8);
    } else {
      m_waitingsql.set(m_parseinfo->getSQL());
    }
  }
  // Stamped before the state shows: a reader that sees the wait sees its
  // transaction and its text.
  m_awaitingsince = getConnection()->transaction().count();
  m_status = status;
}

bool PreparedStatement::awaitsDataIn(std::int64_t transactioncount) const {
  const StatementStatus status = m_status.load();
  return status >= STATUS_PARAMDATA && status <= STATUS_KEEP && m_awaitingsince.load() == transactioncount;
}

bool PreparedStatement::appendWaitingSQL(EncodedString& text) const {
  std::lock_guard<std::mutex> lock(m_waitinglock);
  return text.append(m_waitingsql);
}

bool PreparedStatement::waitEnded(StatementStatus status) const {
  if (status < STATUS_PARAMDATA || status > STATUS_KEEP) return false;
  // In autocommit every statement ends a transaction; none holds the wait.
  const Connection& connection = *getConnection();
  return !connection.getAutoCommit() && !awaitsDataIn(connection.transaction().count());
}

void PreparedStatement::dropWaitOfEndedTransaction() {
  if (!waitEnded(m_status.load())) return;
  // The handles the application holds become invalid: their values went
  // with the transaction.
  static_cast<void>(clearParamForReturn(TROBIX_OK));  // passes its argument through
}

void* PreparedStatement::dataAddress(unsigned position, std::int64_t row) const {
  return Conversion::impl::rowData(m_parameters[position - 1], row, static_cast<TROBIX_Length>(m_bindingtype));
}

// ---- The steps by state ----

TROBIX_Retcode PreparedStatement::nextParameterInternal(int& index, void*& address) {
  if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  clearError();
  dropWaitOfEndedTransaction();
  switch (m_status) {
    case STATUS_PARAMDATA:
      return nextParameterParamData(index, address);
    case STATUS_PUTDATA:
      return nextParameterPutData(index, address);
    case STATUS_PARAMDATA_BATCH:
      return nextParameterParamDataBatch(index, address);
    case STATUS_PUTDATA_BATCH:
      return nextParameterPutDataBatch(index, address);
    default:
      error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED);
      return TROBIX_NOT_OK;
  }
}

TROBIX_Retcode PreparedStatement::nextParameterParamData(int& index, void*& address) {
  DataAtExecuteDescriptor& d = m_paramdata;
  Connection& connection = *getConnection();
  d.clear();
  if (connection.getRequestPacket(d.requestpacket, error(), 0) != TROBIX_OK) return clearParamForReturn(TROBIX_NOT_OK);
  bool localonly = false;
  const ClientConnectionID session = selectRoutedSession(localonly);
  // The choice may be tried again: the sequence stays where it was.
  if (session == 0) return failNoSession(error());
  StatementID id;
  const TROBIX_Retcode chosen = statementIDFor(session, id);
  if (chosen != TROBIX_OK && chosen != TROBIX_SUCCESS_WITH_INFO) return chosen;
  if (resetResults(true, true) != TROBIX_OK) return clearParamForReturn(TROBIX_NOT_OK);
  clearError();
  m_trace.execute(id, getConnection()->getAutoCommit());
  if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;

  const bool autocommit = connection.getAutoCommit();
  const bool scrollInsensitive =
      m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE && connection.settings().getResultSetIsScrollable();
  if (!d.openExecuteSegment(connection, id.m_cstamp, autocommit, scrollInsensitive)) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  if (d.requestsegment.AddStatementIDPart(id.m_statementid) != P::PI_OK ||
      d.requestsegment.AddPart(P::PartKind_Parameters, d.datapart) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return clearParamForReturn(TROBIX_NOT_OK);
  }
  d.requestsegment.setAutoCommit(autocommit);
  d.requestsegment.setExecuteLocally(localonly);

  const TROBIX_Retcode filled = executeFillDirectData(1);
  if (filled == TROBIX_NOT_OK || filled == TROBIX_OVERFLOW) return clearParamForReturn(filled);
  // The indicators were changed after TROBIX_NEED_DATA: nothing is asked
  // for, and a request built now would not be the one announced.
  if (d.empty()) {
    error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED);
    return clearParamForReturn(TROBIX_NOT_OK);
  }
  m_status = STATUS_PUTDATA;
  if (d.next(index, error(), *this) != TROBIX_OK) return clearParamForReturn(TROBIX_NOT_OK);
  index = d.index();
  address = dataAddress(static_cast<unsigned>(index), 0);
  return TROBIX_NEED_DATA;
}

TROBIX_Retcode PreparedStatement::nextParameterPutData(int& index, void*& address) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (!d.putdatasuccess) {
    error().setRuntimeError(*this, TROBIX_ERR_PARAMETER_NOT_SET_I, d.index());
    return clearParamForReturn(TROBIX_NOT_OK);
  }
  TROBIX_Retcode rc = closeCurrentPutData(false);
  if (rc != TROBIX_OK) return clearParamForReturn(rc);
  const unsigned closed = static_cast<unsigned>(d.index());
  const bool closedLOB = m_parseinfo->getParameterTranslator(closed)->isLOBType();
  if (d.isLast()) {
    // The execute went when a LOB did not fit: its last requests go now.
    if (d.status == DataAtExecuteDescriptor::WRITELOB) return clearParamForReturn(writeLOBForLateBinding(true));
    if (!closedLOB) {
      rc = executeFillDirectData(closed + 1);
      // A parameter that asks for data now was not announced.
      if (rc == TROBIX_NEED_DATA) {
        error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED);
        rc = TROBIX_NOT_OK;
      }
      if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC) return clearParamForReturn(rc);
    }
    d.datapart.setArgumentCount(1);
    // Cannot fail: each field of the row went in only after its room was checked.
    (void)d.datapart.commitCurrentRow();
    return clearParamForReturn(executeForLateBinding());
  }
  if (d.status == DataAtExecuteDescriptor::WRITELOB) {
    rc = writeLOBForLateBinding(true);
    if (rc != TROBIX_OK && rc != TROBIX_NEED_DATA) return clearParamForReturn(rc);
    if (d.next(index, error(), *this) != TROBIX_OK) return clearParamForReturn(TROBIX_NOT_OK);
    index = d.index();
    address = dataAddress(static_cast<unsigned>(index), 0);
    return TROBIX_NEED_DATA;
  }
  if (d.next(index, error(), *this) != TROBIX_OK) return clearParamForReturn(TROBIX_NOT_OK);
  if (!closedLOB && closed < m_parseinfo->getParameterCount()) {
    rc = executeFillDirectData(closed + 1);
    if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC && rc != TROBIX_NEED_DATA) return clearParamForReturn(rc);
  }
  index = d.index();
  address = dataAddress(static_cast<unsigned>(index), 0);
  return TROBIX_NEED_DATA;
}

TROBIX_Retcode PreparedStatement::nextParameterParamDataBatch(int& index, void*& address) {
  m_status = STATUS_PUTDATA_BATCH;
  return askNextBatchValue(index, address);
}

TROBIX_Retcode PreparedStatement::askNextBatchValue(int& index, void*& address) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (d.next(index, error(), *this) != TROBIX_OK) return endBatchSequence(TROBIX_NOT_OK);
  index = d.index();
  address = dataAddress(static_cast<unsigned>(index), d.inputcursor);
  return TROBIX_NEED_DATA;
}

TROBIX_Retcode PreparedStatement::nextParameterPutDataBatch(int& index, void*& address) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (!d.putdatasuccess) {
    error().setRuntimeError(*this, TROBIX_ERR_PARAMETER_NOT_SET_I, d.index());
    return endBatchSequence(TROBIX_NOT_OK);
  }
  TROBIX_Retcode rc = closeCurrentPutData(true);
  if (rc != TROBIX_OK) return endBatchSequence(rc);
  const unsigned closed = static_cast<unsigned>(d.index());
  const bool closedLOB = m_parseinfo->getParameterTranslator(closed)->isLOBType();
  // The row's request went with a LOB that was not complete.
  if (d.status == DataAtExecuteDescriptor::WRITELOB) return finishLateBatchLOB(index, address);
  if (d.status != DataAtExecuteDescriptor::EXECUTE) {
    error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "mix large objects direct and with DATA_AT_EXEC",
                            "Interfaces/TROBIX/impl/PreparedStatement", __LINE__);
    return endBatchSequence(TROBIX_NOT_OK);
  }
  if (d.isLast()) {
    // The rest of the row follows the value just closed; after a LOB or the
    // last parameter the row is complete.
    const unsigned start = closedLOB || closed == m_parseinfo->getParameterCount() ? 0 : closed;
    return continueBatch(start, index, address);
  }
  const unsigned following = static_cast<unsigned>(d.nextindex());
  const bool followingLOB = m_parseinfo->getParameterTranslator(following)->isLOBType();
  if (!closedLOB && (!followingLOB || d.isLastIntegral())) {
    // The values bound now up to the next one asked for.
    RequestPacket request(*this);
    DataAtExecuteDescriptor::movePacket(d.requestpacket, request);
    std::int64_t cursor = d.inputcursor;
    bool lobtruncated = false;
    rc = executeBatchFillData(request, d.requestsegment, d.datapart, cursor, d.firstrecord,
                              getConnection()->features().getMaxNumberOfRecordsInBatch(), lobtruncated, closed,
                              following);
    DataAtExecuteDescriptor::movePacket(request, d.requestpacket);
    if (rc == TROBIX_NEED_DATA) return nextParameterInternal(index, address);
    // The indicators were changed after TROBIX_NEED_DATA: the value asked
    // for next is no longer announced.
    if (rc == TROBIX_OK) {
      error().setRuntimeError(*this, TROBIX_ERR_SQLCMD_NO_DATA_EXPECTED);
      rc = TROBIX_NOT_OK;
    }
    return endBatchSequence(rc);
  }
  return askNextBatchValue(index, address);
}

// ---- Pieces ----

TROBIX_Retcode PreparedStatement::putDataInternal(void* data, TROBIX_Length* lengthindicator) {
  DataAtExecuteDescriptor& d = m_paramdata;
  const bool batch = m_status == STATUS_PUTDATA_BATCH;
  const auto fail = [&](TROBIX_Retcode rc) { return batch ? endBatchSequence(rc) : clearParamForReturn(rc); };
  const int position = d.index();
  if (d.integralfinished) {
    error().setRuntimeError(*this, TROBIX_ERR_NOPIECEWISE_DATA_WRITE_I, position);
    return fail(TROBIX_NOT_OK);
  }
  if (d.nullordefault) {
    error().setRuntimeError(*this, TROBIX_ERR_NONULLDATAAPPEND_I, position);
    return fail(TROBIX_NOT_OK);
  }
  Conversion::Translator* translator = m_parseinfo->getParameterTranslator(static_cast<unsigned>(position));
  const Parameter& parameter = m_parameters[static_cast<std::size_t>(position - 1)];
  const bool lob = translator->isLOBType();
  if (d.dropPieceOfRefusedRow()) return TROBIX_OK;
  if (lob && d.lastwritelob == nullptr) {
    d.lastwritelob = getWriteLOB(static_cast<std::uint32_t>(position), d.inputcursor + 1);
    if (d.lastwritelob == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_LOB);
      return fail(TROBIX_NOT_OK);
    }
  }
  if (d.status == DataAtExecuteDescriptor::WRITELOB) return putDataLate(*translator, parameter, data, lengthindicator);
  if (lob) {
    // The plain values of the row are complete.
    if (d.isFirstLOB()) (void)d.datapart.commitCurrentRow();
    const TROBIX_Retcode rc =
        translator->putData(d.datapart, data, lengthindicator, parameter, d.currentreadoffset, d.nullordefault,
                            d.integralfinished, *this, parameter.m_scale, d.lastwritelob, false);
    if (error() && !error().isWarning()) return fail(rc == TROBIX_OK ? TROBIX_NOT_OK : rc);
    TROBIX_Retcode left = rc;
    if (left == TROBIX_DATA_TRUNC && batch && d.inputcursor > d.firstrecord) {
      // The rows before this one go in a request of their own: sent with a
      // LOB that goes on, they would be counted only once it completes, and
      // a failure before that would leave them stored but unreported. The
      // row and what it has of its LOB data move to the next request.
      const TROBIX_Retcode cut = cutBatchRequest();
      if (cut != TROBIX_OK) return cut;
      left = d.lastwritelob->transferStream(d.datapart, *this, false);
      if (left != TROBIX_OK && left != TROBIX_DATA_TRUNC) return fail(TROBIX_NOT_OK);
    }
    if (left == TROBIX_DATA_TRUNC && batch) {
      // The request goes with the row, and the rest of the value after it
      // in WriteLOB requests: memory stays at a packet however large the
      // values and however many the rows.
      const TROBIX_Retcode sent = sendBatchRowForLOB();
      if (sent != TROBIX_OK) return fail(sent == TROBIX_NEED_DATA ? TROBIX_NOT_OK : sent);
    } else if (rc == TROBIX_DATA_TRUNC && !batch) {
      // The rest goes in WriteLOB requests once the execute has named the
      // LOB: the request goes now.
      d.datapart.setArgumentCount(1);
      // Cannot fail: as above, the row lies within the room already checked.
      (void)d.datapart.commitCurrentRow();
      const TROBIX_Retcode sent = executeForLateBinding();
      if (sent != TROBIX_OK && sent != TROBIX_SUCCESS_WITH_INFO && sent != TROBIX_NEED_DATA)
        return fail(TROBIX_NOT_OK);
    }
    if (!error()) d.putdatasuccess = true;
    return TROBIX_OK;
  }
  const bool continues = d.beginPiece(position);
  for (;;) {
    TROBIX_Length offset = continues ? -1 : d.currentreadoffset;
    const TROBIX_Retcode rc =
        translator->putData(d.datapart, data, lengthindicator, parameter, offset, d.nullordefault,
                            d.integralfinished, *this, parameter.m_scale, d.lastwritelob, true);
    if (error() && !error().isWarning()) return fail(rc == TROBIX_OK ? TROBIX_NOT_OK : rc);
    if (rc != TROBIX_BUFFER_FULL) break;
    if (batch && d.inputcursor > d.firstrecord) {
      // The rows before this one go out; this one moves to a new request,
      // the fields of its LOB values bound now with it.
      const TROBIX_Retcode cut = cutBatchRequest();
      if (cut != TROBIX_OK) return cut;
      continue;
    }
    // A value that does not fit a request of its row alone doubles it.
    if (growRequestPacket(d.requestpacket, d.requestsegment, d.datapart) != TROBIX_OK) return fail(TROBIX_NOT_OK);
  }
  d.endPiece();
  if (!error()) d.putdatasuccess = true;
  return TROBIX_OK;
}

// ---- The single row ----

TROBIX_Retcode PreparedStatement::executeFillDirectData(unsigned startindex) {
  DataAtExecuteDescriptor& d = m_paramdata;
  if (!d.datapart.isValid()) return TROBIX_NOT_OK;
  bool firstcall = startindex == 1;
  bool lobseen = false;
  bool dataatexecute = false;
  const unsigned parameters = m_parseinfo->getParameterCount();
  const auto failRow = [this](ErrorCode code, unsigned position) {
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    error().setRuntimeError(*this, code, static_cast<int>(position));
    return TROBIX_NOT_OK;
  };
  for (unsigned i = startindex; i <= parameters; ++i) {
    Conversion::Translator* translator = m_parseinfo->getParameterTranslator(i);
    if (!translator->isInput()) continue;
    if (i > m_parameters.size()) return failRow(TROBIX_ERR_PARAMETER_NOT_SET_I, i);
    const Parameter& parameter = m_parameters[i - 1];
    if (!isDataAtExecute(parameter.m_lengthindicator)) {
      if (isConflictLOBHostType(parameter.m_hosttype)) {
        if (dataatexecute) return failRow(TROBIX_ERR_LOB_NOT_ALLOWED_I, i);
        lobseen = true;
      }
      if (!translator->isLOBType()) {
        TROBIX_Retcode rc;
        while ((rc = translator->translateInput(d.datapart, parameter, *this, 0, 0, kDefaultScale)) ==
               TROBIX_BUFFER_FULL) {
          if (growRequestPacket(d.requestpacket, d.requestsegment, d.datapart) != TROBIX_OK) return TROBIX_NOT_OK;
        }
        if (rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW) {
          if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
          return rc;
        }
        continue;
      }
    } else {
      if (lobseen) return failRow(TROBIX_ERR_DATA_AT_EXECUTE_NOT_ALLOWED_I, i);
      if (firstcall) {
        firstcall = false;
        for (unsigned j = i; j <= parameters && j <= m_parameters.size(); ++j) {
          const Parameter& later = m_parameters[j - 1];
          if (j > i && isConflictLOBHostType(later.m_hosttype))
            return failRow(TROBIX_ERR_DATA_AT_EXECUTE_NOT_ALLOWED_I, j);
          if (!m_parseinfo->getParameterTranslator(j)->isInput() || !isDataAtExecute(later.m_lengthindicator))
            continue;
          if (m_parseinfo->getParameterTranslator(j)->isLOBType()) {
            d.addLOBParameter(j);
          } else {
            d.addParameter(j);
          }
        }
      }
      // The rest of the row waits for this value.
      if (!translator->isLOBType()) return TROBIX_OK;
      dataatexecute = true;
    }
    // A LOB's field, its data after the row or later.
    TROBIX_Retcode rc;
    while ((rc = addLOBField(d.datapart, *translator, parameter, 0, 0)) == TROBIX_BUFFER_FULL) {
      if (growRequestPacket(d.requestpacket, d.requestsegment, d.datapart) != TROBIX_OK) return TROBIX_NOT_OK;
      clearError();
    }
    if (rc != TROBIX_OK) {
      if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
      return TROBIX_NOT_OK;
    }
  }
  d.datapart.setArgumentCount(1);
  while (d.datapart.commitCurrentRow() != P::PI_OK) {
    if (growRequestPacket(d.requestpacket, d.requestsegment, d.datapart) != TROBIX_OK) return TROBIX_NOT_OK;
  }
  TROBIX_Retcode result = TROBIX_OK;
  if (hasWriteLOBs()) {
    // What fits of the LOB values bound now; a LOB asked for stops it.
    const TROBIX_Retcode lobs = handleLOBsForExecute(d.datapart);
    if (lobs == TROBIX_NOT_OK) result = lobs;
  }
  if (result == TROBIX_OK) count(DATAWRITESIZE_STMT, d.datapart.getLength());
  return result;
}

TROBIX_Retcode PreparedStatement::addLOBField(P::ParametersPart& parameters, Conversion::Translator& translator,
                                             const Parameter& parameter, TROBIX_Length row, TROBIX_Length rowsize) {
  if (!isDataAtExecute(Conversion::impl::rowIndicator(parameter, row, rowsize))) {
    const TROBIX_Retcode rc = translator.translateInput(parameters, parameter, *this, row, rowsize, kDefaultScale);
    if (rc != TROBIX_OK) return rc;
  }
  return addLOBParameter(parameters, translator, parameter, row);
}

TROBIX_Retcode PreparedStatement::executeForLateBinding() {
  DataAtExecuteDescriptor& d = m_paramdata;
  Connection& connection = *getConnection();
  const bool autocommit = connection.getAutoCommit();
  if (d.requestsegment.ClosePart(d.datapart) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  d.requestsegment.setAutoCommit(autocommit);
  m_lastexecautocommit = autocommit;
  if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_SUCCESS_NO_INFO;
  ReplyPacket reply;
  // Never repeated: the pieces handed over are not kept for a second send.
  const Connection::ExecutionFlags flags = executeFlags(kExecuteFlags);
  bool receiveFailed = false;
  // Chosen before the application handed its data over, the session joins
  // the transaction the record holds as the request goes out.
  const TROBIX_Retcode rc =
      enlistedRoundTrip(d.session(), d.requestpacket, reply, flags, error(), receiveFailed);
  if ((rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) || (error() && !error().isWarning())) {
    if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
    const int code = error().getTotalErrorCount() != 0 ? error().getErrorCode() : 0;
    return isOverflowNumber(code) ? TROBIX_OVERFLOW : TROBIX_NOT_OK;
  }
  TROBIX_Retcode finalrc = rc;
  if (error().getTotalErrorCount() != 0 && error().isWarning()) finalrc = TROBIX_SUCCESS_WITH_INFO;
  const bool query = m_parseinfo->isQuery();
  // A query's result set and a call's output values come as from execute.
  const TROBIX_Retcode evaluated = evaluateReply(reply, query, false);
  if (evaluated == TROBIX_NOT_OK) return evaluated;
  if (!query) {
    d.status = DataAtExecuteDescriptor::WRITELOB;
    if (m_parseinfo->hasLOB()) {
      const TROBIX_Retcode written = writeLOBsLate(reply, false, true);
      if (written != TROBIX_OK && written != TROBIX_NEED_DATA) {
        if (!m_rowstatusarray.empty()) m_rowstatusarray[0] = TROBIX_EXECUTE_FAILED;
        return TROBIX_NOT_OK;
      }
    }
  }
  return evaluated != TROBIX_OK ? evaluated : finalrc;
}

// ---- Requests ----

TROBIX_Retcode PreparedStatement::growRequestPacket(RequestPacket& request, P::RequestSegment& segment,
                                                    P::ParametersPart& datapart) {
  const std::uint64_t size = std::uint64_t{request.getVarPartSize()} + P::kPacketHeaderSize;
  if (!request.isValid() || size * 2 > 0xFFFFFFFFu) {
    error().setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
    return TROBIX_NOT_OK;
  }
  const unsigned grown = static_cast<unsigned>(size * 2);
  unsigned char* old = reinterpret_cast<unsigned char*>(request.GetRawPacket());
  unsigned char* buffer = static_cast<unsigned char*>(request.allocator.allocate(grown));
  std::memcpy(buffer, old, static_cast<std::size_t>(size));
  const std::ptrdiff_t partAt =
      datapart.isValid() ? reinterpret_cast<unsigned char*>(datapart.GetRawPart()) - old : -1;
  request.allocator.deallocate(request.releaseBuffer());
  request.ReplaceRawPacketPointer(reinterpret_cast<P::RawPacket*>(buffer), grown);
  segment = request.getFirstSegment();
  if (partAt >= 0) {
    P::ParametersPart moved(reinterpret_cast<P::RawPart*>(buffer + partAt));
    moved.m_fielddataoffset = datapart.m_fielddataoffset;
    moved.m_fieldsize = datapart.m_fieldsize;
    moved.m_rowOffset = datapart.m_rowOffset;
    moved.m_previousrowoffset = datapart.m_previousrowoffset;
    moved.m_previouslength = datapart.m_previouslength;
    datapart = moved;
    // The LOB fields of the row moved with it.
    unsigned char* data = const_cast<unsigned char*>(datapart.getReadData());
    for (std::size_t k = 0; k < getWriteLOBCount(); ++k) {
      WriteLOB* writelob = getWriteLOB(k);
      if (writelob != nullptr && !writelob->isInWriteLOB() && writelob->hasDescriptor())
        writelob->updateDescriptorPtr(data);
    }
  }
  return TROBIX_OK;
}

}  // namespace TROBIX
