// The XA requests of a session: start lends the session's connection under a
// fresh token, join runs the session on a lent connection.
#include <sqlite3.h>

#include "SqlSession.hpp"
#include "Xa.hpp"
#include "api/Communication/Protocol/Enumerations.hpp"
#include "api/Communication/Protocol/Packet.hpp"
#include "api/Communication/Protocol/Part.hpp"

namespace TestServer {

namespace P = Communication::Protocol;

namespace {

const int kXaRefused = 2;
// The most bytes of rows a join reads ahead for the session's open results.
constexpr std::size_t kJoinReadAheadLimit = std::size_t{64} << 20;
const char kJoinWarning[] = "join warning from the test server";

// The token of a join request's TransactionID part; empty without one.
Bytes tokenOf(const Bytes& request) {
  P::RequestPacket packet(reinterpret_cast<P::RawPacket*>(const_cast<unsigned char*>(request.data())));
  const P::Part part = packet.getFirstSegment().FindPart(P::PartKind_TransactionID);
  if (!part.isValid() || part.getLength() == 0) return Bytes();
  unsigned offset = 0;
  unsigned length = 0;
  const unsigned char* field = part.getNextVariableLengthString(offset, length);
  if (field == nullptr) return Bytes();
  return Bytes(field, field + length);
}

}  // namespace

Bytes SqlSession::xaStart(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  if (m_settings.xa == nullptr || m_db == nullptr)
    return errorReply(sessionId, packetCount, kXaRefused, "HY000", "no distributed transactions here");
  if (m_joined)
    return errorReply(sessionId, packetCount, kXaRefused, "HY000", "session takes part in another transaction");
  if (!begin()) return failure(request, sessionId, sqlite3_extended_errcode(m_db));
  const Bytes token = m_settings.xa->issue(m_own, m_own->ended);
  ReplyWriter writer(sessionId, packetCount, token.size() + 1024);
  P::ReplySegment& segment = writer.segment();
  if (!m_hooks.xaStartWithoutPart) {
    P::Part part = segment.AddPart(P::PartKind_TransactionID);
    if (!m_hooks.xaStartEmptyPart) part.AddVariableFieldData(token.data(), static_cast<unsigned>(token.size()));
    segment.ClosePart(part);
  }
  return writer.finish();
}

Bytes SqlSession::xaJoin(const Bytes& request, std::uint64_t sessionId) {
  const int packetCount = requestPacketCount(request);
  if (m_hooks.xaJoinRefused)
    return errorReply(sessionId, packetCount, kXaRefused, "HY000", "join refused by the test server");
  const Bytes token = tokenOf(request);
  std::uint64_t transaction = 0;
  const std::shared_ptr<SharedConnection> target =
      m_settings.xa == nullptr || token.empty() ? nullptr : m_settings.xa->find(token, transaction);
  if (target == nullptr)
    return errorReply(sessionId, packetCount, kXaRefused, "HY000", "unknown transaction token");
  {
    std::unique_lock<std::mutex> lock = lockCurrent();
    if (m_current != target) {
      if (m_joined)
        return errorReply(sessionId, packetCount, kXaRefused, "HY000", "session takes part in another transaction");
      // Rows written here alone would be lost or committed apart.
      if (m_wrote)
        return errorReply(sessionId, packetCount, kXaRefused, "HY000", "session has writes of its own");
      // A result the client has not read stays on this connection: past the
      // bound the join is refused rather than hold it all in memory.
      if (!keepCursorsApart(kJoinReadAheadLimit))
        return errorReply(sessionId, packetCount, kXaRefused, "HY000",
                          "open result sets hold more than 64 MiB of rows not yet fetched: fetch or close them "
                          "before the join");
      if (m_current->inTransaction) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        transactionEnded();
      }
    }
  }
  if (m_current != target) {
    std::lock_guard<std::mutex> lock(target->mutex);
    if (target->ended != transaction || !target->inTransaction)
      return errorReply(sessionId, packetCount, kXaRefused, "HY000", "transaction already ended");
    m_current = target;
    m_db = target->db;
    m_joined = true;
    m_joinedTransaction = transaction;
    m_wrote = false;
  }
  if (m_hooks.xaJoinWarning)
    return errorReply(sessionId, packetCount, 1347, "01000", kJoinWarning, P::ErrorLevel_Warning);
  ReplyWriter writer(sessionId, packetCount, 256);
  return writer.finish();
}

}  // namespace TestServer
