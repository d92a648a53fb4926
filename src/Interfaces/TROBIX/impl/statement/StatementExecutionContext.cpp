#include "Interfaces/TROBIX/impl/statement/StatementExecutionContext.hpp"

#include <new>
#include <algorithm>

#include "Interfaces/TROBIX/impl/process/AllocatedObject.hpp"
#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/CallTrace.hpp"
#include "Interfaces/TROBIX/impl/errortrace/ErrorNumbers.hpp"
#include "Interfaces/TROBIX/impl/statement/BatchStream.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/RowStatusCollection.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// putRow and continueRow results that end a row.
bool rowDone(TROBIX_Retcode rc) {
  return rc == TROBIX_OK || rc == TROBIX_NOT_OK || rc == TROBIX_DATA_TRUNC || rc == TROBIX_OVERFLOW;
}

}  // namespace

StatementExecutionContext::StatementExecutionContext(PreparedStatement* statement, bool candidate)
    : m_statement(statement),
      m_plainrows(candidate),
      m_totalrows(statement->getRowArraySize()),
      m_streamrows(statement->getRowArraySize()),
      m_bindingtype(statement->getBindingType()),
      m_hashbuffer(statement->getAllocator()) {
  try {
    // Results are gathered in the row status array itself (its size is the
    // row array size) and turned into statuses in place at the end.
    std::fill(statement->m_rowstatusarray.begin(), statement->m_rowstatusarray.end(), kNoResult);
    initializeBatchStreams();
  } catch (const std::bad_alloc&) {
    m_statement->error().addMemoryAllocationFailed(1);
  }
}

StatementExecutionContext::~StatementExecutionContext() {
  m_streams.clear();
  // An execution that ended before its evaluation leaves raw results:
  // every row failed, as before the execution began.
  if (!m_evaluated)
    std::fill(m_statement->m_rowstatusarray.begin(), m_statement->m_rowstatusarray.end(), TROBIX_EXECUTE_FAILED);
  for (auto& entry : m_total_errors) deleteFrom(m_statement->getAllocator(), entry.second);
}

Connection* StatementExecutionContext::getConnection() const { return m_statement->getConnection(); }

void StatementExecutionContext::initializeBatchStreams() {
  TROBIX_TRACE_METHOD(m_statement, "StatementExecutionContext::initializeBatchStreams");
  if (distributesStatements(getConnection()->getDistributionMode()) && m_statement->getParseInfo()->getLocations().size() > 1) {
    createPartitionBatchStreams();
  } else {
    createSingleHostBatchStream();
  }
  if (m_streams.size() >= 2) m_streamrows = m_totalrows / static_cast<std::int64_t>(m_streams.size()) + 1;
}

void StatementExecutionContext::createSingleHostBatchStream() {
  TROBIX_TRACE_METHOD(m_statement, "StatementExecutionContext::createSingleHostBatchStream");
  const ClientConnectionID session = m_statement->m_parseinfo->selectPhysicalConnection(m_statement->error());
  addStream(session);
}

void StatementExecutionContext::addStream(ClientConnectionID session) {
  m_streams.emplace_back(new BatchStream(*this, session, getConnection()->getAutoCommit()));
  BatchStream* stream = m_streams.back().get();
  const VolumeID volume = stream->getVolumeID();
  if (streamOfVolume(volume) != nullptr) return;
  m_streams_by_volume.emplace_back(volume, stream);
  if (volume < kVolumeSlots) m_streamofvolume[volume] = stream;
}

bool StatementExecutionContext::createStreamsOfAllSessions() {
  ClientConnectionIDSet sessions(getConnection()->getAllocator().smallSizeAllocator());
  if (!joinAllSessions(sessions)) return false;
  m_allsessions = true;
  // The set is ordered: streams in ascending session id.
  for (ClientConnectionID session : sessions) addStream(session);
  return true;
}

bool StatementExecutionContext::joinAllSessions(ClientConnectionIDSet& sessions) {
  const ParseInfo& parseinfo = *m_statement->getParseInfo();
  return getConnection()->getAllPhysicalConnections(sessions, parseinfo.getLocations(), parseinfo.isUpdate(),
                                                    m_statement->error());
}

