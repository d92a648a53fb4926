/*
 * Drives an internal-table select over the wire: it builds the execute and fetch requests and has
 * each reply's chunk placed in a shared-memory area. Both read overloads refuse a reader of the
 * other kind or a closed one, then choose between executeItab and fetchNextChunk by what m_replies
 * has recorded so far. These trace the call and pass it to sendExecute or sendFetchNext, and a
 * successful exchange ends in parseResult. There the session and the result set ID are stored,
 * which later fetches and close() depend on. A null area argument stands for the parameter-block
 * road throughout.
 */
#include "Interfaces/TROBIX/impl/statement/ItabReader.hpp"

#include <cstring>
#include <type_traits>

#include "Interfaces/TROBIX/impl/connection/ConnectionEnlistment.hpp"
#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// For an execute into an area the caller passed; the execute of a parameter block and the fetches
// of both roads go out with kCommandFlags.
constexpr int kDescriptorExecuteFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;
constexpr int kCommandFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;

constexpr ProtocolVersionId kVersion00 = {0, 0};

// The int reader has no block type with a version member, so the constexpr branch keeps
// block->version from being compiled for it. It gets version 0.0, as does a null block.
template <class ParamData>
ProtocolVersionId versionOf(const ParamData* block) {
  if constexpr (std::is_same<ParamData, int>::value) {
    return kVersion00;
  } else {
    return block != nullptr ? block->version : kVersion00;
  }
}

}  // namespace

// Dereferences the statement's connection, so a reader can only be made for a statement that has
// one.
ItabReader::ItabReader(PreparedStatement& statement)
    : ConnectionItem(*statement.getConnection()), RuntimeItem(statement.runtime, statement.allocator) {}

ItabReader::~ItabReader() = default;

// The null m_itabMetadata marks this as a parameter-block reader: both read overloads and
// getResultMetadata test it to tell the roads apart.
template <class ParamData>
VersionedItabReader<ParamData>::VersionedItabReader(PreparedStatement& statement, bool isLocalOperation,
                                                    bool hasLobs, ParamData* block)
    : ItabReader(statement),
      m_statement(statement),
      m_itabMetadata(nullptr),
      m_bdxParamData(block),
      m_initialTargetFieldsCount(0),
      m_isLocalOperation(isLocalOperation),
      m_hasLobs(hasLobs),
      m_replies(versionOf(block)) {}

// Keeps the address of itab, not a copy, so the descriptor must outlive the reader's use of it.
// Its non-null pointer is what read(maxFetchSize) refuses.
template <class ParamData>
VersionedItabReader<ParamData>::VersionedItabReader(PreparedStatement& statement, const BdxItabDescriptor_v0_0& itab,
                                                    std::uint32_t initialFields, bool isLocalOperation, bool hasLobs)
    : ItabReader(statement),
      m_statement(statement),
      m_itabMetadata(&itab),
      m_bdxParamData(nullptr),
      m_initialTargetFieldsCount(initialFields),
      m_isLocalOperation(isLocalOperation),
      m_hasLobs(hasLobs),
      m_replies(kVersion00) {}

// Sends nothing to the server. The owner has to call close() first, as ItabTransfer::replaceReader
// does, or an unfinished result set stays open.
template <class ParamData>
VersionedItabReader<ParamData>::~VersionedItabReader() {
  m_bdxParamData = nullptr;
}

template <class ParamData>
std::uint64_t VersionedItabReader<ParamData>::selectPartsRoom() const {
  // The part headers, the fixed records and the field descriptors of
  // either road, with room to spare.
  std::uint64_t fields = 0;
  // A table of two columns gives 512 + 16 * 2 = 544 bytes; without a descriptor the fixed 512
  // remain.
  if constexpr (std::is_same<ParamData, int>::value) {
    fields = m_itabMetadata != nullptr ? m_itabMetadata->fcnt : 0;
  } else {
    fields = m_bdxParamData != nullptr && m_bdxParamData->itab_descr != nullptr ? m_bdxParamData->itab_descr->fcnt : 0;
  }
  return 512 + 16 * fields;
}

