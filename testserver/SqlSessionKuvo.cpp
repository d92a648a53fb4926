// The Kuvo dialogues of a procedure call (see StreamScripts.hpp): the
// scripted stream turns, and the table parameter whose chunks the server
// asks for until one arrives marked last. A table parameter is the
// procedure's first parameter, declared KUVO_ITAB; its lines go into the
// INSERT that is the procedure's first body statement, by W7's line
// convention (ItabLines.hpp), and the last chunk is answered as that INSERT.
#include <sqlite3.h>

#include <algorithm>
#include <memory>

#include "SqlSession.hpp"
#include "StreamScripts.hpp"
#include "api/Communication/Protocol/KuvoParts.hpp"
#include "api/Communication/Protocol/Packet.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

const int kKuvoError = 2;

P::RequestSegment requestSegment(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  return packet.getFirstSegment();
}

bool lastChunk(const Bytes& request) {
  const P::Part chunk = requestSegment(request).FindPart(P::PartKind_Itab_ResultChunk);
  return chunk.isValid() && chunk.isLastPart();
}

bool isErrorReply(const Bytes& reply) {
  P::ReplyPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(reply.data())));
  return packet.GetFirstSegment().isErrorSegment();
}

// The answer to a client's error message: an error naming what it sent.
Bytes answerErrorMessage(const Bytes& request, std::uint64_t sessionId) {
  std::vector<SentError> sent;
  sentErrors(request, sent);
  const std::string first = sent.empty() ? std::string("no entries") : sent.front().text;
  return errorReply(sessionId, requestPacketCount(request), kKuvoError, "HY000",
                    "dialogue ended by the client: " + first);
}

}  // namespace

struct SqlSession::KuvoState {
  // The stream dialogue: the call, its Execute request and the turn last sent.
  std::shared_ptr<const KuvoScript> script;
  std::uint64_t call = 0;
  Bytes execute;
  std::size_t turn = 0;
  // The table parameter's INSERT and its parameter types.
  bool itab = false;
  std::uint64_t itabCall = 0;
  std::int32_t itabPosition = 0;
  std::string sql;
  std::vector<ColumnType> types;
};

bool SqlSession::kuvoCall(const Procedure& procedure, std::uint64_t id, const Bytes& request, std::uint64_t sessionId,
                          Bytes& reply) {
  const int packetCount = requestPacketCount(request);
  if (!m_kuvo) m_kuvo = std::make_shared<KuvoState>();
  KuvoState& state = *m_kuvo;
  if (!procedure.parameters.empty() && procedure.parameters.front().type == "KUVO_ITAB") {
    const P::RequestSegment segment = requestSegment(request);
    const P::Part values = segment.FindPart(P::PartKind_Parameters);
    if (!values.isValid() || values.getLength() < 1 || values.getReadData()[0] != P::TypeCode_KUVO_ITAB) {
      reply = errorReply(sessionId, packetCount, kKuvoError, "HY000", "table placeholder missing");
      return true;
    }
    ItabTable table;
    ItabArea area;
    std::string error;
    const P::Part bdx = segment.FindPart(P::PartKind_Bdx_Request_Metadata);
    if (!bdx.isValid() || !readBdxRequestMetadata(bdx, table, area, error) || !checkFields(table, error)) {
      reply = errorReply(sessionId, packetCount, kKuvoError, "HY000", error.empty() ? "no table description" : error);
      return true;
    }
    if (procedure.body.empty()) {
      reply = errorReply(sessionId, packetCount, kKuvoError, "HY000", "no statement for the table");
      return true;
    }
    state.itab = true;
    state.itabCall = id;
    state.itabPosition = 1;
    state.sql = procedure.body.front();
    state.script = procedure.kuvo;
    state.types = inferParameterTypes(m_db, state.sql, 255, m_settings.dataFormatLevel);
    reply = itabParameterChunk(state.sql, state.types, id, &table, request, sessionId);
    if (!isErrorReply(reply) && !lastChunk(request)) {
      reply = itabWriteReply(state.script ? state.script->itabAsk : KuvoScript::ItabAsk::Proper, state.itabPosition,
                             sessionId, packetCount);
    } else {
      state.itab = false;
    }
    return true;
  }
  if (!procedure.kuvo || procedure.kuvo->turns.empty()) return false;
  state.script = procedure.kuvo;
  state.call = id;
  state.execute = request;
  state.turn = 0;
  reply = streamTurnReply(state.script->turns.front(), sessionId, packetCount);
  return true;
}

Bytes SqlSession::kuvoStream(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  const std::shared_ptr<KuvoState> state = m_kuvo;
  const bool open = state && state->script && state->call != 0;
  std::vector<SentError> sent;
  if (sentErrors(request, sent) || !open) {
    if (state) state->call = 0;
    return open ? answerErrorMessage(request, sessionId)
                : errorReply(sessionId, packetCount, kKuvoError, "HY000", "no stream dialogue");
  }
  if (++state->turn < state->script->turns.size())
    return streamTurnReply(state->script->turns[state->turn], sessionId, packetCount);
  // The turns are over: the call itself runs now, with its Execute's values.
  const auto prepared = m_prepared.find(state->call);
  state->call = 0;
  if (prepared == m_prepared.end()) return errorReply(sessionId, packetCount, kKuvoError, "HY000", "call dropped");
  Bytes reply = call(*prepared->second, state->execute, sessionId);
  // It answers the last turn's request, and carries that request's count.
  if (reply.size() >= 12) std::copy(request.begin() + 8, request.begin() + 12, reply.begin() + 8);
  return reply;
}

Bytes SqlSession::itabNextParameterChunk(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  const std::shared_ptr<KuvoState> state = m_kuvo;
  const bool open = state && state->itab;
  std::vector<SentError> sent;
  if (sentErrors(request, sent) || !open) {
    if (state) state->itab = false;
    return open ? answerErrorMessage(request, sessionId)
                : errorReply(sessionId, packetCount, kKuvoError, "HY000", "no table parameter asked for");
  }
  Bytes reply = itabParameterChunk(state->sql, state->types, state->itabCall, nullptr, request, sessionId);
  if (isErrorReply(reply) || lastChunk(request)) {
    state->itab = false;
    return reply;
  }
  return itabWriteReply(state->script ? state->script->itabAsk : KuvoScript::ItabAsk::Proper, state->itabPosition,
                        sessionId, packetCount);
}

}  // namespace TestServer