bool StatementExecutionContext::joinAgain(const ClientConnectionIDSet& streamSessions) {
  Error& error = m_statement->error();
  Connection& connection = *getConnection();
  // The streams hold their sessions' rows and requests: rows routed anew
  // to other sessions would have to be converted again.
  ClientConnectionIDSet sessions(connection.getAllocator().smallSizeAllocator());
  bool joined = true;
  if (m_allsessions) {
    joined = joinAllSessions(sessions);
  } else {
    // The one stream's session joins again: choosing anew could pick
    // another location of the statement. A join that hands back another
    // session is told as the change of sessions it is.
    const bool write = m_statement->getParseInfo()->isUpdate();
    const ClientConnectionID session = connection.joinToCurrentTransaction(*streamSessions.begin(), write, error);
    joined = session != 0;
    if (joined) sessions.insert(session);
  }
  if (joined && sessions.size() == streamSessions.size() &&
      std::equal(sessions.begin(), sessions.end(), streamSessions.begin()))
    return true;
  // A stream's session that went with another thread's reconnect (a join
  // finds it gone, with 0 and no reason, or the sessions joined are the new
  // ones) is the reason, unless the joins gave one.
  for (const ClientConnectionID session : streamSessions)
    if (connection.noteReplacedSession(session, error)) return false;
  // A warning the joins left is no reason why nothing was sent; the change
  // of sessions is.
  if (error.getTotalErrorCount() != 0 && error.isWarning()) error.clear();
  if (joined)
    error.setRuntimeError(*m_statement, TROBIX_ERR_INVALID_TRANSACTION_STATE_SIIS, "StatementExecutionContext",
                          __LINE__, static_cast<int>(streamSessions.size()),
                          "the sessions of the array changed before it was sent");
  return false;
}

void StatementExecutionContext::createPartitionBatchStreams() {
  TROBIX_TRACE_METHOD(m_statement, "StatementExecutionContext::createPartitionBatchStreams");
  switch (m_statement->getParseInfo()->getPartitionMethod()) {
    case P::PartitionMethod_RoundRobin:
      if (m_totalrows < getConnection()->settings().getSplitBatchThreshold()) {
        createSingleHostBatchStream();
        return;
      }
      m_stream_strategy = ROUND_ROBIN;
      if (!createStreamsOfAllSessions()) {
        // The one stream's requests still run locally.
        createSingleHostBatchStream();
        return;
      }
      if (m_streams.size() == 1) {
        m_stream_strategy = NONE;
      } else {
        m_roundrobin_chunksize = static_cast<std::uint32_t>(m_totalrows / static_cast<std::int64_t>(m_streams.size()));
      }
      return;
    case P::PartitionMethod_Hash:
      if (!createStreamsOfAllSessions()) {
        createSingleHostBatchStream();
        return;
      }
      m_stream_strategy = m_streams.size() >= 2 ? HASH : NONE;
      return;
    default:
      createSingleHostBatchStream();
      return;
  }
}

BatchStream* StatementExecutionContext::streamOfVolume(std::uint32_t volume) const {
  // Rows come in random volume order: a slot read does not mispredict the
  // way comparing against each stream's volume does.
  if (volume < kVolumeSlots) return m_streamofvolume[volume];
  for (const auto& entry : m_streams_by_volume) {
    if (entry.first == volume) return entry.second;
  }
  return nullptr;
}

void StatementExecutionContext::advanceStream() {
  if (++m_nextstream >= m_streams.size()) m_nextstream = 0;
}

TROBIX_Retcode StatementExecutionContext::chooseStreamForRow(BatchStream*& stream) {
  stream = nullptr;
  if (m_streams.size() == 1) {
    stream = m_streams.front().get();
    return TROBIX_OK;
  }
  switch (m_stream_strategy) {
    case HASH:
      routeBlock();
      stream = m_routed[m_currentrow - m_routedfirst];
      return TROBIX_OK;
    case ROUND_ROBIN:
      if (static_cast<std::int64_t>(m_streams[m_nextstream]->getProcessedRows()) >= m_streamrows) {
        advanceStream();
        m_in_current_stream = 0;
      }
      ++m_in_current_stream;
      stream = m_streams[m_nextstream].get();
      // A turn gives one stream chunk size + 1 rows.
      if (m_in_current_stream > m_roundrobin_chunksize) {
        advanceStream();
        m_in_current_stream = 0;
      }
      return TROBIX_OK;
    default:
      return TROBIX_NOT_OK;
  }
}