// Null for the int reader, for a block without an area and once close() has dropped the block.
// sendExecute relies on this to refuse a select that has nowhere to put its chunk.
template <class ParamData>
const BdxShmDescriptor_v0_0* VersionedItabReader<ParamData>::blockArea() const {
  if constexpr (std::is_same<ParamData, int>::value) {
    return nullptr;
  } else {
    return m_bdxParamData != nullptr ? m_bdxParamData->shm_descr : nullptr;
  }
}

template <class ParamData>
void VersionedItabReader<ParamData>::traceRead(const char* what) {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << viz::endl << what << internal::currenttime_print() << " " << tracepointer(this) << viz::endl;
  }
}

template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::read(const BdxShmDescriptor_v0_0& shmDesc, std::uint32_t maxFetchSize) {
  return impl::guarded(m_statement, [&]() -> TROBIX_Retcode {
    // The two refusals come before any request is built, so a misused reader leaves the server's
    // result set and the recorded reply state as they were.
    if (m_itabMetadata == nullptr) {
      // The block names the table and the area; another area would leave
      // the server's chunk somewhere the caller does not look.
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S,
                                          "A parameter block reader reads into the area of its block");
      return TROBIX_NOT_OK;
    }
    if (m_closed) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "Reader closed");
      return TROBIX_NOT_OK;
    }
    // m_replies changes only when a reply is parsed, so a first read that fails before that leaves
    // the pointer null and the next read executes again instead of fetching from a result set that
    // was never opened.
    if (m_replies.resultMetadata() == nullptr) return executeItab(&shmDesc, maxFetchSize);
    return fetchNextChunk(&shmDesc, maxFetchSize);
  });
}

template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::read(std::uint32_t maxFetchSize) {
  return impl::guarded(m_statement, [&]() -> TROBIX_Retcode {
    Error& err = m_statement.error();
    if (m_itabMetadata != nullptr) {
      err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S,
                          "A table descriptor reader reads with its shared memory descriptor");
      return TROBIX_NOT_OK;
    }
    if (m_closed) {
      err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "Reader closed");
      return TROBIX_NOT_OK;
    }
    // Here the reply state picks the request, whereas the descriptor overload goes by the recorded
    // metadata and leaves the end of the result to sendFetchNext.
    switch (m_replies.state()) {
      case ItabReplyReader::INITIAL:
        return executeItab(nullptr, maxFetchSize);
      case ItabReplyReader::IN_PROCESS:
        return fetchNextChunk(nullptr, maxFetchSize);
      case ItabReplyReader::FINISHED:
        // No request is sent for an exhausted result, so the count of the previous chunk is
        // replaced here; otherwise the statement would go on reporting it.
        m_statement.setItabRowsAffected(0);
        return TROBIX_NO_DATA_FOUND;
    }
    // Reached only with a state outside the three cases, which is treated as an exhausted result.
    return TROBIX_NO_DATA_FOUND;
  });
}

template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::executeItab(const BdxShmDescriptor_v0_0* area,
                                                           std::uint32_t maxFetchSize) {
  TROBIX_TRACE_METHOD(this, "ItabReader::executeItab");
  traceReadArguments(TROBIX_TRACE_FRAME, area, maxFetchSize);
  // An area comes only from read(shmDesc, ...), which has already refused a null m_itabMetadata,
  // so the pointer can be followed here.
  if (area != nullptr) {
    traceArgument(TROBIX_TRACE_FRAME, "metadata.bsize", m_itabMetadata->bsize);
    traceArgument(TROBIX_TRACE_FRAME, "metadata.lsize", m_itabMetadata->lsize);
    traceArgument(TROBIX_TRACE_FRAME, "metadata.initial_bref", m_itabMetadata->initial_bref);
    traceArgument(TROBIX_TRACE_FRAME, "metadata.initial_sref", m_itabMetadata->initial_sref);
    traceArgument(TROBIX_TRACE_FRAME, "metadata.initial_xsref", m_itabMetadata->initial_xsref);
    traceArgument(TROBIX_TRACE_FRAME, "metadata.fcnt", m_itabMetadata->fcnt);
  }
  return traceReturn(sendExecute(area, maxFetchSize), TROBIX_TRACE_FRAME);
}

