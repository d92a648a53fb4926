// The server-driven stream dialogue of a procedure call with Kuvo stream
// parameters, and the error messages both Kuvo dialogues send.
//
// A turn: the server's reply holds read requests (rows wanted from an input
// table) and write requests (each followed by the rows for an output table);
// the client serves each once, through the callbacks of the binding whose
// table handle carries the request's table id, and answers with one
// KuvoStream message holding a stream data part per read request and a
// stream result per write request. Every read request still waiting keeps
// room for its part header and one aligned row, and a write request keeps
// the room of its result, so that one turn's answer never runs out of room
// for a later request.
#include "Interfaces/TROBIX/impl/statement/PreparedStatement.hpp"

#include <cstddef>
#include <cstring>

#include "Interfaces/TROBIX/impl/connection/ConnectionTrace.hpp"
#include "Interfaces/TROBIX/impl/conversion/KuvoStreamHandle.hpp"
#include "Interfaces/TROBIX/impl/connection/ReplySegment.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "Interfaces/TROBIX/impl/conversion/RowAddressing.hpp"
#include "Interfaces/TROBIX/impl/conversion/Translator.hpp"
#include "Interfaces/TROBIX/impl/errortrace/TraceFormatters.hpp"
#include "Interfaces/TROBIX/impl/statement/ReplyShapes.hpp"
#include "api/Communication/Protocol/DataParts.hpp"
#include "api/Communication/Protocol/ErrorPart.hpp"

