#include "Interfaces/TROBIX/impl/statement/BatchStream.hpp"

#include <cstring>
#include <utility>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/conversion/Parameter.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/RowsAffectedCounts.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementExecutionContext.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

constexpr int kStreamFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;

// Never EXECUTE_REPEATABLE: a lost reply may have run its rows.
Connection::ExecutionFlags streamFlags(const PreparedStatement& statement) {
  return statement.executeFlags(kStreamFlags);
}

// Frees the packet's buffer, if it still has one (a reply that fit took it).
void freeBuffer(RequestPacket& packet) {
  void* buffer = packet.releaseBuffer();
  if (buffer != nullptr) packet.allocator.deallocate(buffer);
}

}  // namespace

BatchStream::BatchStream(StatementExecutionContext& context, ClientConnectionID clientConnectionID, bool autocommit)
    : ConnectionItem(*context.getConnection()),
      m_context(context),
      m_clientconnectionid(clientConnectionID),
      m_volumeid(context.getConnection()->getPhysicalConnections().getVolumeID(clientConnectionID)),
      m_autocommit(autocommit),
      m_packetA(RuntimeItem(context.getConnection()->runtime, getAllocator())),
      m_packetB(RuntimeItem(context.getConnection()->runtime, getAllocator())),
      m_requestpacket(&m_packetA),
      m_sentpacket(&m_packetB),
      m_currentstatus(context.getConnection()->runtime, getAllocator()),
      m_sentstatus(context.getConnection()->runtime, getAllocator()),
      m_rowerror(context.getConnection()->runtime.createSpinlock(getAllocator()), getAllocator()),
      m_packeterror(context.getConnection()->runtime.createSpinlock(getAllocator()), getAllocator()) {}

BatchStream::~BatchStream() {
  if (m_overflowdata != nullptr) getAllocator().deallocate(m_overflowdata);
  keepBuffer(m_sparebuffer, m_sparesize);
  for (RequestPacket* packet : {&m_packetA, &m_packetB}) {
    const std::uint32_t size = packet->getVarPartSize() + P::kPacketHeaderSize;
    keepBuffer(packet->releaseBuffer(), size);
  }
  m_replypacket.release();
}

void BatchStream::keepBuffer(void* buffer, std::uint32_t size) {
  // Reading the packet size takes a snapshot of the connection's sessions:
  // not to be paid for a packet that holds no buffer.
  if (buffer == nullptr) return;
  m_context.getStatement()->m_splitbuffers.giveBack(buffer, size, getConnection()->getPacketSize());
}

bool BatchStream::takeKeptBuffer() {
  const std::uint64_t size = getConnection()->getPacketSize();
  void* buffer = m_context.getStatement()->m_splitbuffers.take(size);
  if (buffer == nullptr) return false;
  m_requestpacket->adoptBuffer(buffer, size);
  return true;
}

TROBIX_Retcode BatchStream::putRow(std::int64_t row, std::uint32_t startindex) {
  Connection& connection = *getConnection();
  if (m_parameterdata.isValid()) {
    if (m_parameterdata.getArgumentCount() >= connection.features().getMaxNumberOfRecordsInBatch())
      return handleBufferFull(row, 1);
  } else {
    m_rowerror.clear();
    const TROBIX_Retcode rc = initializeRequest(m_rowerror);
    if (rc != TROBIX_OK) return handleRowError(row, m_rowerror, rc);
  }
  PreparedStatement& statement = *m_context.getStatement();
  const TROBIX_Length rowsize = static_cast<TROBIX_Length>(statement.getBindingType());
  const TROBIX_Length index = row - 1;
  const bool plain = m_context.hasPlainRows();
  for (const StatementExecutionContext::Input& input : m_context.getInputs()) {
    if (input.index < startindex) continue;
    Conversion::Translator* translator = input.translator;
    const Parameter& parameter = *input.parameter;
    if (!plain) {
      if (isDataAtExecute(Conversion::impl::rowIndicator(parameter, index, rowsize)))
        return initializeDataAtExecute(row, input.index);
      if (translator->isLOBType() || isHostLOBType(parameter.m_hosttype)) {
        // The selector keeps LOBs on the one-stream road.
        m_rowerror.setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "\"LOB handling\"",
                                   "Interfaces/TROBIX/impl/BatchStream", 166);
        return handleRowError(row, m_rowerror, TROBIX_NOT_OK);
      }
    }
    const TROBIX_Retcode rc = translator->translateInput(m_parameterdata, parameter, statement, index, rowsize,
                                                         PreparedStatement::kDefaultScale);
    // A row that did not fit is put again, and traced then.
    if (rc != TROBIX_BUFFER_FULL) {
      if (TraceOStream* os = connectionTraceStream(statement.runtime, kTraceSql))
        statement.m_trace.inputValue(*os, input.index, rc, index);
    }
    if (rc == TROBIX_OK) continue;
    if (rc == TROBIX_BUFFER_FULL) return handleBufferFull(row, input.index);
    if (rc == TROBIX_NOT_OK || rc == TROBIX_OVERFLOW) {
      // The translators write into the statement's list; the row keeps it.
      m_rowerror.add(statement.error());
      statement.clearError();
      return handleRowError(row, m_rowerror, rc);
    }
    // A truncation leaves the row as it is; its warning goes to no row.
    if (statement.error().getTotalErrorCount() != 0) statement.clearError();
  }
  if (m_parameterdata.commitCurrentRow() != P::PI_OK) return handleBufferFull(row, 1);
  m_parameterdata.incrementArgumentCount();
  m_currentstatus.addRow(row);
  ++m_processed_rows;
  return TROBIX_OK;
}