template <class ParamData>
void VersionedItabReader<ParamData>::traceReadArguments(const CallStackInfoHolder& frame,
                                                        const BdxShmDescriptor_v0_0* area,
                                                        std::uint32_t maxFetchSize) const {
  if (area != nullptr) {
    traceArgument(frame, "shmDesc.shmId", area->shmId);
    traceArgument(frame, "shmDesc.shmPtr", area->shmPtr);
    traceArgument(frame, "shmDesc.shmOffset", area->shmOffset);
    traceArgument(frame, "shmDesc.shmSize", area->shmSize);
  }
  traceArgument(frame, "maxFetchSize", maxFetchSize);
  // The value is the same on both roads; only the label in the trace differs.
  traceArgument(frame, area != nullptr ? "isLocalOperation" : "m_isLocalOperation", m_isLocalOperation);
}

// Sends the select with its input parameters and reads the first chunk. The order is fixed: the
// session must be chosen before the segment can be addressed to it, the parameters go in before
// the select's own parts, and outstanding LOB data is written before the result is parsed.
template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::sendExecute(const BdxShmDescriptor_v0_0* area,
                                                           std::uint32_t maxFetchSize) {
  Error& err = m_statement.error();
  // The block's area is checked before a packet is taken, so a block without one costs no round
  // trip.
  if (area == nullptr && blockArea() == nullptr) {
    err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_INVALID_PARAMETER_DATA);
    return TROBIX_NOT_OK;
  }
  m_statement.traceItabSelect(this);
  Connection& connection = *getConnection();
  RequestPacket request(*this);
  if (connection.getRequestPacket(request, error(), 0) != TROBIX_OK) return TROBIX_NOT_OK;
  StatementID id;
  // Fills id with both the statement ID and the session, m_cstamp, that the segment and the round
  // trip below must share.
  TROBIX_Retcode rc = m_statement.selectSessionAndStatementID(id);
  // A warning does not stop the select; other codes go back to the caller unchanged.
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return rc;
  // The checks after the round trip read this same error list, so an entry left from before would
  // be taken for a failure of this execute.
  m_statement.clearError();
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
    *os << "STATEMENT ID: " << tracehex(id.m_statementid, sizeof id.m_statementid) << viz::endl;
  P::RequestSegment segment =
      request.addSegment(P::MessageType_ExecuteItab, connection.getAutoCommit(), false, connection, id.m_cstamp);
  if (!segment.isValid()) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  if (segment.AddStatementIDPart(id.m_statementid) != P::PI_OK) {
    err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  rc = m_statement.addInputParameters(segment);
  // LOB data fills what the packet has left; the parts after it need room.
  if (rc == TROBIX_OK && m_statement.hasWriteLOBs() && segment.getRemainingBytes() < selectPartsRoom())
    rc = m_statement.growRequestBuffer(request, segment, selectPartsRoom());
  // Covers a failure of the parameters as well as of growing the buffer. Either may leave LOB
  // state behind that belongs to a request never sent, so it is dropped.
  if (rc != TROBIX_OK) {
    m_statement.clearLOBState();
    // Keeps a more precise error if one was recorded, and makes sure a failure never comes with an
    // empty list.
    if (!err) err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_REQUESTPACKET);
    // TROBIX_BUFFER_FULL concerns only the building of the packet, so the caller sees a plain
    // failure instead.
    return rc == TROBIX_BUFFER_FULL ? TROBIX_NOT_OK : rc;
  }
  bool added = false;
  // Both dereferences hold for the int reader: its blockArea() is null, so a null area was turned
  // away at the top, and read(shmDesc, ...) requires the descriptor.
  if constexpr (std::is_same<ParamData, int>::value) {
    added = addDescriptorSelectParts(segment, *m_itabMetadata, m_initialTargetFieldsCount, *area, m_isLocalOperation,
                                     maxFetchSize);
  } else {
    added = addBlockSelectParts(segment, *m_bdxParamData, m_isLocalOperation, maxFetchSize);
  }
  if (!added) {
    err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  Connection::ExecutionFlags flags;
  flags.m_flags = area != nullptr ? kDescriptorExecuteFlags : kCommandFlags;
  ReplyPacket reply;
  bool receiveFailed = false;
  rc = m_statement.enlistedRoundTrip(id.m_cstamp, request, reply, flags, err, receiveFailed);
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) {
    m_statement.clearLOBState();
    m_statement.setFirstRowStatus(-2);
    // A code from the error list takes precedence over the one the round trip returned.
    return err ? err.getReturnCode() : rc;
  }
  // The round trip may succeed while the list holds an error, so the list is tested separately; a
  // warning lets the read go on.
  if (err && !err.isWarning()) {
    m_statement.clearLOBState();
    return TROBIX_NOT_OK;
  }
  // The server selects by the LOB values once they are whole, so the rest
  // of them goes before the chunk is read: the last WriteLOB reply carries
  // it. Waiting for the last chunk first would leave the values unsent for
  // a result of several chunks or none.
  if (m_statement.hasWriteLOBs()) {
    rc = m_statement.writeLOBsAfterExecute(reply, nullptr);
    if (rc != TROBIX_OK) return rc;
  }
  rc = parseResult(reply, area);
  // These three codes are the regular outcomes of a read, so the LOB state survives them.
  if (rc != TROBIX_OK && rc != TROBIX_DATA_TRUNC && rc != TROBIX_NO_DATA_FOUND && m_hasLobs) {
    // No result: the LOB objects kept for putData go with it.
    m_statement.clearLOBState();
    // Only STATUS_KEEP is taken back; another status is left alone.
    if (m_statement.getStatus() == PreparedStatement::STATUS_KEEP)
      m_statement.setStatus(PreparedStatement::STATUS_OTHER);
  }
  return rc;
}

