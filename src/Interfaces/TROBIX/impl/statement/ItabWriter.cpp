/*
 * Sends an internal table to the server chunk by chunk for a prepared statement. The three write
 * overloads follow one path inside impl::guarded: trace, checkStatement, begin the chunk on
 * m_chunks, then send, which builds the request, exchanges it and checks the answered row counts.
 * m_chunks carries the state between calls, namely whether the execution has started and how many
 * counts the current chunk expects, so a chunk must be begun before send runs. A write refused
 * before the exchange leaves that state initial, and the next good chunk still starts the
 * execution. Failures are reported through the statement's error object.
 */
#include "Interfaces/TROBIX/impl/statement/ItabWriter.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/SeparateHeaderChunk.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/statement/ParameterTrace.hpp"
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"
#include "Interfaces/TROBIX/impl/statement/StatementFailure.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

// The block road names the statement's prepared execution, the descriptor
// road a command of its own.
constexpr int kBlockFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_PREPARED;
constexpr int kDescriptorFlags = Connection::EXECUTE_CONNECTIONBOUND | Connection::EXECUTE_COMMAND;

}  // namespace

ItabWriter::ItabWriter(PreparedStatement& statement)
    : ConnectionItem(*statement.getConnection()), RuntimeItem(statement.runtime, statement.allocator) {}

ItabWriter::~ItabWriter() = default;

// Both descriptions are held without copying, the table by reference and the block by pointer, so
// changes the caller makes to them between writes are seen by the next write.
VersionedItabWriter<ExecuteModifyParamData_v0_0>::VersionedItabWriter(PreparedStatement& statement,
                                                                      const BdxItabDescriptor_v0_0& itab,
                                                                      ExecuteModifyParamData_v0_0* block,
                                                                      bool isLocalOperation)
    : ItabWriter(statement),
      m_statement(statement),
      m_itabMetadata(itab),
      m_bdxParamData(block),
      m_chunks(isLocalOperation) {}

VersionedItabWriter<ExecuteModifyParamData_v0_0>::~VersionedItabWriter() { m_bdxParamData = nullptr; }

void VersionedItabWriter<ExecuteModifyParamData_v0_0>::traceWrite() {
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    // The trace runs before checkStatement, so the statement may not be prepared yet and info may
    // be null.
    const ParseInfo* info = m_statement.getParseInfo();
    *os << viz::endl << "::EXECUTE ITAB WRITE " << (getConnection()->getAutoCommit() ? "WITH COMMIT " : " ");
    if (info != nullptr) *os << tracedSql(info->getSQL());
    *os << " " << internal::currenttime_print() << " " << tracepointer(this) << viz::endl
        << "BATCH SIZE: " << m_statement.getRowArraySize() << viz::endl;
  }
}

// Fills id for the request and returns plain TROBIX_OK on success, even when selecting the session
// gave a warning, because the callers treat any other code as a refusal. The order decides which
// error is reported: an unprepared statement is named before a missing parameter block or a bad
// chunk.
TROBIX_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::checkStatement(Road road, StatementID& id) {
  Error& err = m_statement.error();
  const ParseInfo* info = m_statement.getParseInfo();
  if (info == nullptr) {
    err.setRuntimeError(m_statement, TROBIX_ERR_SQLCMD_NOTPREPARED);
    return TROBIX_NOT_OK;
  }
  const TROBIX_Retcode rc = m_statement.selectSessionAndStatementID(id);
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return rc;
  const P::FunctionCodeEnum code = info->getFunctionCode();
  if (code == P::FunctionCode_Select || code == P::FunctionCode_SelectForUpdate ||
      code == P::FunctionCode_DBProcedureCallWithResultSet) {
    err.setRuntimeError(m_statement, TROBIX_ERR_SQLCMD_RESULTSET);
    return TROBIX_NOT_OK;
  }
  // Only the descriptor road refuses bound parameters; a block write passes this check with them.
  if (road == Road::Descriptor && m_statement.getBoundParameterCount() != 0) {
    err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_INPARAMS_BOUND);
    return TROBIX_NOT_OK;
  }
  if (info->getOutputParameterCount() != 0) {
    err.setRuntimeError(m_statement, TROBIX_ERR_SQLCMD_OUTPUTPARAM);
    return TROBIX_NOT_OK;
  }
  // send judges the exchange by what stands in this same error object, so an error left by an
  // earlier write, such as a row count mismatch, would make a good chunk fail.
  m_statement.clearError();
  return TROBIX_OK;
}