TROBIX_Retcode BatchStream::continueRow(std::int64_t row) {
  if (m_overflowindex == 0) return putRow(row, 1);
  m_rowerror.clear();
  const TROBIX_Retcode rc = initializeRequest(m_rowerror);
  if (rc != TROBIX_OK) {
    m_overflowindex = 0;
    return handleRowError(row, m_rowerror, rc);
  }
  std::uint32_t startindex = m_overflowindex;
  m_overflowindex = 0;
  if (m_parameterdata.getRemainingBytes() >= m_overflowsize) {
    std::memcpy(m_parameterdata.getWriteData(), m_overflowdata, m_overflowsize);
    m_parameterdata.m_rowOffset = m_overflowsize;
  } else {
    startindex = 1;
  }
  return putRow(row, startindex);
}

TROBIX_Retcode BatchStream::send() {
  TROBIX_TRACE_METHOD(this, "BatchStream::send");
  const int rows = m_parameterdata.getArgumentCount();
  m_context.updateChunkLength(static_cast<std::uint32_t>(rows));
  // Cannot fail: the rows end on a multiple of 8 within the packet (see
  // initializeRequest), so the padding always has its room.
  if (m_segment.isValid() && m_parameterdata.isValid()) (void)m_segment.ClosePart(m_parameterdata);
  m_requestmessagetype = m_segment.isValid() ? P::MessageType_Execute : P::MessageType_Nil;
  const TROBIX_Retcode rc =
      getConnection()->sqlasend(m_clientconnectionid, *m_requestpacket, streamFlags(*m_context.getStatement()), m_packeterror);
  // The request sent becomes the one in flight; the next is built in the other buffer.
  std::swap(m_requestpacket, m_sentpacket);
  m_currentstatus.swapWith(m_sentstatus);
  m_segment = P::RequestSegment();
  m_parameterdata = P::ParametersPart();
  m_packetsize = 0;
  if (rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO) {
    m_receivepending = true;
    return rc;
  }
  freeBuffer(*m_sentpacket);
  return handlePacketError(m_sentstatus, m_packeterror);
}

TROBIX_Retcode BatchStream::receive(bool& abort) {
  TROBIX_TRACE_METHOD(this, "BatchStream::receive");
  abort = false;
  if (!m_receivepending) {
    m_packeterror.clear();
    m_packeterror.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    abort = true;
    return handlePacketError(m_sentstatus, m_packeterror);
  }
  const TROBIX_Retcode rc = getConnection()->sqlareceive(m_clientconnectionid, *m_sentpacket, m_replypacket,
                                                         streamFlags(*m_context.getStatement()), m_requestmessagetype, m_autocommit,
                                                         m_packeterror);
  m_receivepending = false;
  TROBIX_Retcode result;
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) {
    abort = true;
    result = handlePacketError(m_sentstatus, m_packeterror);
  } else {
    result = evaluateReply(m_packeterror, abort);
  }
  // The buffer the reply came back in serves the next request.
  std::uint32_t size = 0;
  void* buffer = m_replypacket.detachPacketBuffer(size);
  if (buffer != nullptr) {
    keepBuffer(m_sparebuffer, m_sparesize);
    m_sparebuffer = buffer;
    m_sparesize = size;
  }
  freeBuffer(*m_sentpacket);
  return result;
}