template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::fetchNextChunk(const BdxShmDescriptor_v0_0* area,
                                                              std::uint32_t maxFetchSize) {
  TROBIX_TRACE_METHOD(this, "ItabReader::fetchNextChunk");
  traceReadArguments(TROBIX_TRACE_FRAME, area, maxFetchSize);
  return traceReturn(sendFetchNext(area, maxFetchSize), TROBIX_TRACE_FRAME);
}

// Fetches the next chunk from the session that holds the result set. It needs the ID and session
// that parseResult stored, so it must follow an execute whose reply was parsed.
template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::sendFetchNext(const BdxShmDescriptor_v0_0* area,
                                                             std::uint32_t maxFetchSize) {
  // The descriptor road ends here without a request. With three chunks, reads one and two answer
  // TROBIX_DATA_TRUNC, the third TROBIX_OK, and the fourth stops at this test.
  if (area != nullptr && (m_replies.resultMetadata() == nullptr || m_replies.lastChunkDelivered()))
    return TROBIX_NO_DATA_FOUND;
  traceRead("::READ SHM CHUNK ");
  if (assertOpen() != TROBIX_OK) return TROBIX_NOT_OK;
  Error& err = m_statement.error();
  Connection& connection = *getConnection();
  RequestPacket request(*this);
  if (connection.getRequestPacket(request, err, 0) != TROBIX_OK) return TROBIX_NOT_OK;
  // The session whose reply was parsed last; the result set lives there, so the fetch may not go
  // to another one.
  const ClientConnectionID session = m_resultsetid.getClientConnectionID();
  Connection::ExecutionFlags flags;
  flags.m_flags = kCommandFlags;
  ReplyPacket reply;
  bool receiveFailed = false;
  // The next chunk is a fetch: the result's session takes part in the
  // transaction as it stands when the request goes out, as a cursor's fetch
  // does, and the segment, whose session context names the primary session
  // the enlistment may have changed, is built under the same hold.
  TROBIX_Retcode rc = TROBIX_NOT_OK;
  // The callback returns no value, so this flag records that it got as far as sending. An early
  // return inside it has already put its error in a list.
  bool built = false;
  const bool sent = connection.sendEnlisted(session, false, err, [&] {
    P::RequestSegment segment =
        request.addSegment(P::MessageType_FetchNextItab, connection.getAutoCommit(), false, connection, session);
    if (!segment.isValid()) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      return;
    }
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql))
      *os << "RESULTSET ID: " << tracehex(m_resultsetid.data(), 8) << viz::endl;
    if (!addFetchNextChunkParts(segment, m_resultsetid.id(), area, m_isLocalOperation, maxFetchSize)) {
      err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_REQUESTPACKET);
      return;
    }
    built = true;
    // Assigns the outer rc, which stays TROBIX_NOT_OK if the callback never gets here.
    rc = connection.sqlaexecute(session, request, reply, flags, err, receiveFailed);
  });
  if (!sent || !built) return TROBIX_NOT_OK;
  // Comes before the error checks, so it also runs when the fetch was sent but answered with an
  // error.
  connection.applyAnnouncedIsolation();
  if (err && !err.isWarning()) return err.getReturnCode();
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return rc;
  return parseResult(reply, area);
}