TROBIX_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::write() {
  return impl::guarded(m_statement, [this]() -> TROBIX_Retcode {
    traceWrite();
    StatementID id;
    const TROBIX_Retcode rc = checkStatement(Road::Block, id);
    if (rc != TROBIX_OK) return rc;
    // A closed writer ends here, since close() sets the block to null. The area pointer is tested
    // too because it is dereferenced next.
    if (m_bdxParamData == nullptr || m_bdxParamData->shm_descr == nullptr) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_INVALID_PARAMETER_DATA);
      return TROBIX_NOT_OK;
    }
    const BdxShmDescriptor_v0_0& area = *m_bdxParamData->shm_descr;
    // Null means the chunk was accepted; otherwise the text names the failed check and goes into
    // the error. For example, in an area of 80 bytes a table segment at offset 64 with size 80
    // would end at 144, so the chunk is refused and nothing is sent.
    if (const char* failed = m_chunks.beginChunk(area)) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, failed);
      return TROBIX_NOT_OK;
    }
    m_statement.expectItabRowCounts(m_chunks.expectedRowCounts());
    return send(Road::Block, *m_bdxParamData, id);
  });
}

TROBIX_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::write(const BdxShmDescriptor_v0_0& shmDesc,
                                                                       const BdxChunkHeader_v0_0& chunkMetadata) {
  return impl::guarded(m_statement, [&]() -> TROBIX_Retcode {
    traceWrite();
    StatementID id;
    const TROBIX_Retcode rc = checkStatement(Road::Block, id);
    if (rc != TROBIX_OK) return rc;
    // The block's own shm_descr is not needed here, as the area comes with the call.
    if (m_bdxParamData == nullptr) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_INVALID_PARAMETER_DATA);
      return TROBIX_NOT_OK;
    }
    const std::uint64_t size = separateHeaderBlockSize(shmDesc);
    // A size of zero counts as a failure just like one beyond 32 bits. With both excluded, the
    // cast to size_t below loses nothing.
    if (size == 0 || size > 0xFFFFFFFFu) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S,
                                          "chunk area too large for a separate header");
      return TROBIX_NOT_OK;
    }
    // Frees the joined copy on every way out of the lambda, exceptions included, and only after
    // send has returned, because send still reads the chunk from it.
    struct Block {
      viz::allocator& allocator;
      unsigned char* bytes;
      ~Block() { allocator.deallocate(bytes); }
    } block{allocator, static_cast<unsigned char*>(allocator.allocate(static_cast<std::size_t>(size)))};
    BdxShmDescriptor_v0_0 copy{};
    if (const char* failed = m_chunks.beginSeparateHeaderChunk(chunkMetadata, shmDesc, block.bytes, copy)) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, failed);
      return TROBIX_NOT_OK;
    }
    m_statement.expectItabRowCounts(m_chunks.expectedRowCounts());
    // The caller's block keeps designating its own area: the request names
    // the copy through a block of its own.
    ExecuteModifyParamData_v0_0 sent = *m_bdxParamData;
    // The other fields stay as the caller set them. The pointer to the local copy is valid only
    // until send returns.
    sent.shm_descr = &copy;
    return send(Road::Block, sent, id);
  });
}

TROBIX_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::write(const BdxShmDescriptor_v0_0& shmDesc) {
  return impl::guarded(m_statement, [&]() -> TROBIX_Retcode {
    traceWrite();
    StatementID id;
    const TROBIX_Retcode rc = checkStatement(Road::Descriptor, id);
    if (rc != TROBIX_OK) return rc;
    if (const char* failed = m_chunks.beginChunk(shmDesc)) {
      m_statement.error().setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, failed);
      return TROBIX_NOT_OK;
    }
    // Unlike the block writes, this one does not pass a count of zero on to the statement.
    if (m_chunks.expectedRowCounts() != 0) m_statement.expectItabRowCounts(m_chunks.expectedRowCounts());
    ExecuteModifyParamData_v0_0 described{};
    // The casts only fit the block's non-const field types; send takes the block as const.
    described.itab_descr = const_cast<BdxItabDescriptor_v0_0*>(&m_itabMetadata);
    described.shm_descr = const_cast<BdxShmDescriptor_v0_0*>(&shmDesc);
    return send(Road::Descriptor, described, id);
  });
}

