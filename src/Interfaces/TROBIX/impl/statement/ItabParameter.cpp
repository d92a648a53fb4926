// A Kuvo table bound as a statement parameter (host type
// TROBIX_HOSTTYPE_KUVO_ITAB): its description and first chunk travel with
// the execute; while the server's reply asks for more (ItabWrite, naming the
// parameter), the application's callback refills the area and the next
// chunk goes out in an ExecQidNextItab request on the same session.
//
// The chunk part: an 8-byte length N, then N bytes: the prefix of the area
// (the chunk header first, its offsets as the application set them except
// those of empty box and string segments, which become 0), then each
// non-empty segment as an 8-byte compressed length and its stream.
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkCompression.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkSerializer.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ChunkTrace.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabChunkWriter.hpp"
#include "Interfaces/TROBIX/impl/Kuvo/ItabRequestSegment.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

constexpr std::size_t kCallbackMessageSize = 256;
constexpr std::uint64_t kChunkLengthSize = 8;

// The table a binding of host type 44 carries; null for another binding or
// none.
TROBIX_KUVO_ITAB* itabOf(const Parameter& parameter) {
  if (parameter.m_hosttype != TROBIX_HOSTTYPE_KUVO_ITAB) return nullptr;
  return reinterpret_cast<TROBIX_KUVO_ITAB*>(Conversion::impl::rowData(parameter, 0, 0));
}

// Grows `request` by `missing` bytes, keeping what it holds; `segment` and
// `part`, both in its buffer, move with it. Raises viz::bad_alloc.
bool growRequest(RequestPacket& request, P::RequestSegment& segment, P::Part& part, std::uint64_t missing) {
  const std::uint64_t size = std::uint64_t{P::kPacketHeaderSize} + request.getVarPartSize() + missing;
  if (size > 0xFFFFFFFFu) return false;
  unsigned char* grown = static_cast<unsigned char*>(request.allocator.allocate(static_cast<std::size_t>(size)));
  const std::size_t used = request.getLength();
  unsigned char* old = static_cast<unsigned char*>(request.releaseBuffer());
  const std::size_t segmentAt = static_cast<std::size_t>(segment.GetRawSegment() - old);
  const std::size_t partAt = static_cast<std::size_t>(reinterpret_cast<unsigned char*>(part.GetRawPart()) - old);
  request.adoptBuffer(grown, static_cast<std::size_t>(size));
  std::memcpy(grown, old, used);
  request.setVarPartSize(static_cast<unsigned>(size - P::kPacketHeaderSize));
  request.allocator.deallocate(old);
  segment = P::RequestSegment(grown + segmentAt);
  part.setRawPart(reinterpret_cast<P::RawPart*>(grown + partAt));
  part.setBufferSize(part.getBufferSize() + static_cast<unsigned>(missing));
  return true;
}

}  // namespace

int PreparedStatement::tableParameterIndex() const {
  const std::size_t count = m_parseinfo == nullptr ? 0 : m_parseinfo->getParameterCount();
  for (std::size_t i = 1; i <= count && i <= m_parameters.size(); ++i) {
    if (m_parseinfo->getParameterTranslator(static_cast<unsigned>(i))->isInput() &&
        m_parameters[i - 1].m_hosttype == TROBIX_HOSTTYPE_KUVO_ITAB) {
      return static_cast<int>(i) - 1;
    }
  }
  return -1;
}