template <class ParamData>
TROBIX_Retcode VersionedItabReader<ParamData>::parseResult(ReplyPacket& reply, const BdxShmDescriptor_v0_0* area) {
  Error& err = m_statement.error();
  // An invalid reply yields an empty segment, so the one test below covers both a bad packet and a
  // missing segment.
  const P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  if (!segment.isValid()) {
    err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  // A reply naming COMMIT or ROLLBACK is no result; the round trip has
  // told the connection of the end it names already, so telling it again
  // here would count it twice.
  const TROBIX_Retcode rc =
      area != nullptr ? m_replies.parseDescriptorResult(segment, *area) : m_replies.parseResult(segment, *blockArea());
  // A refused reply returns before the session, result set ID and row count are stored, so these
  // keep the values of the last good one.
  if (rc == TROBIX_NOT_OK) {
    err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, m_replies.refusal());
    return TROBIX_NOT_OK;
  }
  m_resultsetid.setClientConnectionID(reply.getClientConnectionID());
  // A reply that brings no ID leaves the stored one in place, which the following fetches and
  // close() still need.
  if (m_replies.hasResultSetID()) std::memcpy(m_resultsetid.id(), m_replies.resultSetID(), 8);
  m_statement.setItabRowsAffected(m_replies.lastRowCount());
  if (area == nullptr) {
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
      // The dump starts where the chunk was placed, not at the start of the area: with shmOffset
      // 64 it begins 64 bytes after shmPtr.
      traceItabResultChunk(*os, blockArea()->shmPtr + blockArea()->shmOffset, m_replies.placedBytes());
    }
  }
  return rc;
}

// The pointer leads into the area of an earlier read, so it is good only as long as the caller
// keeps that area.
template <class ParamData>
BdxChunkHeader_v0_0* VersionedItabReader<ParamData>::getResultMetadata() {
  if (m_itabMetadata == nullptr || m_replies.resultMetadata() == nullptr) return nullptr;
  // The caller's own area, handed back to it.
  return reinterpret_cast<BdxChunkHeader_v0_0*>(const_cast<unsigned char*>(m_replies.resultMetadata()));
}

template <class ParamData>
void VersionedItabReader<ParamData>::close() {
  if (m_closed) return;
  // Set before anything is sent, so a close that fails is not tried a second time.
  m_closed = true;
  // The owner may rebuild or free the block after this. Later reads stop at m_closed and no longer
  // look for it.
  m_bdxParamData = nullptr;
  // A result whose last chunk went out is closed on the server already.
  if (m_replies.state() == ItabReplyReader::FINISHED || m_replies.lastChunkDelivered()) return;
  // No ID was ever received, for instance when the reader is closed before its first read, so
  // there is no cursor to end.
  if (m_resultsetid.isNil()) return;
  // The close runs from destructors and replacements, which have no way to
  // report: a failure stays in the statement's error list, and an
  // allocation failure is counted there instead of escaping.
  (void)impl::guarded(m_statement, [this]() -> TROBIX_Retcode {
    Connection* connection = getConnection();
    // Without a connection there is nothing to send the close over, and that counts as success.
    return connection == nullptr ? TROBIX_OK : connection->closeCursor(m_resultsetid, m_statement.error());
  });
}

// The member bodies exist only in this file and the header declares both instantiations extern, so
// a reader for a further block type needs a line in each place.
template class VersionedItabReader<ExecuteReadParamData_v0_0>;
template class VersionedItabReader<int>;

}  // namespace TROBIX