TROBIX_Retcode BatchStream::evaluateReply(Error& e, bool& abort) {
  const P::ReplySegment segment = m_replypacket.isValid() ? m_replypacket.GetFirstSegment() : P::ReplySegment();
  if (!segment.isValid()) {
    e.setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    abort = true;
    return handlePacketError(m_sentstatus, e);
  }
  // A reply that cannot be an answer to the rows sent ends its session: the
  // rows fail with that cause first (the stream runs outside autocommit, so
  // they went with the transaction).
  const auto refuse = [&](const char* reason) {
    e.clear();
    const TROBIX_Retcode ended = getConnection()->endSessionForUnansweredRequest(
        m_clientconnectionid, "reply", reason, e, streamFlags(*m_context.getStatement()));
    (void)ended;  // always TROBIX_NOT_OK: the rows fail with the error in `e`
    abort = true;
    return handlePacketError(m_sentstatus, e);
  };
  // Rows counted by a reply of another kind of statement would pass for
  // this one's: the reply answers nothing sent.
  if (!m_context.getStatement()->replyAnswersPrepare(segment)) return refuse(PreparedStatement::kOtherKindReply);
  const P::Part affected = segment.FindPart(P::PartKind_RowsAffected);
  if (affected.isValid()) {
    const int counted = affected.getArgumentCount();
    const int sent = static_cast<int>(m_sentstatus.getSentRows());
    // Entries are read only inside the part, and none may be below -3.
    if (!impl::rowsAffectedCountsHold(P::RowsAffectedPart(affected))) return refuse(PreparedStatement::kBrokenCounts);
    // Also a reply with row errors must count every row sent.
    if (counted != sent) return refuse(PreparedStatement::kMiscountedRows);
  }
  const bool succeeded = e.getTotalErrorCount() == 0 || e.getErrorCode(0) == 0 ||
                         e.getSeverity(0) == TROBIX_ERROR_SEVERITY_WARNING;
  if (succeeded && affected.isValid() && !m_sentstatus.anyFailed(affected)) {
    m_context.takeRowsAffected(m_sentstatus, affected);
    return TROBIX_OK;
  }
  // A reply that names no error for a row it failed: the row fails with
  // -10511 ("No error available for given row number"), never with a
  // warning the reply carried, nor as a row not processed.
  if (succeeded && affected.isValid()) {
    m_rowerror.clear();
    m_sentstatus.updateRowsAffected(affected, m_rowerror, *this);
    m_context.takeResults(m_sentstatus);
    return TROBIX_NOT_OK;
  }
  // A reply that succeeded says nothing of the rows the server ran.
  if (succeeded) return refuse(PreparedStatement::kNoCounts);
  if (!affected.isValid()) return handlePacketError(m_sentstatus, e);
  m_sentstatus.updateRowsAffected(affected, e, *this);
  m_context.takeResults(m_sentstatus);
  return TROBIX_NOT_OK;
}

void BatchStream::finish() {
  TROBIX_TRACE_METHOD(this, "BatchStream::finish");
  if (m_parameterdata.isValid()) m_parameterdata.setLastPart();
}

void BatchStream::abort() {
  TROBIX_TRACE_METHOD(this, "BatchStream::abort");
  if (!m_currentstatus.isEmpty()) {
    m_packeterror.clear();
    m_packeterror.setRuntimeError(*this, TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR);
    // Always TROBIX_NOT_OK: what counts is that the rows are marked failed.
    (void)handlePacketError(m_currentstatus, m_packeterror);
  }
  resetRequest();
}

TROBIX_Retcode BatchStream::handleRowError(std::int64_t row, const Error& error, TROBIX_Retcode rc) {
  m_context.addErrorRow(row, error);
  // Row errors are gathered only on their way to the context.
  m_rowerror.clear();
  dropOpenRow();
  return rc;
}

TROBIX_Retcode BatchStream::initializeDataAtExecute(std::int64_t, std::uint32_t) {
  // Not served on this road (the selector keeps such arrays on one stream):
  // the row ends without a result and fails with error 119.
  dropOpenRow();
  return TROBIX_NOT_OK;
}