void StatementExecutionContext::routeBlock() {
  // Routing a run of rows in one tight loop before converting them keeps the
  // key column's reads and the hashing apart from the conversion, which
  // costs both less per row. Traced, each row's routing line stays next to
  // its row.
  const bool traced = connectionTraceStream(m_statement->runtime, kTraceSql) != nullptr ||
                      connectionTraceStream(m_statement->runtime, kTraceDistribution) != nullptr;
  const std::int64_t block = traced ? 1 : static_cast<std::int64_t>(kRoutedRows);
  m_routedfirst = m_currentrow;
  m_routedcount = std::min(block, m_totalrows - m_currentrow + 1);
  std::uint32_t volumes[kRoutedRows];
  m_statement->getParseInfo()->computeVolumeIDs(volumes, *m_statement, m_routedfirst - 1,
                                                static_cast<std::size_t>(m_routedcount), m_bindingtype, m_hashbuffer);
  for (std::int64_t i = 0; i < m_routedcount; ++i) {
    const std::uint32_t volume = volumes[static_cast<std::size_t>(i)];
    BatchStream* stream = volume != 0 ? streamOfVolume(volume) : nullptr;
    if (stream == nullptr) {
      // A row without a volume of ours takes the streams in turn.
      stream = m_streams[m_nextstream].get();
      m_in_current_stream = 0;
      advanceStream();
    }
    m_routed[static_cast<std::size_t>(i)] = stream;
  }
}

void StatementExecutionContext::updateChunkLength(std::uint32_t rows) {
  if (m_streams.empty() || rows > m_totalrows / static_cast<std::int64_t>(m_streams.size())) return;
  if (m_streams_collected == 0) {
    m_streams_collected = 1;
    m_roundrobin_chunksize = rows;
    return;
  }
  const double k = m_streams_collected;
  m_roundrobin_chunksize = static_cast<std::uint32_t>((m_roundrobin_chunksize * k + rows) / (k + 1));
  ++m_streams_collected;
}

void StatementExecutionContext::updateFinalReturnCode(TROBIX_Retcode rc) {
  if (m_total_rc == TROBIX_OK) {
    m_total_rc = rc;
  } else if (m_total_rc == TROBIX_OVERFLOW && rc == TROBIX_NOT_OK) {
    m_total_rc = TROBIX_NOT_OK;
  }
}

void StatementExecutionContext::addErrorRow(std::int64_t row, const Error& error) {
  if (row < 1 || row > m_totalrows) return;
  std::int32_t& result = m_statement->m_rowstatusarray[static_cast<std::size_t>(row - 1)];
  if (result == kNoResult) result = RowStatusCollection::kFailed;
  if (m_total_errors.count(row) != 0) return;
  viz::allocator& allocator = m_statement->getAllocator();
  Runtime::Spinlock* lock = m_statement->runtime.createSpinlock(allocator);
  Error* copy = nullptr;
  try {
    copy = newFrom<Error>(allocator, lock, allocator);
  } catch (...) {
    m_statement->runtime.releaseSpinlock(allocator, lock);
    throw;
  }
  try {
    copy->assign(error);
  } catch (...) {
    deleteFrom(allocator, copy);
    throw;
  }
  enterError(row, copy);
}

void StatementExecutionContext::enterError(std::int64_t row, Error* error) {
  try {
    if (m_total_errors.emplace(row, error).second) return;
  } catch (...) {
    deleteFrom(m_statement->getAllocator(), error);
    throw;
  }
  deleteFrom(m_statement->getAllocator(), error);
}

void StatementExecutionContext::keepResult(std::int64_t row, std::int32_t result) {
  if (row < 1 || row > m_totalrows) return;
  std::int32_t& kept = m_statement->m_rowstatusarray[static_cast<std::size_t>(row - 1)];
  if (kept == kNoResult) kept = result;
}

void StatementExecutionContext::takeResults(RowStatusCollection& status) {
  status.handOver([this](std::int64_t row, std::int32_t result) { keepResult(row, result); },
                  [this](std::int64_t row, Error* error) { enterError(row, error); });
}

void StatementExecutionContext::takeRowsAffected(RowStatusCollection& status, const P::Part& counts) {
  status.handOverRowsAffected(
      counts, [this](std::int64_t row, std::int32_t result) { keepResult(row, result); },
      [this](std::int64_t row, Error* error) { enterError(row, error); });
}

TROBIX_Retcode StatementExecutionContext::checkParameterBinding() {
  TROBIX_TRACE_METHOD(m_statement, "StatementExecutionContext::checkParameterBinding");
  const ParseInfo& parseinfo = *m_statement->getParseInfo();
  m_inputs.clear();
  for (unsigned i = 1; i <= parseinfo.getParameterCount(); ++i) {
    Conversion::Translator* translator = parseinfo.getParameterTranslator(i);
    if (!translator->isInput()) continue;
    if (i > m_statement->getBoundParameterCount() ||
        m_statement->getParameter(i).m_hosttype == TROBIX_HOSTTYPE_PARAMETER_NOTSET) {
      m_statement->error().setRuntimeError(*m_statement, TROBIX_ERR_PARAMETER_NOT_SET_I, static_cast<int>(i));
      return TROBIX_NOT_OK;
    }
    const Parameter& parameter = m_statement->getParameter(i);
    m_inputs.push_back(Input{i, translator, &parameter});
  }
  return TROBIX_OK;
}