TROBIX_Retcode PreparedStatement::writeItabParameter(RequestPacket& request, P::RequestSegment& segment,
                                                     std::size_t index) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::writeItabParameter");
  if (!getConnection()->features().getKuvoItabParameter()) {
    error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "KUVO ITAB Parameter", __FILE__, __LINE__);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const TROBIX_KUVO_ITAB* itab = index < m_parameters.size() ? itabOf(m_parameters[index]) : nullptr;
  if (itab == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "KUVO ITAB is null");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (itab->major != 0 || itab->minor != 0) {
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_UNSUPPORTED_PROT_VERSION_II, static_cast<int>(itab->major),
                            static_cast<int>(itab->minor));
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) {
    *os << "ITAB PARAMETER " << index + 1 << viz::endl
        << "  VERSION       : " << itab->major << "." << itab->minor << viz::endl
        << "  TABLE COMPLETE: " << (itab->tableComplete ? "TRUE" : "FALSE") << viz::endl;
  }
  if (itab->itabDescriptor == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "table descriptor is null");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  m_trace.itabDescriptor(*reinterpret_cast<const BdxItabDescriptor_v0_0*>(itab->itabDescriptor));
  if (itab->memoryDescriptor == nullptr) {
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, "memory descriptor is null");
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  TROBIX_Retcode rc = writeItabDescription(segment, *itab);
  if (rc == TROBIX_OK) rc = writeItabData(request, segment, *itab, true);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::writeItabDescription(P::RequestSegment& segment, const TROBIX_KUVO_ITAB& itab) {
  if (!addBdxRequestMetadataPart(segment, false, ProtocolVersionId{0, 0},
                                 reinterpret_cast<const BdxItabDescriptor_v0_0*>(itab.itabDescriptor),
                                 itab.memoryDescriptor)) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::writeItabData(RequestPacket& request, P::RequestSegment& segment,
                                                const TROBIX_KUVO_ITAB& itab, bool firstchunk) {
  // The header lies in the application's memory: it must describe a chunk
  // inside the area before anything is read by it.
  ItabChunkWriter check(false);
  if (const char* refused = check.beginChunk(*itab.memoryDescriptor)) {
    error().setRuntimeError(*this, TROBIX_ERR_ITAB_ASSERTION_ERROR_S, refused);
    return TROBIX_NOT_OK;
  }
  const unsigned char* area = itab.memoryDescriptor->shmPtr + itab.memoryDescriptor->shmOffset;
  BdxChunkHeader_v0_0 header;
  std::memcpy(&header, area, sizeof header);
  P::ChunkPartItab part;
  if (segment.AddPart(P::PartKind_Itab_ResultChunk, part) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  const std::uint64_t bound = serialized_chunk_size(header);
  const std::uint64_t needed = kChunkLengthSize + bound;
  // The part's room plus its padding to 8 must stay inside the segment.
  if (part.getRemainingBytes() < needed + 8 &&
      !growRequest(request, segment, part, needed + 8 - part.getRemainingBytes())) {
    error().setRuntimeError(*this, TROBIX_ERR_PACKET_EXHAUSTED);
    return TROBIX_NOT_OK;
  }
  unsigned long* lengthAt = nullptr;
  unsigned char* data = nullptr;
  if (part.initializeChunkDataBuffer(bound, lengthAt, data) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  if (TraceOStream* os = connectionTraceStream(runtime, kTraceSql)) traceItabChunk(*os, header, area);
  const std::uint64_t n = serializeChunk(area, HeaderCopyOffsets::Caller, data);
  std::memcpy(lengthAt, &n, sizeof n);
  part.ShrinkLength(static_cast<unsigned>(bound - n));
  // The chunk part counts no arguments: its length word says how much follows.
  part.setArgumentCountFields(0, 0);
  if (itab.tableComplete) part.setAttributes(P::PartAttr_LastPacket);
  if (firstchunk) part.setAttributes(P::PartAttr_FirstPacket);
  if (segment.ClosePart(part) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::handleItabWrite(const StatementID& id, ReplyPacket& replypacket) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::handleItabWrite");
  Connection& connection = *getConnection();
  TROBIX_Retcode result = TROBIX_OK;
  for (;;) {
    const ClientConnectionID ccid = replypacket.getClientConnectionID();
    RequestPacket request(*this);
    if (connection.getRequestPacket(request, error(), 0) != TROBIX_OK) {
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    const bool scrollInsensitive =
        m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE && connection.settings().getResultSetIsScrollable();
    P::RequestSegment segment = request.addSegment(P::MessageType_ExecQidNextItab, connection.getAutoCommit(),
                                                   scrollInsensitive, connection, ccid);
    if (!segment.isValid() || segment.AddStatementIDPart(id.m_statementid) != P::PI_OK) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      // Telling the server is cleanup: the error recorded above is the one the
      // caller hears, and a second failure here would only hide it.
      (void)sendItabError(replypacket);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    const P::Part named = replypacket.GetFirstSegment().FindPart(P::PartKind_Itab_Parameter);
    if (named.isValid() && named.getSignedArgumentCount() != 1) {
      error().setRuntimeError(*this, TROBIX_ERR_NOT_IMPLEMENTED_SSI, "multiple itab parameters", __FILE__, __LINE__);
      // The error above is the one reported (see the first call).
      (void)sendItabError(replypacket);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    // getInt4 reads 0 from a part too short to name one.
    const std::int64_t position = named.isValid() ? named.getInt4(0) : 0;
    // Only a complete table binding has a callback to call: whatever else
    // the bound memory holds is no function.
    TROBIX_KUVO_ITAB* itab =
        m_parseinfo != nullptr && position >= 1 && static_cast<std::uint64_t>(position) <= m_parameters.size() &&
                static_cast<std::uint64_t>(position) <= m_parseinfo->getParameterCount()
            ? itabOf(m_parameters[static_cast<std::size_t>(position) - 1])
            : nullptr;
    if (itab == nullptr || itab->itabDescriptor == nullptr || itab->memoryDescriptor == nullptr ||
        itab->callback.writeChunk == nullptr) {
      error().setRuntimeError(*this, TROBIX_ERR_INTERNAL_ERROR_S, "KUVO ITAB parameter not found");
      // The error above is the one reported (see the first call).
      (void)sendItabError(replypacket);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    char message[kCallbackMessageSize] = {};
    const TROBIX_Retcode called =
        itab->callback.writeChunk(static_cast<std::int32_t>(position), itab, message, sizeof message);
    if (called != TROBIX_OK) {
      message[sizeof message - 1] = '\0';
      error().setRuntimeError(*this, TROBIX_ERR_ITAB_CALLBACK_FAILED_S,
                              message[0] != '\0' ? static_cast<const char*>(message) : "No error message");
      // The error above is the one reported (see the first call).
      (void)sendItabError(replypacket);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    if (writeItabData(request, segment, *itab, false) != TROBIX_OK) {
      // The error above is the one reported (see the first call).
      (void)sendItabError(replypacket);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    const TROBIX_Retcode rc = dialogueTurn(ccid, request, replypacket, result);
    if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
    const P::ReplySegment next = replypacket.isValid() ? replypacket.GetFirstSegment() : P::ReplySegment();
    if (!next.isValid() || next.getFunctionCode() != P::FunctionCode_ItabWrite) {
      return traceReturn(result, TROBIX_TRACE_FRAME);
    }
  }
}

}  // namespace TROBIX