TROBIX_Retcode BatchStream::initializeRequest(Error& error) {
  TROBIX_TRACE_METHOD(this, "BatchStream::initializeRequest");
  // The execution holds the round-trip lock, under which preparing the
  // statement on a session may not join it to a transaction (the join
  // takes the status lock, which comes first). Only a transaction that
  // ended under the execution asks for a join; its rows fail then anyway,
  // so no request is built for them.
  if (m_context.transactionEnded()) {
    error.setRuntimeError(*this, TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR);
    resetRequest();
    return TROBIX_NOT_OK;
  }
  Connection& connection = *getConnection();
  PreparedStatement& statement = *m_context.getStatement();
  if (m_packetsize == 0 && m_sparebuffer != nullptr && m_sparesize == connection.getPacketSize()) {
    m_requestpacket->adoptBuffer(m_sparebuffer, m_sparesize);
    m_sparebuffer = nullptr;
  } else if (m_packetsize == 0 && takeKeptBuffer()) {
    // A buffer an earlier execution of the statement left.
  } else if (connection.getRequestPacket(*m_requestpacket, error, m_packetsize) != TROBIX_OK) {
    resetRequest();
    return TROBIX_NOT_OK;
  }
  StatementID id;
  const TROBIX_Retcode prepared = statement.statementIDFor(m_clientconnectionid, id);
  if (prepared != TROBIX_OK && prepared != TROBIX_SUCCESS_WITH_INFO) {
    error.add(statement.error());
    statement.clearError();
    if (!error) error.setRuntimeError(*this, TROBIX_ERR_SQLCMD_NOTPREPARED);
    resetRequest();
    return TROBIX_NOT_OK;
  }
  if (statement.error().getTotalErrorCount() != 0) statement.clearError();
  m_segment = m_requestpacket->addSegment(P::MessageType_Execute, m_autocommit, false, connection,
                                          m_clientconnectionid);
  if (!m_segment.isValid() || m_segment.AddStatementIDPart(id.m_statementid) != P::PI_OK) {
    error.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    resetRequest();
    return TROBIX_NOT_OK;
  }
  m_segment.setExecuteLocally(m_context.getExecuteLocally());
  m_segment.setAutoCommit(m_autocommit);
  if (m_segment.AddPart(P::PartKind_Parameters, m_parameterdata) != P::PI_OK) {
    error.setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    resetRequest();
    return TROBIX_NOT_OK;
  }
  // The rows stop where the part's padding still fits: a packet size that is
  // no multiple of 8 (PACKETSIZE takes any) leaves its last bytes to no row.
  m_parameterdata.setBufferSize(m_parameterdata.getBufferSize() & ~7u);
  dropOpenRow();
  return TROBIX_OK;
}

TROBIX_Retcode BatchStream::handleBufferFull(std::int64_t row, std::uint32_t parameterindex) {
  TROBIX_TRACE_METHOD(this, "BatchStream::handleBufferFull");
  if (m_parameterdata.getArgumentCount() == 0) {
    // The row does not fit an empty request: again, in one twice as large.
    const std::uint64_t current = m_packetsize == 0 ? getConnection()->getPacketSize() : m_packetsize;
    resetRequest();
    if (current * 2 > 0xFFFFFFFFu) {
      m_rowerror.setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
      return handleRowError(row, m_rowerror, TROBIX_NOT_OK);
    }
    m_packetsize = static_cast<std::uint32_t>(current * 2);
    return putRow(row, 1);
  }
  if (parameterindex <= 1) {
    m_overflowindex = 0;
    m_overflowsize = 0;
  } else {
    m_overflowindex = parameterindex;
    m_overflowsize = m_parameterdata.m_rowOffset;
    if (m_overflowspace < m_overflowsize) {
      unsigned char* grown = static_cast<unsigned char*>(getAllocator().allocate(m_overflowsize));
      if (m_overflowdata != nullptr) getAllocator().deallocate(m_overflowdata);
      m_overflowdata = grown;
      m_overflowspace = m_overflowsize;
    }
    std::memcpy(m_overflowdata, m_parameterdata.getWriteData(), m_overflowsize);
  }
  dropOpenRow();
  return TROBIX_BUFFER_FULL;
}

TROBIX_Retcode BatchStream::handlePacketError(RowStatusCollection& status, const Error& err) {
  TROBIX_TRACE_METHOD(this, "BatchStream::handlePacketError");
  status.expand(err, *this);
  m_context.takeResults(status);
  return TROBIX_NOT_OK;
}

void BatchStream::resetRequest() {
  freeBuffer(*m_requestpacket);
  m_segment = P::RequestSegment();
  m_parameterdata = P::ParametersPart();
}

void BatchStream::dropOpenRow() {
  m_parameterdata.m_fielddataoffset = 0;
  m_parameterdata.m_fieldsize = 0;
  m_parameterdata.m_rowOffset = 0;
  m_parameterdata.m_previousrowoffset = 0;
  m_parameterdata.m_previouslength = 0;
}

}  // namespace TROBIX