// Expects block.shm_descr to be set on either road, because the trace and the descriptor parts
// dereference it unchecked.
TROBIX_Retcode VersionedItabWriter<ExecuteModifyParamData_v0_0>::send(Road road,
                                                                      const ExecuteModifyParamData_v0_0& block,
                                                                      const StatementID& id) {
  Error& err = m_statement.error();
  Connection& connection = *getConnection();
  // A caller's block may lack a table description; its field count is then taken as zero.
  const BdxItabDescriptor_v0_0* itab = road == Road::Descriptor ? &m_itabMetadata : block.itab_descr;
  const std::uint64_t size = m_chunks.requestSize(itab != nullptr ? itab->fcnt : 0);
  // Must come before the narrowing to 32 bits below, where a size of 0x100000005 would turn into
  // 5.
  if (size > 0xFFFFFFFFu) {
    err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "chunk too large for one request");
    return TROBIX_NOT_OK;
  }
  // A request that fits the session's packet takes the connection's cached
  // one, and the reply's row counts land in it: no allocation per chunk.
  const std::uint32_t wanted = size <= connection.getPacketSize() ? 0 : static_cast<std::uint32_t>(size);
  RequestPacket request(*this);
  if (connection.getRequestPacket(request, err, wanted) != TROBIX_OK) return TROBIX_NOT_OK;
  const bool autocommit = connection.getAutoCommit();
  P::RequestSegment segment = request.addSegment(m_chunks.messageType(), autocommit, false, connection, id.m_cstamp);
  if (!segment.isValid()) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  const bool added = road == Road::Block
                         ? m_chunks.addBlockParts(segment, id.m_statementid, block)
                         : m_chunks.addDescriptorParts(segment, id.m_statementid, m_itabMetadata, *block.shm_descr);
  if (!added) {
    err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  if (!m_chunks.sharedMemory()) {
    if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
      const unsigned char* image = block.shm_descr->shmPtr + block.shm_descr->shmOffset;
      BdxChunkHeader_v0_0 header;
      // Copied out rather than read in place, since the offset may put the header at an address
      // not aligned for its type.
      std::memcpy(&header, image, sizeof header);
      traceItabChunk(*os, header, image);
    }
  }

  Connection::ExecutionFlags flags;
  flags.m_flags = road == Road::Block ? kBlockFlags : kDescriptorFlags;
  ReplyPacket reply;
  bool receiveFailed = false;
  // The first chunk starts the execution in the transaction the record
  // holds as it goes out; the later ones go on with it.
  const TROBIX_Retcode rc =
      m_chunks.initialRequest()
          ? m_statement.enlistedRoundTrip(id.m_cstamp, request, reply, flags, err, receiveFailed)
          : m_statement.continuingRoundTrip(id.m_cstamp, request, reply, flags, err, receiveFailed, false);
  // Whatever the server made of this chunk, the next one continues the
  // execution: executing again would apply the rows before it twice.
  m_chunks.exchanged();
  if (rc != TROBIX_OK && rc != TROBIX_SUCCESS_WITH_INFO) return err ? err.getReturnCode() : rc;
  // The round trip can return success while the error object holds a real error; only warnings
  // pass.
  if (err && !err.isWarning()) return TROBIX_NOT_OK;

  const std::uint32_t expected = m_chunks.expectedRowCounts();
  std::int64_t counted = 0;
  const P::ReplySegment first = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  // With three rows expected, three counts are Matched and handed to the statement. Two counts
  // give an error naming 2 and 3, yet the next write still continues the execution.
  switch (m_chunks.checkRowCounts(first, counted)) {
    case ItabChunkWriter::RowCounts::Unchecked:
      break;
    case ItabChunkWriter::RowCounts::Matched:
      m_statement.setItabRowCounts(first, expected);
      break;
    case ItabChunkWriter::RowCounts::Missing:
    case ItabChunkWriter::RowCounts::Mismatch:
      err.setRuntimeError(m_statement, TROBIX_ERR_INVALID_ROWCOUNT_RETURNED_II, static_cast<int>(counted),
                          static_cast<int>(expected));
      return TROBIX_NOT_OK;
    case ItabChunkWriter::RowCounts::Malformed:
      err.setRuntimeError(m_statement, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "Row counts beyond their part");
      return TROBIX_NOT_OK;
  }
  // Looked at again because err is the statement's own error object and the statement has just
  // been given the counts.
  if (err && !err.isWarning()) return TROBIX_NOT_OK;
  return rc;
}

}  // namespace TROBIX