namespace TROBIX {

namespace P = Communication::Protocol;

namespace {

constexpr int kStreamExchangeFlags = Connection::EXECUTE_STREAMCONTEXT | Connection::EXECUTE_COMMAND;
// The room a request keeps in its turn's answer: a part header and one
// aligned row for a read request, a stream result part for a write request.
constexpr std::size_t kReadRequestRoom = 16;
constexpr std::size_t kWriteRequestRoom = 20;

void traceReadRequest(Runtime& runtime, const void* statement, const KuvoStreamHandle& handle) {
  TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
  if (os == nullptr) return;
  *os << viz::endl
      << "::READ STREAM FROM APPLICATION " << internal::currenttime_print() << " " << tracepointer(statement)
      << viz::endl
      << "KUVO TABLE ID : " << handle.getKuvoTabID() << viz::endl;
  if (handle.getRequestedRows() == KuvoStreamHandle::RESET) {
    *os << "REQUESTED ROWS: RESET" << viz::endl;
  } else {
    *os << "REQUESTED ROWS: " << handle.getRequestedRows() << viz::endl;
  }
  if (handle.getMaskLength() > 0) {
    *os << "MASK          : " << tracehex(handle.getMask(), static_cast<std::size_t>(handle.getMaskLength()))
        << viz::endl;
  }
}

void traceWriteRequest(Runtime& runtime, const void* statement, const KuvoStreamHandle& handle) {
  TraceOStream* os = connectionTraceStream(runtime, kTraceSql);
  if (os == nullptr) return;
  *os << viz::endl
      << "::WRITE STREAM TO APPLICATION " << internal::currenttime_print() << tracepointer(statement) << viz::endl
      << "KUVO TABLE ID : " << handle.getKuvoTabID() << viz::endl;
}

bool isStreamRequest(P::PartKindEnum kind) {
  return kind == P::PartKind_Kuvo_IStream || kind == P::PartKind_Kuvo_OStream;
}

}  // namespace

bool PreparedStatement::isKuvoStreamPacket(const ReplyPacket& replypacket) {
  if (!replypacket.isValid()) return false;
  const P::ReplySegment segment = replypacket.GetFirstSegment();
  return segment.isValid() && segment.getFunctionCode() == P::FunctionCode_KuvoStream;
}

int PreparedStatement::getKuvoTableParameterIndex(int kuvotabid) const {
  const std::size_t count = m_parseinfo == nullptr ? 0 : m_parseinfo->getParameterCount();
  for (std::size_t i = 1; i <= count && i <= m_parameters.size(); ++i) {
    const Parameter& parameter = m_parameters[i - 1];
    if (parameter.m_hosttype != TROBIX_HOSTTYPE_STREAM) continue;
    const SQLStreamDesc* desc = reinterpret_cast<const SQLStreamDesc*>(Conversion::impl::rowData(parameter, 0, 0));
    if (desc != nullptr && desc->StreamParam != nullptr &&
        desc->StreamParam->KuvoTab.hKuvoTab.KuvoTabId == kuvotabid) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TROBIX_Retcode PreparedStatement::handleKuvoStreams(ReplyPacket& replypacket) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::handleKuvoStreams");
  const ClientConnectionID ccid = replypacket.getClientConnectionID();
  Connection& connection = *getConnection();
  TROBIX_Retcode result = TROBIX_OK;
  for (;;) {
    RequestPacket answer(*this);
    if (connection.getRequestPacket(answer, error(), 0) != TROBIX_OK) {
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }
    P::RequestSegment segment =
        answer.addSegment(P::MessageType_KuvoStream, connection.getAutoCommit(), false, connection, ccid);
    const P::ReplySegment reply = replypacket.GetFirstSegment();
    // The refusals that serve nothing come before any callback runs.
    std::size_t reserved_size = 0;
    bool anyrequest = false;
    for (const P::Part& part : reply) {
      const P::PartKindEnum kind = part.getPartKind();
      if (!isStreamRequest(kind)) continue;
      anyrequest = true;
      const KuvoStreamHandle handle(part);
      // A mask cut to the handle's room would serve another request than
      // the one asked for.
      if (!handle.maskFits()) {
        error().setRuntimeError(*this, TROBIX_ERR_STREAM_ERROR);
        // Telling the server is cleanup: the error recorded above is the one the
        // caller hears, and a second failure here would only hide it.
        (void)sendKuvoStreamError(replypacket);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      if (kind == P::PartKind_Kuvo_OStream) {
        reserved_size += kWriteRequestRoom;
        continue;
      }
      const int index = getKuvoTableParameterIndex(handle.getKuvoTabID());
      if (index < 0) {
        error().setRuntimeError(*this, TROBIX_ERR_STREAMHANDLE_NOTFOUND_I, handle.getKuvoTabID());
        // The error above is the one reported (see the first call).
        (void)sendKuvoStreamError(replypacket);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      reserved_size +=
          m_parseinfo->getParameterTranslator(static_cast<unsigned>(index))->getAlignedStreamRowSize() +
          kReadRequestRoom;
    }
    // A reply without stream requests is the execute's final reply.
    if (!anyrequest) return traceReturn(result, TROBIX_TRACE_FRAME);
    if (!segment.isValid()) {
      error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
      // The error above is the one reported (see the first call).
      (void)sendKuvoStreamError(replypacket);
      return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
    }

    for (P::Segment::PartIterator it = reply.begin(); it != reply.end();) {
      const P::Part request = *it;
      const P::PartKindEnum kind = request.getPartKind();
      ++it;
      if (!isStreamRequest(kind)) continue;
      KuvoStreamHandle handle(request);
      const int index = getKuvoTableParameterIndex(handle.getKuvoTabID());
      if (kind == P::PartKind_Kuvo_OStream) traceWriteRequest(runtime, this, handle);
      if (index < 0) {
        error().setRuntimeError(*this, TROBIX_ERR_STREAMHANDLE_NOTFOUND_I, handle.getKuvoTabID());
        // The error above is the one reported (see the first call).
        (void)sendKuvoStreamError(replypacket);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      const Conversion::Translator* translator = m_parseinfo->getParameterTranslator(static_cast<unsigned>(index));
      handle.setTranslator(translator);
      const Parameter& parameter = m_parameters[static_cast<std::size_t>(index) - 1];
      if (kind == P::PartKind_Kuvo_IStream) {
        P::StreamDataPart data;
        if (segment.AddPart(P::PartKind_StreamData, data) != P::PI_OK) {
          // The error above is the one reported (see the first call).
          (void)sendKuvoStreamError(replypacket);
          return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
        }
        traceReadRequest(runtime, this, handle);
        TROBIX_Retcode rc = translator->putKuvoStream(data, parameter, *this, handle, reserved_size);
        if (rc == TROBIX_OK && segment.ClosePart(data) != P::PI_OK) {
          error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
          rc = TROBIX_NOT_OK;
        }
        if (rc != TROBIX_OK) {
          // The error above is the one reported (see the first call).
          (void)sendKuvoStreamError(replypacket);
          return traceReturn(rc, TROBIX_TRACE_FRAME);
        }
        reserved_size -= translator->getAlignedStreamRowSize() + kReadRequestRoom;
        continue;
      }
      if (it == reply.end() || it->getPartKind() != P::PartKind_StreamData) {
        error().setRuntimeError(*this, TROBIX_ERR_STREAM_NO_DATA_I, handle.getKuvoTabID());
        // The error above is the one reported (see the first call).
        (void)sendKuvoStreamError(replypacket);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      P::StreamDataPart rows(*it);
      ++it;
      int kuvo_rc = 0;
      if (translator->getKuvoStream(rows, parameter, *this, handle, kuvo_rc) != TROBIX_OK) {
        // The error above is the one reported (see the first call).
        (void)sendKuvoStreamError(replypacket);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
      if (segment.addStreamResult(kuvo_rc) != P::PI_OK) {
        error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
        // The error above is the one reported (see the first call).
        (void)sendKuvoStreamError(replypacket);
        return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
      }
    }

    const TROBIX_Retcode rc = dialogueTurn(ccid, answer, replypacket, result);
    if (rc != TROBIX_OK) return traceReturn(rc, TROBIX_TRACE_FRAME);
  }
}

TROBIX_Retcode PreparedStatement::continueKuvoDialogue(const StatementID& id, ReplyPacket& reply) {
  const bool call = impl::isProcedureCall(m_parseinfo->getFunctionCode());
  const P::ReplySegment segment = reply.isValid() ? reply.GetFirstSegment() : P::ReplySegment();
  const P::FunctionCodeEnum replied = segment.isValid() ? segment.getFunctionCode() : P::FunctionCode_Nil;
  if (replied == P::FunctionCode_KuvoStream && call) return handleKuvoStreams(reply);
  if (replied == P::FunctionCode_ItabWrite && error().getTotalErrorCount() == 0) return handleItabWrite(id, reply);
  // Only a procedure call has stream parameters to serve.
  if (replied == P::FunctionCode_KuvoStream) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REPLYPACKET);
    return TROBIX_NOT_OK;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::sendError(P::MessageTypeEnum messageType, ReplyPacket& replypacket) {
  TROBIX_TRACE_METHOD(this, "PreparedStatement::sendError");
  Error sent(runtime.createSpinlock(getAllocator()), getAllocator());
  sent.assign(error());
  const ClientConnectionID ccid = replypacket.getClientConnectionID();
  Connection& connection = *getConnection();
  RequestPacket request(*this);
  if (connection.getRequestPacket(request, error(), 0) != TROBIX_OK) {
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  const bool scrollInsensitive =
      m_resultsettype == TROBIX_Statement::SCROLL_INSENSITIVE && connection.settings().getResultSetIsScrollable();
  P::RequestSegment segment =
      request.addSegment(messageType, connection.getAutoCommit(), scrollInsensitive, connection, ccid);
  P::ErrorPart part;
  if (!segment.isValid() || segment.AddPart(P::PartKind_Error, part) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  if (sent.getTotalErrorCount() == 0 || sent.getErrorCode(0) == 0) sent.setRuntimeError(*this, TROBIX_ERR_STREAM_ERROR);
  const std::size_t total = sent.getTotalErrorCount();
  for (std::size_t i = 0; i < total; ++i) {
    const int code = sent.getErrorCode(i);
    P::PI_Retcode added;
    // An entry lost to memory shortage has no text of its own.
    if (code == Error::MEMORY_ALLOCATION_FAILED) {
      const char* text = Error::MEMORY_ALLOCATION_FAILED_MESSAGE;
      added = part.addError(code, 1, static_cast<unsigned>(std::strlen(text)), P::ErrorLevel_Error, "HY001", text);
    } else {
      const char* state = sent.getSQLState(i);
      // No state travels as five zero bytes.
      char sqlstate[P::ErrorPart::kSQLStateSize] = {0, 0, 0, 0, 0};
      const std::size_t statelength = state == nullptr ? 0 : std::strlen(state);
      for (std::size_t b = 0; b < sizeof sqlstate && b < statelength; ++b) sqlstate[b] = state[b];
      added = part.addError(code, static_cast<unsigned>(sent.getErrorPosition(i)),
                            static_cast<unsigned>(sent.getErrorTextLength(i)), P::ErrorLevel_Error, sqlstate,
                            sent.getErrorText(i));
    }
    if (added != P::PI_OK) break;
  }
  if (segment.ClosePart(part) != P::PI_OK) {
    error().setRuntimeError(*this, TROBIX_ERR_INVALID_REQUESTPACKET);
    return traceReturn(TROBIX_NOT_OK, TROBIX_TRACE_FRAME);
  }
  Connection::ExecutionFlags flags;
  flags.m_flags = kStreamExchangeFlags;
  bool receiveFailed = false;
  const TROBIX_Retcode rc = continuingRoundTrip(ccid, request, replypacket, flags, error(), receiveFailed, false);
  // The statement keeps what it reported, whatever the server answered.
  error().assign(sent);
  return traceReturn(rc, TROBIX_TRACE_FRAME);
}

TROBIX_Retcode PreparedStatement::dialogueTurn(ClientConnectionID ccid, RequestPacket& request,
                                               ReplyPacket& replypacket, TROBIX_Retcode& result) {
  replypacket.release();
  Connection::ExecutionFlags flags;
  flags.m_flags = kStreamExchangeFlags;
  bool receiveFailed = false;
  const TROBIX_Retcode rc = continuingRoundTrip(ccid, request, replypacket, flags, error(), receiveFailed, false);
  // A warning lets the dialogue go on; the execute reports it at the end.
  if (rc == TROBIX_SUCCESS_WITH_INFO) {
    result = rc;
  } else if (rc != TROBIX_OK) {
    return rc;
  }
  if (error().getTotalErrorCount() != 0 && error().getErrorCode() != 0) {
    if (error().isMemoryAllocationFailed() || error().getSeverity(Error::NPOS) != TROBIX_ERROR_SEVERITY_WARNING)
      return TROBIX_NOT_OK;
    result = TROBIX_SUCCESS_WITH_INFO;
  }
  return TROBIX_OK;
}

TROBIX_Retcode PreparedStatement::sendKuvoStreamError(ReplyPacket& replypacket) {
  return sendError(P::MessageType_KuvoStream, replypacket);
}

TROBIX_Retcode PreparedStatement::sendItabError(ReplyPacket& replypacket) {
  const TROBIX_Retcode rc = sendError(P::MessageType_ExecQidNextItab, replypacket);
  if (rc != TROBIX_OK || !replypacket.isValid()) return rc;
  const P::ReplySegment segment = replypacket.GetFirstSegment();
  if (!segment.isValid()) return rc;
  Error answered(runtime.createSpinlock(getAllocator()), getAllocator());
  if (ReplySegment(segment).getSQLError(answered, *this) && answered.getTotalErrorCount() != 0 &&
      answered.getErrorCode() != 0) {
    error().assign(answered);
  }
  return rc;
}

}  // namespace TROBIX