TROBIX_Retcode StatementExecutionContext::processData(bool datasetComplete) {
  TROBIX_TRACE_METHOD(m_statement, "StatementExecutionContext::processData");
  TROBIX_Retcode rc = checkParameterBinding();
  if (rc != TROBIX_OK) return rc;
  Connection& connection = *getConnection();
  const bool write = m_statement->getParseInfo()->isUpdate();
  ClientConnectionIDSet sessions(connection.getAllocator().smallSizeAllocator());
  for (const BatchStreamPtr& stream : m_streams) sessions.insert(stream->getClientConnectionID());
  // The sessions joined the transaction when the streams were made;
  // another thread's commit may have ended it since. Checked under the
  // hold that sends the rows and evaluates their replies, so that every
  // reply meets the transaction its request was sent in.
  if (!connection.sendEnlistedAll(
          sessions, write, m_statement->error(), [&] { return joinAgain(sessions); },
          [&] { rc = processRows(datasetComplete); }))
    return failUnsent();
  // A level a reply announced reaches the other sessions now, out of the
  // round-trip lock.
  connection.applyAnnouncedIsolation();
  return rc;
}

TROBIX_Retcode StatementExecutionContext::failUnsent() {
  m_evaluated = true;
  std::fill(m_statement->m_rowstatusarray.begin(), m_statement->m_rowstatusarray.end(), TROBIX_EXECUTE_FAILED);
  return TROBIX_NOT_OK;
}

bool StatementExecutionContext::transactionEnded() const {
  return getConnection()->transaction().count() != m_transactioncount;
}

TROBIX_Retcode StatementExecutionContext::processRows(bool datasetComplete) {
  TROBIX_Retcode rc = TROBIX_OK;
  m_transactioncount = getConnection()->transaction().count();
  TraceOStream* trace = connectionTraceStream(m_statement->runtime, kTraceSql);
  bool traceHeader = true;
  bool abort = false;
  while (m_currentrow <= m_totalrows) {
    rc = getStreamForRow(m_rowstream);
    if (rc != TROBIX_OK) {
      updateFinalReturnCode(rc);
      return finalizeBatchErrorProcessing();
    }
    if (trace != nullptr) {
      if (traceHeader) {
        *trace << "INPUT PARAMETERS: " << viz::endl << "APPLICATION" << viz::endl
               << "INDEX TYPE       AT LENGTH        INDICATOR     DATA" << viz::endl;
      }
      if (traceHeader || m_currentrow == 1 || m_currentrow % 10 == 0 || m_currentrow == m_totalrows)
        *trace << "ROWNO: " << m_currentrow << viz::endl;
      traceHeader = false;
    }
    rc = m_rowstream->putRow(m_currentrow, 1);
    if (rc == TROBIX_NEED_DATA) return rc;
    if (rc == TROBIX_BUFFER_FULL) {
      // The stream's request is full and goes.
      if (!sendNext(*m_rowstream, rc)) {
        updateFinalReturnCode(rc);
        return finalizeBatchErrorProcessing();
      }
      traceHeader = true;
      rc = m_rowstream->continueRow(m_currentrow);
      if (rc == TROBIX_NEED_DATA) return rc;
    }
    // A row is never offered twice: a result outside the known ones fails it
    // (without a result it gets error 119).
    updateFinalReturnCode(rowDone(rc) ? rc : TROBIX_NOT_OK);
    ++m_currentrow;
  }
  if (!datasetComplete) return rc;
  for (const BatchStreamPtr& stream : m_streams) {
    if (stream->isEmpty()) continue;
    stream->finish();
    if (!stream->hasRows()) continue;
    if (!sendNext(*stream, rc)) {
      updateFinalReturnCode(rc);
      return finalizeBatchErrorProcessing();
    }
  }
  for (const BatchStreamPtr& stream : m_streams) {
    if (!stream->isReceivePending()) continue;
    rc = stream->receive(abort);
    if (abort) {
      updateFinalReturnCode(rc);
      return finalizeBatchErrorProcessing();
    }
  }
  // Failed rows make the result NOT_OK in the evaluation; a warning of the
  // last round trip stays.
  if (rc == TROBIX_SUCCESS_WITH_INFO) updateFinalReturnCode(rc);
  return finalizeBatchErrorProcessing();
}

