/*
 * Builds the segments of single requests (commit, rollback, dropping a statement, closing a result
 * set, direct SQL, XA start and join) in a packet the caller provides. Each builder opens its
 * segment through the addSegment overload that takes the connection, which also brings in the
 * session's state, then adds the part the message needs. The result tells whether the segment or
 * its part failed. Nothing is sent here, and a part that fails does not take its segment back out.
 */
#include "Interfaces/TROBIX/impl/connection/ConnectionRequests.hpp"

#include <cstring>

#include "Interfaces/TROBIX/impl/connection/Connection.hpp"
#include "Interfaces/TROBIX/impl/connection/RequestPacket.hpp"
#include "api/Communication/Protocol/OptionParts.hpp"

namespace TROBIX {
namespace impl {

namespace P = Communication::Protocol;

namespace {

// The segment with the id part for `id`'s session.
template <class Add>
Built addIdSegment(RequestPacket& packet, Connection& conn, P::MessageTypeEnum type, ClientConnectionID session,
                   Add add) {
  // These messages carry the connection's autocommit setting, while commit and rollback always
  // pass false.
  P::RequestSegment segment = packet.addSegment(type, conn.getAutoCommit(), false, conn, session);
  if (!segment.isValid()) return Built::NoSegment;
  return add(segment) == P::PI_OK ? Built::Ok : Built::NoPart;
}

}  // namespace

Built addCommitSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID) {
  P::RequestSegment segment = packet.addSegment(P::MessageType_Commit, false, false, conn, connID);
  if (!segment.isValid()) return Built::NoSegment;
  P::CommitOptionsPart part;
  if (segment.AddPart(P::PartKind_CommitOptions, part) != P::PI_OK) return Built::NoPart;
  const P::PI_Retcode rc = part.addHoldCursorOverCommit(false);
  // The part is closed before the option's result is looked at, so it does not stay open when
  // adding the option failed.
  if (segment.ClosePart(part) != P::PI_OK || rc != P::PI_OK) return Built::NoPart;
  return Built::Ok;
}

// A rollback has no part, so NoPart is never returned.
Built addRollbackSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID) {
  P::RequestSegment segment = packet.addSegment(P::MessageType_Rollback, false, false, conn, connID);
  return segment.isValid() ? Built::Ok : Built::NoSegment;
}

Built addDropStatementSegment(RequestPacket& packet, Connection& conn, const StatementID& id) {
  // The id carries the session it belongs to in m_cstamp, so the request goes there and not to
  // whichever session is primary.
  return addIdSegment(packet, conn, P::MessageType_DropStatementID, id.m_cstamp,
                      [&id](P::RequestSegment& s) { return s.AddStatementIDPart(id.m_statementid); });
}

Built addCloseResultSetSegment(RequestPacket& packet, Connection& conn, const ResultSetID& id) {
  return addIdSegment(packet, conn, P::MessageType_CloseResultSet, id.m_cstamp,
                      [&id](P::RequestSegment& s) { return s.AddResultSetIDPart(id.m_resultsetid); });
}

Built addExecuteDirectSegment(RequestPacket& packet, Connection& conn, const char* statement,
                              ClientConnectionID connID) {
  P::RequestSegment segment = packet.addSegment(P::MessageType_ExecuteDirect, conn.getAutoCommit(), false, conn, connID);
  if (!segment.isValid()) return Built::NoSegment;
  P::Part part;
  if (segment.AddPart(P::PartKind_Command, part) != P::PI_OK) return Built::NoPart;
  const std::size_t length = std::strlen(statement);
  // An empty command would reach the server as a statement of its own.
  if (length > part.getRemainingBytes() || part.AddArgument(statement, static_cast<int>(length)) != P::PI_OK)
    return Built::NoPart;
  return segment.ClosePart(part) == P::PI_OK ? Built::Ok : Built::NoPart;
}

Built addXaStartSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID) {
  P::RequestSegment segment = packet.addSegment(P::MessageType_XA_Start, conn.getAutoCommit(), false, conn, connID);
  return segment.isValid() ? Built::Ok : Built::NoSegment;
}

Built addXaJoinSegment(RequestPacket& packet, Connection& conn, ClientConnectionID connID,
                       const unsigned char* token, std::uint32_t size) {
  // The lambda keeps only the pointer, which is enough: it runs before addIdSegment returns, so
  // the token need not outlive this call.
  return addIdSegment(packet, conn, P::MessageType_XA_Join, connID, [token, size](P::RequestSegment& s) {
    P::Part part = s.AddPart(P::PartKind_TransactionID);
    if (!part.isValid() || part.AddVariableFieldData(token, size) != P::PI_OK) return P::PI_NOT_OK;
    return s.ClosePart(part);
  });
}

void returnRequestBuffer(Connection& conn, RequestPacket& packet) {
  // The size is read while the packet still has its buffer. The variable part's size leaves out
  // the packet header, so the header is added to give the connection the whole size. A packet
  // without a buffer returns nothing.
  const std::uint32_t size = packet.getVarPartSize() + P::kPacketHeaderSize;
  if (void* buffer = packet.releaseBuffer()) conn.releasePacket(buffer, size);
}

}  // namespace impl
}  // namespace TROBIX