bool StatementExecutionContext::sendNext(BatchStream& stream, TROBIX_Retcode& rc) {
  // The reply in flight first: a stream keeps at most one request out.
  if (stream.isReceivePending()) {
    bool abort = false;
    rc = stream.receive(abort);
    if (abort) return false;
  }
  // Rows converted for a transaction that ended under the execution would
  // run in the next one: reported failed with the rest, yet stored.
  if (transactionEnded()) {
    rc = TROBIX_NOT_OK;
    return false;
  }
  rc = stream.send();
  return rc == TROBIX_OK || rc == TROBIX_SUCCESS_WITH_INFO;
}

void StatementExecutionContext::addPreviousRowFailedError(Error::ErrorDetailsVector& errorDetails) {
  errorDetails.push_back(ErrorDetails(*m_statement, TROBIX_ERR_EXECUTION_ABORTED_PREVIOUS_ERROR));
  if (m_statement->runtime.incrementErrorCounter(errorDetails.back().errorcode))
    m_statement->runtime.stopTraceWriting();
}

TROBIX_Retcode StatementExecutionContext::finalizeBatchErrorProcessing() {
  TROBIX_TRACE_METHOD(m_statement, "StatementExecutionContext::finalizeBatchErrorProcessing");
  TROBIX_Retcode rc = m_total_rc;
  m_evaluated = true;
  for (const BatchStreamPtr& stream : m_streams) {
    if (stream->isReceivePending()) {
      bool ignored = false;
      // The reply's rows, failed ones too, reach the context through the
      // stream; their statuses below decide the result.
      (void)stream->receive(ignored);
    } else {
      stream->abort();
    }
  }
  PreparedStatement& statement = *m_statement;
  viz::allocator& allocator = statement.getAllocator();
  Error::ErrorDetailsVector list(allocator);
  if (transactionEnded()) {
    // The transaction ended under the execution (a lost session, a
    // reconnect): the rows answered before went with it.
    const Error* lost = nullptr;
    const int connectionDown = errorNumber(TROBIX_ERR_CONNECTION_DOWN_IIS);
    for (const auto& entry : m_total_errors) {
      if (entry.second->getTotalErrorCount() == 0) continue;
      if (lost == nullptr || entry.second->getErrorCode(0) == connectionDown) lost = entry.second;
      if (entry.second->getErrorCode(0) == connectionDown) break;
    }
    std::fill(statement.m_rowstatusarray.begin(), statement.m_rowstatusarray.end(), TROBIX_EXECUTE_FAILED);
    statement.m_rowsaffected = 0;
    statement.clearError();
    if (lost != nullptr) statement.error().assign(*lost);
    if (!statement.error()) statement.error().assign(getConnection()->error());
    return TROBIX_NOT_OK;
  }
  std::int64_t affected = statement.m_rowsaffected;
  for (std::int64_t r = 1; r <= m_totalrows; ++r) {
    const std::size_t i = static_cast<std::size_t>(r - 1);
    const std::int32_t result = statement.m_rowstatusarray[i];
    if (result >= 0) {
      // The common case first: a count stays as the row's status.
      affected = affected < 0 ? result : affected + result;
    } else if (result == kNoResult) {
      rc = TROBIX_NOT_OK;
      statement.m_rowstatusarray[i] = TROBIX_EXECUTE_FAILED;
      addPreviousRowFailedError(list);
    } else if (result == RowStatusCollection::kFailed) {
      statement.m_rowstatusarray[i] = TROBIX_EXECUTE_FAILED;
      const auto it = m_total_errors.find(r);
      const Error::ErrorDetailsPtr details =
          it == m_total_errors.end() ? Error::ErrorDetailsPtr() : it->second->getErrorDetails();
      if (details.is_valid() && !details->empty()) {
        list.push_back((*details)[0]);
      } else {
        addPreviousRowFailedError(list);
      }
      rc = TROBIX_NOT_OK;
    } else if (result == -2) {
      statement.m_rowstatusarray[i] = TROBIX_SUCCESS_NO_INFO;
      ++affected;
    } else {
      statement.m_rowstatusarray[i] = TROBIX_EXECUTE_FAILED;
    }
  }
  statement.m_rowsaffected = affected;
  statement.clearError();
  if (!list.empty()) statement.error().addErrorCollection(list);
  return rc;
}

}  // namespace TROBIX
